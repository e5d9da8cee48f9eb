// Group, Ungroup and the merging of calculations; see map3.h.
//
// Both operations do their fallible steps (making the Map or the "Calcs
// from Map" icon, merging the calculation, copying response settings)
// before anything is relinked, and take back what they made when a step
// fails: the tree, the markers and the branch lists stay as they were and
// the author sees alert 51 or 22.
#include "flowline/map3.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/message.h"
#include "core/ndgroup.h"
#include "core/nodeprop.h"
#include "core/set.h"
#include "core/wbs.h"
#include "engine/ex.h"
#include "flowline/map2.h"
#include "flowline/maputil.h"
#include "flowline/mark.h"
#include "model/ans.h"
#include "model/bkptr.h"
#include "model/node.h"
#include "model/ref.h"
#include "model/title.h"
#include "piece/ndcontent.h"
#include "piece/piecebld.h"
#include "platform/pmem.h"
#include "platform/ppaint.h"
#include "platform/pres.h"
#include "resources/alertids.h"
#include "resources/strids.h"
#include "script/ev_scana.h"

namespace {

bool map3_has_calc_prop(NodeId icon) {
  uint16_t length = 0;
  return ndgroup_find_prop(icon, NODE_PROP_CALC, &length) != nullptr;
}
constexpr int32_t kMap3FullMemory = 2;  // sub-message "computer memory"
constexpr int32_t kMap3TitleSize = 411;
// References that reach an icon as a page: a Navigate icon's target and
// the links of styled text.
constexpr uint32_t kMap3PageSources = (1u << REF_SOURCE_NAVIGATION) | (1u << REF_SOURCE_TEXT);

bool map3_in_set(MemHandle set, NodeId icon) {
  return set_contains(set, static_cast<uint16_t>(ndworld_node_index(icon))) != 0;
}

// The column whose layout an edit of the icon's list changes: the icon's
// own for an icon on a flowline, its branching icon's for a branch (whose
// list changes nothing there); false when it is drawn in no column.
bool map3_column_of(NodeId icon, NodeId* map, int32_t* column) {
  const NodeId on_flowline = node_is_attached(icon) ? node_get_parent(icon) : icon;
  const NodeId parent = node_get_parent(on_flowline);
  if (!node_is_valid(on_flowline) || !node_is_valid(parent)) return false;
  const int32_t type = node_get_type(parent);
  const int32_t list = node_get_list_of(parent, on_flowline);
  if (!((type == NODE_MAP && list == 2) || (type == NODE_FRAMEWORK && (list == 3 || list == 4)))) return false;
  *map = parent;
  *column = list;
  return true;
}

// Keeps the y index of the column an edit changes while it lasts.
struct Map3LayoutHold {
  explicit Map3LayoutHold(NodeId icon) {
    held = map3_column_of(icon, &map, &column);
    if (held) map2_hold_layout(map, column);
  }
  ~Map3LayoutHold() { release(); }
  void release() {
    if (held) map2_release_layout();
    held = false;
  }
  Map3LayoutHold(const Map3LayoutHold&) = delete;
  Map3LayoutHold& operator=(const Map3LayoutHold&) = delete;
  NodeId map = 0;
  int32_t column = 0;
  bool held = false;
};

// a's references, collected before it moved, leave the lists it was in.
void map3_drop_references(int32_t world, DynArray* held) {
  wbs_lock(held);
  for (uint32_t n = 1; n <= held->count; ++n) static_cast<RefRecord*>(wbs_element_ptr(held, n))->count = 0;
  wbs_unlock(held);
  bkptr_apply_list(world, held);
  wbs_free(held);
}

void map3_deselect_with_branches(NodeId icon) {
  maputil_set_selected(icon, false);
  if (!node_is_branching(icon)) return;
  for (NodeId b = node_get_list_head(icon, 2); b; b = node_get_next(b)) maputil_set_selected(b, false);
}

// The markers' places in a list, read before the list changes.
struct Map3MarkerPlaces {
  int32_t position[MARK_COUNT] = {};  // 0: not in the list
};

Map3MarkerPlaces map3_markers_in(NodeId parent, int32_t list) {
  Map3MarkerPlaces places;
  for (int32_t marker = 0; marker < MARK_COUNT; ++marker) {
    int32_t position = 0, at_list = 0;
    NodeId at_parent = 0;
    if (mark_get(marker, &position, &at_parent, &at_list) && at_parent == parent && at_list == list) {
      places.position[marker] = position;
    }
  }
  return places;
}

// After the run of count icons from first on went into the Map: markers
// between them go into the Map, markers after the run move up by the icons
// that left the list, and markers inside the grouped icons keep their
// places (they move with them). Every marker keeps its stamp, so the flag
// set later still wins.
void map3_markers_after_group(const Map3MarkerPlaces& before, NodeId parent, int32_t list, NodeId map,
                              int32_t first, int32_t count) {
  mark_note_group(parent, list, map, first, count);
  for (int32_t marker = 0; marker < MARK_COUNT; ++marker) {
    const int32_t position = before.position[marker];
    if (position < first + count) continue;
    mark_carry(marker, static_cast<uint16_t>(ndworld_node_index(parent)), position - (count - 1), list);
  }
}

// The text of the icon's calculation; empty when it has none or it does
// not print back.
bool map3_calc_text(NodeId icon, std::string* text) {
  text->clear();
  const MemHandle block = ndgroup_get_prop_hand(icon, NODE_PROP_CALC);
  if (!block) return true;
  if (block == MGROUP_NO_MEMORY) return false;
  const MemHandle printed = ev_scana_block_to_text(icon, block);
  pmem_free(block);
  if (!printed) return false;
  {
    PmemLock lock(printed);
    if (lock) {
      const size_t size = pmem_size(printed);
      const auto* chars = reinterpret_cast<const char*>(lock.data());
      text->assign(chars, strnlen(chars, size));
    }
  }
  pmem_free(printed);
  return true;
}

}  // namespace

