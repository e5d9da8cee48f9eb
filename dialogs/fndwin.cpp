// The Find/Change dialog's side of a search: the scope a request names
// through the windows (the chosen map or library window, the markers, the
// selection, the toolbox and the title being edited) and showing a match to
// the author in its map, display or calculation window.
#include "dialogs/fndwin.h"

#include <algorithm>

#include "core/ndworld.h"
#include "core/set.h"
#include "desk/wnd.h"
#include "dialogs/dlgcalc.h"
#include "flowline/image.h"
#include "flowline/maputil.h"
#include "flowline/maputil_mouse.h"
#include "flowline/mark.h"
#include "flowline/tbdo.h"
#include "flowline/tbtext.h"
#include "flowline/tbwind.h"
#include "graphics/dmlist.h"
#include "model/clib.h"
#include "model/node.h"

namespace {

constexpr int32_t kFndwinMaxText = 0x7FFF;  // offsets are 16-bit

NodeId fndwin_piece_root() { return ndworld_node(1, NODE_ROOT); }

// Marks the request as having no usable scope. A later FNDCHG_SCOPE_GIVEN request that still holds
// this value at either end is refused by fndwin_resolve_scope.
void fndwin_set_invalid(FindSettings* r) { r->start_icon = r->end_icon = FNDCHG_INVALID; }

void fndwin_set_icons(FindSettings* r, int32_t start, int32_t end) {
  r->start_icon = start;
  r->end_icon = end;
}

// Without a dialog context the choice falls to window_a. A stored kind of 0 counts as not yet
// known and is looked up from the window itself.
WindowId fndwin_chosen_window(const FindSettings* r, int16_t* kind) {
  const bool b = r->dialog_context && r->dialog_context->use_window_b;
  const WindowId window = b ? r->window_b : r->window_a;
  *kind = b ? r->kind_b : r->kind_a;
  if (*kind == 0) *kind = wnd_get_kind(window);
  return window;
}

// With a dialog context its recorded toolbox_open decides, not the toolbox's present state; only a
// request without one asks tbwind.
bool fndwin_toolbox_open(const FindSettings* r) {
  return r->dialog_context ? r->dialog_context->toolbox_open != 0 : tbwind_is_toolbox_open();
}

// The world a map or library window shows.
int32_t fndwin_window_world(WindowId window, int16_t kind) {
  // A library window's value is already the world number, while a map window's value is a node
  // whose world must be looked up. A map window with value 0 gives world 0, which the caller
  // treats as no scope.
  const int32_t value = wnd_get_value(window);
  if (kind == WND_KIND_LIBRARY) return value;
  return value ? ndworld_node_world(static_cast<NodeId>(value)) : 0;
}

// Every icon of the world that is selected or lies below a selected icon,
// in flowline order.
MemHandle fndwin_selected_icon_set(int32_t world) {
  MemHandle set = set_new();
  if (!set) return 0;
  struct Collect {
    MemHandle set;
    bool failed;
  } c{set, false};
  node_walk(ndworld_node(world, NODE_ROOT), 7, [](NodeId node, void* data) -> int32_t {
    auto* collect = static_cast<Collect*>(data);
    // The climb starts at the node itself, so a selected icon counts as well as one below it. It
    // stops at the first selected icon found, so an icon under two selected maps is still added
    // just once per visit.
    for (NodeId n = node; n; n = node_get_parent(n)) {
      if (!maputil_is_icon_selected(n)) continue;
      if (!set_add_long(collect->set, static_cast<int32_t>(node))) {
        collect->failed = true;
        return 0;
      }
      break;
    }
    return 1;
  }, &c);
  // A partly filled set would quietly leave icons out of the search, so it is freed and 0
  // returned. With nothing selected the result is an empty set, not 0.
  if (c.failed) {
    set_free(set);
    return 0;
  }
  return set;
}

// Tries the toolbox, then a title being edited, then the presentation window's selection; the
// first that applies decides. It may return false after changing some fields, so the caller must
// then mark the scope invalid.
bool fndwin_resolve_highlighted(FindSettings* r, WindowId window, int16_t kind) {
  FindDialogContext* c = r->dialog_context;
  const bool has_selection = c && c->selection && set_count(c->selection) > 0;
  if (fndwin_toolbox_open(r) && (has_selection || (c && c->edited_object))) {
    const NodeId icon = image_get_edited_icon();
    if (!icon) return false;
    fndwin_set_icons(r, static_cast<int32_t>(icon), static_cast<int32_t>(icon));
    if (c->edited_object) {
      int32_t object = 0, first = 0, end = 0;
      // The selection is read before the text edit is finished, while there is still an edit to
      // ask about. A result of 2 means the edit could not be accepted, and the scope fails.
      tbtext_get_text_selection(&object, &first, &end);
      if (tbtext_finish_text_edit(0, 0) == 2) return false;
      // Clamping comes before the narrowing cast: an offset of 40000 becomes 32767, where a bare
      // cast would turn it negative.
      r->range_start = static_cast<int16_t>(std::clamp(first, 0, kFndwinMaxText));
      r->range_end = static_cast<int16_t>(std::clamp(end, 0, kFndwinMaxText));
      r->search_titles = r->search_calculations = r->search_keywords = 0;
      r->search_display_text = 1;
      r->current_object = c->edited_object;
      return true;
    }
    // The request gets its own copy, because fndwin_restore_selection may free the request's list
    // while the dialog context still holds its selection.
    MemHandle objects = set_copy(c->selection);
    if (!objects) return false;
    fndchg_replace_icon_list(r, objects);
    // The list now holds display object ids, not icons. Code that reads it must check object_mode
    // first, as fndwin_restore_selection does before selecting icons.
    r->object_mode = 1;
    r->use_icon_tree = 0;
    return true;
  }
  if (kind == WND_KIND_MAP && maputil_title_edit_icon()) {
    const NodeId icon = maputil_title_edit_icon();
    fndwin_set_icons(r, static_cast<int32_t>(icon), static_cast<int32_t>(icon));
    r->search_titles = 1;
    r->search_display_text = r->search_calculations = r->search_keywords = 0;
    maputil_get_title_selection(&r->range_start, &r->range_end);
    return true;
  }
  if (kind == WND_KIND_PRESENTATION && c && c->selection) {
    MemHandle icons = set_new();
    if (!icons) return false;
    const uint32_t count = set_count(c->selection);
    for (uint32_t i = 1; i <= count; ++i) {
      const NodeId icon = static_cast<NodeId>(set_get_long(c->selection, i));
      if (clib_get_library_icon(icon)) continue;  // linked icons are searched in their library
      if (!set_add_long(icons, static_cast<int32_t>(icon))) {
        set_free(icons);
        return false;
      }
    }
    fndchg_replace_icon_list(r, icons);
    r->use_icon_tree = 0;
    fndwin_set_icons(r, static_cast<int32_t>(fndwin_piece_root()), 0);
    (void)window;
    return true;
  }
  return false;
}

}  // namespace

