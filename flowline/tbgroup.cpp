// Grouping and ungrouping; see tbgroup.h.
#include "flowline/tbgroup.h"

#include <cstring>
#include <vector>

#include "core/message.h"
#include "flowline/tbdo.h"
#include "flowline/tbwind.h"
#include "graphics/dispobj.h"
#include "graphics/groupobj.h"
#include "resources/alertids.h"

namespace {

constexpr uint16_t kTbgroupSelectedShown = DISPOBJ_SELECTED | DISPOBJ_SHOWN;
constexpr uint16_t kTbgroupFlags = 0x0015;

// A plain byte copy: blocks the member points to are not duplicated, so original and copy share
// them until one of the two is left behind or dissolved.
std::vector<uint8_t> tbgroup_bytes(const uint8_t* member) {
  return std::vector<uint8_t>(member, member + dmlist_member_size(member));
}

// Groups the objects of the ids (the first entry is a free slot): 1 when
// done, with kind 5 recorded.
int32_t tbgroup_make(DisplayList* list, std::vector<int32_t> ids) {
  // The slot and one source are enough, so a single object can become a group; an empty selection
  // leaves just the slot and stops here.
  if (ids.size() < 2 || !dmlist_lock(list)) return 0;
  uint8_t group[GROUPOBJ_RECORD_SIZE] = {};
  dispobj_init_record(group, GROUPOBJ_RECORD_SIZE, groupobj_object_proc, kTbgroupFlags, Rect{});
  DisplayList* nested = groupobj_nested_list(group);
  dmlist_init(nested);
  bool ok = true;
  bool first = true;
  Rect bounds{};
  for (size_t i = 1; i < ids.size() && ok; ++i) {
    uint8_t* m = dmlist_find_top_level(list, ids[i]);
    if (!m) {
      ok = false;
      break;
    }
    DisplayMessageBlock b{};
    dispobj_send(dispobj_of(m), DM_GET_BOUNDS, &b);
    if (first) {
      // Starting from the first member's rectangle keeps the all-zero initial one out of the
      // union.
      bounds = b.rect;
    } else {
      rect_union(&bounds, b.rect);
    }
    first = false;
    std::vector<uint8_t> copy = tbgroup_bytes(m);
    // The byte copy would otherwise share the source's update lists.
    dispobj_of(copy.data())->redraw_list = 0;
    dispobj_of(copy.data())->erase_list = 0;
    ok = dmlist_append(nested, copy.data()) != 0;
  }
  // The list is unlocked before the insertion, and the pointers into it are not used again: the
  // sources are looked up anew by id below.
  dmlist_unlock(list);
  dispobj_of(group)->bounds = bounds;
  const int32_t id = ok ? dmlist_insert_before(list, ids.back(), group) : 0;
  if (!id) {
    dmlist_free(nested);  // the sources still own every block
    message_alert(ALERT_NOT_ENOUGH_MEMORY);
    return 0;
  }
  if (!dmlist_lock(list)) return 0;
  // The sources give up their blocks only now that the group is in the list; a failure before this
  // point leaves them as they were.
  for (size_t i = 1; i < ids.size(); ++i) {
    if (uint8_t* m = dmlist_find_top_level(list, ids[i])) tbdo_leave_behind(dispobj_of(m));
  }
  if (uint8_t* g = dmlist_find_top_level(list, id)) dispobj_send(dispobj_of(g), DM_ADD_ERASE, nullptr);
  dmlist_unlock(list);
  // The free slot takes the group's id, which gives the layout tbgroup_undo_group reads: group 12
  // made of 3 and 5 is recorded as 12, 3, 5, in 12 bytes.
  ids[0] = id;
  tbdo_record(5, reinterpret_cast<const uint8_t*>(ids.data()), static_cast<int32_t>(ids.size() * 4));
  return 1;
}

// Frees a group's nested list, whose blocks now belong to copies, and
// erases the group.
void tbgroup_dissolve(uint8_t* group) {
  DisplayList* nested = groupobj_nested_list(group);
  if (nested) dmlist_free(nested);
  DisplayObject* o = dispobj_of(group);
  // The plain procedure goes in before the erase message, so that the group's procedure does not
  // run on the nested list just freed.
  dispobj_set_proc(o, dispobj_plain_proc);
  dispobj_send(o, DM_ERASE, nullptr);
}

// Takes the members of the ids out of the list again.
void tbgroup_take_back(DisplayList* list, const std::vector<int32_t>& ids) {
  for (int32_t id : ids) {
    // Each id is looked up afresh, because removing a member's bytes changes the offsets of those
    // behind it.
    uint8_t* data = dmlist_lock(list);
    uint8_t* m = data ? dmlist_find_top_level(list, id) : nullptr;
    if (m) dmlist_remove_bytes(list, static_cast<uint32_t>(m - data), static_cast<uint32_t>(dmlist_member_size(m)) + 2);
    if (data) dmlist_unlock(list);
  }
}

// Copies of the group's members in front of it, bottom first: their new
// ids, or none (and nothing left) when a copy could not be added.
bool tbgroup_copy_members(DisplayList* list, int32_t group_id, std::vector<int32_t>* made) {
  std::vector<std::vector<uint8_t>> copies;
  if (!dmlist_lock(list)) return false;
  if (uint8_t* g = dmlist_find_top_level(list, group_id)) {
    DisplayList* nested = groupobj_nested_list(g);
    if (nested && dmlist_lock(nested)) {
      for (uint8_t* m = dmlist_first(nested); m; m = dmlist_next(m)) {
        DisplayObject* o = dispobj_of(m);
        // The selected bit and the area message come before the byte copy, so that the copy
        // carries their effect on the record.
        o->flags |= DISPOBJ_SELECTED;
        dispobj_send(o, DM_ADD_ERASE, nullptr);
        copies.push_back(tbgroup_bytes(m));
      }
      dmlist_unlock(nested);
    }
  }
  dmlist_unlock(list);
  std::vector<int32_t> ids;
  for (std::vector<uint8_t>& copy : copies) {
    // The group itself is the reference for placing each copy, so it must stay in the list until
    // its members are copied.
    const int32_t id = dmlist_insert_before(list, group_id, copy.data());
    if (!id) {
      tbgroup_take_back(list, ids);
      return false;
    }
    ids.push_back(id);
  }
  // The ids are handed over only after the last copy succeeded; a failed call leaves the caller's
  // vector unchanged.
  made->insert(made->end(), ids.begin(), ids.end());
  return true;
}

}  // namespace