NodeId map3_group_icons(WindowId window, NodeId map, MemHandle set, const char* title) {
  if (!node_is_valid(map) || !set) return 0;
  const NodeId first = map2_first_selected_in_flowline(map, set);
  if (!first) return 0;
  const int32_t world = ndworld_node_world(map);
  const NodeId parent = node_get_parent(first);
  const int32_t list = node_get_list_of(parent, first);
  std::vector<NodeId> run;
  const int32_t limit = ndworld_capacity(world);
  for (NodeId n = first; n && map3_in_set(set, n) && static_cast<int32_t>(run.size()) < limit; n = node_get_next(n)) {
    run.push_back(n);
  }
  const NodeId last = run.back();
  const auto count = static_cast<int32_t>(run.size());
  // The branch state of the icons that change places: the run leaves the
  // column, and a branch's owner may show other branches.
  std::vector<NodeId> involved = run;
  involved.push_back(parent);
  if (!maputil_save_branch_state_of(map, involved.data(), static_cast<int32_t>(involved.size()))) {
    message_alert(ALERT_FULL, kMap3FullMemory);
    return 0;
  }
  const int32_t position = map2_position_in_list(first);
  const NodeId before = position > 1 ? map2_nth_in_list(position - 1, parent, list) : 0;
  const Map3MarkerPlaces markers = map3_markers_in(parent, list);
  // Making the Map writes no record of the column.
  Map3LayoutHold hold(first);
  const NodeId group = node_create(world, NODE_MAP, "", 0);
  const bool on_flowline = !node_is_attached(first);
  if (!group || !node_group_run_after(before, first, last, group)) {
    hold.release();
    if (group) node_delete(group);
    maputil_restore_branch_state();
    message_alert(ALERT_CANNOT_ADD_ICON);
    return 0;
  }
  if (on_flowline) map2_replace_in_column(parent, list, position, count, &group, 1);
  maputil_set_new_icon_defaults(group);
  // The title, and a branch's response settings: the last steps that can
  // fail, taken back with the Map.
  char name[kMap3TitleSize] = {};
  char unique[kMap3TitleSize] = {};
  if (title && title[0]) {
    std::strncpy(name, title, sizeof name - 1);
  } else if (count > 1) {
    if (const char* untitled = pres_find_string(STR_UNTITLED)) std::strncpy(name, untitled, sizeof name - 1);
  } else {
    node_get_title(first, name, sizeof name);
    if (node_get_attr(first, NODE_ATTR_TITLE_REFERENCED) != 0) {
      // The Map takes the title; the referenced icon gets a title of its own.
      std::memcpy(unique, name, sizeof unique);
      title_make_unique(world, unique, sizeof unique);
    }
  }
  bool ok = node_set_title(group, name) != 0;
  if (ok && node_is_choice(group)) ok = ans_copy_response(first, group) && ans_clear_response(first, 1);
  // A page's navigation reaches the Map now, in front of what it holds.
  const bool page = ok && node_is_page(group);
  if (page) ok = bkptr_update_list(first, group, kMap3PageSources) != 0;
  if (ok && unique[0]) ok = node_set_title(first, unique) != 0;
  if (!ok) {
    if (page) bkptr_update_list(group, first, kMap3PageSources);
    node_ungroup_after(before, group);
    if (on_flowline) map2_replace_in_column(parent, list, position, 1, run.data(), count);
    hold.release();
    node_delete(group);
    maputil_restore_branch_state();
    message_alert(ALERT_FULL, kMap3FullMemory);
    return 0;
  }
  if (node_is_choice(group)) map2_notify_removed(first);
  ndworld_set_dirty(world, 1);
  for (NodeId n : run) map3_deselect_with_branches(n);
  map3_markers_after_group(markers, parent, list, group, position, count);
  maputil_restore_branch_state();
  hold.release();
  map2_invalidate_icon(group);
  if (window) ppaint_update_window(window);
  maputil_select_icon(group);
  map2_notify_icon(EX_NOTICE_ICONS_CHANGED, group);
  maputil_edit_if_single();
  return group;
}

