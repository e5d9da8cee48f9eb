// International separators, date and time formats, and StoredTime.
#include "core/intl.h"

#include <string>

#include "core/aprintf.h"
#include "core/str.h"
#include "platform/pintl.h"
#include "platform/pprofile.h"
#include "platform/ptime.h"
#include "resources/strids.h"

namespace {


constexpr const char* kIntl = "intl";
// Longest setting values taken: separators of the time, and the suffixes.
constexpr int32_t kTimeSeparatorMax = 7;
constexpr int32_t kSuffixMax = 6;
constexpr int32_t kSeparatorMax = 42;

// The parts may be read only after true; a stored time that falls before 1970 already fails in the
// first step.
bool break_down(StoredTime time, PtimeParts* parts) {
  int64_t t = 0;
  return intl_to_calendar(time, &t) && ptime_local(t, parts);
}

// The index counts from 0 at the base string, so month names are asked for with month - 1, while
// the weekday is used as it is.
std::string name_text(int base, int index) {
  char text[64];
  str_load_string(text, sizeof text, base, index);
  return text;
}

// max_length leaves out the terminator, hence the added 1: a limit of 7 passes a size of 8, and
// 255 passes the full 256. The cap keeps a larger limit within the buffer.
std::string win_setting(const char* key, const char* def, int32_t max_length) {
  char text[256];
  pprofile_get_win_string(kIntl, key, def, text, max_length + 1 < 256 ? max_length + 1 : 256);
  return text;
}

std::string number(int32_t value, bool two_digits) {
  char text[16];
  aprintf_format(text, sizeof text, two_digits ? "%02d" : "%d", value);
  return text;
}

// Common exit of the formatters: a failed conversion passes an empty text through here, so that
// the buffer still ends up as a valid string.
int32_t write_out(const std::string& text, char* buffer, int32_t size) {
  if (!buffer || size < 1) return 0;
  return str_copy(buffer, text.c_str(), size);
}

}  // namespace

void intl_load() {
  std::string decimal = win_setting("sDecimal", ".", kSeparatorMax);
  std::string thousands = win_setting("sThousand", ",", kSeparatorMax);
  std::string list = win_setting("sList", ",", kSeparatorMax);
  pintl_set_separators(decimal.c_str(), thousands.c_str(), list.c_str());
}

StoredTime intl_from_calendar(int64_t time) {
  // At t = 0 in a zone 18000 seconds west this gives 0 - 18000 + 2209075200 = 2209057200. The sum
  // is made in 64 bits and the casts then keep its low 32 bits, which is the wrap of the stored
  // format.
  int64_t stored = time - ptime_zone_west() + INTL_EPOCH_OFFSET;
  return static_cast<StoredTime>(static_cast<uint64_t>(stored));
}

bool intl_to_calendar(StoredTime time, int64_t* out) {
  // Undoes intl_from_calendar as long as the value had not wrapped. A wrapped time is a small
  // number and lands before 1970, so it is refused; *out is then left alone.
  int64_t t = static_cast<int64_t>(time) + ptime_zone_west() - INTL_EPOCH_OFFSET;
  if (t < 0) return false;
  *out = t;
  return true;
}

StoredTime intl_current_time() { return intl_from_calendar(ptime_now()); }

int32_t intl_format_picture(char* buffer, int32_t size, const char* picture, StoredTime time) {
  PtimeParts parts;
  if (!picture || !break_down(time, &parts)) return write_out(std::string(), buffer, size);
  std::string out;
  std::string p = picture;
  size_t i = 0;
  while (i < p.size()) {
    char c = p[i];
    if (c == '\'' || c == '"') {
      size_t close = p.find(c, i + 1);
      // Only the same kind of quote closes the text, so the other kind may stand inside it.
      // Without a closing quote the text runs to the end of the picture.
      if (close == std::string::npos) close = p.size();
      out += p.substr(i + 1, close - i - 1);
      i = close < p.size() ? close + 1 : close;
      continue;
    }
    // The letters are case-sensitive: m, D and Y are copied as plain characters.
    if (c != 'M' && c != 'd' && c != 'y') {
      out += c;
      ++i;
      continue;
    }
    // Counts how often the letter repeats, which selects the form. Runs of more than four M or d
    // act like four.
    size_t run = 1;
    while (i + run < p.size() && p[i + run] == c) ++run;
    i += run;
    if (c == 'M') {
      if (run <= 2) out += number(parts.month, run == 2);
      else out += name_text(run == 3 ? STR_SHORT_MONTH_NAMES : STR_LONG_MONTH_NAMES, parts.month - 1);
    } else if (c == 'd') {
      if (run <= 2) out += number(parts.day, run == 2);
      else out += name_text(run == 3 ? STR_SHORT_WEEKDAY_NAMES : STR_LONG_WEEKDAY_NAMES, parts.weekday);
    } else {
      // Only a run of exactly two shortens the year: 2005 gives "05" for yy, but "2005" for y, yyy
      // and yyyy.
      out += run == 2 ? number(parts.year % 100, true) : number(parts.year, false);
    }
  }
  return write_out(out, buffer, size);
}

