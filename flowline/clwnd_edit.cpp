// Library windows: the text editor on a row's title, link name or note,
// the link-name checks, the keys that move the editor, and the list
// window's notifications.
#include <algorithm>
#include <string>

#include "core/message.h"
#include "core/ndlib.h"
#include "core/nodeattr.h"
#include "core/str.h"
#include "desk/te.h"
#include "engine/key.h"
#include "desk/wlist.h"
#include "desk/wnd.h"
#include "flowline/clcmd.h"
#include "flowline/clwnd.h"
#include "flowline/hooks.h"
#include "flowline/maputil.h"
#include "flowline/maputil_mouse.h"
#include "flowline/maputil_preview.h"
#include "flowline/palette.h"
#include "graphics/fontstk.h"
#include "graphics/mainwin.h"
#include "model/cllibs.h"
#include "model/node.h"
#include "platform/pclip.h"
#include "platform/pcp1252.h"
#include "platform/ppaint.h"
#include "platform/pwin.h"
#include "resources/menucmd.h"

namespace {

constexpr int32_t kClwndEditId = 100;
// te_create gets 409 as its limit, while a read accepts up to 410 bytes; the buffers below add one
// byte for the terminator.
constexpr int32_t kClwndEditMax = 409;
constexpr int32_t kClwndEditRead = 410;
constexpr int32_t kClwndShownName = 20;  // a link name in an alert: cut to this
constexpr int32_t kClwndAlertNameUsed = 62;
constexpr int32_t kClwndAlertRelink = 64;
constexpr int32_t kClwndRelink = 1;
constexpr int32_t kClwndCancel = 2;
// Added to the note editor's left edge and taken off its width, so the mark stays visible and the
// right edge does not move.
constexpr int32_t kClwndNoteMark = 8;  // the ">" and its gap before a note
// Compared with the squared distance from the press, not the distance itself: 3 across and 1 down
// gives 9 + 1 = 10 and starts a drag, 3 straight across gives 9 and does not.
constexpr int32_t kClwndDragDistance = 10;

// The one open editor. A nonzero edit means open; the other fields count only then and go back to
// zero together with it. The library number is kept so that the record can be looked up when the
// edit ends.
struct ClwndEditor {
  WindowId edit = 0;
  WindowId window = 0;
  NodeId icon = 0;
  int32_t kind = 0;
  int32_t library = 0;
};
ClwndEditor g_clwnd_editor;

// A press on a row's glyph that may still become a drag, a preview or a plain click. The state is
// 2 from the press until the release or the start of a drag, and 0 otherwise.
struct ClwndTracking {
  int32_t state = 0;
  WindowId window = 0;
  PPoint anchor{};
  NodeId icon = 0;
  bool shift = false;
  bool right = false;
};
ClwndTracking g_clwnd_tracking;

bool clwnd_edit_one_line(WindowId window) {
  const LibraryRecord* record = clwnd_get_library_record(window);
  return record && (record->flags & CLWND_ONE_LINE) != 0;
}

// A kind outside the three gives an empty string, since the buffer starts zeroed and nothing fills
// it.
std::string clwnd_edit_stored_text(NodeId icon, int32_t kind) {
  char text[kClwndEditRead + 1] = {};
  if (kind == CLWND_TEXT_TITLE) node_get_title(icon, text, sizeof text);
  if (kind == CLWND_TEXT_LINK_NAME) ndlib_get_link_name(icon, text, sizeof text);
  if (kind == CLWND_TEXT_NOTE) node_get_comment(icon, text, sizeof text);
  return text;
}

// The editor's rectangle in the library window's client coordinates; false
// when the row is not shown.
bool clwnd_edit_place(WindowId window, NodeId icon, int32_t kind, PRect* out) {
  const WindowId list = clwnd_get_list(window);
  const std::vector<NodeId> rows = clwnd_row_icons(window);
  const auto at = std::find(rows.begin(), rows.end(), icon);
  if (!list || at == rows.end()) return false;
  // The list numbers its items from 1, the vector from 0: the icon at index 0 is item 1.
  const int32_t item = static_cast<int32_t>(at - rows.begin()) + 1;
  int32_t top = 0;
  if (!wlist_row_top(list, item, &top)) return false;
  const ClwndRowLayout layout = clwnd_row_layout(fontstk_height(1), clwnd_edit_one_line(window));
  PRect r{};
  if (kind == CLWND_TEXT_NOTE) {
    const int32_t left = clwnd_column_box(CLWND_KEY_ICON).right + 4 + kClwndNoteMark;
    // Both edges work out from the glyph column's right edge R: left is R + 4 + 8 and right is R +
    // 407, the same right edge as without the mark.
    r = {left, top + layout.note_top, left + 403 - kClwndNoteMark, top + layout.note_bottom};
  } else {
    const ClwndColumn box = clwnd_column_box(kind == CLWND_TEXT_TITLE ? CLWND_KEY_TITLE : CLWND_KEY_LINK_NAME);
    r = {box.left + 2, top + layout.text_top, box.right, top + layout.text_top + fontstk_height(1) - 1};
  }
  PRect client{};
  pwin_get_client_rect(list, &client);
  // In a narrow list the editor stops one pixel short of the list's edge; a column lying wholly
  // beyond that edge leaves no width, and the last line then returns false.
  r.right = std::min(r.right, client.right - 1);
  // Up to here the rectangle is in the list's coordinates, but the editor is created in the
  // library window, so it is shifted by the list's origin there.
  const PPoint origin = pwin_screen_to_client(window, pwin_client_to_screen(list, {0, 0}));
  *out = {r.left + origin.x, r.top + origin.y, r.right + origin.x, r.bottom + origin.y};
  return r.right > r.left;
}

// Closes the editor without storing anything. The shared state is cleared before te_destroy, so
// code that runs during the destruction finds no editor open. The row is redrawn last, once the
// editor no longer covers it.
void clwnd_edit_close() {
  const ClwndEditor closing = g_clwnd_editor;
  g_clwnd_editor = ClwndEditor{};
  if (closing.edit) te_destroy(closing.edit);
  if (closing.window && closing.icon) clwnd_redraw_icon(closing.window, closing.icon);
}

// The alerts' form of a link name: cut to 20 characters with "...".
std::string clwnd_edit_shown_name(const std::string& name) {
  char shown[kClwndEditRead + 1] = {};
  str_ncopy(shown, name.c_str(), sizeof shown);
  str_truncate_ellipsis(shown, kClwndShownName);
  return shown;
}

// What a checked link name does.
enum class ClwndNameCheck { kStore, kUnchanged, kRefused };

// Checks a new link name, and whether the linked icons follow it.
ClwndNameCheck clwnd_edit_check_link_name(NodeId icon, std::string* name, int32_t* relink) {
  const int32_t world = ndworld_node_world(icon);
  const int32_t type = node_get_type(icon);
  const std::string old_name = clwnd_edit_stored_text(icon, CLWND_TEXT_LINK_NAME);
  *relink = 0;
  // An empty name skips the search, so several icons may go without a link name.
  if (!name->empty() && ndlib_find_link_name(world, type, name->c_str(), ndworld_node_index(icon))) {
    message_alert(kClwndAlertNameUsed, clwnd_edit_shown_name(*name).c_str());
    return ClwndNameCheck::kRefused;
  }
  // With no files linked from this icon there is nothing to relink, so the name is stored without
  // a question.
  if (!node_get_attr(icon, NODE_ATTR_LINKED_FROM_FILES)) return ClwndNameCheck::kStore;
  // For a linked icon a change of case alone counts as unchanged: going from "Intro" to "INTRO"
  // asks nothing and stores nothing.
  if (pcp1252_equal_nocase(old_name, *name)) return ClwndNameCheck::kUnchanged;
  const int32_t answer =
      message_alert(kClwndAlertRelink, clwnd_edit_shown_name(old_name).c_str(), clwnd_edit_shown_name(*name).c_str());
  if (answer == kClwndCancel) {
    // Cancel puts the old name back and clears the modified flag, so ending the edit again closes
    // the editor without repeating the question.
    te_set_text(g_clwnd_editor.edit, old_name.c_str());
    te_set_modify(g_clwnd_editor.edit, false);
    return ClwndNameCheck::kRefused;
  }
  if (answer == kClwndRelink) {
    *relink = 1;
    // Icons that are to follow the name need one to follow, so an emptied name is replaced by a
    // generated unique one.
    if (name->empty()) {
      char unique[kClwndEditRead + 1] = {};
      ndlib_make_unique_link_name(world, type, unique, sizeof unique);
      *name = unique;
    }
  }
  // An answer other than relink or cancel also stores the name, with relink left at 0.
  return ClwndNameCheck::kStore;
}

}  // namespace

