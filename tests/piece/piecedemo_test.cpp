// The demo piece: the same bytes for a fixed clock, and a run that shows
// the welcome display, waits at the push button and goes on to the second
// display when the button is clicked.
#include "piece/piecedemo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/exkernel.h"
#include "engine/task.h"
#include "piece/piecebld.h"
#include "platform/ptime.h"
#include "shell/headless.h"
#include "tests/core/ndtest_util.h"

namespace {

// Each test runs in the world that WorldTest prepares, with the task list added on top; TearDown
// takes the two down in the opposite order.
class PiecedemoTest : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    task_init();
  }
  void TearDown() override {
    // Closing here as well covers a test that stops at a failed ASSERT with its run still open.
    // The kvplay test has closed the run already and the clock test never opens one, so the close
    // has to bear both.
    headless_close(&run_);
    // Takes back the clock fixed by the first test, which would otherwise carry over into later
    // tests of the same process.
    ptime_set_now(nullptr);
    task_free();
    WorldTest::TearDown();
  }
  // A file that can't be opened reads as an empty string, so two missing files would compare
  // equal. Callers that compare files have to rule that out themselves.
  static std::string bytes_of(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  HeadlessRun run_;
};

TEST_F(PiecedemoTest, AFixedClockGivesTheSameBytes) {
  const int64_t when = 1767225600;
  ptime_set_now(&when);
  const std::string first = path("first.kvp").string();
  const std::string second = path("second.kvp").string();
  ASSERT_TRUE(piecedemo_build(first.c_str())) << piecebld_last_error();
  ASSERT_TRUE(piecedemo_build(second.c_str())) << piecebld_last_error();
  const std::string a = bytes_of(first);
  // Without this, two builds that wrote nothing would pass the comparison below.
  EXPECT_FALSE(a.empty());
  EXPECT_EQ(a, bytes_of(second));
}

TEST_F(PiecedemoTest, TheButtonLeadsToTheSecondDisplay) {
  const std::string demo = path("demo.kvp").string();
  ASSERT_TRUE(piecedemo_build(demo.c_str())) << piecebld_last_error();
  ASSERT_EQ(headless_open(&run_, demo), 0);
  ASSERT_EQ(headless_start(&run_), 0);
  headless_run_until_idle(&run_, 1000);
  const NodeId choose = piecebld_find(1, "Choose");
  const NodeId second = piecebld_find(1, "Well done");
  ASSERT_NE(second, 0u);
  // This also proves that "Choose" was found, as the run stands at a real icon; "Well done" has no
  // such check and is tested against 0 above.
  ASSERT_EQ(exkernel_current_icon(), choose);
  ASSERT_EQ(exkernel_state(), EXKERNEL_WAITING) << "the piece waits for the button";
  char stepped[40];
  // The id is matched as eight uppercase hex digits: icon 0x1A would be looked for as "step icon
  // 0000001A". That is 18 characters and the terminator, well within the 40.
  std::snprintf(stepped, sizeof stepped, "step icon %08X", second);
  EXPECT_EQ(headless_trace_text(run_).find(stepped), std::string::npos) << "not yet";
  const int32_t x = (PIECEDEMO_BUTTON_LEFT + PIECEDEMO_BUTTON_RIGHT) / 2;
  const int32_t y = (PIECEDEMO_BUTTON_TOP + PIECEDEMO_BUTTON_BOTTOM) / 2;
  headless_mouse(&run_, MSG_LBUTTONDOWN, x, y);
  headless_mouse(&run_, MSG_LBUTTONUP, x, y);
  headless_run_until_idle(&run_, 1000);
  EXPECT_NE(headless_trace_text(run_).find(stepped), std::string::npos) << headless_trace_text(run_);
}

// kvplay with the same click renders what the in-process run showed and
// steps into the second display too.
TEST_F(PiecedemoTest, KvplayClicksTheButtonAsTheRunDoes) {
  const std::string demo = path("demo.kvp").string();
  ASSERT_TRUE(piecedemo_build(demo.c_str())) << piecebld_last_error();
  const int32_t x = (PIECEDEMO_BUTTON_LEFT + PIECEDEMO_BUTTON_RIGHT) / 2;
  const int32_t y = (PIECEDEMO_BUTTON_TOP + PIECEDEMO_BUTTON_BOTTOM) / 2;
  ASSERT_EQ(headless_open(&run_, demo), 0);
  ASSERT_EQ(headless_start(&run_), 0);
  // The picture is compared byte for byte with kvplay's, so these step counts and the --steps
  // value in the command below have to be changed together.
  headless_steps(&run_, 20);
  headless_mouse(&run_, MSG_LBUTTONDOWN, x, y);
  headless_mouse(&run_, MSG_LBUTTONUP, x, y);
  headless_steps(&run_, 20);
  const std::string in_process = path("run.png").string();
  ASSERT_TRUE(headless_save_png(&run_, in_process));
  // Looked up while the run is still open; the trace check at the end needs the id after the
  // close.
  const NodeId second = piecebld_find(1, "Well done");
  headless_close(&run_);

  const std::string png = path("kvplay.png").string();
  const std::string trace = path("kvplay.txt").string();
  // The single quotes keep a path with spaces in one piece when the shell splits the command.
  const std::string command = std::string(KORVANA_KVPLAY) + " '" + demo + "' --steps 20 --click " + std::to_string(x) +
                              "," + std::to_string(y) + " --png '" + png + "' --trace '" + trace + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_EQ(bytes_of(png), bytes_of(in_process));
  char stepped[40];
  std::snprintf(stepped, sizeof stepped, "step icon %08X", second);
  EXPECT_NE(bytes_of(trace).find(stepped), std::string::npos);
  const std::string kvplay = KORVANA_KVPLAY;
  // In turn: no second coordinate, an empty one, a negative one and one that is too large. Each
  // has to be refused with exit status 2, which WEXITSTATUS takes out of the wait status that
  // system returns.
  for (const char* bad : {"--click 5", "--click 5,", "--click -1,5", "--click 5,40000"}) {
    EXPECT_EQ(WEXITSTATUS(std::system((kvplay + " '" + demo + "' " + bad + " > /dev/null 2>&1").c_str())), 2) << bad;
  }
}

}  // namespace
