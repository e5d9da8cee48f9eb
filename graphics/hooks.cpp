// The graphics floor's hook table and its defaults; see hooks.h.
#include "graphics/hooks.h"

namespace {


// Gives each entry of the hook table a function that does nothing and makes that set the table's
// starting value, so that a call through an unfilled entry is harmless.
void no_ex_notify_icon_change(uint32_t, const uint8_t*) {}
void no_exbutton_inset_button(uint32_t, int32_t, int32_t) {}
void no_ex_alert_once(int32_t, const char*) {}
void no_extext_refresh_icon(NodeId) {}
void no_extext_refresh_library_users(MemHandle) {}
void no_debugger_request_refresh(int32_t) {}

constexpr GraphicsHooks kDefaults = {
    .ex_notify_icon_change = no_ex_notify_icon_change,
    .exbutton_inset_button = no_exbutton_inset_button,
    .ex_alert_once = no_ex_alert_once,
    .extext_refresh_icon = no_extext_refresh_icon,
    .extext_refresh_library_users = no_extext_refresh_library_users,
    .debugger_request_refresh = no_debugger_request_refresh,
};

}  // namespace

// Initialised at compile time, so static constructors elsewhere already find callable entries.
constinit GraphicsHooks graphics_hooks = kDefaults;

void graphics_hooks_reset() { graphics_hooks = kDefaults; }
