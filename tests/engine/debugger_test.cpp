// The debugger's pause decisions, the Trace window's lines and the log's
// cut when it grows full.
#include "engine/debugger.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/dlgtrace.h"
#include "engine/ex.h"
#include "engine/exkernel.h"
#include "engine/hooks.h"
#include "tests/engine/harness.h"

namespace {

// The dispatcher's commands the debugger gives, heard and not acted on.
int32_t debugger_test_command(uint32_t) { return 1; }

// Mirrors what the Trace window's edit control would hold.
void debugger_test_sink(int32_t cut, const char* text, void* data) {
  auto* mirror = static_cast<std::string*>(data);
  mirror->erase(0, static_cast<size_t>(cut));
  *mirror += text;
}

class DebuggerTest : public harness::EngineHarness {
 protected:
  void SetUp() override {
    EngineHarness::SetUp();
    saved_hooks_ = engine_hooks;
    engine_hooks.cmd_do_command = debugger_test_command;
    debugger_init();
    dlgtrace_clear_log();
    const DlgtraceWindow window{debugger_test_sink, nullptr, nullptr, nullptr, &mirror_};
    dlgtrace_attach(&window);
  }
  void TearDown() override {
    dlgtrace_attach(nullptr);
    dlgtrace_clear_log();
    debugger_init();
    engine_hooks = saved_hooks_;
    EngineHarness::TearDown();
  }
  NodeId find(const char* title) { return piecebld_find(1, title); }
  // Root: W (wait), Ask (interaction; response R holding D), M (map
  // holding MD), F (framework: entry Nav, page P1 holding PD), X (display).
  void build() {
    ASSERT_NE(piecebld_add(root_, NODE_WAIT, "W"), 0u);
    const NodeId ask = piecebld_add(root_, NODE_INTERACTION, "Ask");
    const NodeId response = piecebld_attach(ask, NODE_MAP, "R", 0);
    ASSERT_NE(piecebld_add(response, NODE_DISPLAY, "D"), 0u);
    const NodeId map = piecebld_add(root_, NODE_MAP, "M");
    ASSERT_NE(piecebld_add(map, NODE_DISPLAY, "MD"), 0u);
    const NodeId frame = piecebld_add(root_, NODE_FRAMEWORK, "F");
    ASSERT_NE(piecebld_add(frame, NODE_DISPLAY, "Nav", 0, 3), 0u);
    const NodeId page = piecebld_attach(frame, NODE_MAP, "P1", 0);
    ASSERT_NE(piecebld_add(page, NODE_DISPLAY, "PD"), 0u);
    ASSERT_NE(piecebld_add(root_, NODE_DISPLAY, "X"), 0u);
  }
  // Feeds (title, state) steps; the titles at which the debugger paused.
  std::vector<std::string> feed(const std::vector<std::pair<const char*, uint32_t>>& steps) {
    std::vector<std::string> paused;
    for (const auto& [title, state] : steps) {
      if (debugger_should_pause(find(title), state)) paused.push_back(std::string(title) + "/" + std::to_string(state));
    }
    return paused;
  }
  std::vector<std::string> log_lines() const {
    std::vector<std::string> lines;
    const std::string& log = dlgtrace_log();
    for (size_t at = 0; at < log.size();) {
      const size_t end = log.find("\r\n", at);
      EXPECT_NE(end, std::string::npos) << "every line ends in CR LF";
      if (end == std::string::npos) break;
      lines.push_back(log.substr(at, end - at));
      at = end + 2;
    }
    return lines;
  }
  std::string mirror_;
  EngineHooks saved_hooks_{};
};

TEST_F(DebuggerTest, StepIntoFromTheStartPausesAtTheSecondIconEntered) {
  build();
  debugger_step(DEBUGGER_STEP_INTO);
  EXPECT_EQ(feed({{"W", EXKERNEL_ENTER}, {"W", EXKERNEL_EXECUTE}, {"W", EXKERNEL_DONE}, {"Ask", EXKERNEL_ENTER}}),
            std::vector<std::string>{"Ask/0"});
  EXPECT_EQ(debugger_step_target(), find("Ask"));
}

TEST_F(DebuggerTest, StepOverAnInteractionPausesAfterItNotAtItsResponses) {
  build();
  debugger_set_start_icon(find("W"));
  debugger_step(DEBUGGER_STEP_OVER);
  EXPECT_EQ(feed({{"Ask", EXKERNEL_ENTER}}), std::vector<std::string>{"Ask/0"});
  debugger_step(DEBUGGER_STEP_OVER);
  EXPECT_EQ(feed({{"Ask", EXKERNEL_EXECUTE},
                  {"R", EXKERNEL_ENTER},
                  {"D", EXKERNEL_ENTER},
                  {"D", EXKERNEL_EXECUTE},
                  {"D", EXKERNEL_DONE},
                  {"R", EXKERNEL_DONE},
                  {"Ask", EXKERNEL_DONE},
                  {"M", EXKERNEL_ENTER}}),
            std::vector<std::string>{"M/0"});
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"1:INT:Ask(enter)", "2:DIS:D", "1:MAP:R(exit)", "1:INT:Ask(exit)"}));
  EXPECT_EQ(mirror_, dlgtrace_log());
}

