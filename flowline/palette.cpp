// The icon palette and the drops of icons dragged between windows; see
// palette.h.
#include "flowline/palette.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/fs.h"
#include "core/fspglue.h"
#include "core/ndlib.h"
#include "core/message.h"
#include "core/noderec.h"
#include "core/str.h"
#include "core/wbs.h"
#include "desk/wnd.h"
#include "desk/wlist.h"
#include "desk/wndpt.h"
#include "flowline/cb1.h"
#include "flowline/clcmd.h"
#include "flowline/clwnd.h"
#include "flowline/hooks.h"
#include "flowline/map2.h"
#include "flowline/maputil.h"
#include "flowline/mark.h"
#include "graphics/mainwin.h"
#include "graphics/sym.h"
#include "model/clib.h"
#include "model/node.h"
#include "platform/pblt.h"
#include "platform/pbrush.h"
#include "platform/pctl.h"
#include "platform/pcursor.h"
#include "platform/pdc.h"
#include "platform/ppaint.h"
#include "platform/ppal.h"
#include "platform/pwin.h"
#include "resources/alertids.h"

namespace {

// Draws a strip of icon rows, two flags and colour cells, and carries drags from it, or from map
// and library windows, to their drop. One record, g_palette_drag, holds the state:
// palette_begin_drag fills it and captures the mouse on a palette window, so palett_w_window_proc
// receives the moves and the release and passes them to palette_track_drag and palette_drop. The
// drop picks the map or library handler by the class of the window under the pointer. The handlers
// read the record in place, so it may be cleared only after they return. Edits that Undo must know
// go out as requests through upper_hooks.
constexpr int32_t kPaletteItemBottoms[PALETTE_ITEM_COUNT] = {24,  48,  71,  95,  113, 138, 162, 186,
                                                             205, 228, 252, 274, 297, 323, 350};
// Indexed by palette item. The two flags come last and stand for no icon type, hence two entries
// fewer than there are rows.
constexpr int32_t kPaletteTypes[PALETTE_ITEM_COUNT - 2] = {
    NODE_DISPLAY,   NODE_MOTION,      NODE_ERASE, NODE_WAIT,  NODE_NAVIGATE, NODE_FRAMEWORK, NODE_DECISION,
    NODE_INTERACTION, NODE_CALC,      NODE_MAP,   NODE_MOVIE, NODE_SOUND,    NODE_VIDEO};
constexpr int32_t kPaletteCellSize = 11;
constexpr int32_t kPaletteCellLeft = 3;
constexpr int32_t kPaletteCellTop = 352;
constexpr int32_t kPaletteSmallScreen = 400;
constexpr int32_t kPaletteSecondWidth = 100;
constexpr int32_t kPaletteSecondHeight = 22;
constexpr int32_t kPaletteAt = 4;
constexpr int32_t kPaletteModelString = 7023;  // "framewrk.mod"
constexpr int32_t kPaletteAlertNoModel = 20;
constexpr int32_t kPaletteAlertIntoItself = 89;
constexpr int32_t kPaletteTitleSize = 411;
constexpr uint32_t kPaletteStyle = PWIN_STYLE_CHILD | PWIN_STYLE_VISIBLE | PWIN_STYLE_CLIPSIBLINGS | PWIN_STYLE_BORDER;

// A drag is running while item differs from PALETTE_ITEM_NONE. A drag that starts on the palette
// has icon 0; one from a map or library window names its icon, and source_kind then decides what a
// drop means.
struct PaletteDrag {
  int32_t item = PALETTE_ITEM_NONE;
  WindowId source = 0;
  int16_t source_kind = 0;
  NodeId icon = 0;
  // Set when the drag could relink icons; without it palette_track_drag looks for no candidate.
  bool link_drop = false;
  // The icon under the pointer that a drop without Ctrl would be relinked with, or 0. It has the
  // same node type as the dragged icon.
  NodeId candidate = 0;
  // The window where the candidate was selected, kept so that the selection can be taken back when
  // the candidate changes.
  WindowId candidate_window = 0;
  int32_t cursor = 0;
};

PaletteDrag g_palette_drag;
// The first is the palette itself; the second exists only on small screens and offers just the two
// flags.
WindowId g_palette_windows[2] = {};
GdiId g_palette_bitmap = 0;
// Start flag first, stop flag second. Painting reads this copy, so a change of marks shows only
// after palette_refresh_flags has run.
bool g_palette_covered[2] = {};
bool g_palette_model_alert_shown = false;

// The window under a screen point; a list window stands for its parent.
WindowId palette_window_under(PPoint screen) {
  WindowId window = pwin_window_from_point(screen);
  if (window && pwin_get_class(window) == WLIST_CLASS) window = pwin_get_parent(window);
  return window;
}

bool palette_is_class(WindowId window, const char* name) {
  return window && pwin_get_class(window) == std::string(name);
}

bool palette_is_branching(NodeId icon) {
  const int32_t type = node_get_type(icon);
  return type == NODE_INTERACTION || type == NODE_DECISION || type == NODE_FRAMEWORK;
}

// Whether map is the icon itself or lies inside it.
bool palette_is_within(NodeId map, NodeId icon) {
  // The world's capacity bounds the walk up the parents, so a loop in the parent links still ends.
  // An invalid map gives a limit of 0, and then only the map itself is compared.
  const int32_t limit = node_is_valid(map) ? ndworld_capacity(ndworld_node_world(map)) : 0;
  int32_t n = 0;
  for (NodeId m = map; m && n <= limit; m = node_get_parent(m), ++n) {
    if (m == icon) return true;
  }
  return false;
}

std::string palette_title(NodeId icon) {
  // Zeroed first, so the result is an empty string if nothing is written into it.
  char title[kPaletteTitleSize] = {};
  node_get_title(icon, title, sizeof title);
  return title;
}


// Relinks as the drag says and keeps the links it changed for Undo (one
// operation, which links the icons back).
void palette_relink(const LibraryDrag& drag, WindowId window, NodeId icon) {
  DynArray relinked{};
  wbs_create(&relinked, sizeof(ClcmdRelinked), nullptr);
  // The links have already changed when the request goes out; with none recorded there is nothing
  // to undo and no request is made.
  if (clcmd_relink(drag, &relinked) && wbs_count(&relinked) > 0) {
    UpperEditRequest request;
    request.kind = UPPER_EDIT_RELINKED;
    request.window = window;
    request.icon = icon;
    // The array is local to this function, so the pointer in the request is good only for the
    // duration of the call below.
    request.staged = &relinked;
    upper_hooks.cmd_run_operation(request);
  }
  if (relinked.block) wbs_free(&relinked);
}

void palette_drop_on_map(WindowId window, PPoint point, bool ctrl) {
  const PaletteDrag& d = g_palette_drag;
  // Flags are tested first because they make no icon: the mark is simply set at the drop point.
  if (d.item == PALETTE_ITEM_START_FLAG || d.item == PALETTE_ITEM_STOP_FLAG) {
    mark_place_at_point(window, d.item == PALETTE_ITEM_START_FLAG ? MARK_START_FLAG : MARK_STOP_FLAG, &point);
    return;
  }
  if (d.icon && d.source_kind == WND_KIND_MAP) {
    bool moved = false;
    // A branching icon that has children is not moved by a drop; it falls through to the redraw at
    // the end.
    const bool attached = palette_is_branching(d.icon) && node_get_first_child(d.icon) != 0;
    if (!attached) {
      const NodeId map = maputil_get_window_map_icon(window);
      if (palette_is_within(map, d.icon)) {
        message_alert(kPaletteAlertIntoItself, palette_title(d.icon).c_str(), palette_title(map).c_str());
      } else {
        // The dispatcher moves it and keeps the move for Undo.
        const NodeId parent = node_get_parent(d.icon);
        const NodeId before = node_get_prev_sibling(d.icon);
        UpperEditRequest request;
        request.kind = UPPER_EDIT_MOVE;
        request.window = window;
        request.icon = d.icon;
        request.point = point;
        upper_hooks.cmd_run_operation(request);
        // Whether the move happened is read from the tree: a new parent or a new previous sibling.
        // Dropping the icon back into its old place leaves both the same and counts as not moved.
        moved = node_get_parent(d.icon) != parent || node_get_prev_sibling(d.icon) != before;
        if (moved) {
          ppaint_update_window(window);
          maputil_edit_if_single();
        }
      }
    }
    // Reached by an icon with attached children, a drop into itself and a move that changed
    // nothing: in all three the icon stays where it was and its glyph is drawn again.
    if (!moved) maputil_redraw_icon_glyph(d.icon);
    return;
  }
  if (d.icon && d.source_kind == WND_KIND_LIBRARY) {
    // Ctrl asks for a copy, so it overrides the candidate. In the relink record the map icon comes
    // first and the library icon second, whichever of them was dragged; here the candidate is the
    // map icon.
    if (d.candidate && !ctrl) {
      palette_relink(LibraryDrag{d.source, window, d.candidate, d.icon, 0, 0, 0, CLWND_DRAG_MOVE}, window, d.candidate);
      return;
    }
    // A point without a parent to insert under ends the drop with nothing changed.
    const Map2InsertPoint at = map2_find_insert_point(window, point, palette_is_branching(d.icon));
    if (!at.parent) return;
    LibraryDrag drag{d.source, window, d.icon, 0, at.parent, at.list, at.position,
                     ctrl ? CLWND_DRAG_COPY : CLWND_DRAG_MOVE};
    if (const NodeId placed = clcmd_place_from_library(drag)) {
      // Kept for Undo, which clears the new icon again.
      maputil_deselect_all(window);
      // The old selection is cleared first, so that the new icon is the one selected when the
      // request runs.
      maputil_set_selected(placed, true);
      UpperEditRequest request;
      request.kind = ctrl ? UPPER_EDIT_LIBRARY_COPIED : UPPER_EDIT_LIBRARY_PLACED;
      request.window = window;
      request.icon = placed;
      upper_hooks.cmd_run_operation(request);
    }
    return;
  }
  // A framework dropped on a map is pasted from the model file if there is one; the other types
  // become a plain new icon.
  if (d.item == PALETTE_ITEM_FRAMEWORK) {
    palette_drop_framework_model(window, point);
  } else if (d.item >= 0 && d.item < PALETTE_ITEM_START_FLAG) {
    if (map2_add_new_icon(window, palette_type_for_item(d.item), point, 0)) maputil_edit_if_single();
  }
}

// The icons of the library window's library, in order.
std::vector<NodeId> palette_library_icons(WindowId window) {
  std::vector<NodeId> icons;
  const int32_t world = clwnd_get_window_file(window);
  // A window without a valid world number yields an empty list rather than a walk from a bad root.
  if (world <= 0) return icons;
  for (NodeId n = node_get_first_child(ndworld_node(world, NODE_LIBRARY_ROOT)); n; n = node_get_next(n)) {
    icons.push_back(n);
  }
  return icons;
}

// Keeps a copy added to the window's library for Undo, which clears it: the
// icon that was not there before becomes the library's only selected icon.
void palette_record_library_copy(WindowId window, const std::vector<NodeId>& before, int32_t kind) {
  NodeId added = 0;
  // The copy is found by comparison: with icons 4 and 7 before and 4, 7 and 9 now, 9 is the added
  // one. The earlier list must therefore be taken before the copy is made. If several are new, the
  // last in order is taken; if none is, no request is made.
  for (NodeId n : palette_library_icons(window)) {
    if (std::find(before.begin(), before.end(), n) == before.end()) added = n;
  }
  if (!added) return;
  const int32_t world = clwnd_get_window_file(window);
  maputil_set_library_selection_file(world);
  maputil_clear_file_selection(world);
  maputil_set_selected(added, true);
  UpperEditRequest request;
  request.kind = kind;
  request.window = window;
  request.icon = added;
  upper_hooks.cmd_run_operation(request);
}

void palette_drop_on_library(WindowId window, bool ctrl) {
  const PaletteDrag& d = g_palette_drag;
  if (d.icon && d.source_kind == WND_KIND_MAP) {
    maputil_redraw_icon_glyph(d.icon);
    // Here the dragged icon is the map icon and the candidate the library icon, the reverse of the
    // case in palette_drop_on_map.
    if (d.candidate && !ctrl) {
      palette_relink(LibraryDrag{d.source, window, d.icon, d.candidate, 0, 0, 0, CLWND_DRAG_MOVE}, window, d.icon);
    } else {
      // Taken before the library changes, since palette_record_library_copy finds the new icon by
      // its absence from this list.
      const std::vector<NodeId> before = palette_library_icons(window);
      const bool added =
          clcmd_add_to_library(LibraryDrag{d.source, window, d.icon, 0, 0, 0, 0, ctrl ? CLWND_DRAG_COPY : CLWND_DRAG_MOVE});
      if (added && ctrl) palette_record_library_copy(window, before, UPPER_EDIT_LIBRARY_COPY_ADDED);
      if (added && !ctrl) {
        // Kept for Undo, which gives the icon its content back.
        UpperEditRequest request;
        request.kind = UPPER_EDIT_LIBRARY_ADDED;
        request.window = window;
        request.icon = d.icon;
        upper_hooks.cmd_run_operation(request);
      }
    }
    return;
  }
  if (d.icon && d.source_kind == WND_KIND_LIBRARY) {
    // Dropping an icon on the library it came from does nothing, with or without Ctrl.
    if (d.source == window) return;
    LibraryDrag drag{d.source, window, d.icon, 0, 0, 0, 0, ctrl ? CLWND_DRAG_COPY : CLWND_DRAG_MOVE};
    if (ctrl) {
      const std::vector<NodeId> before = palette_library_icons(window);
      // A copy keeps no move record; its Undo works on the icon that the comparison finds.
      if (clcmd_move_between_libraries(drag, nullptr)) {
        palette_record_library_copy(window, before, UPPER_EDIT_LIBRARY_COPY_MOVED);
      }
      return;
    }
    // The log undoes and redoes the move through the record clcmd keeps.
    ClcmdMoveUndo* record = clcmd_move_record();
    // Filled aside and copied over the kept record only on success, so a failed move leaves the
    // record of the previous one intact. The copy must precede the request.
    ClcmdMoveUndo made{};
    if (clcmd_move_between_libraries(drag, &made)) {
      *record = made;
      UpperEditRequest request;
      request.kind = UPPER_EDIT_LIBRARY_MOVED;
      request.window = window;
      request.icon = made.icon;
      upper_hooks.cmd_run_operation(request);
    }
    return;
  }
  // In a library a framework is made like the other types, without the model file, and a flag does
  // nothing.
  if (d.item >= 0 && d.item < PALETTE_ITEM_START_FLAG) clcmd_new_library_icon(window, palette_type_for_item(d.item));
}

void palette_paint(WindowId window) {
  PPaint paint{};
  const GdiId dc = ppaint_begin(window, &paint);
  if (!dc) return;
  // Loaded at the first paint and kept; palette_on_palette_change drops it, and the next paint
  // loads it again.
  if (!g_palette_bitmap) g_palette_bitmap = sym_load_picture(PALETTE_BITMAP);
  PRect client{};
  pwin_get_client_rect(window, &client);
  if (g_palette_bitmap) {
    const GdiId memory = pdc_create_memory(dc);
    const GdiId old = pdc_select_bitmap(memory, g_palette_bitmap);
    pblt_bitblt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, PBLT_SRCCOPY);
    // The former bitmap goes back before the memory context is deleted, so that the kept bitmap is
    // not left selected in it.
    pdc_select_bitmap(memory, old);
    pdc_delete(memory);
  }
  if (window == g_palette_windows[0]) {
    const GdiId face = pbrush_create_solid(ppal_get_sys_color(PCTL_COLOR_FACE));
    for (int32_t item : {PALETTE_ITEM_START_FLAG, PALETTE_ITEM_STOP_FLAG}) {
      // A flag that is in use is painted over with the face colour, so its place looks empty.
      if (palette_item_covered(item)) pblt_fill_rect(dc, palette_flag_cover(item), face);
    }
    pgdi_delete_object(face);
  }
  ppaint_end(window, paint);
}