NodeId map3_ungroup_icon(WindowId window, NodeId map, MemHandle set, char* title, int32_t size, bool* ok) {
  *ok = false;
  const NodeId a = map2_get_ungroup_candidate(map, set);
  if (!a) return 0;
  // The branch state of the icons that change places: the Map leaves the
  // column and its children come into it.
  std::vector<NodeId> involved{a, node_get_parent(a)};
  for (NodeId c = node_get_list_head(a, 2); c; c = node_get_next(c)) involved.push_back(c);
  if (!maputil_save_branch_state_of(map, involved.data(), static_cast<int32_t>(involved.size()))) {
    message_alert(ALERT_FULL, kMap3FullMemory);
    return 0;
  }
  char name[kMap3TitleSize] = {};
  node_get_title(a, name, sizeof name);
  if (title && size > 0) {
    std::strncpy(title, name, static_cast<size_t>(size - 1));
    title[size - 1] = '\0';
  }
  const int32_t world = ndworld_node_world(a);
  NodeId f = node_get_list_head(a, 2);
  NodeId made = 0;  // the "Calcs from Map" icon, when one was made
  // The first icon inside as it was, to take back what the steps change.
  const NodeId kept = f;
  MemHandle kept_props = 0;
  uint8_t kept_area[NODE_RESPONSE_BUFFER] = {};
  int16_t kept_has_calc = 0;
  if (kept) {
    uint32_t bytes = 0;
    ndgroup_get_plist_ptr(kept, &bytes);
    kept_props = ndgroup_copy_plist(kept);
    if (bytes > 0 && !kept_props) {
      maputil_restore_branch_state();
      message_alert(ALERT_FULL, kMap3FullMemory);
      return 0;
    }
    node_get_response_area(kept, kept_area);
    kept_has_calc = node_get_attr(kept, NODE_ATTR_HAS_CALC);
  }
  DynArray held{};  // the references a holds
  bool has_held = false;
  auto take_back = [&](int32_t alert) {
    if (has_held) wbs_free(&held);
    if (kept) {
      // Its references go back with its properties.
      DynArray now{};
      const bool collected = ref_collect_icon_refs(kept, &now) != 0;
      if (ndgroup_put_plist(kept, kept_props) != 0 && kept_props) pmem_free(kept_props);
      kept_props = 0;
      node_set_response_area(kept, kept_area);
      node_set_attr(kept, NODE_ATTR_HAS_CALC, kept_has_calc);
      bkptr_add_icon_refs(kept, collected ? &now : nullptr);
      if (collected) wbs_free(&now);
    }
    if (made) {
      bkptr_remove_icon_refs(made);
      node_unlink(made);
      node_delete(made);
    }
    maputil_restore_branch_state();
    if (alert == ALERT_FULL) {
      message_alert(ALERT_FULL, kMap3FullMemory);
    } else {
      message_alert(alert);
    }
    return NodeId{0};
  };
  // The fallible steps: the calculation goes to the first icon inside.
  if (node_get_attr(a, NODE_ATTR_HAS_CALC) != 0 || map3_has_calc_prop(a)) {
    if (!f || node_is_branching(f)) {
      const char* calcs = pres_find_string(STR_CALCS_FROM_MAP);
      made = node_create(world, NODE_CALC, calcs ? calcs : "", 0);
      if (!made) return take_back(ALERT_CANNOT_ADD_ICON);
      if (!node_link_at(made, a, 2, 1)) {
        node_delete(made);
        made = 0;
        return take_back(ALERT_CANNOT_ADD_ICON);
      }
      maputil_set_new_icon_defaults(made);
      f = made;
    }
    if (!map3_merge_calcs(a, f)) return take_back(ALERT_FULL);
    node_set_attr(f, NODE_ATTR_HAS_CALC, map3_has_calc_prop(f) ? 1 : 0);
  }
  const bool attached = f && node_is_choice(a);
  if (attached && !ans_copy_response(a, f)) return take_back(ALERT_FULL);
  // The references a holds leave the lists with it; those that name it
  // name f from now on.
  has_held = ref_collect_icon_refs(a, &held) != 0;
  if (!has_held) return take_back(ALERT_FULL);
  if (f && !bkptr_update_list(a, f, 0)) return take_back(ALERT_FULL);
  if (kept_props) pmem_free(kept_props);
  kept_props = 0;

  // From here on nothing fails.
  map2_notify_removed(a);
  ndworld_set_dirty(world, 1);
  map2_close_windows_within(a);
  map2_invalidate_icon(a);
  std::vector<NodeId> children;
  for (NodeId c = node_get_list_head(a, 2); c; c = node_get_next(c)) children.push_back(c);
  const NodeId parent = node_get_parent(a);
  const int32_t list = node_get_list_of(parent, a);
  const int32_t position = map2_position_in_list(a);
  const NodeId before = position > 1 ? map2_nth_in_list(position - 1, parent, list) : 0;
  // Everything inside is selected, in flowline order; the Map is not.
  for (NodeId c : children) {
    maputil_set_selected(c, true);
    if (!node_is_branching(c)) continue;
    for (NodeId b = node_get_list_head(c, 2); b; b = node_get_next(b)) maputil_set_selected(b, true);
  }
  maputil_set_selected(a, false);
  Map3LayoutHold hold(a);
  const bool on_flowline = !node_is_attached(a);
  node_ungroup_after(before, a);
  if (on_flowline) {
    map2_replace_in_column(parent, list, position, 1, children.data(), static_cast<int32_t>(children.size()));
  }
  if (attached && f) node_set_title(f, name);
  for (size_t i = 0; i + 1 < children.size(); ++i) mark_note_insert(children[i], false);
  mark_note_ungroup(a, parent, list, position);
  map3_drop_references(world, &held);
  ndworld_delete_node(a);
  maputil_restore_branch_state();
  hold.release();
  if (!children.empty()) map2_invalidate_icon(children.front());
  if (window) ppaint_update_window(window);
  if (attached && f) map2_notify_icon(EX_NOTICE_RESPONSE_TYPE, f);
  maputil_edit_if_single();
  *ok = true;
  return f;
}

bool map3_merge_calcs(NodeId source, NodeId target) {
  std::string from, to;
  if (!map3_calc_text(source, &from) || !map3_calc_text(target, &to)) return false;
  if (from.empty() && to.empty()) {
    ndgroup_delete_prop(target, NODE_PROP_CALC);
    return true;
  }
  std::string text = from;
  if (!from.empty() && !to.empty()) text += "\r\n";
  text += to;
  // Compiled as statements with the calculation-only functions allowed;
  // the target's back-pointers follow its new references.
  return piecebld_set_calc(target, text.c_str());
}
