// The action queue (engine module 19): the kernel's jump actions waiting to
// be replayed, as fixed-size records (18-byte KernelActions) in one movable
// block, saved with the user records.
//
// Order: a push inserts its record at the sequence mark (after lowering the
// mark to the count when it is above it), so a pop, which takes the top
// record, gives the records of one sequence in the order they were pushed;
// a sequence begun with keep while older records wait is replayed whole
// before them. The block grows by 50 records at a time.
//
// KernelAction (18 bytes, little-endian): u32 action 1 ... 13, u32 icon,
// u32 state (or the ancestor icon of action 1), u32 second icon, u16 flags.
// Saved-state block (22 bytes): u32 block handle (never used when
// restored), u32 allocated bytes, u32 count, u32 mark, i16 record id of the
// queue's copy in the user-records store, u32 record size. The record holds
// count x record size bytes. A restore checks the block and every record
// before taking any: damage answers 5000.
#pragma once

#include <cstdint>

#include "engine/exmod.h"

constexpr int32_t EXQUEUE_ACTION_SIZE = 18;
constexpr int32_t EXQUEUE_GROWTH = 50;  // records added when the block is full
constexpr int16_t EXQUEUE_STATE_LENGTH = 22;
constexpr uint32_t EXQUEUE_FIRST_ACTION = 1;
constexpr uint32_t EXQUEUE_LAST_ACTION = 13;

int32_t exqueue_module_proc(EngineMessage* message);

// Sets the record size; without keep the queue is emptied; the mark is set
// to the count.
void exqueue_begin(int32_t record_size, int32_t keep);
// 0 when there is no block or no record size or the block cannot grow,
// else 1.
int32_t exqueue_push(const void* record);
// 0 when empty, else copies the top record out and removes it.
int32_t exqueue_pop(void* record);
// Removes the records pushed since the mark (a sequence that must not be
// replayed); older records stay.
void exqueue_drop_sequence();
int32_t exqueue_count();
// Empties the queue.
void exqueue_clear();
