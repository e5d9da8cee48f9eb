// The map title editor, the keys of map windows, renaming and notes; see
// maputil.h.
//
// Invariant: the editor's fields (icon, map window, rectangle, edit field)
// are set and cleared together; the edit field never outlives them.
#include <algorithm>
#include <cstring>
#include <string>

#include "core/ndworld.h"
#include "dialogs/dlgexpr.h"
#include "graphics/slb.h"
#include "flowline/clwnd.h"
#include "flowline/hooks.h"
#include "flowline/map2.h"
#include "flowline/maputil.h"
#include "model/node.h"
#include "model/title.h"
#include "platform/pmem.h"
#include "platform/ppaint.h"
#include "platform/pwin.h"
#include "desk/te.h"
#include "desk/wnd.h"

namespace {

constexpr int32_t kMaputilTitleMax = 409;    // characters the editor takes
constexpr int32_t kMaputilTitleRead = 411;   // 410 characters and the end
constexpr int32_t kMaputilEditId = 1;
constexpr int32_t kMaputilEditFont = 1;      // the maps' stock font
constexpr int32_t kMaputilLineIndent = 20;   // a title-list line's text starts here
constexpr int32_t kMaputilConditional = 8;   // response type whose title is its condition
// Keeps the low 17 bits of a key value; maputil_on_char drops the rest before it compares the key
// with the constants below.
constexpr uint32_t kMaputilKeyMask = 0x1FFFF;
constexpr uint32_t kMaputilBackspace = 8;
constexpr uint32_t kMaputilTab = 9;
constexpr uint32_t kMaputilEnter = 13;
constexpr uint32_t kMaputilTitleLibraryRoot = 2;
constexpr int32_t kMaputilNoteMax = 65536;   // a note is one stored string property

// A nonzero edit is the test for "an editor is open" throughout. The icon can go invalid while the
// editor stands, so code that uses it after a close tests node_is_valid first.
struct MaputilTitleEdit {
  NodeId icon = 0;
  WindowId window = 0;  // the map window
  PRect rect{};
  WindowId edit = 0;    // the edit field
};
MaputilTitleEdit g_maputil_title;

// World 1 never counts as a library. In any other world the icon counts when it lies within that
// world's node 2.
bool maputil_title_is_library_icon(NodeId icon) {
  const int32_t world = ndworld_node_world(icon);
  return world != 1 && node_is_within(icon, ndworld_node(world, kMaputilTitleLibraryRoot));
}

// The editor's rectangle over the icon's title in its map window; false
// when the title is not laid out there.
bool maputil_title_place(NodeId icon, WindowId window, PRect* out) {
  // There are two layouts. An attached icon has its title as a line in the title list beside its
  // parent, so the parent's place and column are looked up in the grandparent map. Any other icon
  // has its own title rectangle. In both, an icon y of 0 means there is no place on the map.
  PRect client{};
  pwin_get_client_rect(window, &client);
  PRect rect{};
  if (node_is_attached(icon)) {
    const NodeId parent = node_get_parent(icon);
    const NodeId map = node_get_parent(parent);
    const int32_t top = map2_get_icon_y(parent);
    if (!top) return false;
    const PRect column = map2_get_column_rect(map, node_get_list_of(map, parent));
    const MemHandle list = map2_place_icon_title_list(parent, top, column);
    if (!list) return false;
    // Positions count from 1 and list rows from 0, so the third attached icon is row 2.
    const Rect line = slb_get_row_rect(list, node_get_position(icon) - 1);
    if (line.right <= line.left) return false;
    rect = {line.left + kMaputilLineIndent, line.top, line.right - 1, line.bottom};
  } else {
    const int32_t top = map2_get_icon_y(icon);
    if (!top) return false;
    rect = map2_title_rect(icon, map2_get_icon_x(icon), top, true);
  }
  // The right edge is cut at the window's client area, but the width never falls below 1. With a
  // client 300 wide and a title starting at 330, the right edge first becomes 300 and then 331.
  rect.right = std::min(rect.right, client.right);
  if (rect.right <= rect.left) rect.right = rect.left + 1;
  *out = rect;
  return true;
}

// Drops the typed text and closes the editor. The shared state is emptied before te_destroy, so
// code that runs during the destroy already finds no editor open. The icon is redrawn last, and
// only if it still exists, since this also runs for icons that are gone.
void maputil_title_close_unstored() {
  const MaputilTitleEdit closing = g_maputil_title;
  g_maputil_title = {};
  if (closing.edit) te_destroy(closing.edit);
  if (node_is_valid(closing.icon)) maputil_refresh_icon_title(closing.icon);
}

// All of the editor's text selected, with the focus.
void maputil_title_select_all() {
  te_set_selection(g_maputil_title.edit, 0, -1);
  pwin_set_focus(g_maputil_title.edit);
}

// Cuts the text to 410 characters, the most a title buffer here can hold beside its end, so that
// the checks and the rename see the same string.
std::string maputil_title_text() {
  std::string text = te_get_text(g_maputil_title.edit);
  if (text.size() > kMaputilTitleRead - 1) text.resize(kMaputilTitleRead - 1);
  return text;
}

// A conditional response's typed title must compile as its condition.
bool maputil_title_condition_compiles(NodeId icon, const std::string& text) {
  MemHandle block = 0;
  int32_t size = 0, position = 0, length = 0;
  const ErrorCode error =
      dlg_compile_expression(icon, text.c_str(), &block, &size, 0, &position, &length, nullptr, nullptr);
  // Only the error code matters here; a block handed back is freed whether or not the compile
  // succeeded.
  if (block) pmem_free(block);
  if (error == 0) return true;
  if (g_maputil_title.edit && length > 0) te_set_selection(g_maputil_title.edit, position, position + length);
  return false;
}

WindowId maputil_title_active_map() { return map2_get_active_window(); }

}  // namespace

