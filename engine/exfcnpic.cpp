// The drawn-pictures object; see exfcnpic.h.
#include "engine/exfcnpic.h"

#include <vector>

#include "engine/exobj.h"
#include "graphics/dmlist.h"
#include "graphics/groupobj.h"
#include "model/node.h"

namespace {

// The member that took the last press; 0 when none did.
int32_t g_exfcnpic_pressed = 0;

// The members' ids from the top of the stacking order down: sending a
// message may change the list, so the walk keeps ids, not addresses.
std::vector<int32_t> exfcnpic_ids_top_down(DisplayList* members) {
  std::vector<int32_t> ids;
  if (!members || !members->block) return ids;
  dmlist_lock(members);
  for (uint8_t* m = dmlist_last(members); m; m = dmlist_prev(m)) ids.push_back(dmlist_member_id(m));
  dmlist_unlock(members);
  return ids;
}

// Sends the message to the member of that id, when it still exists: its
// answer, else 0.
int32_t exfcnpic_send_member(DisplayList* members, int32_t id, uint32_t message, DisplayMessageBlock* block) {
  if (!members || !members->block || !id) return 0;
  dmlist_lock(members);
  uint8_t* member = dmlist_find_top_level(members, id);
  const int32_t answer = member ? dispobj_send(dispobj_of(member), message, block) : 0;
  dmlist_unlock(members);
  return answer;
}

// Message 6: the first member hit from the top takes the press.
int32_t exfcnpic_press(DisplayList* members, DisplayMessageBlock* block) {
  g_exfcnpic_pressed = 0;
  for (int32_t id : exfcnpic_ids_top_down(members)) {
    DisplayMessageBlock probe{};
    if (block) {
      probe.x = block->x;
      probe.y = block->y;
    }
    if (!exfcnpic_send_member(members, id, DM_HIT, &probe)) continue;
    const int32_t answer = exfcnpic_send_member(members, id, DM_MOUSE_DOWN, block);
    if (answer) g_exfcnpic_pressed = id;
    return answer;
  }
  return 0;
}

}  // namespace

DisplayList* exfcnpic_members(DisplayObject* object) {
  // The engine tail follows the kind data: a record too short for both
  // holds no list (its bytes there belong to the tail).
  if (!object || object->size < GROUPOBJ_RECORD_SIZE + EXOBJ_TAIL_SIZE) return nullptr;
  return reinterpret_cast<DisplayList*>(dispobj_bytes(object) + sizeof(DisplayObject));
}

DisplayObject* exfcnpic_get_object(NodeId icon, uint16_t pass_mask) {
  if (DisplayObject* found = exobj_find_object(icon, EXOBJ_ROLE_PICTURES)) return found;
  uint8_t record[GROUPOBJ_RECORD_SIZE + EXOBJ_TAIL_SIZE] = {};
  dispobj_init_record(record, GROUPOBJ_RECORD_SIZE, exobj_kind_procedure(EXOBJ_KIND_PICTURES), DISPOBJ_ENGINE_FLAGS,
                      Rect{});
  dmlist_init(reinterpret_cast<DisplayList*>(record + sizeof(DisplayObject)));
  if (!exobj_create_object(record, exobj_kind_procedure(EXOBJ_KIND_PICTURES), icon, EXOBJ_ROLE_PICTURES, pass_mask,
                           0))
    return nullptr;
  DisplayObject* object = exobj_find_object(icon, EXOBJ_ROLE_PICTURES);
  if (object) exobj_tail(object)->erasable = node_get_attr(icon, NODE_ATTR_PREVENT_ERASE) ? 0 : 1;
  return object;
}

int32_t exfcnpic_object_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  DisplayList* members = exfcnpic_members(object);
  if (!members) return dispobj_plain_proc(object, message, block);
  switch (message) {
    case DM_MOUSE_MOVED:
    case DM_MOUSE_UP: return exfcnpic_send_member(members, g_exfcnpic_pressed, message, block);
    case DM_MOUSE_DOWN: return exfcnpic_press(members, block);
    case DM_TIMER:
    case DM_SUSPENDED:
    case DM_RESUMED:
      for (int32_t id : exfcnpic_ids_top_down(members)) exfcnpic_send_member(members, id, message, block);
      return 0;
    case DM_BEFORE_PURGE:
      if (members->block) dispobj_purge_erased(members, 0);
      return groupobj_object_proc(object, message, block);
    default: return groupobj_object_proc(object, message, block);
  }
}
