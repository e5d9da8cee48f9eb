// Calling system functions the way the evaluator does, through the
// function table, for the tests of the handler families.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "script/ev_sfunc.h"
#include "script/eval.h"
#include "script/sfarg.h"

namespace sffamily {

// An argument: an integer, or a text.
struct Arg {
  Arg(int32_t n) : is_text(false), number(n) {}  // NOLINT: written as plain numbers in calls
  Arg(const char* t) : is_text(true), text(t) {}  // NOLINT
  bool is_text;
  int32_t number = 0;
  std::string text;
};

// Calls function id (31000 + its index) for the icon with the arguments;
// the result value, which the caller frees.
inline ScriptValue call(FunctionId id, std::initializer_list<Arg> args, NodeId icon = 0) {
  std::vector<ScriptValue> values(args.size() ? args.size() : 1);
  size_t n = 0;
  for (const Arg& a : args) {
    if (a.is_text) {
      eval_make_string(&values[n], a.text.c_str());
    } else {
      eval_make_integer(a.number, &values[n]);
    }
    ++n;
  }
  ScriptValue out;
  ev_sfunc_call(icon, id, static_cast<int32_t>(args.size()), values.data(), &out);
  for (size_t i = 0; i < args.size(); ++i) eval_free_value(&values[i]);
  return out;
}

// The text of a string result (freed), or "<type n>" for another type.
inline std::string text(ScriptValue value) {
  std::string out =
      value.type == EVAL_TYPE_STRING ? sfarg_text(1, &value, 0) : "<type " + std::to_string(value.type) + ">";
  eval_free_value(&value);
  return out;
}
// The integer of an integer result, or INT32_MIN for another type.
inline int32_t integer(ScriptValue value) {
  const int32_t out = value.type == EVAL_TYPE_INTEGER ? value.u.integer : INT32_MIN;
  eval_free_value(&value);
  return out;
}

}  // namespace sffamily
