// The program-wide font table: one FontSpec per face (a font-name table
// position) and point size in use. Text styles hold positions in it (from
// 1).
//
// Stored section (inside a style table record): i16 count, i16 entry size
// (62), then count entries of an i16 font-name index (a position in the same
// record's font-name section) and a 60-byte stored font record.
#pragma once

#include <cstdint>

#include "core/errcode.h"
#include "graphics/font.h"

constexpr int32_t TXTFONT_ENTRY_SIZE = 62;

int32_t txtfont_add_size(int32_t fname_index, int32_t points);
int32_t txtfont_add(int32_t fname_index, const FontSpec* spec);
int32_t txtfont_find(int32_t fname_index, int32_t points);
int32_t txtfont_find_other(int32_t fname_index, int32_t other_size);
// The entry's FontSpec in place until txtfont_unlock; null for a bad index.
FontSpec* txtfont_lock_spec(int32_t index);
void txtfont_unlock();
int32_t txtfont_get_name_index(int32_t index);
int32_t txtfont_get_flags(int32_t index);
int32_t txtfont_count();
int32_t txtfont_next(int32_t index);
void txtfont_refresh_name(int32_t fname_index);
int txtfont_write_section(FlexBuffer* buffer);
ErrorCode txtfont_check_section(const uint8_t* section, int32_t size);
// fname_index: the program-wide font-name index, already translated.
int32_t txtfont_read_entry(const uint8_t* section, int32_t size, int32_t n, int32_t fname_index);
// The stored font-name index (a position in the record's font-name
// section) of entry n; 0 beyond the count.
int32_t txtfont_stored_name_index(const uint8_t* section, int32_t size, int32_t n);
void txtfont_free();
