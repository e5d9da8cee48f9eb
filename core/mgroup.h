// PropList: the program's general tagged record, a sequence of (tag,
// length, value) entries in one movable block. It holds the per-icon
// properties and, as a field group, whole records of the record store.
//
// Stored and in-memory form are the same little-endian bytes:
//   u16 tag (not 0), u16 value length (1 ... 65498), the value, one pad byte
//   after an odd length; entries follow each other without gaps and a u16
//   tag 0 ends the list. An empty list is the 2-byte end tag.
// A tag occurs at most once; new tags go before the end tag, and setting an
// existing tag keeps its place.
//
// Invariant: a list read from a file is untrusted. Every walk is bounded by
// the size it is given and stops at an entry that would pass it, so such an
// entry and everything after it read as absent; a writer first cuts a
// damaged list back to its sound entries and gives it its end tag.
#pragma once

#include <cstdint>

#include "platform/pmem.h"

// Values are at most this long, so that an entry stays below 65504 bytes.
constexpr uint32_t MGROUP_MAX_VALUE = 65498;
// A list block may not reach this size unless a writer lifts the limit:
// the largest block a 16-bit size field describes.
constexpr uint32_t MGROUP_MAX_BLOCK = 65504;
constexpr uint32_t MGROUP_EMPTY_SIZE = 2;
// mgroup_get_handle's answer when the copy cannot be made.
constexpr MemHandle MGROUP_NO_MEMORY = 0xFFFFFFFFu;

// What a callback of mgroup_enumerate reports back: set changed when it
// altered the value in place (never its length).
struct MgroupControl {
  int32_t changed;
};
// Returning 0 stops the walk.
using MgroupCallback = int32_t (*)(uint16_t tag, uint8_t* value, uint16_t length, void* context,
                                   MgroupControl* control);

MemHandle mgroup_new();
uint32_t mgroup_empty_size();
void mgroup_free(MemHandle list);

// Readers of a list's bytes (size bounds every read).
// Bytes up to and including the end tag; 0 for null.
uint32_t mgroup_byte_size(const uint8_t* list, uint32_t size);
uint16_t mgroup_value_length(const uint8_t* list, uint32_t size, uint16_t tag);
// Copies the value and zero-fills the rest of the buffer; a value longer
// than the buffer or an absent tag copies nothing and zero-fills it all.
// Returns the bytes copied.
uint32_t mgroup_get_value(const uint8_t* list, uint32_t size, uint16_t tag, void* buffer, uint32_t buffer_size);
// A new block with the value; 0 when absent, MGROUP_NO_MEMORY when out of memory.
MemHandle mgroup_get_handle(const uint8_t* list, uint32_t size, uint16_t tag);
MemHandle mgroup_get_handle(MemHandle list, uint16_t tag);
// Copies at most buffer_size bytes of the value and forces the last copied
// byte to 0; returns the copied length - 1 ("" and 0 for an absent tag).
int32_t mgroup_get_string(const uint8_t* list, uint32_t size, uint16_t tag, char* buffer, uint32_t buffer_size);
// Tag of the n-th entry (1-based; n <= 1 gives the first); 0 past the end.
uint16_t mgroup_tag_at(const uint8_t* list, uint32_t size, int32_t n);
// The tag's entry, null when absent.
const uint8_t* mgroup_find(const uint8_t* list, uint32_t size, uint16_t tag);
// mgroup_byte_size and mgroup_find in one walk: returns the byte size and
// sets *entry to the tag's first entry, null when absent.
uint32_t mgroup_byte_size_find(const uint8_t* list, uint32_t size, uint16_t tag, const uint8_t** entry);
// The end tag; null when the list has none inside the size (damaged).
const uint8_t* mgroup_end(const uint8_t* list, uint32_t size);

// Operations on a list block.
// True when the byte size is below 3 (no entry).
bool mgroup_is_empty(MemHandle list);
// Shrinks the block to the end tag alone.
void mgroup_clear(MemHandle list);
// Inserts, resizes or overwrites the tag's value (null data makes the room,
// zero-filled); length 0 deletes the tag. 0 (list unchanged) for tag 0, a
// length above 65498, no memory, or, without lift, a block that would
// reach 65504 bytes. 1 on success.
int32_t mgroup_set_value(MemHandle list, uint16_t tag, const void* data, uint32_t length, bool lift);
// From a block's first length bytes; a null block deletes the tag, a
// discarded block is refused.
int32_t mgroup_set_handle(MemHandle list, uint16_t tag, MemHandle block, uint32_t length);
// The string with its zero; an empty string deletes the tag.
int32_t mgroup_set_string(MemHandle list, uint16_t tag, const char* string);
// Removes the entry and shrinks the block; 1 when it was there.
int32_t mgroup_delete_tag(MemHandle list, uint16_t tag);
// Locks the list and returns the value in place with its length; null (and
// the list unlocked again) when absent.
uint8_t* mgroup_lock_value(MemHandle list, uint16_t tag, uint16_t* length);
void mgroup_unlock_value(MemHandle list, const void* value);
// Calls the callback for each entry in order, ORing the changed flags into
// *changed; returns the tag where a callback answered 0, or 0 when every
// entry was visited.
uint16_t mgroup_enumerate(MemHandle list, MgroupCallback callback, void* context, int32_t* changed);
// Cuts a damaged list back to its sound entries and writes its end tag;
// returns the byte size, 0 when the block cannot hold the end tag.
uint32_t mgroup_repair(MemHandle list);
