// Fixture of the system-function tests that call from expressions: an
// expression's source text is compiled for the piece's Calc icon and
// evaluated as the engine does, and its value shown as a short text
// ("i:14", "r:0.5", "s:abc"), or "error n" when a step failed. Functions
// meant for Calc icons only are allowed, as a Calc icon's compiler does.
#pragma once

#include <initializer_list>
#include <string>

#include "calctest_util.h"
#include "script/ev_parse.h"
#include "script/ev_scan.h"
#include "script/evalrun.h"

namespace sfexpr {

// One call and the value it must give.
struct Case {
  const char* source;
  const char* value;
};

// The value of an expression compiled for the icon and evaluated as the
// engine does, shown as a short text; "error n" when a step failed.
inline std::string evaluate(NodeId icon, const std::string& source) {
  MemHandle block = 0;
  int32_t size = 0, position = 0, length = 0;
  ErrorCode error = ev_scan_compile(icon, source.c_str(), &block, &size, 0, '.', ',', &position, &length);
  if (error) return "error " + std::to_string(error);
  ScriptValue v;
  eval_clear_value(&v);
  error = eval_evaluate(icon, block, &v, 1);
  pmem_free(block);
  std::string text = error ? "error " + std::to_string(error) : calctest::show(v);
  eval_free_value(&v);
  return text;
}

class ExprTest : public calctest::CalcWorldTest {
 protected:
  void SetUp() override {
    CalcWorldTest::SetUp();
    saved_options_ = ev_parse_set_options(EV_PARSE_CALC_FUNCTIONS);
  }
  void TearDown() override {
    ev_parse_set_options(saved_options_);
    CalcWorldTest::TearDown();
  }
  std::string value_of(const std::string& source) { return evaluate(icon_, source); }
  void check(std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(value_of(c.source), c.value) << c.source;
  }

 private:
  uint32_t saved_options_ = 0;
};

}  // namespace sfexpr
