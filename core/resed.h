// Shared resources kept in a list block: data items shared between icons,
// stored once under a small resource id (1 ... 2047, the list's tags) and
// referred to by it. Each item's value is a u16 chosen by the caller
// followed by the item's bytes. Also loads the program's own resources by
// number.
//
// Invariant: new items take the lowest free id, so ids stay small and are
// reused after a deletion.
#pragma once

#include <cstdint>

#include "platform/pmem.h"

constexpr uint16_t RESED_MAX_ID = 2047;

// (id, data, length, context); returning 0 stops the walk.
using ResedCallback = int32_t (*)(uint16_t id, const uint8_t* data, uint32_t length, void* context);

// A new block with the bytes of the program's resource of that type and
// number; null when there is none. The module is the program's own.
MemHandle resed_load_resource(int32_t module, uint16_t id, uint16_t type);
// The item's data (after the value word) with its length, the list staying
// locked (pmem_unlock ends it); null when absent.
uint8_t* resed_lock(MemHandle list, uint16_t id, uint32_t* length);
// The id of an item whose data is byte for byte the same; 0 when none.
uint16_t resed_find(MemHandle list, const void* data, uint32_t length);
// Stores {value, data} under the lowest free id; 0 when every id is taken
// or memory runs out.
uint16_t resed_add(MemHandle list, const void* data, uint32_t length, uint16_t value);
void resed_enum(MemHandle list, ResedCallback callback, void* context);

