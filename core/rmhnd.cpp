// Open record files: the slot table, opening and binding with the header
// and directory checked against the file, the file space (holes, growth),
// saving with the header as the commit point, compaction, copying a store
// into another file, and closing back to the last saved state.
//
// Invariants: the header is the commit point; records written since the
// last save live only in space the saved state does not use; the directory
// always goes to fresh space; a save flushes everything it wrote before it
// writes the header, and flushes again after it.
#include "core/rmhnd.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <vector>

#include "core/fspglue.h"
#include "core/hooks.h"
#include "core/mem32.h"
#include "core/record.h"
#include "core/rmdir.h"
#include "core/rmhole.h"
#include "core/rmlru.h"
#include "core/swap.h"

RecordFileSlot rmhnd_slots[RMHND_SLOT_COUNT + 1];

namespace {

constexpr int32_t kMaxBlockSize = 4096;
constexpr int64_t kRmhndMaxPosition = 0x7FFFFFFF;
// The copy buffer of compaction and copying: as large as useful within
// these bounds, halving while it cannot be had.
constexpr int32_t kRmhndCopyBufferMax = 262144;
constexpr int32_t kRmhndCopyBufferMin = 512;
// A disk file grows ahead of the used end by as much as it holds, up to
// this much at a time.
constexpr int64_t kGrowStepMax = 1 << 20;
// The largest gap of zeros between two records that a save writes over to
// write both in one piece.
constexpr int64_t kZeroGapMax = 4096;
constexpr ErrorCode kRmhndErrFileNotFound = 2;
constexpr ErrorCode kRmhndErrPathNotFound = 3;

bool has_file(OpenFileRef file) { return file.handle != 0 || file.kind != 0; }

bool writable(const RecordFileSlot* s) { return has_file(s->file) && !(s->flags & RMHND_READONLY); }

ErrorCode set_error(ErrorCode code) { return record_set_last_error(code); }

ErrorCode layer_error(ErrorCode fallback) {
  ErrorCode error = fs_take_last_error();
  return error ? error : fallback;
}

bool is_exe(SpecRoot* spec) {
  TypeCode code = 0;
  if (!spec || fspglue_is_memory_spec(spec) || fspglue_get_extension(spec, &code) != 0) return false;
  char text[4] = {static_cast<char>(code & 0xFF), static_cast<char>((code >> 8) & 0xFF),
                  static_cast<char>((code >> 16) & 0xFF), 0};
  return fspglue_upper_type_code(text) == fspglue_upper_type_code("EXE");
}

// The allocation unit of the file's volume, at most 4096; 4096 for a store
// without a disk spec.
int32_t block_size_of(SpecRoot* spec) {
  if (!spec || fspglue_is_memory_spec(spec)) return kMaxBlockSize;
  int32_t cluster = fspglue_cluster_bytes(spec);
  return cluster > 0 ? std::min(cluster, kMaxBlockSize) : kMaxBlockSize;
}

// Sets the file's size and keeps the slot's account of it; 0 or the error.
ErrorCode set_file_size(RecordFileSlot* s, int64_t length) {
  if (fs_set_size(s->file, static_cast<int32_t>(length)) < 0) return layer_error(ERR_DISK_FULL);
  s->file_size = length;
  s->zero_from = std::min(s->zero_from, length);
  return 0;
}

// The file's size, asked of the file when the slot does not know it; -1
// with the layer's error set when it cannot be had.
int64_t known_size(RecordFileSlot* s) {
  if (s->file_size < 0) s->file_size = fs_get_open_size(s->file);
  return s->file_size;
}

// After a write of the slot's file up to end: when it failed, what it
// reached is unknown and the file's size is asked again when needed.
void note_written(RecordFileSlot* s, int64_t end, bool failed) {
  s->zero_from = std::max(s->zero_from, end);
  s->block_end = std::max(s->block_end, end);
  if (failed) {
    s->file_size = -1;
  } else if (s->file_size >= 0) {
    s->file_size = std::max(s->file_size, end);
  }
}

// Makes the file at least end bytes long.
ErrorCode extend_file(RecordFileSlot* s, int64_t end) {
  const int64_t block = std::max(s->block_size, 1);
  auto rounded = [&](int64_t at) { return std::min((at + block - 1) / block * block, kRmhndMaxPosition); };
  const int64_t size = known_size(s);
  if (size < 0) return layer_error(ERR_DISK_FULL);
  if (size < end) {
    const int64_t exact = rounded(end);
    // Only a disk file gains by growing ahead: a memory file's block would
    // only hold more than it needs.
    const int64_t ahead =
        s->file.kind == FS_REF_DISK ? rounded(size + std::clamp<int64_t>(size, block, kGrowStepMax)) : 0;
    // A disk without room for the step may still have room for what is
    // needed now.
    if (ahead <= exact || set_file_size(s, ahead) != 0) {
      if (ErrorCode error = set_file_size(s, exact)) return error;
    }
  }
  if (s->block_end < end) s->block_end = rounded(end);
  return 0;
}

// A file grown ahead goes back to the size that growing one block at a time
// would have left; 0 or the error.
ErrorCode cut_back(RecordFileSlot* s) {
  if (!writable(s)) return 0;
  const int64_t size = known_size(s);
  if (size < 0) {
    fs_take_last_error();
    return 0;
  }
  return size > s->block_end ? set_file_size(s, s->block_end) : 0;
}

// The bytes of the saved file that writes since the open have replaced (in
// free space of the saved state), by position, so that a close without a
// save gives the file back byte for byte. Kept until a save is begun.
struct RmhndKept {
  bool keeping = false;
  std::map<int64_t, std::vector<uint8_t>> bytes;
};
RmhndKept rmhnd_kept[RMHND_SLOT_COUNT + 1];

RmhndKept* rmhnd_kept_of(const RecordFileSlot* s) {
  const ptrdiff_t n = s - rmhnd_slots;
  return n >= 1 && n <= RMHND_SLOT_COUNT ? &rmhnd_kept[n] : nullptr;
}

void rmhnd_stop_keeping(RecordFileSlot* s) {
  if (RmhndKept* kept = rmhnd_kept_of(s)) *kept = RmhndKept{};
}

// Before a write of [position, position + length): the saved bytes of the
// part within the committed size not kept yet are read and kept. A part
// that cannot be read ends the keeping: the file is then not promised back.
void rmhnd_keep_before_write(RecordFileSlot* s, int64_t position, int64_t length) {
  RmhndKept* kept = rmhnd_kept_of(s);
  if (!kept || !kept->keeping) return;
  const int64_t end = std::min(position + length, int64_t{s->committed_size});
  int64_t at = position;
  while (at < end) {
    auto next = kept->bytes.upper_bound(at);
    if (next != kept->bytes.begin()) {
      auto before = std::prev(next);
      const int64_t covered = before->first + static_cast<int64_t>(before->second.size());
      if (covered > at) {
        at = covered;
        continue;
      }
    }
    const int64_t stop = next == kept->bytes.end() ? end : std::min(end, next->first);
    std::vector<uint8_t> bytes(static_cast<size_t>(stop - at));
    if (rmhnd_read_at(s, bytes.data(), static_cast<int32_t>(bytes.size()), static_cast<int32_t>(at)) != 0) {
      fs_take_last_error();
      rmhnd_stop_keeping(s);
      return;
    }
    kept->bytes.emplace(at, std::move(bytes));
    at = stop;
  }
}

// A writable file left without a save goes back to its last saved state:
// its saved size, when asked the saved bytes written over since the open,
// and, when it was never saved since the open, its file time. 0 or the
// error.
ErrorCode rmhnd_leave_as_saved(RecordFileSlot* s, bool give_back_bytes) {
  ErrorCode error = 0;
  if (RmhndKept* kept = give_back_bytes ? rmhnd_kept_of(s) : nullptr) {
    for (const auto& [at, bytes] : kept->bytes) {
      const int32_t length = static_cast<int32_t>(bytes.size());
      if (!error && rmhnd_write_to(s->file, bytes.data(), length, static_cast<int32_t>(at)) != 0) {
        error = layer_error(ERR_DISK_FULL);
      }
    }
  }
  rmhnd_stop_keeping(s);
  if (fs_set_size(s->file, s->committed_size) < 0 && !error) error = layer_error(ERR_DISK_FULL);
  if (!(s->flags & RMHND_SAVED) && s->file_time != 0) fs_set_file_time(s->file, s->file_time);
  return error;
}

void release_slot(RecordFileSlot* s) {
  rmhnd_stop_keeping(s);
  if (s->directory) pmem_free(s->directory);
  rmhole_free(s);
  if (s->spec) fspglue_free_spec(s->spec);
  *s = RecordFileSlot{};
}

struct RmhndExtent {
  int64_t position;
  int64_t length;
};

// Sorts extents packed as position (high word) and length (low word) by
// position: a radix sort of the high word, digit by digit from the lowest
// (a pass is skipped when every extent has the same digit). Extents that
// start at one position leave the same gaps in any order, so their order
// among themselves does not matter.
void sort_by_position(std::vector<uint64_t>* packed) {
  constexpr int kDigitBits = 11;
  constexpr size_t kDigits = size_t{1} << kDigitBits;
  std::vector<uint64_t> other(packed->size());
  std::vector<uint32_t> counts(kDigits);
  for (int shift = 32; shift < 64; shift += kDigitBits) {
    auto digit = [shift](uint64_t value) { return static_cast<size_t>(value >> shift) & (kDigits - 1); };
    std::fill(counts.begin(), counts.end(), 0u);
    for (uint64_t value : *packed) ++counts[digit(value)];
    if (counts[digit(packed->front())] == packed->size()) continue;
    uint32_t start = 0;
    for (uint32_t& count : counts) {
      const uint32_t n = count;
      count = start;
      start += n;
    }
    for (uint64_t value : *packed) other[counts[digit(value)]++] = value;
    packed->swap(other);
  }
}

// The holes become these plus every gap between the extents from `from` to
// the used end, in list order (by length, then position).
ErrorCode set_gaps_as_holes(RecordFileSlot* s, std::vector<RmhndExtent> extents, std::vector<RecordHole> holes,
                            int64_t from) {
  extents.push_back({s->used_end, 1});
  // By position, then length. Both are 32-bit values in every extent a
  // store makes, so each extent sorts as one 64-bit number.
  auto fits = [](int64_t value) { return value >= 0 && value <= int64_t{UINT32_MAX}; };
  if (std::all_of(extents.begin(), extents.end(),
                  [&](const RmhndExtent& extent) { return fits(extent.position) && fits(extent.length); })) {
    std::vector<uint64_t> packed(extents.size());
    for (size_t i = 0; i < extents.size(); ++i) {
      packed[i] = static_cast<uint64_t>(extents[i].position) << 32 | static_cast<uint64_t>(extents[i].length);
    }
    sort_by_position(&packed);
    for (size_t i = 0; i < extents.size(); ++i) {
      extents[i] = {static_cast<int64_t>(packed[i] >> 32), static_cast<int64_t>(packed[i] & UINT32_MAX)};
    }
  } else {
    std::sort(extents.begin(), extents.end(), [](const RmhndExtent& a, const RmhndExtent& b) {
      return a.position != b.position ? a.position < b.position : a.length < b.length;
    });
  }
  int64_t covered = from;
  for (const RmhndExtent& extent : extents) {
    int64_t stop = std::min<int64_t>(extent.position, s->used_end);
    if (stop > covered) holes.push_back({static_cast<int32_t>(covered), static_cast<int32_t>(stop - covered)});
    covered = std::max(covered, extent.position + extent.length);
  }
  std::sort(holes.begin(), holes.end(), [](const RecordHole& a, const RecordHole& b) {
    return a.length != b.length ? a.length < b.length : a.position < b.position;
  });
  return rmhole_set(s, holes.data(), static_cast<int32_t>(holes.size()));
}

// A buffer of up to 256 KB that collects bytes for consecutive positions of
// one file and writes them in large pieces.
class CopyBuffer {
 public:
  CopyBuffer(int32_t wanted) {
    block_ = mem32_alloc_best(kRmhndCopyBufferMin, std::clamp(wanted, kRmhndCopyBufferMin, kRmhndCopyBufferMax));
    if (block_) {
      data_ = static_cast<uint8_t*>(pmem_lock(block_));
      size_ = static_cast<int32_t>(pmem_size(block_));
    }
  }
  ~CopyBuffer() {
    if (block_) pmem_free(block_);
  }
  // Over storage of size bytes that the caller keeps: nothing allocated.
  CopyBuffer(uint8_t* storage, int32_t size) : data_(storage), size_(size) {}
  CopyBuffer(const CopyBuffer&) = delete;
  CopyBuffer& operator=(const CopyBuffer&) = delete;

