// Mouse clicks and drags; see exclick.h.
#include "engine/exclick.h"

#include "engine/exanim.h"
#include "engine/exdata.h"
#include "engine/exobj.h"
#include "engine/extrace.h"
#include "graphics/dispobj.h"
#include "graphics/dmlist.h"
#include "graphics/sim.h"
#include "platform/pwin.h"

namespace {

enum ExclickState : int32_t {
  EXCLICK_IDLE = 0,
  EXCLICK_AUTHOR_PRESS = 4,  // waiting for a move of 5 pixels
  EXCLICK_AUTHOR_DRAG = 5,
  EXCLICK_PRESS_ON_NOTHING = 8,
};

// A drag starts once the squared distance from the press reaches this.
constexpr int64_t kExclickDragStart = 25;

struct ExclickTracking {
  int32_t state = EXCLICK_IDLE;
  Point down{};
  ExObjectIdentity object{};
  Point offset{};  // the object's centre minus the point
  Rect start{};    // the object's bounds when the author's drag began
};

ExclickTracking g_exclick;

int64_t exclick_distance2(int32_t x, int32_t y) {
  const int64_t dx = int64_t{x} - g_exclick.down.x, dy = int64_t{y} - g_exclick.down.y;
  return dx * dx + dy * dy;
}

void exclick_capture() {
  if (WindowId window = sim_get_window()) pwin_set_capture(window);
}

// The drag keeps where the object was and the offset of the press from its
// centre.
void exclick_start_author_drag() {
  g_exclick.state = EXCLICK_AUTHOR_DRAG;
  DisplayObject* object = exobj_find_object(g_exclick.object.icon, g_exclick.object.role);
  if (!object) return;
  g_exclick.start = object->bounds;
  Point centre{};
  rect_get_center(object->bounds, &centre);
  g_exclick.offset = {centre.x - g_exclick.down.x, centre.y - g_exclick.down.y};
  dmlist_unlock(dispobj_presentation_list());
}

void exclick_end_author_drag() {
  DisplayObject* object = exobj_find_object(g_exclick.object.icon, g_exclick.object.role);
  if (!object) return;
  // Moves keep the extended bounds at the last step; the undo goes back to
  // where the drag began.
  object->extended_bounds = g_exclick.start;
  sim_note_object_moved(object);
  dispobj_send(object, DM_MOVED, nullptr);
  dmlist_unlock(dispobj_presentation_list());
}

}  // namespace

int32_t exclick_is_idle() { return g_exclick.state == EXCLICK_IDLE ? 1 : 0; }

void exclick_mouse_down(int32_t x, int32_t y, int32_t double_click) {
  extrace_event("click down %d %d double %d", x, y, double_click);
  if (g_exclick.state != EXCLICK_IDLE) exclick_mouse_up(x, y);
  g_exclick = ExclickTracking{};
  g_exclick.down = {x, y};
  exobj_hit_object(g_exclick.down, &g_exclick.object);
  const bool may_reposition = g_exclick.object.icon && exobj_role_is_movable(g_exclick.object.role) &&
                              (exdata_get_word(g_exclick.object.icon) & EXDATA_REPOSITION);
  g_exclick.state = may_reposition ? EXCLICK_AUTHOR_PRESS : EXCLICK_PRESS_ON_NOTHING;
  exclick_capture();
}

void exclick_mouse_move(int32_t x, int32_t y) {
  extrace_event("click move %d %d", x, y);
  switch (g_exclick.state) {
    case EXCLICK_AUTHOR_PRESS:
      if (exclick_distance2(x, y) >= kExclickDragStart) exclick_start_author_drag();
      break;
    case EXCLICK_PRESS_ON_NOTHING:
      if (exclick_distance2(x, y) > kExclickDragStart) g_exclick.state = EXCLICK_IDLE;
      break;
    default:
      break;
  }
  if (g_exclick.state == EXCLICK_AUTHOR_DRAG) {
    exanim_move_object_to(g_exclick.object.icon, g_exclick.object.role, x + g_exclick.offset.x,
                          y + g_exclick.offset.y, 0);
  }
}

void exclick_mouse_up(int32_t x, int32_t y) {
  extrace_event("click up %d %d", x, y);
  pwin_release_capture();
  if (g_exclick.state == EXCLICK_AUTHOR_DRAG) exclick_end_author_drag();
  g_exclick.state = EXCLICK_IDLE;
}

void exclick_other_button(uint32_t message, int32_t x, int32_t y) {
  extrace_event("click other %u %d %d", message, x, y);
}