void palette_press(WindowId window, PPoint point) {
  if (!ndworld_is_open(1)) return;
  int32_t keep = 0;
  // Open text edits must end first; if that fails or keep comes back set, the click is dropped.
  if (!maputil_end_text_edits(&keep) || keep) return;
  mark_set(MARK_PASTE, 0, 0, 0);
  const int32_t cell = palette_colour_at(point);
  // Only the first window has colour cells. A click on one ends in this block even when no window
  // can take the colour, so it never starts a drag.
  if (cell >= 0 && window == g_palette_windows[0]) {
    const WindowId front = wnd_get_active();
    // A library in front takes the colour only if it has a selected icon; otherwise it goes to the
    // active map.
    if (clwnd_is_library_window(front) && clwnd_selected_icon(front)) {
      // The library's selected icons take the colour.
      maputil_set_icon_colour(ndworld_node(clwnd_get_window_file(front), 2), cell);
      ppaint_invalidate_rect(clwnd_get_list(front), nullptr, true);
      return;
    }
    const WindowId active = map2_get_active_window();
    const NodeId map = active ? maputil_get_window_map_icon(active) : 0;
    if (map) maputil_set_icon_colour(map, cell);
    return;
  }
  int32_t item = palette_item_at(point);
  // The second window does not use the row table: its halves are the flags, so x = 49 picks the
  // start flag and x = 50 the stop flag.
  if (window == g_palette_windows[1]) item = point.x < kPaletteSecondWidth / 2 ? PALETTE_ITEM_START_FLAG : PALETTE_ITEM_STOP_FLAG;
  if (item < 0) return;
  if (const WindowId active = map2_get_active_window()) maputil_deselect_all(active);
  palette_begin_drag(item, window, 0);
}

