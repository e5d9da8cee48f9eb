// Library windows: the window class, opening, placing and closing, the
// count band, the buttons, filling and sorting the list, and the access
// change. The rows are in clwnd_rows.cpp, the text editor and the list's
// notifications in clwnd_edit.cpp.
#include "flowline/clwnd.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "core/message.h"
#include "core/fspglue.h"
#include "core/ndlib.h"
#include "core/nodeattr.h"
#include "core/rmhnd.h"
#include "core/str.h"
#include "desk/wlist.h"
#include "dialogs/stdfil.h"
#include "desk/wnd.h"
#include "desk/wndpt.h"
#include "dialogs/dlgfunc.h"
#include "dialogs/dlgvars.h"
#include "engine/key.h"
#include "flowline/cb1.h"
#include "flowline/maputil.h"
#include "flowline/maputil_preview.h"
#include "flowline/mark.h"
#include "flowline/palette.h"
#include "graphics/fontstk.h"
#include "graphics/mainwin.h"
#include "model/clib.h"
#include "model/cllibs.h"
#include "model/node.h"
#include "piece/save.h"
#include "platform/pbrush.h"
#include "platform/pblt.h"
#include "platform/pctl.h"
#include "platform/pdc.h"
#include "platform/pgdi.h"
#include "platform/ppaint.h"
#include "platform/ppal.h"
#include "platform/ptext.h"
#include "platform/pwin.h"
#include "resources/alertids.h"

