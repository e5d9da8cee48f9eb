// StringPool: offset-addressed zero-terminated strings in one block.
//
// The header's used length is rewritten after every change; the bytes from
// the used length to the end of the block are slack and kept zero. Growth
// happens only when a gap would reach the end of the block, and then adds
// the gap plus 2048 bytes, so a run of additions costs few reallocations.
// `data` follows the block whenever a resize moves a locked pool.
#include "core/strpool.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/mem32.h"

namespace {

constexpr uint32_t kHeader = STRPOOL_FIRST_OFFSET;
constexpr uint32_t kSlack = 2048;         // spare bytes after a growth
constexpr int64_t kStrpoolMaxBlock = INT32_MAX;  // mem32 sizes are i32

unsigned char* strpool_base_of(const StringPool* pool) {
  return static_cast<unsigned char*>(pmem_address(pool->block));
}

uint32_t get_u32(const unsigned char* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void put_u32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i, v >>= 8) p[i] = static_cast<unsigned char>(v);
}

size_t block_size(const StringPool* pool) { return pool && pool->block ? pmem_size(pool->block) : 0; }

// The used length as every operation sees it: the stored word clamped to
// 8 … block size (less an open gap). A block too small for the header
// reads as empty.
uint32_t used_of(const StringPool* pool) {
  size_t size = block_size(pool);
  if (size < kHeader + size_t{pool->gap}) return kHeader;
  uint32_t stored = get_u32(strpool_base_of(pool) + 4);
  return static_cast<uint32_t>(std::clamp<size_t>(stored, kHeader, size - pool->gap));
}

void set_used(StringPool* pool, uint32_t used) { put_u32(strpool_base_of(pool) + 4, used); }

// The block address of the byte at a string offset, past an open gap.
unsigned char* byte_at(const StringPool* pool, uint32_t offset) {
  return strpool_base_of(pool) + offset + (pool->gap && offset >= pool->gap_at ? pool->gap : 0);
}

// The bytes [offset, end) of the strings as at most two runs of the block:
// fn(address, length) for each, in order, until it answers false.
template <typename F>
void for_runs(const StringPool* pool, uint32_t offset, uint32_t end, F fn) {
  if (pool->gap && offset < pool->gap_at && end > pool->gap_at) {
    if (!fn(byte_at(pool, offset), pool->gap_at - offset)) return;
    offset = pool->gap_at;
  }
  if (end > offset) fn(byte_at(pool, offset), end - offset);
}

// Bytes of the string at the offset with its zero; a string that reaches
// the used length unterminated ends there. 0 for an offset outside the strings.
uint32_t size_at(const StringPool* pool, uint32_t offset) {
  uint32_t used = used_of(pool);
  if (offset < kHeader || offset >= used || block_size(pool) < size_t{used} + pool->gap) return 0;
  uint32_t length = 0;
  bool ended = false;
  for_runs(pool, offset, used, [&](const unsigned char* p, uint32_t n) {
    const void* zero = std::memchr(p, 0, n);
    length += zero ? static_cast<uint32_t>(static_cast<const unsigned char*>(zero) - p) + 1 : n;
    ended = zero != nullptr;
    return !ended;
  });
  return length;
}

// Copies n bytes into the strings at the offset.
void copy_in(StringPool* pool, uint32_t offset, const void* from, uint32_t n) {
  const auto* source = static_cast<const unsigned char*>(from);
  for_runs(pool, offset, offset + n, [&](unsigned char* p, uint32_t k) {
    std::memcpy(p, source, k);
    source += k;
    return true;
  });
}

// Closes an open gap: the strings after it move down, the bytes freed at
// the end become zero slack again.
void close_kept_gap(StringPool* pool) {
  if (!pool->gap) return;
  const uint32_t used = used_of(pool);
  unsigned char* bytes = strpool_base_of(pool);
  std::memmove(bytes + pool->gap_at, bytes + pool->gap_at + pool->gap, used - pool->gap_at);
  std::memset(bytes + used, 0, pool->gap);
  pool->gap = 0;
  pool->gap_at = 0;
}

// Moves an open gap to the offset: the strings between move across it.
void move_kept_gap(StringPool* pool, uint32_t offset) {
  unsigned char* bytes = strpool_base_of(pool);
  if (offset < pool->gap_at) {
    std::memmove(bytes + offset + pool->gap, bytes + offset, pool->gap_at - offset);
  } else if (offset > pool->gap_at) {
    std::memmove(bytes + pool->gap_at, bytes + pool->gap_at + pool->gap, offset - pool->gap_at);
  }
  pool->gap_at = offset;
}

// The spare bytes a new gap gets beyond the n asked for: enough that
// refilling it (which moves every later string) is paid for by the edits
// that use it up.
uint32_t gap_room(uint32_t used) { return std::max<uint32_t>(kSlack, used / 8); }