// Puts the window behind all its siblings.
void palette_to_bottom(WindowId window) {
  const std::vector<WindowId> siblings = pwin_children(pwin_get_parent(window));
  if (!siblings.empty() && siblings.back() != window) pwin_place_after(window, siblings.back());
}

}  // namespace

// The reverse of palette_type_for_item. The search stops before the flags, so a type without a row
// gives PALETTE_ITEM_NONE.
int32_t palette_item_for_type(int32_t type) {
  for (int32_t item = 0; item < PALETTE_ITEM_START_FLAG; ++item) {
    if (kPaletteTypes[item] == type) return item;
  }
  return PALETTE_ITEM_NONE;
}

int32_t palette_type_for_item(int32_t item) {
  return item >= 0 && item < PALETTE_ITEM_START_FLAG ? kPaletteTypes[item] : 0;
}

// Each row starts where the one above ends: item 2 runs from 48 to 71. An item out of range gives
// an empty rectangle.
PRect palette_item_rect(int32_t item) {
  if (item < 0 || item >= PALETTE_ITEM_COUNT) return {};
  return {0, item == 0 ? 0 : kPaletteItemBottoms[item - 1], PALETTE_WIDTH, kPaletteItemBottoms[item]};
}

// Cells fill two columns, left to right and then down. Cell 3 is in column 1 and row 1: left 3 +
// 11 = 14, top 352 + 11 = 363, right 25, bottom 374.
PRect palette_colour_rect(int32_t cell) {
  const int32_t left = kPaletteCellLeft + (cell % 2) * kPaletteCellSize;
  const int32_t top = kPaletteCellTop + (cell / 2) * kPaletteCellSize;
  return {left, top, left + kPaletteCellSize, top + kPaletteCellSize};
}