namespace {

constexpr uint32_t kClwndStyle = PWIN_STYLE_CHILD | PWIN_STYLE_CLIPSIBLINGS | PWIN_STYLE_CAPTION |
                                 PWIN_STYLE_SYSMENU | PWIN_STYLE_THICKFRAME | PWIN_STYLE_MINIMIZEBOX;
constexpr int32_t kClwndButtonWidth = 16;  // w: the scroll bar's width
constexpr int32_t kClwndSmallIcon = 9;
constexpr int32_t kClwndFirstHeaderLabel = 7707;  // "Link", "Icon", "Date", "Title", "Link Name"
// The strings follow the order of the list above, with Date before Title, so kinds 3 and 4 swap:
// kind 3 loads offset 3, "Title", and kind 4 offset 2, "Date".
constexpr int32_t kClwndHeaderLabelOffset[] = {0, 1, 3, 2, 4};  // column kind 1 to 5 -> label string
constexpr int32_t kClwndNameSize = 262;
constexpr int32_t kClwndMenuNameSize = 61;  // 60 characters and the terminator
// A library's menu command is this number plus the library number, so library 2 gets command 409
// and subtracting 407 gives the library back.
constexpr int16_t kClwndFirstLibraryCommand = 407;
constexpr int32_t kClwndAddingLibrary = 4;   // alert 87's "adding library"
constexpr int32_t kClwndAlertAccess = 107;
constexpr int32_t kClwndMinWidth = 40;
constexpr int32_t kClwndMinHeight = 80;
constexpr int32_t kClwndOpenLibraryTitle = 8;  // "Open Library"
constexpr int32_t kClwndLibraryFilter = 9;     // library files
constexpr int32_t kClwndLibraryFolder = 3;     // the remembered "Libraries" folder

// What a library window needs while it is open: its library number and its child windows, where 0
// means not created yet. Sort column, direction, row style and placement are kept in the
// LibraryRecord instead, so they do not go away with the window's entry.
struct ClwndWindow {
  int32_t library = 0;
  WindowId list = 0;
  WindowId headers[5] = {};
  WindowId row_style = 0;
  WindowId access = 0;
  WindowId direction = 0;
  // These two are set by clwnd_enable_access_button and read back by the two getters. The picture
  // is 1 for a writable file, 2 for a read-only one, and 0 until it is first set.
  bool access_enabled = false;
  int32_t access_picture = 0;
};

// A std::map keeps its entries in place when others are added or erased, so
// clwnd_open_library_window can hold a reference to its entry while it creates the children. Only
// erasing that entry itself ends the reference.
std::map<WindowId, ClwndWindow>& clwnd_windows() {
  static std::map<WindowId, ClwndWindow> table;
  return table;
}

WindowId g_clwnd_front_map = 0;

// Returns null for a window that has no entry, which includes a library window still inside
// pwin_create and one whose entry clwnd_close_window has already erased. Callers must test for it.
ClwndWindow* clwnd_find(WindowId window) {
  auto it = clwnd_windows().find(window);
  return it == clwnd_windows().end() ? nullptr : &it->second;
}

int32_t clwnd_font_height() { return fontstk_height(1); }

// The list starts below the count band (font height plus 2) and the row of header buttons (16).
// With a font height of 13 that is 31.
int32_t clwnd_header_bottom() { return kClwndButtonWidth + clwnd_font_height() + 2; }

// Adapts clwnd_compare_rows, which compares icons, to a list that compares its items: the icon's
// NodeId travels in the item's value. clwnd_fill_rows orders its icons with clwnd_sort_icons, so
// the two orders must agree for sorted inserts to land in the right place.
WbsCompare clwnd_compare_items() {
  return [](const void* a, const void* b, uint32_t key) -> int {
    return clwnd_compare_rows(static_cast<const WlistItem*>(a)->value, static_cast<const WlistItem*>(b)->value, key);
  };
}

WindowId clwnd_make_button(WindowId parent, int32_t id, const char* text, const PRect& rect) {
  return pwin_create({"BUTTON", text, rect, parent, id, PWIN_STYLE_CHILD | PCTL_BS_PUSHBUTTON, true});
}

// Places the header buttons, the three picture buttons and the list.
void clwnd_place_children(WindowId window, const ClwndWindow& w, int32_t width, int32_t height) {
  const int32_t h = clwnd_font_height();
  for (int32_t kind = 1; kind <= 5; ++kind) {
    // A child that does not exist yet has handle 0 and is left out, so a size message can arrive
    // while the window is still being built.
    if (!w.headers[kind - 1]) continue;
    const ClwndColumn box = clwnd_column_box(kind);
    // The first column starts one pixel further left and is one pixel wider, so its right edge
    // stays at box.right + 5 as for the other columns.
    const int32_t first = kind == 1 ? 1 : 0;
    pwin_set_pos(w.headers[kind - 1], box.left - first, h + 2, box.right + 5 - box.left + first, kClwndButtonWidth);
  }
  if (w.access) pwin_set_pos(w.access, -1, -1, h + 4, h + 4);
  // The right edge comes to width + 1, one pixel past the client area, as it does for the
  // direction button and the list below.
  if (w.row_style) pwin_set_pos(w.row_style, width - kClwndButtonWidth + 1, -1, kClwndButtonWidth, h + 4);
  if (w.direction) pwin_set_pos(w.direction, width - kClwndButtonWidth + 1, h + 2, kClwndButtonWidth, kClwndButtonWidth);
  const int32_t top = clwnd_header_bottom();
  // The height is kept at 1 or more for a window shorter than its header: with a top of 31 and a
  // height of 20 the sum would be -10.
  if (w.list) pwin_set_pos(w.list, 0, top, width + 1, std::max(height - top + 1, 1));
  (void)window;
}

void clwnd_update_pictures(const ClwndWindow& w, const LibraryRecord& record) {
  if (w.row_style) pwin_set_text(w.row_style, (record.flags & CLWND_ONE_LINE) ? "=" : "\xAF");
  if (w.direction) pwin_set_text(w.direction, (record.flags & CLWND_DESCENDING) ? "v" : "^");
  // The bits above the column number are masked off, so the comparison below sees just the column
  // kind, 1 to 5.
  const uint32_t column = clwnd_sort_key(record) & 0x7FFF;
  for (int32_t kind = 1; kind <= 5; ++kind) {
    // Sets the pushed look without a click: the sort column's header stays down and the others
    // come up. A click changes this look too, so clwnd_on_command calls this function even when it
    // refuses the command.
    if (w.headers[kind - 1]) pwin_send(w.headers[kind - 1], PCTL_BM_SETSTATE, static_cast<uint32_t>(kind) == column, 0);
  }
}

// The library record's placement: the window's place and its client size.
void clwnd_store_place(WindowId window, LibraryRecord* record) {
  PRect client{};
  PRect outer{};
  // If either rectangle cannot be read, the record keeps the place it had.
  if (!pwin_get_client_rect(window, &client) || !pwin_get_rect(window, &outer)) return;
  // The window's top-left corner, as the placement is made from it.
  PPoint at{outer.left, outer.top};
  // Converting the point 0, 0 gives the work area's offset. Subtracting it stores the corner
  // relative to the work area, which clwnd_initial_rect converts back when the window is opened
  // again.
  const PPoint shift = wndpt_work_area_to_screen({0, 0}, 0);
  at.x -= shift.x;
  at.y -= shift.y;
  record->placement[0] = static_cast<int16_t>(at.x);
  record->placement[1] = static_cast<int16_t>(at.y);
  // The size stored is that of the client area, not of the frame, because clwnd_initial_rect
  // passes it to wnd_rect_for_client, which adds the frame. Storing the outer size would make the
  // window grow each time it is reopened.
  record->placement[2] = static_cast<int16_t>(client.right - client.left);
  record->placement[3] = static_cast<int16_t>(client.bottom - client.top);
}

// The window rectangle (main window client coordinates) of a new window.
PRect clwnd_initial_rect(LibraryRecord* record) {
  PRect work{};
  wnd_get_work_area(&work);
  const int32_t work_width = work.right - work.left;
  PRect outer{};
  // Uses the place in the record when it is usable and still mostly reachable; otherwise finds a
  // default place beside the other library windows and writes that into the record.
  if (clwnd_stored_place_usable(record->placement, work_width)) {
    const PPoint at = wndpt_work_area_to_screen({record->placement[0], record->placement[1]}, 0);
    wnd_rect_for_client(kClwndStyle, 0, at.x, at.y, record->placement[2], record->placement[3], &outer);
    wnd_keep_rect_in_work_area(&outer, 1);
    const PPoint moved = wndpt_screen_to_work_area({outer.left, outer.top}, 0);
    // The place is taken only if the middle of the window is left of the work area's right edge.
    // With a work area 800 wide and a client width of 300, a left edge of 649 passes (799) and 650
    // does not (800).
    if (moved.x + record->placement[2] / 2 < work_width) return outer;
  }
  const PPoint size = clwnd_default_size();
  // Collects the places of the library windows already open, for the default place to take into
  // account. The new window is not among them, since its entry is made after pwin_create.
  std::vector<PRect> open;
  for (const auto& [other, w] : clwnd_windows()) {
    const LibraryRecord* r = cllibs_get_library(w.library);
    if (r && r->placement[2] > 0) {
      open.push_back({r->placement[0], r->placement[1], r->placement[0] + r->placement[2],
                      r->placement[1] + r->placement[3]});
    }
  }
  const PRect place = clwnd_default_place(work_width, size.x, size.y, open);
  record->placement[0] = static_cast<int16_t>(place.left);
  record->placement[1] = static_cast<int16_t>(place.top);
  record->placement[2] = static_cast<int16_t>(size.x);
  record->placement[3] = static_cast<int16_t>(size.y);
  const PPoint at = wndpt_work_area_to_screen({place.left, place.top}, 0);
  wnd_rect_for_client(kClwndStyle, 0, at.x, at.y, size.x, size.y, &outer);
  return outer;
}

// Puts the icons into the list in their order.
void clwnd_fill_rows(const ClwndWindow& w, std::vector<NodeId> icons, uint32_t key) {
  // The icons are sorted before they go in, so each can simply be appended, and the list is
  // invalidated once after the last one.
  clwnd_sort_icons(&icons, key);
  wlist_clear(w.list);
  for (NodeId icon : icons) wlist_append(w.list, WlistItem{icon, 0, 0}, 0);
  wlist_invalidate(w.list);
}

// Reads the library's icons afresh from its world. clwnd_sort, by contrast, reorders the rows that
// are already there.
void clwnd_fill(WindowId window, const ClwndWindow& w) {
  const LibraryRecord* record = cllibs_get_library(w.library);
  const int32_t world = record ? record->world : 0;
  wlist_clear(w.list);
  // A library without a world, such as one whose file could not be reopened, leaves the list
  // empty.
  if (!world) return;
  // A library's icons are the children of the node with index 2 in its world.
  const NodeId top = ndworld_node(world, 2);
  const int32_t limit = ndworld_capacity(world);
  std::vector<NodeId> icons;
  // The count is bounded by the world's capacity, so a damaged chain of siblings that runs in a
  // circle still ends.
  for (NodeId icon = node_get_first_child(top); icon && static_cast<int32_t>(icons.size()) <= limit;
       icon = node_get_next(icon)) {
    icons.push_back(icon);
  }
  clwnd_fill_rows(w, std::move(icons), clwnd_sort_key(*record));
  (void)window;
}

void clwnd_set_row_height(const ClwndWindow& w, const LibraryRecord& record) {
  wlist_set_item_height(w.list, clwnd_row_layout(clwnd_font_height(), (record.flags & CLWND_ONE_LINE) != 0).height);
}

// Searches the rows one by one. Items count from 1, so 0 can mean that the icon has no row, and
// callers use the result as a condition.
int32_t clwnd_item_of(WindowId list, NodeId icon) {
  const int32_t count = wlist_count(list);
  for (int32_t i = 1; i <= count; ++i) {
    WlistItem item{};
    if (wlist_get_item(list, i, &item) && item.value == icon) return i;
  }
  return 0;
}

void clwnd_redraw_count(WindowId window) {
  // The width is simply larger than a window's, so the band is redrawn to its full width without
  // asking for the client size.
  const PRect band{0, 0, 10000, clwnd_font_height() + 2};
  ppaint_invalidate_rect(window, &band, true);
}

}  // namespace

