// Icon property evaluation: a property evaluated for its icon as a value, a
// truth, an integer (reals cut toward zero and held to the 32-bit range) or
// a real, the defaults of a missing or failing property, and the attached
// calculation, which may assign and runs only when the icon has one.
#include "engine/exeval.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "core/nodeprop.h"
#include "engine/exvar.h"
#include "tests/engine/harness.h"

namespace {

using harness::EngineHarness;

constexpr uint16_t kExevalTestProperty = 1007;

class ExevalTest : public EngineHarness {
 protected:
  // A Wait icon whose property 1007 holds the expression (none: no property).
  NodeId icon_with(const char* source) {
    NodeId icon = piecebld_add(root_, NODE_WAIT, "W");
    EXPECT_NE(icon, 0u);
    if (source) {
      EXPECT_TRUE(piecebld_set_expression(icon, kExevalTestProperty, source, 0)) << source;
    }
    play();
    start();
    return piecebld_find(1, "W");
  }
};

TEST_F(ExevalTest, PropertiesAsIntegersRealsAndTruths) {
  struct Case {
    const char* source;  // null: no property
    int32_t integer;
    double real;
    int32_t truth;
  };
  const Case cases[] = {
      {nullptr, -1, -1.5, -1},
      {"42", 42, 42.0, 1},
      {"0", 0, 0.0, 0},
      {"2.75", 2, 2.75, 1},
      {"-2.75", -2, -2.75, 1},
      {"5000000000.5", INT32_MAX, 5000000000.5, 1},
      {"-5000000000.5", INT32_MIN, -5000000000.5, 1},
      {"\"12\"", 12, 12.0, 1},
      {"\"words\"", 0, 0.0, 0},  // text reads as the number it starts with
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source ? c.source : "no property");
    const NodeId icon = icon_with(c.source);
    EXPECT_EQ(exeval_get_integer(icon, kExevalTestProperty, -1), c.integer);
    EXPECT_DOUBLE_EQ(exeval_get_real(icon, kExevalTestProperty, -1.5), c.real);
    EXPECT_DOUBLE_EQ(exeval_get_number(icon, kExevalTestProperty, -1.5), c.real);
    EXPECT_EQ(exeval_get_truth(icon, kExevalTestProperty, -1), c.truth);
    headless_close(&run_);
    ASSERT_TRUE(piecebld_create(1, piece_path().c_str()));
    root_ = piecebld_root(1);
  }
}

TEST_F(ExevalTest, AMissingPropertyAnswers1000AndAClearedValue) {
  const NodeId icon = icon_with(nullptr);
  ScriptValue value;
  eval_make_integer(7, &value);
  EXPECT_EQ(exeval_evaluate(icon, kExevalTestProperty, &value), EXEVAL_NO_PROPERTY);
  EXPECT_EQ(value.type, EVAL_TYPE_STRING);
  EXPECT_TRUE(eval_is_empty_inline(&value));
}

TEST_F(ExevalTest, TheAttachedCalculationAssignsAndRunsOnlyWhenThereIsOne) {
  const VarId count = piecebld_define_variable(1, "Count");
  ASSERT_NE(count, 0);
  NodeId calc = piecebld_add(root_, NODE_CALC, "C");
  ASSERT_TRUE(piecebld_set_calc(calc, "Count := Count + 5"));
  ASSERT_NE(piecebld_add(root_, NODE_CALC, "Empty"), 0u);
  play();
  start();
  const NodeId c = piecebld_find(1, "C");
  exeval_run_attached(c);
  exeval_run_attached(c);
  exeval_run_attached(piecebld_find(1, "Empty"));
  ScriptValue value{};
  exvar_get_variable_value(c, count, 0, &value);
  EXPECT_EQ(value.u.integer, 10);
  // Property evaluation does not assign.
  EXPECT_NE(exeval_evaluate(c, NODE_PROP_CALC, &value), 0);
  eval_free_value(&value);
  exvar_get_variable_value(c, count, 0, &value);
  EXPECT_EQ(value.u.integer, 10);
}

}  // namespace