void clwnd_begin_text_edit(WindowId window, NodeId icon, int32_t kind) {
  // An editor still open here is dropped with its text unstored. A caller that wants the text kept
  // must end the edit first, as clwnd_list_notify and clwnd_on_char do through
  // maputil_end_text_edits.
  if (g_clwnd_editor.edit) clwnd_edit_close();
  const LibraryRecord* record = clwnd_get_library_record(window);
  if (!record || !node_is_valid(icon)) return;
  // Other kinds fall back to the title, for example the date column's 4.
  if (kind != CLWND_TEXT_LINK_NAME && kind != CLWND_TEXT_NOTE) kind = CLWND_TEXT_TITLE;
  maputil_deselect_all(window);
  maputil_toggle_selection(icon);
  // The row must be scrolled into view before the editor is placed, because clwnd_edit_place fails
  // for a row that is not shown.
  clwnd_scroll_to_icon(window, icon);
  ppaint_update_window(window);
  PRect rect{};
  if (!clwnd_edit_place(window, icon, kind, &rect)) return;
  const std::string text = clwnd_edit_stored_text(icon, kind);
  const WindowId edit = te_create(rect, kClwndEditId, text.c_str(), kClwndEditMax, 1, window);
  if (!edit) return;
  // Recorded only once te_create has succeeded, so a failure leaves the state saying that no
  // editor is open.
  g_clwnd_editor = {edit, window, icon, kind, clwnd_get_window_library(window)};
  te_set_selection(edit, 0, -1);
  pwin_show(edit, true);
  pwin_set_focus(edit);
  te_set_used(true);
}

