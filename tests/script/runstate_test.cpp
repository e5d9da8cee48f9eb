// The run's service: without the engine there is no run; the kernel's
// installation answers its own state.
#include "script/runstate.h"

#include <gtest/gtest.h>

#include "engine/exkernel.h"

namespace {

class RunstateTest : public ::testing::Test {
 protected:
  void TearDown() override { exkernel_install_run_state(); }
};

TEST_F(RunstateTest, WithoutTheEngineThereIsNoRun) {
  runstate_install(nullptr);
  const RunStateService& r = runstate();
  EXPECT_EQ(r.current_icon(), 0u);
  EXPECT_EQ(r.current_interaction(), 0u);
  EXPECT_EQ(r.current_decision(), 0u);
  EXPECT_EQ(r.current_framework(), 0u);
  EXPECT_EQ(r.last_matched(1), 0u);
  EXPECT_EQ(r.is_frozen(), 0);
  EXPECT_EQ(r.presentation_window(), 0u);
}

TEST_F(RunstateTest, TheKernelAnswersItsOwnState) {
  exkernel_install_run_state();
  EXPECT_EQ(runstate().current_icon(), exkernel_current_icon());
  EXPECT_EQ(runstate().is_frozen(), exkernel_is_frozen());
}

}  // namespace
