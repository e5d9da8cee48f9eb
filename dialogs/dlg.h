// The dialog framework's entry points for plain dialogs: dialogs with their
// own dialog procedures (alerts, print options, ...) that join the window
// registry through one shared hook.
//
// Invariant: the hook registers a plain dialog under the template id that
// the runner is running, and the remembered id is restored when a run ends,
// so nested plain dialogs each register under their own template.
#pragma once

#include <cstdint>

#include "platform/pwin.h"

// Notices to framework dialogs.
constexpr int32_t DLG_NOTICE_TITLE_CHANGED = 46;  // block: the icon's NodeId

// Sends a notice to every open framework dialog. Framework dialogs do not
// exist yet, so no dialog receives it.
void dlg_broadcast(int32_t notice, const void* block);

// Runs plain dialog template_id modally, owned by owner (0: the main
// window), with the dialog procedure and the parameter its
// MSG_INITDIALOG gets; the dialog's result, -1 when it cannot be shown.
int32_t dlg_run_plain_modal(int32_t template_id, WindowId owner, PWinDialogProc proc, int32_t param);
// Called first by plain dialog procedures for every message: at
// MSG_INITDIALOG registers the dialog (kind = the template id being run,
// value = lparam), at MSG_DESTROY unregisters it. Answers 0.
int32_t dlg_plain_dialog_hook(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam);
