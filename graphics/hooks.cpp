// The graphics floor's hook table and its defaults; see hooks.h.
#include "graphics/hooks.h"

namespace {

int32_t no_therm_open(const char*, int32_t, int32_t) { return 0; }
void no_therm_close() {}
void no_therm_set_status(const char*) {}
void no_therm_advance(int32_t) {}
int32_t no_therm_poll_cancel() { return 0; }

void no_ex_notify_icon_change(uint32_t, const uint8_t*) {}
void no_exbutton_inset_button(uint32_t, int32_t, int32_t) {}
void no_ex_alert_once(int32_t, const char*) {}
void no_extext_refresh_icon(NodeId) {}
void no_extext_refresh_library_users(MemHandle) {}
void no_debugger_request_refresh(int32_t) {}

int no_open_is_piece_open() { return 0; }
int32_t no_open_is_piece_converted() { return 0; }
int32_t no_dlg_run_plain_modal(int32_t, WindowId, PWinDialogProc, int32_t) { return -1; }
int32_t no_dlg_plain_dialog_hook(WindowId, uint32_t, uint32_t, int32_t) { return 0; }
WindowId no_main_get_window() { return 0; }

constexpr GraphicsHooks kDefaults = {
    .therm_open = no_therm_open,
    .therm_close = no_therm_close,
    .therm_set_status = no_therm_set_status,
    .therm_advance = no_therm_advance,
    .therm_poll_cancel = no_therm_poll_cancel,
    .ex_notify_icon_change = no_ex_notify_icon_change,
    .exbutton_inset_button = no_exbutton_inset_button,
    .ex_alert_once = no_ex_alert_once,
    .extext_refresh_icon = no_extext_refresh_icon,
    .extext_refresh_library_users = no_extext_refresh_library_users,
    .debugger_request_refresh = no_debugger_request_refresh,
    .open_is_piece_open = no_open_is_piece_open,
    .open_is_piece_converted = no_open_is_piece_converted,
    .dlg_run_plain_modal = no_dlg_run_plain_modal,
    .dlg_plain_dialog_hook = no_dlg_plain_dialog_hook,
    .main_get_window = no_main_get_window,
};

}  // namespace

constinit GraphicsHooks graphics_hooks = kDefaults;

void graphics_hooks_reset() { graphics_hooks = kDefaults; }