void maputil_forget_title_edit() { maputil_title_close_unstored(); }

// Opens the editor over the icon's title with the whole text selected. An editor already open is
// closed without storing, so a caller that wants its text kept must call maputil_end_text_edits
// first, as maputil_edit_title_of does. Nothing opens when the icon has no map window or its title
// is not laid out.
void maputil_begin_title_edit(NodeId icon) {
  if (g_maputil_title.edit) maputil_title_close_unstored();
  if (!node_is_valid(icon)) return;
  const WindowId window = maputil_find_icon_window(icon);
  if (!window || wnd_get_kind(window) != WND_KIND_MAP) return;
  ppaint_update_window(window);
  PRect rect{};
  if (!maputil_title_place(icon, window, &rect)) return;
  char title[kMaputilTitleRead] = {};
  title_get_title(icon, title, sizeof title);
  // The field's right and bottom edges belong to it.
  const PRect field{rect.left, rect.top, rect.right - 1, rect.bottom - 1};
  // A rectangle from 30 to 130 gives a field from 30 to 129, which is 100 columns with both edges
  // counted. That is the same width maputil_on_map_resized later passes as right minus left.
  const WindowId edit = te_create(field, kMaputilEditId, title, kMaputilTitleMax, kMaputilEditFont, window);
  if (!edit) return;
  // The state is set only once the field exists, so a failed te_create leaves no half-open editor.
  // The icon is redrawn below, after the state is set.
  g_maputil_title = {icon, window, rect, edit};
  te_set_selection(edit, 0, -1);
  pwin_show(edit, true);
  pwin_set_focus(edit);
  maputil_refresh_icon_title(icon);
}

void maputil_edit_if_single() {
  if (g_maputil_title.edit) return;
  if (const NodeId icon = map2_get_single_selected()) maputil_begin_title_edit(icon);
}

