// Help: the help pointer (the mode in which a click asks for help on what
// it lands on) and the help viewer.
//
// Help comes with the about box and the list windows. Until then there is
// no help viewer and the pointer mode never starts: the filter and the
// window hook take no message, and opening and closing do nothing.
#pragma once

#include <cstdint>

#include "platform/pmsg.h"

// Sets help up at start-up; 1.
int32_t help_init();
// The help pointer's look at a message of the loop before anything else:
// 1 when it took the message.
int32_t help_filter_message(const PMessage& message);
// The help pointer's look at a message of a window procedure: nonzero with
// the answer in *result when it handled it.
int32_t help_window_hook(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam, int32_t* result);
// Closes the help viewer.
void help_close();
// Removes the F1 hook at shutdown.
void help_remove_hook();

// The help viewer's contents page (commands 1101 and 1102) and the help
// pointer mode (1103). Until the viewer exists neither opens: each request
// is only counted, for tests.
void help_show_contents();
void help_begin_pointer_mode();
int32_t help_contents_requests();
int32_t help_pointer_requests();
