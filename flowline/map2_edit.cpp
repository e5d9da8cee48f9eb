// Icon edit operations of map windows: where a dropped icon goes, new
// icons with their defaults, moving an icon and putting it back, and what
// Group and Ungroup would take; see map2.h.
//
// A detach keeps a moved response's property list and response record in
// the module until the next detach or until map2_undo_move takes them, so
// that Undo gives a response back exactly the settings it left with.
#include <algorithm>
#include <cstring>

#include "core/mem32.h"
#include "core/message.h"
#include "core/ndgroup.h"
#include "core/ndworld.h"
#include "core/nodeprop.h"
#include "core/rmfmt.h"
#include "core/set.h"
#include "engine/ex.h"
#include "flowline/hooks.h"
#include "flowline/map2.h"
#include "flowline/maputil.h"
#include "flowline/mark.h"
#include "model/ans.h"
#include "model/bkptr.h"
#include "model/node.h"
#include "model/ref.h"
#include "model/title.h"
#include "platform/pmem.h"
#include "platform/ppaint.h"
#include "platform/pres.h"
#include "desk/winda.h"
#include "resources/alertids.h"
#include "resources/strids.h"

namespace {

// Pixels from a column's left edge to where the branch slots begin. map2_find_insert_point
// measures slots of kMap2EditBranchStep from here, so the two values have to change together.
constexpr int32_t kMap2EditFlowX = 24;
constexpr int32_t kMap2EditBranchStep = 26;
constexpr int32_t kMap2EditBandSlack = 3;  // a branch drop lies this far right of the flowline
// Width of the window of branches on show. The drop slots, the scroll limit in map2_detach_icon
// and the selection check in map2_can_group all rely on this one value.
constexpr int32_t kMap2EditShown = 5;
constexpr int32_t kMap2EditSpareBytes = 500;
constexpr int32_t kMap2EditFullMemory = 2;
constexpr uint16_t kMap2EditReturnKey = 1433;
constexpr int32_t kMap2EditConditional = 8;
constexpr uint32_t kMap2EditLibraryRoot = 2;
constexpr int32_t kMap2EditTitleSize = 411;

// What the last detach kept of a response.
MemHandle g_map2_kept_props = 0;
// Set whenever the last detached icon was a response, even if copying its property list gave no
// handle. It tells map2_undo_move whether the record below holds real settings or just zeros.
bool g_map2_kept_response = false;
uint8_t g_map2_kept_record[NODE_RESPONSE_BUFFER] = {};

// Frees the kept property list and resets the rest. A caller that wants to keep the list has to
// copy the handle and zero g_map2_kept_props first, as map2_undo_move does, or the handle is freed
// under it.
void map2_edit_drop_kept() {
  if (g_map2_kept_props) pmem_free(g_map2_kept_props);
  g_map2_kept_props = 0;
  g_map2_kept_response = false;
  std::memset(g_map2_kept_record, 0, sizeof g_map2_kept_record);
}

// Icons of these types are placed on the flowline even when dropped over another icon's branches;
// the result becomes the no_branch argument of map2_find_insert_point.
bool map2_edit_no_branch(int32_t type) {
  return type == NODE_INTERACTION || type == NODE_DECISION || type == NODE_FRAMEWORK;
}

// World 1 never counts as a library. In any other world the icon must also sit below the library
// root node, so the answer depends on the icon being linked already.
bool map2_edit_in_library(NodeId icon) {
  const int32_t world = ndworld_node_world(icon);
  return world != 1 && node_is_within(icon, ndworld_node(world, kMap2EditLibraryRoot));
}

// The first shown response of an Interaction that has no response type yet
// asks for one.
bool map2_edit_wants_response_type(NodeId icon) {
  const NodeId parent = node_get_parent(icon);
  // Positions count from 1 while the first shown branch is an offset from 0, hence the + 1: with
  // an offset of 3, the icon at position 4 is the leftmost one on show.
  return node_get_type(parent) == NODE_INTERACTION && node_get_list_of(parent, icon) == 2 &&
         node_get_position(icon) == map2_get_first_shown_branch(parent) + 1 && !ans_has_response_type(icon);
}

}  // namespace

