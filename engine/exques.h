// The Interaction icon: shows its display, arms its responses and waits;
// takes the response that matched the learner's input into the flow and,
// once the response's content has run, follows its branch (try again,
// continue with the same input, exit, or return from the call a perpetual
// response made).
//
// Interaction settings (type area): byte 6 the erase transition; byte 7
// bit 1 ignore empty entries, bit 2 erase the entry on exit, bit 3 show the
// entry marker; byte 8 bits 4-5 erase interaction (1 after each entry, 2 on
// exit, 3 never; 0 acts as 1), bit 6 pause before exiting.
//
// Pending erase: a cursor-in-area response erased before the next entry
// leaves its interaction's feedback on screen until the pointer leaves the
// area; ending it erases that interaction's level-0 displays, then lets
// the kernel finish its own pending erase.
#pragma once

#include <cstdint>

#include "engine/exkernel.h"
#include "model/node.h"  // AttrId

// The kernel's executor of Interaction icons.
int32_t exques_execute(IconExecMessage* message);
// Acts on a matched response: a response of the current icon is entered
// as the interaction's child; a perpetual response of another interaction
// is called (branch Return) or jumped to.
void exques_take_match(NodeId response, int32_t counts_as_try);
// After the response's content ran: follows its branch. 1 when the flow
// leaves the waiting state.
int32_t exques_apply_branch(NodeId interaction, NodeId response);
// A push button pressed or a menu item chosen: judged as an event naming
// the response, and taken counting a try.
void exques_match_by_icon(NodeId response);
// Judges the interaction's JudgeString as a typed entry; 1 when it matched
// (and was taken).
int32_t exques_judge_judge_string(NodeId interaction);

// The next entry of the interaction (0: of whichever waits) begins: the
// feedback of its last response that goes before the next entry, kept on
// the screen while it waited, is erased now. A match, entering or leaving
// an interaction and the first character typed into its entry field begin
// an entry.
void exques_next_entry_begins(NodeId interaction);

// Forgets the interactions whose feedback waits to be erased (start of a
// run: they were an earlier run's).
void exques_reset();

// A cursor-in-area response matched and is erased before the next entry.
void exques_note_cursor_match(NodeId response);
void exques_end_pending_erase();
NodeId exques_pending_erase_interaction();

// The judging variables of the icon a variable was resolved to:
// TimesMatched, BranchPath and MatchedIconTitle of a response, Correct of
// an interaction, and those exquesvar.h computes. 1 with *value set, 0 for
// any other variable. BranchPath
// counts its own way (0 continue, 1 exit, 2 try again, 3 return) and is
// the only one assigned (1 when taken; values outside 0 ... 3 change
// nothing).
struct ScriptValue;
int32_t exques_get_variable(int16_t variable, NodeId icon, ScriptValue* value);
int32_t exques_set_variable(int16_t variable, NodeId icon, const ScriptValue* value);
