// The headless harness on a built piece: the run's module messages, idle
// steps, timed engine tasks as the clock advances, delivered input, a
// scripted alert, the window's pixels, and kvplay's run of the same saved
// piece giving the same picture and trace; kvplay's keys and typed text
// driving a text entry to its judged branch as a keyboard would.
#include "tests/engine/harness.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "engine/ex.h"
#include "engine/exanswer.h"
#include "engine/exkernel.h"
#include "engine/extask.h"
#include "model/node.h"
#include "platform/pbmp.h"
#include "resources/alertids.h"

namespace {

using harness::EngineHarness;

// Engine task kind 5's routine in these tests: runs until its third call.
int32_t g_harness_calls = 0;
// The counter rises before it is compared, so calls 1 and 2 return 1 (keep the task) and call 3
// returns 0 (finish it). The count is global because the routine is a plain function; a test must
// set it to 0 before it adds the task.
int32_t harness_conditional(NodeId, int32_t) { return ++g_harness_calls < 3 ? 1 : 0; }

// Splits on newlines and drops them. A final line without a newline still counts, and a trailing
// newline adds no empty line, so two texts that differ only there compare equal.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Runs pieces in two ways: inside the test through the inherited harness, and as a separate kvplay
// process whose trace comes back as a file. Both are checked by comparing trace lines as text, so
// the helpers here must spell a line exactly as the engine writes it.
class HarnessTest : public EngineHarness {
 protected:
  // Eight upper-case digits with leading zeros, the form in which the trace writes an icon's id.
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
  // A piece that asks for a colour: "blue" and anything else ("*") are
  // the text-entry responses, each leaving the interaction for a wait.
  void build_question() {
    const NodeId ask = piecebld_add(root_, NODE_INTERACTION, "Ask");
    ASSERT_NE(ask, 0u);
    // The catch-all "*" is attached after "blue". This order also fixes the indexes in responses_:
    // 0 is "blue", 1 is "*".
    for (const char* pattern : {"blue", "*"}) {
      const NodeId response = piecebld_attach(ask, NODE_MAP, pattern, EXANSWER_TEXT_ENTRY);
      ASSERT_NE(response, 0u) << pattern;
      ASSERT_TRUE(piecebld_set_option(response, NODE_ATTR_BRANCHING, EXANSWER_EXIT));
      responses_.push_back(response);
    }
    ASSERT_TRUE(piecebld_set_option(piecebld_add(root_, NODE_WAIT, "After"), NODE_ATTR_WAIT_FOR_CLICK, 1));
    // The piece is saved and closed here because kvplay opens the file itself. Tests that use this
    // piece therefore call neither play() nor start(), and they look for the ids kept in
    // responses_ in kvplay's trace.
    ASSERT_TRUE(piecebld_save(1));
    ASSERT_TRUE(piecebld_close(1));
  }
  // kvplay's exit status for the arguments after the piece; its trace and
  // its messages.
  int kvplay(const std::string& arguments, std::string* trace = nullptr, std::string* errors = nullptr) {
    const std::string out = path("kvplay.txt").string();
    const std::string err = path("kvplay.err").string();
    // Each call in a test uses the same trace path. Without the removal, a run that ends before
    // writing its trace would leave the former run's file to be read as its own.
    std::remove(out.c_str());
    // The paths are quoted for the shell, but the arguments go in as they are, so that the shell
    // splits them and carries out the quotes and $(printf ...) that some tests put in them.
    const std::string command = std::string(KORVANA_KVPLAY) + " '" + piece_path() + "' --steps 5 --trace '" + out +
                                "' " + arguments + " 2> '" + err + "'";
    const int status = std::system(command.c_str());
    if (trace) *trace = text_of(out);
    if (errors) *errors = text_of(err);
    // std::system gives a wait status, not the exit code. A command that did not exit normally
    // gives -1, which no real exit code (0 to 255) can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  static std::string text_of(const std::string& file) {
    const rmtest::Bytes bytes = rmtest::read_file(file);
    return std::string(bytes.begin(), bytes.end());
  }
  // State 0 is the first step an icon takes, so finding it means the run reached the icon. The
  // search is for part of a line, yet "state 0" cannot match another state, since no other decimal
  // number starts with 0.
  static bool stepped(const std::string& trace, NodeId icon) {
    return trace.find(step_line(icon, 0)) != std::string::npos;
  }
  static std::vector<std::string> module_messages(const std::vector<std::string>& trace, uint32_t message) {
    std::vector<std::string> out;
    for (const std::string& line : trace) {
      // The spaces on both sides make the number match whole: message 1 is not found in "message
      // 12".
      if (line.find(" message " + std::to_string(message) + " ") != std::string::npos) out.push_back(line);
    }
    return out;
  }

