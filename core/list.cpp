/*
 * Keeps a growable array of pointers to objects it owns. list_init only records the settings, and
 * list_alloc makes the slots; before that, list_get gives null and list_put refuses. list_put then
 * grows the array as needed and takes over the object, which list_delete, list_free or a later put
 * into the same slot destroys.
 */
#include "core/list.h"

#include <cstring>
#include <new>

namespace {

PtrListItem** new_slots(int32_t count) {
  // At least one slot, so that a successful allocation is never an empty array; the trailing ()
  // sets the slots to null, which means empty.
  if (count <= 0) count = 1;
  return new (std::nothrow) PtrListItem* [static_cast<size_t>(count)]();
}

bool valid_position(const PtrList* list, int32_t position) {
  return list->items && position >= 0 && position < list->allocated;
}

}  // namespace

// Overwrites the struct without freeing anything, so a list that still holds slots needs list_free
// first.
void list_init(PtrList* list, int32_t capacity, int32_t step, bool zero_based) {
  *list = PtrList{};
  list->capacity = capacity;
  list->step = step;
  list->zero_based = zero_based;
}

ErrorCode list_alloc(PtrList* list) {
  list_free(list);
  list->items = new_slots(list->capacity);
  if (!list->items) return ERR_OUT_OF_MEMORY;
  list->allocated = list->capacity > 0 ? list->capacity : 1;
  return ERR_NONE;
}

PtrListItem* list_get(const PtrList* list, int32_t position) {
  if (!list->items || position < 0 || position >= list->used) return nullptr;
  return list->items[position];
}

ErrorCode list_put(PtrList* list, int32_t position, PtrListItem* item) {
  if (!list->items || position < 0) return ERR_INVALID_ARGUMENT;
  if (position >= list->allocated) {
    // Grow by whole steps until the position fits; a list without a step
    // grows just far enough.
    int64_t wanted = list->allocated;
    // With 10 slots, a step of 5 and position 17, the size goes 10, 15, 20.
    if (list->step > 0) {
      while (wanted <= position) wanted += list->step;
    } else {
      wanted = static_cast<int64_t>(position) + 1;
    }
    // Keeps the array's size in bytes within 32 bits, and is checked before wanted is narrowed. On
    // this and the other errors the item stays the caller's.
    if (wanted > INT32_MAX / static_cast<int64_t>(sizeof(PtrListItem*))) return ERR_OUT_OF_MEMORY;
    PtrListItem** grown = new_slots(static_cast<int32_t>(wanted));
    if (!grown) return ERR_OUT_OF_MEMORY;
    std::memcpy(grown, list->items, static_cast<size_t>(list->allocated) * sizeof(PtrListItem*));
    delete[] list->items;
    list->items = grown;
    list->allocated = static_cast<int32_t>(wanted);
  }
  // Storing over an occupied slot replaces its object, which the list owns.
  if (list->items[position] != item) delete list->items[position];
  list->items[position] = item;
  if (position >= list->used) list->used = position + 1;
  return ERR_NONE;
}

ErrorCode list_delete(PtrList* list, int32_t position) {
  if (!valid_position(list, position) || !list->items[position]) return ERR_NULL_FILE_SPEC;
  delete list->items[position];
  list->items[position] = nullptr;
  // Steps back by one only, even if the slots below are empty too, so used is an upper bound and
  // not a count of items.
  if (position == list->used - 1) --list->used;
  return ERR_NONE;
}

void list_free(PtrList* list) {
  if (list->items) {
    for (int32_t i = 0; i < list->allocated; ++i) delete list->items[i];
    delete[] list->items;
  }
  list->items = nullptr;
  list->allocated = 0;
  list->used = 0;
}
