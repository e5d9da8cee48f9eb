// Chunk lists over the LongKeySet block. The count word is read bounded by
// the entries the block holds, so a damaged count never leads outside it.
#include "core/chunk.h"

#include <algorithm>

#include "core/mem32.h"
#include "core/ndworld.h"
#include "core/record.h"
#include "core/rmlru.h"
#include "core/set.h"

namespace {

// Reads and edits a list block whose first entry packs the owning world into its high 16 bits and
// whose later entries hold 16-bit record numbers. The chunk operations turn a 1-based chunk number
// into a record key and pass it to the record functions; a zero key means there is nothing to act
// on. Writing gives a chunk without a record a free number in the owner's world, and deleting and
// copying walk the chunks in order. A successful load or write leaves the record locked until
// chunk_release or chunk_purge.
uint32_t chunk_get32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Entries of the list (owner included), bounded by the block.
int32_t entries(MemHandle list) {
  const auto* data = static_cast<const uint8_t*>(pmem_address(list));
  size_t size = pmem_size(list);
  if (!data || size < 4) return 0;
  int32_t stored = data[0] | data[1] << 8;
  // The first 4 bytes are the header, so a 12-byte block has room for 2 entries and a stored count
  // of 9 is read as 2.
  return std::min<int32_t>(stored, static_cast<int32_t>((size - 4) / 4));
}

uint32_t entry(MemHandle list, int32_t position) {
  // Position 3, for example, is read from byte 12. A position outside the list reads as 0, which
  // callers take as no record.
  if (position < 1 || position > entries(list)) return 0;
  return chunk_get32(static_cast<const uint8_t*>(pmem_address(list)) + 4 * position);
}

int32_t owner_world(MemHandle list) { return static_cast<int32_t>(entry(list, 1) >> 16); }

RecordKey key_of(MemHandle list, int32_t n) {
  uint16_t number = static_cast<uint16_t>(entry(list, n + 1) & 0xFFFF);
  int32_t world = owner_world(list);
  // Without the test on n, chunk 0 would take the low half of the owner entry, a node index, for a
  // record number. The world must lie in 1..RMHND_SLOT_COUNT before a key is built from it.
  if (n < 1 || number == 0 || world < 1 || world > RMHND_SLOT_COUNT) return 0;
  return rmfmt_key(world, number);
}

void set_count(MemHandle list, uint16_t count) {
  auto* data = static_cast<uint8_t*>(pmem_address(list));
  if (!data || pmem_size(list) < 4) return;
  // Only the count changes: entries beyond it stay in the block but are no longer reached through
  // entry.
  data[0] = static_cast<uint8_t>(count);
  data[1] = static_cast<uint8_t>(count >> 8);
}

}  // namespace

MemHandle chunk_new_list(int32_t world) {
  MemHandle list = set_new();
  if (!list) return 0;
  // The shift is done unsigned so that a large world number cannot overflow a signed value. World
  // 2 is stored as 0x20000, with owning node 0.
  if (!set_put_long(list, 1, static_cast<int32_t>(static_cast<uint32_t>(world) << 16))) {
    set_free(list);
    return 0;
  }
  return list;
}

void chunk_free_list(MemHandle list) {
  if (list) set_free(list);
}

int32_t chunk_get_owner(MemHandle list) { return static_cast<int32_t>(entry(list, 1)); }

void chunk_set_owner(MemHandle list, int32_t owner) {
  if (list) set_put_long(list, 1, owner);
}

int32_t chunk_count(MemHandle list) { return std::max(entries(list) - 1, 0); }

int32_t chunk_list_size(MemHandle list) { return 4 + 4 * entries(list); }

int32_t chunk_total_size(MemHandle list) {
  int64_t total = 0;
  // The sum is kept in 64 bits and capped at INT32_MAX, so many large chunks cannot wrap to a
  // negative size.
  for (int32_t n = 1; n <= chunk_count(list); ++n) total += chunk_size(list, n);
  return static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
}

int32_t chunk_size(MemHandle list, int32_t n) {
  RecordKey key = key_of(list, n);
  return key ? record_get_size(key) : 0;
}

MemHandle chunk_load(MemHandle list, int32_t n) {
  RecordKey key = key_of(list, n);
  return key ? record_load(key) : 0;
}

MemHandle chunk_take_copy(MemHandle list, int32_t n, int32_t* size) {
  if (size) *size = 0;
  RecordKey key = key_of(list, n);
  if (!key) return 0;
  // The length is read before the detach hands the block over, and it is reported only when a
  // block came back; a failed call leaves *size at 0.
  int32_t length = record_get_size(key);
  MemHandle copy = record_detach(key);
  if (copy && size) *size = length;
  return copy;
}

