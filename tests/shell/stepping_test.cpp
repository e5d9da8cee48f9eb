// Single-stepping a running piece from the authoring commands: the demo
// piece paused and stepped into and over keeps its push button shown and
// answering, a click on it still leads on, and the Trace window shows each
// icon the steps stop at.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "dialogs/dlgtrwin.h"
#include "engine/debugger.h"
#include "engine/dlgtrace.h"
#include "engine/ex.h"
#include "engine/exbutton.h"
#include "engine/exkernel.h"
#include "engine/task.h"
#include "graphics/sim.h"
#include "model/node.h"
#include "piece/piecebld.h"
#include "piece/piecedemo.h"
#include "platform/pclock.h"
#include "platform/pmsg.h"
#include "platform/pwin.h"
#include "resources/menucmd.h"
#include "shell/cmd.h"
#include "tests/shell/opentest_util.h"
#include "tests/shell/shelltest_util.h"
#include "tests/shell/shellwin_util.h"

namespace {

constexpr int32_t kSteppingButtonRole = 1;

class SteppingTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = shelltest::fresh_folder("stepping");
    pclock_freeze(1000);
    ASSERT_NO_FATAL_FAILURE(shelltest::start_to_main_window());
    debugger_init();
    const std::string demo = (dir_ / "demo.kvp").string();
    ASSERT_TRUE(piecedemo_build(demo.c_str())) << piecebld_last_error();
    ASSERT_EQ(opentest::open_piece(demo), 0);
    choose_ = piecebld_find(1, "Choose");
    next_ = piecebld_find(1, "Next");
    done_ = piecebld_find(1, "Well done");
    ASSERT_TRUE(choose_ && next_ && done_);
  }
  void TearDown() override {
    debugger_init();
    shelltest::stop_program();
    pclock_unfreeze();
    std::filesystem::remove_all(dir_);
  }
  // The program's idle steps until the run is paused or waits.
  static void settle() {
    for (int32_t i = 0; i < 200; ++i) {
      ex_idle_step(TASK_ALL);
      debugger_refresh_if_requested();
      if (exkernel_is_frozen() || exkernel_state() == EXKERNEL_WAITING) break;
    }
    pwin_pump();
  }
  void click_next() {
    const WindowId window = sim_get_window();
    const int32_t x = (PIECEDEMO_BUTTON_LEFT + PIECEDEMO_BUTTON_RIGHT) / 2;
    const int32_t y = (PIECEDEMO_BUTTON_TOP + PIECEDEMO_BUTTON_BOTTOM) / 2;
    pwin_send(window, MSG_LBUTTONDOWN, 1, (y << 16) | x);
    pwin_send(window, MSG_LBUTTONUP, 0, (y << 16) | x);
  }
  std::filesystem::path dir_;
  NodeId choose_ = 0, next_ = 0, done_ = 0;
};

// Each row: the commands given (r Run, p Pause or Proceed, i Step Into,
// o Step Over) before the learner clicks Next, and the icon the run then
// stops at (none: it stops at the end, as a step over the Interaction
// whose response holds the second display does). Steps taken while the
// piece waits at its Interaction leave the run going, so the button
// answers the click.
TEST_F(SteppingTest, TheButtonAnswersAfterSteps) {
  struct Case {
    const char* commands;
    const char* paused_at;
  };
  const Case cases[] = {
      {"rpii", "Next"}, {"rpoo", "Next"}, {"rpio", "Next"}, {"iii", "Next"}, {"ooo", nullptr}, {"rpi", "Next"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commands);
    debugger_init();
    for (const char* command = c.commands; *command; ++command) {
      switch (*command) {
        case 'r': cmd_do_command(CMD_RUN); break;
        case 'p': cmd_do_command(CMD_PROCEED_OR_PAUSE); break;
        case 'i': cmd_do_command(CMD_STEP_INTO); break;
        default: cmd_do_command(CMD_STEP_OVER); break;
      }
      settle();
    }
    ASSERT_EQ(exkernel_current_icon(), choose_);
    ASSERT_EQ(exkernel_state(), static_cast<uint32_t>(EXKERNEL_WAITING));
    EXPECT_EQ(exkernel_is_frozen(), 0) << "a step leaves a waiting run going";
    EXPECT_EQ(exbutton_is_enabled(next_, kSteppingButtonRole), 1);
    const ColorRef face = shellwin::pixel(sim_get_window(), PIECEDEMO_BUTTON_LEFT + 4, PIECEDEMO_BUTTON_TOP + 4);
    EXPECT_NE(face, shellwin::pixel(sim_get_window(), PIECEDEMO_BUTTON_LEFT - 8, PIECEDEMO_BUTTON_TOP + 4))
        << "the button shows over the page";
    click_next();
    settle();
    EXPECT_EQ(exkernel_is_frozen(), 1);
    if (!c.paused_at) {
      EXPECT_EQ(exkernel_is_at_end(), 1) << "the click led on to the end";
      continue;
    }
    char title[64] = "";
    node_get_title(exkernel_shown_icon(), title, sizeof title);
    EXPECT_STREQ(title, c.paused_at) << "the click led on and the step stopped there";
    // Stepping on from there reaches the second display.
    for (int32_t i = 0; i < 4 && exkernel_shown_icon() != done_; ++i) {
      cmd_do_command(CMD_STEP_INTO);
      settle();
    }
    EXPECT_EQ(exkernel_shown_icon(), done_);
  }
}

// The Trace window's current-icon field follows the steps: each icon the
// run stops at shows there with its own picture and title, then the end.
TEST_F(SteppingTest, TheTraceWindowShowsEachIconTheStepsStopAt) {
  ASSERT_EQ(cmd_do_command(CMD_TRACE_WINDOW), 1);
  const WindowId trace = dlgtrwin_window();
  ASSERT_NE(trace, 0u);
  const WindowId field = pwin_get_item(trace, DLGTRACE_CURRENT);
  const auto picture = [field] {
    PRect r{};
    pwin_get_client_rect(field, &r);
    std::vector<ColorRef> pixels;
    for (int32_t y = 0; y < r.bottom; ++y) {
      for (int32_t x = 0; x < r.right; ++x) pixels.push_back(shellwin::pixel(field, x, y));
    }
    return pixels;
  };
  std::set<std::vector<ColorRef>> seen;
  cmd_do_command(CMD_STEP_INTO);
  settle();
  EXPECT_STREQ(dlgtrwin_current_text(), "Choose");
  seen.insert(picture());
  for (const char* expected : {"Next", "Well done", "End"}) {
    SCOPED_TRACE(expected);
    cmd_do_command(CMD_STEP_INTO);
    settle();
    if (std::string(expected) == "Next") {
      click_next();
      settle();
    }
    EXPECT_STREQ(dlgtrwin_current_text(), expected);
    EXPECT_TRUE(seen.insert(picture()).second) << "the field is drawn anew";
  }
}

}  // namespace
