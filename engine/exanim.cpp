// Moving the engine's display objects; see exanim.h.
#include "engine/exanim.h"

#include "engine/exobj.h"
#include "engine/extrace.h"
#include "graphics/dmlist.h"

void exanim_move_object_to(NodeId icon, int16_t role, int32_t x, int32_t y, int32_t /*time*/) {
  DisplayObject* object = exobj_find_object(icon, role);
  if (!object) return;
  DisplayMessageBlock block{};
  block.rect = object->bounds;
  rect_center_on_point({x, y}, &block.rect);
  dispobj_send(object, DM_ADD_ERASE, nullptr);
  dispobj_send(object, DM_SET_BOUNDS, &block);
  dispobj_send(object, DM_ADD_ERASE, nullptr);
  dmlist_unlock(dispobj_presentation_list());
}

void exanim_start_task() {}

void exanim_release_motion(DisplayObject*) {}

void exanim_pause_stopwatch(DisplayObject*, int32_t) {}

void exanim_transfer_motion(DisplayObject*, uint32_t, DisplayMessageBlock*) {}

int32_t exanim_motion_icon_execute(NodeId icon) {
  extrace_event("motion icon %08X", icon);
  return 0;
}
