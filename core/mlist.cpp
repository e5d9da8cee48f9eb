/*
 * Keeps a chain of objects through links stored in the objects themselves, so adding, replacing
 * and unlinking touch only the neighbours and the list's two ends. An object with no neighbour on
 * one side is at that end, so first or last changes with it. Objects to be added must be in no
 * list.
 */
#include "core/mlist.h"

ObjectList::~ObjectList() {
  ListObject* object = first;
  while (object) {
    // The successor is read first, because the object's links are cleared and the object is gone
    // before the loop moves on.
    ListObject* next = object->following;
    object->following = object->preceding = nullptr;
    delete object;
    object = next;
  }
  first = last = nullptr;
}

int32_t ObjectList::mlist_list_count() const {
  int32_t count = 0;
  for (const ListObject* o = first; o; o = o->following) ++count;
  return count;
}

void ObjectList::mlist_append(ListObject* object) {
  object->preceding = last;
  object->following = nullptr;
  if (last) last->following = object;
  else first = object;
  last = object;
}

void ObjectList::mlist_insert(ListObject* object, ListObject* before) {
  if (!before) {
    mlist_append(object);
    return;
  }
  object->following = before;
  object->preceding = before->preceding;
  if (before->preceding) before->preceding->following = object;
  else first = object;
  before->preceding = object;
}

void ObjectList::mlist_replace(ListObject* old_object, ListObject* new_object) {
  new_object->preceding = old_object->preceding;
  new_object->following = old_object->following;
  if (old_object->preceding) old_object->preceding->following = new_object;
  else first = new_object;
  if (old_object->following) old_object->following->preceding = new_object;
  else last = new_object;
  // The old object is now outside the list and is not deleted; it belongs to the caller.
  old_object->preceding = old_object->following = nullptr;
}

// An object outside every list has null links and is neither end, so unlinking it changes nothing.
void ObjectList::mlist_unlink(ListObject* object) {
  if (object->preceding) object->preceding->following = object->following;
  else if (first == object) first = object->following;
  if (object->following) object->following->preceding = object->preceding;
  else if (last == object) last = object->preceding;
  object->preceding = object->following = nullptr;
}

int32_t ObjectList::mlist_position(const ListObject* object) const {
  int32_t position = 1;
  for (const ListObject* o = object->preceding; o; o = o->preceding) ++position;
  return position;
}

// Counts from 1 at the start and from -1 at the end: for 2, --n leaves 1 and the walk steps once.
// 0 or a number past either end gives null.
ListObject* ObjectList::mlist_item_at(int32_t n) const {
  ListObject* o = nullptr;
  if (n > 0) {
    for (o = first; o && --n > 0;) o = o->following;
  } else if (n < 0) {
    for (o = last; o && ++n < 0;) o = o->preceding;
  }
  return o;
}

// The two cursors move independently: a first backward step returns the last object, however far
// the forward one has gone.
ObjectListIter mlist_iter_start(const ObjectList& list) { return ObjectListIter{list.first, list.last}; }

ListObject* mlist_iter_next(ObjectListIter* iter) {
  ListObject* current = iter->forward;
  if (current) iter->forward = current->following;
  return current;
}

ListObject* mlist_iter_prev(ObjectListIter* iter) {
  ListObject* current = iter->backward;
  if (current) iter->backward = current->preceding;
  return current;
}