// Returns 1 even when a name is refused; only keep_editing tells the difference. It is written on
// refusal alone, so the caller must set it to 0 beforehand.
int32_t clwnd_end_text_edit(int32_t* keep_editing) {
  if (!g_clwnd_editor.edit) return 1;
  const ClwndEditor editor = g_clwnd_editor;
  // Unmodified text, or an icon that has gone meanwhile, skips straight to closing, and no
  // operation is run.
  if (te_get_modify(editor.edit) && node_is_valid(editor.icon)) {
    std::string text = te_get_text(editor.edit);
    if (static_cast<int32_t>(text.size()) > kClwndEditRead) text.resize(kClwndEditRead);
    bool stored = true;
    if (editor.kind == CLWND_TEXT_TITLE || editor.kind == CLWND_TEXT_NOTE) {
      UpperEditRequest request;
      request.kind = editor.kind == CLWND_TEXT_TITLE ? UPPER_EDIT_RENAME : UPPER_EDIT_NOTE;
      request.icon = editor.icon;
      request.text = text.c_str();
      upper_hooks.cmd_run_operation(request);
    } else {
      int32_t relink = 0;
      const ClwndNameCheck check = clwnd_edit_check_link_name(editor.icon, &text, &relink);
      if (check == ClwndNameCheck::kRefused) {
        // The editor stays open with the focus, keeping what was typed
        // (or the old name after Cancel); the action that asked to finish
        // text edits goes no further.
        if (keep_editing) *keep_editing = 1;
        pwin_set_focus(editor.edit);
        return 1;
      }
      // An unchanged name closes the editor like a stored one, but without an operation, a change
      // mark or a new sort.
      stored = check == ClwndNameCheck::kStore;
      if (stored) {
        // One Undo step gives the old name back.
        UpperEditRequest request;
        request.kind = UPPER_EDIT_LINK_NAME;
        request.window = editor.window;
        request.icon = editor.icon;
        request.text = text.c_str();
        request.flag = relink;
        upper_hooks.cmd_run_operation(request);
      }
    }
    // The icon is checked again because an operation has just run on it.
    if (stored && node_is_valid(editor.icon)) {
      node_mark_changed(editor.icon);
      const LibraryRecord* record = cllibs_get_library(editor.library);
      // The mask strips the descending bit: title descending, 0x8003, becomes 3. If the library is
      // gone the column is 0, which matches no case below.
      const uint32_t column = record ? clwnd_sort_key(*record) & 0x7FFF : 0;
      // A title or link name re-sorts only a list ordered by that column, while an edit of any
      // kind re-sorts a list ordered by date. A changed note therefore moves rows only in date
      // order.
      const bool sorted_by = (editor.kind == CLWND_TEXT_TITLE && column == CLWND_KEY_TITLE) ||
                             (editor.kind == CLWND_TEXT_LINK_NAME && column == CLWND_KEY_LINK_NAME) ||
                             column == CLWND_KEY_DATE;
      if (sorted_by) clwnd_sort(editor.window);
    }
  }
  clwnd_edit_close();
  return 1;
}