// ---- registration and placement --------------------------------------------

bool clwnd_register_class() {
  // An existing window class means an earlier call got past its registration, so nothing is
  // registered twice.
  if (pwin_class_exists(CLWND_CLASS_NAME)) return true;
  PWinClass c{};
  c.name = CLWND_CLASS_NAME;
  c.proc = clwnd_window_proc;
  c.style = PWIN_CLASS_DBLCLKS;
  c.cursor = PWIN_CURSOR_ARROW;
  return pwin_register_class(c) && wlist_register_class();
}

// Keeps one window per library: an open one is shown and moved behind the given window, or to the
// front when that is 0. Otherwise a hidden window is made, entered in the table, filled, given its
// buttons and only then shown. Returns 0 when the library has no world or a window cannot be made.
WindowId clwnd_open_library_window(int32_t library, WindowId after) {
  LibraryRecord* record = cllibs_get_library(library);
  if (!record || !record->world) return 0;
  // The handle in the record counts only if the table knows it too; a handle left over from a
  // window that is gone leads to a new window.
  if (record->window && clwnd_find(record->window)) {
    pwin_show(record->window, true);
    if (after) {
      wnd_place_behind(record->window, after);
    } else {
      wnd_bring_to_front(record->window);
    }
    return record->window;
  }
  if (!clwnd_register_class()) return 0;
  const PRect rect = clwnd_initial_rect(record);
  char title[kClwndNameSize] = {};
  cllibs_get_library_name(library, title, sizeof title);
  PWinCreate create{};
  create.class_name = CLWND_CLASS_NAME;
  create.text = title;
  create.rect = rect;
  create.parent = mainwin_get();
  create.style = kClwndStyle;
  // Stays hidden until the children are created and placed, so the unfinished window is not seen.
  create.visible = false;
  const WindowId window = pwin_create(create);
  if (!window) return 0;
  wnd_set_small_icon(window, kClwndSmallIcon);
  // The record is looked up again rather than carried over pwin_create, which sends messages to
  // the window procedure before it returns.
  record = cllibs_get_library(library);
  record->window = window;
  record->icons = static_cast<int16_t>(clib_count_library_icons(record->world));
  // The entry is made after the window exists. Messages sent during creation therefore find no
  // entry, and handlers such as clwnd_store_rect do nothing instead of overwriting the stored
  // place.
  ClwndWindow& w = clwnd_windows()[window];
  w.library = library;
  wnd_register(window, WND_KIND_LIBRARY, record->world);
  const ClwndRowLayout layout = clwnd_row_layout(clwnd_font_height(), (record->flags & CLWND_ONE_LINE) != 0);
  w.list = wlist_create(window, CLWND_LIST_ID, PRect{0, clwnd_header_bottom(), 10, clwnd_header_bottom() + 10},
                        layout.height, clwnd_list_notify, clwnd_compare_items());
  // The window is already in the table and in the record here, so it is taken down through
  // clwnd_close_window, which clears both.
  if (!w.list) {
    message_alert(ALERT_ERROR_OCCURRED, kClwndAddingLibrary);
    clwnd_close_window(window);
    return 0;
  }
  clwnd_fill(window, w);
  for (int32_t kind = 1; kind <= 5; ++kind) {
    char label[32] = {};
    str_load_string(label, sizeof label, kClwndFirstHeaderLabel, kClwndHeaderLabelOffset[kind - 1]);
    // The control id is the column kind itself, and clwnd_on_command relies on that when it stores
    // the id as the sort column.
    w.headers[kind - 1] = clwnd_make_button(window, kind, label, PRect{0, 0, 1, 1});
  }
  w.access = clwnd_make_button(window, CLWND_ACCESS_BUTTON, "", PRect{0, 0, 1, 1});
  w.row_style = clwnd_make_button(window, CLWND_ROW_STYLE_BUTTON, "", PRect{0, 0, 1, 1});
  w.direction = clwnd_make_button(window, CLWND_DIRECTION_BUTTON, "", PRect{0, 0, 1, 1});
  PRect client{};
  pwin_get_client_rect(window, &client);
  clwnd_place_children(window, w, client.right - client.left, client.bottom - client.top);
  clwnd_update_pictures(w, *record);
  // The access and linked states are set after the buttons are made, because both functions enable
  // or disable those buttons.
  clwnd_enable_access_button(window);
  clwnd_refresh_linked_flag(window);
  wnd_place_behind(window, after);
  pwin_show(window, true);
  record = cllibs_get_library(library);
  record->flags |= CLWND_WINDOW_OPEN;
  // Stored once the window is shown, so the record holds the place it really got, which may differ
  // from the one asked for.
  clwnd_store_place(window, record);
  return window;
}