void tbgroup_group() {
  // The earlier undo step goes before the selection is looked at, even when nothing gets grouped.
  tbdo_clear_undo();
  DisplayList* list = tbwind_object_list();
  if (!list || !dmlist_lock(list)) return;
  std::vector<int32_t> ids{0};
  // Ids are gathered in list order, which tbgroup_make relies on when it takes the last one as the
  // topmost source.
  for (uint8_t* m = dmlist_first(list); m; m = dmlist_next(m)) {
    if ((dispobj_of(m)->flags & kTbgroupSelectedShown) == kTbgroupSelectedShown) ids.push_back(dispobj_of(m)->id);
  }
  dmlist_unlock(list);
  if (tbgroup_make(list, ids)) tbdo_end_step(1);
}

void tbgroup_ungroup() {
  tbdo_clear_undo();
  DisplayList* list = tbwind_object_list();
  if (!list || !dmlist_lock(list)) return;
  std::vector<int32_t> groups;
  uint32_t room = 0;
  for (uint8_t* m = dmlist_first(list); m; m = dmlist_next(m)) {
    DisplayList* nested = groupobj_nested_list(m);
    if (!nested || (dispobj_of(m)->flags & kTbgroupSelectedShown) != kTbgroupSelectedShown) continue;
    groups.push_back(dispobj_of(m)->id);
    // Sums the nested bytes beyond the first 4 of each list: groups with 204 and 104 bytes used
    // ask for 300. The test keeps a shorter list from wrapping the unsigned sum.
    if (nested->used > 4) room += nested->used - 4;
  }
  dmlist_unlock(list);
  if (groups.empty()) return;
  if (!dmlist_reserve(list, room)) {
    message_alert(ALERT_CANT_ADD_OBJECT);
    return;
  }
  // Every copy is made before any group gives up its members: a copy that
  // fails takes all of them back and every group stays as it was.
  std::vector<std::vector<int32_t>> made(groups.size());
  for (size_t i = 0; i < groups.size(); ++i) {
    if (tbgroup_copy_members(list, groups[i], &made[i])) continue;
    // Group i has already taken back its own partial copies, so only the groups before it are left
    // to undo.
    for (size_t j = 0; j < i; ++j) tbgroup_take_back(list, made[j]);
    message_alert(ALERT_CANT_ADD_OBJECT);
    return;
  }
  for (size_t i = 0; i < groups.size(); ++i) {
    if (!dmlist_lock(list)) break;
    if (uint8_t* g = dmlist_find_top_level(list, groups[i])) tbgroup_dissolve(g);
    dmlist_unlock(list);
    std::vector<int32_t> record{0};
    record.insert(record.end(), made[i].begin(), made[i].end());
    // One record is made per group, but the step is closed once after the loop, so a single Undo
    // regroups them together.
    tbdo_record(6, reinterpret_cast<const uint8_t*>(record.data()), static_cast<int32_t>(record.size() * 4));
  }
  tbdo_end_step(1);
}