bool fndwin_resolve_scope(FindSettings* r) {
  int16_t kind = 0;
  const WindowId window = fndwin_chosen_window(r, &kind);
  // Returns ahead of the resets below, so a given scope keeps the range, list and mode the caller
  // put in it.
  if (r->scope == FNDCHG_SCOPE_GIVEN) return r->start_icon != FNDCHG_INVALID && r->end_icon != FNDCHG_INVALID;
  // Only the selection scopes walk a list; a list left from an earlier one is ignored.
  r->saved_stack_valid = 0;
  // Clears what an earlier highlighted scope may have left, so that its text range or object mode
  // does not narrow this search.
  r->range_start = r->range_end = 0;
  r->use_icon_tree = 1;
  r->object_mode = 0;
  switch (r->scope) {
    case FNDCHG_SCOPE_LIBRARY:
    case FNDCHG_SCOPE_MAP: {
      const NodeId map = maputil_get_window_map_icon(window);
      const NodeId first = map ? node_get_first_child(map) : 0;
      if (!first) {
        fndwin_set_invalid(r);
        return false;
      }
      fndwin_set_icons(r, static_cast<int32_t>(first), static_cast<int32_t>(node_get_last_child(map)));
      return true;
    }
    case FNDCHG_SCOPE_FLAGS:
      // A library has no flags: its window's start and end stand.
      if (kind == WND_KIND_LIBRARY) return fndchg_resolve_between(r);
      return fndchg_scope_between_flags(r, mark_get_marker_icon(MARK_START_FLAG), mark_get_marker_icon(MARK_STOP_FLAG));
    case FNDCHG_SCOPE_PASTE:
      return fndchg_scope_from_paste(r, mark_get_marker_icon(MARK_PASTE));
    case FNDCHG_SCOPE_SELECTED: {
      // With the toolbox open and no list yet, the scope is the single icon being edited. If a
      // list exists, the window's selection is collected afresh instead.
      if (fndwin_toolbox_open(r) && !r->icon_list) {
        const NodeId icon = image_get_edited_icon();
        fndwin_set_icons(r, icon ? static_cast<int32_t>(icon) : FNDCHG_INVALID,
                  icon ? static_cast<int32_t>(icon) : FNDCHG_INVALID);
        return icon != 0;
      }
      if (kind != WND_KIND_MAP && kind != WND_KIND_LIBRARY) {
        fndwin_set_invalid(r);
        return false;
      }
      const int32_t world = fndwin_window_world(window, kind);
      MemHandle set = world > 0 ? fndwin_selected_icon_set(world) : 0;
      if (!set) {
        fndwin_set_invalid(r);
        return false;
      }
      fndchg_replace_icon_list(r, set);
      r->use_icon_tree = 0;
      fndwin_set_icons(r, static_cast<int32_t>(ndworld_node(world, NODE_ROOT)), 0);
      return true;
    }
    case FNDCHG_SCOPE_HIGHLIGHTED:
      if (!fndwin_resolve_highlighted(r, window, kind)) {
        fndwin_set_invalid(r);
        return false;
      }
      return true;
    case FNDCHG_SCOPE_TOOLBOX: {
      const NodeId icon = tbwind_is_toolbox_open() ? image_get_edited_icon() : 0;
      // The edited icon is fetched before the display is closed, and without one the display is
      // left open. A display that will not close fails the scope.
      if (!icon || !image_close_display()) {
        fndwin_set_invalid(r);
        return false;
      }
      fndwin_set_icons(r, static_cast<int32_t>(icon), static_cast<int32_t>(icon));
      return true;
    }
    default:
      fndwin_set_icons(r, 0, 0);
      return true;
  }
}

