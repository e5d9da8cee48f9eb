// Scoring of judged interactions: the six counters JudgedInteractions to
// FirstTryWrong and the two percentages computed from them, which the
// system-variable code asks here first.
//
// Invariants: a counter holds 0 to 65535 (assignments keep the low 16 bits
// of a non-negative integer, counting wraps); the percentages are never
// stored and are 0 while no judged response was counted.
//
// Saved state (12 bytes, the engine's byte order): JudgedInteractions,
// JudgedResponses, TotalCorrect, TotalWrong, FirstTryCorrect,
// FirstTryWrong, each an unsigned 16-bit value.
#pragma once

#include <cstdint>

#include "core/ndworld.h"
#include "engine/exmod.h"
#include "script/eval.h"
#include "script/hooks.h"  // EXSCORE_FIRST ... EXSCORE_LAST

// The VarIds of the score variables, EXSCORE_FIRST to EXSCORE_LAST (in
// script/hooks.h), one by one.
constexpr int16_t EXSCORE_JUDGED_INTERACTIONS = EXSCORE_FIRST;
constexpr int16_t EXSCORE_JUDGED_RESPONSES = EXSCORE_FIRST + 1;
constexpr int16_t EXSCORE_TOTAL_CORRECT = EXSCORE_FIRST + 2;
constexpr int16_t EXSCORE_TOTAL_WRONG = EXSCORE_FIRST + 3;
constexpr int16_t EXSCORE_FIRST_TRY_CORRECT = EXSCORE_FIRST + 4;
constexpr int16_t EXSCORE_FIRST_TRY_WRONG = EXSCORE_FIRST + 5;
constexpr int16_t EXSCORE_PERCENT_CORRECT = EXSCORE_FIRST + 6;
constexpr int16_t EXSCORE_PERCENT_WRONG = EXSCORE_FIRST + 7;
static_assert(EXSCORE_FIRST_TRY_WRONG == EXSCORE_LAST_COUNTER && EXSCORE_PERCENT_WRONG == EXSCORE_LAST);

// 1 with the value (an integer, written over whatever it held) when the
// variable is one of the eight, else 0 and the value untouched.
int32_t exscore_get(int16_t variable, ScriptValue* value);
// 1 when the variable is one of the six counters and took the value
// (converted to an integer, negative as 0, low 16 bits kept), else 0.
int32_t exscore_set(int16_t variable, const ScriptValue* value);

constexpr int16_t EXSCORE_STATE_LENGTH = 12;

// Init sets the six counters to 0, restore takes them back (5001 for a
// block of another length), save writes them.
int32_t exscore_module_message(EngineMessage* message);
// On every enter and re-enter of an interaction: JudgedInteractions + 1
// when one of its responses is judged (status correct or wrong).
void exscore_count_interaction(NodeId interaction);
// A response of the interaction matched: for an interaction with judged
// responses JudgedResponses + 1, and by the response's status TotalCorrect
// or TotalWrong + 1; on the interaction's first try also FirstTryCorrect or
// FirstTryWrong + 1.
void exscore_count_match(NodeId interaction, NodeId response);

// Registers this module's value provider of system variables
// (script/sysvar.h); start-up calls it before any expression runs.
void exscore_register_variables();