  bool ok() const { return data_ != nullptr; }
  void start(OpenFileRef file, int64_t position) {
    slot_ = nullptr;
    file_ = file;
    position_ = position;
    fill_ = 0;
  }
  // Writes the slot's file, keeping its account of the file.
  void start(RecordFileSlot* s, int64_t position) {
    start(s->file, position);
    slot_ = s;
  }
  int32_t room() const { return size_ - fill_; }
  uint8_t* tail() { return data_ + fill_; }
  // Counts n bytes put at tail(); writes the buffer out when it is full.
  ErrorCode added(int32_t n) {
    fill_ += n;
    return fill_ == size_ ? write_out() : 0;
  }
  ErrorCode put(const uint8_t* bytes, int64_t n) {
    while (n > 0) {
      int32_t chunk = static_cast<int32_t>(std::min<int64_t>(n, room()));
      std::memcpy(tail(), bytes, static_cast<size_t>(chunk));
      bytes += chunk;
      n -= chunk;
      if (ErrorCode error = added(chunk)) return error;
    }
    return 0;
  }
  // On failure the bytes stay in the buffer: the caller learns what could
  // not be written and where it was going.
  ErrorCode write_out() {
    if (fill_ == 0) return 0;
    if (position_ + fill_ > kRmhndMaxPosition) return ERR_DISK_FULL;
    const int32_t at = static_cast<int32_t>(position_);
    if (ErrorCode error = slot_ ? rmhnd_write_at(slot_, data_, fill_, at) : rmhnd_write_to(file_, data_, fill_, at)) {
      return error;
    }
    position_ += fill_;
    fill_ = 0;
    return 0;
  }
  // The end of what has been written; the buffered bytes go there next.
  int64_t written_end() const { return position_; }
  const uint8_t* pending() const { return data_; }
  int32_t pending_length() const { return fill_; }

