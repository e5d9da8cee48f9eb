// The wall clock and the local time zone.
//
// Calendar time is seconds since 1970-01-01 00:00 UTC in 64 bits, so nothing
// here wraps in 2038. Tests fix the clock and the zone (a fixed offset with no
// daylight saving), so that no result depends on the machine or the date.
#pragma once

#include <cstdint>

int64_t ptime_now();
// The zone's standard offset in seconds west of UTC, daylight saving left
// out (positive west of Greenwich, as the C run time's `timezone`).
int32_t ptime_zone_west();

struct PtimeParts {
  int32_t year;     // e.g. 1996
  int32_t month;    // 1-12
  int32_t day;      // 1-31
  int32_t hour;     // 0-23
  int32_t minute;
  int32_t second;
  int32_t weekday;  // 0 Sunday - 6 Saturday
};
// Breaks calendar time down in local time, daylight saving applied; false
// when the host cannot.
bool ptime_local(int64_t time, PtimeParts* out);

// Days from 1970-01-01 to a civil date (proleptic Gregorian; month 1-12).
int64_t ptime_days_from_civil(int64_t year, int64_t month, int64_t day);

// Calendar time of a local date and time of day, daylight saving applied as
// in force then (a time skipped by the change is taken as standard time, as
// the C run time does). Days, months, hours and minutes beyond their ranges
// carry over. False when the host cannot represent the result.
bool ptime_from_local(int64_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second,
                      int64_t* out);

// Test overrides; null goes back to the host's clock or zone.
void ptime_set_now(const int64_t* time);
void ptime_set_zone_west(const int32_t* seconds_west);
