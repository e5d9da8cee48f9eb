// The time family of system functions: dates from day numbers and back,
// and the synchronisation and inactivity calls.
//
// A day number counts days since 31 December 1899 (1 January 1900 is day
// 1); day n is the stored time n x 86400, midnight in local standard time.
// The date functions take their argument as unsigned and clamp it to
// SFTIME_FIRST_DAY ... SFTIME_LAST_DAY (1 January 1970 to 5 February 2036),
// so a negative day counts as a very large one. DateToNum rounds the
// stored time of local midnight to the nearest whole day: in summer that
// midnight lies an hour before the standard-time one.
//
// SyncPoint arms the run's time checkpoint; SyncWait waits on the time base
// in the kernel's nested wait, taking and dispatching waiting messages and
// pumping the engine's idle step, until the time is reached, the engine's
// current icon changes or a menu or system command waits (it stays queued);
// TimeOutGoTo sets the inactivity target. All three answer 0.
#pragma once

#include <cstdint>

#include "platform/pmem.h"
#include "script/eval.h"

constexpr int32_t SFTIME_FIRST_DAY = 25568;
constexpr int32_t SFTIME_LAST_DAY = 49709;

MemHandle sftime_date(int32_t count, ScriptValue* first);
MemHandle sftime_full_date(int32_t count, ScriptValue* first);
MemHandle sftime_day_name(int32_t count, ScriptValue* first);
MemHandle sftime_month_name(int32_t count, ScriptValue* first);
int32_t sftime_day(int32_t count, ScriptValue* first);
int32_t sftime_month(int32_t count, ScriptValue* first);
int32_t sftime_year(int32_t count, ScriptValue* first);
int32_t sftime_date_to_num(int32_t count, ScriptValue* first);

int32_t sftime_sync_point(int32_t count, ScriptValue* first);
int32_t sftime_sync_wait(int32_t count, ScriptValue* first);
int32_t sftime_time_out_go_to(int32_t count, ScriptValue* first);