// open_gap for a pool that keeps a gap: n zero bytes at the offset, taken
// from the gap moved there (made anew, the block grown, when it is short).
int open_in_gap(StringPool* pool, uint32_t offset, uint32_t n) {
  const uint32_t used = used_of(pool);
  if (pool->gap < n) {
    close_kept_gap(pool);
    const int64_t want = int64_t{used} + n + gap_room(used);
    if (want > kStrpoolMaxBlock) return 0;
    if (static_cast<int64_t>(block_size(pool)) < want &&
        !mem32_realloc(pool->block, static_cast<int32_t>(want), MEM32_ZEROINIT)) {
      return 0;
    }
    unsigned char* bytes = strpool_base_of(pool);
    const uint32_t gap = static_cast<uint32_t>(block_size(pool) - used);
    std::memmove(bytes + offset + gap, bytes + offset, used - offset);
    pool->gap_at = offset;
    pool->gap = gap;
  } else {
    move_kept_gap(pool, offset);
  }
  std::memset(strpool_base_of(pool) + offset, 0, n);
  pool->gap_at += n;
  pool->gap -= n;
  set_used(pool, used + n);
  return 1;
}

// Whether an edit may use or keep a gap: never while the block is locked,
// since a holder of the address reads the strings end to end.
bool gap_allowed(const StringPool* pool) { return pool->keeps_gap && pool->lock_count == 0; }

void strpool_refresh_data(StringPool* pool) {
  if (pool->lock_count > 0) pool->data = strpool_base_of(pool);
}

}  // namespace

int strpool_init(StringPool* pool, MemHandle source) {
  if (!pool) return 0;
  int64_t source_size = static_cast<int64_t>(pmem_size(source));
  int64_t size = source_size + kHeader + kSlack;
  if (size > kStrpoolMaxBlock || source_size + kHeader > UINT32_MAX) return 0;
  MemHandle block = mem32_alloc(static_cast<int32_t>(size), MEM32_MOVABLE | MEM32_ZEROINIT);
  if (!block) return 0;
  auto* bytes = static_cast<unsigned char*>(pmem_address(block));
  if (source_size > 0) std::memcpy(bytes + kHeader, pmem_address(source), static_cast<size_t>(source_size));
  put_u32(bytes + 4, static_cast<uint32_t>(source_size + kHeader));
  *pool = StringPool{};
  pool->block = block;
  return 1;
}

void strpool_attach(StringPool* pool, MemHandle block) {
  if (!pool) return;
  *pool = StringPool{};
  pool->block = block;
}

MemHandle strpool_detach(StringPool* pool) {
  if (!pool) return 0;
  if (pool->block) close_kept_gap(pool);
  MemHandle block = pool->block;
  if (pool->lock_count > 0) pmem_unlock(block);
  *pool = StringPool{};
  return block;
}

void strpool_free(StringPool* pool) {
  if (!pool) return;
  mem32_free(pool->block);
  *pool = StringPool{};
}

int strpool_is_valid(const StringPool* pool) { return pool && pool->block ? 1 : 0; }

void* strpool_lock(StringPool* pool) {
  if (!pool || !pool->block) return nullptr;
  close_kept_gap(pool);
  if (pool->lock_count == 0) {
    void* data = pmem_lock(pool->block);
    if (!data) return nullptr;
    pool->data = static_cast<unsigned char*>(data);
  } else if (pool->lock_count == UINT16_MAX) {
    return nullptr;  // the nesting count is 16 bits
  }
  ++pool->lock_count;
  return pool->data;
}

void strpool_unlock(StringPool* pool) {
  if (!pool || pool->lock_count == 0) return;
  if (--pool->lock_count == 0) {
    pmem_unlock(pool->block);
    pool->data = nullptr;
  }
}

uint32_t strpool_used_length(const StringPool* pool) { return strpool_is_valid(pool) ? used_of(pool) : 0; }

uint32_t strpool_string_size(const StringPool* pool, uint32_t offset) {
  return strpool_is_valid(pool) ? size_at(pool, offset) : 0;
}

MemHandle strpool_compact(StringPool* pool) {
  if (!strpool_is_valid(pool)) return 0;
  close_kept_gap(pool);
  uint32_t used = used_of(pool);
  if (block_size(pool) < used) return 0;  // no header to keep
  set_used(pool, used);
  if (!mem32_realloc(pool->block, static_cast<int32_t>(used), MEM32_MOVABLE)) return 0;
  strpool_refresh_data(pool);
  return pool->block;
}

