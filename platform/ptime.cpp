// Wall clock and local zone of the host, or the fixed ones a test set.
#include "platform/ptime.h"

#include <ctime>
#include <optional>

namespace {

std::optional<int64_t> g_now;
std::optional<int32_t> g_zone;

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
void civil_from_days(int64_t days, int32_t* year, int32_t* month, int32_t* day) {
  days += 719468;
  int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  int64_t doe = days - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1;
  int64_t m = mp < 10 ? mp + 3 : mp - 9;
  *year = static_cast<int32_t>(yoe + era * 400 + (m <= 2 ? 1 : 0));
  *month = static_cast<int32_t>(m);
  *day = static_cast<int32_t>(d);
}

int64_t ptime_floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

}  // namespace

int64_t ptime_now() {
  if (g_now) return *g_now;
  return static_cast<int64_t>(std::time(nullptr));
}

int32_t ptime_zone_west() {
  if (g_zone) return *g_zone;
  tzset();
  return static_cast<int32_t>(timezone);
}

bool ptime_local(int64_t time, PtimeParts* out) {
  if (g_zone) {
    int64_t local = time - *g_zone;
    int64_t days = ptime_floor_div(local, 86400);
    int64_t seconds = local - days * 86400;
    civil_from_days(days, &out->year, &out->month, &out->day);
    out->hour = static_cast<int32_t>(seconds / 3600);
    out->minute = static_cast<int32_t>(seconds / 60 % 60);
    out->second = static_cast<int32_t>(seconds % 60);
    out->weekday = static_cast<int32_t>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    return true;
  }
  time_t t = static_cast<time_t>(time);
  struct tm parts;
  if (!localtime_r(&t, &parts)) return false;
  out->year = parts.tm_year + 1900;
  out->month = parts.tm_mon + 1;
  out->day = parts.tm_mday;
  out->hour = parts.tm_hour;
  out->minute = parts.tm_min;
  out->second = parts.tm_sec;
  out->weekday = parts.tm_wday;
  return true;
}

int64_t ptime_days_from_civil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2 ? 1 : 0;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool ptime_from_local(int64_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second,
                      int64_t* out) {
  // Months carry into the years first, so that the year stays in range for
  // the host's calendar; days and smaller units carry in the calendar itself.
  int64_t m0 = static_cast<int64_t>(month) - 1;
  int64_t y = year + ptime_floor_div(m0, 12);
  int64_t m = m0 - ptime_floor_div(m0, 12) * 12 + 1;
  int64_t clock = static_cast<int64_t>(hour) * 3600 + static_cast<int64_t>(minute) * 60 + second;
  if (g_zone) {
    *out = (ptime_days_from_civil(y, m, 1) + static_cast<int64_t>(day) - 1) * 86400 + clock + *g_zone;
    return true;
  }
  if (y - 1900 < INT32_MIN || y - 1900 > INT32_MAX) return false;
  struct tm parts {};
  parts.tm_year = static_cast<int>(y - 1900);
  parts.tm_mon = static_cast<int>(m - 1);
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  parts.tm_isdst = -1;  // let the zone's rules say whether summer time holds
  // mktime answers -1 both for failure and for one second before 1970; the
  // day of the week it fills in tells the two apart.
  parts.tm_wday = -1;
  time_t t = mktime(&parts);
  if (t == static_cast<time_t>(-1) && parts.tm_wday == -1) return false;
  *out = static_cast<int64_t>(t);
  return true;
}

void ptime_set_now(const int64_t* time) {
  if (time) {
    g_now = *time;
  } else {
    g_now.reset();
  }
}

void ptime_set_zone_west(const int32_t* seconds_west) {
  if (seconds_west) {
    g_zone = *seconds_west;
  } else {
    g_zone.reset();
  }
}
