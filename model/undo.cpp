// The undo log over one movable block of entries.
#include "model/undo.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/mem32.h"

namespace {

constexpr uint32_t kTrailer = 4;  // u16 value, u16 length

uint16_t undo_get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void undo_put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// Calls the routine for each entry of the block, newest first. Every entry
// is visited, those without data too; the walk ends at the start of the
// block, or at an entry that would reach before it.
void walk_back(MemHandle block, uint32_t used, UndoRoutine routine, int32_t argument) {
  if (!block || !routine) return;
  PmemLock lock(block);
  const auto* bytes = static_cast<const uint8_t*>(lock.data());
  uint32_t end = std::min<uint32_t>(used, static_cast<uint32_t>(pmem_size(block)));
  while (end >= kTrailer) {
    const uint16_t length = undo_get16(bytes + end - 2);
    const uint16_t value = undo_get16(bytes + end - 4);
    if (uint32_t{length} + kTrailer > end) return;
    const uint32_t start = end - kTrailer - length;
    routine(value, bytes + start, length, argument);
    end = start;
  }
}

}  // namespace

bool undo_can_undo(const UndoLog* log) { return log && log->data && log->used > 0; }

int32_t undo_append(UndoLog* log, uint16_t value, const void* data, uint16_t length) {
  if (!log || (length && !data)) return 0;
  if (!log->open) {
    // A new group replaces the previous one.
    undo_free(log, 0);
    log->data = mem32_alloc(0, MEM32_MOVABLE);
    if (!log->data) return 0;
  }
  const uint64_t need = uint64_t{log->used} + length + kTrailer;
  if (need > static_cast<uint64_t>(INT32_MAX)) return 0;
  if (pmem_size(log->data) < need && !mem32_realloc(log->data, static_cast<int32_t>(need), MEM32_MOVABLE)) return 0;
  auto* bytes = static_cast<uint8_t*>(pmem_address(log->data));
  if (length) std::memcpy(bytes + log->used, data, length);
  undo_put16(bytes + log->used + length, value);
  undo_put16(bytes + log->used + length + 2, length);
  log->used = static_cast<uint32_t>(need);
  log->open = 1;
  return 1;
}

void undo_close_group(UndoLog* log) {
  if (!log || !log->open) return;
  log->open = 0;
  ++log->groups;
}

void undo_undo(UndoLog* log) {
  if (!log) return;
  undo_close_group(log);
  if (!log->data) return;
  // The entries move aside; the replay may record into the empty log.
  const MemHandle entries = log->data;
  const uint32_t used = log->used;
  log->data = 0;
  log->used = 0;
  walk_back(entries, used, log->replay, 0);
  undo_close_group(log);
  walk_back(entries, used, log->release, 1);
  mem32_free(entries);
}

void undo_discard(UndoLog* log) {
  if (!log) return;
  undo_close_group(log);
  undo_free(log, 0);
}

void undo_free(UndoLog* log, int32_t argument) {
  if (!log || !log->data) return;
  const MemHandle entries = log->data;
  const uint32_t used = log->used;
  log->data = 0;
  log->used = 0;
  walk_back(entries, used, log->release, argument);
  mem32_free(entries);
}

void undo_replay(const UndoLog* log, UndoRoutine routine, int32_t argument) {
  if (log) walk_back(log->data, log->used, routine, argument);
}
