// The blocking read of the queue: the quit message, the timers it waits
// for on the frozen clock, a back end's host input, and the end of the
// session (asked for, by SIGTERM, or when nothing can come).
#include "platform/ploop.h"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include "platform/ptimer.h"
#include "platform/pwinback.h"
#include "tests/platform/pwintest_util.h"

namespace {

class PloopTest : public pwintest::WindowTest {
 protected:
  void TearDown() override {
    pwinback_set(nullptr);
    WindowTest::TearDown();
  }
};

TEST_F(PloopTest, MessagesComeInOrderUntilTheQuitMessage) {
  WindowId w = make(pwintest::kClass, {0, 0, 40, 40});
  pwin_pump();  // the first paint
  pwin_post(w, MSG_USER, 1, 0);
  ploop_post_quit(7);
  pwin_post(w, MSG_USER, 2, 0);
  PMessage m{};
  ASSERT_EQ(ploop_get_message(&m), PLOOP_MESSAGE);
  EXPECT_EQ(m.wparam, 1u);
  ASSERT_EQ(ploop_get_message(&m), PLOOP_QUIT) << "after what was queued before it";
  EXPECT_EQ(m.window, 0u);
  EXPECT_EQ(m.message, MSG_QUIT);
  EXPECT_EQ(m.wparam, 7u);
  ASSERT_EQ(ploop_get_message(&m), PLOOP_MESSAGE);
  EXPECT_EQ(m.wparam, 2u);
  EXPECT_EQ(ploop_get_message(&m), PLOOP_SESSION_END) << "then nothing can come";
}

TEST_F(PloopTest, OnTheFrozenClockAWaitForATimerMovesTheClockToIt) {
  WindowId w = make(pwintest::kClass, {0, 0, 40, 40});
  pwin_pump();
  ptimer_set(w, 3, 250, nullptr);
  ptimer_set(w, 4, 400, nullptr);
  pclock_advance(50);
  const uint32_t start = pclock_tick_ms();
  struct Expected {
    uint32_t id;
    uint32_t tick;  // after start
  };
  const Expected expected[] = {{3, 200}, {4, 350}, {3, 450}, {3, 700}, {4, 750}};
  for (const Expected& e : expected) {
    PMessage m{};
    ASSERT_EQ(ploop_get_message(&m), PLOOP_MESSAGE) << e.tick;
    EXPECT_EQ(m.message, MSG_TIMER) << e.tick;
    EXPECT_EQ(m.wparam, e.id) << e.tick;
    EXPECT_EQ(pclock_tick_ms() - start, e.tick) << "the clock moved just to the timer";
  }
  ptimer_kill_all(w);
  EXPECT_EQ(ploop_get_message(nullptr), PLOOP_SESSION_END);
}

TEST_F(PloopTest, ARequestedEndIsAnsweredOnceBeforeWaitingMessages) {
  WindowId w = make(pwintest::kClass, {0, 0, 40, 40});
  pwin_pump();
  pwin_post(w, MSG_USER, 0, 0);
  ploop_request_session_end();
  PMessage m{};
  EXPECT_EQ(ploop_get_message(&m), PLOOP_SESSION_END);
  EXPECT_EQ(ploop_get_message(&m), PLOOP_MESSAGE) << "once per request";
  EXPECT_EQ(m.message, MSG_USER);

  ploop_catch_termination();
  ploop_catch_termination();  // once a process: a second call changes nothing
  pwin_post(w, MSG_USER, 0, 0);
  std::raise(SIGTERM);
  EXPECT_EQ(ploop_get_message(&m), PLOOP_SESSION_END) << "SIGTERM asks for the end and does not kill";
  EXPECT_EQ(ploop_get_message(&m), PLOOP_MESSAGE);
}

// A back end with host input: each wait gives the next scripted key, until
// none is left, when it reports that it cannot give more.
std::vector<int> g_ploop_keys;
std::vector<uint32_t> g_ploop_waits;
bool ploop_fake_poll() { return false; }
void ploop_fake_present(const PRect&) {}
void ploop_fake_cursor(int32_t, bool) {}
bool ploop_fake_wait(uint32_t ms) {
  g_ploop_waits.push_back(ms);
  if (g_ploop_keys.empty()) return false;
  pinput_key(g_ploop_keys.front(), true);
  g_ploop_keys.erase(g_ploop_keys.begin());
  return true;
}
constexpr PWinBackend kPloopFake = {"fake", ploop_fake_poll, ploop_fake_present, ploop_fake_cursor, ploop_fake_wait};

TEST_F(PloopTest, TheBackEndIsAskedToWaitForHostInput) {
  WindowId w = make(pwintest::kClass, {0, 0, 40, 40});
  pwin_activate(w);
  pwin_pump();
  pwinback_set(&kPloopFake);
  g_ploop_keys = {'A', 'B'};
  g_ploop_waits.clear();
  PMessage m{};
  ASSERT_EQ(ploop_get_message(&m), PLOOP_MESSAGE);
  EXPECT_EQ(m.message, MSG_KEYDOWN);
  EXPECT_EQ(m.wparam, static_cast<uint32_t>('A'));
  EXPECT_EQ(m.window, w);
  ASSERT_EQ(ploop_get_message(&m), PLOOP_MESSAGE);
  EXPECT_EQ(m.wparam, static_cast<uint32_t>('B'));
  EXPECT_EQ(ploop_get_message(&m), PLOOP_SESSION_END) << "the host has nothing more to give";
  ASSERT_EQ(g_ploop_waits.size(), 3u);
  for (uint32_t ms : g_ploop_waits) EXPECT_GT(ms, 0u) << "a wait without a timer is a real wait";

  // With a timer set the back end is not asked on the frozen clock: the
  // clock moves on to the timer.
  ptimer_set(w, 1, 30, nullptr);
  g_ploop_waits.clear();
  ASSERT_EQ(ploop_get_message(&m), PLOOP_MESSAGE);
  EXPECT_EQ(m.message, MSG_TIMER);
  EXPECT_TRUE(g_ploop_waits.empty());
}

}  // namespace
