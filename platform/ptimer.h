// Window timers on the tick clock (pclock): a timer that is due makes one
// MSG_TIMER when the queue is read (pwin_peek), however many intervals have
// passed, and starts its next interval then. Tests freeze the clock and move
// it, so nothing waits on real time.
//
// A timer is named by its window and id; a timer of window 0 gets an id of
// its own and needs a callback. Setting a timer that exists restarts it with
// the new interval and callback. A window's timers go with it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/pmsg.h"

// Called instead of the window procedure for a timer that has one.
using PTimerProc = void (*)(WindowId window, uint32_t message, uint32_t id, uint32_t tick);

// Answers the timer's id, 0 when the window is stale or a timer of window 0
// has no callback. An interval of 0 counts as 1 ms.
uint32_t ptimer_set(WindowId window, uint32_t id, uint32_t interval_ms, PTimerProc proc);
bool ptimer_kill(WindowId window, uint32_t id);
void ptimer_kill_all(WindowId window);
size_t ptimer_count();

// For pwin: takes the first due timer of the window (0: any) as a message.
bool ptimer_take_due(PMessage* out, WindowId window);
// For the blocking read (ploop): whether any timer is set, and then in how
// many ms the first one is due (0: due now).
bool ptimer_next_due(uint32_t* ms);
// For pwin: calls the callback of the message's timer; false when it has
// none (the message goes to the window procedure).
bool ptimer_dispatch(const PMessage& message);
