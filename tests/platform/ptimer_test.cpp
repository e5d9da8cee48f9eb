// Window timers on the frozen tick clock.
#include "platform/ptimer.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/platform/pwintest_util.h"

namespace {

using pwintest::kClass;
using pwintest::seen;
using pwintest::watched;

// Moves a frozen tick clock forward by hand and checks when timers become due and how they are
// delivered. Most tests watch MSG_TIMER alone and count, through timer_messages(), what one pump
// adds to the shared seen() list; the callback test peeks and dispatches instead. Time passes only
// by pclock_advance, so a timer can be checked one tick before it is due.
class PtimerTest : public pwintest::WindowTest {
 protected:
  int32_t timer_messages() {
    int32_t before = static_cast<int32_t>(seen().size());
    pwin_pump();
    return static_cast<int32_t>(seen().size()) - before;
  }
};

TEST_F(PtimerTest, ATimerIsDueAfterItsIntervalOnceHoweverLateItIsRead) {
  watched() = {MSG_TIMER};
  WindowId w = make(kClass, {0, 0, 10, 10});
  ASSERT_EQ(ptimer_set(w, 5, 100, nullptr), 5u);
  EXPECT_EQ(timer_messages(), 0);
  pclock_advance(99);
  EXPECT_EQ(timer_messages(), 0);
  pclock_advance(1);
  EXPECT_EQ(timer_messages(), 1);
  EXPECT_EQ(seen().back().wparam, 5u);
  EXPECT_EQ(timer_messages(), 0) << "the next interval starts when the message is taken";
  pclock_advance(350);
  EXPECT_EQ(timer_messages(), 1) << "three intervals passed, one message";
  // The timer is due again here but not yet pumped, so killing it must also withhold the message
  // that was coming.
  pclock_advance(100);
  EXPECT_TRUE(ptimer_kill(w, 5));
  EXPECT_EQ(timer_messages(), 0);
  EXPECT_FALSE(ptimer_kill(w, 5));
}

TEST_F(PtimerTest, TimersRunAcrossTheWrapOfTheTickClock) {
  watched() = {MSG_TIMER};
  // Starting 0x10 ticks before the wrap, the timer is due at 0xFFFFFFF0 + 0x20, which wraps to
  // 0x10. A plain comparison with that small number would fire at once; the elapsed ticks,
  // subtracted in 32 bits, are still right.
  pclock_freeze(0xFFFFFFF0u);
  WindowId w = make(kClass, {0, 0, 10, 10});
  ptimer_set(w, 1, 0x20, nullptr);
  pclock_advance(0x1F);
  EXPECT_EQ(timer_messages(), 0);
  pclock_advance(1);
  EXPECT_EQ(timer_messages(), 1);
}

TEST_F(PtimerTest, ACallbackTimerCallsTheCallbackAndTwoTimersTakeTurns) {
  // A lambda used as a plain function pointer cannot capture, so the list is static, and it is
  // cleared because it outlives a run.
  static std::vector<uint32_t> called;
  called.clear();
  auto callback = [](WindowId, uint32_t message, uint32_t id, uint32_t) {
    if (message == MSG_TIMER) called.push_back(id);
  };
  EXPECT_EQ(ptimer_set(0, 0, 10, nullptr), 0u) << "a timer of no window needs a callback";
  // Without a window the id passed in is not kept: each call answers a new one.
  uint32_t a = ptimer_set(0, 0, 10, callback);
  uint32_t b = ptimer_set(0, 0, 10, callback);
  ASSERT_NE(a, 0u);
  ASSERT_NE(a, b);
  pclock_advance(10);
  PMessage m{};
  // Both timers are due, but one peek takes one message, and the callback runs only when that is
  // dispatched.
  ASSERT_TRUE(pwin_peek(&m, 0, MSG_TIMER, MSG_TIMER, true));
  pwin_dispatch(m);
  pclock_advance(10);
  ASSERT_TRUE(pwin_peek(&m, 0, MSG_TIMER, MSG_TIMER, true));
  pwin_dispatch(m);
  EXPECT_EQ(called, (std::vector<uint32_t>{a, b})) << "the one taken goes behind the other";
  // No window's destruction would remove these timers, so they are killed by id.
  ptimer_kill(0, a);
  ptimer_kill(0, b);
  EXPECT_EQ(ptimer_count(), 0u);
}

TEST_F(PtimerTest, SettingATimerAgainRestartsIt) {
  watched() = {MSG_TIMER};
  WindowId w = make(kClass, {0, 0, 10, 10});
  ptimer_set(w, 1, 100, nullptr);
  pclock_advance(90);
  // The second call replaces the first timer, now due at tick 190 instead of 100, so nothing comes
  // at 180.
  ptimer_set(w, 1, 100, nullptr);
  pclock_advance(90);
  EXPECT_EQ(timer_messages(), 0);
  EXPECT_EQ(ptimer_count(), 1u);
  pclock_advance(10);
  EXPECT_EQ(timer_messages(), 1);
  // Destroying the window takes its timers along.
  pwin_destroy(w);
  EXPECT_EQ(ptimer_count(), 0u);
}

}  // namespace
