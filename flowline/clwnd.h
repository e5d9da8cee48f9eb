// Library windows ("KVP_CLIB_CLASS"): one window per open library file,
// showing its top-level icons (the children of index 2) as a sorted table
// in a list window ("KVP_WLIST"), one row per icon: link mark, glyph,
// title, date and link name, and in two-line rows the note below.
//
// The library record keeps the window's state: flag bits CLWND_DESCENDING,
// CLWND_ONE_LINE and CLWND_WINDOW_OPEN, the client rectangle in work-area
// coordinates in placement[0..3] (width 0: none stored) and the sort
// column in placement[4] (1 to 5; anything else sorts by title).
//
// Invariants: a library has at most one window; it is registered in the
// window registry as kind 5 with the library's world as its value, and the
// record names it while it is open. One library text editor exists at a
// time (title, link name or note of one row); nothing is stored from it
// unless its text was changed and accepted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/ndworld.h"
#include "piece/hooks.h"  // LibraryDrag
#include "platform/pgdi.h"
#include "platform/pmsg.h"

struct LibraryRecord;
class SpecRoot;
struct WlistEvent;

constexpr const char* CLWND_CLASS_NAME = "KVP_CLIB_CLASS";

// Record flag bits kept by the window.
constexpr uint16_t CLWND_DESCENDING = 0x0004;
constexpr uint16_t CLWND_ONE_LINE = 0x0008;
constexpr uint16_t CLWND_WINDOW_OPEN = 0x0010;

// Sort keys: the column kinds, the list order, and the descending bit.
constexpr uint32_t CLWND_KEY_LINK = 1;
constexpr uint32_t CLWND_KEY_ICON = 2;
constexpr uint32_t CLWND_KEY_TITLE = 3;
constexpr uint32_t CLWND_KEY_DATE = 4;
constexpr uint32_t CLWND_KEY_LINK_NAME = 5;
constexpr uint32_t CLWND_KEY_LIST_ORDER = 999;
constexpr uint32_t CLWND_KEY_DESCENDING = 0x8000;

// Text kinds of the library text editor.
constexpr int32_t CLWND_TEXT_TITLE = 3;
constexpr int32_t CLWND_TEXT_LINK_NAME = 5;
constexpr int32_t CLWND_TEXT_NOTE = 6;

// Hit parts of a row.
constexpr int32_t CLWND_PART_NONE = 0;
constexpr int32_t CLWND_PART_GLYPH = 1;
constexpr int32_t CLWND_PART_TITLE = 2;
constexpr int32_t CLWND_PART_LINK = 9;
constexpr int32_t CLWND_PART_DATE = 10;
constexpr int32_t CLWND_PART_LINK_NAME = 11;
constexpr int32_t CLWND_PART_NOTE = 12;

// Controls of a library window.
constexpr int32_t CLWND_ROW_STYLE_BUTTON = 7;
constexpr int32_t CLWND_LIST_ID = 8;
constexpr int32_t CLWND_ACCESS_BUTTON = 9;
constexpr int32_t CLWND_DIRECTION_BUTTON = 10;

// The row layout of one of the two row styles for a font h high.
struct ClwndRowLayout {
  int32_t height;      // the row's height
  int32_t text_top;    // top of the first line's text boxes
  int32_t glyph_top;   // top of the 25-pixel glyph box
  int32_t note_top;    // the note line (two-line rows), else -1
  int32_t note_bottom;
};
ClwndRowLayout clwnd_row_layout(int32_t font_height, bool one_line);

// The box of column kind 1 to 5 (left, right), laid out from x = 0.
struct ClwndColumn {
  int32_t left;
  int32_t right;
};
ClwndColumn clwnd_column_box(int32_t kind);

// The count band's text: "%d item" for one icon, "%d items" otherwise.
std::string clwnd_count_text(int32_t count);

// Sorting: negative, 0 or positive as icon a sorts before, with or after b.
int32_t clwnd_compare_rows(NodeId a, NodeId b, uint32_t key);
// Sorts the icons by the key (as clwnd_compare_rows orders them), reading
// each icon once.
void clwnd_sort_icons(std::vector<NodeId>* icons, uint32_t key);
// The record's sort key: its column (3 when outside 1 to 5) and direction.
uint32_t clwnd_sort_key(const LibraryRecord& record);

// The hit part of a point (row coordinates: y from the row's top).
int32_t clwnd_hit_test(int32_t x, int32_t y, bool one_line);

// Where Enter or Tab moves the editor from row (0-based) of count rows,
// editing kind: the row and kind it moves to.
void clwnd_next_edit(int32_t row, int32_t count, int32_t kind, bool shift, bool one_line, int32_t* next_row,
                     int32_t* next_kind);

// Placement (work-area coordinates): the default place of a new window of
// the size, moving 8 left and 19 down (at most 20 times) while an open
// window's rectangle lies entirely inside the tried one.
PRect clwnd_default_place(int32_t work_width, int32_t width, int32_t height, const std::vector<PRect>& open);
// Whether a stored rectangle (x, y, width, height) is used: both sizes
// above 0 and its left + half its width short of the work area's right.
bool clwnd_stored_place_usable(const int16_t stored[4], int32_t work_right);
// The default client size.
PPoint clwnd_default_size();

