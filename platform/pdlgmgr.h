// The dialog manager: dialogs made from templates (compiled in, or given at
// run time), the dialog window's procedure, the dialog keys
// (pwin_is_dialog_message) and the modal loop. Its entry points for other
// modules are the pwin_ dialog functions declared in pwin.h; what is here
// is for the platform's own modules (the message boxes of pmodal).
//
// A modal loop asks the modal answers (pmodal) what the person does, and
// presses the answer through its control, so that the notices the dialog
// procedure gets are the controls' own; scripted values are entered into
// their controls first. With a desktop back end (one that gives input) and
// no scripted answer waiting, it reads the queue instead until the dialog
// ends, handing the dialog its keys.
//
// Invariant: the dialog procedure sees every message sent to its dialog
// from MSG_INITDIALOG up to and including MSG_DESTROY, and none after.
#pragma once

#include <cstdint>
#include <span>

#include "platform/pmodal.h"
#include "platform/pres.h"
#include "platform/pwin.h"

// Runs a dialog made from a template given at run time: the header's fields
// (its own items list is not read) and the items, otherwise as
// pwin_run_modal_dialog. With a message box's question (kind, caption, text
// and style), the questions asked are that one with the dialog's buttons,
// and a scripted answer that names no shown control is unexpected and
// presses the default button instead of failing the dialog.
int32_t pdlgmgr_run_modal(const ResDialog& header, std::span<const ResDialogItem> items, WindowId owner,
                          PWinDialogProc proc, int32_t param, const PModalQuestion* message_box);
// Makes a modeless dialog from a template given at run time, as
// pwin_create_dialog does from a compiled one.
WindowId pdlgmgr_create_modeless(const ResDialog& header, std::span<const ResDialogItem> items, WindowId owner,
                                 PWinDialogProc proc, int32_t param);
