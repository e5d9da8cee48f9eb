// Reading system variables of a running piece for the table-driven tests:
// by name, the way the engine reads them (exvar_get_variable_value with
// the piece's root as the expression's icon), and as text, so that a table
// row can give any type's expected value.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/ndworld.h"
#include "engine/exvar.h"
#include "script/eval.h"
#include "script/sysvar.h"
#include "script/var.h"

namespace sysvartable {

// One row: the variable, the moment the test reads it at, and the value
// expected then (an integer or logical as its decimal digits, a real with
// six decimals, a string as itself).
struct Row {
  const char* name;
  const char* moment;
  std::string expected;
};

// A system variable, else a user variable of the context's file.
inline ScriptValue read_value(NodeId context, const char* name) {
  VarId id = sysvar_lookup_name(name);
  if (!id) id = var_find_user_variable(static_cast<uint32_t>(ndworld_node_world(context)), name);
  EXPECT_NE(id, 0) << name;
  ScriptValue value;
  eval_clear_value(&value);
  exvar_get_variable_value(context, id, 0, &value);
  return value;
}

inline std::string as_text(const ScriptValue& value) {
  char text[64] = "";
  switch (value.type) {
    case EVAL_TYPE_INTEGER: return std::to_string(value.u.integer);
    case EVAL_TYPE_REAL: std::snprintf(text, sizeof text, "%.6f", value.u.real); return text;
    case EVAL_TYPE_STRING: {
      std::string out = exvar_lock_value_text(&value);
      exvar_unlock_value_text(&value);
      return out;
    }
    default: return "?";
  }
}

inline std::string read_text(NodeId context, const char* name) { return as_text(read_value(context, name)); }

// Checks every row of the moment.
inline void check_moment(NodeId context, const std::vector<Row>& rows, const char* moment) {
  int32_t checked = 0;
  for (const Row& row : rows) {
    if (std::string(row.moment) != moment) continue;
    EXPECT_EQ(read_text(context, row.name), row.expected) << row.name << " at " << moment;
    ++checked;
  }
  EXPECT_GT(checked, 0) << "no row at " << moment;
}

inline std::string real_text(double x) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", x);
  return text;
}

}  // namespace sysvartable
