// Library links of icons: each open file's table of links from its icons
// to icons of libraries, resolved when a library opens, and the lifecycle
// of the libraries themselves (new, open, close, save).
//
// LibraryLink (16 bytes, little-endian):
//   0  u16 flags: bit 0 in use, bit 1 linked (the library icon was found),
//      bit 15 the header entry
//   2  i16 the entry's own number; in a free entry the next free (0 = end)
//   4  i16 library number (in a stored table the file's own numbering)
//   6  i16 index of the library icon in the library's world (0: not found)
//   8  i16 icon type of the linked icons
//   10 i16 use count: icons of this file carrying this link number
//   12 u32 offset of the entry's link name in the table's name pool
// Entry 0 is the header: flags 0x8000, bytes 2-5 zero, u32 number of
// entries at 6, u32 first free number at 10. Link number n is entry n. The
// entries are the record of header slot 5, the name pool (a StringPool)
// that of slot 6. An icon keeps its link number in type-area bytes 0-1.
//
// Invariants: a table read from a file is checked before use: whole
// entries within the record, a header that says so, a count that the
// record holds, a free list that stays in range and ends (walked with a
// bound), name offsets inside the pool; anything else is damage (5000)
// and the world gets no table. An icon whose link number is beyond the
// table, free, or of another type loses its link when the table loads. A
// link resolves only while its library is open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/errcode.h"
#include "core/ndworld.h"
#include "platform/pmsg.h"

class SpecRoot;

constexpr int32_t CLIB_SLOT_LINKS = 5;
constexpr int32_t CLIB_SLOT_NAMES = 6;
constexpr uint16_t CLIB_IN_USE = 0x0001;
constexpr uint16_t CLIB_LINKED = 0x0002;
constexpr uint16_t CLIB_HEADER = 0x8000;

#pragma pack(push, 1)
struct LibraryLink {
  uint16_t flags;
  int16_t number;
  int16_t library;
  int16_t icon;
  int16_t type;
  int16_t uses;
  uint32_t name;
};
#pragma pack(pop)
static_assert(sizeof(LibraryLink) == 16 && offsetof(LibraryLink, name) == 12, "a link entry is 16 bytes");

// Table lifecycle.
void clib_init();
void clib_free();
// A new table with only its header and an empty name pool, stored at once;
// 1 or 0.
int32_t clib_new_link_table(int32_t world);
// 1 when the world's table and pool were loaded (checked) and its library
// copy registered and translated.
int32_t clib_load_world_links(int32_t world);
// Stores the table, the pool and the world's library copy when the world
// has a table. 0 or an error code.
ErrorCode clib_save_world_links(int32_t world);
int32_t clib_ensure_link_table(int32_t world);
// Gives back the world's uses of libraries and drops its table.
void clib_release_world(int32_t world);
// Adds the library links' world keeper (core/worldkeep, slot LINKS): the
// links loaded when a world opens, written when it is saved, forgotten when
// it closes.
void clib_add_world_keeper();
bool clib_has_link_table(int32_t world);
// The number of entries (the highest link number); 0 without a table.
int32_t clib_count_entries(int32_t world);

// Queries.
NodeId clib_get_library_icon(NodeId icon);
NodeId clib_resolve_link(int32_t world, int32_t n);
NodeId clib_resolve_icon(NodeId icon);
NodeId clib_resolve_for_property(NodeId icon, int32_t code);
uint16_t clib_get_graphics_record(NodeId icon);
int32_t clib_get_link_library(int32_t world, int32_t n);
int32_t clib_get_link_users(int32_t world, int32_t n);
int32_t clib_get_link_entry(int32_t world, int32_t n, LibraryLink* entry);
int32_t clib_get_link_name(int32_t world, int32_t n, char* buffer, int32_t size);
int32_t clib_find_link(int32_t world, int32_t library, int32_t type, const char* name);
int32_t clib_find_link_to(int32_t world, int32_t library, uint32_t icon);
// In-use entries of a library (0 = all): what 1 linked, 2 not linked, 3 all.
int32_t clib_count_links(int32_t world, int32_t what, int32_t library);
void clib_format_icon_name(NodeId icon, char* buffer, int32_t size);
int32_t clib_count_library_icons(int32_t world);

// Changes.
// An in-use entry with the same library, library icon and type gains a use;
// otherwise a new entry with the template's name. The link number, 0 on
// failure.
int32_t clib_find_or_add_link(int32_t world, const LibraryLink* entry, const char* name, int32_t library);
int32_t clib_add_link(int32_t world, int32_t uses, int32_t library, int32_t library_icon, int32_t type,
                      uint32_t name_offset, int32_t linked);
