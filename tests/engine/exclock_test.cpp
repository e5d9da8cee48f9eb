// Countdown clocks: the limit reached by the clock's time, pausing that
// holds the elapsed time, restarting (an expired clock left alone when
// only a running one is to restart), the wrap of the millisecond clock,
// the tick task, stopping the clocks of an interaction's responses and
// erasing a clock.
#include "engine/exclock.h"

#include <gtest/gtest.h>

#include <utility>

#include "../core/ndtest_util.h"
#include "core/rmfmt.h"
#include "engine/exmod.h"
#include "engine/extask.h"
#include "engine/task.h"
#include "extree_util.h"
#include "model/node.h"
#include "platform/pclock.h"

namespace {

// One interaction with two responses, and a clock that moves only when a test advances it, so
// limits can be checked to the millisecond.
class ExclockTest : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    task_init();
    ASSERT_EQ(create(1, "clocks.kvp"), 0);
    interaction_ = extreetest::append_icon(NODE_INTERACTION, ndworld_node(1, NODE_ROOT));
    response_ = extreetest::append_icon(NODE_MAP, interaction_);
    other_ = extreetest::append_icon(NODE_MAP, interaction_);
    pclock_freeze(50000);
  }
  // The clocks are erased while the task list still exists, because erasing a clock also ends its
  // task. Icons without a clock may be erased too; most tests use only some of the three.
  void TearDown() override {
    for (NodeId icon : {interaction_, response_, other_}) exclock_erase(icon);
    task_free();
    WorldTest::TearDown();
  }

  // The icon's clock expires exactly ms from now.
  static void expect_expiry_in(NodeId icon, uint32_t ms) {
    pclock_advance(ms - 1);
    EXPECT_EQ(exclock_expired(icon), 0) << "1 ms early";
    pclock_advance(1);
    EXPECT_EQ(exclock_expired(icon), 1);
  }

  NodeId interaction_ = 0, response_ = 0, other_ = 0;
};

// The interval of the icon's clock task; 0 when it has none.
int32_t interval_walk(TimedTask* task, void* data) {
  auto* found = static_cast<std::pair<NodeId, uint32_t>*>(data);
  const auto* engine = reinterpret_cast<const EngineTask*>(task);
  if (engine->kind == EXTASK_TIME_LIMIT && engine->icon == found->first) found->second = task->interval;
  return 0;
}

// The interval is the limit divided by 128, rounded down, and kept between 1 and 10000 ms. 10000 /
// 128 gives 78; 1800000 / 128 would be 14062 and is cut to 10000; 1280128 / 128 is 10001, the
// first to be cut; 100 / 128 is 0 and becomes 1.
TEST_F(ExclockTest, TheTaskTicks128TimesOverTheLimitAtMostEvery10Seconds) {
  struct Case {
    int32_t limit;
    uint32_t interval;
  };
  for (const Case& c : {Case{10000, 78}, Case{1800000, 10000}, Case{1280127, 10000}, Case{1280128, 10000},
                        Case{640000, 5000}, Case{100, 1}, Case{0, 1}}) {
    exclock_create(response_, c.limit, 0, 1);
    std::pair<NodeId, uint32_t> found{response_, 0};
    task_walk(interval_walk, &found);
    EXPECT_EQ(found.second, c.interval) << c.limit;
    // Each case starts without a clock, so the interval found is that of a new task and not of one
    // left from the case before.
    exclock_erase(response_);
  }
  // A restart with a new limit takes the new interval.
  exclock_create(response_, 10000, 0, 1);
  exclock_restart(response_, 1800000, 0);
  std::pair<NodeId, uint32_t> found{response_, 0};
  task_walk(interval_walk, &found);
  EXPECT_EQ(found.second, 10000u);
}

