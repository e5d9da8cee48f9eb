// Shared fixture of the expression tests: a piece (world 1) holding a Calc
// icon under its root, user variables defined by name, and values shown as
// short texts ("i:14", "r:3.5", "r:+inf", "s:abc") for comparisons.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "core/ndtest_util.h"
#include "core/ndworld.h"
#include "engine/exvar.h"
#include "model/node.h"
#include "platform/pintl.h"
#include "script/eval.h"
#include "script/var.h"

namespace calctest {

inline std::string show(const ScriptValue& v) {
  switch (v.type) {
    case EVAL_TYPE_INTEGER: return "i:" + std::to_string(v.u.integer);
    case EVAL_TYPE_REAL: {
      if (std::isinf(v.u.real)) return v.u.real > 0 ? "r:+inf" : "r:-inf";
      if (std::isnan(v.u.real)) return "r:nan";
      char text[64];
      std::snprintf(text, sizeof text, "r:%.15g", v.u.real);
      return text;
    }
    case EVAL_TYPE_STRING: {
      std::string text = exvar_lock_value_text(&v);
      exvar_unlock_value_text(&v);
      return "s:" + text;
    }
    default: return "type " + std::to_string(v.type);
  }
}

class CalcWorldTest : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    ASSERT_EQ(create(1, "piece.kvp"), 0);
    root_ = ndworld_node(1, NODE_ROOT);
    icon_ = add_icon("Calc");
    pintl_reset();
  }
  void TearDown() override {
    pintl_reset();
    exvar_forget_values(1, 0);
    var_drop_hash(1);
    ndworld_close_file(1);
    WorldTest::TearDown();
  }

  // A Calc icon with the title, last under the root.
  NodeId add_icon(const char* title) {
    NodeId icon = node_create(1, NODE_CALC, title, 0);
    EXPECT_EQ(node_link_at(icon, root_, 2, node_count_list(root_, 2) + 1), 1) << title;
    return icon;
  }
  void define(std::initializer_list<const char*> names) {
    for (const char* name : names) EXPECT_NE(var_define_variable(0, nullptr, 1, name), 0) << name;
  }

  NodeId root_ = 0;
  NodeId icon_ = 0;
};

}  // namespace calctest