 private:
  MemHandle block_ = 0;
  uint8_t* data_ = nullptr;
  int32_t size_ = 0;
  int32_t fill_ = 0;
  RecordFileSlot* slot_ = nullptr;
  OpenFileRef file_{};
  int64_t position_ = 0;
};

// The storage of the saves' write buffer, kept from one save to the next:
// a buffer made anew at every save was zeroed and had its pages faulted in
// each time. Plain memory, never handed out; null when it cannot be had
// (each save asks again).
uint8_t* save_storage() {
  static std::unique_ptr<uint8_t[]> storage;
  if (!storage) storage.reset(new (std::nothrow) uint8_t[kRmhndCopyBufferMax]);
  return storage.get();
}

// Writes every unwritten cached record of the slot at its directory place,
// in file order; each becomes clean (and joins the LRU list when unlocked).
ErrorCode write_unwritten(RecordFileSlot* s) {
  static const uint8_t kZeros[512] = {};
  // The bytes each record puts on the disk: its block, padded with zeros to
  // the entry's length (a fixed-index record keeps its length when its
  // block is shorter), rather than read past the block's end.
  struct Item {
    uint64_t order;  // position (32 bits) above key: the file order, total as keys are unique
    int64_t length;  // 0: nothing to write
    int64_t listed;  // the directory length (0 without an entry), as the cached-bytes total counts it
    // The cached block: an unwritten record's block stays its own until it
    // is marked clean (its entry may move meanwhile; the block goes with it).
    MemHandle block;
    RecordKey key() const { return static_cast<RecordKey>(order); }
    int64_t position() const { return static_cast<int64_t>(order >> 32); }
  };
  std::vector<Item> items;
  const uint16_t last = rmlru_last_entry();
  for (uint16_t n = 1; n <= last; ++n) {
    RecordCacheEntry* e = rmlru_entry(n);
    if (e->key && rmfmt_key_slot(e->key) == s->slot && (e->flags & RMLRU_UNWRITTEN)) {
      RecordDirEntry entry{};
      const bool listed = rmdir_get_entry(e->key, &entry, nullptr);
      const bool data = listed && entry.length > 0 && entry.position != 0 && e->block;
      const uint64_t position = listed ? entry.position : 0;
      items.push_back(
          {position << 32 | e->key, data ? int64_t{entry.length} : 0, listed ? int64_t{entry.length} : 0, e->block});
    }
  }
  // File order.
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.order < b.order; });
  auto put_record = [&](const Item& item, auto&& write) -> ErrorCode {
    PmemLock lock(item.block);
    int64_t have = std::min<int64_t>(pmem_size(item.block), item.length);
    if (ErrorCode error = write(lock.data(), have, item.position())) return error;
    for (int64_t at = have; at < item.length;) {
      int64_t chunk = std::min<int64_t>(sizeof kZeros, item.length - at);
      if (ErrorCode error = write(kZeros, chunk, item.position() + at)) return error;
      at += chunk;
    }
    return 0;
  };
  auto write_direct = [&](const uint8_t* data, int64_t n, int64_t position) {
    return rmhnd_write_at(s, data, static_cast<int32_t>(n), static_cast<int32_t>(position));
  };

  // Records that lie end to end go out together, gathered in a buffer, so
  // that a file written in one pass takes few large writes; so do records
  // apart by a short gap where the file holds only zeros (space not written
  // since the file ended below it), the gap written as the zeros it holds.
  // A record is marked clean only once its bytes are written: after a
  // failed write it stays unwritten, its block stays cached and a later
  // save writes it.
  auto gap_before = [&](size_t j) { return items[j].position() - (items[j - 1].position() + items[j - 1].length); };
  auto joins = [&](size_t j) {
    const int64_t gap = gap_before(j);
    return items[j].length > 0 &&
           (gap == 0 || (gap > 0 && gap <= kZeroGapMax && items[j].position() - gap >= s->zero_from));
  };
  std::unique_ptr<CopyBuffer> buffer;
  std::vector<RecordKey> released;
  std::vector<int64_t> released_lengths;
  released.reserve(items.size());
  released_lengths.reserve(items.size());
  for (size_t i = 0; i < items.size();) {
    size_t end = i + 1;
    if (items[i].length > 0) {
      while (end < items.size() && joins(end)) ++end;
    }
    if (end - i > 1 && !buffer) {
      // Of the size a new buffer would get: smaller when memory is short.
      const auto size = static_cast<int32_t>(
          std::clamp<uint64_t>(mem32_avail_memory(), uint64_t{kRmhndCopyBufferMin}, uint64_t{kRmhndCopyBufferMax}));
      uint8_t* storage = save_storage();
      buffer = storage ? std::make_unique<CopyBuffer>(storage, size) : std::make_unique<CopyBuffer>(kRmhndCopyBufferMax);
      // Without memory for the buffer every record is written on its own.
    }
    if (end - i > 1 && buffer->ok()) {
      buffer->start(s, items[i].position());
      auto gather = [&](const uint8_t* data, int64_t n, int64_t) { return buffer->put(data, n); };
      for (size_t j = i; j < end; ++j) {
        for (int64_t gap = j > i ? gap_before(j) : 0; gap > 0;) {
          const int64_t chunk = std::min<int64_t>(sizeof kZeros, gap);
          if (ErrorCode error = buffer->put(kZeros, chunk)) return error;
          gap -= chunk;
        }
        if (ErrorCode error = put_record(items[j], gather)) return error;
      }
      if (ErrorCode error = buffer->write_out()) return error;
    } else {
      for (size_t j = i; j < end; ++j) {
        if (items[j].length > 0) {
          if (ErrorCode error = put_record(items[j], write_direct)) return error;
        }
      }
    }
    // Clean now; the released ones join the LRU list in file order.
    released.clear();
    released_lengths.clear();
    for (size_t j = i; j < end; ++j) {
      RecordCacheEntry* e = rmlru_entry(rmlru_find(items[j].key()));
      e->flags = static_cast<uint16_t>(e->flags & ~RMLRU_UNWRITTEN);
      if (e->lock_count == 0 && e->block) {
        mem32_set_discardable(e->block, 1);
        released.push_back(items[j].key());
        released_lengths.push_back(items[j].listed);
      }
    }
    rmlru_append_run(released.data(), released_lengths.data(), static_cast<int32_t>(released.size()));
    i = end;
  }
  return 0;
}

// The directory entries that a compaction moves, kept in step with what has
// reached the disk: an entry takes its new place once every byte of it has
// been written there. At a failure each record is then whole at its old
// place, whole at its new one, or, when the failure caught it half-moved,
// gathered into memory and held unwritten at its new place for the next
// save, so that the store in memory never names bytes that are not there.
class Compaction {
 public:
  // kept: the holes before the moved-over ones; moved_over: the holes moved
  // over, by position.
  Compaction(RecordFileSlot* s, std::vector<RecordHole> kept, const std::vector<RecordHole>& moved_over, int64_t start)
      : s_(s), kept_(std::move(kept)), from_(moved_over.front().position) {
    // Every entry past the start moves down by the holes that end at or
    // before it (an entry of length 0, such as the end entry of a
    // fixed-index array, may stand where a hole begins and does not move
    // over it).
    std::vector<int64_t> ends, sums;
    for (const RecordHole& hole : moved_over) {
      total_ += hole.length;
      ends.push_back(int64_t{hole.position} + hole.length);
      sums.push_back(total_);
    }
    int32_t count = rmdir_count(s);
    for (int32_t i = 0; i < count; ++i) {
      RecordDirEntry entry = rmdir_entry_at(s, i);
      if (entry.position == 0 || entry.position < start) continue;
      auto after = std::upper_bound(ends.begin(), ends.end(), int64_t{entry.position});
      if (after == ends.begin()) continue;
      int64_t to = entry.position - sums[static_cast<size_t>(after - ends.begin() - 1)];
      (entry.length > 0 ? moves_ : marks_).push_back({i, entry.position, to, entry.length});
    }
    auto by_from = [](const Move& a, const Move& b) { return a.from < b.from; };
    std::sort(moves_.begin(), moves_.end(), by_from);
    std::sort(marks_.begin(), marks_.end(), by_from);
  }