void clib_add_uses(int32_t world, int32_t n, int32_t delta, int32_t free_when_unused);
void clib_free_link(int32_t world, int32_t n);
void clib_note_users(int32_t world, int32_t n, int32_t delta);
int32_t clib_translate_link(int32_t link, int32_t from_world, int32_t to_world);
int32_t clib_set_link_name(int32_t world, uint32_t offset, const char* name);
void clib_delete_link_name(int32_t world, uint32_t offset);
void clib_mark_linked(int32_t world, int32_t library);
void clib_mark_unlinked(int32_t world, int32_t library);
void clib_renumber_library(int32_t world, int32_t old_number, int32_t new_number);
// Library numbers of the in-use entries through map (entries beyond it, or
// mapped to 0, name no library): the translation of a file's own numbering.
void clib_map_libraries(int32_t world, const std::vector<int16_t>& map);
void clib_recount_uses(int32_t world);
void clib_drop_unused_links(int32_t world);
// Merged icons are recorded as {icon, old number} pairs in undo when given.
using ClibRelinked = std::vector<std::pair<NodeId, int32_t>>;
void clib_merge_links(int32_t world, int32_t n, const char* name, ClibRelinked* undo);
void clib_relink_icons(int32_t world, int32_t old_number, int32_t new_number, ClibRelinked* undo);
// Retargets the entry of library and library icon to new_library and
// new_icon (use counts move with the library) and replaces its name when
// one is given. 1 when an entry was retargeted.
int32_t clib_rename_link(int32_t world, int32_t library, int32_t icon, int32_t new_library, int32_t new_icon,
                         const char* name);
// Resolves the world's links to an opened library.
void clib_resolve_links(int32_t world, int32_t library);

// Library lifecycle. Alerts: 15 (no spec for a new library), 79 (link
// limit), 87 (library operations).
// A new untitled library in a temporary file; its number, 0 on failure.
int32_t clib_new_library();
// Opens the file of library n (unless open or internal) through its
// locations and the search folders, and resolves world's links to it.
// how 0 opens only; ask 0 never asks the author. 1 when the library is open.
int32_t clib_open_library(int32_t world, SpecRoot* spec, int32_t n, int32_t how, int32_t ask);
// Registers and opens a library file the author picked; its number, 0 when
// it cannot be opened.
int32_t clib_open_library_file(SpecRoot* spec);
void clib_reopen_libraries(int32_t world);
// Opens the file of library n again (after it was closed keeping its
// entry), for writing or read-only, and resolves the piece's links to it:
// 1 when open, 0 when the file could not be opened.
int32_t clib_reopen_library_file(int32_t n, int32_t writable);
// Closes library n: mode 0 no question, non-zero offers saving a modified
// library first (cancelling keeps it open, answering 0); mode 4 keeps the
// entry, the window and the file. 1 when closed.
int32_t clib_close_library(int32_t n, int32_t mode);
// Offers every modified library file for saving (the save question, which
// saves on Yes): 0 as soon as the author cancels or a save fails, else 1.
int32_t clib_ask_save_libraries();
// Whether the file is an open library file here, as the other instances
// ask: 1 open for writing, 0 open read-only, 2 not open.
int32_t clib_is_file_open(SpecRoot* spec);
void clib_close_all_libraries();
ErrorCode clib_save_all_libraries();
// Writes the library's entry into its own file (slot 8).
ErrorCode clib_store_library_record(int32_t world);
// 1 (refused) when 17 libraries (18 when counted is set) already have
// users; with show, alert 79 names the library.
int32_t clib_check_link_limit(int32_t library, int32_t counted, int32_t show);
// 1 when another running instance has an open library file open for
// writing.
int32_t clib_check_other_instances(int32_t n);
// The library window's procedure. Until library windows exist it leaves
// every message to default handling (answers 0).
int32_t clib_window_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam);

// Unlinks entry n: it keeps its library, type, name and use count but names
// no library icon (index 0, linked bit clear); the library icon it named
// loses its users mark (selector 6). 1 when the entry is in use.
int32_t clib_unlink_entry(int32_t world, int32_t n);
// Retargets entry n to new_icon of new_library (the libraries' use counts
// move with it) and replaces its name when one is given. The entry is
// linked when new_icon is an icon of the open library, whose selector 6
// then follows the entry's users; otherwise it is left unlinked. 1 when
// the entry is in use. The icon the entry named before loses its users
// mark.
int32_t clib_retarget_entry(int32_t world, int32_t n, int32_t new_library, NodeId new_icon, const char* name);
