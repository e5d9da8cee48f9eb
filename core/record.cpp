// The record API over the cache tables (rmlru) and the open files (rmhnd):
// loading through the cache within the memory budget, writing with
// placement by the crash-safety rules, reserving, deleting and numbering
// records.
//
// Invariants: the data of an unwritten record exists only in its cached
// block, which is never evicted; placement writes a record only into own
// space (allocated since the last save), never into space of the saved
// state unless the slot reuses all space.
#include "core/record.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "core/hooks.h"
#include "core/mem32.h"
#include "core/rmdir.h"
#include "core/rmhole.h"
#include "core/rmlru.h"
#include "core/syserror.h"

namespace {

ErrorCode g_record_last_error = 0;

constexpr int64_t kRecordMaxPosition = 0x7FFFFFFF;

bool is_own(const RecordFileSlot* s, const RecordDirEntry& entry) {
  return (entry.flags & RMFMT_ENTRY_OWN) != 0 || (s->flags & RMHND_REUSE_ALL) != 0;
}

bool is_writable(const RecordFileSlot* s) {
  return (s->file.handle != 0 || s->file.kind != 0) && !(s->flags & RMHND_READONLY);
}

// The slot of a key that names a record of an open file, else null.
RecordFileSlot* slot_of(RecordKey key) {
  if (rmfmt_key_number(key) == 0) return nullptr;
  return rmhnd_slot(rmfmt_key_slot(key));
}

void set_state(RecordCacheEntry* e, uint8_t state) {
  e->flags = static_cast<uint16_t>((e->flags & RMLRU_ON_LIST) | state);
}

void add_lock(RecordCacheEntry* e) {
  if (e->lock_count >= RMLRU_MAX_LOCKS) syserror_internal_error("%s, %d", "record", __LINE__);
  e->lock_count = static_cast<uint16_t>(e->lock_count + 1);
}

// Makes the budget room for length more bytes: LRU records first (at least
// half the overshoot), then the bitmap cache.
void trim_for_budget(int64_t length) {
  int64_t budget = static_cast<int64_t>(std::min<uint64_t>(mem32_get_budget(), INT64_MAX / 2));
  int64_t overshoot = int64_t{core_hooks.cache_get_bytes()} + rmlru_total_bytes() + length - budget;
  if (overshoot <= 0) return;
  int64_t freed = 0;
  rmlru_evict(0, 0, false, (overshoot + 1) / 2, &freed);
  overshoot -= freed;
  if (overshoot > 0) core_hooks.cache_trim(static_cast<int32_t>(std::min<int64_t>(overshoot, kRecordMaxPosition)));
}

// A block for length bytes to be loaded from a file, within the memory
// budget: released records are evicted to make room; 0 when none can go.
MemHandle load_block(int32_t length) {
  trim_for_budget(length);
  MemHandle block = 0;
  while (!(block = mem32_alloc(length, MEM32_MOVABLE))) {
    int64_t freed = 0;
    if (rmlru_evict(1, 0, false, 0, &freed) == 0) return 0;
  }
  return block;
}

// A record to be read from its file for record_detach_many, and the index
// of its block.
struct RecordExtent {
  uint64_t order;  // slot number above position: the reading order
  RecordFileSlot* slot;
  int32_t length;
  int32_t index;
  int64_t position() const { return static_cast<int64_t>(order & 0xFFFFFFFFu); }
};

// The buffer of runs read whole: as long as the longest run so far, its
// bytes never zeroed (each run is read into it before it is used).
class RunBuffer {
 public:
  uint8_t* get(size_t n) {
    if (n > size_) {
      data_ = std::make_unique_for_overwrite<uint8_t[]>(n);
      size_ = n;
    }
    return data_.get();
  }