TEST_F(DebuggerTest, RunModeNeverPausesButAnEndedPieceStopsAStep) {
  build();
  EXPECT_TRUE(feed({{"W", EXKERNEL_ENTER}, {"W", EXKERNEL_DONE}, {"X", EXKERNEL_ENTER}}).empty());
  EXPECT_EQ(debugger_should_pause(root_, EXKERNEL_ENTER), 0);
  EXPECT_EQ(debugger_should_pause(root_, EXKERNEL_END), 0);
  debugger_step(DEBUGGER_STEP_INTO);
  EXPECT_EQ(debugger_should_pause(root_, EXKERNEL_END), 1);
}

TEST_F(DebuggerTest, IconLinesGiveDepthTypeTitleAndSuffix) {
  build();
  struct Case {
    const char* title;
    int32_t entering;
    const char* line;
  };
  const Case cases[] = {
      {"W", 1, "1:WAT:W"},         {"Ask", 1, "1:INT:Ask(enter)"}, {"Ask", 0, "1:INT:Ask(exit)"},
      {"D", 1, "2:DIS:D"},         {"M", 1, "1:MAP:M(enter)"},     {"MD", 0, "2:DIS:MD"},
      {"F", 1, "0:FRM:F(enter)"},  {"Nav", 1, "1:DIS:Nav"},        {"PD", 1, "2:DIS:PD"},
      {"P1", 0, "1:MAP:P1(exit)"}, {"X", 1, "1:DIS:X"},
  };
  for (const Case& c : cases) EXPECT_EQ(dlgtrace_icon_text(find(c.title), c.entering), c.line) << c.title;
  EXPECT_EQ(dlgtrace_icon_text(root_, 1).substr(0, 6), "0:MAP:");
}

TEST_F(DebuggerTest, TraceOffKeepsOnlyTheAuthorsLines) {
  build();
  debugger_set_start_icon(find("W"));
  debugger_set_trace(0);
  dlgtrace_add_icon_line(find("X"), 1);
  dlgtrace_add_separator();
  dlgtrace_add_user_line("score is 3");
  debugger_set_trace(1);
  dlgtrace_add_separator();
  dlgtrace_add_icon_line(find("X"), 1);
  debugger_set_start_icon(root_);
  dlgtrace_add_icon_line(find("X"), 1);  // not while the start icon is the root
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"-- score is 3", "------", "1:DIS:X"}));
  // An author's line is cut to fit 512 characters.
  dlgtrace_clear_log();
  dlgtrace_add_user_line(std::string(600, 'a').c_str());
  EXPECT_EQ(log_lines().at(0).size(), 511u);
}