  int64_t total() const { return total_; }

  // Everything below end has been written: the records that lie wholly
  // there take their new places.
  void written_up_to(int64_t end) {
    while (next_ < moves_.size() && moves_[next_].to + moves_[next_].length <= end) settle(moves_[next_++]);
  }

  // Everything has been written: every entry takes its new place.
  void finish() {
    while (next_ < moves_.size()) settle(moves_[next_++]);
    for (const Move& mark : marks_) settle(mark);
  }

  // After a failure: written is the end of what was written, pending the
  // bytes of the write that failed (their place is now unknown). Returns 0,
  // or the error that left a record nowhere whole (out of memory, or a read
  // failing as well).
  ErrorCode keep_in_step(int64_t written, const uint8_t* pending, int64_t pending_length) {
    const int64_t clobbered = written + pending_length;
    ErrorCode lost = 0;
    std::vector<bool> moved(moves_.size(), false);
    for (size_t i = 0; i < moves_.size(); ++i) {
      const Move& move = moves_[i];
      // Bytes above every write are still where they were.
      if (i < next_) {
        moved[i] = true;
      } else if (move.from < clobbered) {
        if (ErrorCode error = hold(move, written, clobbered, pending)) lost = error;
        settle(move);
        moved[i] = true;
      }
    }
    // An entry without bytes (in a fixed-index array) goes where the record
    // after it went, so that the array's positions keep ascending.
    for (const Move& mark : marks_) {
      auto next = std::lower_bound(moves_.begin(), moves_.end(), mark,
                                   [](const Move& a, const Move& b) { return a.from < b.from; });
      if (next != moves_.end() && moved[static_cast<size_t>(next - moves_.begin())]) settle(mark);
    }
    rebuild_holes();
    return lost;
  }

 private:
  struct Move {
    int32_t index;  // in the directory
    int64_t from;
    int64_t to;
    int64_t length;
  };

  void settle(const Move& move) {
    RecordDirEntry entry = rmdir_entry_at(s_, move.index);
    entry.position = static_cast<uint32_t>(move.to);
    rmdir_set_entry_at(s_, move.index, entry);
  }

  // Makes the cache hold the record's bytes, unwritten: its cached block
  // when it has one, else its bytes gathered from the new place (what was
  // written), the failed write's buffer and the old place (what no write
  // reached).
  ErrorCode hold(const Move& move, int64_t written, int64_t clobbered, const uint8_t* pending) {
    RecordDirEntry entry = rmdir_entry_at(s_, move.index);
    uint16_t number = rmdir_is_fixed(s_) ? static_cast<uint16_t>(move.index + 1) : entry.number;
    RecordKey key = rmfmt_key(s_->slot, number);
    if (uint16_t n = rmlru_find(key)) {
      RecordCacheEntry* e = rmlru_entry(n);
      if (!e->block) return 0;  // reserved: no bytes yet
      if (!pmem_is_discarded(e->block)) {
        rmlru_unlink(n);
        e->flags = static_cast<uint16_t>(e->flags | RMLRU_UNWRITTEN);
        mem32_set_discardable(e->block, 0);
        return 0;
      }
      rmlru_discard_entry(n);
    }
    const int32_t length = static_cast<int32_t>(move.length);
    MemHandle block = mem32_alloc(length, MEM32_MOVABLE);
    if (!block) return ERR_OUT_OF_MEMORY;
    ErrorCode error = 0;
    {
      PmemLock lock(block);
      uint8_t* out = lock.data();
      const int64_t at_new = std::clamp<int64_t>(written - move.to, 0, length);
      const int64_t in_buffer = std::clamp<int64_t>(clobbered - move.from, at_new, length);
      if (at_new > 0) error = rmhnd_read_at(s_, out, static_cast<int32_t>(at_new), static_cast<int32_t>(move.to));
      if (!error && in_buffer > at_new) {
        std::memcpy(out + at_new, pending + (move.to + at_new - written), static_cast<size_t>(in_buffer - at_new));
      }
      if (!error && length > in_buffer) {
        error = rmhnd_read_at(s_, out + in_buffer, static_cast<int32_t>(length - in_buffer),
                              static_cast<int32_t>(move.from + in_buffer));
      }
    }
    uint16_t n = error ? 0 : rmlru_insert(key);
    if (!n) {
      pmem_free(block);
      return error ? error : ERR_OUT_OF_MEMORY;
    }
    RecordCacheEntry* e = rmlru_entry(n);
    e->block = block;
    e->lock_count = 0;
    e->flags = RMLRU_UNWRITTEN;
    rmlru_add_bytes(length);
    return 0;
  }

  // The holes from the first moved-over one to the used end are the gaps
  // between the records as they now lie; the holes before it stay.
  void rebuild_holes() {
    std::vector<RmhndExtent> extents;
    int32_t count = rmdir_count(s_);
    for (int32_t i = 0; i < count; ++i) {
      RecordDirEntry entry = rmdir_entry_at(s_, i);
      if (entry.length > 0 && entry.position >= from_) extents.push_back({entry.position, entry.length});
    }
    set_gaps_as_holes(s_, std::move(extents), kept_, from_);
  }

  RecordFileSlot* s_;
  std::vector<RecordHole> kept_;
  int64_t from_;
  int64_t total_ = 0;
  std::vector<Move> moves_;  // records with bytes, by old place
  std::vector<Move> marks_;  // entries without bytes
  size_t next_ = 0;
};

void clear_own_bits(RecordFileSlot* s) { rmdir_clear_flags(s, RMFMT_ENTRY_OWN); }

ErrorCode write_header(OpenFileRef file, const RecordFileHeader& header, int32_t base) {
  uint8_t bytes[RMFMT_HEADER_SIZE];
  rmfmt_write_header(header, bytes);
  return rmhnd_write_to(file, bytes, RMFMT_HEADER_SIZE, base);
}

// Writes the stamp where the store is. The handler writes it where it finds
// stores (the file's start, or where an executable's header says); a store
// placed at the end of another file lies elsewhere, and its stamp is
// written at its own base with what the handler would write there, so
// that the host file's own bytes are never touched.
ErrorCode write_stamp(RecordFileSlot* s) {
  int32_t base = -1, generation = 0;
  s->stamp_handler(VERSION_MODE_CHECK, s->file, &base, s->stamp_kind, &generation);
  if (base == s->base) return s->stamp_handler(VERSION_MODE_WRITE, s->file, &base, s->stamp_kind, &generation);
  if (ErrorCode error = s->stamp_handler(VERSION_MODE_CHECK, OpenFileRef{}, &base, s->stamp_kind, &generation)) {
    return error;
  }
  uint32_t kind = s->stamp_kind;
  uint32_t version = version_get_program();
  return version_check_stamp(VERSION_MODE_WRITE, s->file, s->base - RMFMT_STAMP_AREA, &kind, &version, generation,
                             &generation);
}