 private:
  std::unique_ptr<uint8_t[]> data_;
  size_t size_ = 0;
};

// Whether the next extent (in position order) joins a run that starts at
// first and ends at end: the same file, close enough and within one read.
bool joins(const RecordExtent& first, int64_t end, const RecordExtent& next) {
  const int64_t next_end = next.position() + next.length;
  return next.slot == first.slot && next.position() <= end + RECORD_READ_GAP && next_end <= kRecordMaxPosition &&
         std::max(end, next_end) - first.position() <= RECORD_READ_RUN;
}

// Reads a run of extents with one read; each record gets a block of its own.
ErrorCode read_run(std::span<const RecordExtent> run, int64_t end, MemHandle* blocks, RunBuffer* buffer) {
  for (const RecordExtent& x : run) {
    if (!(blocks[x.index] = load_block(x.length))) return ERR_OUT_OF_MEMORY;
  }
  const RecordExtent& first = run.front();
  if (run.size() == 1) {
    PmemLock lock(blocks[first.index]);
    return rmhnd_read_at(first.slot, lock.data(), first.length, static_cast<int32_t>(first.position()));
  }
  const int64_t size = end - first.position();
  uint8_t* bytes = buffer->get(static_cast<size_t>(size));
  if (ErrorCode error =
          rmhnd_read_at(first.slot, bytes, static_cast<int32_t>(size), static_cast<int32_t>(first.position()))) {
    return error;
  }
  for (const RecordExtent& x : run) {
    PmemLock lock(blocks[x.index]);
    std::memcpy(lock.data(), bytes + (x.position() - first.position()), static_cast<size_t>(x.length));
  }
  return 0;
}

// A store that its next save writes with a fixed-index directory must
// keep its records in record-number order: an own record rewritten with
// a length that fits its space (as reserved for it) stays where it is and
// keeps the space, as in a fixed-index directory.
bool keeps_place(const RecordFileSlot* s, const RecordDirEntry& old, int32_t length) {
  return (s->flags & RMHND_WRITE_FIXED) && is_own(s, old) && old.position != 0 && length > 0 &&
         static_cast<uint32_t>(length) <= old.length;
}

}  // namespace

ErrorCode record_last_error() { return g_record_last_error; }

ErrorCode record_set_last_error(ErrorCode code) {
  g_record_last_error = code;
  return code;
}

int32_t record_init_cache() {
  if (mem32_get_budget() == 0) mem32_measure_memory();
  return rmlru_init();
}

ErrorCode record_place_data(RecordFileSlot* s, RecordDirEntry* entry, const void* data, int32_t length,
                            int32_t mode, bool fixed, uint8_t* state) {
  const RecordDirEntry old = *entry;
  const bool own = is_own(s, old);
  int32_t p = 0;
  bool from_hole = false;
  if (length > 0) {
    if (fixed) {
      if (!own) return ERR_FIXED_RECORD_UNCHANGED;
      if (old.position != 0) {
        if (static_cast<uint32_t>(length) > old.length) return ERR_FIXED_RECORD_TOO_BIG;
        p = static_cast<int32_t>(old.position);
      } else {
        p = s->used_end;
      }
    } else if (own && old.position != 0 &&
               (old.length == static_cast<uint32_t>(length) || keeps_place(s, old, length))) {
      p = static_cast<int32_t>(old.position);
    } else {
      p = rmhole_take(s, length);
      from_hole = p != 0;
      if (!p) p = s->used_end;
    }
    if (int64_t{p} + length > kRecordMaxPosition) {
      if (from_hole) rmhole_add(s, p, length);
      return ERR_DISK_FULL;
    }
  }

  const bool writable = is_writable(s);
  ErrorCode error = 0;
  if (mode == RECORD_PLACE_RESERVE) {
    *state = RECORD_STATE_RESERVED;
    if (writable && p != 0 && p + length > s->used_end) error = rmhnd_grow(s, p + length - s->used_end);
  } else if (!writable) {
    *state = RECORD_STATE_UNWRITTEN;
  } else if (p != 0) {
    bool now = mode == RECORD_PLACE_NOW ||
               ((s->flags & RMHND_WRITE_THROUGH) && !(old.flags & RMFMT_ENTRY_KEEP_CACHED));
    if (now) {
      *state = RECORD_STATE_CLEAN;
      error = rmhnd_write_at(s, data, length, p);
    } else {
      *state = RECORD_STATE_UNWRITTEN;
      if (p + length > s->used_end) error = rmhnd_grow(s, p + length - s->used_end);
    }
  } else {
    *state = RECORD_STATE_CLEAN;
  }
  if (error) {
    if (from_hole) rmhole_add(s, p, length);
    return error;
  }

  if (p != 0 && p + length > s->used_end) s->used_end = p + length;
  if (p != 0) {
    if (own && old.position != 0 && old.length > 0 && static_cast<int32_t>(old.position) != p) {
      rmhole_add(s, static_cast<int32_t>(old.position), static_cast<int32_t>(old.length));
    }
    entry->flags |= RMFMT_ENTRY_OWN;
    if ((!fixed && !keeps_place(s, old, length)) || static_cast<int32_t>(old.position) != p) {
      entry->length = static_cast<uint32_t>(length);
    }
    entry->position = static_cast<uint32_t>(p);
  } else if (length == 0 && !fixed) {
    // An empty record keeps no space: its old own space is given back and
    // its entry says length 0 (not the old length).
    if (own && old.position != 0 && old.length > 0) {
      rmhole_add(s, static_cast<int32_t>(old.position), static_cast<int32_t>(old.length));
    }
    entry->position = 0;
    entry->length = 0;
  }
  return 0;
}

