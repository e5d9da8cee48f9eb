// Eval and EvalAssign through the system-function table, for an icon of a
// piece with user variables: the separators (given, implied by a decimal
// comma, or the settings'), compile errors reported in EvalStatus and
// EvalMessage with an empty result, assignments allowed only to
// EvalAssign (also when nested in Eval), and the reset of both system
// variables by a successful call.
#include "script/sfeval.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "calctest_util.h"
#include "script/ev_extrn.h"
#include "script/ev_scan.h"
#include "script/ev_sfunc.h"
#include "script/sysvar.h"
#include "script/var.h"

namespace {

constexpr FunctionId kEval = 31054;
constexpr FunctionId kEvalAssign = 31068;

using calctest::show;

class SfevalTest : public calctest::CalcWorldTest {
 protected:
  void SetUp() override {
    CalcWorldTest::SetUp();
    x_ = var_define_variable(0, nullptr, 1, "x");
  }

  // Calls the function with text arguments as a Calc icon's expression
  // would; the result shown as text.
  std::string call(FunctionId id, const std::vector<std::string>& args) {
    std::vector<ScriptValue> values(args.size());
    for (size_t i = 0; i < args.size(); ++i) eval_make_string(&values[i], args[i].c_str());
    ScriptValue out;
    ev_sfunc_call(icon_, id, static_cast<int32_t>(values.size()), values.data(), &out);
    for (ScriptValue& v : values) eval_free_value(&v);
    std::string text = show(out);
    eval_free_value(&out);
    return text;
  }
  std::string system_variable(VarId id) {
    ScriptValue v;
    sysvar_get_value(icon_, id, 0, &v);
    std::string text = show(v);
    eval_free_value(&v);
    return text;
  }
  std::string status() { return system_variable(SFEVAL_STATUS_VARIABLE); }
  std::string message() { return system_variable(SFEVAL_MESSAGE_VARIABLE); }
  std::string x() {
    ScriptValue v;
    exvar_get_variable_value(icon_, x_, 0, &v);
    std::string text = show(v);
    eval_free_value(&v);
    return text;
  }
  // The text of an error as the compiler's error texts give it.
  static std::string error_text(ErrorCode code, const char* source, int32_t position, int32_t length) {
    MemHandle block = ev_extrn_error_text(code, source, position, length);
    std::string text = block ? static_cast<const char*>(pmem_address(block)) : "";
    if (block) pmem_free(block);
    return text;
  }

  VarId x_ = 0;
};

TEST_F(SfevalTest, SeparatorsComeFromTheArgumentsOrTheSettings) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* value;
  } cases[] = {
      {"plain expression", {"3.5 * 2"}, "r:7"},
      {"a decimal comma implies the list separator ;", {"3,5", ","}, "r:3.5"},
      {"implied ; separates arguments", {"MOD(7,5; 2)", ","}, "r:1.5"},
      {"an empty list argument is not given", {"MOD(7,5; 2)", ",", ""}, "r:1.5"},
      {"both given", {"MOD(7.5; 2)", ".", ";"}, "r:1.5"},
      {"an optional argument after ;", {"Round(3,14159; 2)", ","}, "r:3.14"},
      {"only the first character counts", {"MOD(7,5; 2)", ",x", ";y"}, "r:1.5"},
      {"empty arguments take the settings'", {"MOD(7.5, 2)", "", ""}, "r:1.5"},
      {"a text result", {"\"ab\" ^ \"cd\""}, "s:abcd"},
      {"an empty expression", {""}, "s:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(call(kEval, c.args), c.value);
    EXPECT_EQ(status(), "i:0");
    EXPECT_EQ(message(), "s:");
  }
  // Without arguments for them, the settings' separators hold.
  pintl_set_separators(",", ".", ";");
  EXPECT_EQ(call(kEval, {"MOD(7,5; 2)"}), "r:1.5");
  EXPECT_EQ(status(), "i:0");
}

TEST_F(SfevalTest, CompileErrorsAreReportedNotRaised) {
  struct Case {
    const char* source;
    std::vector<std::string> more;
  } cases[] = {{"1+", {}}, {"(2", {}}, {"nosuchname + 1", {}}, {"3,5", {"."}}, {"x := ", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    MemHandle block = 0;
    int32_t size = 0, position = 0, length = 0;
    char decimal = c.more.empty() ? 0 : c.more[0][0];
    ErrorCode code = ev_scan_compile(icon_, c.source, &block, &size, 0, decimal, 0, &position, &length);
    ASSERT_NE(code, 0) << "the case must not compile";
    ASSERT_EQ(block, 0u);
    std::vector<std::string> args{c.source};
    args.insert(args.end(), c.more.begin(), c.more.end());
    EXPECT_EQ(call(kEvalAssign, args), "s:");
    EXPECT_EQ(status(), "i:" + std::to_string(code));
    std::string expected = error_text(code, c.source, position, length);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(message(), "s:" + expected);
  }
  // The next good call clears both.
  EXPECT_EQ(call(kEval, {"1+1"}), "i:2");
  EXPECT_EQ(status(), "i:0");
  EXPECT_EQ(message(), "s:");
}

TEST_F(SfevalTest, OnlyEvalAssignAssigns) {
  EXPECT_EQ(call(kEvalAssign, {"x := 2"}), "i:2");
  EXPECT_EQ(status(), "i:0");
  EXPECT_EQ(x(), "i:2");
  EXPECT_EQ(call(kEval, {"x + 1"}), "i:3");

  call(kEval, {"x := 5"});
  EXPECT_EQ(status(), "i:12");
  EXPECT_EQ(message(), "s:" + error_text(12, "x := 5", 0, 0));
  EXPECT_EQ(x(), "i:2");

  // Eval forbids assignments to everything it evaluates, EvalAssign nested
  // in it included; that inner failure is not the outer call's.
  EXPECT_EQ(call(kEval, {"EvalAssign(\"x := 9\")"}), "s:");
  EXPECT_EQ(x(), "i:2");
  EXPECT_EQ(status(), "i:0");
  // Nested the other way round, the inner Eval still cannot assign, while
  // the outer EvalAssign can.
  EXPECT_EQ(call(kEvalAssign, {"x := Eval(\"x := 4\") ^ \"!\""}), "s:!");
  EXPECT_EQ(x(), "s:!");
}

TEST_F(SfevalTest, RepeatedCallsKeepNoMemory) {
  // The first round fills what the store keeps (a long message, a long
  // value of x); later rounds must not add to it.
  size_t blocks = 0;
  for (int i = 0; i < 20; ++i) {
    if (i == 1) blocks = pmem_live_blocks();
    call(kEval, {"1+"});
    call(kEval, {"x := 1"});
    call(kEvalAssign, {"x := \"a long text of more than eight\""});
    call(kEval, {"\"a long text result\""});
  }
  EXPECT_EQ(pmem_live_blocks(), blocks);
}

}  // namespace
