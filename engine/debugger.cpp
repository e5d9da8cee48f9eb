// The authoring debugger; see debugger.h.
#include "engine/debugger.h"

#include "core/ndworld.h"
#include "core/noderec.h"
#include "engine/dlgtrace.h"
#include "engine/ex.h"
#include "engine/exkernel.h"
#include "engine/exwind.h"
#include "engine/hooks.h"
#include "graphics/sim.h"
#include "model/node.h"

namespace {

// Decides before a kernel step whether the run pauses, from one global state that the step
// commands and the kernel's checks share. A step command sets the mode and sends a run command;
// later checks pass through debugger_should_pause to debugger_decide, which hands entered and done
// icons to the handler of the current mode. Stepping over works by arming: the target's completion
// arms the step, and the next icon entered pauses and becomes the new target. Along the way the
// checks feed the trace log and the refresh callback.
struct DebuggerState {
  int32_t trace_on = 1;
  int32_t mode = DEBUGGER_RUN;
  NodeId start = 0;
  NodeId target = 0;
  int32_t armed = 0;
  NodeId traced = 0;
  int32_t refresh = 0;
  int32_t requests = 0;
  // The step the debugger last paused before: the check made again for it
  // once the run goes on lets it pass, or a step into would stop there for
  // ever.
  NodeId paused_icon = 0;
  uint32_t paused_state = 0;
  bool paused = false;
  DebuggerRefresh refresher = nullptr;
};

DebuggerState g_debugger;

bool debugger_is_root(NodeId icon) { return icon != 0 && ndworld_node_index(icon) == NODE_ROOT; }

bool debugger_is_branching(NodeId icon) {
  switch (node_get_type(icon)) {
    case NODE_INTERACTION:
    case NODE_DECISION:
    case NODE_FRAMEWORK: return true;
    case NODE_MAP: return !debugger_is_root(icon);
    default: return false;
  }
}

// Step into: 1 to pause.
int32_t debugger_step_into(NodeId icon, uint32_t state, bool first) {
  if (state == EXKERNEL_ENTER) return first ? 0 : 1;
  if (debugger_is_branching(icon)) {
    dlgtrace_add_icon_line(icon, 0);
  } else {
    // An icon that does not branch has nothing to step into, so the step is finished as a step
    // over that pauses at the next icon entered. A branching icon keeps the step into mode.
    g_debugger.armed = 1;
    g_debugger.mode = DEBUGGER_STEP_OVER;
  }
  return 0;
}

// Step over: 1 to pause.
int32_t debugger_step_over(NodeId icon, uint32_t state, bool first) {
  if (state == EXKERNEL_ENTER) {
    // With target 7, icons entered inside it pass because nothing is armed. When 7 is done the
    // step is armed, so entering 9 pauses and makes 9 the target.
    if (g_debugger.armed) {
      g_debugger.armed = 0;
      g_debugger.target = icon;
      return 1;
    }
    if (g_debugger.target == 0) {
      g_debugger.target = icon;
      return first ? 0 : 1;
    }
    return 0;
  }
  if (debugger_is_branching(icon)) dlgtrace_add_icon_line(icon, 0);
  if (icon == g_debugger.target) g_debugger.armed = 1;
  return 0;
}

int32_t debugger_decide(NodeId icon, uint32_t state);

}  // namespace

void debugger_init() {
  debugger_reset();
  g_debugger.start = 0;
  g_debugger.trace_on = 1;
}

// Takes the start icon from the kernel, so debugger_init and debugger_restart clear it after this
// call, not before.
void debugger_reset() {
  g_debugger.mode = DEBUGGER_RUN;
  g_debugger.target = 0;
  g_debugger.armed = 0;
  g_debugger.traced = 0;
  g_debugger.refresh = 0;
  g_debugger.paused = false;
  g_debugger.start = exkernel_shown_icon();
}

void debugger_restart(int32_t restart) {
  debugger_reset();
  // Without a start icon the next icon entered counts as the first, and debugger_proceed sends the
  // plain run command.
  g_debugger.start = 0;
  if (restart) ex_restart(0);
  dlgtrace_clear_log();
  if (sim_get_window() != 0) exwind_update_screen();
}

