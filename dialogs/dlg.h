// The dialog framework's entry points for plain dialogs: dialogs with their
// own dialog procedures (alerts, print options, ...) that join the window
// registry through one shared hook.
//
// Invariant: the hook registers a plain dialog under the template id that
// the runner is running, and the remembered id is restored when a run ends,
// so nested plain dialogs each register under their own template.
#pragma once

#include <cstdint>

#include "core/errcode.h"
#include "platform/pmem.h"
#include "platform/pwin.h"

using NodeId = uint32_t;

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

// 1 while a dialog that blocks the rest of the program is open: a plain
// dialog or window of kind 220 to 230 in the window list (framework
// dialogs, which may be independent of the program, come later).
int32_t dlg_is_blocking_dialog_open();
// The active modeless framework dialog, 0 when none (none exists yet).
WindowId dlg_get_active_modeless();
// Opens modeless framework dialog dialog_id for the context at the
// position (null: its own), behind the window given (0: in front), and
// answers its window. No framework dialog exists yet: 0, nothing opened.
WindowId dlg_open_modeless_at(int32_t dialog_id, NodeId context, const PPoint* position, WindowId behind);

// Called with the source position and length of a compile error, so the
// caller can select that range in the text it compiled.
using DlgCompileErrorFn = void (*)(int32_t position, int32_t length, void* data);

// Compiles the text for the icon (statement_mode: as a calculation, else
// an expression). 0 with the new block and its size in *block and *size.
// On an error: no block; the callback (when given) gets the error's range
// before the error is reported and once more after; the report is alert 1
// with the compiler's text for the error; the error's range is left in
// *error_position and *error_length; the error is answered.
ErrorCode dlg_compile_expression(NodeId icon, const char* text, MemHandle* block, int32_t* size,
                                 int32_t statement_mode, int32_t* error_position, int32_t* error_length,
                                 DlgCompileErrorFn on_error, void* data);

// ---- what the menus ask of framework dialogs ----------------------------

struct TextAttributes;
// Whether the window is a framework dialog (registry kind 100 to 200).
bool dlg_is_dialog_window(WindowId window);
// The subset of the mask that the dialog can do now: 1 Undo, 2 Cut,
// 4 Copy, 8 Paste, 0x10 Clear, 0x20 Select All, 0x40 Font, 0x80 Size,
// 0x100 Style, 0x200 Color, 0x400 Show Grid; 0 for any other window.
uint32_t dlg_query_commands(WindowId window, uint32_t mask);
// The dialog's text attributes and the mask of what is valid (0 for any
// other window).
uint32_t dlg_query_text_attributes(WindowId window, TextAttributes* out);
// Until framework dialogs answer for themselves, a test sets what a
// registered framework dialog window answers (nothing unless set; null
// attributes forget them).
void dlg_set_command_answer(WindowId window, uint32_t commands);
void dlg_set_text_attributes_answer(WindowId window, const TextAttributes* attributes, uint32_t mask);
void dlg_reset_answers();

// ---- The dispatcher's actions on framework dialogs ----------------------
// Dialog messages the dispatcher sends.
constexpr int32_t DLG_MSG_COMMAND = 29;     // a menu command ran (argument: its id)
constexpr int32_t DLG_MSG_CUT = 40;         // 41 copy, 42 paste, 43 clear, 44 undo, 45 select all
constexpr int32_t DLG_MSG_SELECT_ALL = 45;
// Until framework dialogs exist a framework dialog is any window of the
// registry with a kind from 100 to 200, and what it is sent goes to the
// recorder a test sets (none: the message is dropped, answer 0).
using DlgMessageRecorder = int32_t (*)(WindowId dialog, int32_t dialog_id, int32_t message, uint32_t argument);
void dlg_set_message_recorder(DlgMessageRecorder recorder);
// Sends a dialog message with its argument to a framework dialog; the
// dialog's answer.
int32_t dlg_send_message(WindowId dialog, int32_t message, uint32_t argument);
// Cut 202, Copy 203, Paste 204, Clear 205, Undo 201 and Select All 208 as
// dialog messages 40, 41, 42, 43, 44 and 45.
void dlg_forward_edit_command(WindowId dialog, uint32_t command);
// A font name, size or style word for the dialog's text. Until framework
// dialogs exist no dialog takes text attributes: nothing happens.
void dlg_set_font(WindowId dialog, const char* face);
void dlg_set_font_size(WindowId dialog, int32_t size);
void dlg_set_text_style(WindowId dialog, int32_t style);

// ---- The dispatcher's grid notice ------------------------------------------
// Tells a framework dialog that the grid is now shown or hidden. Until
// framework dialogs exist the notice is only kept: the last dialog told and
// the state it was told (-1 before any).
void dlg_note_grid_shown(WindowId dialog, bool shown);
WindowId dlg_last_grid_dialog();
int32_t dlg_last_grid_state();

// ---- The dispatcher's command dialogs ---------------------------------------
// The dialogs menu commands open whose owners are not built yet: 103
// Import, 111 Video Setup, 112 Package, 130 Send, 211 Get Info, 219 Check
// Spelling, 301 New Variable, 304 Load Function, 493 Buttons, 494 Cursors,
// 613 Keywords (modal dialog 160), 901 Font, 928 Define Styles, 929 Edit
// Navigation and 996 Font Size, each for the icon or file value given; and
// 606 Color for the framework dialog given as the value (the colour
// dialog 194, 193 on a 16-colour screen, with the dialog's colour).
// Until they exist nothing opens: the last command and value are kept.
void dlg_open_command_dialog(uint32_t command, int32_t value);
uint32_t dlg_last_command_dialog(int32_t* value);
