// Display sequence numbers of the running piece (engine module 10).
//
// Every display the run shows carries the sequence number of the icon that
// made it; erasing what was shown after some point erases a range of
// numbers. Numbers are 9 bits wide (the run-state word's bits 0-8), so the
// counter never hands out more than 511: at 511 the numbers are compacted,
// and when a compaction cannot free any, 511 is handed out again.
//
// State: the counter (the next number to hand out, from 1) and the list of
// erased ranges, 4 bytes each {i16 first, i16 last}, first <= last, kept as
// a record of the user-records store.
// Saved-state block (12 bytes): u32 counter, u32 record number of the range
// list (the slot of a block handle, which means nothing once stored), u32
// byte length of the range list.
#pragma once

#include <cstdint>

struct EngineMessage;

using NodeId = uint32_t;

constexpr int32_t EXSEQ_MAX_NUMBER = 511;
constexpr int16_t EXSEQ_STATE_LENGTH = 12;
// The alert shown the first time in a program run (from the start-up
// message on) that a compaction could not free numbers.

// Module 10's procedure.
int32_t exseq_module_proc(EngineMessage* message);

// The counter, which is then incremented (up to 511); the numbers are
// compacted first when the counter is above 510.
int32_t exseq_next_sequence_number();
// The counter as it stands (the number an entered icon takes).
int32_t exseq_counter();
// Gives an entered icon its number: branching icons (Interaction, Decision,
// Framework) and fresh (non-zero) take exseq_next_sequence_number, other
// icons the counter as it stands. Answers the number stored.
int32_t exseq_assign(NodeId icon, int32_t fresh);

// Records that first..last are erased (last 0: counter - 1); 0 when last <
// first, else 1. A range sharing a number with a listed one widens the
// first such range; any other is appended.
int32_t exseq_mark_erased(int32_t first, int32_t last);
// Empties the list of erased ranges.
void exseq_clear_erased();
// 1 for 0 and for numbers inside an erased range, else 0.
int32_t exseq_is_erased(int32_t n);
// The icon's number, or 0 when it is erased.
int32_t exseq_live_number(NodeId icon);

// Compacts the numbers of the current piece's icons, their branch data and
// the engine display objects.
void exseq_renumber();

// Holders of sequence numbers outside the icons, the branch data and the
// display objects take part in a compaction through this hook: it is called
// with the map from old numbers to new ones after the compaction changed
// them. ExseqMap answers the new number of an old one (0 stays 0).
struct ExseqMap;
int32_t exseq_map_number(const ExseqMap* map, int32_t old_number);
using ExseqRenumberFn = void (*)(const ExseqMap* map);
void exseq_set_renumber_hook(ExseqRenumberFn hook);