bool clwnd_is_text_editing() { return g_clwnd_editor.edit != 0; }
// With no editor open, this and the next two return 0, because closing resets the whole state.
NodeId clwnd_text_edit_icon() { return g_clwnd_editor.icon; }
int32_t clwnd_text_edit_kind() { return g_clwnd_editor.kind; }
WindowId clwnd_text_edit_window() { return g_clwnd_editor.window; }
bool clwnd_text_edit_modified() { return g_clwnd_editor.edit && te_get_modify(g_clwnd_editor.edit); }

void clwnd_text_edit_cut() {
  if (g_clwnd_editor.edit) te_cut(g_clwnd_editor.edit);
}

void clwnd_text_edit_copy() {
  if (g_clwnd_editor.edit) te_copy(g_clwnd_editor.edit);
}

void clwnd_text_edit_paste() {
  if (g_clwnd_editor.edit) te_paste(g_clwnd_editor.edit);
}

void clwnd_text_edit_focus() {
  if (g_clwnd_editor.edit) pwin_set_focus(g_clwnd_editor.edit);
}

void clwnd_text_edit_reload() {
  if (!g_clwnd_editor.edit) return;
  te_set_text(g_clwnd_editor.edit, clwnd_edit_stored_text(g_clwnd_editor.icon, g_clwnd_editor.kind).c_str());
  // The editor now holds the stored text, so ending the edit from here stores nothing unless the
  // user types again.
  te_set_modify(g_clwnd_editor.edit, false);
  te_set_selection(g_clwnd_editor.edit, 0, -1);
}

bool clwnd_can_paste(WindowId) {
  if (g_clwnd_editor.edit) return te_clipboard_has_text();
  return pclip_has_format(PCLIP_TEXT);
}

// While this window has the editor, only its text selection counts: a bare caret gives false even
// though the row's icon is selected. Otherwise a selected row decides.
bool clwnd_has_selection(WindowId window) {
  if (g_clwnd_editor.edit && g_clwnd_editor.window == window) {
    int32_t start = 0;
    int32_t end = 0;
    te_get_selection(g_clwnd_editor.edit, &start, &end);
    return start != end;
  }
  return clwnd_selected_icon(window) != 0;
}

bool clwnd_can_select_all(WindowId window) { return wlist_count(clwnd_get_list(window)) > 0; }

