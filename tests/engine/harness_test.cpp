// The headless harness on a built piece: the run's module messages, idle
// steps, timed engine tasks as the clock advances, delivered input, a
// scripted alert, the window's pixels, and kvplay's run of the same saved
// piece giving the same picture and trace.
#include "tests/engine/harness.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "engine/ex.h"
#include "engine/exkernel.h"
#include "engine/extask.h"
#include "model/node.h"
#include "platform/pbmp.h"
#include "resources/alertids.h"

namespace {

using harness::EngineHarness;

// Engine task kind 5's routine in these tests: runs until its third call.
int32_t g_harness_calls = 0;
int32_t harness_conditional(NodeId, int32_t) { return ++g_harness_calls < 3 ? 1 : 0; }

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class HarnessTest : public EngineHarness {
 protected:
  static std::string hex(NodeId icon) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", icon);
    return text;
  }
  static std::string step_line(NodeId icon, uint32_t state) {
    return "step icon " + hex(icon) + " state " + std::to_string(state);
  }
  // A small piece: a map holding a display with graphics and a wait.
  void build_piece() {
    NodeId map = piecebld_add(root_, NODE_MAP, "Lesson");
    ASSERT_NE(map, 0u);
    NodeId display = piecebld_add(map, NODE_DISPLAY, "Title screen");
    ASSERT_NE(display, 0u);
    PiecebldGraphics g{};
    ASSERT_TRUE(piecebld_graphics_begin(&g, display));
    ASSERT_TRUE(piecebld_rect(&g, Rect{20, 20, 200, 120}));
    ASSERT_TRUE(piecebld_graphics_end(&g));
    ASSERT_NE(piecebld_add(map, NODE_WAIT, "Pause"), 0u);
  }
  static std::vector<std::string> module_messages(const std::vector<std::string>& trace, uint32_t message) {
    std::vector<std::string> out;
    for (const std::string& line : trace) {
      if (line.find(" message " + std::to_string(message) + " ") != std::string::npos) out.push_back(line);
    }
    return out;
  }
};

TEST_F(HarnessTest, AFreshRunInitialisesEveryModuleInOrderAndStepsTheKernel) {
  build_piece();
  play();
  take_trace();  // the opening window's moves and show
  start();
  std::vector<std::string> expected;
  for (int32_t n = 1; n <= EX_MODULE_COUNT; ++n) expected.push_back("module " + std::to_string(n) + " message 1 answer 0");
  EXPECT_EQ(module_messages(take_trace(), EX_MSG_INIT), expected);

  // The root is entered and executed; the map it starts with is current.
  const NodeId root = ndworld_node(1, NODE_ROOT);
  const NodeId lesson = node_get_first_child(root);
  const NodeId display = node_get_first_child(lesson);
  const NodeId pause = node_get_next(display);
  steps(3);
  EXPECT_EQ(take_trace(), (std::vector<std::string>{step_line(root, 0), step_line(root, 4), step_line(lesson, 0)}));

  // The wait has no options: it ends at once, and the piece runs to its end.
  EXPECT_EQ(run_until_idle(), 9);
  EXPECT_EQ(exkernel_state(), EXKERNEL_END);
  std::vector<std::string> step_lines;
  bool displayed = false;
  for (const std::string& line : take_trace()) {
    if (line.rfind("step ", 0) == 0) step_lines.push_back(line);
    displayed = displayed || line == "display icon " + hex(display) + " flags 6";
  }
  EXPECT_EQ(step_lines, (std::vector<std::string>{step_line(lesson, 4), step_line(display, 0), step_line(display, 4),
                                                  step_line(display, 1), step_line(pause, 0), step_line(pause, 4),
                                                  step_line(pause, 1), step_line(lesson, 1), step_line(root, 1)}));
  EXPECT_TRUE(displayed) << "the display icon's work started";
  EXPECT_EQ(run_until_idle(), 1) << "no work waits";
}

