// The debugger break happens only while a debugger is attached.
#include "platform/pproc.h"

#include <gtest/gtest.h>

namespace {

int g_traps = 0;
void count_trap() { ++g_traps; }

TEST(PprocTest, BreaksOnlyIntoAnAttachedDebugger) {
  g_traps = 0;
  pproc_set_trap_hook(count_trap);
  const bool attached = true;
  const bool detached = false;
  pproc_set_debugger_attached(&attached);
  EXPECT_TRUE(pproc_break_into_debugger());
  EXPECT_EQ(g_traps, 1);
  pproc_set_debugger_attached(&detached);
  EXPECT_FALSE(pproc_break_into_debugger());
  EXPECT_EQ(g_traps, 1);
  pproc_set_debugger_attached(nullptr);
  pproc_set_trap_hook(nullptr);
}

TEST(PprocTest, WithoutADebuggerTheRealBreakDoesNothing) {
  if (pproc_debugger_attached()) GTEST_SKIP() << "running under a debugger";
  // With no tracer, a real trap would end this process.
  EXPECT_FALSE(pproc_break_into_debugger());
}

}  // namespace