void clwnd_on_char(WindowId window, uint32_t key, bool shift) {
  if (key == static_cast<uint32_t>(VK_DELETE)) {
    // The Edit menu's Clear, as the menu gives it to the main window.
    if (const WindowId main = mainwin_get()) pwin_send(main, MSG_COMMAND, CMD_CLEAR, 0);
    return;
  }
  if (key != static_cast<uint32_t>(VK_RETURN) && key != static_cast<uint32_t>(VK_TAB)) return;
  if (!g_clwnd_editor.edit) return;
  // Copied now because ending the edit clears the shared state.
  const NodeId icon = g_clwnd_editor.icon;
  const int32_t kind = g_clwnd_editor.kind;
  int32_t keep = 0;
  // Either sign stops the move: a zero return, or keep set because a link name was refused and its
  // editor stays open.
  if (!maputil_end_text_edits(&keep) || keep) return;
  // The rows are read after the edit has ended, since storing may have sorted them. If a new title
  // moves the icon from row 2 to row 5, the next row is counted from 5.
  const std::vector<NodeId> rows = clwnd_row_icons(window);
  const auto at = std::find(rows.begin(), rows.end(), icon);
  if (rows.empty() || at == rows.end()) return;
  int32_t row = 0;
  int32_t next_kind = 0;
  clwnd_next_edit(static_cast<int32_t>(at - rows.begin()), static_cast<int32_t>(rows.size()), kind, shift,
                  clwnd_edit_one_line(window), &row, &next_kind);
  const WindowId list = clwnd_get_list(window);
  const int32_t item = row + 1;
  const int32_t top = wlist_top_item(list);
  const int32_t visible = wlist_visible_count(list);
  if (item < top) {
    wlist_scroll_to(list, item);
  } else if (item >= top + visible) {
    // Scrolls just far enough to make the item the last visible one: with top 4 and 10 rows
    // visible, item 14 scrolls to 5, showing 5 to 14.
    wlist_scroll_to(list, item - visible + 1);
  }
  clwnd_begin_text_edit(window, rows[static_cast<size_t>(row)], next_kind);
}