// Returns 1 when no editor is left open and 0 when the typed title was refused and the editor
// stays. *keep_editing is 0 on every path, so a refusal shows only in the return value.
int32_t maputil_end_title_edit(int32_t* keep_editing) {
  if (keep_editing) *keep_editing = 0;
  // With world 1 closed there is nothing to store into, so an open editor is dropped with its
  // text.
  if (!g_maputil_title.edit || !ndworld_is_open(1)) {
    if (g_maputil_title.edit) maputil_title_close_unstored();
    return 1;
  }
  const NodeId icon = g_maputil_title.icon;
  // The modified flag and the text must be read now; both are out of reach once the field is
  // destroyed.
  const bool changed = te_get_modify(g_maputil_title.edit);
  std::string text;
  if (changed && node_is_valid(icon)) {
    text = maputil_title_text();
    bool accepted = title_check_unique(icon, text.c_str()) != 0;
    // The condition is compiled only for a response of type 8, and only after the title has passed
    // the uniqueness check.
    if (accepted && node_get_response_type(icon) == kMaputilConditional && node_is_response(icon)) {
      accepted = maputil_title_condition_compiles(icon, text);
    }
    if (!accepted) {
      if (g_maputil_title.edit) maputil_title_select_all();
      return 0;
    }
  }
  // The field goes before the rename, which redraws the title.
  const MaputilTitleEdit closing = g_maputil_title;
  // From here on the text lives only in the local string. The state is emptied first, so the
  // rename's redraw meets no open editor.
  g_maputil_title = {};
  te_destroy(closing.edit);
  // An unmodified title runs no operation and leaves the world's dirty flag alone. The icon is
  // tested again because the field was destroyed in between.
  if (changed && node_is_valid(icon)) {
    UpperEditRequest request;
    request.kind = UPPER_EDIT_RENAME;
    request.icon = icon;
    // The request points into the local string, so this pointer is good only until the function
    // returns.
    request.text = text.c_str();
    upper_hooks.cmd_run_operation(request);
    ndworld_set_dirty(ndworld_node_world(icon), 1);
  }
  if (node_is_valid(icon)) maputil_refresh_icon_title(icon);
  return 1;
}

// Ends the map's title edit and then the text edit of the library windows. A refusal in the first
// leaves the second untouched, and 1 comes back only when both have ended. keep_editing may be
// null; the local keep carries the second answer.
int32_t maputil_end_text_edits(int32_t* keep_editing) {
  if (!maputil_end_title_edit(keep_editing)) return 0;
  if (keep_editing && *keep_editing) return 0;
  int32_t keep = 0;
  clwnd_end_text_edit(&keep);
  if (keep_editing) *keep_editing = keep;
  return keep ? 0 : 1;
}

// The window is copied first because closing empties the state. If one icon is still selected, a
// new editor opens on it with the stored title, so a cancel puts the old text back and need not
// end the editing.
void maputil_cancel_title_edit() {
  const WindowId window = g_maputil_title.window;
  maputil_title_close_unstored();
  if (window) ppaint_update_window(window);
  maputil_edit_if_single();
}

bool maputil_is_title_editing() { return g_maputil_title.edit != 0; }

NodeId maputil_title_edit_icon() { return g_maputil_title.icon; }

// This is the edit field's own window; the map window around it comes from
// maputil_title_edit_map_window.
WindowId maputil_title_edit_window() { return g_maputil_title.edit; }

WindowId maputil_title_edit_map_window() { return g_maputil_title.window; }

PRect maputil_title_edit_rect() { return g_maputil_title.rect; }

bool maputil_is_title_modified() { return g_maputil_title.edit && te_get_modify(g_maputil_title.edit); }

// te_is_used names no field, so the open editor is tested first; otherwise the flag would count
// with no title editor there.
int32_t maputil_title_edit_used() { return g_maputil_title.edit && te_is_used() ? 1 : 0; }