// Closes the window but not its library. The order matters: the text edit ends while the window is
// still there, the record lets go of the window, the entry is erased, and the window is destroyed
// last.
void clwnd_close_window(WindowId window) {
  ClwndWindow* w = clwnd_find(window);
  if (!w) return;
  if (clwnd_text_edit_window() == window) clwnd_end_text_edit(nullptr);
  // The record is changed only if it still names this window, so closing an old window cannot
  // detach a newer one of the same library.
  if (LibraryRecord* record = cllibs_get_library(w->library); record && record->window == window) {
    record->window = 0;
    // A width of 0 marks the record as having no place. clwnd_reopen_windows then opens the
    // library again unless it is internal.
    record->placement[2] = 0;
    record->flags &= static_cast<uint16_t>(~CLWND_WINDOW_OPEN);
  }
  // Erased before the window is destroyed, so move or size messages sent meanwhile find no entry
  // and cannot write a place back into the record. The pointer w is invalid from here on.
  clwnd_windows().erase(window);
  if (wnd_get_kind(window) == WND_KIND_LIBRARY) {
    wnd_destroy(window);
  } else {
    pwin_destroy(window);
  }
}

// Handles the window's close box. An internal library, or one with uses left, loses just its
// window and stays loaded; any other library is closed with it.
void clwnd_on_close(WindowId window) {
  int32_t keep = 0;
  // An edit that cannot be ended, or that asks to be kept, leaves the window open.
  if (!maputil_end_text_edits(&keep) || keep) return;
  const int32_t library = clwnd_get_window_library(window);
  const LibraryRecord* record = cllibs_get_library(library);
  if (!record) return;
  if ((record->flags & CLLIBS_INTERNAL) || record->uses > 0) {
    clwnd_close_window(window);
    return;
  }
  clwnd_close_library(window);
}

int32_t clwnd_close_library(WindowId window) {
  int32_t keep = 0;
  if (!maputil_end_text_edits(&keep) || keep) return 0;
  const int32_t library = clwnd_get_window_library(window);
  const LibraryRecord* record = cllibs_get_library(library);
  if (!record) return 0;
  // An internal library is not closed; the call reports 1 and leaves it and its window as they
  // are.
  if (record->flags & CLLIBS_INTERNAL) return 1;
  // When the library refuses to close, the window stays open with its rows untouched.
  if (!clib_close_library(library, 1)) return 0;
  // The Variables and Functions dialogs leave the closed library's category.
  dlgvars_library_closed(library);
  dlgfunc_library_closed(library);
  // The window may already be gone after the library was closed, so the table is asked first.
  if (clwnd_find(window)) clwnd_close_window(window);
  return 1;
}

// Returns 1 when the library was written. An untitled library has no file name yet and goes
// through the save dialog instead.
int32_t clwnd_save_library(WindowId window) {
  const LibraryRecord* record = clwnd_get_library_record(window);
  if (!record || !record->world) return 0;
  if (record->flags & CLLIBS_UNTITLED) return clwnd_save_library_as(window);
  // The record must go into the world before the world is written, or the file would hold the
  // earlier record.
  clib_store_library_record(record->world);
  // ndworld_save reports success as 0, which is turned into this function's 1.
  return ndworld_save(record->world, 0) == 0 ? 1 : 0;
}

int32_t clwnd_save_library_as(WindowId window) {
  const LibraryRecord* record = clwnd_get_library_record(window);
  if (!record || !record->world) return 0;
  const int32_t world = record->world;
  clib_store_library_record(world);
  // The save dialog offers the file's name; the new file becomes the
  // library's location and the window takes its name.
  SpecRoot* spec = clwnd_get_library_spec(window);
  const int32_t saved = save_save_as(world, spec, 0, 0);
  // The spec belongs to this function and is freed whether or not the save succeeded.
  if (spec) fspglue_free_spec(spec);
  // The window is looked up again because the dialog ran in between; without an entry there is no
  // title to change.
  if (saved && clwnd_find(window)) {
    char title[kClwndNameSize] = {};
    cllibs_get_library_name(clwnd_get_window_library(window), title, sizeof title);
    pwin_set_text(window, title);
  }
  return saved;
}

