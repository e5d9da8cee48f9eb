// DynArray: growable arrays of fixed-size elements in one movable block.
//
// Every change of the count re-fits the block: it grows by a quarter beyond
// what is needed (or exactly to it when that fails), and shrinks to exactly
// what is needed once less than three quarters of a block above 32 bytes is
// used. A failed growth leaves the array as it was. Elements are reached
// through the block's current address, and `data` is refreshed after every
// resize of a locked array.
#include "core/wbs.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "core/mem32.h"
#include "core/sort.h"

namespace {

constexpr int64_t kWbsMaxBlock = INT32_MAX;  // mem32 sizes are i32

unsigned char* wbs_base_of(const DynArray* a) { return static_cast<unsigned char*>(pmem_address(a->block)); }

// Elements the block can actually hold; guards every access against a
// header whose count disagrees with its block.
uint32_t held(const DynArray* a) {
  if (!a->block || a->stride == 0) return 0;
  size_t fits = pmem_size(a->block) / a->stride;
  return static_cast<uint32_t>(std::min<size_t>(a->count, fits));
}

unsigned char* element_at(const DynArray* a, uint32_t n) {  // n 1-based, checked by the caller
  unsigned char* base = wbs_base_of(a);
  return base ? base + static_cast<size_t>(n - 1) * a->stride : nullptr;
}

bool inside_block(const DynArray* a, const void* p) {
  const unsigned char* base = wbs_base_of(a);
  if (!p || !base) return false;
  std::less_equal<const void*> le;
  std::less<const void*> lt;
  return le(base, p) && lt(p, base + pmem_size(a->block));
}

void wbs_refresh_data(DynArray* a) {
  if (a->lock_count > 0) a->data = wbs_base_of(a);
}

// Resizes the block, letting a locked array's block move: the platform keeps
// a locked block in place, so the array's own lock is set aside meanwhile
// and `data` follows the block.
bool realloc_block(DynArray* a, int64_t size) {
  if (a->lock_count > 0) pmem_unlock(a->block);
  bool done = mem32_realloc(a->block, static_cast<int32_t>(size), MEM32_MOVABLE) != 0;
  if (a->lock_count > 0) pmem_lock(a->block);
  wbs_refresh_data(a);
  return done;
}

void set_shape(DynArray* a, uint32_t size) {
  uint32_t stride = 1;
  uint16_t shift = 0;
  while (stride < size) {
    stride <<= 1;
    ++shift;
  }
  a->element_size = size;
  a->stride = stride;
  a->stride_shift = shift;
}

// Makes the block fit `count` elements; false (block unchanged) when it
// cannot grow enough.
bool fit_block(DynArray* a, uint32_t count) {
  int64_t needed = static_cast<int64_t>(count) * a->stride;
  if (needed > kWbsMaxBlock) return false;
  int64_t size = static_cast<int64_t>(pmem_size(a->block));
  if (size < needed) {
    int64_t roomy = (static_cast<int64_t>(count) + count / 4) * a->stride;
    if (!(roomy <= kWbsMaxBlock && realloc_block(a, roomy)) && !realloc_block(a, needed)) return false;
  } else if (size > 32 && needed * 4 < size * 3) {
    realloc_block(a, needed);  // failure keeps the larger block
  }
  wbs_refresh_data(a);
  return true;
}

void store_element(const DynArray* a, unsigned char* slot, const void* element) {
  if (element) {
    std::memcpy(slot, element, a->element_size);
  } else {
    std::memset(slot, 0, a->element_size);
  }
  std::memset(slot + a->element_size, 0, a->stride - a->element_size);
}

uint16_t load_u16(const unsigned char* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

uint32_t load_u32(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

int sign_of(int v) { return (v > 0) - (v < 0); }

// Halving search over the held elements. Returns the 1-based position of a
// match, or 0 with *insert_at set to the 1-based place the key belongs.
uint32_t halving_search(const DynArray* a, const void* key, uint32_t key_spec, uint32_t* insert_at) {
  int64_t low = 0;
  int64_t high = static_cast<int64_t>(held(a)) - 1;
  while (low <= high) {
    int64_t mid = (low + high) / 2;
    int c = wbs_compare(a, key, element_at(a, static_cast<uint32_t>(mid + 1)), key_spec);
    if (c < 0) {
      high = mid - 1;
    } else if (c > 0) {
      low = mid + 1;
    } else {
      return static_cast<uint32_t>(mid + 1);
    }
  }
  if (insert_at) *insert_at = static_cast<uint32_t>(low + 1);
  return 0;
}

uint32_t linear_search(const DynArray* a, const void* key, uint32_t key_spec) {
  uint32_t n = held(a);
  for (uint32_t i = 1; i <= n; ++i) {
    if (wbs_compare(a, key, element_at(a, i), key_spec) == 0) return i;
  }
  return 0;
}

struct SortContext {
  const DynArray* array;
  uint32_t key_spec;
};

int sort_compare(const void* x, const void* y, void* context) {
  auto* c = static_cast<SortContext*>(context);
  return wbs_compare(c->array, x, y, c->key_spec);
}

}  // namespace

int wbs_create(DynArray* array, uint32_t element_size, WbsCompare compare) {
  if (!array || element_size > WBS_MAX_ELEMENT_SIZE) return 0;
  MemHandle block = mem32_alloc(0, MEM32_MOVABLE | MEM32_ZEROINIT);
  if (!block) return 0;
  wbs_init_empty(array);
  set_shape(array, element_size);
  array->compare = compare;
  array->block = block;
  return 1;
}

void wbs_init_empty(DynArray* array) {
  if (array) *array = DynArray{};
}

int wbs_attach(DynArray* array, uint32_t element_size, WbsCompare compare, MemHandle block, uint32_t count) {
  if (!array || element_size > WBS_MAX_ELEMENT_SIZE) return 0;
  wbs_init_empty(array);
  set_shape(array, element_size);
  array->compare = compare;
  array->block = block;
  array->count = count;
  array->count = held(array);
  return block ? 1 : 0;
}

void wbs_detach(DynArray* array, MemHandle* out_block, uint32_t* out_count) {
  MemHandle block = 0;
  uint32_t count = 0;
  if (array && array->block) {
    count = held(array);
    block = array->block;
    if (array->lock_count > 0) pmem_unlock(block);
    mem32_realloc(block, static_cast<int32_t>(static_cast<int64_t>(count) * array->stride),
                  MEM32_MOVABLE);  // failure keeps the larger block
  }
  wbs_init_empty(array);
  if (out_block) *out_block = block;
  if (out_count) *out_count = count;
}

int wbs_copy(DynArray* array, const DynArray* source) {
  if (!array || !source) return 0;
  if (array == source) return 1;
  MemHandle block = 0;
  if (source->block && !(block = mem32_duplicate(source->block))) return 0;
  *array = *source;
  array->block = block;
  array->lock_count = 0;
  array->data = nullptr;
  return 1;
}

void wbs_free(DynArray* array) {
  if (!array) return;
  mem32_free(array->block);
  wbs_init_empty(array);
}

void wbs_clear(DynArray* array) {
  if (!array || !array->block) return;
  array->count = 0;
  mem32_realloc(array->block, 8, MEM32_MOVABLE);  // failure keeps the larger block
  wbs_refresh_data(array);
}

int wbs_is_valid(const DynArray* array) { return array && array->block ? 1 : 0; }

uint32_t wbs_count(const DynArray* array) { return array ? array->count : 0; }

uint32_t wbs_lock(DynArray* array) {
  if (!array || !array->block) return 0;
  if (array->lock_count == 0) {
    void* data = pmem_lock(array->block);
    if (!data) return 0;
    array->data = static_cast<unsigned char*>(data);
  } else if (array->lock_count == UINT32_MAX) {
    return 0;
  }
  return ++array->lock_count;
}

uint32_t wbs_unlock(DynArray* array) {
  if (!array || array->lock_count == 0) return 0;
  if (--array->lock_count == 0) {
    pmem_unlock(array->block);
    array->data = nullptr;
  }
  return array->lock_count;
}

void* wbs_element_ptr(const DynArray* array, uint32_t n) {
  if (!array || array->lock_count == 0 || !array->data || n == 0 || n > held(array)) return nullptr;
  return array->data + static_cast<size_t>(n - 1) * array->stride;
}

int wbs_get(const DynArray* array, uint32_t n, void* out) {
  if (!array || n == 0 || n > held(array)) return 0;
  if (out) std::memcpy(out, element_at(array, n), array->element_size);
  return 1;
}

uint32_t wbs_append(DynArray* array, const void* element) {
  if (!array) return 0;
  return wbs_insert(array, UINT32_MAX, element) ? array->count : 0;
}

int wbs_insert(DynArray* array, uint32_t n, const void* element) {
  if (!array || !array->block || array->stride == 0) return 0;
  uint32_t count = held(array);
  if (count == UINT32_MAX) return 0;
  n = std::clamp<uint32_t>(n, 1, count + 1);
  // The element may live inside this very block, which the growth can move.
  std::vector<unsigned char> copy;
  if (inside_block(array, element)) {
    auto* bytes = static_cast<const unsigned char*>(element);
    copy.assign(bytes, bytes + array->element_size);
    element = copy.data();
  }
  if (!fit_block(array, count + 1)) return 0;
  unsigned char* slot = element_at(array, n);
  std::memmove(slot + array->stride, slot, static_cast<size_t>(count - (n - 1)) * array->stride);
  store_element(array, slot, element);
  array->count = count + 1;
  return 1;
}

int wbs_delete(DynArray* array, uint32_t n) {
  if (!array) return 0;
  uint32_t count = held(array);
  if (n == 0 || n > count) return 0;
  unsigned char* slot = element_at(array, n);
  std::memmove(slot, slot + array->stride, static_cast<size_t>(count - n) * array->stride);
  array->count = count - 1;
  fit_block(array, array->count);  // only ever shrinks here
  return 1;
}

uint32_t wbs_for_each(DynArray* array, WbsVisit visit, void* context) {
  if (!array || !visit) return 0;
  // The visit may change the array: the count and address are read afresh.
  for (uint32_t i = 1; i <= held(array); ++i) {
    if (visit(element_at(array, i), context) == 0) return i;
  }
  return 0;
}

uint32_t wbs_find(const DynArray* array, const void* key, void* out, uint32_t key_spec) {
  if (!array || !key) return 0;
  uint32_t n = linear_search(array, key, key_spec);
  if (n && out) std::memcpy(out, element_at(array, n), array->element_size);
  return n;
}

uint32_t wbs_find_delete(DynArray* array, void* element, uint32_t key_spec) {
  if (!array || !element) return 0;
  uint32_t n = linear_search(array, element, key_spec);
  if (!n) return 0;
  std::memcpy(element, element_at(array, n), array->element_size);
  wbs_delete(array, n);
  return n;
}

void wbs_sort(DynArray* array, uint32_t key_spec) {
  if (!array) return;
  SortContext context{array, key_spec};
  sort_quick(wbs_base_of(array), held(array), array->stride, sort_compare, &context);
}

uint32_t wbs_find_sorted(const DynArray* array, const void* key, void* out, uint32_t key_spec) {
  if (!array || !key) return 0;
  uint32_t n = halving_search(array, key, key_spec, nullptr);
  if (n && out) std::memcpy(out, element_at(array, n), array->element_size);
  return n;
}

void* wbs_find_sorted_ptr(const DynArray* array, const void* key, uint32_t key_spec) {
  if (!array || !key) return nullptr;
  uint32_t n = halving_search(array, key, key_spec, nullptr);
  return n ? element_at(array, n) : nullptr;
}

uint32_t wbs_delete_sorted(DynArray* array, void* element, uint32_t key_spec) {
  if (!array || !element) return 0;
  uint32_t n = halving_search(array, element, key_spec, nullptr);
  if (!n) return 0;
  std::memcpy(element, element_at(array, n), array->element_size);
  wbs_delete(array, n);
  return n;
}

uint32_t wbs_insert_sorted(DynArray* array, void* element, WbsMerge merge, uint32_t key_spec) {
  if (!array || !element || !array->block) return 0;
  uint32_t at = 0;
  uint32_t n = halving_search(array, element, key_spec, &at);
  if (!n) return wbs_insert(array, at, element) ? at : 0;
  unsigned char* existing = element_at(array, n);
  if (merge) {
    merge(element, existing, key_spec);
  } else {
    unsigned char* mine = static_cast<unsigned char*>(element);
    for (uint32_t k = 0; k < array->element_size; ++k) std::swap(mine[k], existing[k]);
  }
  return n;
}

int wbs_compare(const DynArray* array, const void* a, const void* b, uint32_t key_spec) {
  uint32_t kind = key_spec >> 16;
  uint32_t offset = key_spec & 0xFFFFu;
  if (array && kind != WBS_KEY_U16 && array->compare) return array->compare(a, b, key_spec);
  uint32_t element_size = array ? array->element_size : 0;
  uint32_t room = offset < element_size ? element_size - offset : 0;
  if (room == 0) return 0;  // no key bytes inside the element
  auto* x = static_cast<const unsigned char*>(a) + offset;
  auto* y = static_cast<const unsigned char*>(b) + offset;
  switch (kind) {
    case WBS_KEY_BYTE:
      return sign_of(int{*x} - int{*y});
    case WBS_KEY_U16:
      if (room < 2) break;
      return int{load_u16(x)} - int{load_u16(y)};
    case WBS_KEY_U32:
      if (room < 4) break;
      return load_u32(x) < load_u32(y) ? -1 : load_u32(x) > load_u32(y) ? 1 : 0;
    case WBS_KEY_THREE_U16:
      if (room < 6) break;
      for (int i = 0; i < 3; ++i) {
        int d = int{load_u16(x + 2 * i)} - int{load_u16(y + 2 * i)};
        if (d) return d;
      }
      return 0;
    default:
      room = std::min(room, kind);
      break;
  }
  // Byte-wise comparison of the part of the key that lies inside the element.
  return sign_of(std::memcmp(x, y, room));
}

int wbs_set_element_size(DynArray* array, uint32_t size) {
  if (!array || size > WBS_MAX_ELEMENT_SIZE) return 0;
  set_shape(array, size);
  if (array->block) array->count = held(array);
  return 1;
}
