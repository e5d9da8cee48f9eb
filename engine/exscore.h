// Scoring of judged interactions: the six counters JudgedInteractions to
// FirstTryWrong and the two percentages computed from them, which the
// system-variable code asks here first.
//
// Invariants: a counter holds 0 to 65535 (assignments keep the low 16 bits
// of a non-negative integer); the percentages are never stored and are 0
// while no judged response was counted.
#pragma once

#include <cstdint>

#include "script/eval.h"
#include "script/hooks.h"  // EXSCORE_FIRST ... EXSCORE_LAST

// The VarIds of the score variables, EXSCORE_FIRST to EXSCORE_LAST, are in
// script/hooks.h.

// 1 with the value (an integer, written over whatever it held) when the
// variable is one of the eight, else 0 and the value untouched.
int32_t exscore_get(int16_t variable, ScriptValue* value);
// 1 when the variable is one of the six counters and took the value
// (converted to an integer, negative as 0, low 16 bits kept), else 0.
int32_t exscore_set(int16_t variable, const ScriptValue* value);