int32_t palette_item_at(PPoint point) {
  for (int32_t item = 0; item < PALETTE_ITEM_COUNT; ++item) {
    const PRect r = palette_item_rect(item);
    // Right and bottom edges are outside, so neighbouring rows never both match: y = 48 belongs to
    // item 2, not to item 1.
    if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom) return item;
  }
  return -1;
}

int32_t palette_colour_at(PPoint point) {
  // With a depth of 3 or less there are no cells to hit; palette_create uses the same test to
  // choose the shorter window, and the two must agree.
  if (pgdi_screen_depth() <= 3) return -1;
  for (int32_t cell = 0; cell < PALETTE_COLOUR_COUNT; ++cell) {
    const PRect r = palette_colour_rect(cell);
    if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom) return cell;
  }
  return -1;
}

// The row less 4 pixels on the left, top and right and 10 at the bottom: a row from 297 to 323 is
// covered from 301 to 313.
PRect palette_flag_cover(int32_t item) {
  const PRect r = palette_item_rect(item);
  return {r.left + 4, r.top + 4, r.right - 4, r.bottom - 10};
}

bool palette_create() {
  if (!pwin_class_exists(PALETTE_CLASS_NAME)) {
    PWinClass c{};
    c.name = PALETTE_CLASS_NAME;
    c.proc = palett_w_window_proc;
    c.cursor = PWIN_CURSOR_ARROW;
    if (!pwin_register_class(c)) return false;
  }
  // A second call while the palette exists changes nothing and succeeds. Identifiers of windows
  // that are gone are cleared below before new ones are made.
  if (g_palette_windows[0] && pwin_is_window(g_palette_windows[0])) return true;
  g_palette_windows[0] = g_palette_windows[1] = 0;
  const int32_t height = pgdi_screen_depth() > 3 ? PALETTE_FULL_HEIGHT : PALETTE_ITEMS_HEIGHT;
  const PPoint at = wndpt_work_area_to_screen({kPaletteAt, kPaletteAt}, 0);
  PRect rect{};
  wnd_rect_for_client(kPaletteStyle, 0, at.x, at.y, PALETTE_WIDTH, height, &rect);
  g_palette_windows[0] = pwin_create({PALETTE_CLASS_NAME, "", rect, mainwin_get(), 0, kPaletteStyle, true});
  if (!g_palette_windows[0]) return false;
  wnd_register(g_palette_windows[0], WND_KIND_PALETTE, 0);
  palette_to_bottom(g_palette_windows[0]);
  if (palette_is_small_screen()) {
    PRect second{};
    // Placed 8 pixels below the outer rectangle of the first window, with the same left position.
    wnd_rect_for_client(kPaletteStyle, 0, at.x, rect.bottom + 8, kPaletteSecondWidth, kPaletteSecondHeight, &second);
    g_palette_windows[1] = pwin_create({PALETTE_CLASS_NAME, "", second, mainwin_get(), 0, kPaletteStyle, true});
    // The first window is taken down too; if it stayed, the next call would find it and report
    // success with the flag window absent.
    if (!g_palette_windows[1]) {
      wnd_unregister(g_palette_windows[0]);
      pwin_destroy(g_palette_windows[0]);
      g_palette_windows[0] = 0;
      return false;
    }
    wnd_register(g_palette_windows[1], WND_KIND_PALETTE, 0);
    palette_to_bottom(g_palette_windows[1]);
  }
  palette_refresh_flags();
  return true;
}