// Until the editor counts as used this is false, even though a fresh editor has its whole text
// selected.
bool maputil_title_edit_has_selection() {
  if (!maputil_title_edit_used()) return false;
  int32_t start = 0, end = 0;
  te_get_selection(g_maputil_title.edit, &start, &end);
  return start != end;
}

void maputil_title_edit_cut() {
  if (g_maputil_title.edit) te_cut(g_maputil_title.edit);
}

void maputil_title_edit_copy() {
  if (g_maputil_title.edit) te_copy(g_maputil_title.edit);
}

void maputil_title_edit_paste() {
  if (g_maputil_title.edit) te_paste(g_maputil_title.edit);
}

void maputil_title_edit_clear() {
  if (g_maputil_title.edit) te_clear(g_maputil_title.edit);
}

NodeId maputil_get_edited_icon() { return maputil_is_title_modified() ? g_maputil_title.icon : 0; }

// Tests the typed, not yet stored text; an untouched title never conflicts.
bool maputil_title_text_conflicts() {
  if (!maputil_is_title_modified()) return false;
  return title_is_conflicting(g_maputil_title.icon, maputil_title_text().c_str()) != 0;
}

// Both results are 0 when no editor is open, and either pointer may be null. The field takes 409
// characters, so the offsets fit in 16 bits.
void maputil_get_title_selection(int16_t* start, int16_t* end) {
  int32_t s = 0, e = 0;
  if (g_maputil_title.edit) te_get_selection(g_maputil_title.edit, &s, &e);
  if (start) *start = static_cast<int16_t>(s);
  if (end) *end = static_cast<int16_t>(e);
}

void maputil_set_title_selection(int16_t start, int16_t end) {
  if (g_maputil_title.edit) te_set_selection(g_maputil_title.edit, start, end);
}

