// Jumps between pieces: the variables carried, the chain of returns, the
// resume file at a quit, and the target's extension. The shell's side (the
// save question, closing and opening) is a fake that names the target as
// the current piece.
#include "engine/jmp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/curpiece.h"
#include "core/fspglue.h"
#include "engine/exkernel.h"
#include "engine/exvar.h"
#include "engine/hooks.h"
#include "engine/jmpstk.h"
#include "platform/phostfile.h"
#include "platform/ppath.h"
#include "script/var.h"
#include "shell/hookfill.h"
#include "tests/engine/harness.h"

namespace {

PieceRecord g_jmp_test_piece{};
std::vector<std::string> g_jmp_test_opened;

PieceRecord* jmp_test_piece() { return &g_jmp_test_piece; }

std::string jmp_test_name(SpecRoot* spec) {
  char text[260] = "";
  fspglue_get_file_name(spec, text, sizeof text);
  return text;
}

int32_t jmp_test_switch(SpecRoot* target, SpecRoot* records, int32_t) {
  g_jmp_test_opened.push_back(jmp_test_name(target));
  fspglue_assign_spec(g_jmp_test_piece.spec, target);
  if (records) fspglue_assign_spec(g_jmp_test_piece.records_spec, records);
  return 0;
}

// The learner's file dialog for a target that is not found: cancelled.
int32_t g_jmp_test_asked = 0;
int32_t jmp_test_choose(const char*, SpecRoot*) {
  ++g_jmp_test_asked;
  return 0;
}

class JmpTest : public harness::EngineHarness {
 protected:
  OpenPieceService saved_piece_ = curpiece_service();
  void SetUp() override {
    EngineHarness::SetUp();
    for (const char* name : {"A.kv3", "B.KV3", "C.kv3"}) std::ofstream(path(name)) << "piece";
    fspglue_new_spec_from_path(ppath_from_host(path("A.kv3").string()).c_str(), &g_jmp_test_piece.spec);
    fspglue_new_spec_from_path(ppath_from_host(path("A.rec").string()).c_str(), &g_jmp_test_piece.records_spec);
    g_jmp_test_opened.clear();
  }
  void TearDown() override {
    phostfile_inject_error(PhostfileOp::kWrite, 0, 0);
    // The real shell and hooks back, as the program has them.
    hookfill_engine();
    curpiece_install(saved_piece_);
    jmpstk_free();
    fspglue_free_spec(g_jmp_test_piece.spec);
    fspglue_free_spec(g_jmp_test_piece.records_spec);
    g_jmp_test_piece = PieceRecord{};
    EngineHarness::TearDown();
  }
  void fake_shell() {
    OpenPieceService fake = saved_piece_;
    fake.current = jmp_test_piece;
    curpiece_install(fake);
    JmpShell shell = jmp_shell();
    shell.switch_piece = jmp_test_switch;
    shell.choose_file = jmp_test_choose;
    jmp_set_shell(&shell);
    g_jmp_test_asked = 0;
  }
  std::string current() const { return jmp_test_name(g_jmp_test_piece.spec); }
  // The full path of a file of the test's folder, as ResumeFileName gives it.
  std::string windows_path(const char* name) const { return ppath_from_host(path(name).string()); }
  size_t count_files() const {
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(path(""))) files += entry.is_regular_file() ? 1 : 0;
    return files;
  }
  std::vector<std::string> collected(const char* list) {
    std::vector<JmpVariable> out;
    EXPECT_EQ(jmp_collect_variables(list, &out), 1);
    std::vector<std::string> names;
    for (const JmpVariable& v : out) names.push_back(v.name);
    for (JmpVariable& v : out) eval_free_value(&v.value);
    return names;
  }
};

TEST_F(JmpTest, ListCarriesMatchingVariablesAndTheThreeAlways) {
  for (const char* name : {"score", "scale", "name", "names", "ascore"}) piecebld_define_variable(1, name);
  play();
  start();
  EXPECT_EQ(collected("sc*, name"),
            (std::vector<std::string>{"score", "scale", "name", "UserName", "FirstName", "OrigWorkingDirectory"}));
  EXPECT_EQ(collected(""), (std::vector<std::string>{"UserName", "FirstName", "OrigWorkingDirectory"}));
  EXPECT_EQ(collected("SCORE,   names"), (std::vector<std::string>{"score", "names", "UserName", "FirstName",
                                                                     "OrigWorkingDirectory"}));
}

TEST_F(JmpTest, CarriedVariableTheTargetLacksIsDropped) {
  piecebld_define_variable(1, "score");
  play();
  start();
  std::vector<JmpVariable> carried(2);
  carried[0].name = "missing";
  eval_make_integer(5, &carried[0].value);
  carried[1].name = "score";
  eval_make_integer(7, &carried[1].value);
  jmp_restore_variables(&carried);
  EXPECT_TRUE(carried.empty());
  ScriptValue value{};
  exvar_get_variable_value(root_, var_find_variable(1, "score"), 0, &value);
  EXPECT_EQ(value.type, EVAL_TYPE_INTEGER);
  EXPECT_EQ(value.u.integer, 7);
}

