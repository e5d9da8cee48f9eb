// International formats and StoredTime, with a fixed zone and clock and a
// WIN.INI written by the test.
#include "core/intl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "platform/pfolders.h"
#include "platform/pintl.h"
#include "platform/ptime.h"
#include "hostzone_util.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kEastern = 5 * 3600;  // five hours west of UTC

// The zone, the clock and the pintl state outlive a single test, so TearDown puts all three back.
// Removing WIN.INI at both ends lets a test start from the default formats and leaves no settings
// for the next one.
class IntlTest : public testing::Test {
 protected:
  void SetUp() override {
    win_ini_ = fs::path(pfolders_windows_dir()) / "WIN.INI";
    fs::remove(win_ini_);
    ptime_set_zone_west(&kEastern);
  }
  void TearDown() override {
    fs::remove(win_ini_);
    ptime_set_zone_west(nullptr);
    ptime_set_now(nullptr);
    pintl_reset();
  }
  // Opening the stream truncates the file, so a call replaces earlier settings instead of adding
  // to them. The temporary stream closes at the end of the statement, so the lines are written out
  // before the next read.
  void intl(const std::string& lines) { std::ofstream(win_ini_) << "[intl]\n" << lines; }
  fs::path win_ini_;
};

// Works for any formatter of this signature and also checks that the returned count is the text
// length without the closing zero.
std::string format(int32_t (*f)(char*, int32_t, StoredTime), StoredTime time) {
  char buffer[128];
  int32_t n = f(buffer, sizeof buffer, time);
  EXPECT_EQ(n, static_cast<int32_t>(std::string(buffer).size()));
  return buffer;
}

std::string picture(const char* text, StoredTime time) {
  char buffer[128];
  intl_format_picture(buffer, sizeof buffer, text, time);
  return buffer;
}

std::string time_of_day(StoredTime time, int32_t seconds) {
  char buffer[64];
  intl_format_time(buffer, sizeof buffer, time, seconds);
  return buffer;
}

// A StoredTime counts local seconds, so a time of day is simply added to midnight: 13:07 adds 13 *
// 3600 + 7 * 60 = 47220.
StoredTime at(int32_t day, int32_t month, int32_t year, int32_t hour, int32_t minute, int32_t second = 0) {
  return intl_make_time(day, month, year) + static_cast<StoredTime>(hour * 3600 + minute * 60 + second);
}

}  // namespace

TEST_F(IntlTest, StoredTimeFromTheClock) {
  const int64_t epoch = 0;  // 1970-01-01 00:00 UTC is 19:00 the day before in the zone
  ptime_set_now(&epoch);
  // 2209075200 is 25568 * 86400, local midnight of 1 January 1970; taking off 18000 gives 19:00 on
  // 31 December 1969. The date parts are still filled in, because the calendar time is 0 and not
  // below it.
  EXPECT_EQ(intl_current_time(), static_cast<StoredTime>(2209075200 - kEastern));
  EXPECT_EQ(intl_date_part(intl_current_time(), 0), 31);
  EXPECT_EQ(intl_date_part(intl_current_time(), 2), 1969);
  // Day 25568 is 1 January 1970, and midnight of a day is a multiple of 86400.
  EXPECT_EQ(intl_make_time(1, 1, 1970), 25568u * 86400u);
  const int64_t later = 1700000000;  // 2023-11-14 22:13:20 UTC
  ptime_set_now(&later);
  StoredTime now = intl_current_time();
  int64_t back = 0;
  ASSERT_TRUE(intl_to_calendar(now, &back));
  EXPECT_EQ(back, later);
  EXPECT_EQ(time_of_day(now, 1), "5:13:20 PM");
}

TEST_F(IntlTest, TimesBefore1970AreEmpty) {
  EXPECT_EQ(format(intl_format_short_date, 0), "");  // 1899-12-31
  EXPECT_EQ(time_of_day(0, 1), "");
  EXPECT_EQ(intl_date_part(0, 0), 0);
  int64_t t = 0;
  EXPECT_FALSE(intl_to_calendar(0, &t));
  // The last day the 32 bits hold, and the wrap after it.
  StoredTime last = intl_make_time(5, 2, 2036);
  // 49709 * 86400 is 4294857600, which leaves 109696 seconds below 2^32: one whole day and about
  // six and a half hours of the next. That is why 0xFFFFFFFF still reads as 6 February. Midnight
  // of 8 February wraps to 149504, a time in January 1900, and so formats as empty.
  EXPECT_EQ(last, 49709u * 86400u);
  EXPECT_EQ(format(intl_format_short_date, last), "2/5/36");
  EXPECT_EQ(format(intl_format_short_date, intl_make_time(8, 2, 2036)), "");
  EXPECT_EQ(format(intl_format_short_date, 0xFFFFFFFFu), "2/6/36");
}

