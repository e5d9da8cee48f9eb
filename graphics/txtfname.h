// The program-wide font-name table: each face name that an open file uses
// (its stored name) and the face used for it on this machine (its mapped
// name), unique by mapped name. Text styles hold positions in it (from 1).
//
// Stored section (inside a style table record): i16 count, i16 entry size
// (64), then count entries of char[32] stored name and char[32] mapped name.
#pragma once

#include <cstdint>

#include "core/errcode.h"
#include "core/flexmem.h"

constexpr int32_t TXTFNAME_STORED = 0;
constexpr int32_t TXTFNAME_MAPPED = 1;
constexpr int32_t TXTFNAME_ENTRY_SIZE = 64;

#pragma pack(push, 1)
struct FontNameEntry {
  char stored_name[32];
  uint32_t stored_hash;
  char mapped_name[32];
  uint32_t mapped_hash;
  uint16_t problem_flags;
  int16_t use_count;
  uint32_t usage_bits;
};
#pragma pack(pop)
static_assert(sizeof(FontNameEntry) == 80);

int32_t txtfname_add(const char* name);
void txtfname_set_name(int32_t index, int32_t which, const char* name);
void txtfname_rename(int32_t index, int32_t which, const char* name);
void txtfname_get_name(int32_t index, int32_t which, char* buffer, int32_t size);
int32_t txtfname_find_name(int32_t which, const char* name);
bool txtfname_is_substituted(int32_t index);
uint16_t txtfname_get_flags(int32_t index);
uint32_t txtfname_get_usage(int32_t index);
int32_t txtfname_count();
int32_t txtfname_next_used(int32_t index);
int32_t txtfname_recompute_usage(bool check_different, bool check_missing);
void txtfname_flags_text(uint16_t flags, char* buffer, int32_t size);
int txtfname_write_section(FlexBuffer* buffer);
// 0 when the section is sound: its count and entry size fit its size.
ErrorCode txtfname_check_section(const uint8_t* section, int32_t size);
// The program-wide index for entry n (from 1) of a checked section; 0 for
// n = 0, a position beyond the count or a failed append.
int32_t txtfname_read_entry(const uint8_t* section, int32_t size, int32_t n);
void txtfname_free();
// The portability report of a face name for the Font Mapping dialog: a new
// block of zero-terminated text; 0 when out of memory.
MemHandle txtfname_report(int32_t index);
// The font check of a newly opened piece: 0 when the author cancels.
int32_t txtfname_check_fonts();
