// The 80-bit extended reals of older files and of the other platform:
// compiled blocks and stored values kept real literals as 10-byte IEEE 754
// extended values (little-endian: 64-bit mantissa with its explicit integer
// bit, then 15-bit exponent biased by 16383 and the sign bit). They become
// doubles when a file is converted.
//
// Invariant: a conversion rounds to the nearest double (ties to even), as
// IEEE 754 defines it; overflow gives an infinity, underflow a subnormal or
// zero; NaNs stay NaNs.
#pragma once

#include <cstdint>

#include "platform/pmem.h"
#include "script/eval.h"

double evalreal_extended_to_double(const uint8_t* extended);

// Converts every real literal (opcode 1) of the block in place: the 10-byte
// operand becomes the double followed by two zero bytes. Whether any was
// converted; a damaged block converts nothing.
bool eval_reals_in_block(MemHandle block);
// A stored value of type 2: the extended value at byte 8 becomes a double
// there and the rest of the value area is zeroed. Whether it was a real.
bool eval_real_value_from_extended(ScriptValue* value);
// The same under the name the converters of older files use.
inline bool eval_convert_real_value(ScriptValue* value) { return eval_real_value_from_extended(value); }