// Engine notices 3 and 7 name an icon at byte 2; notice 4 a KeySet of icon
// indices at byte 12.
void map2_notify_icon(uint32_t kind, NodeId icon) {
  IconNotice notice{};
  rmfmt_put32(notice.bytes + 2, icon);
  ex_notify_icon_change(kind, &notice);
}

// Sends a one-icon set with the deletion notice. If the set can't be made or filled, no notice
// goes out. The set is freed right after the call, so a receiver can't hold on to the handle.
void map2_notify_removed(NodeId icon) {
  const MemHandle set = set_new();
  if (!set) return;
  if (set_add(set, static_cast<uint16_t>(ndworld_node_index(icon)))) {
    IconNotice notice{};
    rmfmt_put32(notice.bytes + 12, set);
    ex_notify_icon_change(EX_NOTICE_ICONS_DELETED, &notice);
  }
  set_free(set);
}

// Turns a point in the window into parent, list and 1-based position. An empty result, with parent
// 0, means the window has no valid map, and callers test for that.
Map2InsertPoint map2_find_insert_point(WindowId window, PPoint point, bool no_branch) {
  const NodeId map = maputil_get_window_map_icon(window);
  if (!node_is_valid(map)) return {};
  // A point below the bottom of every column falls back to the last column.
  int32_t column = map2_last_column(map);
  for (int32_t c = map2_first_column(map); c <= map2_last_column(map); ++c) {
    if (point.y < map2_get_column_rect(map, c).bottom) {
      column = c;
      break;
    }
  }
  const int32_t left = map2_get_column_rect(map, column).left;
  const int32_t x = point.x - left;
  int32_t position = 1;
  Map2LayoutCursor cursor{};
  map2_layout_begin(&cursor, map, column);
  while (map2_layout_next(&cursor)) {
    const NodeId c = cursor.icon;
    const int32_t top = cursor.top;
    // To count as a branch drop the point must lie inside the band below the icon's top and more
    // than 27 pixels from the column's left edge. Anything else goes on to the flowline test
    // below.
    if (!no_branch && node_is_branching(c) && top < point.y && point.y < top + map2_band_height() &&
        x > kMap2EditFlowX + kMap2EditBandSlack) {
      // Each slot is 26 pixels wide. For x = 60, k = (60 - 24) / 26 = 1, which is the second slot
      // on show.
      const int32_t k = (x - kMap2EditFlowX) / kMap2EditBranchStep;
      const int32_t shown = std::min(node_count_list(c, 2), kMap2EditShown);
      // The slot is capped at one past the last branch on show. With 8 branches and a first shown
      // offset of 2, a drop far to the right gives 2 + min(k + 1, 6) = 8.
      return {c, 2, map2_get_first_shown_branch(c) + std::min(k + 1, shown + 1)};
    }
    // A point above the lower edge of a glyph goes in front of that icon. If no icon matches,
    // position has counted past them all and the drop lands at the end of the column.
    if (point.y < top + maputil_glyph_depth(maputil_get_icon_glyph(c))) return {map, column, position};
    ++position;
  }
  return {map, column, position};
}

// Creates an icon, or takes the existing one, and links it at the given point. Returns 0 on
// failure, after an alert unless the parent was invalid.
NodeId map2_create_icon_at(const Map2InsertPoint& at, int32_t type, NodeId existing) {
  if (!node_is_valid(at.parent)) return 0;
  NodeId icon = existing;
  if (!icon) {
    const char* untitled = pres_find_string(STR_UNTITLED);
    // Wait and Navigate icons start without a title, and so does any icon when the string resource
    // is not found.
    const char* title = type == NODE_WAIT || type == NODE_NAVIGATE || !untitled ? "" : untitled;
    icon = node_create(ndworld_node_world(at.parent), type, title, 0);
    if (!icon) {
      message_alert(ALERT_CANNOT_ADD_ICON);
      return 0;
    }
  }
  if (!node_link_at(icon, at.parent, at.list, at.position)) {
    // Only an icon created here is deleted; an existing one still belongs to the caller.
    if (!existing) node_delete(icon);
    message_alert(ALERT_CANNOT_ADD_ICON);
    return 0;
  }
  // Defaults come after linking because the Navigate default asks whether the icon lies in a
  // library, which needs its parent. An existing icon keeps the settings it came with.
  if (!existing) maputil_set_new_icon_defaults(icon);
  return icon;
}

