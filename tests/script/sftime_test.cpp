// The date functions called from expressions, in UTC and in zones with
// summer time east and west of it: day numbers at the ends of the range
// and beyond, days and months out of range, summer dates that must round
// to their day, the formatted dates and names, and Day, Month and Year
// giving back what DateToNum took.
#include "script/sftime.h"

#include <gtest/gtest.h>

#include <string>

#include "core/hostzone_util.h"
#include "sfexpr_util.h"

namespace {

struct Zone {
  const char* rules;
  bool east;  // local midnight of 1 January 1970 lies before the calendar's epoch
};
constexpr Zone kZones[] = {
    {"UTC0", false},
    {"CET-1CEST,M3.5.0,M10.5.0/3", true},
    {"EST5EDT,M3.2.0,M11.1.0", false},
};

class SftimeTest : public sfexpr::ExprTest {
 protected:
  void zone(const char* rules) { host_zone_.set(rules); }
  hostzone::HostZone host_zone_;
};

TEST_F(SftimeTest, DateToNumInEveryZone) {
  const struct {
    const char* source;
    const char* value;
  } cases[] = {
      {"DateToNum(1, 1, 1970)", "i:25568"},
      {"DateToNum(2, 1, 1970)", "i:25569"},
      {"DateToNum(5, 2, 2036)", "i:49709"},
      {"DateToNum(6, 2, 2036)", "i:49709"},
      {"DateToNum(1, 3, 2036)", "i:49709"},
      {"DateToNum(1, 1, 2037)", "i:49709"},
      {"DateToNum(1, 1, 69)", "i:25568"},
      {"DateToNum(1, 1, 1969)", "i:25568"},
      {"DateToNum(1, 1, 100)", "i:25568"},
      {"DateToNum(1, 1, -5)", "i:25568"},
      {"DateToNum(1, 1, 96)", "i:35064"},
      {"DateToNum(1, 1, 1996)", "i:35064"},
      {"DateToNum(0, 13, 1999)", "i:36494"},     // 1 December 1999
      {"DateToNum(-9, -9, 1999)", "i:36160"},    // 1 January 1999
      {"DateToNum(31, 2, 1999)", "i:36221"},     // runs on to 3 March
      {"DateToNum(15, 7, 2024)", "i:45487"},     // summer: local midnight is an hour early
      {"DateToNum(31, 3, 2024)", "i:45381"},     // the day summer time begins in Europe
      {"DateToNum(27, 10, 2024)", "i:45591"},    // the day it ends
  };
  for (const Zone& z : kZones) {
    SCOPED_TRACE(z.rules);
    zone(z.rules);
    for (const auto& c : cases) EXPECT_EQ(value_of(c.source), c.value) << c.source;
  }
}

TEST_F(SftimeTest, DayMonthAndYearGiveBackWhatDateToNumTook) {
  for (const Zone& z : kZones) {
    SCOPED_TRACE(z.rules);
    zone(z.rules);
    for (int32_t n = SFTIME_FIRST_DAY + 1; n <= SFTIME_LAST_DAY; n += 97) {
      std::string day = value_of("Day(" + std::to_string(n) + ")");
      std::string month = value_of("Month(" + std::to_string(n) + ")");
      std::string year = value_of("Year(" + std::to_string(n) + ")");
      std::string back = value_of("DateToNum(" + day.substr(2) + ", " + month.substr(2) + ", " + year.substr(2) + ")");
      ASSERT_EQ(back, "i:" + std::to_string(n)) << day << " " << month << " " << year;
    }
    EXPECT_EQ(value_of("Day(DateToNum(29, 2, 2024))"), "i:29");
    EXPECT_EQ(value_of("Month(DateToNum(29, 2, 2024))"), "i:2");
    EXPECT_EQ(value_of("Year(DateToNum(29, 2, 2024))"), "i:2024");
    EXPECT_EQ(value_of("Year(-1)"), "i:2036");
    EXPECT_EQ(value_of("Day(60000)"), "i:5");
  }
}

TEST_F(SftimeTest, FormattedDatesAndNames) {
  for (const Zone& z : kZones) {
    SCOPED_TRACE(z.rules);
    zone(z.rules);
    const struct {
      const char* source;
      const char* value;
    } cases[] = {
        {"Date(25569)", "s:1/2/70"},
        {"Date(45487)", "s:7/15/24"},
        {"Date(60000)", "s:2/5/36"},
        {"Date(-1)", "s:2/5/36"},
        {"FullDate(45487)", "s:Monday, July 15, 2024"},
        {"DayName(25569)", "s:Friday"},
        {"MonthName(25569)", "s:January"},
        {"DayName(49709)", "s:Tuesday"},
        {"MonthName(45487)", "s:July"},
    };
    for (const auto& c : cases) EXPECT_EQ(value_of(c.source), c.value) << c.source;
    // The first day of the range: where local midnight lies before the
    // calendar's epoch it has no date on this platform.
    EXPECT_EQ(value_of("Date(25568)"), z.east ? "s:" : "s:1/1/70");
    EXPECT_EQ(value_of("Date(0)"), value_of("Date(25568)"));
    EXPECT_EQ(value_of("Date(20000)"), value_of("Date(25568)"));
    if (!z.east) {
      EXPECT_EQ(value_of("DayName(25568)"), "s:Thursday");
      EXPECT_EQ(value_of("MonthName(25568)"), "s:January");
      EXPECT_EQ(value_of("FullDate(25568)"), "s:Thursday, January 1, 1970");
    }
  }
}

}  // namespace
