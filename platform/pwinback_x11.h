// The X11 side of the desktop window that SDL does not cover.
#pragma once

// Xlib ends the process on any protocol error it has no handler for. SDL
// wakes a waiting event loop with a client message sent, on a connection
// of its own, to the program's window; when the window is destroyed before
// the server gets to that message, the error (BadWindow on SendEvent) is
// delivered when SDL closes that connection, and would end a program that
// is shutting down normally with status 1. This installs a handler that
// passes over that one error and hands every other to the handler before
// it. Safe to call more than once.
void pwinback_x11_pass_over_stale_wakeups();