// Returns all the shared state to its starting values, so palette_create can run again and the
// alert about an absent model file can appear once more.
void palette_free() {
  for (WindowId& window : g_palette_windows) {
    if (window && pwin_is_window(window)) {
      wnd_unregister(window);
      pwin_destroy(window);
    }
    window = 0;
  }
  if (g_palette_bitmap) pgdi_delete_object(g_palette_bitmap);
  g_palette_bitmap = 0;
  g_palette_drag = PaletteDrag{};
  g_palette_covered[0] = g_palette_covered[1] = false;
  g_palette_model_alert_shown = false;
}

void palette_on_palette_change() {
  if (g_palette_bitmap) pgdi_delete_object(g_palette_bitmap);
  g_palette_bitmap = 0;
  for (WindowId window : g_palette_windows) {
    if (window) ppaint_invalidate_rect(window, nullptr, false);
  }
}

void palette_show(bool shown) {
  for (WindowId window : g_palette_windows) {
    if (window) pwin_show(window, shown);
  }
}

WindowId palette_window(int32_t n) { return n == 0 || n == 1 ? g_palette_windows[n] : 0; }

bool palette_is_small_screen() { return pwin_screen_size().y < kPaletteSmallScreen; }

void palette_refresh_flags() {
  const bool dragging_start = g_palette_drag.item == PALETTE_ITEM_START_FLAG;
  const bool dragging_stop = g_palette_drag.item == PALETTE_ITEM_STOP_FLAG;
  // A flag counts as away while it is dragged or while its mark is set. A caller that ends a drag
  // must therefore clear the drag record before refreshing.
  g_palette_covered[0] = dragging_start || mark_is_set(MARK_START_FLAG);
  g_palette_covered[1] = dragging_stop || mark_is_set(MARK_STOP_FLAG);
  if (g_palette_windows[0]) {
    ppaint_invalidate_rect(g_palette_windows[0], nullptr, false);
    ppaint_update_window(g_palette_windows[0]);
  }
}

