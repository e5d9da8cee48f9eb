// International formats and the stored time.
//
// StoredTime: seconds since 1899-12-31 00:00 local standard time, modulo
// 2^32 (it wraps in February 2036; the stored format keeps its 32 bits).
// From calendar time t (seconds since 1970 UTC) and the zone's standard
// offset z (seconds west): t - z + 2209075200, the constant being the 25568
// days from 1899-12-31 to 1970-01-01. Back: t = stored + z - 2209075200,
// broken down in local time with daylight saving; a result before 1970
// breaks down to nothing and formats as an empty text. All of it is computed
// in 64 bits, so no conversion overflows.
//
// The formats come from WIN.INI section "intl" (US defaults when absent):
// separators (intl_load fills pintl), date pictures and the time of day.
#pragma once

#include <cstdint>

using StoredTime = uint32_t;

// Seconds from 1899-12-31 00:00 to 1970-01-01 00:00.
constexpr int64_t INTL_EPOCH_OFFSET = 2209075200;

// Reads the separators into pintl.
void intl_load();

StoredTime intl_current_time();
StoredTime intl_from_calendar(int64_t time);
// Calendar time of a stored time; false when it lies before 1970.
bool intl_to_calendar(StoredTime time, int64_t* out);

// Formats a date picture: M MM MMM MMMM, d dd ddd dddd, yy and y/yyy/yyyy,
// text in quotes, any other character as itself. Returns the length written.
int32_t intl_format_picture(char* buffer, int32_t size, const char* picture, StoredTime time);
// With "sShortDate" (default "M/d/yy") or "sLongDate" (default
// "dddd, MMMM d, yyyy").
int32_t intl_format_short_date(char* buffer, int32_t size, StoredTime time);
int32_t intl_format_long_date(char* buffer, int32_t size, StoredTime time);
// The time of day by "iTime", "iTLzero", "sTime", "s1159" and "s2359".
int32_t intl_format_time(char* buffer, int32_t size, StoredTime time, int32_t seconds);
// part 0: the day of the month, 1: the month 1-12, 2: the year; 0 when the time
// cannot be broken down.
int32_t intl_date_part(StoredTime time, int32_t part);
// Which 0: the weekday's long name; 1: the month's long name; else empty.
int32_t intl_day_or_month_name(char* buffer, int32_t size, StoredTime time, int32_t which);
// The stored time of 00:00 local standard time of that day; days and months
// out of range run on into the next months and years, as calendar
// normalisation does.
StoredTime intl_make_time(int32_t day, int32_t month, int32_t year);