TEST_F(DebuggerTest, FullLogDropsItsStartThroughTheLineHoldingCharacter1024) {
  struct Case {
    int32_t log_length;
    size_t dropped;
  };
  // Lines of 100 characters (CR LF included); character 1024 lies in the
  // 11th line, which ends at 1100.
  for (const Case& c : {Case{29690, 1100}, Case{29681, 0}, Case{29682, 1100}}) {
    dlgtrace_clear_log();
    mirror_.clear();
    const int32_t whole = c.log_length / 100;
    for (int32_t i = 0; i < whole; ++i) dlgtrace_append_line(std::string(98, static_cast<char>('a' + i % 26)).c_str());
    if (c.log_length % 100) dlgtrace_append_line(std::string(static_cast<size_t>(c.log_length % 100 - 2), 'z').c_str());
    ASSERT_EQ(dlgtrace_log().size(), static_cast<size_t>(c.log_length));
    const std::string before = dlgtrace_log();
    dlgtrace_append_line("0123456789");
    EXPECT_EQ(dlgtrace_log(), before.substr(c.dropped) + "0123456789\r\n") << c.log_length;
    EXPECT_EQ(mirror_, dlgtrace_log());
  }
  // A log with no line break after character 1024 goes whole.
  dlgtrace_clear_log();
  dlgtrace_append_line(std::string(29690, 'q').c_str());
  dlgtrace_append_line("0123456789");
  EXPECT_EQ(dlgtrace_log(), "0123456789\r\n");
}

// The running kernel itself: the dispatcher's proceed commands unfreeze
// the run, and each check before a kernel step asks the debugger.
int32_t debugger_test_proceed(uint32_t) {
  ex_set_running(1);
  return 1;
}

class DebuggerKernelTest : public DebuggerTest {
 protected:
  void SetUp() override {
    DebuggerTest::SetUp();
    engine_hooks.cmd_do_command = debugger_test_proceed;
  }
  // Root: A (calc), M (map holding MA and MB, calcs), X and Y (calcs).
  void build_chain() {
    ASSERT_NE(piecebld_define_variable(1, "n"), 0);
    calc(root_, "A");
    const NodeId map = piecebld_add(root_, NODE_MAP, "M");
    calc(map, "MA");
    calc(map, "MB");
    calc(root_, "X");
    calc(root_, "Y");
    play();
  }
  // A Calc icon that counts (an empty one would stop the run for the author).
  void calc(NodeId parent, const char* title) {
    const NodeId icon = piecebld_add(parent, NODE_CALC, title);
    ASSERT_NE(icon, 0u);
    ASSERT_TRUE(piecebld_set_calc(icon, "n := n + 1"));
  }
  // Runs until the kernel freezes (or has nothing more to do); the shown
  // icon's title then, "" when it did not pause.
  std::string run_to_pause() {
    for (int32_t i = 0; i < 200 && !exkernel_is_frozen(); ++i) steps(1);
    if (!exkernel_is_frozen()) return "";
    char title[64] = "";
    node_get_title(exkernel_shown_icon(), title, sizeof title);
    return title;
  }
};

TEST_F(DebuggerKernelTest, TheRunningKernelPausesOnStepInto) {
  build_chain();
  debugger_step(DEBUGGER_STEP_INTO);  // before the run: it starts stepping
  start();
  EXPECT_EQ(run_to_pause(), "M") << "step into from the start passes the first icon entered";
  EXPECT_EQ(exkernel_state(), static_cast<uint32_t>(EXKERNEL_ENTER));
  debugger_step(DEBUGGER_STEP_INTO);
  EXPECT_EQ(run_to_pause(), "MA") << "step into a map enters it";
  debugger_step(DEBUGGER_STEP_INTO);
  EXPECT_EQ(run_to_pause(), "MB");
}

TEST_F(DebuggerKernelTest, StepOverAMapPausesAfterItNotInside) {
  build_chain();
  debugger_step(DEBUGGER_STEP_INTO);
  start();
  ASSERT_EQ(run_to_pause(), "M");
  debugger_step(DEBUGGER_STEP_OVER);
  EXPECT_EQ(run_to_pause(), "X");
  EXPECT_EQ(log_lines(),
            (std::vector<std::string>{"1:CLC:A", "1:MAP:M(enter)", "2:CLC:MA", "2:CLC:MB", "1:MAP:M(exit)"}));
}

}  // namespace
