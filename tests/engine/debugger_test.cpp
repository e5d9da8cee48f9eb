// The debugger's pause decisions, the Trace window's lines and the log's
// cut when it grows full.
#include "engine/debugger.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/dlgtrace.h"
#include "engine/exkernel.h"
#include "tests/engine/harness.h"

namespace {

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
    debugger_init();
    dlgtrace_clear_log();
    dlgtrace_attach(debugger_test_sink, &mirror_);
  }
  void TearDown() override {
    dlgtrace_attach(nullptr, nullptr);
    dlgtrace_clear_log();
    debugger_init();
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

}  // namespace
