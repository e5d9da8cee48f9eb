// The main window: the program's one top-level frame ("KVPMainClass").
// Every authoring window is its child; it carries the accelerator table
// and filters every message of the program's loop before it is translated
// and dispatched: repeated Shift and Ctrl, the help pointer, dead keys,
// keys for the running piece, the Delete key of the active modeless dialog,
// and accelerators.
//
// Also the answer to other instances: whether a file is open here (the
// current piece, then its records file, then the libraries), asked through
// the instance walk (pinstance) and by MSG_USER + 12 with a global atom.
// While the main window lives, this instance is registered for the walk
// (so that its own files count) and listens for the questions and queries
// of other processes (MAIN_WM_QUERY, answered by qap_query).
#pragma once

#include <cstdint>

#include "platform/paccel.h"
#include "platform/pmsg.h"

constexpr const char* MAIN_CLASS_NAME = "KVPMainClass";
// The accelerator table's resource (whose Ctrl+F4 gives CMD_CLOSE_WINDOW).
constexpr uint16_t MAIN_ACCELERATORS = 1;
// The main window's own messages.
constexpr uint32_t MAIN_WM_FILE_OPEN_QUERY = MSG_USER + 12;  // wparam: an atom naming a path
constexpr uint32_t MAIN_WM_QUERY = MSG_USER + 50;  // wparam: the code; lparam: a block (MemHandle) or 0
// Told to the active authoring window with MSG_NCACTIVATE's flag.
constexpr uint32_t MAIN_WM_ACTIVE_CHANGED = MSG_USER + 100;

// 1 when the file is open for writing here (the current piece, its records
// file or an open library), 0 when open read-only, 2 when not open (also
// for a path that cannot be made into a file name).
int32_t main_file_open_query(const char* path);

// The main window, 0 while there is none. Tests that make a window to
// stand for it say so with main_set_window.
WindowId main_get_window();
void main_set_window(WindowId window);
// Installs main_get_window as the main window's service of the floors below
// (graphics/mainwin), at start-up.
void main_install_window_service();

// Registers the class when needed, makes the window and loads accelerator
// table 1; 1 on success.
int32_t main_register_and_create(int32_t show);
// Destroys a main window there is, makes it again and shows it (maximized
// for the normal show command); 1 on success.
int32_t main_create_window(int32_t show);
// The loop's work for one message: pre-translation, then translation and
// dispatch when it is not consumed.
void main_process_message(const PMessage& message);
// 1 when the caller is to translate and dispatch the message, 0 when it was
// consumed here.
int32_t main_pretranslate(const PMessage& message);
// For waits inside a running piece: 0 when no message waits; 2 when the
// next is MSG_COMMAND or MSG_SYSCOMMAND (left waiting so that the wait can
// end first); else the message is taken and processed, and 1.
int32_t main_pump_one_message();
// 1 while a dead-key sequence is under way and a key other than Shift or
// Ctrl went down during it: other loops leave keys alone then.
int32_t main_dead_key_pending();
// The accelerator table the loop translates with (0 before the main window).
AccelId main_get_accelerators();
int32_t main_window_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam);
// Forgets the dead-key state and the forwarded activation (a new run).
void main_reset_key_state();
