// The time family of system functions; see sftime.h.
#include "script/sftime.h"

#include <string>

#include "core/intl.h"
#include "model/node.h"
#include "script/hooks.h"
#include "script/runstate.h"
#include "platform/pwin.h"
#include "script/sfarg.h"

namespace {

constexpr int64_t kDaySeconds = 86400;
constexpr int32_t kDateSize = 64;  // 63 characters and the zero

// The last date of the range: 5 February 2036.
constexpr int32_t kLastYear = 2036, kLastMonth = 2, kLastDay = 5;

StoredTime day_time(int32_t count, const ScriptValue* first) {
  auto day = static_cast<uint32_t>(sfarg_integer(count, first, 0));
  if (day < static_cast<uint32_t>(SFTIME_FIRST_DAY)) day = SFTIME_FIRST_DAY;
  if (day > static_cast<uint32_t>(SFTIME_LAST_DAY)) day = SFTIME_LAST_DAY;
  return static_cast<StoredTime>(day * kDaySeconds);
}

MemHandle formatted(int32_t (*format)(char*, int32_t, StoredTime), int32_t count, const ScriptValue* first) {
  char buffer[kDateSize] = {};
  format(buffer, kDateSize, day_time(count, first));
  return sfarg_new_text(buffer);
}

MemHandle name(int32_t which, int32_t count, const ScriptValue* first) {
  char buffer[kDateSize] = {};
  intl_day_or_month_name(buffer, kDateSize, day_time(count, first), which);
  return sfarg_new_text(buffer);
}

int32_t clamp(int32_t value, int32_t low, int32_t high) { return value < low ? low : value > high ? high : value; }

// Checkpoint kinds and the icon types whose work is done at once.
constexpr int32_t kBeforeWork = 1, kAfterWork = 2, kInteractionWaits = 3;
constexpr int32_t kFirstImmediateType = 4, kLastImmediateType = 8;  // Interaction to Calculation
// The occasions of the idle step that a wait runs: every kind of timed task.
constexpr uint16_t kSftimeAllOccasions = 0x7FFF;

}  // namespace

MemHandle sftime_date(int32_t count, ScriptValue* first) { return formatted(intl_format_short_date, count, first); }
MemHandle sftime_full_date(int32_t count, ScriptValue* first) {
  return formatted(intl_format_long_date, count, first);
}
MemHandle sftime_day_name(int32_t count, ScriptValue* first) { return name(0, count, first); }
MemHandle sftime_month_name(int32_t count, ScriptValue* first) { return name(1, count, first); }
int32_t sftime_day(int32_t count, ScriptValue* first) { return intl_date_part(day_time(count, first), 0); }
int32_t sftime_month(int32_t count, ScriptValue* first) { return intl_date_part(day_time(count, first), 1); }
int32_t sftime_year(int32_t count, ScriptValue* first) { return intl_date_part(day_time(count, first), 2); }

int32_t sftime_date_to_num(int32_t count, ScriptValue* first) {
  int32_t day = sfarg_integer(count, first, 0);
  int32_t month = sfarg_integer(count, first, 1);
  int32_t year = sfarg_integer(count, first, 2);
  if (year < 70) return SFTIME_FIRST_DAY;
  if (year < 100) year += 1900;
  if (year < 1970) return SFTIME_FIRST_DAY;
  if (year > kLastYear) return SFTIME_LAST_DAY;
  month = clamp(month, 1, 12);
  day = clamp(day, 1, 31);
  if (year == kLastYear && (month > kLastMonth || (month == kLastMonth && day > kLastDay))) return SFTIME_LAST_DAY;
  int64_t time = intl_make_time(day, month, year);
  return static_cast<int32_t>((time + kDaySeconds / 2) / kDaySeconds);
}

int32_t sftime_sync_point(int32_t count, ScriptValue* first) {
  NodeId icon = runstate().current_icon();
  int32_t type = icon ? node_get_type(icon) : 0;
  int32_t option = count >= 1 ? sfarg_integer(count, first, 0) : 0;
  int32_t kind = kBeforeWork;
  if (option == 1) kind = kAfterWork;
  if (option == 2) kind = type == NODE_INTERACTION ? kInteractionWaits : kAfterWork;
  script_hooks.experm_arm_checkpoint(kind, icon);
  if (kind == kBeforeWork && type >= kFirstImmediateType && type <= kLastImmediateType) {
    script_hooks.experm_reach_checkpoint(kind, type, icon);
  }
  return 0;
}

int32_t sftime_sync_wait(int32_t count, ScriptValue* first) {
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
  if (script_hooks.experm_time_reached(seconds)) return 0;
  const NodeId icon = runstate().current_icon();
  script_hooks.exkernel_begin_nested_wait();
  while (!script_hooks.experm_time_reached(seconds) && runstate().current_icon() == icon) {
    PMessage waiting{};
    if (pwin_peek(&waiting, 0, 0, 0, false)) {
      // A menu or system command stays in the queue for the engine.
      if (waiting.message == MSG_COMMAND || waiting.message == MSG_SYSCOMMAND) break;
      if (pwin_peek(&waiting, 0, 0, 0, true)) pwin_dispatch(waiting);
    }
    script_hooks.ex_idle_step(kSftimeAllOccasions);
  }
  script_hooks.exkernel_end_nested_wait();
  return 0;
}

int32_t sftime_time_out_go_to(int32_t count, ScriptValue* first) {
  auto target = static_cast<NodeId>(sfarg_integer(count, first, 0));
  if (target != script_hooks.extimeout_target()) script_hooks.extimeout_set_target(target);
  return 0;
}