void chunk_release(MemHandle list, int32_t n) {
  if (RecordKey key = key_of(list, n)) record_release(key, 0);
}

void chunk_purge(MemHandle list, int32_t n) {
  RecordKey key = key_of(list, n);
  if (!key) return;
  record_release(key, 0);
  rmlru_drop_record(key);
}

ErrorCode chunk_write_chunk(MemHandle list, int32_t n, MemHandle block, int32_t length) {
  int32_t world = owner_world(list);
  if (n < 1 || world < 1 || world > RMHND_SLOT_COUNT) return ERR_INVALID_ARGUMENT;
  uint16_t number = static_cast<uint16_t>(entry(list, n + 1) & 0xFFFF);
  if (number && ndworld_holds_record(world, number)) return ERR_FILE_DAMAGED;  // a damaged list
  // A chunk that already has a number keeps it, so rewriting replaces the same record. Only a 0
  // entry searches for a free number, and finding none is reported as out of memory.
  if (!number && !(number = record_find_free_number(rmfmt_key(world, 2)))) return ERR_OUT_OF_MEMORY;
  if (ErrorCode error = record_write(rmfmt_key(world, number), block, length)) return error;
  // The number enters the list only after the record was written, so a failed write leaves the
  // list as it was. Chunk 3 goes to position 4, behind the owner.
  return set_put_long(list, static_cast<uint32_t>(n + 1), number) ? 0 : ERR_OUT_OF_MEMORY;
}

void chunk_delete_all(MemHandle list) {
  for (int32_t n = 1; n <= chunk_count(list); ++n) {
    RecordKey key = key_of(list, n);
    // A damaged list may name one of the world's own records: keep those.
    if (key && !ndworld_holds_record(rmfmt_key_slot(key), rmfmt_key_number(key))) record_delete(key);
  }
  if (entries(list) > 1) set_count(list, 1);
}

ErrorCode chunk_copy_list(MemHandle list, int32_t target_world, MemHandle* out) {
  *out = 0;
  // A trial allocation, freed at once, reports a memory shortage before any list or record is
  // made. It precedes the count test, so even an empty list can return ERR_OUT_OF_MEMORY.
  MemHandle probe = mem32_alloc(128, MEM32_MOVABLE);
  if (!probe) return ERR_OUT_OF_MEMORY;
  mem32_free(probe);
  int32_t count = chunk_count(list);
  if (count == 0) return 0;
  MemHandle copy_list = chunk_new_list(target_world);
  if (!copy_list) return ERR_OUT_OF_MEMORY;
  ErrorCode error = 0;
  for (int32_t n = 1; n <= count && !error; ++n) {
    if (!key_of(list, n)) continue;  // a chunk without a record stays without one
    int32_t size = 0;
    MemHandle data = chunk_take_copy(list, n, &size);
    if (!data) {
      error = record_last_error() ? record_last_error() : ERR_OUT_OF_MEMORY;
      break;
    }
    if ((error = chunk_write_chunk(copy_list, n, data, size))) {
      // The store takes the block only on success; after a failed write it still belongs to this
      // function.
      mem32_free(data);
      break;
    }
    // The write left the new record locked. Purging here unlocks it and drops it from the cache,
    // so the copied chunks do not pile up in memory.
    chunk_purge(copy_list, n);
  }
  if (error) {
    // The records written so far are named only by this list, so they must be deleted before it is
    // freed.
    chunk_delete_all(copy_list);
    chunk_free_list(copy_list);
    return error;
  }
  // The copy has as many entries as the source, chunks without records included.
  if (entries(copy_list) < count + 1) set_put_long(copy_list, static_cast<uint32_t>(count + 1), 0);
  *out = copy_list;
  return 0;
}

uint32_t chunk_checksum(MemHandle list) {
  if (!list) return 0;
  uint32_t sum = 0;
  int32_t world = owner_world(list);
  if (world < 1 || world > RMHND_SLOT_COUNT) return 0;
  for (int32_t p = 1; p <= entries(list); ++p) {
    uint16_t number = static_cast<uint16_t>(entry(list, p) & 0xFFFF);
    if (!number) continue;
    RecordKey key = rmfmt_key(world, number);
    MemHandle block = record_load(key);
    if (!block) continue;
    // The smaller of record length and block size bounds the read below.
    int32_t length = std::min<int32_t>(record_get_size(key), static_cast<int32_t>(pmem_size(block)));
    if (length > 4) {
      const auto* data = static_cast<const uint8_t*>(pmem_address(block));
      // The last 1 to 4 bytes are left out: length 8 adds one word, length 9 adds two. The sum
      // wraps at 32 bits.
      for (int32_t i = 0; i < (length - 1) / 4; ++i) sum += chunk_get32(data + 4 * i);
    }
    record_release(key, 0);
  }
  return sum;
}
