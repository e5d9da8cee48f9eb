// Name hash tables; see hashtbl.h for the stored format and the probing.
#include "script/hashtbl.h"

#include <cstring>

#include "core/mem32.h"
#include "platform/pcp1252.h"

namespace {

// Tables this small get a fixed count of slots.
constexpr int32_t kSmallNames = 9;
// Being prime, 11 lets every probe step reach every slot, and nine names still leave two slots
// empty to end a failed search early.
constexpr uint32_t kSmallCount = 11;
// n x 4 / 3 from here on is refused: the ids would not fit a block whose
// size is kept in the stored record lengths.
constexpr uint32_t kTooMany = 0x20000;

bool is_prime(uint32_t n) {
  if (n < 2) return false;
  if (n % 2 == 0) return n == 2;
  for (uint32_t d = 3; d * d <= n; d += 2) {
    if (n % d == 0) return false;
  }
  return true;
}

uint32_t rotate_right_8(uint32_t h) { return (h >> 8) | (h << 24); }

// A null key hashes like the empty one, to 0. "AB" gives 0x41 after the first character, then
// 0x41000000 ^ 0x42 = 0x41000042.
uint32_t hash_with(const char* key, bool fold) {
  uint32_t h = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(key ? key : ""); *p; ++p) {
    unsigned char c = fold ? pcp1252_upper(*p) : *p;
    // The sign extension matters for bytes from 0x80 up: 0xE9 is XORed in as 0xFFFFFFE9 and flips
    // the upper bytes too. Stored tables depend on it.
    h = rotate_right_8(h) ^ static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c)));
  }
  return h;
}

// A count of at least 3 keeps count - 2 from being a zero divisor in the probe step, and the size
// test keeps every slot inside the block.
bool usable(const HashTable* table) {
  return table && table->block && table->count >= 3 && !pmem_is_discarded(table->block) &&
         pmem_size(table->block) >= static_cast<size_t>(table->count) * 2;
}

uint16_t get_slot(const unsigned char* data, uint32_t slot) {
  return static_cast<uint16_t>(data[slot * 2] | (data[slot * 2 + 1] << 8));
}

}  // namespace

// For example, 10 names give 13, already prime; 20 names give 26, made 27, then lowered to 23.
uint32_t hashtbl_slot_count(int32_t n) {
  if (n <= kSmallNames) return kSmallCount;
  // The product is taken in 64 bits because n * 4 could overflow an int32_t.
  uint32_t m = static_cast<uint32_t>(static_cast<int64_t>(n) * 4 / 3);
  if (m >= kTooMany) return 0;
  if (m % 2 == 0) ++m;
  while (!is_prime(m)) --m;
  return m;
}

uint32_t hashtbl_hash(const char* key) { return hash_with(key, false); }

uint32_t hashtbl_hash_folded(const char* key) { return hash_with(key, true); }

// A handle already in the table is overwritten, not freed, so a table in use goes through
// hashtbl_free first.
bool hashtbl_create(HashTable* table, int32_t n) {
  table->block = 0;
  table->count = 0;
  uint32_t count = hashtbl_slot_count(n);
  if (!count) return false;
  MemHandle block = mem32_alloc(static_cast<int32_t>(count * 2), MEM32_MOVABLE | MEM32_ZEROINIT);
  if (!block) return false;
  table->block = block;
  table->count = count;
  return true;
}

// Duplicates are not detected: a key inserted twice takes two slots, and a lookup meets the
// earlier one first.
bool hashtbl_insert(HashTable* table, const char* key, uint16_t id) {
  if (!usable(table) || id == 0) return false;
  PmemLock lock(table->block);
  unsigned char* data = lock.data();
  uint32_t count = table->count;
  uint32_t h = hashtbl_hash(key);
  uint32_t slot = h % count;
  // With 11 slots and hash 65, the walk starts at slot 10 with step 9 - 2 = 7, so slot 6 comes
  // next. hashtbl_lookup must compute the same walk.
  uint32_t step = count - 2 - (h % (count - 2));
  for (uint32_t probes = 0; probes < count; ++probes) {
    if (get_slot(data, slot) == 0) {
      data[slot * 2] = static_cast<unsigned char>(id);
      data[slot * 2 + 1] = static_cast<unsigned char>(id >> 8);
      return true;
    }
    slot = (slot + step) % count;
  }
  return false;
}

uint16_t hashtbl_lookup(HashTable* table, const char* key, HashCompare compare, void* data) {
  if (!usable(table) || !compare) return 0;
  PmemLock lock(table->block);
  const unsigned char* slots = lock.data();
  uint32_t count = table->count;
  uint32_t h = hashtbl_hash(key);
  uint32_t slot = h % count;
  uint32_t step = count - 2 - (h % (count - 2));
  for (uint32_t probes = 0; probes < count; ++probes) {
    uint16_t id = get_slot(slots, slot);
    // An empty slot proves the key absent, since insertion would have filled it; this holds
    // because ids are never removed singly.
    if (id == 0) return 0;
    if (compare(id, key, data)) return id;
    slot = (slot + step) % count;
  }
  return 0;
}

void hashtbl_free(HashTable* table) {
  if (table->block) pmem_free(table->block);
  table->block = 0;
  table->count = 0;
}

void hashtbl_set_discardable(HashTable* table, bool flag) {
  if (table->block) mem32_set_discardable(table->block, flag ? 1 : 0);
}

bool hashtbl_is_discarded(const HashTable* table) { return !usable(table); }
