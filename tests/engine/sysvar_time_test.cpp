// The time system variables of a running piece, read as the engine reads
// them at chosen moments, with the wall clock fixed on a summer day in a
// zone with summer time and the tick clock frozen: the date and time in the
// international formats, and the session counters and times of the user
// records, across a resumed second session two days later. A condition on
// the session's hours is polled as the clock moves on.
#include <string>
#include <vector>

#include "engine/ex.h"
#include "engine/exanswer.h"
#include "engine/exkernel.h"
#include "model/node.h"
#include "platform/ptime.h"
#include "tests/core/hostzone_util.h"
#include "tests/engine/harness.h"
#include "tests/engine/sysvar_table_util.h"

namespace {

using TableRow = sysvartable::Row;

// 2024-07-04 14:05:09 summer time in New York (18:05:09 UTC), a Thursday.
constexpr int64_t kSysvarTimeSummerDay = 1720116309;
constexpr int64_t kSysvarTimeTwoDays = 2 * 86400;

class SysvarTimeTest : public harness::EngineHarness {
 protected:
  void SetUp() override {
    EngineHarness::SetUp();
    zone_.set("EST5EDT,M3.2.0,M11.1.0");
    now_ = kSysvarTimeSummerDay;
    ptime_set_now(&now_);
  }
  void TearDown() override {
    EngineHarness::TearDown();
    ptime_set_now(nullptr);
  }
  // A piece set to resume: a watcher of the session's hours, then a
  // question that waits.
  void build() {
    ScriptValue zero;
    eval_make_integer(0, &zero);
    ASSERT_NE(piecebld_define_variable(1, "LateSeen", &zero), 0);
    ASSERT_TRUE(piecebld_set_option(root_, NODE_ATTR_RESUME, 1));
    const NodeId watcher = piecebld_add(root_, NODE_INTERACTION, "Watch");
    const NodeId late = piecebld_attach(watcher, NODE_MAP, "Late", EXANSWER_CONDITIONAL);
    ASSERT_NE(late, 0u);
    ASSERT_TRUE(piecebld_set_option(late, NODE_ATTR_BRANCHING, EXANSWER_RETURN));
    ASSERT_TRUE(piecebld_set_option(late, NODE_ATTR_PERPETUAL, 1));
    ASSERT_TRUE(piecebld_set_expression(late, NODE_PROP_CONDITION, "SessionHours > 0.5", 0));
    ASSERT_TRUE(piecebld_set_calc(piecebld_add(late, NODE_CALC, "Count"), "LateSeen := LateSeen + 1"));
    const NodeId question = piecebld_add(root_, NODE_INTERACTION, "Question");
    ASSERT_NE(piecebld_attach(question, NODE_MAP, "x", EXANSWER_KEYPRESS), 0u);
  }
  void check(const std::vector<TableRow>& rows, const char* moment) {
    sysvartable::check_moment(ndworld_node(1, NODE_ROOT), rows, moment);
  }

  hostzone::HostZone zone_;
  int64_t now_ = 0;
};

TEST_F(SysvarTimeTest, EveryTimeVariableAnswersItsValueAtEachMoment) {
  build();
  const std::vector<TableRow> rows = {
      // The first session, waiting at the question.
      {"Date", "first session", "7/4/24"},
      {"FullDate", "first session", "Thursday, July 4, 2024"},
      {"Time", "first session", "2:05 PM"},
      {"FullTime", "first session", "2:05:09 PM"},
      {"DayName", "first session", "Thursday"},
      {"Day", "first session", "4"},
      {"MonthName", "first session", "July"},
      {"Month", "first session", "7"},
      {"Year", "first session", "2024"},
      {"Hour", "first session", "14"},
      {"Minute", "first session", "5"},
      {"Sec", "first session", "9"},
      {"Sessions", "first session", "1"},
      {"FirstDate", "first session", "7/4/24"},
      {"StartTime", "first session", "2:05 PM"},
      {"ElapsedDays", "first session", "0.000000"},
      {"TotalTime", "first session", "0:00"},
      {"SessionTime", "first session", "0:00"},
      {"LateSeen", "first session", "0"},
      // The tick clock 1 h 2 min 3 s on (the wall clock stands still).
      {"TotalTime", "an hour on", "1:02"},
      {"TotalHours", "an hour on", sysvartable::real_text(3723.0 / 3600.0)},
      {"SessionTime", "an hour on", "1:02"},
      {"SessionHours", "an hour on", sysvartable::real_text(3723000.0 / 3600000.0)},
      {"LateSeen", "an hour on", "1"},
      {"Hour", "an hour on", "14"},
      // Resumed two days later at the same time of day.
      {"Sessions", "resumed", "2"},
      {"FirstDate", "resumed", "7/4/24"},
      {"Date", "resumed", "7/6/24"},
      {"DayName", "resumed", "Saturday"},
      {"StartTime", "resumed", "2:05 PM"},
      {"ElapsedDays", "resumed", "2.000000"},
      {"TotalTime", "resumed", "1:02"},
      {"SessionTime", "resumed", "0:00"},
      {"SessionHours", "resumed", "0.000000"},
  };
  play();
  start(true);
  run_until_idle();
  ASSERT_EQ(exkernel_current_icon(), piecebld_find(1, "Question"));
  check(rows, "first session");
  const double seconds = std::stod(sysvartable::read_text(ndworld_node(1, NODE_ROOT), "SystemSeconds"));

  headless_advance(&run_, 3723000, 1000);
  check(rows, "an hour on");
  EXPECT_EQ(sysvartable::read_text(ndworld_node(1, NODE_ROOT), "SystemSeconds"),
            sysvartable::real_text(seconds + 3723.0));

  ASSERT_EQ(ex_save_records(1), 0);
  ex_stop_run();
  now_ += kSysvarTimeTwoDays;
  ptime_set_now(&now_);
  start(true);
  run_until_idle();
  check(rows, "resumed");
}

}  // namespace
