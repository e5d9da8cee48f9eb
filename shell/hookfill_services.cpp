// Fills the hook table of the shell's services (desk/svchooks.h) with the
// functions of the floors above that answer it.
#include "shell/hookfill.h"

#include "dialogs/dlg.h"
#include "flowline/image.h"
#include "flowline/map2.h"
#include "flowline/tbar.h"
#include "shell/help.h"
#include "shell/mainwnd.h"
#include "shell/nmenu.h"
#include "shell/open.h"
#include "desk/svchooks.h"

void hookfill_services() {
  ShellServiceHooks& h = shell_service_hooks;
  h.nmenu_mark_for_update = nmenu_mark_for_update;
  h.help_window_hook = help_window_hook;
  h.tbar_current = tbar_current;
  h.tbar_get_window = tbar_get_window;
  h.tbar_is_shown = tbar_is_shown;
  h.tbar_get_height = tbar_get_height;
  h.tbar_refresh_buttons = tbar_refresh_buttons;
  h.tbar_allow_show = tbar_allow_show;
  h.image_open_display = image_open_display;
  h.dlg_open_modeless_at = dlg_open_modeless_at;
  h.map2_open_window = map2_open_window;
}
