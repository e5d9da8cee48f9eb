// The action queue; see exqueue.h.
#include "engine/exqueue.h"

#include <cstring>

#include "core/errcode.h"
#include "core/rmfmt.h"
#include "engine/ex.h"
#include "engine/exrec.h"
#include "platform/pmem.h"

namespace {

// The lowest and highest record numbers of the user-records store that a
// module's own record may have (1 is the module record; numbers are i16).
constexpr int32_t kExqueueFirstRecord = 2;
constexpr int32_t kExqueueLastRecord = 0x7FFF;

// The block holds count actions back to back, record_size bytes each, and exqueue_pop takes them
// from the end. Actions from mark onwards are the current sequence, and each push inserts at mark.
// With A kept and mark 1, pushing B and then C gives A, C, B, which pops as B, C, A: the new
// sequence runs in push order, ahead of what was queued before.
struct ExqueueState {
  MemHandle block = 0;
  uint32_t allocated = 0;  // bytes of the block
  uint32_t count = 0;
  uint32_t mark = 0;
  int16_t record = 0;
  uint32_t record_size = 0;
};

ExqueueState g_exqueue;

// Resets the record number as well, so a caller that still needs it must read it first.
void exqueue_forget() {
  if (g_exqueue.block) pmem_free(g_exqueue.block);
  g_exqueue = ExqueueState{};
}

int32_t exqueue_new_block() {
  // Allocated before the old block is dropped, so running out of memory leaves the present queue
  // as it was. It starts with no bytes and grows on the first push.
  MemHandle block = pmem_alloc(0, PMEM_MOVABLE);
  if (!block) return ERR_OUT_OF_MEMORY;
  exqueue_forget();
  g_exqueue.block = block;
  return 0;
}

int32_t exqueue_init(EngineMessage* message) {
  if (int32_t error = exqueue_new_block()) return error;
  const int32_t record = exrec_new_record_id();
  if (record < kExqueueFirstRecord || record > kExqueueLastRecord) return ERR_OUT_OF_MEMORY;
  g_exqueue.record = static_cast<int16_t>(record);
  message->state_length = EXQUEUE_STATE_LENGTH;
  return 0;
}

// The layout is 22 bytes, with the record number in two bytes at 16 and the size at 18.
// exqueue_restore reads the same offsets, so both must change together.
void exqueue_put_state(uint8_t* state) {
  rmfmt_put32(state, 0);  // the block's handle means nothing once stored
  rmfmt_put32(state + 4, g_exqueue.allocated);
  rmfmt_put32(state + 8, g_exqueue.count);
  rmfmt_put32(state + 12, g_exqueue.mark);
  rmfmt_put16(state + 16, static_cast<uint16_t>(g_exqueue.record));
  rmfmt_put32(state + 18, g_exqueue.record_size);
}

// Every record an action 1 ... 13 of the kernel's size; the whole block
// within what the record holds.
bool exqueue_records_sound(const uint8_t* bytes, uint32_t count) {
  for (uint32_t n = 0; n < count; ++n) {
    const uint32_t action = rmfmt_get32(bytes + n * EXQUEUE_ACTION_SIZE);
    if (action < EXQUEUE_FIRST_ACTION || action > EXQUEUE_LAST_ACTION) return false;
  }
  return true;
}

// Everything is checked and copied into a new block before the current queue is forgotten, so a
// failed restore changes nothing.
int32_t exqueue_restore(EngineMessage* message) {
  if (message->state_length != EXQUEUE_STATE_LENGTH || !message->state) return EX_ERR_WRONG_LENGTH;
  const uint8_t* state = message->state;
  const uint32_t count = rmfmt_get32(state + 8);
  const uint32_t mark = rmfmt_get32(state + 12);
  const auto record = static_cast<int16_t>(rmfmt_get16(state + 16));
  const uint32_t record_size = rmfmt_get32(state + 18);
  // A queue holds the kernel's actions only; a count that no block of this
  // run could hold is damage too.
  constexpr uint32_t kExqueueMaxCount = 0x7FFFFFFFu / EXQUEUE_ACTION_SIZE;
  if (record < kExqueueFirstRecord || (record_size != 0 && record_size != EXQUEUE_ACTION_SIZE) ||
      (count > 0 && record_size == 0) || count > kExqueueMaxCount) {
    return ERR_FILE_DAMAGED;
  }
  // Cannot overflow: the limit on count keeps the product within 0x7FFFFFFF.
  const uint32_t bytes = count * record_size;
  MemHandle block = pmem_alloc(bytes, PMEM_MOVABLE);
  if (!block) return ERR_OUT_OF_MEMORY;
  if (count > 0) {
    MemHandle stored = exrec_load(record);
    if (!stored) {
      pmem_free(block);
      return ERR_OUT_OF_MEMORY;
    }
    // The size is compared first, because the check of the actions reads count records without
    // testing the length itself.
    const bool sound = pmem_size(stored) == bytes &&
                       exqueue_records_sound(static_cast<const uint8_t*>(pmem_address(stored)), count);
    if (sound) std::memcpy(pmem_address(block), pmem_address(stored), bytes);
    // Released on both outcomes, before the error return.
    exrec_release(record);
    if (!sound) {
      pmem_free(block);
      return ERR_FILE_DAMAGED;
    }
  }
  exqueue_forget();
  g_exqueue.block = block;
  g_exqueue.allocated = bytes;
  g_exqueue.count = count;
  // A stored mark of 5 with a count of 3 becomes 3, the end of the queue.
  g_exqueue.mark = mark > count ? count : mark;
  g_exqueue.record = record;
  g_exqueue.record_size = record_size;
  return 0;
}

int32_t exqueue_save(EngineMessage* message) {
  if (message->state_length != EXQUEUE_STATE_LENGTH || !message->state) return EX_ERR_WRONG_LENGTH;
  // After a free or discard the number is 0, so a new one is taken before the state is written.
  if (g_exqueue.record < kExqueueFirstRecord) {
    const int32_t record = exrec_new_record_id();
    if (record < kExqueueFirstRecord || record > kExqueueLastRecord) return ERR_OUT_OF_MEMORY;
    g_exqueue.record = static_cast<int16_t>(record);
  }
  exqueue_put_state(message->state);
  const uint32_t bytes = g_exqueue.count * g_exqueue.record_size;
  static const uint8_t kExqueueNothing = 0;
  // An empty queue is written with a real pointer and length 0, because EX_MSG_DISCARD passes a
  // null pointer for its own write.
  const void* data = bytes > 0 ? pmem_address(g_exqueue.block) : &kExqueueNothing;
  return exrec_write(g_exqueue.record, data, static_cast<int32_t>(bytes));
}

}  // namespace

