// Icon property evaluation; see exeval.h.
#include "engine/exeval.h"

#include <cmath>

#include "core/mgroup.h"
#include "core/ndgroup.h"
#include "core/nodeprop.h"
#include "engine/extrig.h"
#include "script/ev_parse.h"
#include "script/evalrun.h"

namespace {

// The property's value as a number: false when it is missing, does not
// evaluate or is not a number; else *integer holds an integer value and
// *is_integer is set, or *real a real one.
// The value of an evaluation that answered error as a number, as
// exeval_read_number gives it; the value is freed.
bool exeval_value_number(ErrorCode error, ScriptValue& value, int32_t* integer, double* real, bool* is_integer) {
  bool number = error == 0 && eval_coerce(&value, EVAL_TARGET_NUMBER) == 0;
  *is_integer = number && value.type == EVAL_TYPE_INTEGER;
  if (*is_integer) *integer = value.u.integer;
  if (number && value.type == EVAL_TYPE_REAL) {
    *real = value.u.real;
  } else {
    number = *is_integer;
  }
  eval_free_value(&value);
  return number;
}

bool exeval_read_number(NodeId icon, uint16_t property, int32_t* integer, double* real, bool* is_integer) {
  ScriptValue value;
  const ErrorCode error = exeval_evaluate(icon, property, &value);
  return exeval_value_number(error, value, integer, real, is_integer);
}

// An integer from a number read as exeval_read_number reads it: reals cut
// toward zero into the 32-bit range; the default when there is none.
int32_t exeval_integer_of(bool number, int32_t integer, double real, bool is_integer, int32_t fallback) {
  if (!number) return fallback;
  if (is_integer) return integer;
  if (!std::isfinite(real)) return fallback;
  const double cut = std::trunc(real);
  return cut >= 2147483647.0 ? INT32_MAX : cut <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(cut);
}

ErrorCode exeval_run(NodeId icon, uint16_t property, ScriptValue* value, int32_t statements) {
  eval_clear_value(value);
  MemHandle block = ndgroup_get_prop_hand(icon, property);
  if (block == MGROUP_NO_MEMORY) return ERR_OUT_OF_MEMORY;
  if (!block) return EXEVAL_NO_PROPERTY;
  ErrorCode error = EXEVAL_NO_PROPERTY;
  if (pmem_size(block) > 0) error = eval_evaluate(icon, block, value, statements);
  pmem_free(block);
  return error;
}

}  // namespace

ErrorCode exeval_evaluate(NodeId icon, uint16_t property, ScriptValue* value) {
  return exeval_run(icon, property, value, 0);
}

int32_t exeval_get_truth(NodeId icon, uint16_t property, int32_t fallback) {
  ScriptValue value;
  int32_t result = fallback;
  if (exeval_evaluate(icon, property, &value) == 0) result = eval_truth(&value);
  eval_free_value(&value);
  return result;
}

int32_t exeval_get_integer(NodeId icon, uint16_t property, int32_t fallback) {
  int32_t integer = 0;
  double real = 0;
  bool is_integer = false;
  const bool number = exeval_read_number(icon, property, &integer, &real, &is_integer);
  return exeval_integer_of(number, integer, real, is_integer, fallback);
}

int32_t exeval_block_integer(NodeId icon, MemHandle block, int32_t fallback) {
  if (!block || pmem_is_discarded(block) || pmem_size(block) == 0) return fallback;
  ScriptValue value;
  eval_clear_value(&value);
  const ErrorCode error = eval_evaluate(icon, block, &value, 0);
  int32_t integer = 0;
  double real = 0;
  bool is_integer = false;
  const bool number = exeval_value_number(error, value, &integer, &real, &is_integer);
  return exeval_integer_of(number, integer, real, is_integer, fallback);
}

double exeval_get_real(NodeId icon, uint16_t property, double fallback) {
  int32_t integer = 0;
  double real = 0;
  bool is_integer = false;
  if (!exeval_read_number(icon, property, &integer, &real, &is_integer)) return fallback;
  return is_integer ? integer : real;
}

double exeval_get_number(NodeId icon, uint16_t property, double fallback) {
  return exeval_get_real(icon, property, fallback);
}

void exeval_run_attached(NodeId icon) {
  if (!node_get_attr(icon, NODE_ATTR_HAS_CALC)) return;
  const uint32_t options = ev_parse_set_options(EV_PARSE_CALC_FUNCTIONS);
  ScriptValue value;
  exeval_run(icon, NODE_PROP_CALC, &value, 1);
  ev_parse_set_options(options);
  eval_free_value(&value);
  extrig_run_pass();
}
