// Plain modal dialogs and their shared hook.
#include "dialogs/dlg.h"

#include "shell/wnd.h"

namespace {
// The template id of the plain dialog being run, for the hook.
int32_t g_plain_template = 0;
}  // namespace

int32_t dlg_run_plain_modal(int32_t template_id, WindowId owner, PWinDialogProc proc, int32_t param) {
  if (template_id < 0 || template_id > 0xFFFF) return -1;
  // The main window does not exist yet, so a dialog without an owner has none.
  int32_t outer = g_plain_template;
  g_plain_template = template_id;
  struct Restore {
    int32_t id;
    ~Restore() { g_plain_template = id; }
  } restore{outer};
  return pwin_run_modal_dialog(static_cast<uint16_t>(template_id), owner, proc, param);
}

int32_t dlg_plain_dialog_hook(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  (void)wparam;
  if (message == MSG_INITDIALOG) {
    // The optional 3-D controls library never exists on this host
    // (qzpctl3d_is_active), so there is no 3-D look to add.
    wnd_register(window, static_cast<int16_t>(g_plain_template), lparam);
  } else if (message == MSG_DESTROY) {
    wnd_unregister(window);
  }
  return 0;
}

void dlg_broadcast(int32_t notice, const void* block) {
  // No framework dialog is ever open yet.
  (void)notice;
  (void)block;
}
