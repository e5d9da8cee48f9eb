// The time family of system functions: dates from day numbers and back.
// The synchronisation and inactivity calls of the family stand with the
// engine (engine/sfsync.h).
//
// A day number counts days since 31 December 1899 (1 January 1900 is day
// 1); day n is the stored time n x 86400, midnight in local standard time.
// The date functions take their argument as unsigned and clamp it to
// SFTIME_FIRST_DAY ... SFTIME_LAST_DAY (1 January 1970 to 5 February 2036),
// so a negative day counts as a very large one. DateToNum rounds the
// stored time of local midnight to the nearest whole day: in summer that
// midnight lies an hour before the standard-time one.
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
