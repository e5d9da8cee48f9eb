// The program's blocking read of its message queue, the quit message that
// ends it, and the end of the session (the host asks the program to end:
// SIGTERM, or a headless host that has no more input to give).
#pragma once

#include <cstdint>

#include "platform/pmsg.h"

// Posts MSG_QUIT (window 0, wparam: the exit code) after what is queued.
void ploop_post_quit(int32_t exit_code);

// What ploop_get_message read.
constexpr int32_t PLOOP_MESSAGE = 1;      // a message other than MSG_QUIT
constexpr int32_t PLOOP_QUIT = 0;         // MSG_QUIT: out->wparam is the exit code
constexpr int32_t PLOOP_SESSION_END = -1;  // the host asks the program to end
// Takes the next message (as pwin_peek with remove), waiting for one when
// none waits: the back end is asked to wait for host input until the next
// due timer, and with the clock frozen the clock moves on to it. When the
// session's end has been asked for (ploop_request_session_end, SIGTERM), or
// nothing can ever come (no timer and a back end with no input of its own,
// unless the session stays), answers PLOOP_SESSION_END instead, once per
// request. Requests of other instances (pinstance) are answered while it
// waits.
int32_t ploop_get_message(PMessage* out);

// With stay, a session that has nothing left to wait for goes on waiting
// (answering other instances) until its end is asked for, as a desktop
// session does while its window is open.
void ploop_set_stay(bool stay);

// Asks for the end of the session; safe from a signal handler.
void ploop_request_session_end();
// Turns SIGTERM into a request for the end of the session (once a process).
void ploop_catch_termination();
