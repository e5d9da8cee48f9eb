// The engine's side of the presentation window: its window procedure, the
// window messages that become engine events (keys, mouse, paint,
// activation, show, move, destroy), whether the presentation is the active
// window, the removal of pending input, and the cover window.
//
// The procedure lets the floors above take what they want first (the help
// mode, the tool bar's focus window, in-place title edits of the maps, the
// shared handling of authoring windows, the toolbox while the run is
// frozen), reached through the authoring side's service (ExprswinAuthoring,
// below); the display editor's and the presentation's own handling is sim's.
//
// A mouse message replayed for another window (MSG_COPYDATA of kind
// EX_COPYDATA_MOUSE) carries 10 bytes, little-endian:
//   0  u16 the mouse message (0x200 to 0x209)
//   2  u16 its wparam
//   4  u32 the point in screen coordinates (x low, y high 16 bits); the
//          point in the presentation window's client coordinates is stored
//          back here
//   8  i16 the window that forwards it, which is sent
//          EX_COPYDATA_MOUSE_TAKEN first
// It is taken only from a live window of this program (pwin_send_copy_data);
// a desktop back end or another instance cannot post it (pwinback).
#pragma once

#include <cstdint>

#include "platform/pmsg.h"

// The shell tells an authoring window that it became (wparam 1) or stopped
// being (0) the active one.
constexpr uint32_t EX_WM_ACTIVE_CHANGED = MSG_USER + 100;
// The data kind of a forwarded mouse message, and the message its sender
// gets when the presentation window takes it.
constexpr uint32_t EX_COPYDATA_MOUSE = 1224;
constexpr uint32_t EX_COPYDATA_MOUSE_TAKEN = 1225;
constexpr uint32_t EX_COPYDATA_MOUSE_SIZE = 10;
// What ex_flush_input removes.
constexpr int32_t EX_FLUSH_MOUSE = 1;
constexpr int32_t EX_FLUSH_KEYS = 2;
// The class of the cover window.
constexpr const char* EX_COVER_CLASS = "KVP_COVER";

// What the presentation window's procedure asks of the authoring side above
// the engine: one service installed whole at start-up by the shell
// (shell/hookfill_engine.cpp, which names the owner of each entry); the run
// menu (smenu) and the text entry (extextq) ask it too.
struct ExprswinAuthoring {
  // The shared handling of authoring windows' messages: nonzero with the
  // answer in *result when handled. Default: 0, not handled.
  int32_t (*default_proc)(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam, int32_t* result);
  // The help mode's look at a window's message: nonzero with the answer in
  // *result when it took it. Default: 0, not taken.
  int32_t (*help_window_hook)(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam, int32_t* result);
  // The window of the tool bar that keeps the focus while it is used (an
  // edit field of its own), 0 when none. Default: 0.
  WindowId (*tool_bar_focus_window)();
  // Finishes in-place title editing in map and library windows, storing
  // the text; 0 when the new text was refused (the edit stays open).
  // Default: 1, nothing to finish.
  int32_t (*end_text_edits)(int32_t* keep_editing);
  // 1 while an icon title is being edited in place in a map window.
  // Default: 0.
  int32_t (*is_title_editing)();
  // While the run is frozen, the toolbox's look at a message of the
  // presentation window: nonzero with the answer in *result when it took
  // it. Default: 0, not taken.
  int32_t (*toolbox_frozen_message)(WindowId window, uint32_t message, int32_t* result, uint32_t wparam, int32_t lparam);
  // While a display is edited, the toolbox's look at
  // every message of the presentation window, before the window's own handling: nonzero with
  // the answer in *result when it took it. Default: 0, not taken.
  int32_t (*toolbox_hook)(WindowId window, uint32_t message, int32_t* result, uint32_t wparam, int32_t lparam);
  // Tells the toolbox's text tool whether the presentation window has the
  // keyboard focus. Default: nothing.
  void (*text_tool_focus_notice)(int32_t has_focus);
  // 1 while the toolbox is the active window. Default: 0.
  int32_t (*is_toolbox_active)();
  // 1 while the main window's dead-key sequence leaves keys alone.
  // Default: 0.
  int32_t (*dead_key_pending)();
  // The front authoring window: the topmost child of the main window other
  // than the tool bar. Default: the presentation window (sim_get_window),
  // the one authoring window the engine knows of without the shell.
  WindowId (*front_window)();
};
// Installs a copy of the service; null puts back the defaults. Every entry
// of an installed one is set: an installer starts from the defaults
// (exprswin_default_authoring) and changes what it answers.
void exprswin_set_authoring(const ExprswinAuthoring* authoring);
const ExprswinAuthoring& exprswin_authoring();
const ExprswinAuthoring& exprswin_default_authoring();

// The window procedure of the presentation window class.
int32_t ex_presentation_window_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam);
// The engine's handling of a message of the presentation window: 1 when it
// handled it, with the procedure's answer in *result (0 otherwise).
int32_t ex_window_message(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam, int32_t* result);
// True when the active window is the main window and the presentation
// window exists and is the front authoring window.
bool ex_presentation_is_active();
// Removes the presentation window's pending mouse messages (EX_FLUSH_MOUSE)
// and/or key messages (EX_FLUSH_KEYS) from the queue.
void ex_flush_input(int32_t what);
// A window that covers the window (one pixel wider and taller) and draws
// nothing, so that what is under it keeps showing while the window beneath
// changes: a popup without title, shown without being activated. 0 when the
// window does not exist or the cover cannot be made.
WindowId ex_create_cover_window(WindowId window);
