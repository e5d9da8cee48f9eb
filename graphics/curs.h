// Cursors: the seven standard cursors and the custom cursors of each open
// file, the cursor shown, the cursor the running piece asked for and the
// visibility counter.
//
// A custom cursor is a shared resource of its file, kept in two field-group
// tables under the same id with its reference count: this platform's form
// (header slot 24) and the other platform's (slot 26). Records (little-
// endian):
//   CursorRecord: i16 hot x, i16 hot y, i16 width (32), i16 height (32),
//     i16 bits (1), then the AND plane and the XOR plane, each height rows
//     of width / 8 bytes from the top.
//   Other-platform form: the same 10-byte header (the source's hot spot,
//     width 16, height 16, bits 1), then 32 bytes of image data, 32 bytes
//     of mask and the hot spot as i16 y, i16 x (each at most 16), big-endian.
// Icons and text styles store a cursor as a 16-bit number: 0 ... 6 a
// standard cursor, n + 50 custom cursor n of the icon's file.
//
// Invariants: a record is outside input: its header, its planes' sizes and
// its hot spot are checked against its length before a cursor is made from
// it, and a record that fails makes none. Adding or replacing makes the
// other-platform form first, and a failure in either table undoes the
// change in the other, so the two tables never hold different pictures.
#pragma once

#include <cstdint>

#include "core/fs.h"
#include "core/rmfmt.h"
#include "graphics/rect.h"
#include "model/node.h"
#include "platform/pgdi.h"
#include "platform/pmem.h"

struct CursorRef {
  int32_t kind;  // 0 standard, 1 custom
  int32_t id;    // standard: 0 ... 6 or a resource number; custom: file << 16 | resource id
};

constexpr int32_t CURS_STANDARD = 0;
constexpr int32_t CURS_CUSTOM = 1;
constexpr int32_t CURS_ARROW = 0;
constexpr int32_t CURS_IBEAM = 1;
constexpr int32_t CURS_CROSSHAIR = 2;
constexpr int32_t CURS_CROSS = 3;
constexpr int32_t CURS_NONE = 4;
constexpr int32_t CURS_WAIT = 5;
constexpr int32_t CURS_HAND = 6;
constexpr int32_t CURS_STANDARD_COUNT = 7;
constexpr int32_t CURS_CUSTOM_BASE = 50;  // stored number of custom cursor n: n + 50
constexpr int32_t CURS_HEADER_SIZE = 10;
constexpr int32_t CURS_RECORD_SIZE = CURS_HEADER_SIZE + 2 * 32 * 32 / 8;  // this platform's form
constexpr int32_t CURS_FOREIGN_SIZE = CURS_HEADER_SIZE + 68;             // the other platform's form
constexpr int32_t CURS_TABLE_SLOT = 24;
constexpr int32_t CURS_FOREIGN_TABLE_SLOT = 26;
constexpr uint16_t CURS_NONE_BITMAP = 16;  // the word None, 27 x 12

// References and numbers.
CursorRef curs_make_ref(int32_t file, int32_t stored);
int32_t curs_pack_number(int32_t kind, int32_t id);
bool curs_ref_equal(const CursorRef& a, const CursorRef& b);
CursorRef curs_get_icon_cursor(NodeId icon);
void curs_set_icon_cursor(NodeId icon, const CursorRef& ref);
void curs_release_icon_cursor(NodeId icon);
int32_t curs_copy_icon_cursor(NodeId from, NodeId to);
void curs_add_ref(const CursorRef& ref);
void curs_release_ref(const CursorRef& ref);
void curs_adjust_ref(const CursorRef& ref, int32_t delta);

// Start-up and shutdown.
ErrorCode curs_init();
void curs_shutdown();