// If the title has no place in the new layout, the field stays open where it was.
void maputil_on_map_resized(WindowId window) {
  if (!g_maputil_title.edit || g_maputil_title.window != window) return;
  PRect rect{};
  if (!maputil_title_place(g_maputil_title.icon, window, &rect)) return;
  g_maputil_title.rect = rect;
  pwin_set_pos(g_maputil_title.edit, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

// Follows the flow order and wraps round within the column. An attached icon is on no column
// itself, so its parent's column is used for the wrap. The result is 0 when the only icon to go to
// is the one given.
NodeId maputil_next_title_icon(NodeId icon) {
  if (!node_is_valid(icon)) return 0;
  NodeId next = node_get_next_in_flow(icon);
  if (!next) {
    // After a column's last icon comes its first.
    const NodeId on_flowline = node_is_attached(icon) ? node_get_parent(icon) : icon;
    const NodeId parent = node_get_parent(on_flowline);
    next = node_get_list_head(parent, node_get_list_of(parent, on_flowline));
  }
  return next == icon ? 0 : next;
}

// Finds the icon before by walking forward until the next one is the icon given. In a column of
// three plain icons, starting from the first, the walk passes the second and stops at the third.
// The world's capacity bounds the steps, so a ring that never comes back to the icon still ends.
NodeId maputil_previous_title_icon(NodeId icon) {
  const int32_t limit = ndworld_capacity(ndworld_node_world(icon));
  NodeId at = icon;
  for (int32_t steps = 0; steps < limit; ++steps) {
    const NodeId next = maputil_next_title_icon(at);
    if (!next) return 0;
    if (next == icon) return at == icon ? 0 : at;
    at = next;
  }
  return 0;
}

void maputil_edit_title_of(NodeId icon) {
  if (!node_is_valid(icon)) return;
  if (const WindowId active = maputil_title_active_map()) maputil_deselect_all(active);
  // This must come before the new editor opens, since maputil_begin_title_edit throws unstored
  // text away. On a refusal the old editor stays, though the selection is already gone.
  if (!maputil_end_text_edits(nullptr)) return;
  map2_scroll_to_branch(icon);
  if (maputil_title_is_library_icon(icon)) {
    if (const WindowId library = maputil_find_icon_window(icon)) clwnd_begin_text_edit(library, icon, CLWND_TEXT_TITLE);
    return;
  }
  maputil_select_icon(icon);
  maputil_begin_title_edit(icon);
}

// Backspace and Delete clear the selected icons unless the title editor is in use; Tab and Enter
// move the editor to the next title, or to the previous one with Shift.
void maputil_on_char(WindowId window, uint32_t key, bool shift) {
  key &= kMaputilKeyMask;
  if (key == kMaputilBackspace || key == static_cast<uint32_t>(VK_DELETE) + MAPUTIL_KEY_DELETE_FLAG) {
    // Once typed in, the editor has the key for itself.
    if (g_maputil_title.edit && te_is_used()) return;
    if (!maputil_end_text_edits(nullptr)) return;
    if (map2_has_selection()) {
      UpperEditRequest request;
      request.kind = UPPER_EDIT_CLEAR;
      request.window = map2_get_active_window();
      upper_hooks.cmd_run_operation(request);
    }
    return;
  }
  if (key != kMaputilTab && key != kMaputilEnter) return;
  // A key from another map window must not move this window's editor.
  if (g_maputil_title.edit && g_maputil_title.window != window) return;
  // The walk starts at the edited icon, or else at the window's single selected icon. With
  // neither, the target is the first icon of the first column, whatever Shift says.
  NodeId from = g_maputil_title.icon;
  if (!from) from = maputil_get_single_selected(window);
  NodeId target = 0;
  if (from) {
    target = shift ? maputil_previous_title_icon(from) : maputil_next_title_icon(from);
  } else {
    const NodeId map = maputil_get_window_map_icon(window);
    target = map ? map2_column_first_icon(map, map2_first_column(map)) : 0;
  }
  if (!target) return;
  maputil_edit_title_of(target);
  // maputil_edit_title_of has also selected the icon. Without this mark the next Backspace would
  // close the editor and clear that icon instead of editing its title.
  if (g_maputil_title.edit) te_set_used(true);
}

// The old title is read before the new one is set and handed out only on success. It is cut to
// fit: a size of 10 gives at most 9 characters and the end.
bool maputil_rename_icon(NodeId icon, const char* title, char* old_title, int32_t size) {
  if (!node_is_valid(icon) || !title) return false;
  char before[kMaputilTitleRead] = {};
  node_get_title(icon, before, sizeof before);
  if (!title_set_title(icon, title)) return false;
  if (old_title && size > 0) {
    std::strncpy(old_title, before, static_cast<size_t>(size - 1));
    old_title[size - 1] = '\0';
  }
  if (maputil_title_is_library_icon(icon)) {
    if (const WindowId library = maputil_find_icon_window(icon)) clwnd_redraw_icon(library, icon);
    return true;
  }
  title_update_windows(icon);
  maputil_refresh_icon_title(icon);
  // A branching icon's title list moves with the title's end: its band is
  // drawn again.
  if (node_is_branching(icon)) map2_invalidate_band(0, icon);
  return true;
}

bool maputil_set_note_text(NodeId icon, const char* text, std::string* old_text) {
  if (!node_is_valid(icon) || !text) return false;
  if (old_text) {
    std::string kept(kMaputilNoteMax, '\0');
    // The buffer starts at the largest note size and is then cut to the length that
    // node_get_comment returns. The old text is handed out before the store, so it is filled in
    // even when the store fails.
    kept.resize(static_cast<size_t>(node_get_comment(icon, kept.data(), kMaputilNoteMax)));
    *old_text = std::move(kept);
  }
  if (node_set_comment(icon, text) != 0) return false;
  ndworld_set_dirty(ndworld_node_world(icon), 1);
  if (maputil_title_is_library_icon(icon)) {
    if (const WindowId library = maputil_find_icon_window(icon)) clwnd_redraw_icon(library, icon);
  }
  return true;
}
