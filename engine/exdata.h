// Per-icon run state of the presentation engine (engine module 7): four
// bytes of run state for every node index of the current piece, in a table
// whose first u32 is 1 once it has been initialised and whose u32 at byte
// 4 + 4 x n belongs to node index n.
//
// Run-state word (little-endian u32):
//   bits 0-8   display sequence number of the icon (0 = none)
//   bit  9     finished at least once
//   bit  10    movable by the learner
//   bit  11    the author may reposition the display
//   bit  12    a Decision path not taken yet
//   bits 13-14 a response's branching (0 try again, 1 exit, 2 continue, 3 return)
//   bit  15    a response opened for editing because it was empty
//   bits 16-23 visit counter
//   bit  24    the icon has triggers
//   bit  25    a response is armed
//   bit  26    a push-button response is checked
//
// The engine keeps its own table for the current piece (grown zero-filled,
// never shrunk) as a record of the user-records store; the packaging writer
// fills a table of its own for the file it writes through the same
// initialiser.
//
// Saved-state block (10 bytes): i16 record id of the table, u32 block handle
// (never used when restored), u32 byte size of the table.
#pragma once

#include <cstdint>

#include "model/node.h"
#include "platform/pmem.h"

struct EngineMessage;

using NodeId = uint32_t;

// Bits and fields of a run-state word.
constexpr uint32_t EXDATA_SEQUENCE_MASK = 0x01ff;   // display sequence number
constexpr uint32_t EXDATA_FINISHED = 0x0200;        // finished at least once
constexpr uint32_t EXDATA_MOVABLE = 0x0400;         // the learner may drag the display
constexpr uint32_t EXDATA_REPOSITION = 0x0800;      // the author may reposition the display
constexpr uint32_t EXDATA_PATH_UNTAKEN = 0x1000;    // a Decision path not taken yet
constexpr int32_t EXDATA_BRANCHING_SHIFT = 13;      // a response's branching, bits 13-14
constexpr uint32_t EXDATA_BRANCHING_MASK = 0x6000;
constexpr uint32_t EXDATA_OPENED_EMPTY = 0x8000;    // response opened for editing because empty
constexpr int32_t EXDATA_VISITS_SHIFT = 16;         // visit counter, bits 16-23
constexpr uint32_t EXDATA_VISITS_MASK = 0x00ff0000;
constexpr uint32_t EXDATA_HAS_TRIGGERS = 0x01000000;
constexpr uint32_t EXDATA_ARMED = 0x02000000;
constexpr uint32_t EXDATA_CHECKED = 0x04000000;

// The saved-state block's length.
constexpr int16_t EXDATA_STATE_LENGTH = 10;

// Sets the u32 at byte 4 + 4 x index of the table to the icon's initial
// run-time word. Nothing when the block does not reach that word.
void exdata_init_entry(NodeId icon, MemHandle table, int32_t index);
// The same for the icon's own word in the engine's table.
void exdata_init_entry(NodeId icon);

// Sets the table's first u32 to 1, makes the engine's own table of the
// current piece cover its node capacity, then calls the callback with every
// descendant of the piece's icon 1 in pre-order.
using ExdataInitFn = void (*)(NodeId icon, void* data);
void exdata_init_table(MemHandle table, ExdataInitFn callback, void* data);

// Module 7's procedure (EX_MSG_INIT, RESTORE, SAVE, FREE, DISCARD and the
// icon notice of kind 3).
int32_t exdata_module_proc(EngineMessage* message);

// Makes sure the table covers the node count of the root's world, then walks
// the nodes as node_walk does; answers node_walk's answer.
NodeId exdata_walk(NodeId root, int32_t mode, NodeWalkFn routine, void* data);
// Grows the engine's table (zero-filled) to 4 + 4 x the world's node count;
// 0 when it cannot grow (it keeps its size) or the world is not the current
// piece's, else 1.
int32_t exdata_fit_world(int32_t world);

// The icon's run-state word; 0 for an icon outside the table.
uint32_t exdata_get_word(NodeId icon);
// Stores the icon's word; nothing when the table does not reach it (call
// exdata_fit_world first for a new icon).
void exdata_set_word(NodeId icon, uint32_t word);
// Sets / clears the bits of mask in the icon's word.
void exdata_set_bits(NodeId icon, uint32_t mask);
void exdata_clear_bits(NodeId icon, uint32_t mask);
// The display sequence number in bits 0-8, and its store (masked to 9 bits).
int32_t exdata_get_sequence(NodeId icon);
void exdata_set_sequence(NodeId icon, int32_t number);

// The engine's own table of the current piece (0 before it is first made),
// and its release.
MemHandle exdata_engine_table();
void exdata_release();