TEST_F(IntlTest, DatePictures) {
  StoredTime t = intl_make_time(5, 8, 1996);
  // The number of letters picks the form: MM pads to two digits, MMM is the short name, four or
  // more the full name. One y, or three and more, give the four-digit year. Either kind of quote
  // copies text literally, up to the end if it is not closed, and D, m and Y are no codes, so they
  // are copied.
  struct Case {
    const char* picture;
    const char* text;
  } cases[] = {
      {"yy/MM/dd'x'", "96/08/05x"},
      {"M/d/yy", "8/5/96"},
      {"MMM ddd", "Aug Mon"},
      {"MMMMM dddd", "August Monday"},
      {"y yyy yyyy", "1996 1996 1996"},
      {"\"d\" is 'M'", "d is M"},
      {"'unterminated", "unterminated"},
      {"D-m-Y", "D-m-Y"},
  };
  for (const Case& c : cases) EXPECT_EQ(picture(c.picture, t), c.text) << c.picture;
  char small[6];
  // Six bytes hold five characters and the zero, and the count returned is that of the stored
  // text, not the six letters of "August".
  EXPECT_EQ(intl_format_picture(small, sizeof small, "MMMM", t), 5);
  EXPECT_STREQ(small, "Augus");
}

TEST_F(IntlTest, ShortAndLongDatesFromWinIni) {
  // Local midnight five hours west of UTC is calendar time 18000, just late enough not to be
  // formatted as empty.
  StoredTime day = 25568u * 86400u;
  EXPECT_EQ(format(intl_format_short_date, day), "1/1/70");
  EXPECT_EQ(format(intl_format_long_date, day), "Thursday, January 1, 1970");
  intl("sShortDate=dd.MM.yyyy\nsLongDate=d MMMM yyyy\n");
  EXPECT_EQ(format(intl_format_short_date, day), "01.01.1970");
  EXPECT_EQ(format(intl_format_long_date, day), "1 January 1970");
  char name[32];
  intl_day_or_month_name(name, sizeof name, day, 0);
  EXPECT_STREQ(name, "Thursday");
  intl_day_or_month_name(name, sizeof name, day, 1);
  EXPECT_STREQ(name, "January");
  // Selector 0 gives the day name and 1 the month name; with 2 the buffer is emptied, so the name
  // from the call before does not remain.
  EXPECT_EQ(intl_day_or_month_name(name, sizeof name, day, 2), 0);
  EXPECT_STREQ(name, "");
}

