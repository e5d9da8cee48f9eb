// PtrList: a growable array of owned object pointers. Positions count from 0
// for every user; a null slot is empty. The list owns its items: deleting an
// item deletes the object through its virtual destructor.
#pragma once

#include <cstdint>

#include "core/errcode.h"

// Root of every object a PtrList owns.
class PtrListItem {
 public:
  virtual ~PtrListItem() = default;
};

struct PtrList {
  int32_t capacity;   // slots allocated by list_alloc
  int32_t step;       // slots added at each growth
  int32_t allocated;  // slots currently allocated
  int32_t used;       // one more than the highest position stored so far
  bool zero_based;
  PtrListItem** items;
};

void list_init(PtrList* list, int32_t capacity, int32_t step, bool zero_based);
ErrorCode list_alloc(PtrList* list);
PtrListItem* list_get(const PtrList* list, int32_t position);
ErrorCode list_put(PtrList* list, int32_t position, PtrListItem* item);
ErrorCode list_delete(PtrList* list, int32_t position);
// Deletes every item and the array; the counts stay for a new list_alloc.
void list_free(PtrList* list);