namespace {

// record_place, also giving the directory length of the record's entry
// before (0 when it had none) and after the placement, so that a writer
// need not look the entry up again.
ErrorCode place_record(RecordKey key, MemHandle block, int32_t length, int32_t mode, int32_t* old_length,
                       uint32_t* length_before, uint32_t* length_after) {
  RecordFileSlot* s = slot_of(key);
  if (!s) return ERR_INVALID_ARGUMENT;
  uint16_t number = rmfmt_key_number(key);
  const bool fixed = rmdir_is_fixed(s);
  RecordDirEntry entry{};
  int32_t index = -1;
  bool created = false;
  if (fixed) {
    if (!rmdir_get_entry(key, &entry, nullptr)) return ERR_DIRECTORY_FULL;
    index = number - 1;
  } else {
    index = rmdir_search(s, number);
    if (index >= 0) {
      entry = rmdir_entry_at(s, index);
    } else {
      index = -1 - index;
      if (ErrorCode error = rmdir_insert(s, index, number)) return error;
      created = true;
      entry = RecordDirEntry{};
      entry.number = number;
    }
  }
  if (old_length) *old_length = static_cast<int32_t>(std::min<uint32_t>(entry.length, kRecordMaxPosition));
  *length_before = entry.length;

  uint8_t state = 0;
  ErrorCode error = 0;
  if (block && length > 0) {
    PmemLock lock(block);
    error = lock ? record_place_data(s, &entry, lock.data(), length, mode, fixed, &state) : ERR_INVALID_ARGUMENT;
  } else {
    error = record_place_data(s, &entry, nullptr, length, mode, fixed, &state);
  }

  if (!error) {
    uint16_t n = rmlru_find(key);
    if (!n) {
      n = rmlru_insert(key);
      if (n) {
        rmlru_entry(n)->block = block;
        rmlru_add_bytes(entry.length);
      }
    }
    if (n) set_state(rmlru_entry(n), state);
  }

  // The directory may have been rewritten meanwhile, but the entry's index
  // stays: nothing else inserts or deletes.
  if (error) {
    if (created) rmdir_delete(rmfmt_key_slot(key), key);
    return error;
  }
  if (fixed) {
    RecordDirEntry stored = rmdir_entry_at(s, index);
    stored.flags = entry.flags;
    stored.position = entry.position;
    stored.length = entry.length;
    rmdir_set_entry_at(s, index, stored);
  } else {
    rmdir_set_entry_at(s, index, entry);
  }
  *length_after = entry.length;
  return 0;
}

}  // namespace

ErrorCode record_place(RecordKey key, MemHandle block, int32_t length, int32_t mode, int32_t* old_length) {
  uint32_t before = 0, after = 0;
  return place_record(key, block, length, mode, old_length, &before, &after);
}

int32_t record_get_size(RecordKey key) {
  // The directory lookup refuses number 0 and a slot without an open file.
  uint32_t length = 0;
  if (!rmdir_get_length(key, &length)) return 0;
  return static_cast<int32_t>(std::min<uint32_t>(length, kRecordMaxPosition));
}

