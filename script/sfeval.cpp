// Eval and EvalAssign; see sfeval.h.
//
// The expression's text is copied out of its argument before compiling:
// the argument sits on the evaluator's stack below the nested evaluation,
// and its storage (a block, a record) is not held locked across it.
#include "script/sfeval.h"

#include <string>

#include "platform/pmem.h"
#include "script/ev_extrn.h"
#include "script/ev_scan.h"
#include "script/ev_sfunc.h"
#include "script/evalrun.h"
#include "script/sfarg.h"
#include "script/sysvar.h"

namespace {

// Separators come as the first character of their argument, 0 for none.
char first_char(int32_t count, const ScriptValue* args, int32_t index) {
  std::string text = sfarg_text(count, args, index);
  return text.empty() ? 0 : text[0];
}

// Reports the outcome: EvalStatus the code, EvalMessage the text block
// (taken over; none gives the empty text).
void sfeval_report(NodeId icon, ErrorCode code, MemHandle message) {
  ScriptValue value;
  eval_make_integer(code, &value);
  sysvar_set_value(icon, SFEVAL_STATUS_VARIABLE, 0, &value);
  eval_free_value(&value);
  eval_adopt_text_block(&value, message);
  sysvar_set_value(icon, SFEVAL_MESSAGE_VARIABLE, 0, &value);
  eval_free_value(&value);
}

}  // namespace

ScriptValue* sfeval_evaluate_text(ScriptValue* result, int32_t count, ScriptValue* args, int32_t allow_assignment) {
  eval_clear_value(result);
  NodeId icon = ev_sfunc_get_calling_icon();
  std::string source = sfarg_text(count, args, 0);
  char decimal = count >= 2 ? first_char(count, args, 1) : 0;
  char list = count >= 3 ? first_char(count, args, 2) : 0;
  // A decimal comma needs another list separator than the usual comma.
  if (decimal == ',' && list == 0) list = ';';

  MemHandle block = 0;
  int32_t size = 0, position = 0, length = 0;
  ErrorCode code = ev_scan_compile(icon, source.c_str(), &block, &size, 0, decimal, list, &position, &length);
  if (code != 0) {
    if (block) pmem_free(block);
    sfeval_report(icon, code, ev_extrn_error_text(code, source.c_str(), position, length));
    return result;
  }

  ScriptValue value;
  {
    PmemLock lock(block);
    code = eval_evaluate(icon, block, &value, allow_assignment ? 1 : 0);
  }
  pmem_free(block);
  sfeval_report(icon, code, code != 0 ? ev_extrn_error_text(code, source.c_str(), 0, 0) : 0);
  *result = value;  // the value owns its storage: moved, not copied
  return result;
}

ScriptValue* sfeval_eval(ScriptValue* result, int32_t count, ScriptValue* first) {
  return sfeval_evaluate_text(result, count, first, 0);
}

ScriptValue* sfeval_eval_assign(ScriptValue* result, int32_t count, ScriptValue* first) {
  return sfeval_evaluate_text(result, count, first, 1);
}
