// The defaults of the shell services' hook table: each answers as if
// nothing above the services were there, and none of them fails.
#include "desk/svchooks.h"

namespace {

void svchooks_no_menus() {}
int32_t svchooks_no_help(WindowId, uint32_t, uint32_t, int32_t, int32_t* result) {
  if (result) *result = 0;
  return 0;
}
TbarId svchooks_no_toolbar() { return 0; }
WindowId svchooks_no_toolbar_window(TbarId) { return 0; }
int32_t svchooks_toolbar_zero(TbarId) { return 0; }
void svchooks_toolbar_nothing(TbarId) {}
void svchooks_toolbar_allow_nothing(TbarId, int32_t) {}
int32_t svchooks_no_display_editor(NodeId) { return 0; }
WindowId svchooks_no_dialog(int32_t, NodeId, const PPoint*, WindowId) { return 0; }
WindowId svchooks_no_map(NodeId, WindowId) { return 0; }

constexpr ShellServiceHooks kSvchooksDefaults = {
    .nmenu_mark_for_update = svchooks_no_menus,
    .help_window_hook = svchooks_no_help,
    .tbar_current = svchooks_no_toolbar,
    .tbar_get_window = svchooks_no_toolbar_window,
    .tbar_is_shown = svchooks_toolbar_zero,
    .tbar_get_height = svchooks_toolbar_zero,
    .tbar_refresh_buttons = svchooks_toolbar_nothing,
    .tbar_allow_show = svchooks_toolbar_allow_nothing,
    .image_open_display = svchooks_no_display_editor,
    .dlg_open_modeless_at = svchooks_no_dialog,
    .map2_open_window = svchooks_no_map,
};

}  // namespace

ShellServiceHooks shell_service_hooks = kSvchooksDefaults;

void shell_service_hooks_reset() {
  shell_service_hooks = kSvchooksDefaults;
}