// Opens windows for the loaded libraries that had one, and for those without a usable place unless
// they are internal. A library with a valid place and no open flag stays closed, and so does an
// internal one without the flag.
void clwnd_reopen_windows() {
  for (int32_t library : cllibs_library_numbers()) {
    const LibraryRecord* record = cllibs_get_library(library);
    if (!record || !record->world) continue;
    const bool had_window = (record->flags & CLWND_WINDOW_OPEN) != 0;
    const bool no_place = record->placement[2] < 1 || record->placement[3] < 1;
    if (had_window || (no_place && !(record->flags & CLLIBS_INTERNAL))) clwnd_open_library_window(library, 0);
  }
}

void clwnd_add_library_menu_items(ClwndAddItemFn add, void* data) {
  for (int32_t library : cllibs_library_numbers()) {
    if (cllibs_get_library_world(library) == 0) continue;
    // The buffer lasts for one pass of the loop, so the callback must copy the name if it needs it
    // later.
    char name[kClwndMenuNameSize] = {};
    cllibs_get_library_name(library, name, kClwndMenuNameSize);
    add(static_cast<int16_t>(kClwndFirstLibraryCommand + library), name, data);
  }
}

// Map windows belong to file 1, library windows to their library's world. Any other window, or a
// library that has no world at the moment, gives 0.
int32_t clwnd_get_window_file(WindowId window) {
  if (wnd_get_kind(window) == WND_KIND_MAP) return 1;
  const LibraryRecord* record = clwnd_get_library_record(window);
  return record ? record->world : 0;
}

int32_t clwnd_get_window_library(WindowId window) {
  const ClwndWindow* w = clwnd_find(window);
  return w ? w->library : 0;
}

// Goes by the registered window kind, not by the table, so it can differ from
// clwnd_get_window_library while a window is being opened or closed.
bool clwnd_is_library_window(WindowId window) { return window && wnd_get_kind(window) == WND_KIND_LIBRARY; }

LibraryRecord* clwnd_get_library_record(WindowId window) {
  const ClwndWindow* w = clwnd_find(window);
  return w ? cllibs_get_library(w->library) : nullptr;
}

WindowId clwnd_get_list(WindowId window) {
  const ClwndWindow* w = clwnd_find(window);
  return w ? w->list : 0;
}

// ---- rows -------------------------------------------------------------------

void clwnd_add_library_icon(int32_t library, NodeId icon, int32_t select) {
  LibraryRecord* record = cllibs_get_library(library);
  ClwndWindow* w = record ? clwnd_find(record->window) : nullptr;
  if (!w) return;
  const WindowId window = record->window;
  // An icon that already has a row is neither listed nor counted twice.
  if (clwnd_item_of(w->list, icon)) return;
  ++record->icons;
  wlist_insert_sorted(w->list, WlistItem{icon, 0, 0}, clwnd_sort_key(*record), 1);
  // The count band is redrawn only with select. After adding icons without it,
  // clwnd_refresh_counts brings the bands up to date.
  if (select) {
    clwnd_scroll_to_icon(window, icon);
    clwnd_redraw_count(window);
  }
}

void clwnd_remove_library_icon(WindowId window, NodeId icon) {
  ClwndWindow* w = clwnd_find(window);
  if (!w) return;
  // An edit on this icon must end before its row goes, since the editor belongs to that row.
  if (clwnd_text_edit_icon() == icon) clwnd_end_text_edit(nullptr);
  if (const int32_t item = clwnd_item_of(w->list, icon)) {
    wlist_delete(w->list, item, 1);
    // The count drops only when a row was really removed, and does not go below 0.
    if (LibraryRecord* record = cllibs_get_library(w->library); record && record->icons > 0) --record->icons;
  }
  clwnd_redraw_count(window);
}

void clwnd_redraw_icon(WindowId window, NodeId icon) {
  const ClwndWindow* w = clwnd_find(window);
  if (!w) return;
  if (const int32_t item = clwnd_item_of(w->list, icon)) wlist_redraw_item(w->list, item);
}

void clwnd_scroll_to_icon(WindowId window, NodeId icon) {
  const ClwndWindow* w = clwnd_find(window);
  if (!w) return;
  const int32_t item = clwnd_item_of(w->list, icon);
  if (!item) return;
  const int32_t top = wlist_top_item(w->list);
  // Scrolls only when the row is out of view. With top item 5 and 10 visible rows, items 5 to 14
  // leave the list as it is and item 15 scrolls it.
  if (item < top || item >= top + wlist_visible_count(w->list)) wlist_scroll_to(w->list, item);
}

// Returns the icon whose picture is under a point given in the window's client coordinates, or 0.
// A point on another part of the row does not count.
NodeId clwnd_icon_at_point(WindowId window, PPoint point) {
  const ClwndWindow* w = clwnd_find(window);
  const LibraryRecord* record = clwnd_get_library_record(window);
  if (!w || !record) return 0;
  PRect list{};
  PRect frame{};
  pwin_get_screen_rect(w->list, &list);
  pwin_get_screen_rect(window, &frame);
  const PPoint screen = pwin_client_to_screen(window, point);
  // The list is a child window with its own origin, so the point goes through screen coordinates
  // to reach it.
  PPoint inside = pwin_screen_to_client(w->list, screen);
  int32_t item = 0;
  // The point is passed by address, and the test below reads its y as measured from the top of the
  // row that was hit.
  if (!wlist_hit_test(w->list, &inside, &item)) return 0;
  const ClwndRowLayout layout = clwnd_row_layout(clwnd_font_height(), (record->flags & CLWND_ONE_LINE) != 0);
  const ClwndColumn glyph = clwnd_column_box(CLWND_KEY_ICON);
  if (inside.x < glyph.left || inside.x > glyph.right || inside.y < layout.glyph_top ||
      inside.y >= layout.glyph_top + 25) {
    return 0;
  }
  WlistItem found{};
  return wlist_get_item(w->list, item, &found) ? found.value : 0;
}

