// The evaluation family of system functions: Eval and EvalAssign compile an
// expression given as text at run time, for the icon whose expression
// calls them, and evaluate it; EvalAssign lets it assign to variables,
// Eval does not (nor does anything nested in it).
//
// Invariants: neither raises an error in the calling expression; every call
// sets EvalStatus (the compile or evaluation code, 0 on success) and
// EvalMessage (that code's text, empty for 0), and a compile error returns
// the empty value. The compiled block lives only for the call.
#pragma once

#include <cstdint>

#include "script/eval.h"

// System variables the calls report in.
constexpr int16_t SFEVAL_STATUS_VARIABLE = 8288;   // EvalStatus
constexpr int16_t SFEVAL_MESSAGE_VARIABLE = 8289;  // EvalMessage

// The shared routine: arguments as the signature "Sss" makes them (the
// expression, then optionally the decimal separator and the list separator,
// each the first character of its text; an empty or absent one is the
// settings'). A decimal "," without a list separator takes ";" as the list
// separator. The value goes into result, which is returned.
ScriptValue* sfeval_evaluate_text(ScriptValue* result, int32_t count, ScriptValue* args, int32_t allow_assignment);

// Handlers of Eval (31054) and EvalAssign (31068).
ScriptValue* sfeval_eval(ScriptValue* result, int32_t count, ScriptValue* first);
ScriptValue* sfeval_eval_assign(ScriptValue* result, int32_t count, ScriptValue* first);
