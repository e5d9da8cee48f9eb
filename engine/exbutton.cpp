// Push-button objects: nothing is measured yet, so a rectangle stays as it
// is, and no button object is shown, so none is on screen.
#include "engine/exbutton.h"

#include "engine/extrace.h"
#include "graphics/rect.h"
#include "model/node.h"

void exbutton_fit_to_style(uint32_t, int32_t) {}

bool exbutton_get_button_rect(uint32_t, int32_t, Rect*) { return false; }

void exbutton_set_button_rect(uint32_t icon, int32_t role, const Rect& rect) {
  if (role == 1) node_set_response_rect(icon, &rect);
}

void exbutton_refresh_button(uint32_t) {}

void exbutton_apply_pending() {}

void exbutton_create(uint32_t icon, int32_t role, int32_t) {
  extrace_event("button icon %08X role %d", icon, role);
}

void exbutton_set_continue_enabled(uint32_t icon, int32_t enabled) {
  extrace_event("button icon %08X enabled %d", icon, enabled ? 1 : 0);
}
