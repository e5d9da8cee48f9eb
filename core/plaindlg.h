// The plain dialogs: a modal dialog made from a template and run with a
// dialog procedure, and the message handling that every plain dialog's
// procedure passes its messages to first (help, placement, the shared
// keys). The dialog framework owns both and installs them whole at start-up
// (dlg_install_plain_dialogs in dialogs/dlg.cpp, called by the shell's
// start-up fill); until then no dialog can be shown: plaindlg_run_modal
// answers -1 and the shared handling does nothing (0).
#pragma once

#include <cstdint>

#include "platform/pwin.h"

struct PlainDialogService {
  // Runs a plain modal dialog; its answer, -1 when it fails.
  int32_t (*run_modal)(int32_t template_id, WindowId owner, PWinDialogProc proc, int32_t param);
  // The plain dialogs' shared message handling.
  int32_t (*dialog_hook)(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam);
};

// Puts the service in place (copied; a null entry keeps its default).
void plaindlg_install(const PlainDialogService& service);
// Goes back to the defaults.
void plaindlg_reset();
// The service in place (tests copy it, change an entry and install the copy).
const PlainDialogService& plaindlg_service();

int32_t plaindlg_run_modal(int32_t template_id, WindowId owner, PWinDialogProc proc, int32_t param);
int32_t plaindlg_dialog_hook(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam);