int strpool_open_gap(StringPool* pool, uint32_t offset, uint32_t n) {
  if (!strpool_is_valid(pool)) return 0;
  uint32_t used = used_of(pool);
  if (offset < kHeader || offset > used) return 0;
  int64_t new_used = int64_t{used} + n;
  if (new_used > UINT32_MAX) return 0;
  if (gap_allowed(pool)) return open_in_gap(pool, offset, n);
  close_kept_gap(pool);
  int64_t size = static_cast<int64_t>(block_size(pool));
  if (new_used >= size) {
    int64_t grown = size + n + kSlack;
    if (grown > kStrpoolMaxBlock) return 0;
    // The platform keeps a locked block in place: the pool's own lock is set
    // aside for the growth, and `data` follows the block.
    if (pool->lock_count > 0) pmem_unlock(pool->block);
    bool grew = mem32_realloc(pool->block, static_cast<int32_t>(grown), MEM32_ZEROINIT) != 0;
    if (pool->lock_count > 0) pmem_lock(pool->block);
    strpool_refresh_data(pool);
    if (!grew) return 0;
  }
  unsigned char* bytes = strpool_base_of(pool);
  std::memmove(bytes + offset + n, bytes + offset, used - offset);
  std::memset(bytes + offset, 0, n);
  set_used(pool, static_cast<uint32_t>(new_used));
  return 1;
}

int strpool_close_gap(StringPool* pool, uint32_t offset, uint32_t n) {
  if (!strpool_is_valid(pool)) return 0;
  uint32_t used = used_of(pool);
  if (offset > used || block_size(pool) < size_t{used} + pool->gap || offset < int64_t{kHeader} + n) return 0;
  if (gap_allowed(pool)) {
    // The n bytes join the gap, made or moved to just after them.
    if (pool->gap) {
      move_kept_gap(pool, offset);
    } else {
      pool->gap_at = offset;
    }
    pool->gap_at -= n;
    pool->gap += n;
    set_used(pool, used - n);
    return 1;
  }
  close_kept_gap(pool);
  unsigned char* bytes = strpool_base_of(pool);
  std::memmove(bytes + offset - n, bytes + offset, used - offset);
  std::memset(bytes + used - n, 0, n);
  set_used(pool, used - n);
  return 1;
}

uint32_t strpool_add(StringPool* pool, const char* string, uint32_t offset) {
  if (!strpool_is_valid(pool) || !string) return 0;
  // The string may lie inside the pool, which the gap moves.
  std::string text(string);
  uint32_t used = used_of(pool);
  if (offset < kHeader || offset > used) offset = used;
  if (text.size() >= UINT32_MAX) return 0;
  uint32_t n = static_cast<uint32_t>(text.size()) + 1;
  if (!strpool_open_gap(pool, offset, n)) return 0;
  copy_in(pool, offset, text.c_str(), n);
  return offset;
}

uint32_t strpool_get(const StringPool* pool, uint32_t offset, char* buffer, uint32_t size) {
  if (!buffer || size == 0) return 0;
  buffer[0] = '\0';
  if (!strpool_is_valid(pool)) return 0;
  uint32_t length = size_at(pool, offset);
  if (length == 0) return 0;
  // length counts the zero, or is the unterminated remainder of the strings.
  uint32_t chars = *byte_at(pool, offset + length - 1) == 0 ? length - 1 : length;
  chars = std::min(chars, size - 1);
  char* out = buffer;
  for_runs(pool, offset, offset + chars, [&](const unsigned char* p, uint32_t n) {
    std::memcpy(out, p, n);
    out += n;
    return true;
  });
  buffer[chars] = '\0';
  return chars;
}

uint32_t strpool_delete(StringPool* pool, uint32_t offset) {
  if (!strpool_is_valid(pool)) return 0;
  uint32_t length = size_at(pool, offset);
  if (length == 0 || !strpool_close_gap(pool, offset + length, length)) return 0;
  return length;
}

int32_t strpool_replace(StringPool* pool, uint32_t offset, const char* string) {
  if (!strpool_is_valid(pool) || !string) return 0;
  uint32_t old_size = size_at(pool, offset);
  if (old_size == 0) return 0;
  std::string text(string);
  if (text.size() >= INT32_MAX) return 0;
  uint32_t new_size = static_cast<uint32_t>(text.size()) + 1;
  int64_t delta = int64_t{new_size} - old_size;
  if (delta > INT32_MAX || delta < INT32_MIN) return 0;
  if (delta > 0 && !strpool_open_gap(pool, offset + old_size, static_cast<uint32_t>(delta))) return 0;
  if (delta < 0 && !strpool_close_gap(pool, offset + old_size, static_cast<uint32_t>(-delta))) return 0;
  copy_in(pool, offset, text.c_str(), new_size);
  return static_cast<int32_t>(delta);
}

void strpool_keep_gap(StringPool* pool) {
  if (pool) pool->keeps_gap = true;
}