// Writes everything up to the commit: the stamp, the unwritten records, the
// compaction asked for and the directory; the end is trimmed.
ErrorCode write_before_commit(RecordFileSlot* s, int32_t mode, bool* wrote_fixed) {
  if (ErrorCode error = write_stamp(s)) return error;
  s->header.version = RMFMT_VERSION_CURRENT;
  if (ErrorCode error = write_unwritten(s)) return error;
  if (mode == RMHND_COMPACT_NEW_SPACE || mode == RMHND_COMPACT_WHOLE) {
    if (ErrorCode error = rmhnd_compact(s, mode)) return error;
  }

  if (s->header.directory_size != 0) {
    ErrorCode error = 0;
    if (s->header.directory_position == 0) {
      error = rmdir_write(s, static_cast<int32_t>(s->header.directory_size));
    } else if (s->flags & RMHND_WRITE_FIXED) {
      error = rmdir_write_fixed(s);
      *wrote_fixed = error == 0;
    } else {
      error = rmdir_write_in_place(s);
    }
    if (error) return error;
  }
  rmhnd_trim_end(s);
  return 0;
}

ErrorCode save(RecordFileSlot* s, int32_t mode) {
  // From the first write of a save on, the file is the saved state's.
  rmhnd_stop_keeping(s);
  bool wrote_fixed = false;
  ErrorCode error = write_before_commit(s, mode, &wrote_fixed);
  // The size the file is left with does not depend on how far it grew
  // ahead, after a failure too.
  ErrorCode cut = cut_back(s);
  if (error || cut) return error ? error : cut;
  s->header.data_size = static_cast<uint32_t>(s->used_end - s->header.directory_size - s->base - RMFMT_HEADER_SIZE);
  s->header.record_bytes = s->header.data_size - s->header.free_bytes;

  // Commit: everything the header names is on the disk before the header.
  if ((error = fs_flush(s->file))) return error;
  RecordFileHeader stored = s->header;
  stored.used_end = static_cast<uint32_t>(s->used_end);
  if (wrote_fixed) stored.flags |= RMFMT_HEADER_FIXED_INDEX;
  if ((error = write_header(s->file, stored, s->base))) return error;
  if ((error = fs_flush(s->file))) return error;

  s->header.used_end = stored.used_end;
  s->flags = static_cast<uint16_t>((s->flags & ~RMHND_MODIFIED) | RMHND_SAVED);
  s->committed_size = s->used_end;
  // The holes of the committed state; the directory just written counts as
  // occupied and is never written over before the next save.
  error = rmhnd_build_holes(s, 0, 0);
  clear_own_bits(s);
  rmhnd_purge_clean(s->slot);
  s->header.directory_position = 0;
  return error;
}

}  // namespace

ErrorCode rmhnd_read_at(RecordFileSlot* s, void* buffer, int32_t length, int32_t position) {
  if (length <= 0) return 0;
  if (!has_file(s->file)) return ERR_SHORT_READ;
  int32_t done = fs_read_at(s->file, buffer, length, FS_FROM_START, position);
  if (done == length) return 0;
  if (done < 0) return layer_error(ERR_SHORT_READ);
  fs_take_last_error();
  return ERR_SHORT_READ;
}

ErrorCode rmhnd_write_to(OpenFileRef file, const void* buffer, int32_t length, int32_t position) {
  if (length <= 0) return 0;
  if (!has_file(file)) return ERR_DISK_FULL;
  if (fs_write_at(file, buffer, length, FS_FROM_START, position) == length) return 0;
  return layer_error(ERR_DISK_FULL);
}

ErrorCode rmhnd_write_at(RecordFileSlot* s, const void* buffer, int32_t length, int32_t position) {
  if (length > 0) rmhnd_keep_before_write(s, position, length);
  ErrorCode error = rmhnd_write_to(s->file, buffer, length, position);
  if (length > 0) note_written(s, int64_t{position} + length, error != 0);
  return error;
}

ErrorCode rmhnd_grow(RecordFileSlot* s, int32_t n) {
  if (n == 0 || (s->flags & RMHND_READONLY)) return 0;
  int64_t end = std::max<int64_t>(int64_t{s->used_end} + n, s->committed_size);
  if (end > kRmhndMaxPosition) return ERR_DISK_FULL;
  if (has_file(s->file) && n > 0) {
    if (ErrorCode error = extend_file(s, end)) return error;
  }
  s->used_end = static_cast<int32_t>(end);
  return 0;
}

ErrorCode rmhnd_build_holes(RecordFileSlot* s, int32_t extra_position, int32_t extra_length) {
  std::vector<RmhndExtent> extents;
  int32_t count = 0;
  const uint8_t* bytes = rmdir_block_entries(s, &count);
  extents.reserve(static_cast<size_t>(count) + 4);
  // The gaps do not depend on the entries' order.
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* at = bytes + static_cast<size_t>(i) * RMFMT_ENTRY_SIZE;
    const uint32_t length = rmfmt_get32(at + offsetof(RecordDirEntry, length));
    if (length > 0) extents.push_back({rmfmt_get32(at + offsetof(RecordDirEntry, position)), length});
  }
  if (s->header.directory_position != 0 && s->header.directory_size > 0) {
    extents.push_back({s->header.directory_position, s->header.directory_size});
  }
  if (extra_length > 0) extents.push_back({extra_position, extra_length});
  extents.push_back({0, int64_t{s->base} + RMFMT_HEADER_SIZE});
  return set_gaps_as_holes(s, std::move(extents), {}, 0);
}

ErrorCode rmhnd_read_header(RecordFileSlot* s) {
  int64_t file_size = s->committed_size;
  uint8_t bytes[RMFMT_HEADER_SIZE];
  if (ErrorCode error = rmhnd_read_at(s, bytes, RMFMT_HEADER_SIZE, s->base)) return error;
  swap_record(bytes, RMFMT_SWAP_HEADER);
  RecordFileHeader h;
  rmfmt_read_header(bytes, &h);
  if (h.version < RMFMT_VERSION_OLDEST) return ERR_FORMAT_TOO_OLD;
  if (h.version > RMFMT_VERSION_CURRENT) return ERR_FORMAT_TOO_NEW;
  int64_t data_start = int64_t{s->base} + RMFMT_HEADER_SIZE;
  int64_t used_end = h.used_end;
  if (h.reserved_word != 0 || used_end > file_size || used_end < data_start) return ERR_FILE_DAMAGED;
  if (h.version == RMFMT_VERSION_CURRENT) {
    if (int64_t{h.directory_position} + h.directory_size > used_end) return ERR_FILE_DAMAGED;
  } else if (data_start + h.data_size + h.directory_size != used_end) {
    return ERR_FILE_DAMAGED;
  }
  s->header = h;
  s->committed_size = s->used_end = static_cast<int32_t>(used_end);

  int32_t read_position = 0, read_size = 0;
  if (ErrorCode error = rmdir_read(s, &read_position, &read_size)) return error;
  if (s->flags & RMHND_READONLY) return 0;
  if (ErrorCode error = rmhnd_build_holes(s, read_position, read_size)) return error;
  // The directory the file's header names is never written over: the one
  // in memory goes to fresh space now.
  if (s->header.directory_size > 0) return rmdir_write(s, static_cast<int32_t>(s->header.directory_size));
  return 0;
}

