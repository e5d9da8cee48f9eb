// Typed dictionaries and dictionary lists. Invariants: entries [0, count)
// are in strictly ascending key order; an entry with a block is its only
// holder; a dictionary is in at most one list.
#include "media/zoxdict.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "media/zoxalloc.h"
#include "media/zoxpool.h"

namespace {

// A full dictionary gets room for four more entries at a time, so one of capacity 4 becomes 8,
// then 12.
constexpr uint16_t kZoxdictGrowth = 4;
// Capacity and count are 16-bit fields in ZoxDictImpl, so a larger array could not be described by
// them.
constexpr uint32_t kZoxdictMaxEntries = 0xFFFF;

// Length of each type (index = type): 0 where the value gives it.
constexpr int32_t kZoxdictLengths[13] = {-1, static_cast<int32_t>(sizeof(void*)), static_cast<int32_t>(sizeof(void*)),
                                         4, 4, 8, 1, 16, 0, 0, 8, 8, 16};

// The cast holds because base is the first member of ZoxDictImpl, so both pointers have one
// address. It is valid only for dictionaries made by zoxlib_dict_new.
ZoxDictImpl* zoxdict_impl(ZoxDictionary* self) { return reinterpret_cast<ZoxDictImpl*>(self); }
ZoxDictListImpl* zoxdict_list(ZoxDictList* self) { return reinterpret_cast<ZoxDictListImpl*>(self); }

// Values of these types are counted references, not bytes: storing, releasing and appending ask
// this first and take the object path.
bool zoxdict_holds_object(uint32_t type) { return type == ZOX_TYPE_DICT || type == ZOX_TYPE_OBJECT; }

// Lets go of what the entry owns: the reference of an object type, or the block when its last
// holder leaves. A value that lies in the entry needs nothing. Callers pass a local entry that is
// not, or no longer, in the array, so calls back into the dictionary during the Release do not
// meet it.
void zoxdict_release_value(ZoxDictImpl* d, ZoxDictEntry* e) {
  if (zoxdict_holds_object(e->type)) {
    auto* object = static_cast<ZoxObject*>(e->value.pointer);
    if (object) object->ops->Release(object);
  } else if (e->block && e->holders && --e->holders == 0) {
    d->allocator->ops->Free(d->allocator, e->block);
  }
  e->block = nullptr;
  e->value.pointer = nullptr;
}

// The place of the key: its index when present (found set), else where it
// would be inserted.
uint32_t zoxdict_search(ZoxDictImpl* d, const char* key, bool* found) {
  // Binary search over [lo, hi) by key address, not by text. With 5 entries and the key at index
  // 3, mid is 2 (lo becomes 3), then 4 (hi becomes 4), then 3, a hit. A missing key that belongs
  // between 2 and 3 ends with lo = hi = 3, its place of insertion.
  uint32_t lo = 0, hi = d->count;
  // std::less gives a total order even for pointers into different blocks, where the built-in <
  // promises none.
  std::less<const char*> before;
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    const char* k = d->entries[mid].key;
    if (k == key) {
      *found = true;
      return mid;
    }
    if (before(k, key)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  *found = false;
  return lo;
}

// Grows to exactly the capacity asked for and never shrinks. The entries move byte for byte, so
// blocks and references change place without any count changing. On failure the old array stays in
// use and nothing is lost.
bool zoxdict_grow(ZoxDictImpl* d, uint32_t capacity) {
  if (capacity <= d->capacity) return true;
  if (capacity > kZoxdictMaxEntries) return false;
  auto* entries = static_cast<ZoxDictEntry*>(
      d->allocator->ops->Alloc(d->allocator, static_cast<uint32_t>(capacity * sizeof(ZoxDictEntry))));
  if (!entries) return false;
  if (d->count) std::memcpy(entries, d->entries, d->count * sizeof(ZoxDictEntry));
  if (d->entries) d->allocator->ops->Free(d->allocator, d->entries);
  d->entries = entries;
  d->capacity = static_cast<uint16_t>(capacity);
  return true;
}

// Fills the entry's value from data of the length; false without memory.
bool zoxdict_store(ZoxDictImpl* d, ZoxDictEntry* e, uint32_t type, const void* data, uint32_t length) {
  e->type = static_cast<uint8_t>(type);
  e->length = static_cast<uint16_t>(length);
  // Block and value start empty, so when the allocation below fails the caller can drop the entry
  // with nothing to release.
  e->block = nullptr;
  e->holders = 0;
  e->value.pointer = nullptr;
  // Object types are tested before the length, since a 64-bit pointer has 8 bytes and would
  // otherwise land in a block.
  if (zoxdict_holds_object(type)) {
    // The data is the address of a pointer variable, not the object itself, which is why callers
    // pass &child or &object. A null object is stored as such, without a reference.
    std::memcpy(&e->value.pointer, data, sizeof(void*));
    auto* object = static_cast<ZoxObject*>(e->value.pointer);
    if (object) object->ops->AddRef(object);
  } else if (length <= 4) {
    std::memcpy(e->value.bytes, data, length);
  } else {
    e->block = d->allocator->ops->Alloc(d->allocator, length);
    if (!e->block) return false;
    std::memcpy(e->block, data, length);
    e->holders = 1;
  }
  return true;
}

// Answers self with a new reference for the two known interfaces; for others it sets the result to
// null.
ZoxResult zoxdict_query(ZoxDictionary* self, const ZoxGuid* iid, void** out) {
  if (!out) return ZOX_E_ARG;
  if (zoxlib_guid_equal(iid, &kZoxIidUnknown) || zoxlib_guid_equal(iid, &kZoxIidDictionary)) {
    self->ops->AddRef(self);
    *out = self;
    return 0;
  }
  *out = nullptr;
  return ZOX_E_NO_INTERFACE;
}

uint32_t zoxdict_add_ref(ZoxDictionary* self) { return ++zoxdict_impl(self)->refs; }

uint32_t zoxdict_release(ZoxDictionary* self) {
  ZoxDictImpl* d = zoxdict_impl(self);
  if (--d->refs) return d->refs;
  // The order matters: values go while the entry array and the pool still stand, then the array,
  // then the pool reference, and the dictionary's own memory last.
  zoxlib_dict_clear(self);
  if (d->entries) d->allocator->ops->Free(d->allocator, d->entries);
  zoxlib_pool_release(d->pool);
  ZoxAllocator* allocator = d->allocator;
  d->base.ops = static_cast<const ZoxDictionaryOps*>(zoxlib_dead_interface());
  zoxlib_object_free(allocator, d);
  return 0;
}

ZoxResult zoxdict_reserve(ZoxDictionary* self, uint32_t n) {
  return zoxdict_grow(zoxdict_impl(self), n) ? 0 : ZOX_E_MEMORY;
}

ZoxResult zoxdict_put(ZoxDictionary* self, uint32_t type, const void* data, uint32_t length, const char* key);

ZoxResult zoxdict_add_dictionary(ZoxDictionary* self, ZoxDictionary** out, const char* key) {
  if (!out) return ZOX_E_ARG;
  *out = nullptr;
  ZoxDictImpl* d = zoxdict_impl(self);
  ZoxDictionary* child = zoxlib_dict_new(d->allocator, d->pool, 4);
  if (!child) return ZOX_E_MEMORY;
  // Length 0 stands for the type's fixed length. Put takes a second reference to the child, so the
  // Release below leaves the dictionary as its one holder; when Put fails, that same Release
  // destroys the child.
  ZoxResult r = zoxdict_put(self, ZOX_TYPE_DICT, &child, 0, key);
  child->ops->Release(child);
  if (r == 0) *out = child;
  return r;
}

// The type must match exactly, nothing is converted. A larger buffer is accepted and its rest left
// untouched. For types 1 and 2 the pointer is copied without a new reference.
ZoxResult zoxdict_get(ZoxDictionary* self, uint32_t type, void* buffer, uint32_t size, const char* key) {
  ZoxDictEntry* e = zoxlib_dict_find(self, key);
  if (!e) return ZOX_E_KEY_MISSING;
  if (e->type != type) return ZOX_E_WRONG_TYPE;
  if (size < e->length) return ZOX_E_TOO_SMALL;
  if (!buffer) return ZOX_E_ARG;
  std::memcpy(buffer, zoxlib_dict_value(e), e->length);
  return 0;
}

// Checks type and length, interns the key, builds the complete new entry aside and only then
// changes the array, so a failed call leaves the dictionary as it was. An existing key is replaced
// whatever its old type.
ZoxResult zoxdict_put(ZoxDictionary* self, uint32_t type, const void* data, uint32_t length, const char* key) {
  int32_t fixed = zoxlib_type_length(type);
  if (fixed < 0) return ZOX_E_WRONG_TYPE;
  if (!data) return ZOX_E_ARG;
  if (type == ZOX_TYPE_BYTES) {
    if (length < 1 || length > 0xFFFF) return ZOX_E_TOO_SMALL;
  } else if (type == ZOX_TYPE_TEXT) {
    // The text's own length wins; a given length may only be larger.
    size_t n = strnlen(static_cast<const char*>(data), 0xFFFF) + 1;
    // The longest text is 65534 characters plus its NUL. At 65535 characters or more strnlen stops
    // at 65535, n becomes 65536 and the text is refused, as it would not fit the 16-bit length.
    // For "abc" n is 4: a given length of 3 fails, while 10 passes and 4 bytes are stored.
    if (n > 0xFFFF) return ZOX_E_TOO_SMALL;
    if (length != 0 && length < n) return ZOX_E_TOO_SMALL;
    length = static_cast<uint32_t>(n);
  } else {
    // For fixed types a length of 0 means "the usual one"; any other must match the table.
    if (length != 0 && length != static_cast<uint32_t>(fixed)) return ZOX_E_TOO_SMALL;
    length = static_cast<uint32_t>(fixed);
  }
  ZoxDictImpl* d = zoxdict_impl(self);
  const char* k = zoxlib_pool_key(d->pool, key);
  // The key was given but could not be interned, which is reported as lack of memory; a null key
  // is the caller's error.
  if (!k) return key ? ZOX_E_MEMORY : ZOX_E_ARG;
  bool found = false;
  uint32_t at = zoxdict_search(d, k, &found);
  ZoxDictEntry fresh{};
  fresh.key = k;
  if (!zoxdict_store(d, &fresh, type, data, length)) return ZOX_E_MEMORY;
  if (found) {
    // The new value holds its reference before the old one is let go, so
    // putting the same object again keeps it alive.
    ZoxDictEntry old = d->entries[at];
    d->entries[at] = fresh;
    zoxdict_release_value(d, &old);
    return 0;
  }
  if (d->count == d->capacity && !zoxdict_grow(d, static_cast<uint32_t>(d->capacity) + kZoxdictGrowth)) {
    // The fresh entry already owns its block or reference and never reached the array, so it is
    // undone here.
    zoxdict_release_value(d, &fresh);
    return ZOX_E_MEMORY;
  }
  // Opens a gap at the insertion place, which keeps the keys ascending. With 3 entries and at = 1,
  // entries 1 and 2 move to 2 and 3; at = count moves nothing. The ranges overlap, hence memmove.
  std::memmove(&d->entries[at + 1], &d->entries[at], (d->count - at) * sizeof(ZoxDictEntry));
  d->entries[at] = fresh;
  ++d->count;
  return 0;
}

ZoxResult zoxdict_remove(ZoxDictionary* self, const char* key) {
  ZoxDictImpl* d = zoxdict_impl(self);
  ZoxDictEntry* e = zoxlib_dict_find(self, key);
  if (!e) return ZOX_E_KEY_MISSING;
  // The entry is copied out, the gap closed and the count lowered before the value is released, so
  // an object that calls back during its Release finds a consistent dictionary. With 4 entries and
  // at = 1, two entries move down.
  ZoxDictEntry old = *e;
  uint32_t at = static_cast<uint32_t>(e - d->entries);
  std::memmove(&d->entries[at], &d->entries[at + 1], (d->count - at - 1) * sizeof(ZoxDictEntry));
  --d->count;
  zoxdict_release_value(d, &old);
  return 0;
}

ZoxResult zoxdict_count(ZoxDictionary* self, uint32_t* out) {
  if (!out) return ZOX_E_ARG;
  *out = zoxdict_impl(self)->count;
  return 0;
}

// The index follows the key order, which is that of pool addresses and not of insertion. A put of
// a new key or a remove shifts the indexes behind it, so a walk by index must not mix with them.
ZoxResult zoxdict_get_entry(ZoxDictionary* self, uint32_t index, uint32_t* type, uint32_t* length, const char** key) {
  ZoxDictImpl* d = zoxdict_impl(self);
  if (index >= d->count) return ZOX_E_KEY_MISSING;
  const ZoxDictEntry& e = d->entries[index];
  if (type) *type = e.type;
  if (length) *length = e.length;
  if (key) *key = e.key;
  return 0;
}

ZoxResult zoxdict_get_info(ZoxDictionary* self, uint32_t* type, uint32_t* length, const char* key) {
  ZoxDictEntry* e = zoxlib_dict_find(self, key);
  if (!e) return ZOX_E_KEY_MISSING;
  if (type) *type = e->type;
  if (length) *length = e->length;
  return 0;
}

const char* zoxdict_intern_key(ZoxDictionary* self, const char* text) {
  return zoxlib_pool_key(zoxdict_impl(self)->pool, text);
}

const ZoxDictionaryOps kZoxdictOps = {zoxdict_query,  zoxdict_add_ref,        zoxdict_release,  zoxdict_reserve,
                                      zoxdict_add_dictionary, zoxdict_get, zoxdict_put, zoxdict_remove,
                                      zoxdict_count,  zoxdict_get_entry,      zoxdict_get_info, zoxdict_intern_key};

// Lists.

ZoxResult zoxdict_list_query(ZoxDictList*, const ZoxGuid*, void** out) {
  if (out) *out = nullptr;
  return ZOX_E_NO_INTERFACE;
}

uint32_t zoxdict_list_add_ref(ZoxDictList* self) { return ++zoxdict_list(self)->refs; }

// Unlinks the head before releasing it, because that Release may free the element and its link
// with it. Clearing list lets an element that lives on be pushed to another list.
ZoxResult zoxdict_list_clear(ZoxDictList* self) {
  ZoxDictListImpl* l = zoxdict_list(self);
  while (ZoxDictImpl* e = l->first) {
    l->first = e->link;
    e->link = nullptr;
    e->list = nullptr;
    e->base.ops->Release(&e->base);
  }
  return 0;
}

uint32_t zoxdict_list_release(ZoxDictList* self) {
  ZoxDictListImpl* l = zoxdict_list(self);
  if (--l->refs) return l->refs;
  zoxdict_list_clear(self);
  ZoxAllocator* allocator = l->allocator;
  l->base.ops = static_cast<const ZoxDictListOps*>(zoxlib_dead_interface());
  zoxlib_object_free(allocator, l);
  return 0;
}

// Adds at the front in constant time, so pushing A, B, C gives C, B, A; Reverse then restores the
// order of the pushes.
ZoxResult zoxdict_list_push(ZoxDictList* self, ZoxDictionary* element) {
  if (!element) return ZOX_E_ARG;
  ZoxDictImpl* e = zoxdict_impl(element);
  if (e->list) return ZOX_E_ARG;  // its link is in use
  ZoxDictListImpl* l = zoxdict_list(self);
  element->ops->AddRef(element);
  e->link = l->first;
  e->list = l;
  l->first = e;
  return 0;
}

// Turns the links round in place; the same elements stay in the list, so no reference changes.
ZoxResult zoxdict_list_reverse(ZoxDictList* self) {
  ZoxDictListImpl* l = zoxdict_list(self);
  ZoxDictImpl* reversed = nullptr;
  while (ZoxDictImpl* e = l->first) {
    l->first = e->link;
    e->link = reversed;
    reversed = e;
  }
  l->first = reversed;
  return 0;
}

ZoxResult zoxdict_list_remove(ZoxDictList* self, ZoxDictionary* element) {
  ZoxDictListImpl* l = zoxdict_list(self);
  // at points to the link that leads to the element, either the list's first or the link of the
  // one before, so removing the head needs no case of its own.
  for (ZoxDictImpl** at = &l->first; *at; at = &(*at)->link) {
    if (&(*at)->base != element) continue;
    ZoxDictImpl* e = *at;
    *at = e->link;
    e->link = nullptr;
    e->list = nullptr;
    // Last, as this may free the element.
    element->ops->Release(element);
    return 0;
  }
  return -1;
}

ZoxResult zoxdict_list_index_of(ZoxDictList* self, ZoxDictionary* element, int32_t* index) {
  int32_t i = 0;
  for (ZoxDictImpl* e = zoxdict_list(self)->first; e; e = e->link, ++i) {
    if (&e->base == element) {
      if (index) *index = i;
      return 0;
    }
  }
  if (index) *index = -1;
  return -1;
}

// The iterator holds the following element in advance, so the current one may be removed during
// the walk. The following one must stay in the list until the next step, since the iterator takes
// no reference to it. An empty list gives null and -1.
ZoxResult zoxdict_list_first(ZoxDictList* self, ZoxListIter* iter) {
  ZoxDictImpl* first = zoxdict_list(self)->first;
  iter->current = first ? &first->base : nullptr;
  iter->next = first && first->link ? &first->link->base : nullptr;
  return first ? 0 : -1;
}

ZoxResult zoxdict_list_next(ZoxDictList*, ZoxListIter* iter) {
  ZoxDictImpl* current = iter->next ? zoxdict_impl(iter->next) : nullptr;
  iter->current = current ? &current->base : nullptr;
  iter->next = current && current->link ? &current->link->base : nullptr;
  return current ? 0 : -1;
}

const ZoxDictListOps kZoxdictListOps = {zoxdict_list_query,  zoxdict_list_add_ref, zoxdict_list_release,
                                        zoxdict_list_clear,  zoxdict_list_push,    zoxdict_list_reverse,
                                        zoxdict_list_remove, zoxdict_list_index_of, zoxdict_list_first,
                                        zoxdict_list_next};

}  // namespace

int32_t zoxlib_type_length(uint32_t type) { return type >= 1 && type <= 12 ? kZoxdictLengths[type] : -1; }

ZoxDictionary* zoxlib_dict_new(ZoxAllocator* allocator, ZoxKeyPool* pool, uint16_t capacity) {
  auto* d = static_cast<ZoxDictImpl*>(zoxlib_object_alloc(allocator, sizeof(ZoxDictImpl)));
  if (!d) return nullptr;
  d->base.ops = &kZoxdictOps;
  d->allocator = allocator;
  d->pool = pool;
  zoxlib_pool_retain(pool);
  d->refs = 1;
  if (capacity && !zoxdict_grow(d, capacity)) {
    // The reference count and the pool reference are already set, so the ordinary release can take
    // down the half-built dictionary.
    zoxdict_release(&d->base);
    return nullptr;
  }
  return &d->base;
}

ZoxDictImpl* zoxlib_dict_impl(ZoxDictionary* dict) { return zoxdict_impl(dict); }

// Interns the text first, so that the search can compare addresses. The answered entry lies in the
// array: a later put or remove can move it, so don't keep the pointer across either.
ZoxDictEntry* zoxlib_dict_find(ZoxDictionary* dict, const char* key) {
  if (!dict || !key) return nullptr;
  ZoxDictImpl* d = zoxdict_impl(dict);
  const char* k = zoxlib_pool_key(d->pool, key);
  if (!k) return nullptr;
  bool found = false;
  uint32_t at = zoxdict_search(d, k, &found);
  return found ? &d->entries[at] : nullptr;
}

const void* zoxlib_dict_value(const ZoxDictEntry* entry) {
  // For object types block is null, so this yields the address of the stored pointer, which Get
  // then copies.
  return entry->block ? entry->block : static_cast<const void*>(entry->value.bytes);
}

void zoxlib_dict_clear(ZoxDictionary* dict) {
  ZoxDictImpl* d = zoxdict_impl(dict);
  // Values are released after the entries are gone: a released object may
  // reach back into this dictionary.
  while (d->count) {
    ZoxDictEntry old = d->entries[--d->count];
    zoxdict_release_value(d, &old);
  }
}

void zoxlib_dict_remove_type(ZoxDictionary* dict, uint32_t type) {
  ZoxDictImpl* d = zoxdict_impl(dict);
  // Walks from the end, so a removal only shifts entries already looked at. The test against count
  // is needed because a released object may itself remove entries from this dictionary.
  for (uint32_t i = d->count; i-- > 0;) {
    if (i < d->count && d->entries[i].type == type) zoxdict_remove(dict, d->entries[i].key);
  }
}

// The caller owns the copy and frees it through the dictionary's allocator. On failure block and
// length stay null and 0.
ZoxResult zoxlib_dict_copy_out(ZoxDictionary* dict, uint32_t type, const char* key, void** block, uint32_t* length) {
  *block = nullptr;
  *length = 0;
  ZoxDictEntry* e = zoxlib_dict_find(dict, key);
  if (!e) return ZOX_E_KEY_MISSING;
  if (e->type != type) return ZOX_E_WRONG_TYPE;
  ZoxAllocator* a = zoxdict_impl(dict)->allocator;
  void* copy = a->ops->Alloc(a, e->length);
  if (!copy) return ZOX_E_MEMORY;
  std::memcpy(copy, zoxlib_dict_value(e), e->length);
  *block = copy;
  *length = e->length;
  return 0;
}

int32_t zoxlib_dict_get_int(ZoxDictionary* dict, const char* key, int32_t def) {
  int32_t value = def;
  if (dict && dict->ops->Get(dict, ZOX_TYPE_INT, &value, sizeof value, key) != 0) value = def;
  return value;
}

uint8_t zoxlib_dict_get_flag(ZoxDictionary* dict, const char* key) {
  uint8_t value = 0;
  if (dict && dict->ops->Get(dict, ZOX_TYPE_FLAG, &value, 1, key) != 0) value = 0;
  return value;
}

void* zoxlib_dict_get_object(ZoxDictionary* dict, uint32_t type, const char* key) {
  void* object = nullptr;
  if (dict && dict->ops->Get(dict, type, &object, sizeof object, key) != 0) object = nullptr;
  return object;
}

ZoxResult zoxlib_dict_put_int(ZoxDictionary* dict, const char* key, int32_t value) {
  return dict->ops->Put(dict, ZOX_TYPE_INT, &value, sizeof value, key);
}

ZoxResult zoxlib_dict_put_flag(ZoxDictionary* dict, const char* key, uint8_t value) {
  return dict->ops->Put(dict, ZOX_TYPE_FLAG, &value, 1, key);
}

// Passes the address of the local pointer, as the store reads the object through it. The
// dictionary takes its own reference; the caller keeps its own.
ZoxResult zoxlib_dict_put_object(ZoxDictionary* dict, uint32_t type, const char* key, void* object) {
  return dict->ops->Put(dict, type, &object, sizeof object, key);
}

// The key is stored as given, so it must already be interned in this dictionary's pool. Until the
// sort has run, lookups by key can miss entries. On false the caller still owns the object's
// reference.
bool zoxlib_dict_append_raw(ZoxDictionary* dict, const char* key, uint32_t type, const void* value,
                            uint32_t length, void* object) {
  ZoxDictImpl* d = zoxdict_impl(dict);
  if (d->count == d->capacity && !zoxdict_grow(d, static_cast<uint32_t>(d->capacity) + kZoxdictGrowth)) return false;
  ZoxDictEntry e{};
  e.key = key;
  e.type = static_cast<uint8_t>(type);
  if (zoxdict_holds_object(type)) {
    // Bypasses zoxdict_store, which would add a second reference.
    e.length = sizeof(void*);
    e.value.pointer = object;  // the caller's reference passes to the entry
  } else if (!zoxdict_store(d, &e, type, value, length)) {
    return false;
  }
  d->entries[d->count++] = e;
  return true;
}

bool zoxlib_dict_sort(ZoxDictionary* dict) {
  ZoxDictImpl* d = zoxdict_impl(dict);
  std::less<const char*> before;
  std::sort(d->entries, d->entries + d->count,
            [&](const ZoxDictEntry& a, const ZoxDictEntry& b) { return before(a.key, b.key); });
  // After sorting, equal keys are neighbours, so one pass over the pairs finds them. On false both
  // entries are still in the dictionary.
  for (uint32_t i = 1; i < d->count; ++i) {
    if (d->entries[i - 1].key == d->entries[i].key) return false;
  }
  return true;
}

ZoxDictList* zoxlib_list_new(ZoxAllocator* allocator) {
  auto* l = static_cast<ZoxDictListImpl*>(zoxlib_object_alloc(allocator, sizeof(ZoxDictListImpl)));
  if (!l) return nullptr;
  l->base.ops = &kZoxdictListOps;
  l->allocator = allocator;
  l->refs = 1;
  return &l->base;
}

ZoxDictListImpl* zoxlib_list_impl(ZoxDictList* list) { return zoxdict_list(list); }

uint32_t zoxlib_list_count(ZoxDictList* list) {
  uint32_t n = 0;
  for (ZoxDictImpl* e = zoxdict_list(list)->first; e; e = e->link) ++n;
  return n;
}
