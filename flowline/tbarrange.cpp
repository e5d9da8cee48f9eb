// Stacking commands; see tbarrange.h.
#include "flowline/tbarrange.h"

#include <cstring>
#include <vector>

#include "core/message.h"
#include "flowline/tbdo.h"
#include "flowline/tbwind.h"
#include "graphics/dispobj.h"
#include "resources/alertids.h"

namespace {

// Restacks the selected shown objects by copying each to its new place and leaving the original
// behind, so a move is a pair of ids that can be replayed. tbarrange_move collects the ids first,
// then handles one object at a time, unlocking the list before it adds the copy. tbarrange_undo
// takes such a pair and records it swapped, so that a further replay reverses it.
constexpr uint16_t kTbarrangeSelectedShown = DISPOBJ_SELECTED | DISPOBJ_SHOWN;

// Moves the selected shown objects: to the top (front) or in front of the
// bottommost object.
void tbarrange_move(bool front) {
  tbdo_clear_undo();
  DisplayList* list = tbwind_object_list();
  if (!list || !dmlist_lock(list)) return;
  uint8_t* top = dmlist_last(list);
  uint8_t* bottom = dmlist_first(list);
  const int32_t top_id = top ? dispobj_of(top)->id : 0;
  const int32_t bottom_id = bottom ? dispobj_of(bottom)->id : 0;
  std::vector<int32_t> ids;
  for (uint8_t* m = bottom; m; m = dmlist_next(m)) {
    if (front && dispobj_of(m)->id == top_id) break;
    if ((dispobj_of(m)->flags & kTbarrangeSelectedShown) == kTbarrangeSelectedShown) ids.push_back(dispobj_of(m)->id);
  }
  dmlist_unlock(list);
  // Working from the bottom up keeps the order of the moved objects: in 1, 2, 3 with 2 and 3 sent
  // to the back, both copies go in before 1, giving 2, 3, 1 apart from the originals left behind.
  for (int32_t id : ids) {
    if (!dmlist_lock(list)) break;
    uint8_t* m = dmlist_find_top_level(list, id);
    std::vector<uint8_t> copy(m, m + dmlist_member_size(m));
    dispobj_of(copy.data())->redraw_list = 0;
    dispobj_of(copy.data())->erase_list = 0;
    dmlist_unlock(list);
    const int32_t made = front ? dmlist_append(list, copy.data()) : dmlist_insert_before(list, bottom_id, copy.data());
    if (!made) {
      // tbarrange_undo records as it replays, so the undo information is cleared again afterwards.
      tbdo_undo();
      tbdo_clear_undo();
      message_alert(ALERT_CANT_ADD_OBJECT);
      return;
    }
    if (!dmlist_lock(list)) break;
    if (uint8_t* c = dmlist_find_top_level(list, made)) dispobj_send(dispobj_of(c), DM_ADD_ERASE, nullptr);
    if (uint8_t* o = dmlist_find_top_level(list, id)) tbdo_leave_behind(dispobj_of(o));
    dmlist_unlock(list);
    const int32_t record[2] = {id, made};
    tbdo_record(7, reinterpret_cast<const uint8_t*>(record), sizeof record);
  }
  tbdo_end_step(1);
}

}  // namespace

void tbarrange_bring_to_front() { tbarrange_move(true); }

void tbarrange_send_to_back() { tbarrange_move(false); }

void tbarrange_undo(int32_t a, int32_t b) {
  DisplayList* list = tbwind_object_list();
  if (!list || !dmlist_lock(list)) return;
  uint8_t* before = dmlist_find_top_level(list, a);
  uint8_t* copy = dmlist_find_top_level(list, b);
  if (before && copy && dmlist_member_size(before) == dmlist_member_size(copy)) {
    std::memcpy(before, copy, static_cast<size_t>(dmlist_member_size(copy)));
    // The copied bytes brought the id b along, so a is put back.
    dmlist_set_member_id(before, a);
    DisplayObject* o = dispobj_of(before);
    o->flags |= DISPOBJ_SELECTED;
    o->redraw_list = 0;
    o->erase_list = 0;
    dispobj_send(o, DM_ADD_ERASE, nullptr);
    tbdo_leave_behind(dispobj_of(copy));
    const int32_t record[2] = {b, a};
    dmlist_unlock(list);
    tbdo_record(7, reinterpret_cast<const uint8_t*>(record), sizeof record);
    return;
  }
  dmlist_unlock(list);
}
