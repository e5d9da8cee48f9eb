// The Decision icon: it branches by itself to one of its attached icons
// (its paths), again and again by its Repeat option, within an optional
// time limit shown by the countdown clock.
//
// State: per path, in its run-state word (exdata.h), the unused flag (bit
// 12) and the times-selected counter (bits 16-23, wrapping at 256); per
// decision, in its branch data (exbrdata.h), the pass count, the last taken
// path, the time-expired and re-arm flags and the time in the icon. Both
// travel with the user records, so unused paths stay unused between
// entries of a decision unless it resets them on entry. One engine-wide
// mark names the decision whose time limit has just run out (0 when none):
// its forced re-entry skips the entry's reset and ends the decision.
#pragma once

#include <cstdint>

#include "engine/exkernel.h"
#include "model/node.h"

// Branch option values.
constexpr int32_t EXDECIS_SEQUENTIAL = 0;
constexpr int32_t EXDECIS_RANDOM_UNUSED = 1;
constexpr int32_t EXDECIS_RANDOM_ANY = 2;
constexpr int32_t EXDECIS_CALCULATED = 3;
// Repeat option values (1 and 6-7 count as done at once).
constexpr int32_t EXDECIS_ONCE = 0;
constexpr int32_t EXDECIS_UNTIL_ALL_USED = 2;
constexpr int32_t EXDECIS_TIMES = 3;
constexpr int32_t EXDECIS_UNTIL_INPUT = 4;
constexpr int32_t EXDECIS_UNTIL_TRUE = 5;

// The executor in the kernel's table: messages 0/5 enter, 1/6 leave, 2 a
// path has finished, 3 a path was taken (value: the path), 11 the waiting
// tick; others are ignored. Answers 0.
int32_t exdecis_icon_proc(IconExecMessage* message);
// The countdown clock of a Decision icon ran out: the decision is marked
// expired and the kernel jumps back to it, which ends it.
void exdecis_time_expired(NodeId icon);
// The path the decision would take now (0: none). Returns every path to
// the pool first when none is unused.
NodeId exdecis_choose_path(NodeId icon);
// 1 when the decision has repeated enough by its Repeat option.
int32_t exdecis_repeat_done(NodeId icon);
// a + r mod (b - a + 1) with r the next 15-bit value of the program's
// random generator; a when b < a. Computed in 64 bits.
int32_t exdecis_random_between(int32_t a, int32_t b);
// Clears the times-selected counter of every attached icon of the icon.
void exdecis_clear_counts(NodeId icon);
// ReplaceSelection. With an icon (has_icon 1): a Decision gets every path
// marked unused, a path of a Decision is marked unused, anything else is
// ignored. Without: the current decision's last taken path is marked
// unused, or, when none of its paths is unused and it branches randomly to
// unused paths, all of them. Answers 0.
int32_t exdecis_replace_selection(int32_t has_icon, NodeId icon);
struct ScriptValue;
// The system function's handler (its one optional argument: the icon).
int32_t exdecis_replace_selection_function(int32_t count, ScriptValue* first);
// Starts the decision's time limit afresh from its stored settings (the
// seconds of property 1005, the clock shown by its Show Time Remaining)
// when it is the decision being run; the old clock goes.
void exdecis_restart_time_limit(NodeId icon);
// The decision whose time limit has just expired (0 when none).
NodeId exdecis_expired_icon();
// Forgets the expired mark (start and end of a run).
void exdecis_reset();

// The decision variables of the icon a variable was resolved to:
// TimesSelected (the path's times-selected counter) and SelectedEver (the
// path finished at least once in this run) of a path, AllSelected (every
// path of the decision finished at least once; 0 without paths) of a
// decision. 1 with *value set, 0 for any other variable.
int32_t exdecis_get_variable(int16_t variable, NodeId icon, ScriptValue* value);
// Registers this module's value provider of system variables
// (script/sysvar.h); start-up calls it before any expression runs.
void exdecis_register_variables();

// Registers the system functions this module answers in the function
// table (start-up, before any expression runs).
void exdecis_register_functions();

// The Erase icon's all-except mode over its list of count (u16 icon index,
// u16 role) pairs (little-endian, 4 bytes each): with the Erase icon's
// transition pending, every engine object, top down, goes unless it
// belongs to an icon of the Erase icon's own file whose (index, role) is
// listed. Role 7 removes the interaction's menu; other objects are erased
// (with their erase effect) when with_effect is set, else hidden.
void exdecis_erase_all_except(NodeId erase_icon, const uint8_t* list, int32_t count, int32_t with_effect);