ErrorCode rmhnd_bind_slot(SpecRoot* spec, OpenFileRef file, int32_t slot, int32_t open_flags, StampHandler handler,
                          uint32_t kind, int32_t allow_empty) {
  if (slot < 1 || slot > RMHND_SLOT_COUNT) return set_error(ERR_OUT_OF_MEMORY);
  // A slot in use keeps its file: binding over it would serve the old
  // file's cached records as the new file's.
  if (rmhnd_slots[slot].flags & RMHND_OPEN) return set_error(ERR_INVALID_ARGUMENT);
  if (!handler) return set_error(ERR_INVALID_ARGUMENT);
  if (!rmlru_ready()) return set_error(ERR_OUT_OF_MEMORY);
  RecordFileSlot* s = &rmhnd_slots[slot];
  *s = RecordFileSlot{};
  int32_t size = 0;
  s->block_size = kMaxBlockSize;
  if (has_file(file)) {
    size = fs_get_open_size(file);
    if (size < 0) return set_error(layer_error(ERR_FILE_DAMAGED));
    s->block_size = block_size_of(spec);
    if (!fs_get_file_time(file, &s->file_time)) s->file_time = 0;
  }
  fs_take_last_error();

  bool creating = (open_flags & RMHND_OPEN_CREATE) != 0;
  int32_t base = 0, generation = 0;
  ErrorCode error = handler(creating ? VERSION_MODE_CREATE : VERSION_MODE_CHECK, file, &base, kind, &generation);
  if (error) {
    if (size != 0 || !allow_empty) {
      *s = RecordFileSlot{};
      return set_error(error);
    }
    // An empty file becomes a new store; its stamp is written by the save.
    error = handler(VERSION_MODE_CHECK, OpenFileRef{}, &base, kind, &generation);
    if (error) {
      *s = RecordFileSlot{};
      return set_error(error);
    }
    creating = true;
  }
  if (base < RMFMT_STAMP_AREA || int64_t{base} + RMFMT_HEADER_SIZE > kRmhndMaxPosition) {
    *s = RecordFileSlot{};
    return set_error(ERR_FILE_DAMAGED);
  }

  s->flags = RMHND_OPEN;
  if (!(open_flags & RMHND_OPEN_WRITABLE)) s->flags |= RMHND_READONLY;
  if (open_flags & RMHND_OPEN_WRITE_THROUGH) s->flags |= RMHND_WRITE_THROUGH;
  if (open_flags & RMHND_OPEN_REUSE_ALL) s->flags |= RMHND_REUSE_ALL;
  rmhnd_kept[slot].keeping = (open_flags & RMHND_OPEN_WRITABLE) && has_file(file);
  s->slot = static_cast<int16_t>(slot);
  s->file = file;
  s->committed_size = size;
  s->used_end = size;
  s->stamp_handler = handler;
  s->stamp_kind = kind;
  s->generation = generation;
  s->base = base;
  s->file_size = s->block_end = size;
  // The stamp and the header are written outside the slot's account.
  s->zero_from = std::max<int64_t>(size, int64_t{base} + RMFMT_HEADER_SIZE);
  if (spec && !fspglue_is_memory_spec(spec)) s->spec = fspglue_copy_spec(spec);

  if (!creating && size > 0) {
    error = rmhnd_read_header(s);
  } else if (s->flags & RMHND_READONLY) {
    error = ERR_FILE_DAMAGED;
  } else {
    s->header = RecordFileHeader{};
    s->header.version = RMFMT_VERSION_CURRENT;
    s->flags |= RMHND_MODIFIED;
    int64_t grow = int64_t{base} + RMFMT_HEADER_SIZE - s->used_end;
    error = grow > 0 ? rmhnd_grow(s, static_cast<int32_t>(grow)) : 0;
  }
  if (error) {
    release_slot(s);
    return set_error(error);
  }
  return set_error(0);
}

ErrorCode rmhnd_open_file(SpecRoot* spec, int32_t slot, int32_t open_flags, StampHandler handler, uint32_t kind,
                          int32_t allow_empty) {
  set_error(0);
  if (slot < 1 || slot > RMHND_SLOT_COUNT) return set_error(ERR_OUT_OF_MEMORY);
  if (rmhnd_slots[slot].flags & RMHND_OPEN) return set_error(ERR_INVALID_ARGUMENT);
  OpenFileRef file{};
  bool created = false;
  if (spec) {
    // A packaged piece is an executable: it is only ever read.
    if (is_exe(spec)) open_flags &= ~RMHND_OPEN_WRITABLE;
    bool store_writable = (open_flags & RMHND_OPEN_WRITABLE) != 0;
    int32_t mode = store_writable ? FS_MODE_READ_WRITE : FS_MODE_READ;
    file = fs_open_file(spec, mode);
    if (!has_file(file)) {
      ErrorCode error = layer_error(kRmhndErrFileNotFound);
      if (!store_writable || (error != kRmhndErrFileNotFound && error != kRmhndErrPathNotFound)) return set_error(error);
      if (ErrorCode created_error = fs_create_file(spec)) return set_error(created_error);
      created = true;
      file = fs_open_file(spec, mode);
      if (!has_file(file)) {
        error = layer_error(kRmhndErrFileNotFound);
        fs_delete_file(spec);
        return set_error(error);
      }
    }
  }
  ErrorCode error = rmhnd_bind_slot(spec, file, slot, open_flags, handler, kind, allow_empty);
  if (error && has_file(file)) {
    fs_close_file(file);
    if (fspglue_is_memory_spec(spec)) {
      // A memory file's bytes go back to its spec, whose owner frees them.
      MemHandle old_block = 0, block = 0;
      int32_t length = 0, capacity = 0;
      fspglue_get_memory_block(spec, &old_block, &length, &capacity);
      if (fs_take_memory_block(file, &block, &length) == 0) fspglue_set_memory_block(spec, block, length, capacity);
    } else if (created) {
      fs_delete_file(spec);
    }
    fs_take_last_error();
  }
  return set_error(error);
}

ErrorCode rmhnd_set_stamp(int32_t slot, StampHandler handler, uint32_t kind) {
  RecordFileSlot* s = rmhnd_slot(slot);
  if (!s || !handler) return ERR_INVALID_ARGUMENT;
  s->stamp_handler = handler;
  s->stamp_kind = kind;
  // Asked without a file, a handler knows its generation but not where an
  // executable's store lies: the base position stays.
  int32_t base = 0, generation = s->generation;
  if (handler(VERSION_MODE_CHECK, OpenFileRef{}, &base, kind, &generation) == 0) s->generation = generation;
  return 0;
}

ErrorCode rmhnd_close_file(int32_t slot) {
  RecordFileSlot* s = rmhnd_slot(slot);
  if (!s) return record_last_error();
  ErrorCode error = 0;
  // Cached pictures are keyed by record keys, which name another file's
  // records once the slot is reused.
  core_hooks.cache_flush();
  rmlru_drop_slot(slot, false);
  if (has_file(s->file)) {
    if (writable(s)) error = rmhnd_leave_as_saved(s, true);
    if (ErrorCode closed = fs_close_file(s->file)) error = error ? error : closed;
    fs_take_last_error();
  }
  release_slot(s);
  return set_error(error);
}