void maputil_set_new_icon_defaults(NodeId icon) {
  struct Default {
    AttrId attr;
    int16_t value;
  };
  auto set = [icon](std::initializer_list<Default> defaults) {
    for (const Default& d : defaults) node_set_attr(icon, d.attr, d.value);
  };
  switch (node_get_type(icon)) {
    case NODE_INTERACTION:
      set({{NODE_ATTR_ERASE_ENTRY_ON_EXIT, 1},
           {NODE_ATTR_ERASE, 2},
           {NODE_ATTR_SHOW_ENTRY_MARKER, 1},
           {NODE_ATTR_IGNORE_EMPTY_ENTRY, 1},
           {NODE_ATTR_PAUSE, 0},
           {NODE_ATTR_SHOW_WAIT_BUTTON, 0},
           {NODE_ATTR_AUTO_ENTRY, 0}});
      // A missing string leaves the response keys property as it was.
      if (const char* keys = pres_find_string(kMap2EditReturnKey)) ndgroup_set_prop_str(icon, NODE_PROP_RESPONSE_KEYS, keys);
      break;
    case NODE_WAIT:
      set({{NODE_ATTR_WAIT_FOR_CLICK, 0},
           {NODE_ATTR_WAIT_FOR_KEY, 1},
           {NODE_ATTR_WAIT_SHOW_BUTTON, 1},
           {NODE_ATTR_WAIT_SHOW_TIME, 0}});
      break;
    case NODE_MOVIE:
      set({{NODE_ATTR_MOVIE_TIMING, 1},
           {NODE_ATTR_MOVIE_PLAY, 0},
           {NODE_ATTR_MOVIE_DIRECT_TO_SCREEN, 0},
           {NODE_ATTR_MOVIE_NO_FRAME_SKIPPING, 0},
           {NODE_ATTR_MOVIE_INTERACTIVITY, 0},
           {NODE_ATTR_MOVIE_MODE, 3},
           {NODE_ATTR_MOVIE_AUDIO, 0}});
      break;
    case NODE_VIDEO:
      set({{NODE_ATTR_VIDEO_SPEED, 3},
           {NODE_ATTR_VIDEO_FREEZE, 1},
           {NODE_ATTR_VIDEO_FRAME_NUMBERS, 1},
           {NODE_ATTR_VIDEO_AUDIO_1, 1},
           {NODE_ATTR_VIDEO_AUDIO_2, 1},
           {NODE_ATTR_VIDEO_ON, 1}});
      break;
    case NODE_NAVIGATE:
      set({{NODE_ATTR_NAVIGATE_KIND, static_cast<int16_t>(map2_edit_in_library(icon) ? 1 : 0)}});
      break;
    case NODE_DISPLAY:
    case NODE_MOTION:
    case NODE_ERASE:
    case NODE_DECISION:
    case NODE_MAP:
    case NODE_CALC:
    case NODE_FRAMEWORK:
      set({{NODE_ATTR_ERASE, 1}});
      break;
    default:
      break;
  }
}

