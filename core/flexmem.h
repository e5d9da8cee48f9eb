// A growable output buffer in one movable block, which the writers of stored
// formats append to. The block stays locked while the buffer is open.
// Invariant: once an append fails the block is already freed, and every later
// append is refused, so a writer can append blindly and check once at finish.
#pragma once

#include <cstdint>

#include "platform/pmem.h"

struct FlexBuffer {
  MemHandle block;
  unsigned char* write_pointer;
  int32_t used;
  int32_t free;
  int32_t step;
  bool failed;
};

int flexmem_init(FlexBuffer* buffer, int32_t initial_size, int32_t step);
int flexmem_append(FlexBuffer* buffer, const void* data, int32_t length);
// Hands the block, shrunk to the bytes written, to the caller; null with a
// size of 0 after a failure.
MemHandle flexmem_finish(FlexBuffer* buffer, int32_t* out_size);
