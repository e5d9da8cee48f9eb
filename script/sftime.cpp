// The time family of system functions; see sftime.h.
#include "script/sftime.h"

#include <string>

#include "core/intl.h"
#include "model/node.h"
#include "script/sfarg.h"

namespace {

constexpr int64_t kDaySeconds = 86400;
constexpr int32_t kDateSize = 64;  // 63 characters and the zero

// The last date of the range: 5 February 2036.
constexpr int32_t kLastYear = 2036, kLastMonth = 2, kLastDay = 5;

StoredTime day_time(int32_t count, const ScriptValue* first) {
  // Read as unsigned, -1 becomes 4294967295 and is clamped to the last day, while 0 is raised to
  // the first day.
  auto day = static_cast<uint32_t>(sfarg_integer(count, first, 0));
  if (day < static_cast<uint32_t>(SFTIME_FIRST_DAY)) day = SFTIME_FIRST_DAY;
  if (day > static_cast<uint32_t>(SFTIME_LAST_DAY)) day = SFTIME_LAST_DAY;
  // kDaySeconds makes the product 64 bits wide: the last day gives 4294857600, more than a signed
  // 32-bit integer holds.
  return static_cast<StoredTime>(day * kDaySeconds);
}

MemHandle formatted(int32_t (*format)(char*, int32_t, StoredTime), int32_t count, const ScriptValue* first) {
  // The buffer starts as zeros, so a formatter that writes nothing leaves the empty text.
  char buffer[kDateSize] = {};
  format(buffer, kDateSize, day_time(count, first));
  return sfarg_new_text(buffer);
}

// Shared by DayName and MonthName: which is 0 for the weekday and 1 for the month.
MemHandle name(int32_t which, int32_t count, const ScriptValue* first) {
  char buffer[kDateSize] = {};
  intl_day_or_month_name(buffer, kDateSize, day_time(count, first), which);
  return sfarg_new_text(buffer);
}

int32_t clamp(int32_t value, int32_t low, int32_t high) { return value < low ? low : value > high ? high : value; }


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
  // Catches negative years as well as 0 to 69; the next lines read 70 to 99 as 1970 to 1999 and
  // send 100 to 1969 to the first day.
  if (year < 70) return SFTIME_FIRST_DAY;
  if (year < 100) year += 1900;
  if (year < 1970) return SFTIME_FIRST_DAY;
  if (year > kLastYear) return SFTIME_LAST_DAY;
  month = clamp(month, 1, 12);
  // The day is limited to 31 whatever the month, so 31 February is passed on to intl_make_time as
  // it stands.
  day = clamp(day, 1, 31);
  // Compared after clamping, so month 0 of 2036 counts as January and stays in range, while 6
  // February gives the last day.
  if (year == kLastYear && (month > kLastMonth || (month == kLastMonth && day > kLastDay))) return SFTIME_LAST_DAY;
  int64_t time = intl_make_time(day, month, year);
  // Adding half a day rounds to the nearest: a midnight 3600 seconds early still gives day n,
  // where plain division would give n - 1.
  return static_cast<int32_t>((time + kDaySeconds / 2) / kDaySeconds);
}
