// The presentation's screen updates; see exwind.h.
#include "engine/exwind.h"

#include "engine/extrace.h"
#include "graphics/dispobj.h"
#include "graphics/rlist.h"
#include "graphics/screen.h"
#include "graphics/sim.h"
#include "platform/pwin.h"

namespace {

// The layers of the screen's update lists.
constexpr int32_t kExwindLayers[] = {DISPOBJ_BACK_LAYER, DISPOBJ_MIDDLE_LAYER, DISPOBJ_FRONT_LAYER};

struct ExwindTransition {
  int32_t code = -1;
  uint32_t icon = 0;
  uint16_t tag = 0;
};

ExwindTransition g_exwind_transition;

}  // namespace

int32_t exwind_set_transition(int32_t code, uint32_t icon, uint16_t tag) {
  g_exwind_transition = ExwindTransition{code, icon, tag};
  return 0;
}

void exwind_reset_transition() { exwind_set_transition(EXWIND_NO_TRANSITION, 0, 0); }

int32_t exwind_get_transition() { return g_exwind_transition.code; }

uint32_t exwind_get_transition_icon() { return g_exwind_transition.icon; }

void exwind_erase_all() { extrace_event("erase all"); }

bool exwind_updates_pending() {
  for (int32_t layer : kExwindLayers) {
    if (rlist_count(screen_layer_list(layer)) > 0) return true;
  }
  return false;
}

void exwind_update_screen() {
  if (!sim_get_window() || !exwind_updates_pending()) return;
  const int32_t code = g_exwind_transition.code > 0 ? g_exwind_transition.code : 0;
  extrace_event("update transition %d", code);
  screen_update_window();
  g_exwind_transition = ExwindTransition{};
}

void exwind_invalidate_all() {
  WindowId window = sim_get_window();
  PRect client{0, 0, 0, 0};
  if (!window || !pwin_get_client_rect(window, &client)) return;
  int32_t x = 0, y = 0;
  screen_get_scroll_origin(&x, &y);
  // The back layer's list feeds the two above it.
  screen_invalidate_rect(Rect{x, y, x + client.right - client.left, y + client.bottom - client.top},
                         DISPOBJ_BACK_LAYER);
}
