// The key pool. Invariant: an entry is found only through its chain, and
// its text is followed by nothing else of the entry, so a key pointer leads
// back to its entry at a fixed offset.
#include "media/zoxpool.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "media/zoxalloc.h"

namespace {

uint32_t zoxpool_hash(const uint8_t* bytes, uint32_t length) {
  uint32_t h = 0;
  // The bytes of "ab" with its NUL give 97, 3299 and 108867, and 108867 % 71 puts the key in chain
  // 24.
  for (uint32_t i = 0; i < length; ++i) h = h * 33 + bytes[i];
  return h % kZoxlibPoolChains;
}

// Frees the lookup array made by zoxlib_pool_by_number, which builds a new one on its next call;
// whatever adds an entry or changes a number calls this.
void zoxpool_drop_index(ZoxKeyPool* pool) {
  if (pool->by_number) pool->allocator->ops->Free(pool->allocator, pool->by_number);
  pool->by_number = nullptr;
}

}  // namespace

ZoxKeyPool* zoxlib_pool_new() {
  auto* pool = static_cast<ZoxKeyPool*>(std::calloc(1, sizeof(ZoxKeyPool)));
  if (!pool) return nullptr;
  pool->allocator = zoxlib_allocator_new(kZoxlibPoolPageSize, kZoxlibPoolLargeBlock);
  if (!pool->allocator) {
    std::free(pool);
    return nullptr;
  }
  pool->refs = 1;
  return pool;
}

void zoxlib_pool_retain(ZoxKeyPool* pool) {
  if (pool) ++pool->refs;
}

void zoxlib_pool_release(ZoxKeyPool* pool) {
  if (!pool || --pool->refs) return;
  // The entries all lie in the pool's allocator.
  pool->allocator->ops->Release(pool->allocator);
  std::free(pool);
}

ZoxKeyEntry* zoxlib_pool_intern(ZoxKeyPool* pool, const void* bytes, uint32_t length) {
  // An empty key may come with null bytes; it hashes to chain 0.
  if (length > kZoxlibMaxKey || (length && !bytes)) return nullptr;
  const auto* b = static_cast<const uint8_t*>(bytes);
  uint32_t chain = zoxpool_hash(b, length);
  for (ZoxKeyEntry* e = pool->chains[chain]; e; e = e->next) {
    if (e->length == length && std::memcmp(e->bytes, b, length) == 0) return e;
  }
  // Counted from the offset of bytes, so the two declared bytes are not added twice: a 10-byte key
  // takes that offset plus 11.
  auto* e = static_cast<ZoxKeyEntry*>(
      pool->allocator->ops->Alloc(pool->allocator, static_cast<uint32_t>(offsetof(ZoxKeyEntry, bytes) + length + 1)));
  if (!e) return nullptr;
  e->length = static_cast<uint16_t>(length);
  if (length) std::memcpy(e->bytes, b, length);
  e->next = pool->chains[chain];
  pool->chains[chain] = e;
  ++pool->count;
  zoxpool_drop_index(pool);
  return e;
}

const char* zoxlib_pool_key(ZoxKeyPool* pool, const char* text) {
  if (!text) return nullptr;
  // The NUL counts as part of the key, so a text may have at most 259 characters before it.
  size_t n = std::strlen(text) + 1;
  if (n > kZoxlibMaxKey) return nullptr;
  // Always through the chain: a text that merely lies in the pool's pages
  // (inside another key, say) would otherwise pass for a key.
  ZoxKeyEntry* e = zoxlib_pool_intern(pool, text, static_cast<uint32_t>(n));
  return e ? e->bytes : nullptr;
}

// Steps back by a fixed offset and checks nothing, so the key must point at the bytes of a pool
// entry.
ZoxKeyEntry* zoxlib_pool_entry_of(const char* key) {
  return reinterpret_cast<ZoxKeyEntry*>(const_cast<char*>(key) - offsetof(ZoxKeyEntry, bytes));
}

// A lookup of new bytes adds an entry and drops the number index, so true means that the entry
// exists now, not that it was there before.
bool zoxlib_pool_find(ZoxKeyPool* pool, const void* bytes, uint32_t length, void** value) {
  ZoxKeyEntry* e = zoxlib_pool_intern(pool, bytes, length);
  if (value) *value = e ? e->value : nullptr;
  return e != nullptr;
}

bool zoxlib_pool_set(ZoxKeyPool* pool, const void* bytes, uint32_t length, void* value) {
  ZoxKeyEntry* e = zoxlib_pool_intern(pool, bytes, length);
  if (e) e->value = value;
  return e != nullptr;
}

ZoxKeyEntry* zoxlib_pool_by_number(ZoxKeyPool* pool, uint32_t n) {
  if (n == 0 || n > pool->highest) return nullptr;
  if (!pool->by_number) {
    // Worked out in 64 bits, so that neither the + 1 nor the multiplication can wrap; slot 0
    // belongs to the unused number 0.
    uint64_t bytes = (static_cast<uint64_t>(pool->highest) + 1) * sizeof(ZoxKeyEntry*);
    if (bytes > UINT32_MAX) return nullptr;
    pool->by_number =
        static_cast<ZoxKeyEntry**>(pool->allocator->ops->Alloc(pool->allocator, static_cast<uint32_t>(bytes)));
    if (!pool->by_number) return nullptr;
    for (ZoxKeyEntry* head : pool->chains) {
      for (ZoxKeyEntry* e = head; e; e = e->next) {
        if (e->number && e->number <= pool->highest) pool->by_number[e->number] = e;
      }
    }
  }
  return pool->by_number[n];
}

void zoxlib_pool_clear_numbers(ZoxKeyPool* pool) {
  for (ZoxKeyEntry* head : pool->chains) {
    for (ZoxKeyEntry* e = head; e; e = e->next) e->number = 0;
  }
  pool->highest = 0;
  zoxpool_drop_index(pool);
}

void zoxlib_pool_set_number(ZoxKeyPool* pool, ZoxKeyEntry* entry, uint32_t n) {
  entry->number = n;
  // The highest only rises here: giving its holder a smaller number leaves it as it was until the
  // numbers are cleared or all given anew.
  if (n > pool->highest) pool->highest = n;
  zoxpool_drop_index(pool);
}

uint32_t zoxlib_pool_number_all(ZoxKeyPool* pool) {
  uint32_t n = 0;
  for (ZoxKeyEntry* head : pool->chains) {
    // With two entries in chain 0 and one in chain 5 the numbers are 1 and 2, then 3.
    for (ZoxKeyEntry* e = head; e; e = e->next) e->number = ++n;
  }
  pool->highest = n;
  zoxpool_drop_index(pool);
  return n;
}