bool palette_item_covered(int32_t item) {
  if (item == PALETTE_ITEM_START_FLAG) return g_palette_covered[0];
  if (item == PALETTE_ITEM_STOP_FLAG) return g_palette_covered[1];
  return false;
}

void palette_begin_drag(int32_t item, WindowId source, NodeId icon) {
  if (item == PALETTE_ITEM_START_FLAG) mark_place_at_point(0, MARK_START_FLAG, nullptr);
  if (item == PALETTE_ITEM_STOP_FLAG) mark_place_at_point(0, MARK_STOP_FLAG, nullptr);
  // Built aside and stored whole, so that no candidate or link state of an earlier drag survives.
  PaletteDrag d{};
  d.item = item;
  d.source = source;
  d.source_kind = source ? wnd_get_kind(source) : 0;
  d.icon = icon;
  if (icon && d.source_kind == WND_KIND_MAP) {
    maputil_redraw_icon_glyph(icon);
    // A map icon can be relinked only if it already has a library icon or a link; an icon from a
    // library always can.
    d.link_drop = clib_get_library_icon(icon) != 0 || ndlib_get_link(icon) != 0;
  }
  if (icon && d.source_kind == WND_KIND_LIBRARY) d.link_drop = true;
  // One more than the item, so item 0 still has a cursor number different from the 0 that
  // palette_drag_cursor gives when no drag runs.
  d.cursor = item + 1;
  g_palette_drag = d;
  const bool flag = item == PALETTE_ITEM_START_FLAG || item == PALETTE_ITEM_STOP_FLAG;
  // Capture goes to a palette window even when the drag began in a map or library, because its
  // window procedure does the tracking and dropping. Flags use the second window where it exists.
  const WindowId holder = flag && g_palette_windows[1] ? g_palette_windows[1] : g_palette_windows[0];
  if (holder) wnd_set_capture(holder);
  if (const int32_t cursor = pcursor_load_program(d.cursor)) pwin_set_cursor(cursor);
  // Only after the record is stored, since the refresh reads the dragged item from it.
  if (flag) palette_refresh_flags();
}

