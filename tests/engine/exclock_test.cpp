// Countdown clocks: the limit reached by the clock's time, pausing that
// holds the elapsed time, restarting (an expired clock left alone when
// only a running one is to restart), the wrap of the millisecond clock,
// the tick task, and stopping the clocks of an interaction's responses.
#include "engine/exclock.h"

#include <gtest/gtest.h>

#include "../core/ndtest_util.h"
#include "engine/extask.h"
#include "engine/task.h"
#include "extree_util.h"
#include "model/node.h"
#include "platform/pclock.h"

namespace {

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

TEST_F(ExclockTest, RestartingOnlyARunningClockLeavesAnExpiredOneAlone) {
  exclock_create(response_, 100, 0, 1);
  pclock_advance(200);
  ASSERT_EQ(exclock_expired(response_), 1);
  exclock_restart(response_, 1000, 1);
  EXPECT_EQ(exclock_expired(response_), 1) << "expired: not restarted";

  // The task saw the expiry: still not restarted.
  EXPECT_EQ(exclock_task(response_, 0), 0);
  exclock_restart(response_, 1000, 1);
  EXPECT_EQ(exclock_expired(response_), 1);

  exclock_restart(response_, 1000, 0);
  EXPECT_EQ(exclock_expired(response_), 0);
  EXPECT_EQ(extask_exists(EXTASK_TIME_LIMIT, response_, 0), 1) << "the task runs again";
  expect_expiry_in(response_, 1000);

  // A running clock restarts from now, and a pause does not survive it.
  exclock_create(other_, 1000, 0, 1);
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

TEST_F(ExclockTest, StoppingAnInteractionsResponsesErasesTheirClocksOnly) {
  exclock_create(interaction_, 1000, 0, 0);
  exclock_create(response_, 1000, 0, 1);
  exclock_create(other_, 1000, 0, 1);
  exclock_stop_responses(interaction_);
  EXPECT_EQ(exclock_exists(response_), 0);
  EXPECT_EQ(exclock_exists(other_), 0);
  EXPECT_EQ(extask_exists(EXTASK_TIME_LIMIT, response_, 0), 0);
  EXPECT_EQ(exclock_exists(interaction_), 1);
}

}  // namespace