// The block holds four 32-bit values: target, limit in milliseconds, and the icon and parameter of
// the task. A wrong length has its own error; a negative limit, a target that is not an icon, or
// only one of the two task values gives the other. All zeros is accepted as no time-out.
TEST_F(ExclockTest, ARestoredTimeOutBlockIsChecked) {
  struct Case {
    const char* title;
    int16_t length;
    int32_t target, limit, task_icon, task_parameter;
    int32_t answer;
  };
  const auto icon = static_cast<int32_t>(response_);
  for (const Case& c : {Case{"sound", 16, icon, 5000, 1, 1, 0}, Case{"none set", 16, 0, 0, 0, 0, 0},
                        Case{"short", 15, icon, 5000, 1, 1, EX_ERR_WRONG_LENGTH},
                        Case{"negative limit", 16, icon, -1, 0, 0, EX_ERR_NO_MODULE},
                        Case{"not an icon", 16, 0x7FFF1234, 5000, 0, 0, EX_ERR_NO_MODULE},
                        Case{"half a task", 16, icon, 5000, 1, 0, EX_ERR_NO_MODULE}}) {
    uint8_t block[16];
    rmfmt_put32(block, static_cast<uint32_t>(c.target));
    rmfmt_put32(block + 4, static_cast<uint32_t>(c.limit));
    rmfmt_put32(block + 8, static_cast<uint32_t>(c.task_icon));
    rmfmt_put32(block + 12, static_cast<uint32_t>(c.task_parameter));
    EngineMessage message{};
    message.type = EX_MSG_RESTORE;
    message.state_length = c.length;
    message.state = block;
    EXPECT_EQ(exclock_module_message(&message), c.answer) << c.title;
    if (c.answer == 0) {
      EXPECT_EQ(exclock_timeout_target(), static_cast<NodeId>(c.target)) << c.title;
      EXPECT_DOUBLE_EQ(exclock_timeout_seconds(), c.limit * 0.001) << c.title;
      // This holds for the sound block too, although its task values are set.
      EXPECT_EQ(exclock_timeout_running(), 0) << "restoring does not register the task";
      uint8_t saved[16] = {};
      // The same message goes back as a save into an empty block, so the limit read at byte 4 can
      // come only from the state just restored.
      message.type = EX_MSG_SAVE;
      message.state = saved;
      message.state_length = 16;
      EXPECT_EQ(exclock_module_message(&message), 0);
      EXPECT_EQ(rmfmt_get32(saved + 4), static_cast<uint32_t>(c.limit));
    }
  }
  // The time-out belongs to the module and not to an icon, so it would outlast this test if it
  // were not freed.
  EngineMessage freeing{};
  freeing.type = EX_MSG_FREE;
  exclock_module_message(&freeing);
  EXPECT_EQ(exclock_timeout_target(), 0u);
}

// The 5000 ms spent paused do not count: 400 were used before the pause, and exactly 600 are left
// after it. The task answers 1 while paused, so it stays registered for the resume.
TEST_F(ExclockTest, PausingHoldsTheElapsedTime) {
  exclock_create(response_, 1000, 0, 1);
  pclock_advance(400);
  exclock_pause(response_);
  pclock_advance(5000);
  EXPECT_EQ(exclock_expired(response_), 0) << "paused at 400 ms";
  EXPECT_EQ(exclock_task(response_, 0), 1);
  exclock_resume(response_);
  expect_expiry_in(response_, 600);
}

// The task answers 1 to go on and 0 to end, changing over exactly at 300 ms. The end of the task
// does not remove the clock, which can still be asked whether it has expired.
TEST_F(ExclockTest, TheTaskEndsAtTheLimitAndTheClockStaysExpired) {
  exclock_create(response_, 300, 0, 1);
  EXPECT_EQ(extask_exists(EXTASK_TIME_LIMIT, response_, 0), 1);
  pclock_advance(299);
  EXPECT_EQ(exclock_task(response_, 0), 1);
  pclock_advance(1);
  EXPECT_EQ(exclock_task(response_, 0), 0);
  pclock_advance(10000);
  EXPECT_EQ(exclock_expired(response_), 1);
  EXPECT_EQ(exclock_exists(response_), 1) << "a response's clock stays until it is erased";
  EXPECT_EQ(exclock_task(other_, 0), 0) << "no clock: the task ends";
}