void palette_track_drag(PPoint screen, bool shift, bool ctrl) {
  PaletteDrag& d = g_palette_drag;
  // While Shift or Ctrl is held the candidate stays as it was; it is neither replaced nor cleared.
  if (d.item == PALETTE_ITEM_NONE || shift || ctrl || !d.link_drop) return;
  const WindowId window = palette_window_under(screen);
  NodeId candidate = 0;
  if (d.source_kind == WND_KIND_LIBRARY && palette_is_class(window, MAP2_CLASS_NAME)) {
    const PPoint point = pwin_screen_to_client(window, screen);
    const NodeId icon = maputil_icon_at_point(window, point);
    // On a map only icons that already have a link can become the candidate.
    if (icon && ndlib_get_link(icon) != 0) candidate = icon;
  } else if (d.source_kind == WND_KIND_MAP && palette_is_class(window, CLWND_CLASS_NAME)) {
    candidate = clwnd_icon_at_point(window, pwin_screen_to_client(window, screen));
    if (candidate) maputil_set_library_selection_file(ndworld_node_world(candidate));
  }
  if (candidate && node_get_type(candidate) != node_get_type(d.icon)) candidate = 0;
  // Most moves stay on the same icon; leaving here avoids selecting and repainting again for each
  // of them.
  if (candidate == d.candidate) return;
  // The old selection goes before the new one is made, as both may be in the same window. With the
  // pointer over no fitting icon, this alone runs and the candidate becomes 0.
  if (d.candidate_window) maputil_deselect_all(d.candidate_window);
  d.candidate = candidate;
  d.candidate_window = candidate ? window : 0;
  if (candidate) maputil_set_selected(candidate, true);
  if (window) ppaint_invalidate_rect(window, nullptr, false);
}

void palette_drop(PPoint screen, bool ctrl) {
  pwin_set_cursor(pcursor_load_system(PWIN_CURSOR_ARROW));
  wnd_release_capture();
  const WindowId window = palette_window_under(screen);
  bool reached = false;
  if (window && (palette_is_class(window, MAP2_CLASS_NAME) || palette_is_class(window, CLWND_CLASS_NAME))) {
    const PPoint point = pwin_screen_to_client(window, screen);
    PRect client{};
    pwin_get_client_rect(window, &client);
    // Only the client area counts: a release on the title bar or border is treated as a drop
    // outside.
    if (point.x >= client.left && point.x < client.right && point.y >= client.top && point.y < client.bottom) {
      reached = true;
      if (palette_is_class(window, MAP2_CLASS_NAME)) {
        if (map2_get_active_window() != window) wnd_bring_to_front(window);
        palette_drop_on_map(window, point, ctrl);
      } else {
        wnd_bring_to_front(window);
        palette_drop_on_library(window, ctrl);
      }
    }
  }
  // The record is copied and then cleared before the refresh, so a flag that was not placed is no
  // longer taken as dragged and shows on the palette again.
  const PaletteDrag d = g_palette_drag;
  g_palette_drag = PaletteDrag{};
  // When a map or library was reached its handler has dealt with the icon; only a drop elsewhere
  // leaves the redraw to be done here.
  if (!reached && d.icon && d.source_kind == WND_KIND_MAP) maputil_redraw_icon_glyph(d.icon);
  if (d.item == PALETTE_ITEM_START_FLAG || d.item == PALETTE_ITEM_STOP_FLAG) palette_refresh_flags();
}