// Opens or raises the icon's library window, then scrolls to the icon and selects it. Nothing is
// selected when the library has no window and none can be made.
void clwnd_show_library_icon(NodeId icon, WindowId after) {
  const int32_t library = cllibs_find_library_by_world(ndworld_node_world(icon));
  const WindowId window = clwnd_open_library_window(library, after);
  if (!window) return;
  clwnd_scroll_to_icon(window, icon);
  // The selection must be directed at this library's file before the icon is selected in it.
  maputil_set_library_selection_file(ndworld_node_world(icon));
  maputil_set_selected(icon, true);
  clwnd_redraw_icon(window, icon);
}

// Does nothing for an invalid node or for an icon without a library icon.
void clwnd_show_linked_library_icon(NodeId icon, WindowId after) {
  if (const NodeId library_icon = node_is_valid(icon) ? clib_get_library_icon(icon) : 0) {
    clwnd_show_library_icon(library_icon, after);
  }
}

void clwnd_redraw_glyph_now(WindowId window, NodeId icon) {
  const ClwndWindow* w = clwnd_find(window);
  if (!w) return;
  clwnd_redraw_icon(window, icon);
  // Forces the pending paint through at once instead of leaving it to the next paint message.
  ppaint_update_window(w->list);
}

// Gives the middle of the icon's picture column at half the row's height, in the window's client
// coordinates: a row 40 high starting at 80 gives y 100 within the list. Returns -1, -1 when the
// icon has no row.
PPoint clwnd_get_icon_point(WindowId window, NodeId icon) {
  const ClwndWindow* w = clwnd_find(window);
  const LibraryRecord* record = clwnd_get_library_record(window);
  const int32_t item = w ? clwnd_item_of(w->list, icon) : 0;
  int32_t top = 0;
  if (!record || !item || !wlist_row_top(w->list, item, &top)) return {-1, -1};
  const ClwndRowLayout layout = clwnd_row_layout(clwnd_font_height(), (record->flags & CLWND_ONE_LINE) != 0);
  const ClwndColumn glyph = clwnd_column_box(CLWND_KEY_ICON);
  const PPoint in_list{(glyph.left + glyph.right) / 2, top + layout.height / 2};
  return pwin_screen_to_client(window, pwin_client_to_screen(w->list, in_list));
}

// The caller owns the spec and frees it with fspglue_free_spec, as clwnd_save_library_as does.
SpecRoot* clwnd_get_library_spec(WindowId window) {
  const int32_t library = clwnd_get_window_library(window);
  return library ? cllibs_get_library_spec(library) : nullptr;
}

void clwnd_on_activate(WindowId window, bool activated) {
  const LibraryRecord* record = clwnd_get_library_record(window);
  if (!record) return;
  // Pending painting is finished on activation and deactivation alike; the steps after the next
  // line are for activation alone.
  ppaint_update_window(window);
  if (!activated) return;
  if (record->world) maputil_set_library_selection_file(record->world);
  // File 1 is the map's file, so its selection is dropped when a library window takes over.
  maputil_clear_file_selection(1);
  mark_set(MARK_PASTE, 0, 0, 0);
  palette_show(true);
}

void clwnd_refresh_counts() {
  for (const auto& [window, w] : clwnd_windows()) clwnd_redraw_count(window);
}

// Refreshes one window, or all library windows when window is 0. The walk stops at the first icon
// that a file links to, as one is enough for the flag.
void clwnd_refresh_linked_flag(WindowId window) {
  for (auto& [each, w] : clwnd_windows()) {
    if (window && each != window) continue;
    LibraryRecord* record = cllibs_get_library(w.library);
    if (!record || !record->world) continue;
    bool linked = false;
    const int32_t limit = ndworld_capacity(record->world);
    int32_t n = 0;
    for (NodeId icon = node_get_first_child(ndworld_node(record->world, 2)); icon && !linked && n <= limit;
         icon = node_get_next(icon), ++n) {
      linked = node_get_attr(icon, NODE_ATTR_LINKED_FROM_FILES) != 0;
    }
    if (linked) {
      record->flags |= CLLIBS_HAS_USERS;
    } else {
      record->flags &= static_cast<uint16_t>(~CLLIBS_HAS_USERS);
    }
    // The first header sorts by link, so it can be clicked only while some icon of the library is
    // linked.
    if (w.headers[0]) pwin_enable(w.headers[0], linked);
  }
}

void clwnd_enable_access_button(WindowId window) {
  ClwndWindow* w = clwnd_find(window);
  const LibraryRecord* record = w ? cllibs_get_library(w->library) : nullptr;
  if (!record) return;
  const int32_t world = record->world;
  // The access can be changed only for a library that is not internal, is loaded, and whose world
  // is not new. clwnd_change_access needs a file it can close and open again.
  w->access_enabled = !(record->flags & CLLIBS_INTERNAL) && world && !ndworld_is_new(world);
  w->access_picture = world && rmhnd_is_readonly(world) ? 2 : 1;
  if (w->access) {
    pwin_enable(w->access, w->access_enabled);
    pwin_set_text(w->access, w->access_picture == 2 ? "R" : "W");
  }
}

bool clwnd_access_button_enabled(WindowId window) {
  const ClwndWindow* w = clwnd_find(window);
  return w && w->access_enabled;
}