// Showing.
int32_t curs_set_standard(int32_t n);  // the previous current cursor as a stored number
CursorRef curs_set_custom(const CursorRef& ref);
CursorRef curs_get_current();
CursorRef curs_set_piece_cursor(const CursorRef& ref);
CursorRef curs_get_piece_cursor();
void curs_restore_piece_cursor();
void curs_hide_step();
void curs_show_step();
void curs_reset_visibility();
void curs_hide();
void curs_show();
int32_t curs_visibility();
int32_t cursor_set_resource(int32_t id);  // the previous cursor handle
// The system functions SetCursor and ShowCursor.
void curs_set_cursor_function(int32_t stored);
void curs_show_cursor_function(int32_t display);
// Registers SetCursor and ShowCursor in the function table (start-up,
// before any expression runs).
void curs_register_functions();

// Custom cursors of a file.
void curs_load_file_cursors(int32_t file);
void curs_free_file_cursors(int32_t file);
// Adds the cursors' world keeper (core/worldkeep, slot CURSORS): a world's
// custom cursors loaded when it opens and freed when it closes.
void curs_add_world_keeper();
void curs_reload_file_cursors(int32_t file);
int32_t curs_get_handle(int32_t kind, int32_t id);
CursorRef curs_add_cursor(int32_t file, MemHandle record, int32_t length);
void curs_replace_cursor(int32_t file, int32_t id, MemHandle record, int32_t length);
void curs_delete_cursor(const CursorRef& ref);
CursorRef curs_find_identical(int32_t file, const void* data, int32_t length);
CursorRef curs_find_custom_block(MemHandle block, const void* data, int32_t length);
int32_t curs_copy_to_file(const CursorRef& ref, int32_t from_file, int32_t to_file);
ErrorCode curs_copy_from_block(MemHandle source, uint16_t id, MemHandle target, CursorRef* out);
// (ref, cursor handle, user data) -> 0 stops.
using CursEnumCallback = int32_t (*)(const CursorRef& ref, int32_t handle, void* data);
CursorRef curs_enum(CursEnumCallback callback, void* data, int32_t custom, int32_t file);
struct CursRecordInfo {
  uint16_t id;
  int32_t hot_x;
  int32_t hot_y;
  int32_t width;
  int32_t height;
  int32_t bits;
  const uint8_t* planes;
  int32_t length;  // of the planes
  uint16_t count;
};
using CursRecordCallback = int32_t (*)(const CursRecordInfo& info, void* data);
void curs_enum_records(int32_t file, CursRecordCallback callback, void* data);

// Import and preview.
MemHandle curs_import_cur_file(OpenFileRef file);
MemHandle curs_import_cur_bytes(const uint8_t* bytes, int32_t size);
MemHandle curs_make_foreign_form(MemHandle record);
MemHandle curs_new_record(int32_t hot_x, int32_t hot_y, int32_t width, int32_t height, int32_t bits,
                          const uint8_t* planes, int32_t length);
// 1 when the record is this platform's form, 2 the other's, 0 neither
// (damaged, or cut short).
int32_t curs_check_record(const uint8_t* record, int32_t length);
void curs_draw_preview(GdiId dc, int32_t kind, int32_t id, const Rect& rect);
// The cursor centred in the rect (the word None for the arrow).
void curs_draw_cursor(GdiId dc, const CursorRef& ref, const Rect& rect);
// The first cursor of a ".cur" file (a Windows-form or host path) as a
// record of this platform's form; 0 when the file cannot be read or holds
// none (a damaged file holds none).
MemHandle curs_read_cursor_file(const char* path);
// One use of a custom cursor less (a cursor keeps its last count).
void curs_release_use(const CursorRef& ref);

// Keys of the two tables (0 when missing); the _create forms take a new
// record number when the slot is empty (kept once the first item lands).
RecordKey cursor_table_key(int32_t file);
RecordKey cursor_table_key_create(int32_t file);
RecordKey cursor_foreign_table_key(int32_t file);
// The key of the record holding the cursors' data in the other platform's
// form (the second of the two records a file keeps cursors in).
RecordKey curs_data_key(int32_t file);
RecordKey cursor_foreign_table_key_create(int32_t file);