// Places a new or a pasted icon at the drop point, selects it and starts whatever the user has to
// fill in next. Returns 0 if nothing was placed. The memory check applies to new icons only.
NodeId map2_add_new_icon(WindowId window, int32_t type, PPoint point, NodeId existing) {
  if (!existing && mem32_is_short(kMap2EditSpareBytes)) {
    message_alert(ALERT_FULL, kMap2EditFullMemory);
    return 0;
  }
  // For an existing icon the type argument is ignored and its own type decides where it may go.
  const int32_t placed_type = existing ? node_get_type(existing) : type;
  const Map2InsertPoint at = map2_find_insert_point(window, point, map2_edit_no_branch(placed_type));
  if (!at.parent) return 0;
  mark_invalidate_in_window(window);
  maputil_deselect_all(window);
  const NodeId icon = map2_create_icon_at(at, placed_type, existing);
  if (!icon) return 0;
  if (existing) {
    // A pasted icon whose title is taken gets a made-up one.
    char title[kMap2EditTitleSize] = {};
    node_get_title(icon, title, sizeof title);
    // A conditional response keeps its title even when another icon has the same one.
    const bool conditional = node_is_response(icon) && node_get_response_type(icon) == kMap2EditConditional;
    if (!conditional && title_is_conflicting(icon, title)) {
      title_make_unique(ndworld_node_world(icon), title, sizeof title);
      node_set_title(icon, title);
    }
  }
  maputil_set_selected(icon, true);
  if (node_is_branching(icon)) map2_add_branch_list(icon, window);
  map2_scroll_to_branch(icon);
  mark_note_insert(icon, true);
  map2_invalidate_icon(icon);
  ndworld_set_dirty(ndworld_node_world(icon), 1);
  if (!existing) {
    // A page's map is the one that shows its framework.
    NodeId map = at.parent;
    if (node_get_type(at.parent) == NODE_FRAMEWORK && at.parent != maputil_get_window_map_icon(window)) {
      map = node_get_parent(at.parent);
    }
    UpperEditRequest request;
    request.kind = UPPER_EDIT_ADDED;
    request.window = window;
    request.icon = icon;
    request.map = map;
    request.parent = at.parent;
    upper_hooks.cmd_run_operation(request);
  }
  // Stays false unless the response type dialog opens. Title editing starts only in that case, so
  // the two don't compete for input.
  bool dialog = false;
  if (node_is_choice(icon)) {
    if (map2_edit_wants_response_type(icon)) {
      ans_attach_response(icon, 0);
      dialog = wind_a_open(WINDA_KIND_RESPONSE_TYPE, static_cast<int32_t>(icon), nullptr) != 0;
    } else {
      // Any branch other than the first shown one without a type takes its response settings from
      // the sibling before it.
      ans_attach_response(icon, node_get_prev_sibling(icon));
    }
  }
  if (!dialog) {
    ppaint_update_window(window);
    maputil_begin_title_edit(icon);
  }
  return icon;
}

// Takes the icon out of its list but does not delete it. The notice, the copies of the response
// settings and the lookups of window and parent all come before the unlink, while the icon still
// has its place in the tree.
void map2_detach_icon(NodeId icon) {
  map2_notify_removed(icon);
  map2_edit_drop_kept();
  if (node_is_response(icon)) {
    g_map2_kept_props = ndgroup_copy_plist(icon);
    node_get_response_area(icon, g_map2_kept_record);
    g_map2_kept_response = true;
  }
  map2_invalidate_icon(icon);
  if (const WindowId window = maputil_find_icon_window(icon)) mark_invalidate_in_window(window);
  if (node_is_attached(icon)) {
    const NodeId parent = node_get_parent(icon);
    // The count still includes the leaving icon, hence the extra - 1. With 9 branches, 8 remain
    // and the offset may be at most 8 - 5 = 3, so an offset of 4 is pulled back to 3 and the
    // window stays full.
    const int32_t most = std::max(0, node_count_list(parent, 2) - kMap2EditShown - 1);
    if (map2_get_first_shown_branch(parent) > most) map2_set_first_shown_branch(parent, most);
  }
  node_unlink(icon);
}

namespace {

// The attach steps after the icon was linked; copy: the response settings
// come from the previous sibling (else they were put back by the caller).
void map2_edit_after_attach(NodeId icon, bool copy) {
  ndworld_set_dirty(ndworld_node_world(icon), 1);
  if (node_is_choice(icon)) {
    if (copy) ans_attach_response(icon, node_get_prev_sibling(icon));
  } else {
    // An icon that is no longer a choice, such as one moved from a branch to the flowline, loses
    // its response here.
    ans_clear_response(icon, 0);
  }
  map2_scroll_to_branch(icon);
  map2_invalidate_icon(icon);
  if (map2_edit_wants_response_type(icon)) wind_a_open(WINDA_KIND_RESPONSE_TYPE, static_cast<int32_t>(icon), nullptr);
  map2_notify_icon(EX_NOTICE_ICONS_CHANGED, icon);
}

}  // namespace