int32_t clwnd_access_picture(WindowId window) {
  const ClwndWindow* w = clwnd_find(window);
  return w ? w->access_picture : 0;
}

// Rebuilds the rows from the world and takes the count from the rows, which corrects a count that
// had drifted from the list.
void clwnd_refill(WindowId window) {
  const ClwndWindow* w = clwnd_find(window);
  if (!w) return;
  clwnd_fill(window, *w);
  if (LibraryRecord* record = cllibs_get_library(w->library)) {
    record->icons = static_cast<int16_t>(wlist_count(w->list));
  }
  clwnd_redraw_count(window);
}

void clwnd_sort(WindowId window) {
  const ClwndWindow* w = clwnd_find(window);
  const LibraryRecord* record = w ? cllibs_get_library(w->library) : nullptr;
  if (!record) return;
  // The icons are copied out of the list before clwnd_fill_rows clears it. No icon is added or
  // lost, so the count stays as it is.
  clwnd_fill_rows(*w, clwnd_row_icons(window), clwnd_sort_key(*record));
  clwnd_update_pictures(*w, *record);
}

std::vector<NodeId> clwnd_row_icons(WindowId window) {
  std::vector<NodeId> icons;
  const ClwndWindow* w = clwnd_find(window);
  if (!w) return icons;
  const int32_t count = wlist_count(w->list);
  for (int32_t i = 1; i <= count; ++i) {
    WlistItem item{};
    if (wlist_get_item(w->list, i, &item)) icons.push_back(item.value);
  }
  return icons;
}

// With several icons selected, this is the one highest in the list, whatever order they were
// selected in.
NodeId clwnd_selected_icon(WindowId window) {
  for (NodeId icon : clwnd_row_icons(window)) {
    if (maputil_is_icon_selected(icon)) return icon;
  }
  return 0;
}

// ---- commands, geometry and painting ----------------------------------------

void clwnd_on_command(WindowId window, int32_t control) {
  ClwndWindow* w = clwnd_find(window);
  LibraryRecord* record = w ? cllibs_get_library(w->library) : nullptr;
  if (!record) return;
  int32_t keep = 0;
  if (!maputil_end_text_edits(&keep) || keep) {
    // The click has already changed the button's look, so it is set back to the real state and the
    // focus returns to the unfinished edit.
    clwnd_update_pictures(*w, *record);
    clwnd_text_edit_focus();
    return;
  }
  if (control >= 1 && control <= 5) {
    // The fifth placement value is the sort column, kept in the record beside the window's place.
    record->placement[4] = static_cast<int16_t>(control);
    clwnd_sort(window);
  } else if (control == CLWND_ROW_STYLE_BUTTON) {
    record->flags ^= CLWND_ONE_LINE;
    // Changing the row style alters only the height of the rows; their order stays, so the list is
    // not filled again.
    clwnd_set_row_height(*w, *record);
    clwnd_update_pictures(*w, *record);
  } else if (control == CLWND_ACCESS_BUTTON) {
    if (record->world && ndworld_is_new(record->world)) return;
    clwnd_change_access(window);
    // Asks the reopened file for its actual access, because the change may have failed or fallen
    // back to the former one.
    clwnd_enable_access_button(window);
  } else if (control == CLWND_DIRECTION_BUTTON) {
    record->flags ^= CLWND_DESCENDING;
    clwnd_sort(window);
  }
}

void clwnd_on_size(WindowId window, int32_t width, int32_t height) {
  const ClwndWindow* w = clwnd_find(window);
  if (!w) return;
  clwnd_place_children(window, *w, width, height);
}

void clwnd_store_rect(WindowId window) {
  if (LibraryRecord* record = clwnd_get_library_record(window)) clwnd_store_place(window, record);
}

void clwnd_paint(WindowId window, GdiId dc, const PRect& area) {
  const LibraryRecord* record = clwnd_get_library_record(window);
  const int32_t h = clwnd_font_height();
  // The band is the only thing painted here. An update area that starts below it belongs to the
  // child windows and needs no work.
  if (!record || area.top > h + 2) return;
  PRect client{};
  pwin_get_client_rect(window, &client);
  const PRect band{0, 0, client.right, h + 2};
  const GdiId brush = pbrush_create_solid(ppal_get_sys_color(PCTL_COLOR_FACE));
  pblt_fill_rect(dc, band, brush);
  pgdi_delete_object(brush);
  const std::string text = clwnd_count_text(record->icons);
  const GdiId old_font = fontstk_select(dc, 1);
  int32_t width = 0;
  int32_t height = 0;
  ptext_get_extent(dc, text.c_str(), static_cast<int32_t>(text.size()), &width, &height);
  pdc_set_bk_mode(dc, PDC_TRANSPARENT);
  pdc_set_text_color(dc, ppal_get_sys_color(PCTL_COLOR_BUTTON_TEXT));
  const int32_t x = (PWIN_CAPTION_HEIGHT + client.right) / 2 - width;
  maputil_draw_text_cut(dc, text.c_str(), static_cast<int32_t>(text.size()), x, (h + 2 - height) / 2, width + 1);
  // The former font goes back into the device context before the caller ends the painting.
  ptext_select_font(dc, old_font);
}