MemHandle record_load(RecordKey key) {
  g_record_last_error = 0;
  RecordFileSlot* s = slot_of(key);
  if (!s || !rmlru_ready()) return 0;
  if (uint16_t n = rmlru_find(key)) {
    RecordCacheEntry* e = rmlru_entry(n);
    rmlru_unlink(n);
    if (!e->block) return 0;  // reserved: no data yet
    if (!pmem_is_discarded(e->block)) {
      if (e->lock_count == 0 && !(e->flags & RMLRU_UNWRITTEN)) mem32_set_discardable(e->block, 0);
      add_lock(e);
      return e->block;
    }
    rmlru_discard_entry(n);
  }
  RecordDirEntry entry{};
  if (!rmdir_get_entry(key, &entry, nullptr)) return 0;
  int32_t length = static_cast<int32_t>(std::min<uint32_t>(entry.length, kRecordMaxPosition));

  MemHandle block = load_block(length);
  if (!block) {
    g_record_last_error = ERR_OUT_OF_MEMORY;
    return 0;
  }
  if (length > 0) {
    PmemLock lock(block);
    if (ErrorCode error = rmhnd_read_at(s, lock.data(), length, static_cast<int32_t>(entry.position))) {
      g_record_last_error = error;
      pmem_free(block);
      return 0;
    }
  }
  uint16_t n = rmlru_insert(key);
  if (!n) {
    pmem_free(block);
    g_record_last_error = ERR_OUT_OF_MEMORY;
    return 0;
  }
  g_record_last_error = 0;
  RecordCacheEntry* e = rmlru_entry(n);
  e->block = block;
  e->lock_count = 1;
  rmlru_add_bytes(length);
  return block;
}

void record_release(RecordKey key, int32_t all) {
  if (rmfmt_key_slot(key) == 0) return;
  uint16_t n = rmlru_find(key);
  if (!n) return;
  RecordCacheEntry* e = rmlru_entry(n);
  if (e->lock_count == 0) return;
  e->lock_count = static_cast<uint16_t>(all ? 0 : e->lock_count - 1);
  if (e->lock_count > 0 || (e->flags & RMLRU_UNWRITTEN) || !e->block) return;
  mem32_set_discardable(e->block, 1);
  if (!(e->flags & RMLRU_RESERVED)) rmlru_append(n);
}

MemHandle record_detach(RecordKey key) {
  MemHandle block = record_load(key);
  if (!block) return 0;
  uint16_t n = rmlru_find(key);
  RecordCacheEntry* e = rmlru_entry(n);
  if (e->lock_count == 1 && !(e->flags & RMLRU_UNWRITTEN)) {
    // The caller was its only holder: the block leaves the cache.
    e->block = 0;
    rmlru_add_bytes(-int64_t{record_get_size(key)});
    rmlru_remove(n);
    mem32_set_discardable(block, 0);
    return block;
  }
  MemHandle copy = mem32_duplicate(block);
  record_release(key, 0);
  if (!copy) g_record_last_error = ERR_OUT_OF_MEMORY;
  return copy;
}

ErrorCode record_detach_many(const RecordKey* keys, int32_t count, MemHandle* blocks) {
  g_record_last_error = 0;
  if (count <= 0) return 0;
  std::fill_n(blocks, count, MemHandle{0});
  ErrorCode error = 0;
  std::vector<RecordExtent> reads;
  std::vector<int32_t> cached;
  reads.reserve(static_cast<size_t>(count));
  const bool ready = rmlru_ready();
  for (int32_t i = 0; i < count && !error; ++i) {
    RecordFileSlot* s = ready ? slot_of(keys[i]) : nullptr;
    RecordDirEntry entry{};
    if (!s) continue;
    if (rmlru_find(keys[i])) {
      cached.push_back(i);
    } else if (!rmdir_get_entry(keys[i], &entry, nullptr)) {
      continue;
    } else if (entry.length == 0) {
      if (!(blocks[i] = load_block(0))) error = ERR_OUT_OF_MEMORY;
    } else {
      const int32_t length = static_cast<int32_t>(std::min<uint32_t>(entry.length, kRecordMaxPosition));
      const uint64_t order = uint64_t{static_cast<uint16_t>(s->slot)} << 32 | entry.position;
      reads.push_back(RecordExtent{order, s, length, i});
    }
  }
  std::sort(reads.begin(), reads.end(), [](const RecordExtent& a, const RecordExtent& b) { return a.order < b.order; });
  RunBuffer buffer;
  for (size_t first = 0; first < reads.size() && !error;) {
    size_t last = first + 1;
    int64_t end = reads[first].position() + reads[first].length;
    while (last < reads.size() && end <= kRecordMaxPosition && joins(reads[first], end, reads[last])) {
      end = std::max(end, reads[last].position() + reads[last].length);
      ++last;
    }
    error = read_run({reads.data() + first, last - first}, end, blocks, &buffer);
    first = last;
  }
  // No record leaves the cache before every read has been made.
  for (size_t n = 0; n < cached.size() && !error; ++n) {
    const int32_t i = cached[n];
    blocks[i] = record_detach(keys[i]);
    if (!blocks[i]) error = g_record_last_error;
  }
  if (error) {
    for (int32_t i = 0; i < count; ++i) {
      if (blocks[i]) pmem_free(blocks[i]);
      blocks[i] = 0;
    }
  }
  g_record_last_error = error;
  return error;
}

