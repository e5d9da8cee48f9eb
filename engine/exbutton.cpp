// Push-button objects: nothing is measured yet, so a rectangle stays as it
// is, and no button object is shown, so none is on screen; see exbutton.h.
#include "engine/exbutton.h"

#include "engine/exexec.h"
#include "engine/exkernel.h"
#include "engine/exques.h"
#include "engine/extrace.h"
#include "graphics/rect.h"
#include "model/node.h"

namespace {

void exbutton_trace_enabled(uint32_t icon, int32_t enabled) {
  extrace_event("button icon %08X enabled %d", icon, enabled ? 1 : 0);
}

}  // namespace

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

void exbutton_set_continue_enabled(uint32_t icon, int32_t enabled) { exbutton_trace_enabled(icon, enabled); }

void exbutton_create_outline(NodeId response) { extrace_event("outline icon %08X", response); }

void exbutton_set_enabled(NodeId response, int32_t enabled) { exbutton_trace_enabled(response, enabled); }

void exbutton_set_armed(NodeId response, int32_t armed) {
  extrace_event("button icon %08X armed %d", response, armed ? 1 : 0);
}

void exbutton_place_area(NodeId response, int32_t measured) {
  extrace_event("place area icon %08X measured %d", response, measured ? 1 : 0);
}

void exbutton_press(NodeId icon, int32_t role) {
  if (role == 1) {
    exques_match_by_icon(icon);
  } else if (node_get_type(icon) == NODE_WAIT && exkernel_current_icon() == icon) {
    exexec_wait_end(icon);
  } else if (exkernel_current_icon() == icon) {
    exkernel_continue_paused(1);
  }
}

void exbutton_flash(NodeId icon, int32_t role) { exbutton_press(icon, role); }

int32_t exbutton_default(NodeId*, int32_t*) { return 0; }

void exbutton_forget_default() {}

int32_t exbutton_is_enabled(NodeId, int32_t) { return 0; }