// ---- windows ----------------------------------------------------------
bool clwnd_register_class();
// Opens (or shows and places) the window of library n after the given
// window (0: at the top); 0 when the library is not open or on failure.
WindowId clwnd_open_library_window(int32_t library, WindowId after);
void clwnd_close_window(WindowId window);
void clwnd_on_close(WindowId window);
int32_t clwnd_close_library(WindowId window);
int32_t clwnd_save_library(WindowId window);
int32_t clwnd_save_library_as(WindowId window);
void clwnd_reopen_windows();
// Calls add once for each open library, in library order, with id 407 +
// the library's number and its display name (60 characters at most).
using ClwndAddItemFn = void (*)(int16_t id, const char* name, void* data);
void clwnd_add_library_menu_items(ClwndAddItemFn add, void* data);
int32_t clwnd_get_window_file(WindowId window);
int32_t clwnd_get_window_library(WindowId window);
bool clwnd_is_library_window(WindowId window);
LibraryRecord* clwnd_get_library_record(WindowId window);
// The list window of a library window (0 when none).
WindowId clwnd_get_list(WindowId window);
void clwnd_add_library_icon(int32_t library, NodeId icon, int32_t select);
void clwnd_remove_library_icon(WindowId window, NodeId icon);
void clwnd_redraw_icon(WindowId window, NodeId icon);
void clwnd_scroll_to_icon(WindowId window, NodeId icon);
NodeId clwnd_icon_at_point(WindowId window, PPoint point);
void clwnd_show_library_icon(NodeId icon, WindowId after);
// For a library-linked icon of the piece: shows its library icon as above.
void clwnd_show_linked_library_icon(NodeId icon, WindowId after);
// Draws the icon's glyph at once in its selection state.
void clwnd_redraw_glyph_now(WindowId window, NodeId icon);
// The glyph point of the icon's row in the window's client coordinates
// ({-1, -1} when the icon has no row).
PPoint clwnd_get_icon_point(WindowId window, NodeId icon);
// A new file spec of the window's library file (the caller frees it); null
// for an untitled or internal library.
SpecRoot* clwnd_get_library_spec(WindowId window);
// The activation notice: when activated, this library takes the library
// selection, the piece selection is emptied, the paste marker goes and the
// palette shows.
void clwnd_on_activate(WindowId window, bool activated);
void clwnd_refresh_counts();
void clwnd_refresh_linked_flag(WindowId window);
// Enables the access button unless the entry is internal or its file was
// made in this run; its picture: 2 read-only, 1 read-write.
void clwnd_enable_access_button(WindowId window);
bool clwnd_access_button_enabled(WindowId window);
int32_t clwnd_access_picture(WindowId window);
void clwnd_refill(WindowId window);
// Sorts again by the record's key.
void clwnd_sort(WindowId window);
void clwnd_on_command(WindowId window, int32_t control);
void clwnd_on_size(WindowId window, int32_t width, int32_t height);
void clwnd_store_rect(WindowId window);
void clwnd_paint(WindowId window, GdiId dc, const PRect& area);
// Draws row (1-based) into the dc with its top at top, width wide.
void clwnd_draw_row(WindowId window, GdiId dc, NodeId icon, int32_t top, int32_t width);
// The list window's callback.
int32_t clwnd_list_notify(WlistEvent* event, int32_t* result);
// Switches the library between read-only and read-write: 1 when switched.
int32_t clwnd_change_access(WindowId window);
// The icons of the window's rows, in order.
std::vector<NodeId> clwnd_row_icons(WindowId window);
// The first selected row's icon (0 none).
NodeId clwnd_selected_icon(WindowId window);
int32_t clwnd_window_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam);
// Closes every library window (tests and shutdown).
void clwnd_reset();

// ---- the library text editor -----------------------------------------
void clwnd_begin_text_edit(WindowId window, NodeId icon, int32_t kind);
// 1 when finished (or none was open); keep_editing (may be null) is set
// when a text was refused or cancelled: the editor stays open with the
// focus and nothing was stored.
int32_t clwnd_end_text_edit(int32_t* keep_editing);
bool clwnd_is_text_editing();
NodeId clwnd_text_edit_icon();
int32_t clwnd_text_edit_kind();
WindowId clwnd_text_edit_window();
bool clwnd_text_edit_modified();
void clwnd_text_edit_cut();
void clwnd_text_edit_copy();
void clwnd_text_edit_paste();
void clwnd_text_edit_focus();
// Puts the stored text back into the editor and selects it all.
void clwnd_text_edit_reload();
bool clwnd_can_paste(WindowId window);
bool clwnd_has_selection(WindowId window);
bool clwnd_can_select_all(WindowId window);
void clwnd_on_char(WindowId window, uint32_t key, bool shift);

// ---- the dispatcher's library commands -----------------------------------
// "New Library": a new untitled library and its window; its number, 0 when
// none was made.
int32_t clwnd_new_library_command();
// "Open Library...": the author picks a library file, which opens with its
// window; its number, 0 when none opened.
int32_t clwnd_open_library_command();
// The map window in front (0 none), which the library windows drop icons
// into; told whenever another map comes to the front.
void clwnd_set_front_map(WindowId window);
WindowId clwnd_front_map();
