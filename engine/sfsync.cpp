// The synchronisation and inactivity system functions; see sfsync.h.
#include "engine/sfsync.h"

#include <iterator>

#include "core/noderec.h"
#include "engine/ex.h"
#include "engine/exkernel.h"
#include "engine/experm.h"
#include "engine/extimeout.h"
#include "model/node.h"
#include "platform/pinput.h"
#include "platform/pwin.h"
#include "script/ev_sfunc.h"
#include "script/runstate.h"
#include "script/sfarg.h"

namespace {

// Checkpoint kinds and the icon types whose work is done at once.
constexpr int32_t kSfsyncBeforeWork = 1, kSfsyncAfterWork = 2, kSfsyncInteractionWaits = 3;
constexpr int32_t kSfsyncFirstImmediateType = 4, kSfsyncLastImmediateType = 8;  // Interaction to Calculation
// The occasions of the idle step that a wait runs: every kind of timed task.
constexpr uint16_t kSfsyncAllOccasions = 0x7FFF;

}  // namespace

int32_t sfsync_sync_point(int32_t count, ScriptValue* first) {
  NodeId icon = runstate().current_icon();
  int32_t type = icon ? node_get_type(icon) : 0;
  int32_t option = count >= 1 ? sfarg_integer(count, first, 0) : 0;
  int32_t kind = kSfsyncBeforeWork;
  if (option == 1) kind = kSfsyncAfterWork;
  if (option == 2) kind = type == NODE_INTERACTION ? kSfsyncInteractionWaits : kSfsyncAfterWork;
  experm_arm_checkpoint(kind, icon);
  if (kind == kSfsyncBeforeWork && type >= kSfsyncFirstImmediateType && type <= kSfsyncLastImmediateType) {
    experm_reach_checkpoint(kind, type, icon);
  }
  return 0;
}

int32_t sfsync_sync_wait(int32_t count, ScriptValue* first) {
  double seconds = 0.0;
  if (count >= 1) {
    ScriptValue value;
    eval_clear_value(&value);
    if (eval_copy_value(&value, first) == 0 && eval_coerce(&value, EVAL_TARGET_NUMBER) == 0) {
      seconds = value.type == EVAL_TYPE_REAL ? value.u.real : value.type == EVAL_TYPE_INTEGER ? value.u.integer : 0.0;
    }
    eval_free_value(&value);
  }
  // While the time base is paused every wait is over at once.
  if (experm_time_reached(seconds)) return 0;
  const NodeId icon = runstate().current_icon();
  exkernel_begin_nested_wait();
  while (!experm_time_reached(seconds) && runstate().current_icon() == icon) {
    PMessage waiting{};
    if (pwin_peek(&waiting, 0, 0, 0, false)) {
      // A menu or system command stays in the queue for the engine.
      if (waiting.message == MSG_COMMAND || waiting.message == MSG_SYSCOMMAND) break;
      if (pwin_peek(&waiting, 0, 0, 0, true)) pwin_dispatch(waiting);
    } else {
      // Nothing to handle: wait a turn of the clock rather than spin, so
      // that a frozen clock (a headless run) moves on to the end.
      pinput_wait_turn();
    }
    ex_idle_step(kSfsyncAllOccasions);
  }
  exkernel_end_nested_wait();
  return 0;
}

int32_t sfsync_time_out_go_to(int32_t count, ScriptValue* first) {
  auto target = static_cast<NodeId>(sfarg_integer(count, first, 0));
  if (target != extimeout_target()) extimeout_set_target(target);
  return 0;
}

void sfsync_register_functions() {
  static constexpr SysFuncRow kRows[] = {
      sfunc_integer_row(31105, "l", sfsync_time_out_go_to),  // TimeOutGoTo
      sfunc_integer_row(31120, "l", sfsync_sync_point),      // SyncPoint
      sfunc_integer_row(31121, "R", sfsync_sync_wait),       // SyncWait
  };
  ev_sfunc_register_own_family(kRows, static_cast<int32_t>(std::size(kRows)));
}