bool fndwin_prepare_show(FindState* s) {
  const NodeId icon = s->match_icon;
  if (!icon) return false;
  switch (s->match_kind) {
    case FNDCHG_KIND_TITLE:
    case FNDCHG_KIND_CALC:
      maputil_show_icon_in_map(icon);
      return true;
    case FNDCHG_KIND_DISPLAY:
      if (tbtext_finish_text_edit(0, 0) == 2) {
        // The edit that cannot be accepted is undone and the toolbox's log cleared.
        tbdo_undo();
        tbdo_clear_undo();
        return false;
      }
      // An icon whose display is already being edited is not opened again.
      if (image_get_edited_icon() != icon && !maputil_open_icon(icon, 0, 0, 0)) return false;
      return true;
    default:
      maputil_show_icon_in_map(icon);
      return true;
  }
}

bool fndwin_highlight_match(FindState* s) {
  const NodeId icon = s->match_icon;
  // A negative match_start means there is no text to select, so having an icon is enough for
  // success.
  if (!icon || s->match_start < 0) return icon != 0;
  switch (s->match_kind) {
    case FNDCHG_KIND_TITLE:
      maputil_begin_title_edit(icon);
      // match_end is the last matching character, while the selection calls take the position
      // after it: a match on characters 4 to 6 is selected as 4, 7.
      maputil_set_title_selection(s->match_start, static_cast<int16_t>(s->match_end + 1));
      return true;
    case FNDCHG_KIND_CALC:
      if (!dlgcalc_open_window(icon, fndchg_calculation_source(icon).c_str())) return false;
      return dlgcalc_select_range(icon, s->match_start, s->match_end + 1);
    case FNDCHG_KIND_DISPLAY:
      return fndwin_open_match_for_edit(s, 0);
    default:
      return true;
  }
}

bool fndwin_open_match_for_edit(FindState* s, GdiId /*dc*/) {
  if (s->match_kind != FNDCHG_KIND_DISPLAY || s->match_start < 0) return false;
  if (clib_get_library_icon(s->match_icon)) return true;  // a linked display is shown, not edited
  DisplayList* list = tbwind_object_list();
  if (!list || !dmlist_lock(list)) return false;
  uint8_t* object = nullptr;
  if (s->object_mode) {
    if (s->icon_list && s->objects_passed >= 0 &&
        static_cast<uint32_t>(s->objects_passed) < set_count(s->icon_list)) {
      // objects_passed counts from 0 and set positions from 1, so 2 passed objects means the third
      // entry.
      object = dmlist_find_member(list, set_get_long(s->icon_list, static_cast<uint32_t>(s->objects_passed) + 1));
    }
  } else {
    object = fndchg_text_object_at(list, s->objects_passed + 1);
  }
  if (object) {
    tbdo_deselect_all();
    tbdo_select_object(object, 1);
    tbtext_select_text(dmlist_member_id(object), s->match_start, s->match_end + 1);
  }
  // The object pointer is used only while the list is locked; after this it is merely compared
  // with null.
  dmlist_unlock(list);
  return object != nullptr;
}

bool fndwin_show_range(FindState* s) {
  if (s->range_end <= 0 || !s->scope_start) return false;
  // Moves the end by the change in text length: range 10 to 20 with the length going from 100 to
  // 103 ends at 23. A shrink past the start stops there and leaves an empty range.
  const int32_t end = std::clamp<int32_t>(s->range_end + (s->adjusted_length - s->text_length), s->range_start,
                                          kFndwinMaxText);
  s->range_end = static_cast<int16_t>(end);
  // Taking over the new length makes the difference 0, so a second call does not shift the end
  // again.
  s->text_length = s->adjusted_length;
  if (s->search_titles) {
    maputil_begin_title_edit(s->scope_start);
    maputil_set_title_selection(s->range_start, s->range_end);
    return true;
  }
  int32_t object = 0, first = 0, last = 0;
  tbtext_get_text_selection(&object, &first, &last);
  tbtext_select_text(object ? object : s->current_object, s->range_start, s->range_end);
  return true;
}

void fndwin_restore_selection(FindState* s, FindSettings* r, bool free_list) {
  MemHandle list = r->icon_list;
  if (list && !r->object_mode) {
    const uint32_t count = set_count(list);
    for (uint32_t i = 1; i <= count; ++i)
      maputil_set_selected(static_cast<NodeId>(set_get_long(list, i)), true);
  }
  if (free_list && list) {
    set_free(list);
    r->icon_list = 0;
    // The search state may hold the same handle, so it is cleared too; otherwise it would point to
    // a freed set.
    if (s->icon_list == list) {
      s->icon_list = 0;
      s->list_in_use = 0;
    }
  }
}

