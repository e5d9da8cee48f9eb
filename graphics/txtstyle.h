// Text styles of a file: the style table created with a file, loaded after
// it opens, written when it is flushed (world-header slot 25) and freed when
// it closes, and the styles in it.
//
// Style table record, little-endian: i16 version (19), i16 number of style
// entries, u16 table flags, i32 offset of the font table section, i32 size of
// the font-name section, i32 size of the font table section, i16 default
// button-label style, 4 reserved bytes; then the style entries (i16 style
// index, the style's 82 stored bytes, one i16 per tab stop), the font table
// section and the font-name section.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/errcode.h"
#include "graphics/font.h"
#include "platform/pgdi.h"
#include "platform/pmem.h"

#pragma pack(push, 1)
struct TextStyle {
  uint32_t mask;
  uint32_t color;
  uint32_t number_format;
  uint16_t flags;
  int16_t kind;
  uint8_t interactivity;
  uint8_t reserved17;
  uint16_t char_bits;
  int16_t alignment;
  int16_t first_indent;
  int16_t left_indent;
  int16_t right_indent;
  int16_t tab_count;
  int16_t cursor;
  int16_t reserved32;
  uint16_t link;
  int16_t fname_index;
  int16_t font_index;
  char name[40];
  int16_t reserved80;
  // In memory only.
  MemHandle tabs;  // i32 positions sorted by absolute value
  int16_t size;    // points
};
#pragma pack(pop)
static_assert(offsetof(TextStyle, name) == 40);
static_assert(offsetof(TextStyle, tabs) == 82);

constexpr int32_t TXTSTYLE_STORED_SIZE = 82;
constexpr int16_t TXTSTYLE_VERSION = 19;
constexpr int32_t TXTSTYLE_HEADER_SIZE = 24;

// Attribute mask bits.
constexpr uint32_t TXTSTYLE_FACE = 0x100;
constexpr uint32_t TXTSTYLE_SIZE = 0x200;
constexpr uint32_t TXTSTYLE_ALIGNMENT = 0x800;
constexpr uint32_t TXTSTYLE_NUMBER_FORMAT = 0x1000;
constexpr uint32_t TXTSTYLE_COLOR = 0x4000;
constexpr uint32_t TXTSTYLE_LEFT_INDENT = 0x100000;
constexpr uint32_t TXTSTYLE_RIGHT_INDENT = 0x200000;
constexpr uint32_t TXTSTYLE_FIRST_INDENT = 0x400000;
constexpr uint32_t TXTSTYLE_TABS = 0x800000;
constexpr uint32_t TXTSTYLE_CURSOR = 0x1000000;
constexpr uint32_t TXTSTYLE_INTERACTIVITY = 0x2000000;
constexpr uint32_t TXTSTYLE_AUTO_HIGHLIGHT = 0x4000000;
constexpr uint32_t TXTSTYLE_EDITOR_BIT = 0x8000000;
constexpr uint32_t TXTSTYLE_LINK = 0x10000000;
constexpr uint32_t TXTSTYLE_CHAR_BITS = 0x7F;

// Style flags.
constexpr uint16_t TXTSTYLE_IN_USE = 0x01;
constexpr uint16_t TXTSTYLE_PROVISIONAL = 0x02;
constexpr uint16_t TXTSTYLE_REFORMAT_FONT = 0x04;
constexpr uint16_t TXTSTYLE_BUTTON = 0x08;
constexpr uint16_t TXTSTYLE_TEXT_USED = 0x10;
constexpr uint16_t TXTSTYLE_REFORMAT_OTHER = 0x20;

// Kinds.
constexpr int16_t TXTSTYLE_KIND_CHARS = 0;
constexpr int16_t TXTSTYLE_KIND_BASE = 1;
constexpr int16_t TXTSTYLE_KIND_NAMED = 2;
constexpr int16_t TXTSTYLE_KIND_PARAGRAPH = 3;