int32_t exqueue_module_proc(EngineMessage* message) {
  switch (message->type) {
    case EX_MSG_INIT: return exqueue_init(message);
    case EX_MSG_RESTORE: return exqueue_restore(message);
    case EX_MSG_SAVE: return exqueue_save(message);
    case EX_MSG_FREE:
      exqueue_forget();
      return 0;
    case EX_MSG_DISCARD: {
      const int16_t record = g_exqueue.record;
      exqueue_forget();
      return record >= kExqueueFirstRecord ? exrec_write(record, nullptr, 0) : 0;
    }
    case EX_MSG_ICON_NOTICE:
      // Queued actions may name the deleted icons.
      if (message->notice_kind == EX_NOTICE_ICONS_DELETED) exqueue_clear();
      return 0;
    default: return 0;
  }
}

void exqueue_begin(int32_t record_size, int32_t keep) {
  g_exqueue.record_size = record_size > 0 ? static_cast<uint32_t>(record_size) : 0;
  if (!keep) g_exqueue.count = 0;
  // Kept actions end up below the mark, so the next sequence is popped before them. A size of 0 or
  // less makes exqueue_push refuse every action.
  g_exqueue.mark = g_exqueue.count;
}

int32_t exqueue_push(const void* record) {
  const uint32_t size = g_exqueue.record_size;
  if (!g_exqueue.block || size == 0 || !record) return 0;
  if ((g_exqueue.count + 1) * size > g_exqueue.allocated) {
    const uint32_t grown = g_exqueue.allocated + EXQUEUE_GROWTH * size;
    // If the block cannot grow, the queue is unchanged and 0 tells the caller that the action was
    // not added.
    if (!pmem_resize(g_exqueue.block, grown, 0)) return 0;
    g_exqueue.allocated = grown;
  }
  // exqueue_pop lowers count without touching mark, so after popping into an older sequence the
  // mark can lie past the end.
  if (g_exqueue.mark > g_exqueue.count) g_exqueue.mark = g_exqueue.count;
  // Read only after the resize, which may move the block.
  auto* bytes = static_cast<uint8_t*>(pmem_address(g_exqueue.block));
  uint8_t* at = bytes + g_exqueue.mark * size;
  // Opens a gap of one record at the mark; the two ranges can overlap, which memcpy does not
  // allow.
  std::memmove(at + size, at, (g_exqueue.count - g_exqueue.mark) * size);
  std::memcpy(at, record, size);
  ++g_exqueue.count;
  return 1;
}

int32_t exqueue_pop(void* record) {
  if (g_exqueue.count == 0 || !g_exqueue.block) return 0;
  --g_exqueue.count;
  const uint32_t size = g_exqueue.record_size;
  // The caller's buffer must have room for record_size bytes.
  std::memcpy(record, static_cast<uint8_t*>(pmem_address(g_exqueue.block)) + g_exqueue.count * size, size);
  return 1;
}

void exqueue_drop_sequence() {
  // Drops what is left of the current sequence and keeps the actions queued before it.
  if (g_exqueue.mark < g_exqueue.count) g_exqueue.count = g_exqueue.mark;
}

int32_t exqueue_count() { return static_cast<int32_t>(g_exqueue.count); }

// The block, its allocated size and the record number stay, so pushing can go on without a new
// allocation.
void exqueue_clear() {
  g_exqueue.count = 0;
  g_exqueue.mark = 0;
}
