// The window system's host side: a small table of functions that a back end
// fills in. The headless back end (the default, and always in tests) keeps
// the screen as a memory surface, has no input of its own (tests post it
// through pinput) and shows nothing; the desktop back end (pwinback_sdl)
// shows the screen surface in a host window, turns host events into pinput
// calls, shows the cursor and shares the clipboard's text with the desktop.
#pragma once

#include <cstdint>
#include <string>

#include "platform/pmsg.h"

struct PWinBackend {
  const char* name;
  // Turns what the host has waiting into input (pinput); answers whether
  // there was any.
  bool (*poll)();
  // The screen surface changed inside the area (screen coordinates).
  void (*present)(const PRect& area);
  // The cursor to show (a system cursor number or a resource id) and
  // whether it is shown at all.
  void (*set_cursor)(int32_t cursor, bool shown);
  // Waits up to ms for host input (and turns it into input as poll does);
  // false when this back end can never give input (the headless one).
  // Null counts as a back end that never gives input.
  bool (*wait)(uint32_t ms);
  // The host window's title (the main window's caption). Null: none.
  void (*set_title)(const char* text);
  // The desktop clipboard's text, in Windows-1252: put (false when the host
  // refused it) and read (false when the desktop holds no text). Null: no
  // desktop clipboard, the clipboard stays in-process.
  bool (*put_clipboard_text)(const std::string& text);
  bool (*get_clipboard_text)(std::string* text);
};

// The door by which a message from outside the program reaches one of its
// windows (a desktop back end's window events): posted as pwin_post does.
// Other instances never come in here: their questions are answered as calls
// (pinstance). MSG_COPYDATA and the external-code messages
// (MSG_EXTERNAL_FIRST to MSG_EXTERNAL_LAST) are dropped (false): their
// parameters name blocks and addresses of this process, so only its own
// windows may send them. Mouse and key input comes
// in through pinput, which makes only mouse and key messages.
bool pwinback_post_host_message(const PMessage& message);

const PWinBackend& pwinback_current();
// Whether the back end in place gives input of its own, so a person may be
// there to answer (never the headless one).
bool pwinback_has_person();
// Puts a back end in place; null goes back to the headless one.
void pwinback_set(const PWinBackend* backend);

// The program's main window: the host window's close button asks it to
// close, and its caption is the host window's title. 0: none.
void pwinback_set_main_window(WindowId window);
WindowId pwinback_main_window();

// Screenshots on request from outside: SIGUSR1 asks for the screen surface
// as a PNG at host_path (written whole under another name, then renamed, so
// a reader never sees half a file). The signal only sets a flag; the file
// is written by the next pwinback_write_requested_screenshot, which the
// message loop's wait calls. An empty path stops catching the signal's
// requests (the signal is still caught).
void pwinback_catch_screenshot_signal(const std::string& host_path);
// Writes the screenshot asked for since the last call; whether one was.
bool pwinback_write_requested_screenshot();
