// Moving the engine's display objects; see exanim.h.
#include "engine/exanim.h"

#include <cstring>

#include "engine/exeval.h"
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
  dispobj_send(object, DM_STORE_EXTENDED, nullptr);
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

Fixed exanim_fraction_of(NodeId icon, uint16_t value_property, uint16_t base_property, uint16_t end_property,
                         double* base, double* end) {
  const double value = exeval_get_real(icon, value_property, 0.0);
  *base = exeval_get_real(icon, base_property, 0.0);
  *end = exeval_get_real(icon, end_property, 0.0);
  if (*base == *end) return FIXED_ONE;
  return fixed_from_real((value - *base) / (*end - *base));
}

Fixed exanim_apply_line_option(Fixed fraction, int32_t option) {
  switch (option) {
    case EXANIM_STOP_AT_ENDS:
      return fraction < 0 ? 0 : fraction > FIXED_ONE ? FIXED_ONE : fraction;
    case EXANIM_LOOP:
      return fraction < 0 || fraction > FIXED_ONE ? (fraction & 0xFFFF) : fraction;
    default:
      return fraction;
  }
}

int32_t exanim_get_settings(NodeId icon, int16_t role, MotionSettings* out) {
  *out = MotionSettings{};
  DisplayObject* object = exobj_find_object(icon, role);
  if (!object) return 0;
  std::memcpy(out, exobj_tail(object)->motion_data, sizeof *out);
  dmlist_unlock(dispobj_presentation_list());
  return 1;
}

void exanim_set_settings(NodeId icon, int16_t role, const MotionSettings& settings, NodeId placing_icon) {
  DisplayObject* object = exobj_find_object(icon, role);
  if (!object) return;
  EngineObjectTail* tail = exobj_tail(object);
  std::memcpy(tail->motion_data, &settings, sizeof settings);
  tail->placing_icon = placing_icon;
  dmlist_unlock(dispobj_presentation_list());
}
