// The window system's host side: a small table of functions that a back end
// fills in. The headless back end (the default, and always in tests) keeps
// the screen as a memory surface, has no input of its own (tests post it
// through pinput) and shows nothing; a desktop back end would show the
// screen surface in a host window, turn host events into pinput calls and
// show the cursor.
#pragma once

#include <cstdint>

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
