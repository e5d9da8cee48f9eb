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
#include "desk/winda.h"

namespace {

// The windows the authoring windows' opener makes above it: the display
// editor (flowline/image), the modeless dialogs (dialogs/dlg), the map
// windows (flowline/map2).
constexpr WindaOpeners kHookfillOpeners = {
    .display_editor = image_open_display, .modeless_dialog = dlg_open_modeless_at, .map_window = map2_open_window};

}  // namespace

void hookfill_services() {
  ShellServiceHooks& h = shell_service_hooks;
  h.nmenu_mark_for_update = nmenu_mark_for_update;
  h.help_window_hook = help_window_hook;
  winda_set_openers(&kHookfillOpeners);
  tbar_install();
}
