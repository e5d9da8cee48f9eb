// Erasing by level: icons attached to a branching icon (the responses of an
// Interaction, the paths of a Decision, the panes and pages of a Framework)
// say when their displays go: level 0 Before Next Entry, 1 After Next
// Entry, 2 On Exit, 3 Don't Erase (a Framework's pages are level 1, its
// other icons level 2). Per branching icon the branch data (exbrdata.h)
// keeps which levels have displays pending (the erase mask, one bit per
// level) and where displays of a level begin (the erase set, entries of
// sequence number << 2 | level); erasing a level erases ranges of display
// sequence numbers (exobj_erase_range) and records them as erased
// (exseq_mark_erased). Also the Erase icon's mode that erases all objects
// except the listed ones.
//
// Invariant: what is erased is always a range of numbers that begins at a
// number of the level being erased and ends before the first live number
// kept for a higher level (or at the counter), so interleaved displays of
// two levels lose only their own ranges.
//
// Each call is reported to the engine's trace, one line per call, before
// it acts:
//   "erase level icon B level L"          (exerase_erase_level)
//   "erase leaving icon B child C"        (exerase_note_leaving_child)
//   "erase record icon B displays I"      (exerase_record_displays)
//   "erase entry icon B number N level L" (exerase_add_entry)
//   "erase after next entry icon R"       (exerase_after_next_entry)
//   "erase all except icon E count N"     (exdecis_erase_all_except)
#pragma once

#include <cstdint>

using NodeId = uint32_t;

// 1 for a page of a Framework; 2 for any other icon attached to one;
// otherwise the icon's erase option (0 ... 3).
int32_t exerase_get_level(NodeId icon);
// Erases everything pending up to the level (0 ... 3): stops the sound and
// the video of an icon inside a child of that level or below, then erases
// the ranges of the levels up to it and keeps those above. Level 2 (on
// exit) also empties the icon's mask and erase set.
void exerase_erase_level(NodeId icon, int32_t level);
// The kernel leaves an attached child: a child without live displays (no
// number, a number not below the counter, or an erased one) loses its
// number; otherwise its level becomes pending in the parent's mask.
void exerase_note_leaving_child(NodeId branching, NodeId child);
// Records the displays of an icon nested below the branching icon: an
// entry (its number, the lower of its level and that of the child that
// holds it). Nothing for an icon without a number.
void exerase_record_displays(NodeId branching, NodeId icon);
// Adds the entry (number, level) to the erase set (made on first use) and
// the level to the mask; numbers outside 1 ... 511 and levels outside 0 ...
// 3 are refused.
void exerase_add_entry(NodeId branching, int32_t sequence, int32_t level);
// Erases at once the After Next Entry displays of a response: the range
// that begins at the highest number among the response and its icons when
// the nearest branching icon (not a Framework) holds that entry at level 1.
void exerase_after_next_entry(NodeId response);
// The nearest branching icon (Interaction, Decision, Framework) above the
// icon being executed; past the icon a call entered, the walk goes on
// from that call's caller. 0 at the root or at the end of the piece.
NodeId exerase_find_branching();
// The child of the branching icon that contains the icon (the icon itself
// when it is a child), 0 when none does.
NodeId exerase_child_below(NodeId branching, NodeId icon);
