// Dragging display objects; see exmotion.h.
#include "engine/exmotion.h"

#include "engine/exanim.h"
#include "engine/exobj.h"
#include "graphics/rect.h"

namespace {

struct ExmotionDrag {
  bool on = false;
  NodeId icon = 0;
  int16_t role = 0;
  Point offset{};  // the object's centre minus the point where the drag began
  int32_t track = 0;
};

ExmotionDrag g_exmotion_drag;

}  // namespace

void exmotion_start_drag(NodeId icon, int16_t role, int32_t x, int32_t y, int32_t track) {
  g_exmotion_drag = ExmotionDrag{};
  Point centre{};
  if (!exobj_get_object_centre(icon, role, &centre)) return;
  g_exmotion_drag = ExmotionDrag{true, icon, role, {centre.x - x, centre.y - y}, track};
}

void exmotion_drag_to(int32_t x, int32_t y) {
  const ExmotionDrag& drag = g_exmotion_drag;
  if (!drag.on) return;
  exanim_move_object_to(drag.icon, drag.role, x + drag.offset.x, y + drag.offset.y, 0);
}

void exmotion_end_drag() { g_exmotion_drag = ExmotionDrag{}; }

int32_t exmotion_dragging(NodeId* icon, int16_t* role) {
  if (icon) *icon = g_exmotion_drag.icon;
  if (role) *role = g_exmotion_drag.role;
  return g_exmotion_drag.on ? 1 : 0;
}