int32_t clwnd_list_notify(WlistEvent* event, int32_t* result) {
  const WindowId list = event->window;
  const WindowId window = pwin_get_parent(list);
  *result = 0;
  // While a preview shows, its filter sees each event first and may consume it. Drawing is exempt,
  // so the rows can still be painted.
  if (event->kind != WLIST_EVENT_DRAW && maputil_preview_filter(list, event->message, event->wparam)) return 0;
  switch (event->kind) {
    case WLIST_EVENT_MESSAGE:
      if (event->message == MSG_CHAR) {
        clwnd_on_char(window, event->wparam, key_is_key_down(KEY_SPECIAL + VK_SHIFT) != 0);
        return 0;
      }
      return 1;
    case WLIST_EVENT_DOWN: {
      // A second button pressed during a tracked press is ignored, so it cannot replace the icon
      // or the anchor.
      if (g_clwnd_tracking.state != 0) return 0;
      const NodeId icon = event->item ? event->copy.value : 0;
      // The mouse position is in list coordinates and the hit test wants it from the row's top: y
      // 70 in a row starting at 57 tests as 13.
      const int32_t part = icon ? clwnd_hit_test(event->mouse.x, event->mouse.y - event->row_top,
                                                 clwnd_edit_one_line(window))
                                : CLWND_PART_NONE;
      int32_t keep = 0;
      // The open edit ends before the selection is touched, so a refused link name leaves the
      // selection as it was.
      if (!maputil_end_text_edits(&keep) || keep) return 0;
      // Without Shift the selection is emptied first, so the toggle in track selects the icon.
      // With Shift the others stay, and the toggle adds the icon or takes it out.
      if (!event->mouse.shift) maputil_deselect_all(window);
      const auto track = [&]() {
        maputil_toggle_selection(icon);
        g_clwnd_tracking = {2, window, {event->mouse.x, event->mouse.y}, icon, event->mouse.shift != 0,
                            event->mouse.right_button != 0};
        wnd_set_capture(list);
      };
      if (event->mouse.right_button) {
        // The right button acts on the glyph only; elsewhere in a row it still ends the edit and
        // may empty the selection, but tracks nothing.
        if (part == CLWND_PART_GLYPH) track();
        return 0;
      }
      switch (part) {
        case CLWND_PART_GLYPH:
          if (event->mouse.double_click) {
            maputil_open_icon(icon, event->mouse.ctrl, event->mouse.shift, 0);
          } else {
            track();
          }
          return 0;
        case CLWND_PART_TITLE: clwnd_begin_text_edit(window, icon, CLWND_TEXT_TITLE); return 0;
        case CLWND_PART_LINK_NAME: clwnd_begin_text_edit(window, icon, CLWND_TEXT_LINK_NAME); return 0;
        case CLWND_PART_NOTE: clwnd_begin_text_edit(window, icon, CLWND_TEXT_NOTE); return 0;
        default: return 1;
      }
    }
    case WLIST_EVENT_MOVE: {
      if (g_clwnd_tracking.state != 2) return 1;
      const int64_t dx = event->mouse.x - g_clwnd_tracking.anchor.x;
      const int64_t dy = event->mouse.y - g_clwnd_tracking.anchor.y;
      if (dx * dx + dy * dy < kClwndDragDistance) return 1;
      wnd_release_capture();
      // Copied before the reset, which clears the icon, so the drag starts with no press left
      // pending here.
      const ClwndTracking was = g_clwnd_tracking;
      g_clwnd_tracking = ClwndTracking{};
      // A right-button press moved this far is simply forgotten: no drag starts, and its release
      // brings no preview.
      if (!was.right) palette_begin_drag(palette_item_for_type(node_get_type(was.icon)), window, was.icon);
      return 0;
    }
    case WLIST_EVENT_UP:
      // A release on a still tracked glyph: the right button, or Alt with Ctrl, asks for the
      // preview, and Alt alone opens the icon's info. A plain left release falls through and only
      // ends the tracking.
      if (g_clwnd_tracking.state == 2 && (g_clwnd_tracking.right || event->mouse.alt)) {
        const ClwndTracking was = g_clwnd_tracking;
        g_clwnd_tracking = ClwndTracking{};
        if (was.right || event->mouse.ctrl) {
          // The capture stays with the list while the preview shows: the
          // next press ends it.
          if (maputil_begin_preview(window, was.icon)) {
            pwin_set_focus(list);
            return 0;
          }
          wnd_release_capture();
          return 0;
        }
        wnd_release_capture();
        maputil_open_icon_info(was.icon);
        return 0;
      }
      if (g_clwnd_tracking.state == 2) wnd_release_capture();
      g_clwnd_tracking = ClwndTracking{};
      return 1;
    case WLIST_EVENT_MARQUEE: {
      const std::vector<NodeId> rows = clwnd_row_icons(window);
      const ClwndColumn glyph = clwnd_column_box(CLWND_KEY_ICON);
      // A marquee that misses the glyph column sideways selects nothing, even where it crosses
      // rows.
      if (event->rect.right < glyph.left || event->rect.left > glyph.right) return 1;
      // Both ends are 1-based and inclusive: items 3 to 5 toggle indexes 2 to 4. An item below 1
      // ends the loop at once, and the row count bounds the other end.
      for (int32_t item = event->item; item >= 1 && item <= event->second && item <= static_cast<int32_t>(rows.size());
           ++item) {
        maputil_toggle_selection(rows[static_cast<size_t>(item - 1)]);
      }
      return 1;
    }
    case WLIST_EVENT_DRAW: {
      PRect client{};
      pwin_get_client_rect(list, &client);
      clwnd_draw_row(window, event->dc, event->copy.value, event->row_top, client.right);
      return 1;
    }
    case WLIST_EVENT_PRESS: return 0;
    default: return 1;
  }
}