ErrorCode record_write(RecordKey key, MemHandle block, int32_t length) {
  g_record_last_error = 0;
  if (!block) {
    record_delete(key);
    return 0;
  }
  // A write that cannot be carried out says so: the caller keeps its block.
  RecordFileSlot* s = slot_of(key);
  if (!s || !pmem_is_valid(block) || pmem_is_discarded(block) || length < 0 ||
      static_cast<size_t>(length) > pmem_size(block)) {
    return record_set_last_error(ERR_INVALID_ARGUMENT);
  }
  if (!rmlru_ready()) return record_set_last_error(ERR_OUT_OF_MEMORY);
  // Pictures rendered from the record's old content must not be shown for
  // the new one.
  core_hooks.cache_remove_key(static_cast<int32_t>(key));

  bool had_entry = false;
  MemHandle old_block = 0;
  uint16_t old_flags = 0, old_locks = 0;
  bool was_listed = false;
  uint16_t n = rmlru_find(key);
  if (n) {
    had_entry = true;
    RecordCacheEntry* e = rmlru_entry(n);
    was_listed = (e->flags & RMLRU_ON_LIST) != 0;
    old_flags = e->flags & ~RMLRU_ON_LIST;
    old_locks = e->lock_count;
    old_block = e->block;
    rmlru_unlink(n);
    if (e->lock_count == 0) e->lock_count = 1;
    e->block = block;
  } else {
    n = rmlru_insert(key);
    if (!n) return record_set_last_error(ERR_OUT_OF_MEMORY);
    RecordCacheEntry* e = rmlru_entry(n);
    e->block = block;
    e->lock_count = 1;
  }
  mem32_set_discardable(block, 0);

  uint32_t length_before = 0, length_after = 0;
  ErrorCode error = place_record(key, block, length, RECORD_PLACE_STORE, nullptr, &length_before, &length_after);
  if (error) {
    if ((n = rmlru_find(key))) {
      if (!had_entry) {
        rmlru_remove(n);
      } else {
        RecordCacheEntry* e = rmlru_entry(n);
        e->block = old_block;
        e->flags = old_flags;
        e->lock_count = old_locks;
        if (was_listed && old_block) {
          mem32_set_discardable(old_block, 1);
          rmlru_append(n);
        }
      }
    }
    return record_set_last_error(error);
  }
  if (old_block && old_block != block) pmem_free(old_block);
  // The cached-bytes total counted the entry's old length only while the
  // record was cached.
  rmlru_add_bytes(int64_t{length_after} - (had_entry ? int64_t{length_before} : 0));
  s->flags |= RMHND_MODIFIED;
  return record_set_last_error(0);  // a full cache may have noted 5003 on the way
}