// On a failed link none of the later steps run, and the caller has to put the icon back, as
// map2_move_icon does.
bool map2_attach_icon(NodeId icon, int32_t position, NodeId parent, int32_t list) {
  if (!node_link_at(icon, parent, list, position)) return false;
  map2_edit_after_attach(icon, true);
  return true;
}

// Moves an icon to the drop point and fills in the old place that map2_undo_move needs. The old_
// fields are written only once the checks have passed, so a refused move leaves them untouched.
bool map2_move_icon(Map2Move* move) {
  const NodeId icon = move->icon;
  if (!node_is_valid(icon) || node_get_parent(icon) == 0) return false;
  const int32_t type = node_get_type(icon);
  // A branching icon moves only without attached icons.
  if (node_is_branching(icon) && node_count_list(icon, 2) > 0) return false;
  Map2InsertPoint at = map2_find_insert_point(move->window, move->drop, map2_edit_no_branch(type));
  if (!at.parent) return false;
  // Dropping a map into itself or into something it contains would cut that part of the tree off
  // from its root.
  if (type == NODE_MAP && (at.parent == icon || node_is_within(at.parent, icon))) {
    char title[kMap2EditTitleSize] = {}, target[kMap2EditTitleSize] = {};
    title_get_title(icon, title, sizeof title);
    title_get_title(at.parent, target, sizeof target);
    message_alert(ALERT_MOVE_INTO_ITSELF, title, target);
    return false;
  }
  move->old_parent = node_get_parent(icon);
  move->old_list = node_get_list_of(move->old_parent, icon);
  move->old_position = node_get_position(icon);
  // The icon leaves a gap behind it in its own list.
  if (at.parent == move->old_parent && at.list == move->old_list && move->old_position < at.position) --at.position;
  map2_detach_icon(icon);
  if (!map2_attach_icon(icon, at.position, at.parent, at.list)) {
    // The old position is exact again here, because the list is back to the state it had without
    // the icon.
    node_link_at(icon, move->old_parent, move->old_list, move->old_position);
    map2_edit_after_attach(icon, false);
    return false;
  }
  // Noted only after success, with the adjusted position, so that it names the place where the
  // icon really is.
  mark_note_move(move->old_parent, move->old_list, move->old_position, at.parent, at.list, at.position);
  return true;
}

// Puts the icon back where the move record says and restores the settings kept by the detach of
// that move. It relies on no other detach having come between, since each one replaces what was
// kept.
bool map2_undo_move(const Map2Move& move) {
  const NodeId icon = move.icon;
  if (!node_is_valid(icon) || !node_is_valid(move.old_parent)) return false;
  // Taken out of the module before the detach keeps others.
  const MemHandle kept = g_map2_kept_props;
  const bool had_record = g_map2_kept_response;
  uint8_t record[NODE_RESPONSE_BUFFER];
  std::memcpy(record, g_map2_kept_record, sizeof record);
  // Ownership passes to the local handle. Otherwise the detach below would free the list that is
  // about to be restored.
  g_map2_kept_props = 0;
  const NodeId from_parent = node_get_parent(icon);
  const int32_t from_list = node_get_list_of(from_parent, icon);
  const int32_t from_position = node_get_position(icon);
  map2_detach_icon(icon);
  // The detach has just kept the settings from the place being undone, and these are not wanted.
  map2_edit_drop_kept();
  if (!node_link_at(icon, move.old_parent, move.old_list, move.old_position)) {
    // If the old place can't be linked, the icon returns to where it was before the undo, and the
    // kept list is freed since no one else holds it.
    node_link_at(icon, from_parent, from_list, from_position);
    map2_edit_after_attach(icon, true);
    if (kept) pmem_free(kept);
    return false;
  }
  if (kept) {
    // The references the icon holds now give way to those of the kept list.
    DynArray before{};
    // Collected before the list is replaced, because afterwards the old references could no longer
    // be read from the icon.
    const bool collected = ref_collect_icon_refs(icon, &before) != 0;
    // A nonzero result means the icon did not take the list over, so it is freed here; on 0 it
    // must not be.
    if (ndgroup_put_plist(icon, kept) != 0) pmem_free(kept);
    bkptr_add_icon_refs(icon, collected ? &before : nullptr);
    if (collected) wbs_free(&before);
  }
  if (had_record) node_set_response_area(icon, record);
  // Without a kept record, an icon that comes back as a choice takes its settings from the
  // previous sibling.
  map2_edit_after_attach(icon, !had_record);
  mark_note_move(from_parent, from_list, from_position, move.old_parent, move.old_list, move.old_position);
  return true;
}