void debugger_set_trace(int32_t on) { g_debugger.trace_on = on ? 1 : 0; }
int32_t debugger_trace_on() { return g_debugger.trace_on; }
NodeId debugger_start_icon() { return g_debugger.start; }
void debugger_set_start_icon(NodeId icon) { g_debugger.start = icon; }
int32_t debugger_step_mode() { return g_debugger.mode; }
NodeId debugger_step_target() { return g_debugger.target; }

void debugger_set_refresh(DebuggerRefresh refresh) { g_debugger.refresher = refresh; }

void debugger_request_refresh(int32_t flag) {
  ++g_debugger.requests;
  if (flag) g_debugger.refresh = 1;
}

int32_t debugger_take_refresh_requests() {
  const int32_t n = g_debugger.requests;
  g_debugger.requests = 0;
  return n;
}

void debugger_refresh_if_requested() {
  g_debugger.requests = 0;
  if (!g_debugger.refresh) return;
  // Cleared before the callback, so a request made during the refresh is kept for the next call.
  g_debugger.refresh = 0;
  if (g_debugger.refresher) g_debugger.refresher(DEBUGGER_REFRESH_WHOLE);
}

void debugger_step(int32_t mode) {
  // Set before proceeding, so that checks made while the command runs already see the new mode.
  g_debugger.mode = mode;
  if (mode == DEBUGGER_STEP_INTO) {
    debugger_proceed();
  } else if (mode == DEBUGGER_STEP_OVER) {
    const int32_t flag = engine_hooks.mark_get_marker_icon(1);
    if (flag > 0 && static_cast<NodeId>(flag) == exkernel_shown_icon()) g_debugger.target = static_cast<NodeId>(flag);
    debugger_proceed();
  }
}

void debugger_proceed() {
  if (g_debugger.start == 0 || sim_get_window() == 0) {
    engine_hooks.cmd_do_command(CMD_RUN_WITHOUT_DEBUGGER);
    return;
  }
  // A run that is not paused goes on as it is, now in the new step mode:
  // proceed-or-pause would pause it, and a step taken while a piece waits
  // for its learner would then leave the learner's buttons dead.
  if (exkernel_is_frozen()) engine_hooks.cmd_do_command(CMD_RUN_PROCEED_OR_PAUSE);
}

int32_t debugger_should_pause(NodeId icon, uint32_t state) {
  const bool again = g_debugger.paused && icon == g_debugger.paused_icon && state == g_debugger.paused_state;
  // Cleared on each check, so the pass serves only the very next one; a later return to the same
  // icon and state is decided afresh.
  g_debugger.paused = false;
  if (again) return 0;
  const int32_t answer = debugger_decide(icon, state);
  if (answer) {
    g_debugger.paused = true;
    g_debugger.paused_icon = icon;
    g_debugger.paused_state = state;
  }
  return answer;
}

namespace {

int32_t debugger_decide(NodeId icon, uint32_t state) {
  // Tested before the root and zero icons are let through, so the end pauses a stepped run
  // whatever the icon.
  if (g_debugger.mode != DEBUGGER_RUN && state == EXKERNEL_END) return 1;
  if (icon == 0 || debugger_is_root(icon)) return 0;
  // Must be read before the start icon is overwritten below, after which it could no longer tell a
  // first entry.
  const bool first = g_debugger.start == 0 || debugger_is_root(g_debugger.start);
  if (state == EXKERNEL_ENTER) {
    g_debugger.start = icon;
  } else if (state == EXKERNEL_DONE) {
    if (g_debugger.refresher) g_debugger.refresher(DEBUGGER_REFRESH_ICON);
  } else {
    // Repeated checks of one icon add a single line; the guard lifts when another icon is traced
    // or the debugger is reset.
    if (icon == g_debugger.start && g_debugger.traced != icon) {
      g_debugger.traced = icon;
      dlgtrace_add_icon_line(icon, 1);
    }
    return 0;
  }
  switch (g_debugger.mode) {
    case DEBUGGER_STEP_INTO: return debugger_step_into(icon, state, first);
    case DEBUGGER_STEP_OVER: return debugger_step_over(icon, state, first);
    default: return 0;
  }
}

}  // namespace

void debugger_clear_pause() { debugger_reset(); }

void debugger_note_proceed_or_pause() {}
