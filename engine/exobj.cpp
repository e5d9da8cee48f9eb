// The engine's display objects; see exobj.h.
#include "engine/exobj.h"

#include <cstring>

#include "engine/exclock.h"
#include "engine/extrace.h"
#include "graphics/dmlist.h"

namespace {

const uint8_t* part_end(const DisplayObject* object) {
  return reinterpret_cast<const uint8_t*>(object) + object->size;
}

bool has_part(const DisplayObject* object) {
  return object->size >= static_cast<int32_t>(sizeof(DisplayObject)) + EXOBJ_PART_SIZE;
}

}  // namespace

bool exobj_identity(const DisplayObject* object, ExObjectIdentity* out) {
  if (!object || !has_part(object)) return false;
  const uint8_t* end = part_end(object);
  int32_t icon;
  std::memcpy(&icon, end - EXOBJ_ICON_FROM_END, sizeof icon);
  out->icon = static_cast<NodeId>(icon);
  std::memcpy(&out->role, end - EXOBJ_ROLE_FROM_END, sizeof out->role);
  std::memcpy(&out->sequence, end - EXOBJ_SEQUENCE_FROM_END, sizeof out->sequence);
  return true;
}

void exobj_set_identity(uint8_t* record, int32_t size, const ExObjectIdentity& identity) {
  if (size < static_cast<int32_t>(sizeof(DisplayObject)) + EXOBJ_PART_SIZE) return;
  uint8_t* end = record + size;
  int32_t icon = static_cast<int32_t>(identity.icon);
  std::memcpy(end - EXOBJ_ICON_FROM_END, &icon, sizeof icon);
  std::memcpy(end - EXOBJ_ROLE_FROM_END, &identity.role, sizeof identity.role);
  std::memcpy(end - EXOBJ_SEQUENCE_FROM_END, &identity.sequence, sizeof identity.sequence);
}

DisplayObject* exobj_find_object(NodeId icon, int16_t role) {
  DisplayList* list = dispobj_presentation_list();
  if (!dmlist_lock(list)) return nullptr;
  for (uint8_t* m = dmlist_first(list); m; m = dmlist_next(m)) {
    ExObjectIdentity id;
    if (exobj_identity(dispobj_of(m), &id) && id.icon == icon && id.role == role) return dispobj_of(m);
  }
  dmlist_unlock(list);
  return nullptr;
}

int32_t exobj_send_object_message(NodeId icon, int16_t role, uint32_t message, DisplayMessageBlock* block) {
  DisplayObject* object = exobj_find_object(icon, role);
  if (!object) return 0;
  int32_t answer = dispobj_send(object, message, block);
  dmlist_unlock(dispobj_presentation_list());
  return answer;
}

int32_t exobj_get_object_centre(NodeId icon, int16_t role, Point* centre) {
  DisplayObject* object = exobj_find_object(icon, role);
  if (!object) return 0;
  rect_get_center(object->bounds, centre);
  dmlist_unlock(dispobj_presentation_list());
  return 1;
}

void exobj_refresh_icon(NodeId, int32_t, NodeId, int32_t) {}

void exobj_erase_object(NodeId icon, int16_t role) {
  extrace_event("erase object icon %08X role %d", icon, role);
  if (role == EXCLOCK_ROLE) exclock_erase(icon);
}

void exobj_erase_range(int32_t first, int32_t last) {
  extrace_event("erase objects %d to %d", first, last);
}
