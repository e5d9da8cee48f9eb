// Erasing by level: per branching icon, which displays were made under
// which erase level (0 Before Next Entry, 1 After Next Entry, 2 On Exit, 3
// Don't Erase), erased when the kernel or the Interaction reaches that
// level; and the Erase icon's all-except mode.
//
// The erase records (an erase mask and a set of sequence numbers in the
// branch data) are not kept yet: the calls that record and erase are only
// reported to the engine's trace, one line each:
//   "erase level icon B level L"          (exerase_erase_level)
//   "erase leaving icon B child C"        (exerase_note_leaving_child)
//   "erase record icon B displays I"      (exerase_record_displays)
//   "erase entry icon B number N level L" (exerase_add_entry)
//   "erase all except icon E count N"     (exerase_erase_all_except)
// The questions (a level, the branching icon above, the child below) are
// answered as the records will need them.
#pragma once

#include <cstdint>

using NodeId = uint32_t;

// 1 for a page of a Framework; 2 for any other icon attached to one;
// otherwise the icon's erase option (0 ... 3).
int32_t exerase_get_level(NodeId icon);
// Erases everything pending up to the level; level 2 (on exit) also
// empties the icon's records.
void exerase_erase_level(NodeId icon, int32_t level);
void exerase_note_leaving_child(NodeId branching, NodeId child);
void exerase_record_displays(NodeId branching, NodeId icon);
void exerase_add_entry(NodeId branching, int32_t sequence, int32_t level);
// The nearest branching icon (Interaction, Decision, Framework) above the
// icon being executed; past the icon a call entered, the walk goes on
// from that call's caller. 0 at the root or at the end of the piece.
NodeId exerase_find_branching();
// The child of the branching icon that contains the icon (the icon itself
// when it is a child), 0 when none does.
NodeId exerase_child_below(NodeId branching, NodeId icon);
// The Erase icon's all-except mode over its list of count (u16 icon index,
// u16 role) pairs.
void exerase_erase_all_except(NodeId erase_icon, const uint8_t* list, int32_t count, int32_t with_effect);
