// Movable memory blocks as every subsystem uses them, and the memory budget.
//
// Sizes: a requested size of 0 gives 8 bytes and resizing never goes below 8,
// so that a block always has room for a small header. Blocks that are
// resized in place and whose sizes are kept in 16-bit fields stay below
// 65505 bytes (mem32_resize) or 65536 (mem32_write_tail).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/pmem.h"

constexpr uint32_t MEM32_MOVABLE = PMEM_MOVABLE;
constexpr uint32_t MEM32_ZEROINIT = PMEM_ZEROINIT;

// Largest size mem32_resize accepts: the greatest block a 16-bit size field
// can describe once the 32 bytes the system reserves are left out.
constexpr int32_t MEM32_MAX_SHORT_BLOCK = 65504;
// Space the budget leaves to the rest of the system.
constexpr uint64_t MEM32_BUDGET_RESERVE = 3145728;

MemHandle mem32_alloc(int32_t size, uint32_t flags);
MemHandle mem32_new_copy(const void* source, int32_t length);
int mem32_resize(MemHandle block, int32_t size, uint32_t flags);
MemHandle mem32_realloc(MemHandle block, int32_t size, uint32_t flags);
MemHandle mem32_free(MemHandle block);
int mem32_set_discardable(MemHandle block, int flag);
MemHandle mem32_realloc_or_replace(MemHandle block, int32_t size, uint32_t flags);
MemHandle mem32_duplicate(MemHandle block);
int mem32_write_tail(MemHandle block, const void* data, int32_t length, int32_t offset);
MemHandle mem32_write_tail_any(MemHandle block, const void* data, int32_t length, int32_t offset);
int32_t mem32_size(MemHandle block);
int mem32_is_discarded(MemHandle block);
int mem32_compare(MemHandle a, MemHandle b);

void* mem32_alloc_locked(int32_t size, uint32_t flags);
void* mem32_new_locked_copy(const void* source, int32_t length);
void mem32_free_locked(void* data);

// Memory budget: the available physical memory at start-up less 3 MB.
uint64_t mem32_measure_memory();
uint64_t mem32_get_budget();
void mem32_set_budget(uint64_t bytes);
uint64_t mem32_avail_memory();
int mem32_is_short(int64_t n);
MemHandle mem32_alloc_best(int32_t minimum, int32_t wanted);