int32_t clwnd_window_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  // The shared handling of authoring windows first (activation, the
  // questions to the windows in front), then the preview's.
  int32_t handled = 0;
  // A message the shared code has dealt with ends here with its result and does not reach the
  // switch.
  if (wnd_default_proc(window, message, wparam, lparam, &handled)) return handled;
  if (maputil_preview_filter(window, message, wparam)) return 0;
  switch (message) {
    case MSG_PAINT: {
      PPaint paint{};
      if (const GdiId dc = ppaint_begin(window, &paint)) {
        clwnd_paint(window, dc, paint.paint);
        ppaint_end(window, paint);
      }
      return 0;
    }
    case MSG_SIZE:
      // Width and height are the low and high 16 bits of lparam, each read as a signed value.
      clwnd_on_size(window, static_cast<int16_t>(lparam & 0xFFFF), static_cast<int16_t>((lparam >> 16) & 0xFFFF));
      clwnd_store_rect(window);
      return 0;
    case MSG_MOVE:
      clwnd_store_rect(window);
      return 0;
    case MSG_COMMAND:
      // The high half of wparam is the notification and the low half the control id. Notifications
      // other than a click are ignored.
      if (((wparam >> 16) & 0xFFFF) == PCTL_BN_CLICKED) clwnd_on_command(window, static_cast<int32_t>(wparam & 0xFFFF));
      return 0;
    case MSG_CHAR:
      clwnd_on_char(window, wparam, key_is_key_down(KEY_SPECIAL + VK_SHIFT) != 0);
      return 0;
    case MSG_KEYDOWN:
      // Delete produces a key-down message but no character message, so it is passed on from here.
      // During a text edit it is left to the default handling.
      if (wparam == static_cast<uint32_t>(VK_DELETE) && !clwnd_is_text_editing()) {
        clwnd_on_char(window, wparam, false);
        return 0;
      }
      return pwin_default_proc(window, message, wparam, lparam);
    case MSG_CLOSE:
      // Returning without the default handling keeps the window alive when clwnd_on_close decides
      // not to close it.
      clwnd_on_close(window);
      return 0;
    case WND_MSG_ACTIVE:
      clwnd_on_activate(window, wparam != 0);
      return 0;
    case MSG_GETMINMAXINFO:
      if (PWinMinMax* info = pwin_minmax_block(lparam)) {
        info->min_track.x = kClwndMinWidth;
        info->min_track.y = kClwndMinHeight;
      }
      return 0;
    default:
      return pwin_default_proc(window, message, wparam, lparam);
  }
}

void clwnd_reset() {
  clwnd_end_text_edit(nullptr);
  std::vector<WindowId> open;
  for (const auto& [window, w] : clwnd_windows()) open.push_back(window);
  // The windows were collected first because closing one erases its entry, which would invalidate
  // an iterator standing on it.
  for (WindowId window : open) clwnd_close_window(window);
  g_clwnd_front_map = 0;
}

// ---- the access change --------------------------------------------------------

int32_t clwnd_change_access(WindowId window) {
  const int32_t library = clwnd_get_window_library(window);
  LibraryRecord* record = cllibs_get_library(library);
  if (!record || !record->world || (record->flags & CLLIBS_INTERNAL)) return 0;
  const int32_t world = record->world;
  const bool read_only = rmhnd_is_readonly(world) != 0;
  if (read_only && ndworld_is_dirty(world)) {
    char name[kClwndNameSize] = {};
    cllibs_get_library_name(library, name, sizeof name);
    // Any answer but 1 cancels the change before anything is closed.
    if (message_alert(kClwndAlertAccess, name) != 1) return 0;
    // The changes of a read-only file cannot be saved: they go.
    ndworld_set_dirty(world, 0);
  }
  if (!clib_close_library(library, 4)) return 0;
  const ClwndWindow* w = clwnd_find(window);
  // The rows name icons of the world just closed. They are removed before the file is reopened so
  // that no painting looks them up.
  if (w) wlist_clear(w->list);
  // Tries the opposite access first (1 asks for a writable file), and the next line falls back to
  // the access it had.
  int32_t opened = clib_reopen_library_file(library, read_only ? 1 : 0);
  if (!opened) opened = clib_reopen_library_file(library, read_only ? 0 : 1);
  if (!opened) {
    // The library is missing now; the piece's links to it stay, unresolved,
    // until it is found again.
    if (LibraryRecord* missing = cllibs_get_library(library)) missing->world = 0;
    clwnd_redraw_count(window);
    return 0;
  }
  record = cllibs_get_library(library);
  // The reopened file may have a different world number, so the window is registered again under
  // the current one.
  wnd_unregister(window);
  wnd_register(window, WND_KIND_LIBRARY, record->world);
  clwnd_refill(window);
  clwnd_refresh_linked_flag(window);
  // Compares the access now with the one before: a read-only library that came back read-only
  // through the fallback gives 0.
  return opened == 1 && (rmhnd_is_readonly(record->world) != 0) != read_only ? 1 : 0;
}

// ---- the dispatcher's library commands -----------------------------------------

int32_t clwnd_new_library_command() {
  const int32_t library = clib_new_library();
  if (library) clwnd_open_library_window(library, 0);
  // The library number is returned even if no window could be opened for it; 0 means that no
  // library was made.
  return library;
}

int32_t clwnd_open_library_command() {
  SpecRoot* chosen = nullptr;
  FileDialogRequest request{};
  request.title_index = kClwndOpenLibraryTitle;
  request.filter_index = kClwndLibraryFilter;
  request.folder_key = kClwndLibraryFolder;
  request.result = &chosen;
  if (stdfil_get_open_file(&request) != 1 || !chosen) {
    // A spec can be set even when the dialog did not end with 1, so it is freed on this path as
    // well.
    if (chosen) fspglue_free_spec(chosen);
    return 0;
  }
  const int32_t library = clib_open_library_file(chosen);
  fspglue_free_spec(chosen);
  if (library) clwnd_open_library_window(library, 0);
  return library;
}

// Only remembers the handle for clwnd_front_map, without checking it; clwnd_reset sets it back to
// 0.
void clwnd_set_front_map(WindowId window) { g_clwnd_front_map = window; }

WindowId clwnd_front_map() { return g_clwnd_front_map; }
