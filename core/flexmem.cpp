/*
 * Collects output of unknown length in one block that grows on demand. Init allocates and locks
 * the block, append copies bytes in and enlarges it when they do not fit, and finish unlocks,
 * shrinks and hands it over, leaving the buffer zeroed. Until a failure, used plus free equals the
 * size asked for the block, and write_pointer stands used bytes past its start.
 */
#include "core/flexmem.h"

#include <cstring>

#include "core/mem32.h"

namespace {

void flexmem_fail(FlexBuffer* buffer) {
  pmem_free(buffer->block);  // locked or not
  buffer->block = 0;
  buffer->write_pointer = nullptr;
  buffer->failed = true;
}

}  // namespace

int flexmem_init(FlexBuffer* buffer, int32_t initial_size, int32_t step) {
  *buffer = FlexBuffer{};
  buffer->step = step;
  buffer->block = initial_size >= 0 ? mem32_alloc(initial_size, MEM32_MOVABLE) : 0;
  if (!buffer->block) {
    buffer->failed = true;
    return 0;
  }
  buffer->write_pointer = static_cast<unsigned char*>(pmem_lock(buffer->block));
  buffer->free = initial_size;
  return 1;
}

int flexmem_append(FlexBuffer* buffer, const void* data, int32_t length) {
  if (buffer->failed || length < 0) return 0;
  if (buffer->free < length) {
    // Growth leaves a step to spare: with used 200, free 10, step 100 and length 50, free becomes
    // 160 and total 360, so 110 stay free after the copy.
    int64_t free = static_cast<int64_t>(buffer->step) + buffer->free + length;
    int64_t total = buffer->used + free;
    pmem_unlock(buffer->block);
    if (total > INT32_MAX || !pmem_resize(buffer->block, static_cast<size_t>(total), 0)) {
      flexmem_fail(buffer);
      return 0;
    }
    buffer->free = static_cast<int32_t>(free);
    buffer->write_pointer = static_cast<unsigned char*>(pmem_lock(buffer->block)) + buffer->used;
  }
  if (length > 0) std::memcpy(buffer->write_pointer, data, static_cast<size_t>(length));
  buffer->write_pointer += length;
  buffer->used += length;
  buffer->free -= length;
  return 1;
}

MemHandle flexmem_finish(FlexBuffer* buffer, int32_t* out_size) {
  if (buffer->failed || !buffer->block) {
    if (out_size) *out_size = 0;
    return 0;
  }
  MemHandle block = buffer->block;
  pmem_unlock(block);
  pmem_resize(block, static_cast<size_t>(buffer->used), 0);  // a failed shrink keeps the larger block
  if (out_size) *out_size = buffer->used;
  *buffer = FlexBuffer{};
  return block;
}