int32_t record_reserve_space(RecordKey key, int32_t length) {
  g_record_last_error = 0;
  if (length == 0) return 1;
  RecordFileSlot* s = slot_of(key);
  if (!s || length < 0) {
    g_record_last_error = ERR_INVALID_ARGUMENT;
    return 0;
  }
  RecordDirEntry entry{};
  if (!rmdir_is_fixed(s) && rmdir_get_entry(key, &entry, nullptr) && entry.length > 0) {
    // A record with data keeps it where it is until it is written again: the
    // space is set aside as a hole that the next write of that size takes,
    // so that the write cannot fail for want of space, and a write that never
    // comes leaves the record as it was.
    if (int32_t hole = rmhole_take(s, length)) {
      rmhole_add(s, hole, length);
    } else {
      int32_t end = s->used_end;
      if (ErrorCode error = rmhnd_grow(s, length)) {
        g_record_last_error = error;
        return 0;
      }
      if (s->used_end > end) rmhole_add(s, end, s->used_end - end);
    }
  } else if (ErrorCode error = record_place(key, 0, length, RECORD_PLACE_RESERVE, nullptr)) {
    g_record_last_error = error;
    return 0;
  }
  s->flags |= RMHND_MODIFIED;
  g_record_last_error = 0;
  return 1;
}

void record_delete(RecordKey key) {
  // A reused record number must never show a picture of the deleted record.
  core_hooks.cache_remove_key(static_cast<int32_t>(key));
  RecordFileSlot* s = slot_of(key);
  RecordDirEntry entry{};
  if (!s || !rmdir_get_entry(key, &entry, nullptr)) return;
  if (uint16_t n = rmlru_find(key)) rmlru_discard_entry(n);
  if (!rmdir_is_fixed(s)) {
    if (is_own(s, entry) && entry.position != 0 && entry.length > 0) {
      rmhole_add(s, static_cast<int32_t>(entry.position), static_cast<int32_t>(entry.length));
    }
    rmdir_delete(rmfmt_key_slot(key), key);
  }
  s->flags |= RMHND_MODIFIED;
}

uint16_t record_find_free_number(RecordKey key) {
  RecordFileSlot* s = rmhnd_slot(rmfmt_key_slot(key));
  uint16_t number = rmfmt_key_number(key);
  if (!s || number == 0 || rmdir_is_fixed(s)) return 0;
  // Upward from a positive start, downward from a negative one (as signed
  // 16-bit values).
  return rmdir_first_free(s, number, rmfmt_signed(number) < 1 ? -1 : 1);
}

uint16_t record_new_id(RecordKey key) {
  uint16_t number = record_find_free_number(key);
  if (!number) return 0;
  MemHandle block = mem32_alloc(0, MEM32_MOVABLE | MEM32_ZEROINIT);
  if (!block) {
    g_record_last_error = ERR_OUT_OF_MEMORY;
    return 0;
  }
  RecordKey id = rmfmt_key(rmfmt_key_slot(key), number);
  if (record_write(id, block, 0) != 0) {
    pmem_free(block);
    return 0;
  }
  record_release(id, 0);
  return number;
}

MemHandle record_get_cached(RecordKey key) {
  if (!slot_of(key)) return 0;
  uint16_t n = rmlru_find(key);
  if (!n || rmlru_entry(n)->lock_count == 0) return 0;
  return rmlru_entry(n)->block;
}

int32_t record_lock_count(RecordKey key) {
  if (!slot_of(key)) return 0;
  const uint16_t n = rmlru_find(key);
  return n ? rmlru_entry(n)->lock_count : 0;
}

int32_t record_replace_cached(RecordKey key, MemHandle block) {
  if (!slot_of(key)) return 0;
  uint16_t n = rmlru_find(key);
  if (!n || rmlru_entry(n)->lock_count != 1) return 0;
  rmlru_entry(n)->block = block;
  return 1;
}

int32_t record_set_write_through(RecordKey key, int32_t flag) {
  RecordFileSlot* s = slot_of(key);
  if (!s || rmdir_is_fixed(s)) return 0;
  int32_t index = rmdir_search(s, rmfmt_key_number(key));
  if (index < 0) return 0;
  RecordDirEntry entry = rmdir_entry_at(s, index);
  if (flag) {
    entry.flags = static_cast<uint16_t>(entry.flags & ~RMFMT_ENTRY_KEEP_CACHED);
  } else {
    entry.flags |= RMFMT_ENTRY_KEEP_CACHED;
  }
  rmdir_set_entry_at(s, index, entry);
  return 1;
}
