// Display lists: display objects end to end in one movable block, in
// stacking order (the first member at the bottom, the last on top). The
// presentation window holds one, the toolbox one for the display it edits,
// and every group object a nested one. Members are sized records: their
// first word is their size (even, at least 6), their next four bytes their
// object id; what a member means belongs to dispobj.
//
// Block layout (also stored as it is inside a saved group, little-endian):
//   u16 0 (the leading word)
//   member 1 (size bytes), u16 copy of member 1's size
//   ... the same for every member ...
//   u16 0 (the end mark)
// The trailing size copies let the list be walked from the top down; the
// leading word stops that walk, the end mark stops the upward one. A fresh
// block is 4 zero bytes; the block may be larger than the used length.
//
// Invariants: walking needs the list locked, and member addresses stay
// valid only while it stays locked and unchanged; adding members may move
// the block. Object ids come from one program-wide counter starting at 1,
// never reused while the program runs; 0 means none or failed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/pmem.h"

// The handle of a list, 16 bytes because a group member keeps it in its
// stored kind data. The data slot is not an address (a 32-bit slot cannot
// hold one): it holds the block's handle while the list is locked and 0
// otherwise; the address itself comes from the memory table.
#pragma pack(push, 2)
struct DisplayList {
  uint32_t block;  // MemHandle; 0 while the list never held anything
  uint32_t data;   // the block while locked, else 0
  uint32_t used;   // bytes in use, leading word and end mark included
  int16_t lock_count;
  uint16_t padding;
};
#pragma pack(pop)
static_assert(sizeof(DisplayList) == 16, "a stored display-list handle is 16 bytes");
static_assert(offsetof(DisplayList, used) == 8 && offsetof(DisplayList, lock_count) == 12,
              "display-list handle field offsets");

// Bytes of an empty list: the leading word and the end mark.
constexpr uint32_t DMLIST_EMPTY_USED = 4;
// The smallest member: its size word and its id.
constexpr int32_t DMLIST_MIN_MEMBER = 6;

void dmlist_init(DisplayList* list);
MemHandle dmlist_create_block(DisplayList* list);
void dmlist_free(DisplayList* list);
uint8_t* dmlist_lock(DisplayList* list);
int32_t dmlist_unlock(DisplayList* list);
// The address of a locked list's bytes, null when it is not locked.
uint8_t* dmlist_data(const DisplayList* list);

uint8_t* dmlist_first(const DisplayList* list);
uint8_t* dmlist_last(const DisplayList* list);
uint8_t* dmlist_next(uint8_t* member);
uint8_t* dmlist_prev(uint8_t* member);

uint8_t* dmlist_find_top_level(const DisplayList* list, int32_t id);
uint8_t* dmlist_find_member(const DisplayList* list, int32_t id);

// The record's first word is its size; an odd size is rounded up and the
// rounded size is written back into the caller's record.
int32_t dmlist_append(DisplayList* list, uint8_t* record);
int32_t dmlist_insert_before(DisplayList* list, int32_t id, uint8_t* record);
uint8_t* dmlist_duplicate(DisplayList* list, int32_t id);
uint8_t* dmlist_reserve_member(DisplayList* list, int32_t size);
bool dmlist_grow(DisplayList* list, uint32_t bytes);
// Makes room for members of that many bytes in all (each with its trailing
// size copy), so that adding them cannot fail for want of memory; false
// when the block cannot grow (nothing changed).
bool dmlist_reserve(DisplayList* list, uint32_t bytes);
void dmlist_open_gap(DisplayList* list, uint32_t position, uint32_t gap, uint32_t old_used);
void dmlist_remove_bytes(DisplayList* list, uint32_t position, uint32_t count);
MemHandle dmlist_compact(DisplayList* list);

int32_t dmlist_next_id();
void dmlist_set_next_id(int32_t value);

// A count that rises whenever a list's block may have moved or its members
// shifted or gone (a resize, a gap opened, bytes removed, a list freed);
// while it keeps its value, member addresses taken before stay valid. A
// message to a member may reach external code, which may add members to the
// presentation list at any time: a walk that sends one reads the count
// before and finds its member again after (dmlist_member_again).
uint32_t dmlist_change_count();
// The member that was at member with that id when the count read changes:
// the same address when no list changed since, else the top-level member of
// the locked list with that id; null when there is none (the list was freed
// or is no longer locked).
uint8_t* dmlist_member_again(const DisplayList* list, uint8_t* member, int32_t id, uint32_t changes);

// Member fields read and written through the byte layout (members lie on
// 2-byte boundaries only).
int16_t dmlist_member_size(const uint8_t* member);
int32_t dmlist_member_id(const uint8_t* member);
void dmlist_set_member_id(uint8_t* member, int32_t id);
