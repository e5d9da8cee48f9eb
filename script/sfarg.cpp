// Arguments and text results of system-function handlers; see sfarg.h.
#include "script/sfarg.h"

#include <cmath>
#include <cstring>

#include "script/hooks.h"
#include "script/varstore.h"

// Turns a handler's arguments into plain C++ values and a text result into a memory block, with an
// index at or past the count read as absent, and with NaN and both limits settled before a real is
// cast, since casting an out-of-range double is undefined.
int32_t sfarg_truncate(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return INT32_MAX;
  if (x <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(x);
}

std::string sfarg_text(int32_t count, const ScriptValue* first, int32_t index) {
  if (index >= count || first[index].type != EVAL_TYPE_STRING) return {};
  const char* text = varstore().lock_value_text(&first[index]);
  // Copied before the unlock, because the pointer is only good while the value's text is locked.
  std::string copy = text ? text : "";
  varstore().unlock_value_text(&first[index]);
  return copy;
}

int32_t sfarg_integer(int32_t count, const ScriptValue* first, int32_t index) {
  if (index >= count) return 0;
  if (first[index].type == EVAL_TYPE_INTEGER) return first[index].u.integer;
  return first[index].type == EVAL_TYPE_REAL ? sfarg_truncate(first[index].u.real) : 0;
}

MemHandle sfarg_new_text(const std::string& text) {
  if (text.empty()) return 0;
  MemHandle block = pmem_alloc(text.size() + 1, PMEM_MOVABLE);
  if (!block) return 0;
  auto* data = static_cast<char*>(pmem_address(block));
  if (!data) {
    pmem_free(block);
    return 0;
  }
  // The extra byte is the terminating zero that c_str() supplies.
  std::memcpy(data, text.c_str(), text.size() + 1);
  return block;
}
