// The file, evaluation, array, general and jump-and-quit system functions
// called from Calculation icons of a running piece (headless harness), the
// way an author calls them: each family's table lists calls with the value
// each one gives; the effects (files written, variables reset, the flow
// moved, another piece opened or the run ended) are checked where they
// happen.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/curpiece.h"
#include "core/fspglue.h"
#include "core/ndworld.h"
#include "engine/exanswer.h"
#include "engine/exkernel.h"
#include "engine/exvar.h"
#include "engine/jmpstk.h"
#include "graphics/sim.h"
#include "platform/pmodal.h"
#include "platform/ppath.h"
#include "script/sysvar.h"
#include "script/var.h"
#include "shell/hookfill.h"
#include "tests/engine/harness.h"

namespace sfuncfiletest {
namespace {

// A call and the value it gives: "i:N" an integer, "r:X" a real (as %g
// prints it), "s:TEXT" a text. In calls, %H stands for the test's home
// folder in its Windows form with a closing backslash, written as the
// inside of a string literal.
struct SfuncFileCallRow {
  const char* call;
  const char* expected;
};

class SfuncFileRunTest : public harness::EngineHarness {
 protected:
  void SetUp() override {
    EngineHarness::SetUp();
    // Jumps open and close pieces through the shell, as in the program.
    hookfill_engine();
  }
  NodeId calc(NodeId parent, const char* title, const std::string& source) {
    const NodeId icon = piecebld_add(parent, NODE_CALC, title);
    EXPECT_NE(icon, 0u);
    EXPECT_TRUE(piecebld_set_calc(icon, source.c_str())) << piecebld_last_error() << ": " << source;
    return icon;
  }
  NodeId wait(NodeId parent, const char* title) {
    const NodeId icon = piecebld_add(parent, NODE_WAIT, title);
    EXPECT_TRUE(icon != 0 && piecebld_set_option(icon, NODE_ATTR_WAIT_FOR_CLICK, 1));
    return icon;
  }
  // The home folder as the inside of a string literal.
  std::string home() const {
    std::string out;
    for (char c : ppath_from_host(path("").string())) {
      if (c == '\\' || c == '"') out += '\\';
      out += c;
    }
    if (out.size() < 2 || out.substr(out.size() - 2) != "\\\\") out += "\\\\";
    return out;
  }
  std::string expand(const char* call) const {
    std::string out = call;
    for (size_t at = out.find("%H"); at != std::string::npos; at = out.find("%H", at)) {
      out.replace(at, 2, home());
    }
    return out;
  }
  // Each row's call is assigned to a variable of its own (v1, v2, ...) in
  // a Calculation icon of its own, in the rows' order; then a Wait holds
  // the run.
  void build_calls(const std::vector<SfuncFileCallRow>& rows) {
    for (size_t i = 0; i < rows.size(); ++i) {
      const std::string name = "v" + std::to_string(i + 1);
      EXPECT_NE(piecebld_define_variable(1, name.c_str()), 0);
      calc(root_, ("C" + name).c_str(), name + " := " + expand(rows[i].call));
    }
    wait(root_, "W");
  }
  void check_calls(const std::vector<SfuncFileCallRow>& rows) {
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(value(("v" + std::to_string(i + 1)).c_str()), rows[i].expected) << rows[i].call;
    }
  }
  // A variable's value now (a user variable, else a system variable).
  std::string value(const char* name) {
    VarId id = var_find_user_variable(1, name);
    if (!id) id = sysvar_lookup_name(name);
    if (!id) return "none";
    ScriptValue v{};
    exvar_get_variable_value(root_, id, 0, &v);
    std::string text;
    if (v.type == EVAL_TYPE_INTEGER) {
      text = "i:" + std::to_string(v.u.integer);
    } else if (v.type == EVAL_TYPE_REAL) {
      char number[40];
      std::snprintf(number, sizeof number, "r:%g", v.u.real);
      text = number;
    } else if (v.type == EVAL_TYPE_STRING) {
      text = std::string("s:") + exvar_lock_value_text(&v);
      exvar_unlock_value_text(&v);
    }
    eval_free_value(&v);
    return text;
  }
  std::string host_file(const char* name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

// Display icons with a rectangle each, shown before the calls.
void sfunc_file_add_display(NodeId parent, const char* title, const Rect& rect) {
  const NodeId icon = piecebld_add(parent, NODE_DISPLAY, title);
  ASSERT_NE(icon, 0u);
  PiecebldGraphics graphics{};
  ASSERT_TRUE(piecebld_graphics_begin(&graphics, icon));
  EXPECT_TRUE(piecebld_rect(&graphics, rect));
  ASSERT_TRUE(piecebld_graphics_end(&graphics));
}

// Files: the home folder and the records folder (KV3_DATA in it).
TEST_F(SfuncFileRunTest, FileFunctionsReadWriteListAndReportInIOStatus) {
  const std::vector<SfuncFileCallRow> rows = {
      {"WriteExtFile(\"%Ha.txt\", \"one\\rtwo\")", "i:0"},
      {"AppendExtFile(\"%Ha.txt\", \"\\rthree\")", "i:0"},
      {"ReadExtFile(\"%Ha.txt\")", "s:one\rtwo\rthree"},
      {"CreateFolder(\"%Hsub\")", "i:0"},
      {"FileType(\"%Hsub\")", "i:1"},
      {"FileType(\"%Hnone.txt\")", "i:0"},
      // The new name's folder does not count: the file stays in its own.
      {"RenameFile(\"%Ha.txt\", \"%Hsub\\\\b.txt\")", "i:0"},
      {"Catalog(\"%H\", \"D\")", "s:sub"},
      {"Catalog(\"%H\", \"F\")", "s:b.txt\rpiece.kvp"},
      {"DeleteFile(\"%Hsub\")", "i:0"},
      {"ReadExtFile(\"%Hmissing.txt\")", "s:"},
      {"IOStatus", "i:2"},
      // A bare name is taken in the records folder.
      {"CreateFolder(\"kept\")", "i:0"},
      {"FileType(RecordsLocation ^ \"kept\")", "i:1"},
      {"DeleteFile(\"kept\")", "i:0"},
      {"FileType(RecordsLocation ^ \"kept\")", "i:0"},
  };
  build_calls(rows);
  play();
  start();
  run_until_idle();
  check_calls(rows);
  EXPECT_FALSE(std::filesystem::exists(path("a.txt")));
  EXPECT_EQ(host_file("b.txt"), "one\r\ntwo\r\nthree");
  EXPECT_FALSE(std::filesystem::exists(path("sub")));
}

// Evaluation and the array. A cleared result stored in a variable reads
// as the integer 0, as every cleared value does.
TEST_F(SfuncFileRunTest, EvaluationReportsInEvalStatusAndTheArrayKeepsItsElements) {
  ASSERT_NE(piecebld_define_variable(1, "x"), 0);
  const std::vector<SfuncFileCallRow> rows = {
      {"Eval(\"3,5\", \",\")", "r:3.5"},
      {"Eval(\"1+\")", "i:0"},
      {"EvalStatus", "i:14"},
      {"EvalMessage", "s:Operand missing."},
      {"EvalAssign(\"x := 2\")", "i:2"},
      {"EvalStatus", "i:0"},
      {"EvalMessage", "s:"},
      {"Eval(\"x := 4\")", "i:0"},
      {"EvalStatus", "i:12"},
      {"x", "i:2"},
      {"ArraySet(2500, \"a text past eight bytes\")", "s:a text past eight bytes"},
      {"ArrayGet(2500)", "s:a text past eight bytes"},
      {"ArraySet(0, 1.5)", "r:1.5"},
      {"ArrayGet(0)", "r:1.5"},
      {"ArrayGet(7)", "i:0"},
      {"ArrayGet(2501)", "i:0"},
      {"ArraySet(-1, 3)", "i:0"},
      {"Initialize(x)", "i:0"},
      {"x", "i:0"},
  };
  build_calls(rows);
  play();
  start();
  run_until_idle();
  check_calls(rows);
}

// The general functions that answer a value or reach a display.
TEST_F(SfuncFileRunTest, GeneralFunctionsAnswerAndReachTheDisplays) {
  sfunc_file_add_display(root_, "Left", Rect{10, 10, 60, 60});
  sfunc_file_add_display(root_, "Right", Rect{40, 40, 90, 90});
  sfunc_file_add_display(root_, "Apart", Rect{200, 200, 220, 220});
  const std::vector<SfuncFileCallRow> rows = {
      {"Application()", "s:QRX "},
      {"GetProperty(\"window\", \"property\")", "s:"},
      {"SetProperty(\"window\", \"property\", \"value\")", "i:0"},
      {"Overlapping(IconID@\"Left\", IconID@\"Right\")", "i:1"},
      {"Overlapping(IconID@\"Left\", IconID@\"Apart\")", "i:0"},
      {"Preload(IconID@\"Left\")", "i:1"},
      {"NetPreload(IconID@\"Left\", 0)", "i:1"},
      {"Preload(0)", "i:0"},
      {"Unload(-1)", "i:0"},
      {"WaitMouseUp()", "i:0"},
      {"Beep()", "i:0"},
      {"Trace(\"a line\")", "i:0"},
      {"DisableCmdSpace(1)", "s:"},
      {"GoToNetPage(\"page\")", "i:0"},
      {"NetDownload(\"page\")", "s:"},
  };
  build_calls(rows);
  play();
  start();
  run_until_idle();
  check_calls(rows);
}

// PressKey feeds a key response as the learner's key would; FlushKeys
// takes it away again.
TEST_F(SfuncFileRunTest, PressKeyIsJudgedAsTheLearnersKeyUnlessFlushed) {
  struct SfuncFileKeyCase {
    const char* calc;
    const char* reached;
  };
  const SfuncFileKeyCase cases[] = {
      {"PressKey(\"x\")", "After"},
      {"PressKey(\"x\")\rFlushKeys()", "Question"},
      {"PressKey(\"NoSuchKey\")", "Question"},
  };
  for (const SfuncFileKeyCase& c : cases) {
    SCOPED_TRACE(c.calc);
    TearDown();
    SetUp();
    calc(root_, "Keys", c.calc);
    const NodeId question = piecebld_add(root_, NODE_INTERACTION, "Question");
    const NodeId key = piecebld_attach(question, NODE_MAP, "x", EXANSWER_KEYPRESS, 0);
    ASSERT_NE(key, 0u);
    ASSERT_TRUE(piecebld_set_option(key, NODE_ATTR_BRANCHING, EXANSWER_EXIT));
    wait(root_, "After");
    play();
    start();
    run_until_idle();
    // Queued keys are handed out while the run has nothing else to do.
    steps(1);
    run_until_idle();
    EXPECT_EQ(exkernel_current_icon(), piecebld_find(1, c.reached));
  }
}

// TimeOutGoTo: after the limit without input the flow goes to the target.
TEST_F(SfuncFileRunTest, TimeOutGoToGoesToTheTargetAfterTheLimit) {
  ASSERT_NE(piecebld_define_variable(1, "t"), 0);
  const NodeId set = calc(root_, "Set", "");
  wait(root_, "W");
  calc(root_, "Target", "t := 1");
  wait(root_, "W2");
  ASSERT_TRUE(piecebld_set_calc(set, "TimeOutLimit := 2\rTimeOutGoTo(IconID@\"Target\")"));
  play();
  start();
  run_until_idle();
  ASSERT_EQ(exkernel_current_icon(), piecebld_find(1, "W"));
  advance(1500);
  run_until_idle();
  EXPECT_EQ(exkernel_current_icon(), piecebld_find(1, "W")) << "not before the limit";
  advance(1000);
  run_until_idle();
  EXPECT_EQ(exkernel_current_icon(), piecebld_find(1, "W2"));
  EXPECT_EQ(value("t"), "i:1");
}

// Jumps between pieces and quitting: the piece B.kv3 beside the piece,
// built on world 2 with variables score and seen and one Calculation.
struct SfuncFileJumpCase {
  const char* a_calc;
  const char* b_calc;
  bool cancel_dialog;  // a target that is not found is asked of the learner: cancelled
  const char* piece;   // the piece open at the end ("" when the run ended)
  const char* variable;
  const char* expected;
};

TEST_F(SfuncFileRunTest, JumpsOpenTheTargetCarryVariablesAndQuitReturnsAlongTheStack) {
  const SfuncFileJumpCase cases[] = {
      // The rest of the jumping calculation does not run in either piece.
      {"score := 41\rJumpFile(\"B.kv3\", \"score\")\rm := 1", "seen := score", false, "B.kv3", "seen", "i:41"},
      {"score := 41\rJumpFile(\"B.kv3\")\rm := 1", "seen := score + 1", false, "B.kv3", "seen", "i:1"},
      {"m := JumpFile(\"nosuch\")\rm := m + 10", "", true, "piece.kvp", "m", "i:10"},
      {"score := 41\rJumpFileReturn(\"B\", \"score\")\rm := 1", "score := score + 1\rQuit(0)", false, "piece.kvp",
       "score", "i:42"},
      {"score := 41\rJumpFileReturn(\"B.kv3\", \"score\")", "seen := 1\rQuit(1)\rseen := 2", false, "", nullptr,
       nullptr},
  };
  for (const SfuncFileJumpCase& c : cases) {
    SCOPED_TRACE(c.a_calc);
    TearDown();
    SetUp();
    ASSERT_TRUE(piecebld_create(2, path("B.kv3").string().c_str())) << piecebld_last_error();
    for (const char* name : {"score", "seen"}) EXPECT_NE(piecebld_define_variable(2, name), 0);
    calc(piecebld_root(2), "InB", c.b_calc);
    wait(piecebld_root(2), "WB");
    ASSERT_TRUE(piecebld_save(2));
    ASSERT_TRUE(piecebld_close(2));
    for (const char* name : {"m", "score"}) EXPECT_NE(piecebld_define_variable(1, name), 0);
    calc(root_, "InA", c.a_calc);
    wait(root_, "WA");
    play();
    if (c.cancel_dialog) pmodal_script_label(2000, "Cancel");
    start(true);
    run_until_idle(2000);
    if (!*c.piece) {
      EXPECT_EQ(sim_get_window(), 0u) << "the run ended";
      EXPECT_TRUE(std::filesystem::exists(path("RESUME.KP0"))) << "the quit inside a chain kept the stack";
      continue;
    }
    char name[260] = "";
    fspglue_get_file_name(curpiece_record()->spec, name, sizeof name);
    EXPECT_STREQ(name, c.piece);
    EXPECT_NE(sim_get_window(), 0u);
    EXPECT_EQ(value(c.variable), c.expected);
    if (std::string(c.piece) == "piece.kvp") {
      EXPECT_EQ(value("m"), c.cancel_dialog ? "i:10" : "i:0");
    }
  }
}

// ResumeFileName names the piece on top of the resume file with its whole
// path; ResumeFile goes there and deletes the file.
TEST_F(SfuncFileRunTest, ResumeFileNameIsTheFullPathOfTheTopPieceAndResumeFileGoesThere) {
  ASSERT_TRUE(piecebld_create(2, path("B.kv3").string().c_str())) << piecebld_last_error();
  EXPECT_NE(piecebld_define_variable(2, "seen"), 0);
  calc(piecebld_root(2), "InB", "seen := 3");
  wait(piecebld_root(2), "WB");
  ASSERT_TRUE(piecebld_save(2));
  ASSERT_TRUE(piecebld_close(2));
  EXPECT_NE(piecebld_define_variable(1, "name"), 0);
  EXPECT_NE(piecebld_define_variable(1, "other"), 0);
  calc(root_, "Names", expand("name := ResumeFileName()\rother := ResumeFileName(\"%Hnone\")"));
  wait(root_, "WA");
  calc(root_, "Resume", "ResumeFile()\rname := 1");
  wait(root_, "WA2");
  play();
  // The stack a quit inside a chain left: B on top.
  SpecRoot* b = nullptr;
  SpecRoot* records = nullptr;
  SpecRoot* resume = nullptr;
  ASSERT_EQ(fspglue_new_spec_from_path(ppath_from_host(path("B.kv3").string()).c_str(), &b), 0);
  ASSERT_EQ(fspglue_new_spec_from_path(ppath_from_host(path("B.rec").string()).c_str(), &records), 0);
  ASSERT_EQ(fspglue_new_spec_from_path(ppath_from_host(path("RESUME.KP0").string()).c_str(), &resume), 0);
  ASSERT_EQ(jmpstk_push(b, records, nullptr), 1);
  ASSERT_EQ(jmpstk_save_file(resume), 0);
  jmpstk_free();
  fspglue_free_spec(b);
  fspglue_free_spec(records);
  fspglue_free_spec(resume);
  start(true);
  run_until_idle();
  EXPECT_EQ(value("name"), "s:" + ppath_from_host(path("B.kv3").string()));
  EXPECT_EQ(value("other"), "s:");
  click(5, 5);
  run_until_idle(2000);
  char name[260] = "";
  fspglue_get_file_name(curpiece_record()->spec, name, sizeof name);
  EXPECT_STREQ(name, "B.kv3");
  EXPECT_EQ(value("seen"), "i:3");
  EXPECT_FALSE(std::filesystem::exists(path("RESUME.KP0")));
}

}  // namespace
}  // namespace sfuncfiletest