void rmhnd_keep_written(int32_t slot) {
  if (RecordFileSlot* s = rmhnd_slot(slot)) rmhnd_stop_keeping(s);
}

void rmhnd_close_all() {
  core_hooks.cache_flush();
  for (int32_t slot = 1; slot <= RMHND_SLOT_COUNT; ++slot) {
    RecordFileSlot* s = &rmhnd_slots[slot];
    if ((s->flags & RMHND_OPEN) && has_file(s->file)) {
      if (writable(s)) rmhnd_leave_as_saved(s, true);
      fs_close_file(s->file);
      fs_take_last_error();
    }
    release_slot(s);
  }
  rmlru_free();
}

int32_t rmhnd_same_file_writable(int32_t slot, SpecRoot* spec) {
  RecordFileSlot* s = rmhnd_slot(slot);
  if (!s || !has_file(s->file) || !s->spec || !spec || !fspglue_same_file(s->spec, spec)) return 2;
  return (s->flags & RMHND_READONLY) ? 0 : 1;
}

OpenFileRef rmhnd_get_handle(int32_t slot) {
  RecordFileSlot* s = rmhnd_slot(slot);
  return s ? s->file : OpenFileRef{};
}

int32_t rmhnd_is_readonly(int32_t slot) {
  RecordFileSlot* s = rmhnd_slot(slot);
  return s && (s->flags & RMHND_READONLY) ? 1 : 0;
}

int32_t rmhnd_get_size(int32_t slot) {
  RecordFileSlot* s = rmhnd_slot(slot);
  return s ? s->committed_size : -1;
}

int32_t rmhnd_free_disk_space(int32_t slot) {
  RecordFileSlot* s = rmhnd_slot(slot);
  if (!s || !has_file(s->file)) return -1;
  return fs_open_free_space(s->file);
}

void rmhnd_end_reuse_all(int32_t slot) {
  if (RecordFileSlot* s = rmhnd_slot(slot)) s->flags = static_cast<uint16_t>(s->flags & ~RMHND_REUSE_ALL);
}

void rmhnd_purge_clean(int32_t slot) {
  if (rmhnd_slot(slot)) rmlru_drop_slot(slot, true);
}

int64_t rmhnd_get_cached_bytes() { return rmlru_total_bytes(); }

ErrorCode rmhnd_flush(int32_t slot, int32_t mode) {
  set_error(0);
  RecordFileSlot* s = rmhnd_slot(slot);
  if (!s || (s->flags & RMHND_READONLY) || !(s->flags & RMHND_MODIFIED) || !has_file(s->file)) return 0;
  if (s->save_refused) return set_error(s->save_refused);
  return set_error(save(s, mode));
}

void rmhnd_trim_end(RecordFileSlot* s) {
  RecordHole hole{};
  if (!rmhole_take_reaching(s, s->used_end, &hole)) return;
  // The used end never goes below the committed size; what lies between
  // the hole's start and the committed size stays a hole.
  s->used_end = std::max(hole.position, s->committed_size);
  if (hole.position < s->used_end) rmhole_add(s, hole.position, s->used_end - hole.position);
}

ErrorCode rmhnd_compact(RecordFileSlot* s, int32_t mode) {
  int64_t start = 0;
  if (mode == RMHND_COMPACT_NEW_SPACE) {
    start = std::max<int64_t>(int64_t{s->base} + RMFMT_HEADER_SIZE, s->committed_size);
  } else if (mode == RMHND_COMPACT_WHOLE) {
    start = int64_t{s->base} + RMFMT_HEADER_SIZE;
  } else {
    return 0;
  }
  // Until the first byte is written a failure puts the space back as it was
  // (the whole-file mode must not leave the saved state's space free).
  std::vector<RecordHole> holes_before = rmhole_list(s);
  const uint32_t directory_before = s->header.directory_position;
  auto undo = [&](ErrorCode error) {
    rmhole_set(s, holes_before.data(), static_cast<int32_t>(holes_before.size()));
    s->header.directory_position = directory_before;
    return error;
  };
  if (mode == RMHND_COMPACT_WHOLE) {
    if (ErrorCode error = rmhnd_build_holes(s, 0, 0)) return undo(error);
  }
  if (s->header.directory_position != 0) {
    rmhole_add(s, static_cast<int32_t>(s->header.directory_position), static_cast<int32_t>(s->header.directory_size));
    s->header.directory_position = 0;
  }
  rmhole_sort_by_position(s);
  int32_t first = 0;
  while (first < s->hole_count && rmhole_get(s, first).position < start) ++first;
  if (first >= s->hole_count) return 0;

  // The holes to move over must lie apart, in order, inside the used area.
  std::vector<RecordHole> moved_over;
  for (int32_t j = first; j < s->hole_count; ++j) {
    RecordHole hole = rmhole_get(s, j);
    int64_t limit = j + 1 < s->hole_count ? rmhole_get(s, j + 1).position : s->used_end;
    if (int64_t{hole.position} + hole.length > limit) return undo(ERR_FILE_DAMAGED);
    moved_over.push_back(hole);
  }
  CopyBuffer buffer(static_cast<int32_t>(std::min<int64_t>(kRmhndCopyBufferMax, s->used_end - start)));
  if (!buffer.ok()) return undo(ERR_OUT_OF_MEMORY);

  std::vector<RecordHole> kept = rmhole_list(s);
  kept.resize(static_cast<size_t>(first));
  Compaction plan(s, std::move(kept), moved_over, start);
  buffer.start(s, moved_over.front().position);
  ErrorCode error = 0;
  for (size_t j = 0; j < moved_over.size() && !error; ++j) {
    int64_t from = int64_t{moved_over[j].position} + moved_over[j].length;
    int64_t to = j + 1 < moved_over.size() ? moved_over[j + 1].position : s->used_end;
    while (from < to) {
      int32_t chunk = static_cast<int32_t>(std::min<int64_t>(to - from, buffer.room()));
      if ((error = rmhnd_read_at(s, buffer.tail(), chunk, static_cast<int32_t>(from)))) break;
      from += chunk;
      if ((error = buffer.added(chunk))) break;
      plan.written_up_to(buffer.written_end());
    }
  }
  if (!error) error = buffer.write_out();
  if (error) {
    // The buffer still holds what could not be written; the writes before
    // it are on the disk.
    if (ErrorCode lost = plan.keep_in_step(buffer.written_end(), buffer.pending(), buffer.pending_length())) {
      s->save_refused = lost;
    }
    return error;
  }
  plan.finish();

  s->used_end = static_cast<int32_t>(s->used_end - plan.total());
  while (s->hole_count > first) rmhole_remove(s, s->hole_count - 1);
  if ((error = set_file_size(s, s->used_end))) return error;
  s->block_end = s->used_end;
  return 0;
}

ErrorCode rmhnd_copy_to_file(int32_t slot, OpenFileRef target, int32_t switch_flag) {
  return rmhnd_copy_and_switch(slot, target, switch_flag, nullptr, nullptr);
}

