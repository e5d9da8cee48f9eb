// Small shared pieces of the expression language that belong to no family:
// the handler of system functions this platform does not support, and the
// reading of real literals.
//
// Invariant: neither touches anything but its arguments; a real literal is
// always read with "." as its decimal point, whatever the settings say,
// because the scanner stores literals in that form.
#pragma once

#include <cstdint>

#include "script/eval.h"

// Handler of the unsupported system functions: does nothing, answers the
// integer 0.
int32_t evstub_unsupported(int32_t count, ScriptValue* first);

// The real read from the start of the text (at most 99 characters are
// looked at): blanks, an optional sign, digits with "." as the decimal
// point and an optional exponent. 0 when the text holds no number.
double evstub_text_to_real(const char* text);
