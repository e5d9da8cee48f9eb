// Icon property evaluation: an icon's expression properties (compiled
// expressions in its property list, tags 1001 and up) evaluated with the
// icon as context, and the attached calculation that the kernel runs when
// an icon is entered.
//
// A property is copied out of the icon's list before it runs, so an
// evaluation that changes the list (a jump, an edit) never runs a block
// that moved under it.
#pragma once

#include <cstdint>

#include "core/errcode.h"
#include "model/node.h"
#include "script/eval.h"

// The answer of exeval_evaluate for an icon without the property.
constexpr ErrorCode EXEVAL_NO_PROPERTY = 1000;

// Evaluates the property into value (written over): 0, the evaluation's
// error, or 1000 when the icon has no such property (value cleared).
ErrorCode exeval_evaluate(NodeId icon, uint16_t property, ScriptValue* value);
// The property as a truth value, an integer or a real; the default when it
// is missing or does not evaluate.
int32_t exeval_get_truth(NodeId icon, uint16_t property, int32_t fallback);
int32_t exeval_get_integer(NodeId icon, uint16_t property, int32_t fallback);
// A compiled expression block (one not stored as a property, such as a
// pooled one of a text link) evaluated for the icon as an integer, as
// exeval_get_integer reads a property; the default when the block is
// missing or empty or its value is no number.
int32_t exeval_block_integer(NodeId icon, MemHandle block, int32_t fallback);
double exeval_get_real(NodeId icon, uint16_t property, double fallback);
// Evaluates the property as a number; the default when the property is
// empty or missing, or its value is not a number.
double exeval_get_number(NodeId icon, uint16_t property, double fallback);
// When the icon has an attached calculation, evaluates it with the
// calculation-only functions allowed, frees the result and runs the
// trigger pass.
void exeval_run_attached(NodeId icon);
