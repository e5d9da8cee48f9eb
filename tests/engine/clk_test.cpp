// The program clock and stopwatches: the stored 6 bytes, the commands and
// their answers, halting for any reason, measuring across the clock's wrap,
// and fractions and cycle positions of a period.
#include "engine/clk.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "platform/pclock.h"

namespace {

class ClockTest : public testing::Test {
 protected:
  void SetUp() override { pclock_freeze(10000); }
  void TearDown() override { pclock_unfreeze(); }
  // A stopwatch restarted at now - elapsed.
  static Stopwatch clk_test_running(int32_t elapsed) {
    Stopwatch watch{};
    clk_control_stopwatch(&watch, CLK_RESTART);
    clk_stopwatch_set_elapsed(&watch, elapsed);
    return watch;
  }
};

TEST(ClockLayoutTest, StopwatchIsSixStoredBytes) {
  Stopwatch watch{};
  watch.time = -2;
  watch.pauses = CLK_PAUSE_REASON_2;
  watch.stopped = 1;
  const uint8_t expected[6] = {0xFE, 0xFF, 0xFF, 0xFF, 0x02, 0x01};
  EXPECT_EQ(std::memcmp(&watch, expected, sizeof expected), 0);
}

TEST_F(ClockTest, ClockIsTheTickClockAndSleepsOnIt) {
  clk_init();
  EXPECT_EQ(clk_get_milliseconds(), 10000u);
  clk_sleep(250);
  EXPECT_EQ(clk_get_milliseconds(), 10250u);
  clk_free();
  EXPECT_EQ(clk_get_milliseconds(), pclock_tick_ms());
}

TEST_F(ClockTest, RestartStopAndRunFlipTheTime) {
  Stopwatch watch{123, CLK_PAUSE_REASON_1 | CLK_PAUSE_REASON_2, 1};
  EXPECT_EQ(clk_control_stopwatch(&watch, CLK_RESTART), 10000);
  EXPECT_EQ(watch.time, 10000);
  EXPECT_EQ(watch.pauses, 0);
  EXPECT_EQ(watch.stopped, 0);
  pclock_advance(300);
  EXPECT_EQ(clk_stopwatch_elapsed(&watch), 300);
  EXPECT_EQ(clk_control_stopwatch(&watch, CLK_RUN), 0);  // running already
  EXPECT_EQ(clk_control_stopwatch(&watch, CLK_STOP), 300);  // now elapsed
  pclock_advance(5000);
  EXPECT_EQ(clk_stopwatch_elapsed(&watch), 300);
  EXPECT_EQ(clk_control_stopwatch(&watch, CLK_STOP), 1);  // halted already
  EXPECT_EQ(clk_control_stopwatch(&watch, CLK_RUN), 15300 - 300);  // now the start time
  pclock_advance(20);
  EXPECT_EQ(clk_stopwatch_elapsed(&watch), 320);
  // Commands it does not know change nothing and tell whether it is halted.
  EXPECT_EQ(clk_control_stopwatch(&watch, 7), 0);
  EXPECT_EQ(clk_control_stopwatch(&watch, -1), 0);
  EXPECT_EQ(clk_stopwatch_elapsed(&watch), 320);
}

// A stopwatch stopped and paused (reason 1): clearing either alone keeps
// it halted, with its elapsed time; it runs only when both are cleared.
TEST_F(ClockTest, HaltedUntilEveryReasonIsCleared) {
  struct Order {
    int32_t first, second;
  };
  const std::vector<Order> orders = {{CLK_RUN, CLK_UNPAUSE_1}, {CLK_UNPAUSE_1, CLK_RUN}};
  for (const Order& order : orders) {
    pclock_freeze(10000);
    Stopwatch watch{};
    clk_control_stopwatch(&watch, CLK_RESTART);
    pclock_advance(100);
    EXPECT_EQ(clk_control_stopwatch(&watch, CLK_STOP), 100);
    EXPECT_EQ(clk_control_stopwatch(&watch, CLK_PAUSE_1), 1);
    EXPECT_EQ(clk_control_stopwatch(&watch, CLK_UNPAUSE_2), 1);  // reason 2 was never set
    pclock_advance(1000);
    EXPECT_EQ(clk_control_stopwatch(&watch, order.first), 1);
    pclock_advance(1000);
    EXPECT_EQ(clk_stopwatch_elapsed(&watch), 100);
    EXPECT_EQ(clk_control_stopwatch(&watch, order.second), 12100 - 100);
    pclock_advance(50);
    EXPECT_EQ(clk_stopwatch_elapsed(&watch), 150);
  }
}

TEST_F(ClockTest, EachPauseReasonHaltsOnItsOwn) {
  Stopwatch watch{};
  clk_control_stopwatch(&watch, CLK_RESTART);
  pclock_advance(10);
  EXPECT_EQ(clk_control_stopwatch(&watch, CLK_PAUSE_2), 10);
  EXPECT_EQ(watch.pauses, CLK_PAUSE_REASON_2);
  EXPECT_EQ(clk_control_stopwatch(&watch, CLK_PAUSE_1), 1);
  EXPECT_EQ(watch.pauses, CLK_PAUSE_REASON_1 | CLK_PAUSE_REASON_2);
  EXPECT_EQ(clk_control_stopwatch(&watch, CLK_UNPAUSE_2), 1);
  pclock_advance(10);
  EXPECT_EQ(clk_control_stopwatch(&watch, CLK_UNPAUSE_1), 10020 - 10);
  EXPECT_EQ(watch.pauses, 0);
}

TEST_F(ClockTest, ElapsedTimeCrossesTheClocksWrap) {
  pclock_freeze(0xFFFFFF00u);
  Stopwatch watch{};
  clk_control_stopwatch(&watch, CLK_RESTART);
  pclock_freeze(0x100);
  EXPECT_EQ(clk_stopwatch_elapsed(&watch), 0x200);
  EXPECT_EQ(clk_control_stopwatch(&watch, CLK_STOP), 0x200);
  pclock_freeze(0xFFFFFFF0u);
  EXPECT_EQ(clk_control_stopwatch(&watch, CLK_RUN), static_cast<int32_t>(0xFFFFFFF0u - 0x200));
  pclock_freeze(0x10);
  EXPECT_EQ(clk_stopwatch_elapsed(&watch), 0x220);
}

TEST_F(ClockTest, SetElapsedWhetherHaltedOrRunning) {
  Stopwatch watch{};
  clk_control_stopwatch(&watch, CLK_RESTART);
  clk_stopwatch_set_elapsed(&watch, 700);
  EXPECT_EQ(watch.time, 10000 - 700);
  pclock_advance(5);
  EXPECT_EQ(clk_stopwatch_elapsed(&watch), 705);
  clk_control_stopwatch(&watch, CLK_PAUSE_1);
  clk_stopwatch_set_elapsed(&watch, 42);
  EXPECT_EQ(watch.time, 42);
  pclock_advance(5);
  EXPECT_EQ(clk_stopwatch_elapsed(&watch), 42);
  // Elapsed times at the int32 limits survive the start-time arithmetic.
  for (int32_t elapsed : {INT32_MAX, INT32_MIN, -1}) {
    Stopwatch running = clk_test_running(elapsed);
    EXPECT_EQ(clk_stopwatch_elapsed(&running), elapsed);
  }
}

TEST_F(ClockTest, FractionOfAPeriod) {
  struct Case {
    int32_t elapsed, period;
    Fixed fraction;
  };
  const std::vector<Case> cases = {
      {500, 1000, 0x8000}, {2500, 1000, 0x28000}, {0, 1000, 0}, {-250, 1000, -0x4000},
      {123, 0, FIXED_ONE}, {0, 0, FIXED_ONE},     {-5, 0, FIXED_ONE}, {300, -600, -0x8000},
  };
  for (const Case& c : cases) {
    Stopwatch watch = clk_test_running(c.elapsed);
    EXPECT_EQ(clk_stopwatch_fraction(&watch, c.period), c.fraction) << c.elapsed << " / " << c.period;
  }
}

TEST_F(ClockTest, CyclePositionsAndLimits) {
  struct Case {
    int32_t elapsed, period, scale, cycles;
    int32_t answer, position;  // position only when the answer is 0
  };
  const std::vector<Case> cases = {
      {2500, 1000, 100, 0, 0, 50},        // in the third period, half way
      {2500, 1000, 100, 3, 0, 50},
      {2500, 1000, 100, 2, 1, 0},         // two periods done
      {3000, 1000, 100, 3, 1, 0},         // exactly three
      {2999, 1000, 1000, 3, 0, 998},      // 0.999 of 1000, truncated
      {0, 1000, 100, 1, 0, 0},
      {700, 0, 100, 1, 1, 0},             // period 0: one period done, fraction 0
      {700, 0, 100, 2, 0, 0},
      {700, -5, 100, 2, 0, 0},            // a negative period counts as 0
      {2500, 1000, -3, 0, 0, -1},         // -1.5 rounded toward zero
      {-1500, 1000, 100, 2, 0, 50},       // negative: by absolute value, one period
      {-1500, 1000, 100, 1, 1, 0},
      {100003, 3, 65536, 33334, 1, 0},    // chunks of 10922 periods come off first
      {100003, 3, 65536, 33335, 0, 21845},
      {INT32_MAX, 1, 100, INT32_MAX, 1, 0},
      {INT32_MAX, 1, 100, 0, 0, 0},
      {INT32_MAX, INT32_MAX, 1000, 1, 1, 0},
  };
  for (const Case& c : cases) {
    Stopwatch watch = clk_test_running(c.elapsed);
    int32_t position = -12345;
    EXPECT_EQ(clk_stopwatch_cycle(&watch, c.period, c.scale, c.cycles, &position), c.answer)
        << c.elapsed << " / " << c.period << " limit " << c.cycles;
    EXPECT_EQ(position, c.answer ? -12345 : c.position) << c.elapsed << " / " << c.period;
  }
}

// The completed periods are those of a plain division and the position is
// the 16.16 fraction of the rest, for every elapsed time around the chunk
// boundaries of periods that chunk differently.
TEST_F(ClockTest, CycleCountsEveryCompletedPeriod) {
  for (int32_t period : {1, 3, 7, 1000, 0x4000, 0x7FFF}) {
    const int32_t chunk = (period | 0x7FFF) / period * period;
    for (int32_t base : {0, chunk, 2 * chunk, 1000 * chunk}) {
      for (int32_t elapsed = base - 3; elapsed <= base + 3; ++elapsed) {
        if (elapsed < 0) continue;
        Stopwatch watch = clk_test_running(elapsed);
        const int32_t done = elapsed / period;
        int32_t position = 0;
        EXPECT_EQ(clk_stopwatch_cycle(&watch, period, 0x10000, done, &position), done > 0 ? 1 : 0)
            << elapsed << " / " << period;
        ASSERT_EQ(clk_stopwatch_cycle(&watch, period, 0x10000, done + 1, &position), 0) << elapsed << " / " << period;
        EXPECT_EQ(position, static_cast<int32_t>(int64_t{elapsed % period} * 0x10000 / period))
            << elapsed << " / " << period;
      }
    }
  }
}

}  // namespace