// Tables.
ErrorCode txtstyle_init();
void txtstyle_shutdown();
ErrorCode txtstyle_create_table(int32_t file);
ErrorCode txtstyle_load_table(int32_t file);
ErrorCode txtstyle_save_table(int32_t file);
// The record of the file's styles (only those of the KeySet subset, links
// written as 0, when subset is non-zero); 0 on failure.
MemHandle txtstyle_build_record(int32_t file, MemHandle subset, int32_t* out_size);
// Parses a record into a new table of the file (replacing one it has); on
// failure the file has no table.
ErrorCode txtstyle_parse_record(int32_t file, const uint8_t* record, int32_t size);
// Adds the styles of a stored record to the file (pasted styled text) and
// answers a LongKeySet whose key at position n is the file's index for
// stored style n (0 when the record has no style n); 0 with *error set
// when the record is damaged or memory runs out (the file keeps its styles
// as they were).
MemHandle txtstyle_import_block(int32_t file, const uint8_t* record, int32_t size, ErrorCode* error);
// The packed style list of exactly the styles of the KeySet used, for a
// clipboard block (txtstyle_build_record with that subset).
MemHandle txtstyle_pack_styles(int32_t file, MemHandle used, int32_t* out_size);
// Imports a packed style list into the file: the translation of
// txtstyle_import_block, read with txtstyle_translate_index.
MemHandle txtstyle_import_styles(int32_t file, const uint8_t* record, int32_t size, ErrorCode* error);
// The file's index for stored style n by a translation; 0 for a style the
// translation does not have.
int32_t txtstyle_translate_index(MemHandle translation, int32_t stored);
void txtstyle_free_table(int32_t file);
// Adds the text styles' world keeper (core/worldkeep, slot STYLES): the
// table loaded, created, saved and freed with its world.
void txtstyle_add_world_keeper();
bool txtstyle_is_valid_table(int32_t file);
// Converts a style table record written on the other platform in place. A
// record whose converted version is not 19 is left as it was.
ErrorCode txtstyle_swap_record(uint8_t* record, uint32_t size);
// Adds the text-style table's converter (SWAP_TABLE_TEXT_STYLES) to the
// byte-order conversion (core/swap).
void txtstyle_add_swap_converter();

// Styles.
int32_t txtstyle_add_style(int32_t kind, int32_t file);
int32_t txtstyle_add_provisional(int32_t kind, int32_t file);
void txtstyle_set_provisional(int32_t style, int32_t file, bool on);
void txtstyle_delete_style(int32_t style, int32_t file);
bool txtstyle_is_valid_style(int32_t style, int32_t file);
int32_t txtstyle_count(int32_t file);  // slots, in use or not
int32_t txtstyle_next_style(int32_t style, int32_t file);
// Steps over the in-use styles of every valid file; starts from 0, 0.
bool txtstyle_next_any(int32_t* file, int32_t* style);
int32_t txtstyle_get_button_style(int32_t file);

uint32_t txtstyle_get_mask(int32_t style, int32_t file);
int32_t txtstyle_get_kind(int32_t style, int32_t file);
uint32_t txtstyle_get_color(int32_t style, int32_t file);
uint32_t txtstyle_get_number_format(int32_t style, int32_t file);
int32_t txtstyle_get_interactivity(int32_t style, int32_t file);
int32_t txtstyle_get_navigate_link(int32_t style, int32_t file);
int32_t txtstyle_get_char_style(int32_t style, int32_t file);
int32_t txtstyle_get_size(int32_t style, int32_t file);
void txtstyle_get_font_name(int32_t style, int32_t file, char* buffer, int32_t size);
int32_t txtstyle_get_font_name_index(int32_t style, int32_t file);
int32_t txtstyle_get_font_index(int32_t style, int32_t file);
int32_t txtstyle_get_alignment(int32_t style, int32_t file);
int32_t txtstyle_get_first_indent(int32_t style, int32_t file);
int32_t txtstyle_get_left_indent(int32_t style, int32_t file);
int32_t txtstyle_get_right_indent(int32_t style, int32_t file);
// A copy of the tab stops (caller frees; 0 when none) and their count.
MemHandle txtstyle_get_tabs(int32_t style, int32_t file, int32_t* count);
int32_t txtstyle_get_cursor(int32_t style, int32_t file);
uint16_t txtstyle_get_flags(int32_t style, int32_t file);
void txtstyle_get_name(int32_t style, int32_t file, char* buffer, int32_t size);
bool txtstyle_is_used_by_button(int32_t style, int32_t file);
bool txtstyle_is_text_used(int32_t style, int32_t file);

