// Shared-resource collections in list blocks. An entry shorter than its
// value word is not an item: walks skip it and lookups do not find it.
#include "core/resed.h"

#include <cstring>
#include <vector>

#include "core/mem32.h"
#include "core/mgroup.h"
#include "platform/pres.h"

namespace {

constexpr uint32_t kValueWord = 2;

// One bit for each id from 0 to 2047, so 256 bytes in all. Id 10 is byte 1, mask 0x80 >> 2 = 0x20.
struct IdMap {
  uint8_t bits[(RESED_MAX_ID + 1) / 8] = {};  // id i: byte i / 8, bit 7 - i % 8
  void mark(uint16_t id) {
    // A larger tag has no bit here; marking it would write past the array.
    if (id <= RESED_MAX_ID) bits[id / 8] |= static_cast<uint8_t>(0x80 >> (id % 8));
  }
  uint16_t lowest_free() const {
    // The search starts at 1 because 0 is the answer for "no id".
    for (uint16_t id = 1; id <= RESED_MAX_ID; ++id) {
      if (!(bits[id / 8] & (0x80 >> (id % 8)))) return id;
    }
    return 0;
  }
};

struct Match {
  const uint8_t* data;
  uint32_t length;
  uint16_t found;
};

struct EnumContext {
  ResedCallback callback;
  void* context;
};

}  // namespace

MemHandle resed_load_resource(int32_t, uint16_t id, uint16_t type) {
  size_t size = 0;
  const uint8_t* bytes = pres_find_resource(type, id, &size);
  if (!bytes) return 0;
  return mem32_new_copy(bytes, static_cast<int32_t>(size));
}

uint8_t* resed_lock(MemHandle list, uint16_t id, uint32_t* length) {
  if (length) *length = 0;
  uint16_t n = 0;
  uint8_t* value = mgroup_lock_value(list, id, &n);
  if (!value) return nullptr;
  if (n < kValueWord) {
    // The caller gets null and so has nothing to unlock; the lock must end here.
    mgroup_unlock_value(list, value);
    return nullptr;
  }
  if (length) *length = n - kValueWord;
  return value + kValueWord;
}

uint16_t resed_find(MemHandle list, const void* data, uint32_t length) {
  Match match{static_cast<const uint8_t*>(data), length, 0};
  mgroup_enumerate(
      list,
      [](uint16_t tag, uint8_t* value, uint16_t n, void* context, MgroupControl*) -> int32_t {
        auto* m = static_cast<Match*>(context);
        // The short test must come first: the subtraction is unsigned, and an entry of 1 byte
        // would wrap to a huge length. Returning 1 goes on to the next entry.
        if (n < kValueWord || n - kValueWord != m->length) return 1;
        if (m->length && std::memcmp(value + kValueWord, m->data, m->length) != 0) return 1;
        m->found = tag;
        return 0;
      },
      &match, nullptr);
  return match.found;
}

uint16_t resed_add(MemHandle list, const void* data, uint32_t length, uint16_t value) {
  if (!list || length + kValueWord > MGROUP_MAX_VALUE) return 0;
  IdMap map;
  mgroup_enumerate(
      list,
      [](uint16_t tag, uint8_t*, uint16_t, void* context, MgroupControl*) -> int32_t {
        // Entries too short to be items are marked as well, since their tags are taken even though
        // lookups skip them.
        static_cast<IdMap*>(context)->mark(tag);
        return 1;
      },
      &map, nullptr);
  uint16_t id = map.lowest_free();
  if (!id) return 0;
  // The buffer starts as zeros, so a null data pointer with a length stores that many zero bytes.
  std::vector<uint8_t> item(kValueWord + length);
  // The value word is stored low byte first: 0x1234 becomes 34 12.
  item[0] = static_cast<uint8_t>(value);
  item[1] = static_cast<uint8_t>(value >> 8);
  if (length && data) std::memcpy(item.data() + kValueWord, data, length);
  return mgroup_set_value(list, id, item.data(), static_cast<uint32_t>(item.size()), false) ? id : 0;
}

void resed_enum(MemHandle list, ResedCallback callback, void* context) {
  if (!callback) return;
  EnumContext e{callback, context};
  mgroup_enumerate(
      list,
      [](uint16_t tag, uint8_t* value, uint16_t n, void* c, MgroupControl*) -> int32_t {
        auto* ec = static_cast<EnumContext*>(c);
        if (n < kValueWord) return 1;
        // The callback's own answer is passed on, so its 0 ends the walk.
        return ec->callback(tag, value + kValueWord, n - kValueWord, ec->context);
      },
      &e, nullptr);
}