void palette_drop_framework_model(WindowId window, PPoint point) {
  SpecRoot* spec = fspglue_new_spec();
  char name[32] = {};
  str_load_string(name, sizeof name, kPaletteModelString, 0);
  TypeCode code{};
  // Each step runs only if the one before it succeeded, 0 being success for the folder and the
  // name.
  const bool made = spec && fs_get_program_folder(spec) == 0 && fspglue_set_file_name(spec, name) == 0;
  if (made) {
    fspglue_pack_type_code(&code, "MOD");
    fspglue_set_file_type(spec, code);
  }
  if (!made || !fs_file_exists(spec)) {
    // The alert appears once until palette_free resets the flag; later drops go straight to the
    // plain framework icon.
    if (!g_palette_model_alert_shown) {
      g_palette_model_alert_shown = true;
      char shown[262] = {};
      if (spec) fspglue_get_display_name(spec, shown, sizeof shown, 2);
      message_alert(kPaletteAlertNoModel, shown);
    }
    if (spec) fspglue_free_spec(spec);
    if (map2_add_new_icon(window, NODE_FRAMEWORK, point, 0)) maputil_edit_if_single();
    return;
  }
  // The paste call is given no point, so the paste mark is set to the drop point before it. It is
  // cleared afterwards whether or not the paste succeeded.
  mark_place_at_point(window, MARK_PASTE, &point);
  maputil_clear_file_selection(1);
  if (cb1_paste_icons(CB1_PASTE, spec)) {
    // Kept for Undo, which clears the pasted icons (selected by the paste).
    UpperEditRequest request;
    request.kind = UPPER_EDIT_MODEL_FILE_PASTED;
    request.window = window;
    upper_hooks.cmd_run_operation(request);
  }
  mark_set(MARK_PASTE, 0, 0, 0);
  fspglue_free_spec(spec);
}

int32_t palette_drag_item() { return g_palette_drag.item; }

WindowId palette_drag_source() { return g_palette_drag.source; }

NodeId palette_drag_icon() { return g_palette_drag.icon; }

NodeId palette_link_candidate() { return g_palette_drag.candidate; }

int32_t palette_drag_cursor() { return g_palette_drag.item == PALETTE_ITEM_NONE ? 0 : g_palette_drag.cursor; }

// Ends the drag without a drop: only the record and the flag covers are reset, while capture and
// cursor are left as they are.
void palette_end_drag() {
  // Read before the record is cleared, which would lose the item.
  const bool flag = g_palette_drag.item == PALETTE_ITEM_START_FLAG || g_palette_drag.item == PALETTE_ITEM_STOP_FLAG;
  g_palette_drag = PaletteDrag{};
  if (flag) palette_refresh_flags();
}

int32_t palett_w_window_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  // The casts keep the sign, which matters because captured moves can lie left of or above the
  // window: an lparam of 0x0010FFFB gives x = -5 and y = 16.
  const PPoint point{static_cast<int16_t>(lparam & 0xFFFF), static_cast<int16_t>((lparam >> 16) & 0xFFFF)};
  switch (message) {
    case MSG_MOUSEACTIVATE:
      // The windows in front may refuse the click; the palette itself is
      // never made the front authoring window.
      return wnd_query_may_use(window, 0) == WND_MAY_USE_REFUSED ? WND_MA_NOACTIVATEANDEAT : WND_MA_NOACTIVATE;
    case MSG_PAINT: palette_paint(window); return 0;
    // Reports the background as erased, leaving all drawing to palette_paint.
    case MSG_ERASEBKGND: return 1;
    case MSG_LBUTTONDOWN:
      // A press during a running drag is ignored, so it cannot overwrite the record.
      if (g_palette_drag.item == PALETTE_ITEM_NONE) palette_press(window, point);
      return 0;
    case MSG_MOUSEMOVE:
      if (g_palette_drag.item != PALETTE_ITEM_NONE) {
        // Points arrive relative to the palette window, but the target may be another window, so
        // tracking and dropping work in screen coordinates.
        palette_track_drag(pwin_client_to_screen(window, point), (wparam & MK_SHIFT) != 0,
                           (wparam & MK_CONTROL) != 0);
      }
      return 0;
    case MSG_LBUTTONUP:
      if (g_palette_drag.item != PALETTE_ITEM_NONE) {
        palette_drop(pwin_client_to_screen(window, point), (wparam & MK_CONTROL) != 0);
      }
      return 0;
    default: return pwin_default_proc(window, message, wparam, lparam);
  }
}