  std::vector<NodeId> responses_;  // build_question's: "blue", "*"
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
  // The icons are looked up again in the opened piece, as play() has closed the world in which
  // build_piece made them.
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
  // The first call is due after 44 ms: 40 ms is too early, and 10 more pass it. The 500 ms that
  // follow leave room for more than two further calls at 100 ms each, so a count of 3 shows that
  // the returned 0 ended the task.
  advance(40);
  EXPECT_EQ(g_harness_calls, 0) << "first due after 100 - 56 ms";
  advance(10);
  EXPECT_EQ(g_harness_calls, 1);
  advance(500);
  EXPECT_EQ(g_harness_calls, 3) << "the third call finished the task";
  int32_t task_lines = 0;
  for (const std::string& line : take_trace()) task_lines += line.rfind("task id ", 0) == 0 ? 1 : 0;
  EXPECT_EQ(task_lines, 3);
  // Takes the test's routine away again, so that it does not stay set for this kind.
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

  // The answer must be scripted before the problem is reported, because the alert is asked within
  // that call.
  answer_alert(2);  // Continue
  ex_report_problem(ALERT_SYSTEM_PROBLEM, "test");
  EXPECT_EQ(take_trace(), std::vector<std::string>{"alert 55"});
  EXPECT_TRUE(ex_records_off());
  click(50, 50);
  headless_key(&run_, MSG_CHAR, 'a');
  steps(1);
  std::vector<std::string> trace = take_trace();
  ASSERT_EQ(trace.size(), 6u) << "the click, the key, then the step";
  // The last line is the step's own, which depends on where the run stands; only the input lines
  // are compared. Button down and button up each bring a trigger line, so the click gives four
  // lines and the key one.
  trace.pop_back();
  EXPECT_EQ(trace, (std::vector<std::string>{"click down 50 50 double 0", "trigger kind 6 id 00000000", "click up 50 50",
                                             "trigger kind 6 id 00000000", "key kind 2 code 00000061"}));
}

TEST_F(HarnessTest, TheWindowShowsThePresentationBackground) {
  build_piece();
  play();
  start();
  // Two steps cover only the root's states 0 and 4, so the display icon has not been reached.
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
  // The same 5 steps and then 200 ms that the kvplay command below asks for; the two must be
  // changed together.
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
  // The PNG files must match byte for byte, not just in their pixels.
  EXPECT_EQ(rmtest::read_file(png), rmtest::read_file(in_process_png));
}

TEST_F(HarnessTest, KvplayRefusesAWrongCommandLineAndAMissingPiece) {
  const std::string kvplay = KORVANA_KVPLAY;
  EXPECT_EQ(WEXITSTATUS(std::system((kvplay + " > /dev/null 2>&1").c_str())), 2);
  // The status tells the cases apart: 2 for a wrong command line, 1 for a piece that cannot be
  // opened.
  EXPECT_EQ(WEXITSTATUS(std::system((kvplay + " x.kvp --steps -1 > /dev/null 2>&1").c_str())), 2);
  EXPECT_EQ(WEXITSTATUS(std::system((kvplay + " '" + path("none.kvp").string() + "' > /dev/null 2>&1").c_str())), 1);
}

TEST_F(HarnessTest, KvplayTypedTextAndKeysReachTheJudgedBranch) {
  build_question();
  const struct {
    const char* arguments;
    size_t matched;  // index in responses_
  } cases[] = {
      {"--type blue --key Enter", 0},
      {"--type red --key Enter", 1},
      {"--type bluX --key Backspace --type e --key Return", 0},
      {"--click 5,5 --type BLUE --click 6,6 --key enter", 0},
  };
  for (const auto& c : cases) {
    std::string trace;
    ASSERT_EQ(kvplay(c.arguments, &trace), 0) << c.arguments;
    EXPECT_TRUE(stepped(trace, responses_[c.matched])) << c.arguments;
    // With two responses, 1 - matched is the other one. It must not be stepped, or "blue" could
    // pass while "*" ran as well. The cases also show that case is ignored (BLUE), that Backspace
    // turns bluX into blu before the e, and that Return and enter both work as Enter.
    EXPECT_FALSE(stepped(trace, responses_[1 - c.matched])) << c.arguments;
  }
}

TEST_F(HarnessTest, KvplayKeysComeAsTheKeyboardSendsThemInTheirOrder) {
  build_question();
  std::string trace;
  // "é" is the host's UTF-8; no key of the keyboard types it.
  ASSERT_EQ(kvplay("--key ShiftTab --key F1 --type 'A\xC3\xA9' --click 5,5 --key Esc", &trace), 0);
  std::vector<std::string> keys;
  for (const std::string& line : lines_of(trace)) {
    // Clicks are kept along with the keys to show that input arrives in command-line order; the
    // triggers and the button's release are left out.
    if (line.rfind("key ", 0) == 0 || line.rfind("click down", 0) == 0) keys.push_back(line);
  }
  // Kind 1 is a press, 2 a character and 0 a release. Shift wraps the key it modifies: pressed
  // first, released last. F1 gives no character. The bytes C3 A9 decode to the single character
  // E9, which has neither press nor release.
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "key kind 1 code 00030010", "key kind 1 code 00020009", "key kind 2 code 00000009",
                      "key kind 0 code 00000009", "key kind 0 code 00010010",  // Shift, Tab
                      "key kind 1 code 00010070", "key kind 0 code 00010070",  // F1
                      "key kind 1 code 00030010", "key kind 1 code 00020041", "key kind 2 code 00000041",
                      "key kind 0 code 00000061", "key kind 0 code 00010010",  // Shift, A
                      "key kind 2 code 000000E9",                              // the character alone
                      "click down 5 5 double 0",
                      "key kind 1 code 0001001B", "key kind 2 code 0000001B", "key kind 0 code 0001001B",  // Esc
                  }));
}