TEST_F(IntlTest, TimeOfDay) {
  // The 12-hour clock shows hour 0 as 12, the 24-hour clock as 0. iTLzero pads a one-digit hour
  // only, so 12:05 stays as it is. The marks s1159 and s2359 are cut to six characters, which
  // turns "nachmittags" into "nachmi".
  struct Case {
    const char* settings;
    StoredTime time;
    int32_t seconds;
    const char* text;
  } cases[] = {
      {"iTLzero=1\n", at(1, 1, 1990, 0, 5), 0, "12:05 AM"},
      {"", at(1, 1, 1990, 13, 7), 0, "1:07 PM"},
      {"", at(1, 1, 1990, 12, 0, 9), 1, "12:00:09 PM"},
      {"iTime=1\n", at(1, 1, 1990, 13, 7, 9), 1, "13:07:09"},
      {"iTime=1\niTLzero=1\n", at(1, 1, 1990, 7, 3), 0, "07:03"},
      {"iTime=1\n", at(1, 1, 1990, 0, 0), 0, "0:00"},
      {"sTime=.\ns1159=vorm.\ns2359=nachmittags\n", at(1, 1, 1990, 15, 30), 0, "3.30 nachmi"},
      {"s1159=am\n", at(1, 1, 1990, 11, 59), 0, "11:59 am"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    intl(c.settings);
    EXPECT_EQ(time_of_day(c.time, c.seconds), c.text);
  }
}

TEST_F(IntlTest, MakeTimeNormalisesAndRoundTrips) {
  // Days past the end of a month run on into the next: 31 February 1999 is three days after the
  // 28th, 3 March. Month 13 is January of the next year, and its day 0 is 31 December.
  EXPECT_EQ(intl_make_time(31, 2, 1999), intl_make_time(3, 3, 1999));
  EXPECT_EQ(intl_make_time(0, 13, 1999), intl_make_time(31, 12, 1999));
  EXPECT_EQ(intl_make_time(1, 0, 2000), intl_make_time(1, 12, 1999));
  for (int32_t west : {kEastern, 0, -9 * 3600}) {
    ptime_set_zone_west(&west);
    for (int32_t year = 1970; year <= 2035; year += 13) {
      for (int32_t month = 1; month <= 12; month += 5) {
        // The days start at 2 because of the zone nine hours east: there local midnight of 1
        // January 1970 is calendar time -32400, which would give empty date parts. The years stop
        // at 2035 to stay below the 32-bit wrap in February 2036.
        for (int32_t day : {2, 15, 28}) {
          StoredTime t = intl_make_time(day, month, year);
          ASSERT_EQ(intl_date_part(t, 0), day) << west << " " << year << "-" << month << "-" << day;
          ASSERT_EQ(intl_date_part(t, 1), month);
          ASSERT_EQ(intl_date_part(t, 2), year);
        }
      }
    }
  }
}

// The host's own zone rules, summer time included.
class IntlHostZoneTest : public IntlTest {
 protected:
  // SetUp has already fixed the zone to kEastern; set() clears that, so the rules given here take
  // effect.
  void zone(const char* rules) { host_zone_.set(rules); }
  hostzone::HostZone host_zone_;
};

TEST_F(IntlHostZoneTest, MidnightIsMidnightInSummerAndWinter) {
  // POSIX rules count hours west of UTC as positive, so "CET-1" lies one hour east and its west
  // value is -3600.
  struct Zone {
    const char* rules;
    int32_t west;           // standard offset
    int64_t summer_midnight;  // calendar time of local midnight, 15 July 2024
  } zones[] = {
      {"CET-1CEST,M3.5.0,M10.5.0/3", -3600, 1720994400},   // 2024-07-14 22:00 UTC
      {"EST5EDT,M3.2.0,M11.1.0", 5 * 3600, 1721016000},    // 2024-07-15 04:00 UTC
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", -36000, 1720965600},  // winter there: 2024-07-14 14:00 UTC
  };
  // Besides midsummer and midwinter these are days on which one of the zones changes its clocks,
  // such as 31 March for CET and 10 March for EST. On them midnight and noon have different
  // offsets. Day 32 of July must still run on to 1 August.
  struct Day {
    int32_t day, month, year;
    const char* date;
  } days[] = {
      {15, 7, 2024, "7/15/24"}, {15, 1, 2024, "1/15/24"}, {31, 3, 2024, "3/31/24"},
      {27, 10, 2024, "10/27/24"}, {10, 3, 2024, "3/10/24"}, {3, 11, 2024, "11/3/24"},
      {6, 10, 2024, "10/6/24"}, {32, 7, 2024, "8/1/24"},
  };
  for (const Zone& z : zones) {
    SCOPED_TRACE(z.rules);
    zone(z.rules);
    ASSERT_EQ(ptime_zone_west(), z.west);
    StoredTime summer = intl_make_time(15, 7, 2024);
    int64_t back = 0;
    ASSERT_TRUE(intl_to_calendar(summer, &back));
    EXPECT_EQ(back, z.summer_midnight);
    EXPECT_EQ(time_of_day(summer + 3600 * 13 + 60, 0), "1:01 PM");
    for (const Day& d : days) {
      SCOPED_TRACE(d.date);
      StoredTime t = intl_make_time(d.day, d.month, d.year);
      EXPECT_EQ(format(intl_format_short_date, t), d.date);
      // An offset wrong by the summer hour would show here as 11 PM of the day before or as 1 AM.
      EXPECT_EQ(time_of_day(t, 1), "12:00:00 AM");
    }
  }
}

TEST_F(IntlTest, SeparatorsFromWinIni) {
  intl_load();
  EXPECT_EQ(pintl_decimal_char(), '.');
  EXPECT_EQ(pintl_thousands_char(), ',');
  intl("sDecimal=,\nsThousand=.\nsList=;\n");
  intl_load();
  EXPECT_EQ(pintl_decimal_char(), ',');
  // The character from the settings comes first and the other one is kept after it, here the
  // default '.' checked above.
  EXPECT_STREQ(pintl_decimal_chars(), ",.");
  EXPECT_STREQ(pintl_thousands_chars(), ".,");
  EXPECT_STREQ(pintl_list_chars(), ";,");
}
