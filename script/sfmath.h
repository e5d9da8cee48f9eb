// The math family of system functions: absolute value, integer part, sign,
// rounding, remainder, square root, the trigonometric, exponential and
// logarithmic functions (angles in radians), and the random numbers of
// Random.
//
// The handlers are called through the system-function table, with their
// arguments already converted by their signature letters (N number, R
// real, L integer); a missing argument reads as 0.
//
// Invariants: no handler traps, prints or raises an error word: a domain
// error (the arc sine of 2, the logarithm of a negative number, a real
// remainder by 0) gives NaN and nothing else; every conversion of a real to
// an integer is saturated (NaN gives 0), so no input reaches undefined
// behaviour. The random generator is the one 32-bit linear congruential
// sequence seed = seed * 214013 + 2531011 (mod 2^32), each draw the bits 16
// to 30 of the new seed (0 ... 32767); it is seeded from the tick count on
// its first draw unless sfmath_seed_random ran before.
#pragma once

#include <cstdint>

#include "script/eval.h"

// Number results (result type 3): written into result, which is returned.
ScriptValue* sfmath_abs(ScriptValue* result, int32_t count, ScriptValue* first);
ScriptValue* sfmath_mod(ScriptValue* result, int32_t count, ScriptValue* first);
ScriptValue* sfmath_random(ScriptValue* result, int32_t count, ScriptValue* first);

// Integer results.
int32_t sfmath_int(int32_t count, ScriptValue* first);
int32_t sfmath_sign(int32_t count, ScriptValue* first);

// Real results.
double sfmath_round(int32_t count, ScriptValue* first);
double sfmath_sqrt(int32_t count, ScriptValue* first);
double sfmath_sin(int32_t count, ScriptValue* first);
double sfmath_cos(int32_t count, ScriptValue* first);
double sfmath_tan(int32_t count, ScriptValue* first);
double sfmath_atan(int32_t count, ScriptValue* first);
double sfmath_asin(int32_t count, ScriptValue* first);
double sfmath_acos(int32_t count, ScriptValue* first);
double sfmath_exp(int32_t count, ScriptValue* first);
double sfmath_exp10(int32_t count, ScriptValue* first);
double sfmath_ln(int32_t count, ScriptValue* first);
double sfmath_log10(int32_t count, ScriptValue* first);

// Sets the random generator's seed; the engine passes the tick count when
// a run starts.
void sfmath_seed_random(uint32_t seed);
// The generator's next value (0 ... 32767), for the engine's own random
// choices; the same sequence Random draws from.
int32_t sfmath_next_random();
