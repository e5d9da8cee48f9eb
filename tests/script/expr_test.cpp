// Expressions from source text to value: what an author writes in a Calc
// icon, compiled and evaluated as the engine does it. Precedence and
// associativity, assignments, loops and their exits, arithmetic limits,
// comparisons of strings and numbers, the concatenation limit, the stack
// depth, and the printing back and remapping of what was compiled.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "calctest_util.h"
#include "script/ev_extrn.h"
#include "script/ev_scan.h"
#include "script/ev_scana.h"
#include "script/evalrun.h"
#include "script/var.h"

namespace {

using calctest::show;

class ExprTest : public calctest::CalcWorldTest {
 protected:
  void SetUp() override {
    CalcWorldTest::SetUp();
    define({"a", "b", "c", "i", "n", "s", "x"});
  }

  // Compiles (statement mode for calculations) and evaluates; the error of
  // whichever step failed.
  ErrorCode run(const std::string& source, ScriptValue* out, int32_t statements = 1) {
    eval_clear_value(out);
    MemHandle block = 0;
    int32_t size = 0, position = 0, length = 0;
    ErrorCode error = ev_scan_compile(icon_, source.c_str(), &block, &size, statements, '.', ',', &position, &length);
    if (error) return error;
    error = eval_evaluate(icon_, block, out, 1);
    pmem_free(block);
    return error;
  }
  ErrorCode compile_error(const std::string& source, int32_t statements = 1) {
    MemHandle block = 0;
    int32_t size = 0, position = 0, length = 0;
    ErrorCode error = ev_scan_compile(icon_, source.c_str(), &block, &size, statements, '.', ',', &position, &length);
    if (block) pmem_free(block);
    return error;
  }
  std::string value_of(const std::string& source, int32_t statements = 0) {
    ScriptValue v;
    ErrorCode error = run(source, &v, statements);
    std::string text = error ? "error " + std::to_string(error) : show(v);
    eval_free_value(&v);
    return text;
  }
  std::string variable(const char* name) {
    ScriptValue v;
    exvar_get_variable_value(icon_, var_find_user_variable(1, name), 0, &v);
    std::string text = show(v);
    eval_free_value(&v);
    return text;
  }
};

TEST_F(ExprTest, OperatorsFollowPrecedenceAndAssociativity) {
  struct Case {
    const char* source;
    const char* value;
  } cases[] = {
      {"1 + 2 * 3", "i:7"},
      {"(1 + 2) * 3", "i:9"},
      {"10 - 4 - 3", "i:3"},
      {"2 ** 3 ** 2", "r:64"},  // left-associative power
      {"-2 ** 2", "r:4"},       // the unary minus binds to the primary
      {"2 * 3 ** 2", "r:18"},
      {"7 * 2", "i:14"},
      {"7 / 2", "r:3.5"},
      {"8 / 2", "r:4"},
      {"1 + 2 ^ 3 + 4", "s:37"},  // concatenation binds looser than addition
      {"1 < 2 & 3 > 4", "i:0"},
      {"1 < 2 | 3 > 4", "i:1"},
      {"~(1 = 1)", "i:0"},
      {"- \"3\"", "i:-3"},
      {"+\"3\"", "s:3"},
      {"5 > 1 & < 9", "i:1"},  // a range chain reads its left operand once
      {"5 > 1 & < 4", "i:0"},
      {"5 < 1 | > 4", "i:1"},
      {"TRUE + ON + FALSE + OFF", "i:2"},
      {"Test(1 > 2, \"yes\", \"no\")", "s:no"},
      {"Test(1 > 2, 5)", "i:0"},
      {"65536 * 32768", "i:-2147483648"},  // integers wrap in 32 bits
      {"-65536 * 32768 - 1", "i:2147483647"},
      {"2147483647", "r:2147483647"},  // ten digits make a real literal
      {"65536 * 65536", "i:0"},
      {"2147483647 < -2147483647", "i:0"},
      {"\"10\" < \"9\"", "i:1"},  // strings compare as text
      {"10 < \"9\"", "i:0"},      // a number makes it numeric
      {"\"abc\" = \"ABC\"", "i:0"},
      {"\"abc\" = \"abc\"", "i:1"},
      {"1.5 + 1", "r:2.5"},
  };
  for (const Case& c : cases) EXPECT_EQ(value_of(c.source), c.value) << c.source;
}

TEST_F(ExprTest, DivisionByZeroIsPositiveInfinity) {
  for (const char* source : {"1/0", "-1/0", "0/0", "1/(0 * -1.0)"}) {
    ScriptValue v;
    ASSERT_EQ(run(source, &v, 0), 0) << source;
    ASSERT_EQ(v.type, EVAL_TYPE_REAL) << source;
    EXPECT_TRUE(std::isinf(v.u.real) && v.u.real > 0) << source;
  }
}

TEST_F(ExprTest, AssignmentsChainAndKeepTheirValue) {
  EXPECT_EQ(value_of("a := b := 3"), "i:3");
  EXPECT_EQ(variable("a"), "i:3");
  EXPECT_EQ(variable("b"), "i:3");
  // A statement list leaves the empty string; the assignments stay.
  EXPECT_EQ(value_of("a := 4\r\nb := a * 2\r\n", 1), "s:");
  EXPECT_EQ(variable("b"), "i:8");
  EXPECT_EQ(value_of("s := \"x\" ^ 1.5"), "s:x1.5");
}

TEST_F(ExprTest, LoopsAndExits) {
  struct Case {
    const char* source;
    const char* variable;
    const char* value;
  } cases[] = {
      {"n := 0\r\nrepeat with i := 1 to 10\r\nn := n + i\r\nend repeat", "n", "i:55"},
      {"n := 0\r\nrepeat with i := 10 down to 1\r\nn := n * 2 + 1\r\nend repeat", "n", "i:1023"},
      {"n := 0\r\nrepeat with i := 5 to 1\r\nn := n + 1\r\nend repeat", "n", "i:0"},
      {"n := 0\r\nrepeat while n < 7\r\nn := n + 2\r\nend repeat", "n", "i:8"},
      {"n := 0\r\nrepeat while TRUE\r\nn := n + 1\r\nif n = 4 then exit repeat\r\nend repeat", "n", "i:4"},
      {"n := 0\r\nrepeat with i := 1 to 10\r\nif i > 3 then next repeat\r\nn := n + i\r\nend repeat", "n",
       "i:6"},
      // exit repeat leaves only the inner loop
      {"n := 0\r\nrepeat with i := 1 to 3\r\nrepeat with x := 1 to 3\r\nif x = 2 then exit repeat\r\n"
       "n := n + 1\r\nend repeat\r\nend repeat",
       "n", "i:3"},
      // a plain exit ends the calculation
      {"n := 1\r\nexit\r\nn := 2", "n", "i:1"},
      {"if 1 > 2 then n := 1 else n := 2", "n", "i:2"},
      {"if 1 < 2 then\r\nn := 10\r\nelse\r\nn := 20\r\nend if", "n", "i:10"},
      {"if 1 > 2 then\r\nn := 10\r\nelse n := 30", "n", "i:30"},
  };
  for (const Case& c : cases) {
    ScriptValue v;
    ASSERT_EQ(run(c.source, &v), 0) << c.source;
    eval_free_value(&v);
    EXPECT_EQ(variable(c.variable), c.value) << c.source;
  }
  EXPECT_EQ(compile_error("exit repeat"), 41);
  EXPECT_EQ(compile_error("next repeat"), 41);
  EXPECT_EQ(compile_error("repeat n < 3\r\nend repeat"), 38);
  EXPECT_EQ(compile_error("repeat while n < 3\r\nn := 1\r\nend"), 39);
  EXPECT_EQ(compile_error("repeat with i = 1\r\nend repeat"), 40);
  EXPECT_EQ(compile_error("if n then\r\nn := 1\r\n"), 36);
}

TEST_F(ExprTest, ConcatenationStopsAtThirtyThousandCharacters) {
  ScriptValue v;
  ASSERT_EQ(run("s := \"0123456789\"\r\nrepeat with i := 1 to 12\r\ns := s ^ s\r\nend repeat", &v), 0);
  eval_free_value(&v);
  ASSERT_EQ(run("s", &v, 0), 0);
  const char* text = exvar_lock_value_text(&v);
  size_t length = std::strlen(text);
  bool digits = length > 0 && text[29999] == '9';
  exvar_unlock_value_text(&v);
  eval_free_value(&v);
  EXPECT_EQ(length, 30000u);
  EXPECT_TRUE(digits);
}

TEST_F(ExprTest, DeepExpressionsRunOutOfStack) {
  // Right-nested additions keep one entry per level on the stack.
  auto nested = [](int depth) {
    std::string source;
    for (int i = 0; i < depth; ++i) source += "1 + (";
    source += "1";
    source += std::string(static_cast<size_t>(depth), ')');
    return source;
  };
  EXPECT_EQ(value_of(nested(38)), "i:39");
  EXPECT_EQ(value_of(nested(45)), "error 10");
  EXPECT_EQ(eval_stack_depth(), 0);
}

TEST_F(ExprTest, CompiledTextPrintsBackAndRemapsToOtherIds) {
  MemHandle block = 0;
  int32_t size = 0, position = 0, length = 0;
  ASSERT_EQ(ev_scan_compile(icon_, "a := b + 1", &block, &size, 1, '.', ',', &position, &length), 0);
  // Move every reference to "b" over to "x", as copying into another file does.
  struct Map {
    VarId from, to;
    int calls;
  } map{var_find_user_variable(1, "b"), var_find_user_variable(1, "x"), 0};
  auto remap = [](int32_t kind, void* id, void* data) -> int32_t {
    auto* m = static_cast<Map*>(data);
    if (kind != EVAL_ID_VARIABLE) return 1;
    VariableRef ref;
    std::memcpy(&ref, id, sizeof ref);
    if (ref.id == m->from) {
      ref.id = m->to;
      ++m->calls;
    }
    std::memcpy(id, &ref, sizeof ref);
    return 1;
  };
  int32_t changed = 0;
  EXPECT_EQ(eval_relocate_ids(block, remap, &map, &changed), 1);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(map.calls, 2);  // once in the instructions, once in the token copy
  MemHandle text = ev_scana_block_to_text(icon_, block);
  ASSERT_NE(text, 0u);
  EXPECT_STREQ(static_cast<const char*>(pmem_address(text)), "a := x + 1");
  pmem_free(text);
  ScriptValue seven;
  eval_make_integer(7, &seven);
  exvar_set_variable_value(icon_, var_find_user_variable(1, "x"), 0, &seven);
  ScriptValue v;
  ASSERT_EQ(eval_evaluate(icon_, block, &v, 1), 0);
  eval_free_value(&v);
  EXPECT_EQ(variable("a"), "i:8");
  pmem_free(block);
}

}  // namespace