// The last argument of exclock_restart decides about an expired clock: 1 leaves it as it is, 0
// starts it again together with its task.
TEST_F(ExclockTest, RestartingOnlyARunningClockLeavesAnExpiredOneAlone) {
  exclock_create(response_, 100, 0, 1);
  pclock_advance(200);
  // The task marks the clock expired; only then is it left alone.
  EXPECT_EQ(exclock_task(response_, 0), 0);
  exclock_restart(response_, 1000, 1);
  EXPECT_EQ(exclock_expired(response_), 1) << "expired: not restarted";

  exclock_restart(response_, 1000, 0);
  EXPECT_EQ(exclock_expired(response_), 0);
  EXPECT_EQ(extask_exists(EXTASK_TIME_LIMIT, response_, 0), 1) << "the task runs again";
  expect_expiry_in(response_, 1000);

  // A running clock restarts from now, and a pause does not survive it.
  exclock_create(other_, 1000, 0, 1);
  // 800 of the 1000 ms are used and the clock is paused. After the restart it must take the full
  // 1000 again, and run without a resume.
  pclock_advance(800);
  exclock_pause(other_);
  exclock_restart(other_, 1000, 1);
  expect_expiry_in(other_, 1000);

  // No clock: nothing is made.
  exclock_restart(interaction_, 1000, 0);
  exclock_pause(interaction_);
  exclock_resume(interaction_);
  EXPECT_EQ(exclock_exists(interaction_), 0);
  EXPECT_EQ(exclock_expired(interaction_), 0);
}

// 0xFFFFFF00 plus 0x200 wraps to 0x100, a smaller number than the start. The unsigned difference
// is still 512, so 488 of the 1000 ms are left, and pausing and resuming after the wrap must not
// change that.
TEST_F(ExclockTest, TheClockCountsAcrossTheWrapOfTheMillisecondClock) {
  pclock_freeze(0xFFFFFF00u);
  exclock_create(response_, 1000, 0, 1);
  pclock_advance(0x200);  // the clock wrapped: 512 ms have passed
  EXPECT_EQ(exclock_expired(response_), 0);
  EXPECT_EQ(exclock_task(response_, 0), 1);
  exclock_pause(response_);
  exclock_resume(response_);
  expect_expiry_in(response_, 488);
}

// Stopping reaches both responses but not the interaction's own clock, which goes on to 5300 ms
// and expires. A stopped clock keeps its place and still exists; only erasing removes it.
TEST_F(ExclockTest, StoppingAnInteractionsResponsesStopsTheirClocksOnly) {
  exclock_create(interaction_, 1000, 0, 0);
  exclock_create(response_, 1000, 0, 1);
  exclock_create(other_, 1000, 0, 1);
  pclock_advance(300);
  exclock_stop_responses(interaction_);
  pclock_advance(5000);
  // The fraction is in parts of 65536: 300 of 1000 ms gives 19660, rounded down. The 5000 ms that
  // follow the stop do not change it.
  EXPECT_EQ(exclock_fraction(response_), 300 * 65536 / 1000) << "stopped where it stood";
  EXPECT_EQ(exclock_task(response_, 0), 0) << "a stopped clock's task ends";
  EXPECT_EQ(exclock_expired(other_), 0);
  EXPECT_EQ(exclock_exists(response_), 1) << "the clock stays until its object is erased";
  EXPECT_EQ(exclock_expired(interaction_), 1) << "not a response: still counting";
  exclock_erase(response_);
  EXPECT_EQ(exclock_exists(response_), 0);
  EXPECT_EQ(extask_exists(EXTASK_TIME_LIMIT, response_, 0), 0) << "erasing the clock ends its task";
}

}  // namespace