// ---- what Group and Ungroup would take -----------------------------------------

NodeId map2_can_group() {
  const WindowId window = map2_get_active_window();
  const NodeId map = maputil_get_window_map_icon(window);
  if (!ndworld_is_open(1) || !node_is_valid(map)) return 0;
  NodeId first = 0, last = 0;
  bool ok = true;
  auto visit = [&](NodeId icon) {
    if (!ok || !maputil_is_icon_selected(icon)) return;
    if (!first) {
      // A later selected icon must directly follow the last one. With A, B and D selected out of
      // A, B, C, D, the icon after B is C, so D ends the check with failure.
      first = last = icon;
    } else if (node_is_attached(first) || node_get_next(last) != icon) {
      ok = false;  // a branch goes alone; the rest is one run of siblings
    } else {
      last = icon;
    }
    if (node_is_branching(icon)) {
      const int32_t shown_first = map2_get_first_shown_branch(icon);
      int32_t k = 0;
      for (NodeId b = node_get_list_head(icon, 2); b && ok; b = node_get_next(b), ++k) {
        // Only branches on show must be selected too: with an offset of 2 these are k = 2 to 6.
        // Hidden ones are not tested.
        if (k >= shown_first && k < shown_first + kMap2EditShown && !maputil_is_icon_selected(b)) ok = false;
      }
    }
  };
  // One step count covers all columns and branches, so the walk ends even if a list were to loop.
  const int32_t limit = ndworld_capacity(ndworld_node_world(map));
  int32_t steps = 0;
  for (int32_t column = map2_first_column(map); column <= map2_last_column(map) && ok; ++column) {
    for (NodeId c = node_get_list_head(map, column); c && ok && steps < limit; c = node_get_next(c), ++steps) {
      visit(c);
      // The branches of an icon of the run belong to it (checked above).
      if (!node_is_branching(c) || (first && !node_is_attached(first) && maputil_is_icon_selected(c))) continue;
      for (NodeId b = node_get_list_head(c, 2); b && ok && steps < limit; b = node_get_next(b), ++steps) visit(b);
    }
  }
  return ok ? first : 0;
}

// Returns the selected map that Ungroup would open up, or 0. On the flowline any map qualifies,
// while a map on a branch must leave at most one icon for its slot.
NodeId map2_get_ungroup_candidate(NodeId map, MemHandle set) {
  if (!map) map = maputil_get_window_map_icon(map2_get_active_window());
  if (!node_is_valid(map)) return 0;
  const NodeId first = map2_first_selected_in_flowline(map, set);
  if (node_get_type(first) != NODE_MAP) return 0;
  if (!node_is_attached(first)) return first;
  const int32_t children = node_count_list(first, 2);
  // An attached map with no children qualifies only if it has a calc; a plain empty one gives 0.
  if (children == 0 && node_get_attr(first, NODE_ATTR_HAS_CALC) != 0) return first;
  // A branching child is refused, as its own branches could not hang from a branch slot.
  if (children == 1 && !node_is_branching(node_get_list_head(first, 2))) return first;
  return 0;
}

// True also when there is no candidate at all, so the result alone does not say that an ungroup is
// possible.
bool map2_can_ungroup_quietly(NodeId map, MemHandle set) {
  const NodeId candidate = map2_get_ungroup_candidate(map, set);
  return !candidate || (node_count_list(candidate, 2) == 0 && node_get_attr(candidate, NODE_ATTR_HAS_CALC) == 0);
}
