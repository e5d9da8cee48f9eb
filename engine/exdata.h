// Per-icon run-time words of the presentation engine: four bytes of run
// state for every node index of the current piece, in a table whose first
// u32 is 1 once it has been initialised and whose u32 at byte 4 + 4 x n
// belongs to node index n.
//
// The engine keeps its own table for the current piece (grown zero-filled,
// never shrunk); the packaging writer fills a table of its own for the file
// it writes through the same initialiser.
#pragma once

#include <cstdint>

#include "platform/pmem.h"

using NodeId = uint32_t;

// Bits of a run-time word that initialisation sets.
constexpr uint32_t EXDATA_MOVABLE = 0x0400;         // the learner may drag the display
constexpr uint32_t EXDATA_REPOSITION = 0x0800;      // the author may reposition the display
constexpr uint32_t EXDATA_PATH_UNTAKEN = 0x1000;    // a Decision path not taken yet
constexpr int32_t EXDATA_BRANCHING_SHIFT = 13;      // a response's branching, bits 13-14

// Sets the u32 at byte 4 + 4 x index of the table to the icon's initial
// run-time word. Nothing when the block does not reach that word.
void exdata_init_entry(NodeId icon, MemHandle table, int32_t index);

// Sets the table's first u32 to 1, makes the engine's own table of the
// current piece cover its node capacity, then calls the callback with every
// descendant of the piece's icon 1 in pre-order.
using ExdataInitFn = void (*)(NodeId icon, void* data);
void exdata_init_table(MemHandle table, ExdataInitFn callback, void* data);

// The engine's own table of the current piece (0 before it is first made),
// and its release.
MemHandle exdata_engine_table();
void exdata_release();
