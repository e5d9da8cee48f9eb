// The record directory: search, insert, delete, reading with every stored
// field checked, and writing to fresh space (sorted or fixed-index form).
//
// A sorted directory is stored by record number as a signed 16-bit value,
// so numbers from 32768 up come first. In memory its block keeps the same
// 16-byte entries by number as an unsigned value instead: the high numbers
// follow the others, new numbers (which mostly come after every number in
// use) are appended rather than inserted in front of everything, and a
// search is a halving of the block. An index as the directory is stored
// maps to a place in the block by the count of high numbers, so every
// index that callers see is the stored order's. Writing the directory puts
// the two parts back in stored order.
//
// Invariant: the block holds the entries in their stored little-endian
// form (a fixed-index array exactly as stored); directory_high is the count
// of entries numbered 32768 and up in a sorted directory.
#include "core/rmdir.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/mem32.h"
#include "core/record.h"
#include "core/rmhnd.h"
#include "core/swap.h"

namespace {

// Room added when a full directory grows, so that it is not rewritten at
// every insert.
constexpr int32_t kDirectorySlack = 512;
constexpr uint16_t kHighNumbers = 0x8000;  // negative as signed 16-bit values: stored first

uint8_t* dir_bytes(const RecordFileSlot* s) { return static_cast<uint8_t*>(pmem_address(s->directory)); }

bool is_high(uint16_t number) { return number >= kHighNumbers; }

// The block's place of an entry by its stored index (a fixed-index array is
// kept as stored).
int32_t block_index(const RecordFileSlot* s, int32_t index) {
  if (rmdir_is_fixed(s)) return index;
  int32_t count = static_cast<int32_t>(s->header.entry_count);
  int32_t high = s->directory_high;
  return index < high ? count - high + index : index - high;
}

// The number of the entry at a place of the block: its first two bytes,
// little-endian. Read here rather than through the format module, as every
// search reads many of them.
uint16_t stored_number(const uint8_t* bytes, int32_t place) {
  const uint8_t* p = bytes + static_cast<size_t>(place) * RMFMT_ENTRY_SIZE;
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint16_t number_in_block(const RecordFileSlot* s, int32_t place) { return stored_number(dir_bytes(s), place); }

uint16_t number_at(const RecordFileSlot* s, int32_t index) { return number_in_block(s, block_index(s, index)); }

// The block holds at least size bytes (new bytes zeroed).
bool ensure_capacity(RecordFileSlot* s, int32_t size) {
  size = std::max(size, 8);
  if (s->directory && s->directory_capacity >= size) return true;
  if (!s->directory) {
    s->directory = pmem_alloc(static_cast<size_t>(size), PMEM_MOVABLE | PMEM_ZEROINIT);
    if (!s->directory) return false;
  } else if (!pmem_resize(s->directory, static_cast<size_t>(size), PMEM_ZEROINIT)) {
    return false;
  }
  s->directory_capacity = static_cast<int32_t>(pmem_size(s->directory));
  return true;
}

// Turns a sorted directory's entries from stored order into the block's
// order (the high numbers, stored first, go after the others).
void to_block_order(RecordFileSlot* s) {
  s->directory_high = 0;
  s->last_number = 0;
  int32_t count = static_cast<int32_t>(s->header.entry_count);
  if (rmdir_is_fixed(s) || count == 0 || !s->directory) return;
  uint8_t* bytes = dir_bytes(s);
  int32_t high = 0;
  while (high < count && is_high(number_in_block(s, high))) ++high;
  std::rotate(bytes, bytes + static_cast<size_t>(high) * RMFMT_ENTRY_SIZE,
              bytes + static_cast<size_t>(count) * RMFMT_ENTRY_SIZE);
  s->directory_high = high;
}

// The directory's size bytes as they are stored: the block itself when it
// is already in stored order, else a copy put back in that order.
class StoredImage {
 public:
  StoredImage(RecordFileSlot* s, int32_t size) : lock_(s->directory) {
    int32_t count = static_cast<int32_t>(s->header.entry_count);
    int32_t high = s->directory_high;
    if (rmdir_is_fixed(s) || high == 0 || high == count) {
      data_ = lock_.data();
      return;
    }
    size_t low_bytes = static_cast<size_t>(count - high) * RMFMT_ENTRY_SIZE;
    size_t high_bytes = static_cast<size_t>(high) * RMFMT_ENTRY_SIZE;
    copy_.assign(std::max(static_cast<size_t>(std::max(size, 0)), low_bytes + high_bytes), 0);
    std::memcpy(copy_.data(), lock_.data() + low_bytes, high_bytes);
    std::memcpy(copy_.data() + high_bytes, lock_.data(), low_bytes);
    data_ = copy_.data();
  }
  const uint8_t* data() const { return data_; }

 private:
  PmemLock lock_;
  std::vector<uint8_t> copy_;
  const uint8_t* data_ = nullptr;
};

// The stored index of a place in the block, and of an insertion place for
// a number.
int32_t stored_index(const RecordFileSlot* s, int32_t place) {
  int32_t low_count = static_cast<int32_t>(s->header.entry_count) - s->directory_high;
  return place >= low_count ? place - low_count : place + s->directory_high;
}

int32_t stored_insertion(const RecordFileSlot* s, uint16_t number, int32_t place) {
  int32_t low_count = static_cast<int32_t>(s->header.entry_count) - s->directory_high;
  return is_high(number) ? place - low_count : place + s->directory_high;
}

struct RmdirExtent {
  int64_t position;
  int64_t length;
};

// Checks a sorted directory read from the file (in stored order) and clears
// its run-time flags: numbers strictly ascending (signed) and never 0, every
// extent past the header and inside the used area, and no two extents (the
// directory's own place included) overlapping.
ErrorCode check_sorted(RecordFileSlot* s, int64_t dir_position, int64_t dir_size) {
  int32_t count = static_cast<int32_t>(s->header.entry_count);
  int64_t used_end = s->header.used_end;
  int64_t data_start = int64_t{s->base} + RMFMT_HEADER_SIZE;
  std::vector<RmdirExtent> extents;
  extents.reserve(static_cast<size_t>(count) + 1);
  if (dir_size > 0) extents.push_back({dir_position, dir_size});
  uint8_t* bytes = dir_bytes(s);
  for (int32_t i = 0; i < count; ++i) {
    RecordDirEntry entry;
    rmfmt_read_entry(bytes + static_cast<size_t>(i) * RMFMT_ENTRY_SIZE, &entry);
    if (entry.number == 0) return ERR_FILE_DAMAGED;
    if (i > 0 && rmfmt_signed(entry.number) <= rmfmt_signed(number_in_block(s, i - 1))) return ERR_FILE_DAMAGED;
    int64_t position = entry.position, length = entry.length;
    if (length > 0) {
      if (position < data_start || position + length > used_end) return ERR_FILE_DAMAGED;
      extents.push_back({position, length});
    } else if (position > used_end) {
      return ERR_FILE_DAMAGED;
    }
    entry.flags = 0;
    rmfmt_write_entry(entry, bytes + static_cast<size_t>(i) * RMFMT_ENTRY_SIZE);
  }
  std::sort(extents.begin(), extents.end(),
            [](const RmdirExtent& a, const RmdirExtent& b) { return a.position < b.position; });
  for (size_t i = 1; i < extents.size(); ++i) {
    if (extents[i].position < extents[i - 1].position + extents[i - 1].length) return ERR_FILE_DAMAGED;
  }
  return 0;
}

// Checks a fixed-index array: positions never decrease and every entry lies
// inside the used area (a record with data past the header).
ErrorCode check_fixed(const RecordFileSlot* s) {
  int32_t count = rmdir_count(s);
  int64_t used_end = s->header.used_end;
  int64_t data_start = int64_t{s->base} + RMFMT_HEADER_SIZE;
  int64_t previous = 0;
  for (int32_t i = 0; i < count; ++i) {
    RecordDirEntry entry = rmdir_entry_at(s, i);
    int64_t position = entry.position, length = entry.length;
    if (position < previous || position > used_end || position + length > used_end) return ERR_FILE_DAMAGED;
    if (length > 0 && position < data_start) return ERR_FILE_DAMAGED;
    previous = position;
  }
  return 0;
}

}  // namespace

const uint8_t* rmdir_block_entries(const RecordFileSlot* s, int32_t* count) {
  *count = rmdir_count(s);
  return *count > 0 ? dir_bytes(s) : nullptr;
}

void rmdir_clear_flags(RecordFileSlot* s, uint16_t flags) {
  const int32_t count = rmdir_count(s);
  uint8_t* bytes = count > 0 ? dir_bytes(s) : nullptr;
  for (int32_t place = 0; place < count; ++place) {
    uint8_t* at = bytes + static_cast<size_t>(place) * RMFMT_ENTRY_SIZE + offsetof(RecordDirEntry, flags);
    const uint16_t old = rmfmt_get16(at);
    if (old & flags) rmfmt_put16(at, static_cast<uint16_t>(old & ~flags));
  }
}

RecordDirEntry rmdir_entry_at(const RecordFileSlot* s, int32_t index) {
  RecordDirEntry entry{};
  rmfmt_read_entry(dir_bytes(s) + static_cast<size_t>(block_index(s, index)) * RMFMT_ENTRY_SIZE, &entry);
  return entry;
}

void rmdir_set_entry_at(RecordFileSlot* s, int32_t index, const RecordDirEntry& entry) {
  rmfmt_write_entry(entry, dir_bytes(s) + static_cast<size_t>(block_index(s, index)) * RMFMT_ENTRY_SIZE);
}

namespace {

// The search of a sorted directory of count > 0 entries over its block,
// past the direct look (search_block): the number's place in the block, or
// -1 - the place it would be inserted at. A number found is remembered for
// the next search.
[[gnu::noinline]] int32_t search_rest(RecordFileSlot* s, uint16_t number, int32_t count) {
  const uint8_t* bytes = dir_bytes(s);
  auto number_of = [bytes](int32_t place) { return stored_number(bytes, place); };
  if (number != 0 && number == s->last_number && s->last_index >= 0 && s->last_index < count) {
    const int32_t place = block_index(s, s->last_index);
    if (number_of(place) == number) return place;
  }
  auto found = [&](int32_t place) {
    s->last_number = number;
    s->last_index = stored_index(s, place);
    return place;
  };
  // Halving over the block, where the numbers ascend as unsigned values.
  int32_t low = 0, high = count - 1;
  while (low <= high) {
    int32_t mid = low + (high - low) / 2;
    int32_t at_mid = number_of(mid);
    // Numbers are mostly consecutive: try where the number would stand if
    // they were, counting from the middle entry.
    int64_t guess = int64_t{mid} + number - at_mid;
    if (guess >= low && guess <= high && number_of(static_cast<int32_t>(guess)) == number) {
      return found(static_cast<int32_t>(guess));
    }
    if (at_mid == number) return found(mid);
    if (at_mid < number) {
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  return -1 - low;
}

// The search of a sorted directory of count > 0 entries over its block: the
// number's place in the block, or -1 - the place it would be inserted at.
// Numbers ascend strictly over the block, so a number stands at most its
// distance from the first number after the first entry, and exactly there
// when no number between them is missing (the common dense directory): that
// place is looked at first, inline, as nearly every lookup ends there.
inline int32_t search_block(RecordFileSlot* s, uint16_t number, int32_t count) {
  const uint8_t* bytes = dir_bytes(s);
  const int32_t direct = int32_t{number} - stored_number(bytes, 0);
  if (direct >= 0 && direct < count && stored_number(bytes, direct) == number) return direct;
  // A new number mostly comes after every number in use: it goes at the
  // block's end.
  if (number > stored_number(bytes, count - 1)) return -1 - count;
  return search_rest(s, number, count);
}

}  // namespace

int32_t rmdir_search(RecordFileSlot* s, uint16_t number) {
  int32_t count = rmdir_is_fixed(s) ? 0 : rmdir_count(s);
  if (count <= 0) return -1;
  const int32_t place = search_block(s, number, count);
  return place >= 0 ? stored_index(s, place) : -1 - stored_insertion(s, number, -1 - place);
}

uint16_t rmdir_first_free(RecordFileSlot* s, uint16_t number, int32_t step) {
  if (number == 0 || rmdir_is_fixed(s)) return 0;
  const int32_t count = rmdir_count(s);
  const uint8_t* bytes = count > 0 ? dir_bytes(s) : nullptr;
  auto number_of = [&](int32_t place) { return stored_number(bytes, place); };
  // The first place in the block whose number is not below the start.
  // Numbers are mostly consecutive: the place the start would have if they
  // all were is tried first (numbers ascend strictly, so a place holding
  // the start is that first place).
  int32_t at = -1;
  if (count > 0) {
    const int64_t guess = int64_t{number} - number_of(0);
    if (guess >= 0 && guess < count && number_of(static_cast<int32_t>(guess)) == number) {
      at = static_cast<int32_t>(guess);
    }
  }
  if (at < 0) {
    int32_t low = 0, high = count;
    while (low < high) {
      int32_t mid = low + (high - low) / 2;
      if (number_of(mid) < number) {
        low = mid + 1;
      } else {
        high = mid;
      }
    }
    at = low;
  }
  if (at == count || number_of(at) != number) return number;
  // Numbers ascend strictly, so the entries from `at` to q are one run of
  // consecutive numbers exactly when their numbers differ by q - at: the
  // run's end is found by halving too (after a look at the end of the
  // block, which a run of numbers given out in order reaches), and the
  // number past it is free.
  auto in_run = [&](int32_t q) { return std::abs(int32_t{number_of(q)} - number) == std::abs(q - at); };
  if (step > 0) {
    int32_t last = at, beyond = count;  // in_run(last), !in_run(beyond) or beyond is the end
    if (in_run(count - 1)) last = count - 1;
    while (beyond - last > 1) {
      int32_t mid = last + (beyond - last) / 2;
      (in_run(mid) ? last : beyond) = mid;
    }
    uint32_t free = uint32_t{number_of(last)} + 1;
    return free > 0xFFFF ? 0 : static_cast<uint16_t>(free);
  }
  int32_t first = at, before = -1;  // in_run(first), !in_run(before) or before is the start
  if (in_run(0)) first = 0;
  while (first - before > 1) {
    int32_t mid = before + (first - before) / 2;
    (in_run(mid) ? first : before) = mid;
  }
  return static_cast<uint16_t>(number_of(first) - 1);  // 0 when the run reaches 1
}

ErrorCode rmdir_insert(RecordFileSlot* s, int32_t index, uint16_t number) {
  if (rmdir_is_fixed(s)) return ERR_DIRECTORY_FULL;
  int32_t count = rmdir_count(s);
  if (index < 0 || index > count || number == 0) return ERR_INVALID_ARGUMENT;
  // The stored index must be one the number may take: high numbers stand
  // before the others.
  int32_t place = is_high(number) ? index + count - s->directory_high : index - s->directory_high;
  if (place < 0 || place > count || (is_high(number) ? index > s->directory_high : index < s->directory_high)) {
    return ERR_INVALID_ARGUMENT;
  }
  int64_t needed = (int64_t{count} + 1) * RMFMT_ENTRY_SIZE;
  if (needed > s->header.directory_size) {
    int32_t size = static_cast<int32_t>(needed + kDirectorySlack);
    if (!ensure_capacity(s, size)) return ERR_OUT_OF_MEMORY;
    if (ErrorCode error = rmdir_write(s, size)) return error;
  }
  if (!ensure_capacity(s, static_cast<int32_t>(needed))) return ERR_OUT_OF_MEMORY;
  uint8_t* bytes = dir_bytes(s);
  uint8_t* at = bytes + static_cast<size_t>(place) * RMFMT_ENTRY_SIZE;
  // A new number mostly goes at the end: nothing moves.
  if (place < count) std::memmove(at + RMFMT_ENTRY_SIZE, at, static_cast<size_t>(count - place) * RMFMT_ENTRY_SIZE);
  std::memset(at, 0, RMFMT_ENTRY_SIZE);
  rmfmt_put16(at, number);
  s->header.entry_count = static_cast<uint32_t>(count + 1);
  if (is_high(number)) ++s->directory_high;
  // The new entry is the one looked up next (its record is being placed).
  s->last_number = number;
  s->last_index = index;
  return 0;
}

int32_t rmdir_get_entry(RecordKey key, RecordDirEntry* entry, int32_t* available) {
  RecordFileSlot* s = rmhnd_slot(rmfmt_key_slot(key));
  uint16_t number = rmfmt_key_number(key);
  if (!s || number == 0) return 0;
  if (rmdir_is_fixed(s)) {
    int32_t count = rmdir_count(s);
    if (number >= count) return 0;  // the last array entry only marks the end
    *entry = rmdir_entry_at(s, number - 1);
    entry->number = number;
    if (available) {
      int64_t space = int64_t{rmdir_entry_at(s, number).position} - entry->position;
      *available = static_cast<int32_t>(std::clamp<int64_t>(space, 0, 0x7FFFFFFF));
    }
    return 1;
  }
  const int32_t count = rmdir_count(s);
  const int32_t place = count > 0 ? search_block(s, number, count) : -1;
  if (place < 0) return 0;
  rmfmt_read_entry(dir_bytes(s) + static_cast<size_t>(place) * RMFMT_ENTRY_SIZE, entry);
  if (available) *available = static_cast<int32_t>(std::min<uint32_t>(entry->length, 0x7FFFFFFF));
  return 1;
}

int32_t rmdir_get_length(RecordKey key, uint32_t* length) {
  RecordFileSlot* s = rmhnd_slot(rmfmt_key_slot(key));
  const uint16_t number = rmfmt_key_number(key);
  if (!s || number == 0 || !s->directory) return 0;
  if (rmdir_is_fixed(s)) {
    RecordDirEntry entry{};
    if (!rmdir_get_entry(key, &entry, nullptr)) return 0;
    *length = entry.length;
    return 1;
  }
  const int32_t count = static_cast<int32_t>(s->header.entry_count);
  const int32_t place = count > 0 ? search_block(s, number, count) : -1;
  if (place < 0) return 0;
  *length = rmfmt_get32(dir_bytes(s) + static_cast<size_t>(place) * RMFMT_ENTRY_SIZE + offsetof(RecordDirEntry, length));
  return 1;
}

ErrorCode rmdir_put_entry(RecordKey key, const RecordDirEntry& entry) {
  RecordFileSlot* s = rmhnd_slot(rmfmt_key_slot(key));
  uint16_t number = rmfmt_key_number(key);
  if (!s || number == 0) return ERR_INVALID_ARGUMENT;
  if (rmdir_is_fixed(s)) return ERR_DIRECTORY_FULL;
  int32_t index = rmdir_search(s, number);
  if (index < 0) {
    index = -1 - index;
    if (ErrorCode error = rmdir_insert(s, index, number)) return error;
  }
  RecordDirEntry stored = rmdir_entry_at(s, index);
  stored.number = number;
  stored.flags = entry.flags;
  stored.position = entry.position;
  stored.length = entry.length;
  rmdir_set_entry_at(s, index, stored);
  return 0;
}

void rmdir_delete(int32_t slot, RecordKey key) {
  RecordFileSlot* s = rmhnd_slot(slot);
  if (!s || rmdir_is_fixed(s)) return;
  uint16_t number = rmfmt_key_number(key);
  int32_t index = rmdir_search(s, number);
  if (index < 0) return;
  int32_t count = rmdir_count(s);
  int32_t place = block_index(s, index);
  uint8_t* bytes = dir_bytes(s);
  uint8_t* at = bytes + static_cast<size_t>(place) * RMFMT_ENTRY_SIZE;
  std::memmove(at, at + RMFMT_ENTRY_SIZE, static_cast<size_t>(count - place - 1) * RMFMT_ENTRY_SIZE);
  std::memset(bytes + static_cast<size_t>(count - 1) * RMFMT_ENTRY_SIZE, 0, RMFMT_ENTRY_SIZE);
  s->header.entry_count = static_cast<uint32_t>(count - 1);
  if (is_high(number)) --s->directory_high;
  s->last_number = 0;
}

int32_t rmdir_for_each(int32_t slot, RmdirCallback callback, void* context) {
  RecordFileSlot* s = rmhnd_slot(slot);
  if (!s || !callback) return 0;
  bool fixed = rmdir_is_fixed(s);
  // Records of a fixed-index array are 1 ... count - 1 (the last entry
  // marks the end).
  int32_t count = fixed ? std::max(rmdir_count(s) - 1, 0) : rmdir_count(s);
  std::vector<RecordDirEntry> snapshot(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    snapshot[static_cast<size_t>(i)] = rmdir_entry_at(s, i);
    if (fixed) snapshot[static_cast<size_t>(i)].number = static_cast<uint16_t>(i + 1);
  }
  for (const RecordDirEntry& entry : snapshot) {
    if (int32_t answer = callback(rmfmt_key(slot, entry.number), context, &entry)) return answer;
  }
  return 0;
}

ErrorCode rmdir_resize(int32_t slot, int32_t fixed, int32_t n) {
  RecordFileSlot* s = rmhnd_slot(slot);
  if (!s) return ERR_INVALID_ARGUMENT;
  if (n < 0 || n > 65535) return ERR_INVALID_ARGUMENT;
  int32_t entries = fixed ? n + 1 : n;
  // Never fewer than the entries held: shrinking would drop records.
  int32_t held = rmdir_is_fixed(s) ? rmdir_count(s) : rmdir_count(s) + (fixed ? 1 : 0);
  int32_t size = std::max(entries, held) * RMFMT_ENTRY_SIZE;
  if (!ensure_capacity(s, size)) return ERR_OUT_OF_MEMORY;
  if (size > static_cast<int32_t>(s->header.directory_size)) {
    // Bytes beyond the entries are slack and written as zeros.
    std::memset(dir_bytes(s) + s->header.directory_size, 0, static_cast<size_t>(size) - s->header.directory_size);
  }
  if (ErrorCode error = rmdir_write(s, size)) return error;
  s->flags |= RMHND_DIR_RESIZED;
  if (fixed) s->flags |= RMHND_WRITE_FIXED;
  return 0;
}

ErrorCode rmdir_write(RecordFileSlot* s, int32_t size) {
  if (size < 0) return ERR_INVALID_ARGUMENT;
  if (!ensure_capacity(s, size)) return ERR_OUT_OF_MEMORY;
  RecordDirEntry place{};
  place.position = s->header.directory_position;
  place.length = s->header.directory_size;
  // Any place the directory has was taken since the last save.
  if (place.position != 0) place.flags = RMFMT_ENTRY_OWN;
  uint8_t state = 0;
  StoredImage image(s, size);
  ErrorCode error = record_place_data(s, &place, image.data(), size, RECORD_PLACE_NOW, false, &state);
  if (error) return error;
  s->header.directory_size = static_cast<uint32_t>(size);
  s->header.directory_position = size > 0 ? place.position : 0;
  return 0;
}

ErrorCode rmdir_write_in_place(RecordFileSlot* s) {
  int32_t size = static_cast<int32_t>(s->header.directory_size);
  StoredImage image(s, size);
  return rmhnd_write_at(s, image.data(), size, static_cast<int32_t>(s->header.directory_position));
}

void rmdir_take_stored(RecordFileSlot* s) { to_block_order(s); }

ErrorCode rmdir_write_fixed(RecordFileSlot* s) {
  int32_t count = rmdir_count(s);
  uint32_t last = 0;
  for (int32_t i = 0; i < count; ++i) last = std::max<uint32_t>(last, number_at(s, i));
  int64_t size = (int64_t{last} + 1) * RMFMT_ENTRY_SIZE;
  // The array must fit the space the directory has; a bigger one would
  // overwrite what follows it. Refused with the writer's one code, as an
  // array that cannot be made.
  if (size > s->header.directory_size || s->header.directory_position == 0) return ERR_OUT_OF_MEMORY;
  MemHandle array = mem32_alloc(static_cast<int32_t>(size), MEM32_MOVABLE | MEM32_ZEROINIT);
  if (!array) return ERR_OUT_OF_MEMORY;
  ErrorCode error = 0;
  {
    PmemLock lock(array);
    uint8_t* out = lock.data();
    // The end of the records: the end of the highest-numbered one with data.
    int64_t end = int64_t{s->base} + RMFMT_HEADER_SIZE;
    for (int32_t i = 0; i < count; ++i) {
      RecordDirEntry entry = rmdir_entry_at(s, i);
      if (entry.length > 0) end = std::max<int64_t>(end, int64_t{entry.position} + entry.length);
    }
    RecordDirEntry tail{};
    tail.position = static_cast<uint32_t>(end);
    rmfmt_write_entry(tail, out + last * RMFMT_ENTRY_SIZE);
    uint32_t next_position = tail.position, next_length = 0;
    for (uint32_t k = last; k >= 1 && !error; --k) {
      int32_t index = rmdir_search(s, static_cast<uint16_t>(k));
      RecordDirEntry slot_entry{};
      if (index >= 0) {
        RecordDirEntry entry = rmdir_entry_at(s, index);
        slot_entry.reserved = entry.reserved & 0xFFu;
        if (entry.length > 0) {
          // Records must lie in increasing record-number order.
          if (int64_t{entry.position} + entry.length > next_position) {
            error = ERR_OUT_OF_MEMORY;
            break;
          }
          next_position = entry.position;
          next_length = entry.length;
          slot_entry.position = entry.position;
          slot_entry.length = entry.length;
        } else {
          slot_entry.position = next_position;
        }
      } else {
        // A missing number repeats the next record, so that the space of
        // record k is always position k minus position k - 1.
        slot_entry.position = next_position;
        slot_entry.length = next_length;
      }
      rmfmt_write_entry(slot_entry, out + (k - 1) * RMFMT_ENTRY_SIZE);
    }
    if (!error) {
      error = rmhnd_write_at(s, out, static_cast<int32_t>(size), static_cast<int32_t>(s->header.directory_position));
    }
  }
  mem32_free(array);
  if (error) return error;
  s->header.directory_size = static_cast<uint32_t>(size);
  return 0;
}

ErrorCode rmdir_read(RecordFileSlot* s, int32_t* read_position, int32_t* read_size) {
  RecordFileHeader& h = s->header;
  bool fixed = rmdir_is_fixed(s);
  int64_t data_start = int64_t{s->base} + RMFMT_HEADER_SIZE;
  int64_t position = h.version >= 4 ? int64_t{h.directory_position} : data_start + h.data_size;
  int64_t size = h.directory_size;
  int64_t count = h.entry_count;
  int32_t entry_size = h.version == 2 ? RMFMT_ENTRY_V2_SIZE : RMFMT_ENTRY_SIZE;
  *read_position = 0;
  *read_size = 0;
  // The header check has put the directory inside the used area.
  if (fixed && h.version != RMFMT_VERSION_CURRENT) return ERR_FILE_DAMAGED;
  if (!fixed && count * entry_size > size) return ERR_FILE_DAMAGED;
  if (size > 0 && position < data_start) return ERR_FILE_DAMAGED;

  std::vector<uint8_t> raw(static_cast<size_t>(size));
  if (size > 0) {
    if (ErrorCode error = rmhnd_read_at(s, raw.data(), static_cast<int32_t>(size), static_cast<int32_t>(position))) {
      return error;
    }
  }
  *read_position = size > 0 ? static_cast<int32_t>(position) : 0;
  *read_size = static_cast<int32_t>(size);

  if (h.version == 2) {
    int64_t stamp_position = int64_t{s->base} - RMFMT_STAMP_AREA;
    int32_t n = static_cast<int32_t>(count);
    if (!ensure_capacity(s, n * RMFMT_ENTRY_SIZE)) return ERR_OUT_OF_MEMORY;
    uint8_t* bytes = dir_bytes(s);
    for (int32_t i = 0; i < n; ++i) {
      uint8_t* stored = raw.data() + static_cast<size_t>(i) * RMFMT_ENTRY_V2_SIZE;
      swap_record(stored, RMFMT_SWAP_ENTRY_V2);
      RecordDirEntry entry{};
      uint32_t relative = 0;
      rmfmt_read_entry_v2(stored, &entry.number, &relative, &entry.length);
      int64_t absolute = relative + stamp_position;
      if (absolute > 0x7FFFFFFF) return ERR_FILE_DAMAGED;
      // A record of length 0 keeps position 0.
      entry.position = entry.length > 0 || relative != 0 ? static_cast<uint32_t>(absolute) : 0;
      rmfmt_write_entry(entry, bytes + static_cast<size_t>(i) * RMFMT_ENTRY_SIZE);
    }
    h.version = RMFMT_VERSION_CURRENT;
    h.directory_size = static_cast<uint32_t>(n * RMFMT_ENTRY_SIZE);
  } else {
    if (!ensure_capacity(s, static_cast<int32_t>(size))) return ERR_OUT_OF_MEMORY;
    uint8_t* bytes = dir_bytes(s);
    if (size > 0) std::memcpy(bytes, raw.data(), static_cast<size_t>(size));
    int64_t entries = fixed ? size / RMFMT_ENTRY_SIZE : count;
    swap_records(bytes, RMFMT_SWAP_ENTRY, static_cast<uint32_t>(entries));
  }
  s->last_number = 0;
  s->directory_high = 0;  // checked in stored order, then put in the block's
  ErrorCode error = fixed ? check_fixed(s) : check_sorted(s, position, size);
  if (error) return error;
  to_block_order(s);
  h.directory_position = 0;
  return 0;
}
