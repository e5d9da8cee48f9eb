// Icon property evaluation; see exeval.h.
#include "engine/exeval.h"

#include <cmath>

#include "core/mgroup.h"
#include "core/ndgroup.h"
#include "engine/extrig.h"
#include "script/ev_parse.h"
#include "script/evalrun.h"

namespace {

// Evaluates into value as a number; false when it is missing, does not
// evaluate or is not a number.
bool exeval_number(NodeId icon, uint16_t property, ScriptValue* value) {
  if (exeval_evaluate(icon, property, value) != 0) return false;
  return eval_coerce(value, EVAL_TARGET_NUMBER) == 0 &&
         (value->type == EVAL_TYPE_INTEGER || value->type == EVAL_TYPE_REAL);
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
  ScriptValue value;
  int32_t result = fallback;
  if (exeval_number(icon, property, &value)) {
    if (value.type == EVAL_TYPE_INTEGER) {
      result = value.u.integer;
    } else if (std::isfinite(value.u.real)) {
      // Reals are cut toward zero into the 32-bit range.
      const double cut = std::trunc(value.u.real);
      result = cut >= 2147483647.0 ? INT32_MAX : cut <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(cut);
    }
  }
  eval_free_value(&value);
  return result;
}

double exeval_get_real(NodeId icon, uint16_t property, double fallback) {
  ScriptValue value;
  double result = fallback;
  if (exeval_number(icon, property, &value)) {
    result = value.type == EVAL_TYPE_INTEGER ? value.u.integer : value.u.real;
  }
  eval_free_value(&value);
  return result;
}

double exeval_get_number(NodeId icon, uint16_t property, double fallback) {
  return exeval_get_real(icon, property, fallback);
}

void exeval_run_attached(NodeId icon) {
  if (!node_get_attr(icon, NODE_ATTR_HAS_CALC)) return;
  const uint32_t options = ev_parse_set_options(EV_PARSE_CALC_FUNCTIONS);
  ScriptValue value;
  exeval_run(icon, EXEVAL_ATTACHED, &value, 1);
  ev_parse_set_options(options);
  eval_free_value(&value);
  extrig_run_pass();
}
