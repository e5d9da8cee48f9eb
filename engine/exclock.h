// Countdown clocks and the time-out (engine module 18).
//
// A clock counts down the time limit of a timed icon (a time-limit
// response, a Decision or a Wait icon): a stopwatch and a limit in
// milliseconds kept in the icon's display object of role 5 (kind 7 of the
// kinds table), ticked by an engine task of kind 4 (icon, parameter 0)
// about 128 times over its limit. When shown, the object draws a clock
// face that whitens counterclockwise from 12 o'clock as time passes. At the
// limit a time-limit response matches without counting a try (unless its
// active-if is false), and a Wait icon ends its wait. Erasing the object
// ends the clock and its task.
//
// Clock object kind data (after the 50-byte member header, 2-byte packed,
// little-endian): 50 Stopwatch (6 bytes), 56 i32 limit in milliseconds,
// 60 i32 task parameter (0), 64 i32 flags (1 a response's clock, 4
// expired). Its bounds are the centre inflated by 17 (34 x 34), empty when
// the clock is not shown. The centre is kept in property 7 of the timed
// icon as two 16-bit values (x, y).
//
// The time-out: when TimeOutLimit seconds pass without keyboard or mouse
// input to the main window, the run goes to the TimeOutGoTo icon, once.
// An engine task of kind 4 with icon 1 and parameter 1 counts it while
// registered. Saved state (16 bytes, little-endian): i32 target icon, i32
// limit in milliseconds, i32 task icon and i32 task parameter (both 1 while
// the task is registered, else 0).
//
// Invariant: the clock's time is the program clock's, which wraps at 2^32;
// every elapsed time is a difference modulo 2^32, so a clock keeps
// counting across the wrap.
#pragma once

#include <cstdint>

using NodeId = uint32_t;
struct DisplayObject;
struct DisplayMessageBlock;
struct EngineMessage;

// The display role of a clock.
constexpr int16_t EXCLOCK_ROLE = 5;
constexpr int32_t EXCLOCK_RESPONSE = 1;  // flag: the clock of a time-limit response
constexpr int32_t EXCLOCK_EXPIRED = 4;   // flag: the limit was reached
constexpr int16_t EXCLOCK_STATE_LENGTH = 16;

// Makes the icon's clock unless it has one, and starts its task; reported
// to the trace ("clock icon I limit L"). A shown clock is centred on
// property 7 of the icon, else 20 pixels right of the left edge and 40
// above the bottom of the presentation window's client area, moved 30
// pixels right while another clock has that centre (the centre used is
// stored in property 7).
void exclock_create(NodeId icon, int32_t milliseconds, int32_t shown, int32_t for_response);
// Restarts the icon's clock from now with the limit (its task's interval
// follows the limit); with only_if_running an expired clock is left as it
// is. Nothing when the icon has no clock.
void exclock_restart(NodeId icon, int32_t milliseconds, int32_t only_if_running);
// Pause reason 2 (a perpetual response interrupts): while paused the
// elapsed time does not grow; resuming carries on from there.
void exclock_pause(NodeId icon);
void exclock_resume(NodeId icon);
// Stops the clocks of the interaction's responses where they stand; their
// tasks end at their next tick.
void exclock_stop_responses(NodeId interaction);
// Erases the icon's clock object (its task ends with it).
void exclock_erase(NodeId icon);
// 1 while the icon has a clock.
int32_t exclock_exists(NodeId icon);
// 1 when the icon's clock is marked expired or its time reached the limit.
int32_t exclock_expired(NodeId icon);
// TimeRemaining: over the clocks of the icon and of its children, the
// smallest positive limit - elapsed, in milliseconds; 0 when none.
int32_t exclock_time_remaining(NodeId icon);
// Engine task kind 4: a clock's tick (parameter 0) or the time-out's pass
// (icon 1, parameter 1); 1 to keep the task, 0 to end it.
int32_t exclock_task(NodeId icon, int32_t parameter);
// The procedure of clock objects (kind 7).
int32_t exclock_object_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);
// The 16.16 fraction of the limit the clock's time has reached (1.0 for a
// limit of 0); -1 when the icon has no clock.
int32_t exclock_fraction(NodeId icon);

// The time-out. TimeOutGoTo: with a target set and an icon not 0 only the
// target changes; otherwise a different target sets the time-out anew.
void exclock_set_timeout_target(NodeId icon);
NodeId exclock_timeout_target();
// TimeOutLimit written: seconds x 1000 when positive (at most 2^31 - 1
// ms), else 0 (no time-out).
void exclock_set_timeout_seconds(double seconds);
// TimeOutLimit read: the limit x 0.001.
double exclock_timeout_seconds();
// Registers the time-out's task unless it is registered (the idle step, and
// the main window after each message it handles), when a target and a
// limit are set, the run is not paused and the presentation window exists.
void exclock_timeout_start();
// Ends the registered task (the main window on each keyboard and mouse
// message, before starting it again).
void exclock_timeout_stop();
// 1 when the time-out is armed: a target and a limit set, the run not
// paused and the presentation window there.
int32_t exclock_timeout_armed();
// 1 while the time-out's task is registered.
int32_t exclock_timeout_running();
// Module 18: init, save and restore of the time-out (restore answers 5001
// for a block of another length, 5000 for a damaged one: a negative limit,
// a target that is not an icon, a task other than (0, 0) or (1, 1)); free
// and discard forget it.
int32_t exclock_module_message(EngineMessage* message);

// Registers this module's value provider of system variables
// (script/sysvar.h); start-up calls it before any expression runs.
void exclock_register_variables();
