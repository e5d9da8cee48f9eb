// Per-node property lists. The icons of a world live in 128 node groups of
// 256 slots; each group's property chunk holds one PropList per slot: an
// OffsetBlock with u32 offsets, stored as the record of header slot 95 + 4g.
//
//   0      u32 table size, 1028 (257 offsets)
//   4 x s  u32 offset of slot s's list from the chunk's start
//   1024   u32 end offset: the chunk's used size
//   1028   the 256 lists, each at least its 2-byte end tag, of even length
//
// Invariants: a chunk is loaded on first use (converted as it loads while
// byte swapping is on) and stays loaded and locked in the record cache
// while the world is open; a chunk read from a file is
// checked when it loads (a table that does not fit makes it unreadable:
// its lists read as empty and writes to it fail); a change is made on a
// copy of the node's list, put back, and the chunk record written at once,
// or, while the world defers its chunk writes, noted and written once when
// the deferred chunks are written.
#pragma once

#include <cstdint>

#include "core/errcode.h"
#include "core/mgroup.h"
#include "core/ndworld.h"

// The property chunk of the node's group; null when its record cannot be
// loaded (later calls try again).
MemHandle ndgroup_load_chunk(NodeId node);
// The node's list inside the loaded chunk with its size; a static empty
// list when the chunk is missing. Valid until the group's chunk changes.
const uint8_t* ndgroup_get_plist_ptr(NodeId node, uint32_t* size = nullptr);
// A new block with a copy of the node's whole list; null when the node's
// list is empty of bytes or the chunk is missing (last error set to 0
// first).
MemHandle ndgroup_copy_plist(NodeId node);
// Replaces the node's list (null stores an empty list) and writes the chunk.
ErrorCode ndgroup_put_plist(NodeId node, MemHandle list);
// Copies the source's list to the target (same or another world); 0 when
// the source has none.
ErrorCode ndgroup_copy_props(NodeId source, NodeId target);
// ndgroup_copy_props followed by ndgroup_delete_prop(target, tag) in one
// change of the target's chunk: the source's sound entries without the
// tag's, and an end tag. When the source has no list, only the delete.
ErrorCode ndgroup_copy_props_without(NodeId source, NodeId target, uint16_t tag);
// A new block with the value; 0 when absent, MGROUP_NO_MEMORY when out of memory.
MemHandle ndgroup_get_prop_hand(NodeId node, uint16_t tag);
// The value as u32 when it is exactly 4 bytes long, else 0.
uint32_t ndgroup_get_prop_long(NodeId node, uint16_t tag);
// Length 0 deletes; 8 when the value cannot be set.
ErrorCode ndgroup_set_prop(NodeId node, uint16_t tag, const void* data, uint32_t length);
ErrorCode ndgroup_set_prop_hand(NodeId node, uint16_t tag, MemHandle block, uint32_t length);
ErrorCode ndgroup_set_prop_str(NodeId node, uint16_t tag, const char* string);
// 0 with nothing written when the tag is absent.
ErrorCode ndgroup_delete_prop(NodeId node, uint16_t tag);
// mgroup_enumerate over a copy, put back when a callback reported a change.
uint16_t ndgroup_enum_props(NodeId node, MgroupCallback callback, void* context);
// The value in place, without a lock: it stays where it is only until the
// next property is stored or a chunk moves. Null (length 0) when absent.
const uint8_t* ndgroup_find_prop(NodeId node, uint16_t tag, uint16_t* length);
// Locks the chunk and returns the value in place; null (unlocked) when
// absent or the chunk is missing.
uint8_t* ndgroup_lock_prop(NodeId node, uint16_t tag, uint16_t* length);
// Unlocks; with changed, writes the chunk record.
ErrorCode ndgroup_unlock_prop(NodeId node, uint16_t tag, int32_t changed, const void* value);

// Deferred chunk writes, for a writer that changes many lists of a world
// in a row: from ndgroup_defer_writes on, a change is made to the loaded
// chunk only (every read sees it at once; the chunk stays held and its
// record's cached block follows it) and its group is noted.
// ndgroup_write_deferred writes each noted chunk once at its used size and
// ends the mode; on a failed write it returns the first error and the mode
// stays on with the chunks not written still noted, so a retry writes
// them. ndgroup_drop_deferred ends the mode without writing (the loaded
// chunks keep the changes; a later save of the world writes them). The
// mode belongs to the world number: it must be ended before that world
// closes, or the next world opened under the number inherits it.
void ndgroup_defer_writes(int32_t world);
ErrorCode ndgroup_write_deferred(int32_t world);
void ndgroup_drop_deferred(int32_t world);
// The number of chunk records the world's deferred mode has noted.
int32_t ndgroup_deferred_count(int32_t world);