TEST_F(HarnessTest, EngineTasksRunAsTheClockAdvances) {
  build_piece();
  play();
  start();
  extask_set_kind_routine(EXTASK_CONDITIONAL, harness_conditional);
  g_harness_calls = 0;
  ASSERT_EQ(extask_add(EXTASK_CONDITIONAL, ndworld_node(1, NODE_ROOT), 0, 100), 1);
  take_trace();
  advance(40);
  EXPECT_EQ(g_harness_calls, 0) << "first due after 100 - 56 ms";
  advance(10);
  EXPECT_EQ(g_harness_calls, 1);
  advance(500);
  EXPECT_EQ(g_harness_calls, 3) << "the third call finished the task";
  int32_t task_lines = 0;
  for (const std::string& line : take_trace()) task_lines += line.rfind("task id ", 0) == 0 ? 1 : 0;
  EXPECT_EQ(task_lines, 3);
  extask_set_kind_routine(EXTASK_CONDITIONAL, nullptr);
}

TEST_F(HarnessTest, PausingStopsTheStepsAndAScriptedAlertIsAnswered) {
  build_piece();
  play();
  start();
  ex_set_running(0);
  take_trace();
  steps(2);
  EXPECT_TRUE(take_trace().empty()) << "a paused run takes no steps";
  ex_set_running(1);
  EXPECT_EQ(module_messages(take_trace(), EX_MSG_UNFREEZE).size(), static_cast<size_t>(EX_MODULE_COUNT));

  answer_alert(2);  // Continue
  ex_report_problem(ALERT_SYSTEM_PROBLEM, "test");
  EXPECT_EQ(take_trace(), std::vector<std::string>{"alert 55"});
  EXPECT_TRUE(ex_records_off());
  click(50, 50);
  headless_key(&run_, MSG_CHAR, 'a');
  steps(1);
  std::vector<std::string> trace = take_trace();
  ASSERT_EQ(trace.size(), 6u) << "the click, the key, then the step";
  trace.pop_back();
  EXPECT_EQ(trace, (std::vector<std::string>{"click down 50 50 double 0", "trigger kind 6 id 00000000", "click up 50 50",
                                             "trigger kind 6 id 00000000", "key kind 2 code 00000061"}));
}

TEST_F(HarnessTest, TheWindowShowsThePresentationBackground) {
  build_piece();
  play();
  start();
  steps(2);
  int32_t width = 0, height = 0;
  const std::vector<uint32_t> shown = pixels(&width, &height);
  ASSERT_GT(width, 0);
  ASSERT_GT(height, 0);
  ASSERT_EQ(shown.size(), static_cast<size_t>(width) * static_cast<size_t>(height));
  // Nothing is displayed yet: every pixel is the background's.
  for (uint32_t pixel : shown) ASSERT_EQ(pixel, shown.front());
  EXPECT_EQ(shown.front() & 0xFFFFFFu, 0xFFFFFFu) << "white, the presentation's default";
}

TEST_F(HarnessTest, KvplayRunsASavedPieceAsTheHarnessDoes) {
  build_piece();
  play();
  start();
  steps(5);
  advance(200);
  const std::string in_process_png = path("harness.png").string();
  ASSERT_TRUE(headless_save_png(&run_, in_process_png));
  const std::string trace = headless_trace_text(run_);
  headless_close(&run_);

  const std::string png = path("kvplay.png").string();
  const std::string out = path("kvplay.txt").string();
  const std::string command = std::string(KORVANA_KVPLAY) + " '" + piece_path() + "' --steps 5 --ms 200 --png '" +
                              png + "' --trace '" + out + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(out, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(lines_of(text.str()), lines_of(trace));
  EXPECT_EQ(rmtest::read_file(png), rmtest::read_file(in_process_png));
}

TEST_F(HarnessTest, KvplayRefusesAWrongCommandLineAndAMissingPiece) {
  const std::string kvplay = KORVANA_KVPLAY;
  EXPECT_EQ(WEXITSTATUS(std::system((kvplay + " > /dev/null 2>&1").c_str())), 2);
  EXPECT_EQ(WEXITSTATUS(std::system((kvplay + " x.kvp --steps -1 > /dev/null 2>&1").c_str())), 2);
  EXPECT_EQ(WEXITSTATUS(std::system((kvplay + " '" + path("none.kvp").string() + "' > /dev/null 2>&1").c_str())), 1);
}

}  // namespace
