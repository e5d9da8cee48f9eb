// Doubly linked lists of owned objects. The menu classes and other object
// families derive from ListObject and ObjectList.
// Invariant: an object is in at most one list; an object outside every list
// has both links null. The list deletes its objects when it is deleted.
#pragma once

#include <cstdint>

class ListObject {
 public:
  virtual ~ListObject() = default;

  ListObject* following = nullptr;  // towards the end of the list order
  ListObject* preceding = nullptr;  // towards the start
};

class ObjectList {
 public:
  ObjectList() = default;
  ObjectList(const ObjectList&) = delete;
  ObjectList& operator=(const ObjectList&) = delete;
  // Unlinks every object from the first onward and deletes it.
  virtual ~ObjectList();
  virtual int32_t mlist_list_count() const;

  void mlist_append(ListObject* object);
  // Puts the object immediately before `before`; at the end when before is null.
  void mlist_insert(ListObject* object, ListObject* before);
  void mlist_replace(ListObject* old_object, ListObject* new_object);
  void mlist_unlink(ListObject* object);
  int32_t mlist_position(const ListObject* object) const;
  ListObject* mlist_item_at(int32_t n) const;

  ListObject* last = nullptr;   // the object most recently appended
  ListObject* first = nullptr;
};

// A walk over a list. The neighbours of each returned object are remembered
// before it is returned, so the caller may unlink or delete it.
struct ObjectListIter {
  ListObject* forward;   // next object towards the end
  ListObject* backward;  // next object towards the start
};

ObjectListIter mlist_iter_start(const ObjectList& list);
ListObject* mlist_iter_next(ObjectListIter* iter);
ListObject* mlist_iter_prev(ObjectListIter* iter);