TEST_F(HarnessTest, KvplayRefusesANameThatIsNoKeyWithAMessage) {
  build_question();
  const struct {
    const char* arguments;
    const char* message;
  } cases[] = {
      {"--key Nonsense", "--key Nonsense: no key has this name"},
      {"--key Ctrl", "--key Ctrl: no key has this name"},
      {"--key ''", "--key : no key has this name"},
      {"--key Help", "--key Help: no key of the keyboard gives it"},
      {"--key \"$(printf '\\033[2J')\"", "--key \\x1B[2J: no key has this name"},
      {"--key", "usage: kvplay"},
      {"--type", "usage: kvplay"},
  };
  for (const auto& c : cases) {
    std::string errors;
    EXPECT_EQ(kvplay(c.arguments, nullptr, &errors), 2) << c.arguments;
    // Only part of the error output is compared. The escape byte in the fifth name must come back
    // spelled \x1B, not raw.
    EXPECT_NE(errors.find(c.message), std::string::npos) << c.arguments << ": " << errors;
  }
  // Any bytes may be typed: those that are no UTF-8 come as "?".
  std::string trace;
  EXPECT_EQ(kvplay("--type \"$(printf '\\001\\377\\200\\303')\" --key Enter", &trace), 0);
  // Byte 001 is valid UTF-8 and arrives as code 1. The bytes 377 and 200, and 303 with nothing
  // after it, are not, and "?" is code 3F.
  EXPECT_NE(trace.find("key kind 2 code 00000001"), std::string::npos);
  EXPECT_NE(trace.find("key kind 2 code 0000003F"), std::string::npos);
}

}  // namespace