int32_t intl_format_short_date(char* buffer, int32_t size, StoredTime time) {
  return intl_format_picture(buffer, size, win_setting("sShortDate", "M/d/yy", 255).c_str(), time);
}

int32_t intl_format_long_date(char* buffer, int32_t size, StoredTime time) {
  return intl_format_picture(buffer, size, win_setting("sLongDate", "dddd, MMMM d, yyyy", 255).c_str(), time);
}

int32_t intl_format_time(char* buffer, int32_t size, StoredTime time, int32_t seconds) {
  PtimeParts parts;
  if (!break_down(time, &parts)) return write_out(std::string(), buffer, size);
  // A missing iTime reads as 0 and so gives the twelve-hour clock.
  bool twelve_hour = pprofile_get_win_int(kIntl, "iTime", 0) == 0;
  bool leading_zero = pprofile_get_win_int(kIntl, "iTLzero", 0) != 0;
  std::string separator = win_setting("sTime", ":", kTimeSeparatorMax);
  int32_t hour = parts.hour;
  std::string suffix;
  if (twelve_hour) {
    // The suffix must be chosen before the hour is folded, since midnight and noon both become 12:
    // hour 0 gives 12 with the morning suffix, 12 stays 12 and 13 becomes 1 with the afternoon
    // one. On the 24-hour clock the suffix stays empty.
    suffix = " " + (hour >= 12 ? win_setting("s2359", "PM", kSuffixMax) : win_setting("s1159", "AM", kSuffixMax));
    if (hour == 0) hour = 12;
    if (hour > 12) hour -= 12;
  }
  std::string text = number(hour, leading_zero) + separator + number(parts.minute, true);
  if (seconds) text += separator + number(parts.second, true);
  return write_out(text + suffix, buffer, size);
}

int32_t intl_date_part(StoredTime time, int32_t part) {
  PtimeParts parts;
  if (!break_down(time, &parts)) return 0;
  switch (part) {
    case 0: return parts.day;
    case 1: return parts.month;
    case 2: return parts.year;
    default: return 0;
  }
}

int32_t intl_day_or_month_name(char* buffer, int32_t size, StoredTime time, int32_t which) {
  PtimeParts parts;
  std::string text;
  // Any other value of which skips the conversion and leaves the text empty.
  if ((which == 0 || which == 1) && break_down(time, &parts)) {
    text = which == 0 ? name_text(STR_LONG_WEEKDAY_NAMES, parts.weekday)
                      : name_text(STR_LONG_MONTH_NAMES, parts.month - 1);
  }
  return write_out(text, buffer, size);
}

StoredTime intl_make_time(int32_t day, int32_t month, int32_t year) {
  // Midnight on the local clock, so that in summer it lies an hour (the
  // zone's saving) before the standard-time midnight. Months beyond 1-12
  // carry into the years, days beyond the month into the next months.
  int64_t t = 0;
  if (ptime_from_local(year, month, day, 0, 0, 0, &t)) return intl_from_calendar(t);
  // A year the host's calendar cannot hold: standard-time midnight.
  int64_t m0 = static_cast<int64_t>(month) - 1;
  // Rounds the year carry down, also for negative months. Month 0 gives m0 = -1 and carry -1, so
  // the month below is -1 + 12 + 1 = 12 of the year before; plain division would give carry 0 and
  // month 0. Month 13 gives carry 1 and month 1.
  int64_t carry = m0 >= 0 ? m0 / 12 : -((-m0 + 11) / 12);
  // Counting from the first of the month lets the day run over either end: day 0 is the last day
  // of the month before. The last term, 25568 days, moves the start of the count to 1899-12-31. No
  // zone is applied, because stored times are already local.
  int64_t days = ptime_days_from_civil(static_cast<int64_t>(year) + carry, m0 - carry * 12 + 1, 1) +
                 (static_cast<int64_t>(day) - 1) + INTL_EPOCH_OFFSET / 86400;
  return static_cast<StoredTime>(static_cast<uint64_t>(days * 86400));
}
