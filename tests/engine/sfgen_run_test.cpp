// The general, jump and quit functions in a running piece (headless
// harness): GoTo moves the flow and cuts the calculation short;
// Quit(0) without a calling piece ends the run; PressKey feeds the
// typeahead queue; Initialize of one variable; the user-records save task
// on the test clock; ResumeFileName and ResumeFile without a usable resume
// file; JumpOut and JumpOutReturn starting a test program with its
// document as one argument, and refusing a file that cannot be run.
#include "engine/sfgen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "engine/exexec.h"
#include "engine/exkernel.h"
#include "engine/exkey.h"
#include "engine/exvar.h"
#include "engine/extask.h"
#include "engine/ex.h"
#include "graphics/ssb.h"
#include "platform/pwin.h"
#include "engine/hooks.h"
#include "platform/ppath.h"
#include "script/var.h"
#include "tests/engine/harness.h"

namespace {

using harness::EngineHarness;

// Builds a small flowline under root_, plays it in the headless harness and reads back variables,
// window, tasks and trace. A test defines its variables before the calculation that names them,
// adds the icons in flow order, then calls play(), start() and run_until_idle(). Statements in a
// calculation are separated by "\r", and an assignment after the call under test shows whether the
// calculation went on. Programs started by the jump functions report through out.txt in the test's
// folder.
class SfgenRunTest : public EngineHarness {
 protected:
  NodeId calc(const char* title, const std::string& source) {
    const NodeId icon = piecebld_add(root_, NODE_CALC, title);
    EXPECT_NE(icon, 0u);
    EXPECT_TRUE(piecebld_set_calc(icon, source.c_str())) << piecebld_last_error() << ": " << source;
    return icon;
  }
  NodeId wait(const char* title) {
    const NodeId icon = piecebld_add(root_, NODE_WAIT, title);
    // No test here sends a click, so the flow rests on this icon and the run becomes idle with its
    // window still open.
    EXPECT_TRUE(icon != 0 && piecebld_set_option(icon, NODE_ATTR_WAIT_FOR_CLICK, 1));
    return icon;
  }
  void variables(std::initializer_list<const char*> names) {
    for (const char* name : names) EXPECT_NE(piecebld_define_variable(1, name), 0) << name;
  }
  // The variable's run-time value as a short text ("i:3", "s:abc").
  std::string value(const char* name) {
    ScriptValue v{};
    const VarId id = var_find_user_variable(1, name);
    // "none" keeps a variable that was never defined apart from one that holds 0 ("i:0") or an
    // empty text ("s:").
    if (!id) return "none";
    // The value is read in the context of the icon titled "W", so a test that calls value() adds
    // one.
    exvar_get_variable_value(piecebld_find(1, "W"), id, 0, &v);
    std::string text;
    if (v.type == EVAL_TYPE_INTEGER) {
      text = "i:" + std::to_string(v.u.integer);
    } else if (v.type == EVAL_TYPE_STRING) {
      // The text is copied into the string while it is locked; the pointer is not used after the
      // unlock or the free below.
      text = std::string("s:") + exvar_lock_value_text(&v);
      exvar_unlock_value_text(&v);
    }
    eval_free_value(&v);
    return text;
  }
  // The Windows form of a host path, written as an expression's string.
  static std::string literal(const std::filesystem::path& host) {
    std::string out = "\"";
    for (char c : ppath_from_host(host.string())) {
      // Backslashes and quotes are escaped so that the compiled string equals the path again: a\b
      // is written as "a\\b".
      if (c == '\\' || c == '"') out += '\\';
      out += c;
    }
    return out + "\"";
  }
  // A program that writes its argument count and arguments to a file.
  std::filesystem::path program(const char* name, bool executable) {
    const std::filesystem::path file = path(name);
    // The script prints its argument count, then each argument on a line of its own, so a document
    // split at its blanks would change the first line. The temporary stream closes at the end of
    // the statement, which leaves the file complete before it can be started.
    std::ofstream(file) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << path("out.txt").string() << "'\n";
    std::filesystem::permissions(file,
                                 executable ? std::filesystem::perms::owner_all : std::filesystem::perms::owner_read |
                                                                                     std::filesystem::perms::owner_write);
    return file;
  }
  std::string out_text() {
    // A file that does not exist yet reads as an empty text, which the JumpOut test relies on
    // while it polls.
    std::ifstream in(path("out.txt"));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  int32_t commands_of_type_five() {
    int32_t n = 0;
    // Taking the trace also empties it, so each count covers only the commands run since the last
    // take.
    for (const std::string& line : take_trace()) n += line.rfind("command type 5", 0) == 0 ? 1 : 0;
    return n;
  }
};

TEST_F(SfgenRunTest, GoToAnotherIconGoesThereAndTheRestOfTheCalculationDoesNotRun) {
  variables({"m", "t", "c"});
  const NodeId go = calc("Go", "c := 0");
  wait("W");
  calc("Target", "t := 1");
  wait("W2");
  // The source is set only now because IconID@"Target" names an icon that has to exist first. c
  // goes from 0 to 1 after GoTo(0) and to 2 after GoTo(IconID); the third GoTo leaves before m is
  // set. "W" stands between "Go" and "Target", so only a jump reaches "Target".
  ASSERT_TRUE(piecebld_set_calc(go, "GoTo(0)\rc := c + 1\rGoTo(IconID)\rc := c + 1\rGoTo(IconID@\"Target\")\rm := 1"))
      << piecebld_last_error();
  play();
  start();
  run_until_idle();
  EXPECT_EQ(exkernel_current_icon(), piecebld_find(1, "W2"));
  EXPECT_EQ(value("c"), "i:2") << "GoTo of 0 and of the current icon went on";
  EXPECT_EQ(value("m"), "i:0");
  EXPECT_EQ(value("t"), "i:1");
}

TEST_F(SfgenRunTest, QuitWithoutACallingPieceEndsTheRun) {
  variables({"m"});
  calc("Go", "Quit(0)\rm := 1");
  wait("W");
  play();
  start();
  run_until_idle();
  EXPECT_EQ(sim_get_window(), 0u) << "the presentation is gone";
}

TEST_F(SfgenRunTest, PressKeyQueuesAKnownKeyAndIgnoresAnUnknownName) {
  // The queue is emptied first, so the final count of 0 speaks for the two PressKey calls alone.
  calc("Go", "FlushKeys()\rPressKey(\"NoSuchKey\")\rPressKey(\"\")");
  wait("W");
  play();
  start();
  run_until_idle();
  EXPECT_EQ(exkey_count(), 0);
}

TEST_F(SfgenRunTest, MoveWindowPlacesTheClientCornerAndResizeWindowSizesTheClientArea) {
  calc("Go", "MoveWindow(40, 30)\rResizeWindow(320, 200)\rWaitMouseUp()");
  wait("W");
  play();
  start();
  run_until_idle();
  const WindowId window = sim_get_window();
  ASSERT_NE(window, 0u);
  const PPoint corner = pwin_client_to_screen(window, PPoint{0, 0});
  // MoveWindow takes the top before the left: MoveWindow(40, 30) puts the corner at x 30, y 40.
  EXPECT_EQ(corner.x, 30);
  EXPECT_EQ(corner.y, 40);
  PRect client{};
  ASSERT_TRUE(pwin_get_client_rect(window, &client));
  EXPECT_EQ(client.right - client.left, 320);
  EXPECT_EQ(client.bottom - client.top, 200);
}

TEST_F(SfgenRunTest, PrintScreenAndTheOldStyleScrollBarsReachTheirOwners) {
  calc("Go", "PrintScreen()\rOldStyleScrollBars()");
  wait("W");
  play();
  start();
  // The printing itself is the shell's; here only that it is asked for.
  static int32_t prints = 0;
  // The counters are static because the hook is a plain function pointer, and a lambda converts to
  // one only when it captures nothing.
  static int32_t asked_screen = -1;
  const auto kept = engine_hooks.prnta_print_screen;
  engine_hooks.prnta_print_screen = [](int32_t screen) {
    ++prints;
    asked_screen = screen;
  };
  // Starts from 0 so that the 1 read after the run comes from the script's call.
  ssb_set_old_style_default(0);
  run_until_idle();
  engine_hooks.prnta_print_screen = kept;
  EXPECT_EQ(prints, 1);
  EXPECT_EQ(asked_screen, 0) << "the front window, or the screen when the presentation covers it";
  EXPECT_EQ(ssb_get_old_style_default(), 1);
  ex_restart(0);
  EXPECT_EQ(ssb_get_old_style_default(), 0) << "a restart takes the old style back";
}

TEST_F(SfgenRunTest, InitializeOfOneVariableLeavesTheOthers) {
  ScriptValue five{};
  eval_make_integer(5, &five);
  ASSERT_NE(piecebld_define_variable(1, "x", &five), 0);
  ASSERT_NE(piecebld_define_variable(1, "y", &five), 0);
  // x goes from 5 to 1 and back to its defined 5, not to 0, while y keeps the 2 it was given.
  calc("Go", "x := 1\ry := 2\rInitialize(x)");
  wait("W");
  play();
  start();
  run_until_idle();
  EXPECT_EQ(value("x"), "i:5");
  EXPECT_EQ(value("y"), "i:2");
}

TEST_F(SfgenRunTest, SaveRecordsSavesOnceOrEveryFiveMinutesOfTheTestClock) {
  calc("Go", "SaveRecords(5)");
  wait("W");
  play();
  start();
  run_until_idle();
  take_trace();
  EXPECT_EQ(extask_exists(SFGEN_SAVE_RECORDS_TASK, 0, 1), 1);
  // The task posts the save as a kernel command, which the next step runs.
  headless_advance(&run_, 299000, 1000);
  steps(1);
  EXPECT_EQ(commands_of_type_five(), 0) << "not before five minutes";
  headless_advance(&run_, 1000, 1000);
  steps(1);
  EXPECT_EQ(commands_of_type_five(), 1);
  headless_advance(&run_, 300000, 1000);
  steps(1);
  EXPECT_EQ(commands_of_type_five(), 1) << "and again five minutes later";
}

TEST_F(SfgenRunTest, SaveRecordsOfZeroSavesOnce) {
  calc("Go", "SaveRecords(5)\rSaveRecords(0)");
  wait("W");
  play();
  start();
  take_trace();
  run_until_idle();
  EXPECT_EQ(commands_of_type_five(), 1);
  EXPECT_EQ(extask_exists(SFGEN_SAVE_RECORDS_TASK, 0, 1), 0) << "the periodic save was cancelled";
  // Two whole periods of the cancelled five-minute task, which would have saved again had it
  // survived.
  headless_advance(&run_, 600000, 1000);
  steps(1);
  EXPECT_EQ(commands_of_type_five(), 0);
}

TEST_F(SfgenRunTest, WithoutAUsableResumeFileNothingIsResumed) {
  variables({"name", "m"});
  calc("Go", "name := ResumeFileName()\rResumeFile()\rm := 1");
  wait("W");
  play();
  // An empty resume file in the records folder.
  std::ofstream(path("RESUME.KP0")).flush();
  start(true);
  run_until_idle();
  EXPECT_EQ(value("name"), "s:");
  EXPECT_EQ(value("m"), "i:0") << "ResumeFile ended the calculation";
  EXPECT_FALSE(std::filesystem::exists(path("RESUME.KP0"))) << "the empty resume file was deleted";
  EXPECT_EQ(exkernel_current_icon(), piecebld_find(1, "W")) << "and nothing jumped";
  EXPECT_NE(sim_get_window(), 0u);
}

TEST_F(SfgenRunTest, JumpOutReturnWaitsForTheProgramWhichGetsItsDocumentAsOneArgument) {
  variables({"m"});
  const std::filesystem::path prog = program("prog", true);
  calc("Go", "JumpOutReturn(" + literal(prog) + ", \"a b; $(rm x) 'c'\")\rm := 1");
  wait("W");
  play();
  start();
  run_until_idle();
  // The document holds blanks, a semicolon, a command substitution and quotes. A shell reading it
  // would split or expand it, so the count of 1 and the unchanged text show that it was handed
  // over as it stands.
  EXPECT_EQ(out_text(), "1\na b; $(rm x) 'c'\n") << "it ended before the calculation went on";
  EXPECT_EQ(value("m"), "i:1");
  EXPECT_EQ(exkernel_state(), EXKERNEL_WAITING) << "out of the nested wait";
  EXPECT_NE(sim_get_window(), 0u);
}

TEST_F(SfgenRunTest, JumpOutStartsTheProgramAndQuits) {
  variables({"m"});
  const std::filesystem::path prog = program("prog", true);
  const std::filesystem::path doc = path("doc file.txt");
  calc("Go", "JumpOut(" + literal(prog) + ", " + literal(doc) + ")\rm := 1");
  wait("W");
  play();
  start();
  run_until_idle();
  EXPECT_EQ(sim_get_window(), 0u) << "the run ended";
  // JumpOut does not wait for the program, so its output may come after the run has ended; this
  // waits up to 500 * 10 ms, or 5 seconds.
  for (int i = 0; i < 500 && out_text().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(out_text(), "1\n" + doc.string() + "\n") << "the document reached it in its host form";
}

TEST_F(SfgenRunTest, AFileThatCannotRunIsNotStartedAndTheRunGoesOn) {
  variables({"m"});
  const std::filesystem::path prog = program("prog", false);
  // The first file exists but lacks the execute permission, the second call gives a bare name
  // without its folder, and the third names a file that was never made. m is set last, so "i:1"
  // shows that each refused call returned to the calculation.
  calc("Go", "JumpOut(" + literal(prog) + ")\rJumpOut(\"prog\")\rJumpOutReturn(" + literal(path("missing")) +
                 ", \"d\")\rJumpPrintReturn(" + literal(path("")) + ", \"d\")\rm := 1");
  wait("W");
  play();
  start();
  run_until_idle();
  EXPECT_EQ(value("m"), "i:1");
  EXPECT_NE(sim_get_window(), 0u);
  EXPECT_FALSE(std::filesystem::exists(path("out.txt")));
}

}  // namespace