void tbgroup_regroup(const uint8_t* data, uint16_t length) {
  DisplayList* list = tbwind_object_list();
  if (!list) return;
  // The division drops trailing bytes that do not fill an id, and the copy below avoids reading
  // integers from a byte pointer.
  std::vector<int32_t> ids(length / 4);
  if (ids.size() < 2) return;
  std::memcpy(ids.data(), data, ids.size() * 4);
  ids[0] = 0;
  // Recording kind 5 is left to tbgroup_make, and the step stays open for the caller to close.
  tbgroup_make(list, ids);
}

void tbgroup_undo_group(const uint8_t* data, uint16_t length) {
  DisplayList* list = tbwind_object_list();
  std::vector<int32_t> ids(length / 4);
  if (!list || ids.size() < 2 || !dmlist_lock(list)) return;
  std::memcpy(ids.data(), data, ids.size() * 4);
  uint8_t* g = dmlist_find_top_level(list, ids[0]);
  DisplayList* nested = g ? groupobj_nested_list(g) : nullptr;
  if (!nested || !dmlist_lock(nested)) {
    dmlist_unlock(list);
    return;
  }
  std::vector<int32_t> record{0};
  uint8_t* member = dmlist_first(nested);
  // Members and ids are walked in parallel: tbgroup_make appended the members in the order of the
  // ids, so entry i belongs to the i-th member.
  for (size_t i = 1; i < ids.size() && member; ++i, member = dmlist_next(member)) {
    uint8_t* source = dmlist_find_top_level(list, ids[i]);
    // The member overwrites the source's record in place, which works only for equal sizes; at the
    // first mismatch the walk ends.
    if (!source || dmlist_member_size(source) != dmlist_member_size(member)) break;
    std::memcpy(source, member, static_cast<size_t>(dmlist_member_size(member)));
    // The bytes just copied include the id the member had inside the group. The source's own id is
    // put back so that it can still be found by it.
    dmlist_set_member_id(source, ids[i]);
    DisplayObject* o = dispobj_of(source);
    o->flags |= DISPOBJ_SELECTED;
    o->redraw_list = 0;
    o->erase_list = 0;
    dispobj_send(o, DM_ADD_ERASE, nullptr);
    record.push_back(ids[i]);
  }
  // The nested list must be unlocked before tbgroup_dissolve frees it.
  dmlist_unlock(nested);
  tbgroup_dissolve(dmlist_find_top_level(list, ids[0]));
  dmlist_unlock(list);
  tbdo_record(6, reinterpret_cast<const uint8_t*>(record.data()), static_cast<int32_t>(record.size() * 4));
}
