// The debugger break happens only while a debugger is attached.
#include "platform/pproc.h"

#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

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

volatile sig_atomic_t g_host_traps = 0;
void on_sigtrap(int) { g_host_traps = g_host_traps + 1; }

TEST(PprocTest, WithoutADebuggerTheRealBreakRaisesNoTrap) {
  if (pproc_debugger_attached()) GTEST_SKIP() << "running under a debugger";
  // With no tracer a real trap would end the process; a handler here would
  // count one if it were raised.
  struct sigaction counting {}, old {};
  counting.sa_handler = on_sigtrap;
  sigemptyset(&counting.sa_mask);
  ASSERT_EQ(sigaction(SIGTRAP, &counting, &old), 0);
  g_host_traps = 0;
  EXPECT_FALSE(pproc_break_into_debugger());
  EXPECT_EQ(g_host_traps, 0);
  // Told that a debugger is there, the real trap is raised.
  const bool attached = true;
  pproc_set_debugger_attached(&attached);
  EXPECT_TRUE(pproc_break_into_debugger());
  EXPECT_EQ(g_host_traps, 1);
  pproc_set_debugger_attached(nullptr);
  sigaction(SIGTRAP, &old, nullptr);
}

// A child that asks to be traced by this process sees its tracer, and its
// break stops it in the tracer, which lets it go on.
TEST(PprocTest, ATracedProcessSeesItsTracerAndStopsInIt) {
  if (pproc_debugger_attached()) GTEST_SKIP() << "running under a debugger";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(2);
    if (!pproc_debugger_attached()) _exit(3);
    _exit(pproc_break_into_debugger() ? 0 : 4);
  }
  int traps = 0, status = 0;
  for (;;) {
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (!WIFSTOPPED(status)) break;
    if (WSTOPSIG(status) == SIGTRAP) ++traps;
    ptrace(PTRACE_CONT, child, nullptr, nullptr);  // the trap is not passed on
  }
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "tracing is not allowed here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(traps, 1);
}

// A program starts from its argument vector with no shell between: the
// vector's words reach it as they are, shell syntax included.
TEST(PprocTest, AProgramStartsFromItsArgumentVectorWithoutAShell) {
  const PProcStartHook test_hook = pproc_set_start_hook(nullptr);
  const std::string marker = testing::TempDir() + "pproc_started";
  std::remove(marker.c_str());
  EXPECT_TRUE(pproc_start_detached({"touch", marker + ";true"}));
  EXPECT_FALSE(pproc_start_detached({}));
  EXPECT_FALSE(pproc_start_detached({""}));
  EXPECT_FALSE(pproc_start_detached({"/nonexistent/korvana-viewer"}));
  pproc_set_start_hook(test_hook);
  // The start is not waited for: look for the file the child makes.
  for (int i = 0; i < 200 && access((marker + ";true").c_str(), F_OK) != 0; ++i) usleep(10000);
  EXPECT_EQ(access((marker + ";true").c_str(), F_OK), 0) << "the ';' was part of the file name";
  EXPECT_NE(access(marker.c_str(), F_OK), 0);
  std::remove((marker + ";true").c_str());
}

// A started program is waited for, its status read and its standard input
// taken from a file; a bare name is found on PATH, a name with a folder
// only when that file may be run.
TEST(PprocTest, AProgramIsFoundWaitedForAndGetsItsInput) {
  const std::string sh = pproc_find_program("sh");
  EXPECT_EQ(sh.size() > 3 && sh.compare(sh.size() - 3, 3, "/sh") == 0, true) << sh;
  EXPECT_EQ(pproc_find_program("korvana-no-such-program"), "");
  EXPECT_EQ(pproc_find_program("/nonexistent/sh"), "");
  EXPECT_EQ(pproc_find_program(""), "");
  const std::string input = testing::TempDir() + "pproc_input";
  FILE* f = std::fopen(input.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("seven\n", f);
  std::fclose(f);
  int32_t status = -1;
  int calls = 0;
  EXPECT_EQ(pproc_run_waiting({"sh", "-c", "read a; [ \"$a\" = seven ] && exit 7; exit 1"}, input, 10000,
                              [](void* data) { ++*static_cast<int*>(data); }, &calls, &status),
            PPROC_ENDED);
  EXPECT_EQ(status, 7);
  EXPECT_EQ(pproc_run_waiting({"korvana-no-such-program"}, "", 1000, nullptr, nullptr, &status), PPROC_NOT_STARTED);
  EXPECT_EQ(pproc_run_waiting({"sleep", "1"}, "", 30, nullptr, nullptr, &status), PPROC_STILL_RUNNING);
  std::remove(input.c_str());
}

}  // namespace
