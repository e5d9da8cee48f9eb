// The program-wide library file table: every library that an open file
// links to, numbered by its place in the table, shared by all open files.
// Each file keeps its own copy so that it finds its libraries again.
//
// LibraryRecord (512 bytes, little-endian, as stored in a file's copy):
//   0  u16 flags (CLLIBS_* below)
//   2  i16 library number; in a free entry the next free number (0 = end)
//   4  i16 use count      6  i16 icon count
//   8  five i16: the library window's left, top, width, height and one
//      further setting kept with the placement
//   18 u32 location list  22 u16 world  24 u32 window: run-time only, zero
//      in files
//   28 zero
// Entry 0 is the header: flags 0x8000, u32 0 at 2, u32 number of entries
// at 6, u32 first free number at 10.
// A file's copy is the record of header slot 7; slot 36 is a field group
// whose field n is the serialised location list of library n; a library
// file keeps its own 512-byte entry in slot 8.
//
// Invariants: a library's use count is the number of in-use link entries of
// open files that name it; a stored copy is read in whole entries, its
// free list walked with a bound, and its run-time fields are never taken
// from the file; a damaged copy (5000) registers no library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/errcode.h"
#include "core/ndworld.h"
#include "platform/pmsg.h"

class SpecRoot;
class FileSpecList;

constexpr int32_t CLLIBS_RECORD_SIZE = 512;
constexpr int32_t CLLIBS_SLOT_TABLE = 7;
constexpr int32_t CLLIBS_SLOT_OWN_ENTRY = 8;
constexpr int32_t CLLIBS_SLOT_LOCATIONS = 36;
constexpr int32_t CLLIBS_MAX_OPEN = 20;    // libraries open at once
constexpr int32_t CLLIBS_MAX_LINKED = 17;  // libraries with users

constexpr uint16_t CLLIBS_IN_USE = 0x0001;
constexpr uint16_t CLLIBS_CHECK_LAYOUT = 0x0002;
constexpr uint16_t CLLIBS_OPTIONS = 0x001c;
constexpr uint16_t CLLIBS_HAS_USERS = 0x0020;
constexpr uint16_t CLLIBS_UNTITLED = 0x0040;
constexpr uint16_t CLLIBS_INTERNAL = 0x0100;
constexpr uint16_t CLLIBS_PACKAGE = 0x0400;
constexpr uint16_t CLLIBS_JUST_OPENED = 0x1000;
constexpr uint16_t CLLIBS_HEADER = 0x8000;

// One entry in memory: the stored fields and the run-time ones.
struct LibraryRecord {
  uint16_t flags;
  int16_t number;
  int16_t uses;
  int16_t icons;
  int16_t placement[5];
  FileSpecList* locations;  // owned by the entry
  uint16_t world;
  WindowId window;
};

// An empty table (the header alone) / the table and every location list
// dropped.
void cllibs_init();
void cllibs_free();

// The entry of library n when it is in use, else null. Valid until the
// table changes.
LibraryRecord* cllibs_get_library(int32_t n);
int32_t cllibs_find_library_by_world(int32_t world);
// The library window of the library whose open file is world w; 0 when none.
WindowId cllibs_get_library_by_world(int32_t world);
int32_t cllibs_get_library_world(int32_t n);
// fn(n, data) for every library in use until it answers 0; the number
// where it stopped, 0 when all were visited.
using CllibsVisit = int32_t (*)(int32_t n, void* data);
int32_t cllibs_for_each_library(CllibsVisit fn, void* data);
// The numbers of the libraries in use, in order: a list that stays right
// while libraries are opened or freed on the way through it.
std::vector<int32_t> cllibs_library_numbers();
// Libraries in use: what 0 those open, 1 those with users, 3 all.
int32_t cllibs_count_libraries(int32_t what);
void cllibs_add_use(int32_t n, int32_t delta);
// The library in use whose file is the same file as spec; 0 when none.
int32_t cllibs_find_library_by_file(SpecRoot* spec);
// A new library number (the head of the free list, or a new entry at the
// end) with flags in use; it takes over the location list. 0 when out of
// memory or when the numbers run out.
int32_t cllibs_new_entry(int32_t uses, int32_t world, FileSpecList* locations);
// Frees the entry's location list, zeroes it and puts it into the free
// list, kept in ascending order.
void cllibs_free_entry(int32_t n);
// A new spec of library n's file (internal and untitled libraries give
// their display name as a raw path); null when n is not in use.
SpecRoot* cllibs_get_library_spec(int32_t n);
// Internal: "[Internal]"; untitled: "[Untitled-n]"; else the file name
// with its extension. "" for a number not in use.
void cllibs_get_library_name(int32_t n, char* buffer, int32_t size);
void cllibs_get_library_title(int32_t n, char* buffer, int32_t size);
// Clears the untitled flag and makes spec the primary location.
ErrorCode cllibs_set_library_location(int32_t n, SpecRoot* spec);
bool cllibs_test_flags(int32_t n, uint16_t mask);
// The icon of the library (children of index 2) of the type whose link
// name equals name ignoring case; 0 when none.
NodeId cllibs_find_icon_by_link_name(int32_t n, int32_t type, const char* name);
void cllibs_clear_in_use_all();

// Registers the file's libraries from its copy (slot 7) and translates the
// library numbers of its link entries to the table's. 1 on success; 0 when
// slot 7 is missing or damaged (its links then name no library).
int32_t cllibs_load_world_libraries(int32_t world);
// Stores the file's copy: the libraries its link entries use, with their
// locations. 0 or an error code.
ErrorCode cllibs_save_world_libraries(int32_t world);
// Lowers the use counts by the world's in-use link entries, and forgets the
// world as an open library file.
void cllibs_release_world(int32_t world);

// Stored entries: 512 bytes with the run-time fields zero.
void cllibs_write_record(const LibraryRecord& entry, uint8_t* out);
void cllibs_read_record(const uint8_t* in, LibraryRecord* entry);

// The bytes of the record a header slot names; empty when there is none or
// it is a record the world holds for another structure.
std::vector<uint8_t> cllibs_read_slot(int32_t world, int32_t slot);
// Writes size bytes as the record of the header slot, taking a record
// number when the slot has none (or names another structure's record).
ErrorCode cllibs_write_slot(int32_t world, int32_t slot, const void* data, size_t size);
