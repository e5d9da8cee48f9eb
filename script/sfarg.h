// Arguments and text results of system-function handlers: what the
// character, time and file families share. Arguments are read after their
// signature's conversion; an argument that is not there reads as the empty
// text or 0.
#pragma once

#include <cstdint>
#include <string>

#include "platform/pmem.h"
#include "script/eval.h"

// The text of argument index (up to its first zero byte).
std::string sfarg_text(int32_t count, const ScriptValue* first, int32_t index);
// A real truncated toward zero, saturated at the 32-bit limits; NaN gives 0.
int32_t sfarg_truncate(double x);
// The integer of argument index; a real is truncated as sfarg_truncate does.
int32_t sfarg_integer(int32_t count, const ScriptValue* first, int32_t index);
// A new movable block holding the text and a zero; 0 for the empty text
// and when the block cannot be had (both read as the empty text).
MemHandle sfarg_new_text(const std::string& text);
