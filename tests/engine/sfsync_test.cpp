// SyncPoint's checkpoint, SyncWait on the time base and the inactivity
// target that TimeOutGoTo sets, called from expressions.
#include "engine/sfsync.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/experm.h"
#include "engine/exkernel.h"
#include "engine/extimeout.h"
#include "platform/pclock.h"
#include "tests/script/sfexpr_util.h"

namespace {

using SfsyncTest = sfexpr::ExprTest;

TEST_F(SfsyncTest, ACheckpointHoldsTheTimeUntilItIsReached) {
  pclock_freeze(1000);
  experm_reset_time_base();
  EXPECT_EQ(experm_time_reached(0.5), 0);
  pclock_advance(500);
  EXPECT_EQ(experm_time_reached(0.5), 1);

  EXPECT_EQ(value_of("SyncPoint(1)"), "i:0");  // armed: kind 2, no icon running
  EXPECT_EQ(experm_armed_kind(), 2);
  pclock_advance(5000);
  EXPECT_EQ(experm_time_reached(1), 0);  // no time counts while armed
  experm_arm_checkpoint(2, icon_);
  experm_reach_checkpoint(1, NODE_CALC, icon_);  // another kind: still armed
  EXPECT_EQ(experm_armed_kind(), 2);
  experm_reach_checkpoint(2, NODE_CALC, 0);  // by the armed icon's type
  EXPECT_EQ(experm_armed_kind(), 0);
  pclock_advance(1999);
  EXPECT_EQ(experm_time_reached(2), 0);
  pclock_advance(1);
  EXPECT_EQ(experm_time_reached(2), 1);
  EXPECT_EQ(value_of("SyncWait(2)"), "i:0");

  experm_arm_checkpoint(1, icon_);
  exkernel_set_frozen(1);
  EXPECT_EQ(experm_time_reached(100), 0);  // armed: the time base never pauses
  experm_reach_checkpoint(1, NODE_CALC, icon_);
  EXPECT_EQ(experm_time_reached(100), 1);  // paused: every wait is over
  exkernel_set_frozen(0);
  experm_reset_time_base();
  pclock_unfreeze();
}

TEST_F(SfsyncTest, TimeOutGoToSetsAndClearsTheTarget) {
  EXPECT_EQ(value_of("TimeOutGoTo(0)"), "i:0");
  EXPECT_EQ(extimeout_target(), 0u);
  EXPECT_EQ(value_of("TimeOutGoTo(" + std::to_string(icon_) + ")"), "i:0");
  EXPECT_EQ(extimeout_target(), icon_);
  EXPECT_EQ(value_of("TimeOutGoTo(" + std::to_string(root_) + ")"), "i:0");
  EXPECT_EQ(extimeout_target(), root_);
  EXPECT_EQ(value_of("TimeOutGoTo()"), "i:0");
  EXPECT_EQ(extimeout_target(), 0u);
}

}  // namespace
