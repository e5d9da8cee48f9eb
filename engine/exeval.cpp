// Expression properties evaluated as numbers.
#include "engine/exeval.h"

#include "core/mgroup.h"
#include "core/ndgroup.h"
#include "script/eval.h"
#include "script/evalrun.h"

double exeval_get_number(NodeId icon, uint16_t property, double fallback) {
  MemHandle block = ndgroup_get_prop_hand(icon, property);
  if (!block || block == MGROUP_NO_MEMORY) return fallback;
  double result = fallback;
  ScriptValue value;
  eval_clear_value(&value);
  if (pmem_size(block) > 0 && eval_evaluate(icon, block, &value, 0) == 0 &&
      eval_coerce(&value, EVAL_TARGET_NUMBER) == 0) {
    if (value.type == EVAL_TYPE_INTEGER) result = value.u.integer;
    if (value.type == EVAL_TYPE_REAL) result = value.u.real;
  }
  eval_free_value(&value);
  pmem_free(block);
  return result;
}
