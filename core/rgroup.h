// Shared resources kept in a field-group record: data items shared between
// icons, stored once under a resource id (1 ... 2047, the group's tags),
// each value a u16 reference count followed by the item's bytes.
//
// Invariants: new items take the lowest free id; an item whose count falls
// to 0 or below is deleted.
#pragma once

#include <cstdint>

#include "core/fgroup.h"

using RgroupCallback = int32_t (*)(uint16_t id, const uint8_t* data, uint32_t length, void* context);
using RgroupCountCallback = int32_t (*)(uint16_t id, const uint8_t* data, uint32_t length, uint16_t count,
                                        void* context);

// Data length (field length - 2); 0 when absent or shorter than 3.
uint32_t rgroup_get_size(RecordKey key, uint16_t id);
// The item's data inside the loaded record (released with fg_unlock_block).
uint8_t* rgroup_lock(RecordKey key, uint16_t id, uint32_t* length);
uint16_t rgroup_find(RecordKey key, const void* data, uint32_t length);
// Adds {count, data} under the lowest free id; the id, 0 when full or on failure.
uint16_t rgroup_add(RecordKey key, const void* data, uint32_t length, uint16_t count);
uint16_t rgroup_add_hand(RecordKey key, MemHandle block, uint32_t length, uint16_t count);
// Overwrite an item of the same size in place; 1 when done.
int32_t rgroup_replace_data(RecordKey key, uint16_t id, const void* data, uint32_t length);
int32_t rgroup_replace_hand(RecordKey key, uint16_t id, MemHandle block, uint32_t length);
// Same size: in place. Otherwise the item is deleted and added again with
// its old count; returns the (possibly new) id, 0 on failure.
uint16_t rgroup_replace(RecordKey key, uint16_t id, MemHandle block, uint32_t length);
// Adds delta to the count; at 0 or below the item is deleted. 1 on success.
int32_t rgroup_add_ref(RecordKey key, uint16_t id, int32_t delta);
uint16_t rgroup_get_ref_count(RecordKey key, uint16_t id);
void rgroup_enum(RecordKey key, RgroupCallback callback, void* context);
void rgroup_enum_counts(RecordKey key, RgroupCountCallback callback, void* context);
