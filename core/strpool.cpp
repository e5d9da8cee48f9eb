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
constexpr int64_t kMaxBlock = INT32_MAX;  // mem32 sizes are i32

unsigned char* base_of(const StringPool* pool) {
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
// 8 … block size. A block too small for the header reads as empty.
uint32_t used_of(const StringPool* pool) {
  size_t size = block_size(pool);
  if (size < kHeader) return kHeader;
  uint32_t stored = get_u32(base_of(pool) + 4);
  return static_cast<uint32_t>(std::clamp<size_t>(stored, kHeader, size));
}

void set_used(StringPool* pool, uint32_t used) { put_u32(base_of(pool) + 4, used); }

// Bytes of the string at the offset with its zero; a string that reaches
// the used length unterminated ends there. 0 for an offset outside the strings.
uint32_t size_at(const StringPool* pool, uint32_t offset) {
  uint32_t used = used_of(pool);
  if (offset < kHeader || offset >= used || block_size(pool) < used) return 0;
  const unsigned char* p = base_of(pool) + offset;
  const void* zero = std::memchr(p, 0, used - offset);
  return zero ? static_cast<uint32_t>(static_cast<const unsigned char*>(zero) - p) + 1 : used - offset;
}

void refresh_data(StringPool* pool) {
  if (pool->lock_count > 0) pool->data = base_of(pool);
}

}  // namespace

int strpool_init(StringPool* pool, MemHandle source) {
  if (!pool) return 0;
  int64_t source_size = static_cast<int64_t>(pmem_size(source));
  int64_t size = source_size + kHeader + kSlack;
  if (size > kMaxBlock || source_size + kHeader > UINT32_MAX) return 0;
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
  uint32_t used = used_of(pool);
  if (block_size(pool) < used) return 0;  // no header to keep
  set_used(pool, used);
  if (!mem32_realloc(pool->block, static_cast<int32_t>(used), MEM32_MOVABLE)) return 0;
  refresh_data(pool);
  return pool->block;
}

int strpool_open_gap(StringPool* pool, uint32_t offset, uint32_t n) {
  if (!strpool_is_valid(pool)) return 0;
  uint32_t used = used_of(pool);
  if (offset < kHeader || offset > used) return 0;
  int64_t new_used = int64_t{used} + n;
  if (new_used > UINT32_MAX) return 0;
  int64_t size = static_cast<int64_t>(block_size(pool));
  if (new_used >= size) {
    int64_t grown = size + n + kSlack;
    if (grown > kMaxBlock) return 0;
    // The platform keeps a locked block in place: the pool's own lock is set
    // aside for the growth, and `data` follows the block.
    if (pool->lock_count > 0) pmem_unlock(pool->block);
    bool grew = mem32_realloc(pool->block, static_cast<int32_t>(grown), MEM32_ZEROINIT) != 0;
    if (pool->lock_count > 0) pmem_lock(pool->block);
    refresh_data(pool);
    if (!grew) return 0;
  }
  unsigned char* bytes = base_of(pool);
  std::memmove(bytes + offset + n, bytes + offset, used - offset);
  std::memset(bytes + offset, 0, n);
  set_used(pool, static_cast<uint32_t>(new_used));
  return 1;
}

int strpool_close_gap(StringPool* pool, uint32_t offset, uint32_t n) {
  if (!strpool_is_valid(pool)) return 0;
  uint32_t used = used_of(pool);
  if (offset > used || block_size(pool) < used || offset < int64_t{kHeader} + n) return 0;
  unsigned char* bytes = base_of(pool);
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
  std::memcpy(base_of(pool) + offset, text.c_str(), n);
  return offset;
}

uint32_t strpool_get(const StringPool* pool, uint32_t offset, char* buffer, uint32_t size) {
  if (!buffer || size == 0) return 0;
  buffer[0] = '\0';
  if (!strpool_is_valid(pool)) return 0;
  uint32_t length = size_at(pool, offset);
  if (length == 0) return 0;
  const unsigned char* p = base_of(pool) + offset;
  // length counts the zero, or is the unterminated remainder of the strings.
  uint32_t chars = p[length - 1] == 0 ? length - 1 : length;
  chars = std::min(chars, size - 1);
  std::memcpy(buffer, p, chars);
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
  std::memcpy(base_of(pool) + offset, text.c_str(), new_size);
  return static_cast<int32_t>(delta);
}