ErrorCode rmhnd_copy_and_switch(int32_t slot, OpenFileRef target, int32_t switch_flag, RmhndBeforeSwitch before_switch,
                                void* data) {
  set_error(0);
  RecordFileSlot* s = rmhnd_slot(slot);
  if (!s || !has_file(target)) return set_error(ERR_INVALID_ARGUMENT);
  bool fixed = rmdir_is_fixed(s);
  int32_t count = fixed ? std::max(rmdir_count(s) - 1, 0) : rmdir_count(s);
  int64_t dir_size = int64_t{count} * RMFMT_ENTRY_SIZE;
  MemHandle copy = mem32_alloc(static_cast<int32_t>(dir_size), MEM32_MOVABLE | MEM32_ZEROINIT);
  if (!copy) return set_error(ERR_OUT_OF_MEMORY);
  RecordFileHeader header = s->header;

  auto fail = [&](ErrorCode error) {
    pmem_free(copy);
    return set_error(error);
  };
  int32_t base = 0, generation = 0;
  if (ErrorCode error = s->stamp_handler(VERSION_MODE_CREATE, target, &base, s->stamp_kind, &generation)) {
    return fail(error);
  }
  if (base < RMFMT_STAMP_AREA || int64_t{base} + RMFMT_HEADER_SIZE > kRmhndMaxPosition) return fail(ERR_FILE_DAMAGED);
  if (ErrorCode error = write_header(target, header, base)) return fail(error);

  CopyBuffer buffer(kRmhndCopyBufferMax);
  if (!buffer.ok()) return fail(ERR_OUT_OF_MEMORY);
  int64_t position = int64_t{base} + RMFMT_HEADER_SIZE;
  buffer.start(target, position);
  for (int32_t i = 0; i < count; ++i) {
    RecordDirEntry entry = rmdir_entry_at(s, i);
    if (fixed) entry.number = static_cast<uint16_t>(i + 1);
    RecordKey key = rmfmt_key(slot, entry.number);
    uint16_t n = rmlru_find(key);
    MemHandle block = n ? rmlru_entry(n)->block : 0;
    bool cached = block && !pmem_is_discarded(block);
    int64_t length = cached ? std::min<int64_t>(entry.length, pmem_size(block)) : entry.length;
    if (position + length > kRmhndMaxPosition) return fail(ERR_DISK_FULL);
    if (cached) {
      PmemLock lock(block);
      if (ErrorCode error = buffer.put(lock.data(), length)) return fail(error);
    } else {
      for (int64_t at = 0; at < length;) {
        int32_t chunk = static_cast<int32_t>(std::min<int64_t>(length - at, buffer.room()));
        if (ErrorCode error = rmhnd_read_at(s, buffer.tail(), chunk, static_cast<int32_t>(entry.position + at))) {
          return fail(error);
        }
        at += chunk;
        if (ErrorCode error = buffer.added(chunk)) return fail(error);
      }
    }
    RecordDirEntry copied = entry;
    copied.flags = static_cast<uint16_t>(entry.flags & ~RMFMT_ENTRY_OWN);
    copied.position = length > 0 ? static_cast<uint32_t>(position) : 0;
    copied.length = static_cast<uint32_t>(length);
    rmfmt_write_entry(copied, static_cast<uint8_t*>(pmem_address(copy)) + static_cast<size_t>(i) * RMFMT_ENTRY_SIZE);
    position += length;
    if (cached) {
      RecordCacheEntry* e = rmlru_entry(n);
      // Until the switch the source file still needs its unwritten records
      // at its next save; they stay unwritten.
      if (e->lock_count == 0 && !(e->flags & (RMLRU_UNWRITTEN | RMLRU_RESERVED))) {
        mem32_set_discardable(block, 1);
        rmlru_append(n);
      }
    }
  }
  if (ErrorCode error = buffer.write_out()) return fail(error);
  if (position + dir_size > kRmhndMaxPosition) return fail(ERR_DISK_FULL);
  {
    PmemLock lock(copy);
    if (ErrorCode error = rmhnd_write_to(target, lock.data(), static_cast<int32_t>(dir_size), static_cast<int32_t>(position))) {
      return fail(error);
    }
  }
  int64_t end = position + dir_size;
  header.version = RMFMT_VERSION_CURRENT;
  header.used_end = static_cast<uint32_t>(end);
  header.directory_position = count > 0 ? static_cast<uint32_t>(position) : 0;
  header.directory_size = static_cast<uint32_t>(dir_size);
  header.entry_count = static_cast<uint32_t>(count);
  header.free_bytes = 0;
  header.data_size = header.record_bytes = static_cast<uint32_t>(end - base - dir_size - RMFMT_HEADER_SIZE);
  header.flags = static_cast<uint16_t>(header.flags & ~RMFMT_HEADER_FIXED_INDEX);
  if (ErrorCode error = fs_flush(target)) return fail(error);
  if (ErrorCode error = write_header(target, header, base)) return fail(error);
  if (ErrorCode error = fs_flush(target)) return fail(error);

  if (!switch_flag) {
    pmem_free(copy);
    return set_error(0);
  }
  if (before_switch) {
    if (ErrorCode error = before_switch(data)) return fail(error);
  }
  // The copy holds every record now: the cached ones need no more writing.
  for (int32_t i = 0; i < count; ++i) {
    RecordDirEntry entry = rmdir_entry_at(s, i);
    if (fixed) entry.number = static_cast<uint16_t>(i + 1);
    uint16_t n = rmlru_find(rmfmt_key(slot, entry.number));
    if (!n) continue;
    RecordCacheEntry* e = rmlru_entry(n);
    if (!(e->flags & RMLRU_UNWRITTEN)) continue;
    e->flags = static_cast<uint16_t>(e->flags & ~RMLRU_UNWRITTEN);
    if (e->lock_count == 0 && !(e->flags & RMLRU_RESERVED) && e->block && !pmem_is_discarded(e->block)) {
      mem32_set_discardable(e->block, 1);
      rmlru_append(n);
    }
  }
  // The slot goes on in the copy; the old file gets back its saved size
  // and, unless saved since the open, its file time. What was written into
  // its free space since the open stays there: its saved state does not
  // use those bytes.
  if (writable(s)) rmhnd_leave_as_saved(s, false);
  fs_close_file(s->file);
  fs_take_last_error();
  rmhole_clear(s);
  if (s->directory) pmem_free(s->directory);
  // The slot now answers for the target: its spec and its volume's block
  // size.
  if (s->spec) fspglue_free_spec(s->spec);
  s->spec = fs_open_file_spec(target);
  s->block_size = block_size_of(s->spec);
  s->file = target;
  s->flags = static_cast<uint16_t>(s->flags & ~(RMHND_READONLY | RMHND_MODIFIED));
  s->directory = copy;
  s->directory_capacity = static_cast<int32_t>(pmem_size(copy));
  s->header = header;
  s->header.directory_position = 0;
  rmdir_take_stored(s);
  s->used_end = s->committed_size = static_cast<int32_t>(end);
  s->file_size = fs_get_open_size(target);
  s->block_end = s->file_size >= 0 ? s->file_size : end;
  s->zero_from = s->file_size >= 0 ? s->file_size : kRmhndMaxPosition;
  s->base = base;
  s->last_number = 0;
  rmhnd_purge_clean(slot);
  if (!fs_get_file_time(target, &s->file_time)) s->file_time = 0;
  fs_take_last_error();
  return set_error(0);
}
