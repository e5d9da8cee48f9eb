// Countdown clocks of timed icons (Wait icons, timed decisions and
// time-limit responses): a limit in milliseconds measured by a stopwatch
// from the moment the clock is made or restarted, ticked by an engine task
// of kind 4, and erased as the icon's display object of role 5.
//
// Kept so far: one clock per icon, not drawn, whose task ends the icon's
// wait when the limit is reached (a Wait icon), and which may be
// restarted, paused by a perpetual response (pause reason 2) and stopped.
// The clock face, the match of a time-limit response and the time-out
// come with the clocks' own module.
//
// Invariant: the clock's time is the program clock's, which wraps at 2^32;
// every elapsed time is a difference modulo 2^32, so a clock keeps
// counting across the wrap.
#pragma once

#include <cstdint>

using NodeId = uint32_t;

// The display role of a clock.
constexpr int16_t EXCLOCK_ROLE = 5;

// Makes the icon's clock unless it has one, and starts its task; reported
// to the trace ("clock icon I limit L").
void exclock_create(NodeId icon, int32_t milliseconds, int32_t shown, int32_t for_response);
// Restarts the icon's clock from now with the limit (its task's interval
// follows the limit); with only_if_running an expired clock is left as it
// is. Nothing when the icon has no clock.
void exclock_restart(NodeId icon, int32_t milliseconds, int32_t only_if_running);
// Pause reason 2 (a perpetual response interrupts): while paused the
// elapsed time does not grow; resuming carries on from there.
void exclock_pause(NodeId icon);
void exclock_resume(NodeId icon);
// Stops (erases) the clocks of the interaction's responses.
void exclock_stop_responses(NodeId interaction);
// The clock's object was erased: the clock and its task go.
void exclock_erase(NodeId icon);
// 1 while the icon has a clock.
int32_t exclock_exists(NodeId icon);
// 1 when the icon's clock has reached its limit.
int32_t exclock_expired(NodeId icon);
// Engine task kind 4: 1 to keep the task, 0 to end it.
int32_t exclock_task(NodeId icon, int32_t parameter);