TEST_F(JmpTest, ChainReturnsInTurnAndAQuitWritesTheResumeFile) {
  play();
  start();
  fake_shell();
  ASSERT_EQ(jmp_function_jump("B", nullptr, "", 1), 1);  // found with the piece extension
  ASSERT_EQ(jmp_function_jump("C.kv3", "x", "", 1), 1);
  EXPECT_EQ(current(), "C.kv3");
  EXPECT_EQ(jmpstk_depth(), 2);
  jmp_save_resume();
  std::string name;
  jmp_function_resume_name(nullptr, &name);
  EXPECT_EQ(name, windows_path("C.kv3"));
  EXPECT_EQ(jmpstk_depth(), 3);
  SpecRoot* p = nullptr;
  SpecRoot* r = nullptr;
  ASSERT_EQ(jmpstk_pop(&p, &r, nullptr, 0), 1);  // C's own entry of the quit
  fspglue_free_spec(p);
  fspglue_free_spec(r);
  ASSERT_EQ(jmp_return_to_caller(0), 1);
  EXPECT_EQ(current(), "B.KV3");
  ASSERT_EQ(jmp_return_to_caller(0), 1);
  EXPECT_EQ(current(), "A.kv3");
  EXPECT_EQ(jmp_return_to_caller(0), 0);
  EXPECT_EQ(g_jmp_test_opened, (std::vector<std::string>{"B.KV3", "C.kv3", "B.KV3", "A.kv3"}));
  // Returning deleted the resume file.
  jmp_function_resume_name(nullptr, &name);
  EXPECT_EQ(name, "");
}

// A quit whose resume file cannot be written leaves none, not the one of
// an earlier quit, and says so; ResumeFile then finds nothing to go back
// to, and the piece starts at its beginning.
TEST_F(JmpTest, AResumeFileThatCannotBeWrittenIsDeletedAndReported) {
  play();
  start();
  fake_shell();
  ASSERT_EQ(jmp_function_jump("B", nullptr, "", 1), 1);
  jmp_save_resume();  // the first quit, inside the chain
  std::string name;
  jmp_function_resume_name(nullptr, &name);
  ASSERT_EQ(name, windows_path("B.KV3"));
  const std::filesystem::path resume = path("RESUME.KP0");
  ASSERT_TRUE(std::filesystem::exists(resume));

  const size_t files_before = count_files();
  take_trace();
  answer_alert(2);  // Continue
  phostfile_inject_error(PhostfileOp::kWrite, 112, 1000);
  jmp_save_resume();  // the second quit, on a full disk
  phostfile_inject_error(PhostfileOp::kWrite, 0, 0);
  EXPECT_FALSE(std::filesystem::exists(resume)) << "the earlier quit's file is gone too";
  const std::vector<std::string> trace = take_trace();
  EXPECT_NE(std::find(trace.begin(), trace.end(), "alert 55"), trace.end()) << "the failure is shown";
  EXPECT_EQ(count_files(), files_before - 1) << "no temporary file is left either";

  // The learner comes back: the stack of the last session is gone, and
  // ResumeFile goes nowhere.
  jmpstk_free();
  g_jmp_test_opened.clear();
  jmp_function_resume_name(nullptr, &name);
  EXPECT_EQ(name, "");
  EXPECT_EQ(jmp_function_resume(nullptr), 0);
  exkernel_run_command();
  EXPECT_TRUE(g_jmp_test_opened.empty()) << "no piece was opened";
  EXPECT_EQ(current(), "B.KV3");
  EXPECT_TRUE(jmpstk_is_empty());

  // Once the disk takes writes again, a quit writes the file as before.
  ASSERT_EQ(jmp_function_jump("C.kv3", nullptr, "", 1), 1);
  jmp_save_resume();
  jmp_function_resume_name(nullptr, &name);
  EXPECT_EQ(name, windows_path("C.kv3"));
}

TEST_F(JmpTest, ExactTargetIsNotFoundWithTheExtension) {
  play();
  start();
  fake_shell();
  rmtest::Spec b(path("B"));
  SpecRoot* records = fspglue_copy_spec(g_jmp_test_piece.records_spec);
  JumpRequest exact{b, records, nullptr, JMP_EXACT, nullptr};
  EXPECT_EQ(jmp_jump_file(&exact), 0);
  EXPECT_EQ(g_jmp_test_asked, 1) << "the learner was asked for the file, and cancelled";
  EXPECT_TRUE(g_jmp_test_opened.empty());
  JumpRequest loose{b, records, nullptr, 0, nullptr};
  EXPECT_EQ(jmp_jump_file(&loose), 1);
  EXPECT_EQ(current(), "B.KV3");
  fspglue_free_spec(records);
}

}  // namespace
