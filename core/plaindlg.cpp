// The plain dialogs' service: defaults until the dialog framework installs
// its own.
#include "core/plaindlg.h"

namespace {

int32_t plaindlg_no_dialog(int32_t, WindowId, PWinDialogProc, int32_t) { return -1; }
int32_t plaindlg_no_hook(WindowId, uint32_t, uint32_t, int32_t) { return 0; }

constexpr PlainDialogService kPlaindlgDefaults{plaindlg_no_dialog, plaindlg_no_hook};
// Starts with both defaults, and install and reset never store a null here, so the forwarding
// calls below need no null check.
PlainDialogService g_plaindlg = kPlaindlgDefaults;

}  // namespace

void plaindlg_install(const PlainDialogService& service) {
  // A null entry falls back to the default, not to the entry installed before: a service with only
  // run_modal set puts plaindlg_no_hook back.
  g_plaindlg.run_modal = service.run_modal ? service.run_modal : kPlaindlgDefaults.run_modal;
  g_plaindlg.dialog_hook = service.dialog_hook ? service.dialog_hook : kPlaindlgDefaults.dialog_hook;
}

void plaindlg_reset() { g_plaindlg = kPlaindlgDefaults; }

// The reference is to the live table and shows later installs and resets, so restoring the present
// entries needs a copy taken beforehand.
const PlainDialogService& plaindlg_service() { return g_plaindlg; }

int32_t plaindlg_run_modal(int32_t template_id, WindowId owner, PWinDialogProc proc, int32_t param) {
  return g_plaindlg.run_modal(template_id, owner, proc, param);
}

int32_t plaindlg_dialog_hook(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  return g_plaindlg.dialog_hook(window, message, wparam, lparam);
}
