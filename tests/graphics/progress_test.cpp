// The progress dialog's service: before the shell installs it nothing is
// shown and nothing cancels; an installed service gets every call, and an
// entry left null keeps its default.
#include "graphics/progress.h"

#include <gtest/gtest.h>

#include <string>

#include "shell/hookfill.h"

namespace {

class ProgressTest : public testing::Test {
 protected:
  // Both tests replace the process-wide service, so this runs after each of them, even one that
  // stopped at a failed assertion.
  void TearDown() override { hookfill_shared(); }
};

// The service's lambdas capture nothing and so need a global to write to. A semicolon ends each
// entry, which lets one string check calls, arguments and order together.
std::string g_progress_calls;
void progress_test_note(const std::string& call) { g_progress_calls += call + ";"; }

TEST_F(ProgressTest, DefaultsShowNothing) {
  // Drops any service installed earlier in the process, so that the defaults are what is tested.
  progress_reset();
  EXPECT_EQ(progress_open("title", 0, 10), 0);
  EXPECT_EQ(progress_is_open(), 0);
  progress_set_status("status");
  progress_advance(1);
  progress_set_range(0, 5);
  progress_set_position(3, nullptr);
  progress_enable_cancel(1);
  EXPECT_EQ(progress_poll_cancel(), 0);
  progress_close();
}

TEST_F(ProgressTest, AnInstalledServiceGetsEveryCall) {
  // The log outlives a test and would otherwise keep earlier entries.
  g_progress_calls.clear();
  ProgressService s{};
  s.open = [](const char* title, int32_t low, int32_t high) {
    progress_test_note("open " + std::string(title) + " " + std::to_string(low) + "-" + std::to_string(high));
    return int32_t{1};
  };
  s.close = [] { progress_test_note("close"); };
  s.is_open = [] { return int32_t{1}; };
  s.set_status = [](const char* status) { progress_test_note(std::string("status ") + status); };
  s.advance = [](int32_t delta) { progress_test_note("advance " + std::to_string(delta)); };
  s.set_range = [](int32_t low, int32_t high) { progress_test_note("range " + std::to_string(low) + "-" + std::to_string(high)); };
  s.set_position = [](int32_t position, const char* status) {
    // The status may be null, and building a string from null is not allowed, so it is appended
    // only when present.
    progress_test_note("position " + std::to_string(position) + (status ? std::string(" ") + status : ""));
  };
  // enable_cancel left null: its default.
  s.poll_cancel = [] { return int32_t{1}; };
  progress_install(s);
  EXPECT_EQ(progress_open("Saving", 0, 9), 1);
  EXPECT_EQ(progress_is_open(), 1);
  progress_set_status("a.kvp");
  progress_advance(2);
  progress_set_range(1, 4);
  progress_set_position(3, "x");
  progress_set_position(4, nullptr);
  // Must be callable although its entry was null, and it leaves no trace in the log compared
  // below.
  progress_enable_cancel(1);
  EXPECT_EQ(progress_poll_cancel(), 1);
  progress_close();
  EXPECT_EQ(g_progress_calls, "open Saving 0-9;status a.kvp;advance 2;range 1-4;position 3 x;position 4;close;");
  // Installing fills the gap with a callable default instead of storing the null.
  EXPECT_NE(progress_service().enable_cancel, nullptr);
}

}  // namespace
