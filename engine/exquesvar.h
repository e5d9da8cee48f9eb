// The judging variables that the Interaction icon computes when asked,
// from the state the run keeps elsewhere: the interaction's entry text
// (the numbers, words and characters in it), its responses in child order
// (how many, the first correct one, how many were matched and of which
// status, each response's visit counter and finished mark), and a
// response's type and area.
//
// Invariants: nothing is kept here; every answer is read at the moment of
// the question, so it follows the state the moment it changes (the
// triggers of judging, entry text and response areas are announced where
// that state changes: exques, exvar, exjudge).
#pragma once

#include <cstdint>

using NodeId = uint32_t;
struct ScriptValue;

// 1 with *value set when the variable is one of those below, of the icon
// the variable was resolved to (an interaction, or a response for
// ResponseType and MatchedEver, any icon for the response area); else 0
// and *value untouched.
//   of an interaction: NumEntry, NumEntry2, NumEntry3 (the first three
//   numbers of its entry text, each the integer 0 when missing), NumCount,
//   WordCount, CharCount (of the entry text), ChoiceCount (its responses),
//   CorrectChoice (the place of its first correct response, 0 when none),
//   ChoicesMatched, CorrectChoicesMatched, WrongChoicesMatched (its
//   responses matched since it was entered: all, correct, wrong),
//   AllCorrectMatched (it has correct responses and each was matched);
//   of a response: ResponseType (the type minus 1), MatchedEver (it
//   finished at least once in this run);
//   of any icon: ResponseTop, ResponseLeft, ResponseHeight, ResponseWidth
//   (its response area; 0 for an icon that is not a response or has none).
int32_t exquesvar_get(int16_t variable, NodeId icon, ScriptValue* value);
