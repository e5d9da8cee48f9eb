// The authoring debugger: before every kernel step the kernel asks whether
// to pause, and the debugger answers from its step mode (run, step into,
// step over); it also feeds the Trace window's log (engine/dlgtrace.h) with
// the icons entered and left.
//
// State (for the program's life): trace on (on at start-up); step mode;
// start icon (the icon most recently entered; 0 or the root when none);
// step target (the icon being stepped over); step armed (pause at the next
// icon entered); the last icon traced as entered; refresh requested.
//
// Pause decision, for an icon other than the root in kernel state S:
//   - with a step mode set and the piece ended (state 7): pause;
//   - S 0 (about to enter): the icon becomes the start icon; S 1 (done):
//     the Trace window is refreshed; any other S: the start icon's
//     "(enter)" line is added once, and no pause;
//   - step into: pause when entering unless the start icon was none or the
//     root before; when done, a branching icon (Interaction, Decision,
//     Framework, non-root map) gets its "(exit)" line, any other arms the
//     step and switches to step over;
//   - step over: entering with the step armed disarms, takes the icon as
//     the target and pauses; with no target the icon becomes it and the
//     kernel pauses unless the start icon was none or the root; when done,
//     a branching icon gets its "(exit)" line, and the target arms the step.
#pragma once

#include <cstdint>

#include "resources/menucmd.h"

using NodeId = uint32_t;

constexpr int32_t DEBUGGER_RUN = 0;
constexpr int32_t DEBUGGER_STEP_INTO = 1;
constexpr int32_t DEBUGGER_STEP_OVER = 2;

// The debugger gives the shell's dispatcher CMD_RUN_PROCEED_OR_PAUSE and
// CMD_RUN_WITHOUT_DEBUGGER (resources/menucmd.h).

// Start-up: reset, no start icon, trace on.
void debugger_init();
// Step mode 0, no step target, not armed, nothing traced as entered, no
// refresh requested; the start icon becomes the kernel's shown icon.
void debugger_reset();
// Reset and clear the start icon; with restart the piece restarts; the log
// is cleared and pending screen updates are shown.
void debugger_restart(int32_t restart);
void debugger_set_trace(int32_t on);
int32_t debugger_trace_on();
NodeId debugger_start_icon();
void debugger_set_start_icon(NodeId icon);
int32_t debugger_step_mode();
NodeId debugger_step_target();

// The Trace window's refresh, set while the window exists (null: none):
// whole (after the idle loop: visibility, buttons, current-icon field and
// the log's control catching up) or, when an icon is done, only the
// buttons and the current-icon field.
constexpr int32_t DEBUGGER_REFRESH_ICON = 0;
constexpr int32_t DEBUGGER_REFRESH_WHOLE = 1;
using DebuggerRefresh = void (*)(int32_t whole);
void debugger_set_refresh(DebuggerRefresh refresh);
void debugger_request_refresh(int32_t flag);
// Requests made since the last call (for tests).
int32_t debugger_take_refresh_requests();
// After the idle loop: refreshes the Trace window when a refresh was
// requested.
void debugger_refresh_if_requested();

// Sets the step mode; step into proceeds; step over first makes the stop
// flag's icon the target when the flag stands at the shown icon, then
// proceeds; other modes only set the mode.
void debugger_step(int32_t mode);
// With a start icon set and the presentation window there: a paused run
// proceeds and a run that goes on goes on (never paused by a step); else
// the piece runs.
void debugger_proceed();
// 1 to pause before the kernel step at the icon in that state. The check
// made again for the step it paused before (the run going on from the
// pause) answers 0 without deciding again.
int32_t debugger_should_pause(NodeId icon, uint32_t state);

// The run commands' notices: Run and Run from Flag start a run afresh (the
// debugger is reset); Proceed or Pause keeps the step mode.
void debugger_clear_pause();
void debugger_note_proceed_or_pause();