void txtstyle_set_kind(int32_t style, int32_t file, int32_t kind);
void txtstyle_set_name(int32_t style, int32_t file, const char* name);
void txtstyle_set_font_name(int32_t style, int32_t file, const char* name);
void txtstyle_set_size(int32_t style, int32_t file, int32_t points);
void txtstyle_set_font_entry(int32_t style, int32_t file, int32_t font_index);
void txtstyle_set_char_style(int32_t style, int32_t file, uint32_t selector, uint32_t values);
void txtstyle_set_color(int32_t style, int32_t file, uint32_t color);
void txtstyle_set_number_format(int32_t style, int32_t file, uint32_t format);
void txtstyle_set_interactivity(int32_t style, int32_t file, int32_t value);
void txtstyle_set_navigate_link(int32_t style, int32_t file, int32_t link);
void txtstyle_set_auto_highlight(int32_t style, int32_t file);
void txtstyle_set_alignment(int32_t style, int32_t file, int32_t alignment);
void txtstyle_set_first_indent(int32_t style, int32_t file, int32_t indent);
void txtstyle_set_left_indent(int32_t style, int32_t file, int32_t indent);
void txtstyle_set_right_indent(int32_t style, int32_t file, int32_t indent);
// Takes over the block of count i32 positions (0: no tab stops).
void txtstyle_set_tabs(int32_t style, int32_t file, MemHandle tabs, int32_t count);
void txtstyle_add_tab(int32_t style, int32_t file, int32_t position);
int32_t txtstyle_remove_tab(int32_t style, int32_t file, int32_t position);
void txtstyle_set_cursor(int32_t style, int32_t file, int32_t cursor);
void txtstyle_fit_first_indent(int32_t style, int32_t file, int32_t left_edge, int32_t width);
void txtstyle_fit_left_indent(int32_t style, int32_t file, int32_t left_edge, int32_t width);
void txtstyle_fit_right_indent(int32_t style, int32_t file, int32_t left_edge, int32_t width);
void txtstyle_clear_attributes(int32_t style, int32_t file, uint32_t bits);
void txtstyle_mark_button(int32_t style, int32_t file, bool on);
void txtstyle_mark_reformat(int32_t style, int32_t file, int32_t reasons);
int32_t txtstyle_reformat_reasons(int32_t style, int32_t file);
// Clears the font-table index of every style that uses the font name, so
// that it is found again.
void txtstyle_forget_font_index(int32_t fname_index);

// Attribute sets.
void txtstyle_merge_style(int32_t from, int32_t to, int32_t file);
void txtstyle_merge_set(MemHandle set, int32_t to, int32_t file);
uint32_t txtstyle_compare_styles(int32_t a, int32_t file_a, int32_t b, int32_t file_b);
int32_t txtstyle_find_equal(int32_t style, int32_t file);
int32_t txtstyle_find_by_name(int32_t file, const char* name, int32_t skip);
int32_t txtstyle_resolve_duplicate(int32_t style, int32_t file, int32_t mode);
int32_t txtstyle_import_style(int32_t style, int32_t from_file, int32_t to_file, int32_t mode, bool* out_new);
bool txtstyle_names_conflict(int32_t from_file, int32_t to_file);

// Display and drawing.
void txtstyle_get_display_name(int32_t style, int32_t file, char* buffer, int32_t size);
// The title of a text style's Navigate icon: "Style Nav %s" with the name of
// the named style that links to it (the empty name when none). Always
// terminated.
void txtstyle_nav_title(uint32_t icon, char* buffer, int32_t size);
void txtstyle_make_font(int32_t style, int32_t file, FontHandle* handle);
void txtstyle_draw_text(GdiId dc, int32_t style, int32_t file, int32_t x, int32_t y, const char* text,
                        int32_t length);
int32_t txtstyle_text_width(GdiId dc, int32_t style, int32_t file, const char* text, int32_t length);
int32_t txtstyle_get_ascent(int32_t style, int32_t file);
int32_t txtstyle_get_descent(int32_t style, int32_t file);
int32_t txtstyle_get_leading(int32_t style, int32_t file);

// State arrays: a movable block of an i16 count, then one byte per style
// index from 1: 0 not applied, 1 applied, 2 mixed.
MemHandle txtstyle_new_style_states(int32_t file);
void txtstyle_free_style_states(MemHandle states);
// Grows the array to the file's slot count and zeroes it.
void txtstyle_reset_style_states(int32_t file, MemHandle states);
// Grows with zeroed bytes (never shrinks the block) and sets the count.
bool txtstyle_resize_style_states(MemHandle states, int32_t count);
void txtstyle_copy_style_states(MemHandle to, MemHandle from);
void txtstyle_set_style_state(MemHandle states, int32_t style, int32_t state);
int32_t txtstyle_get_style_state(MemHandle states, int32_t style);  // 0 beyond the count
// The next index after `after` at which the arrays differ (a missing byte
// counts as 0); 0 when none.
int32_t txtstyle_next_state_difference(MemHandle a, MemHandle b, int32_t after);
// Every byte of a that differs from b becomes 2 (mixed).
void txtstyle_mix_style_states(MemHandle a, MemHandle b);

// Reformatting.
void txtstyle_reformat_marked(bool all);
void txtstyle_clear_reformat_marks();

// Maintenance. Text refers to a style when the style's back-pointer list
// (kind 4) names a live icon.
// Deletes the anonymous styles no text refers to and marks the rest, then
// deletes the style Navigate icons no style links to.
void txtstyle_purge_unused(int32_t file);
// Adds to the LongKeySet every live icon that refers to the style (for
// style 1: to any style of the file).
void txtstyle_collect_icons(int32_t style, int32_t file, MemHandle icons);
