// Typed dictionaries and dictionary lists of the plug-in support library.
//
// A dictionary maps interned keys (see zoxpool) to typed values (types 1 to
// 12, ZOX_TYPE_*). Its entries are kept in ascending order of the key's
// entry address in the pool, so a key is found by binary search. A value of
// at most 4 bytes lies in the entry; a longer one in a block of its own.
// Types 1 (dictionary) and 2 (any object) hold the object's pointer in the
// entry and one reference to it; in memory their length is that of a
// pointer, and the cache file stores type 1 with its fixed length 4.
// Values read through Get and objects answered by AddDictionary are
// borrowed: they stay valid while the dictionary holds them.
//
// A dictionary list links its elements through the dictionaries' own list
// link, holds one reference to each, and takes no dictionary that is in a
// list already.
#pragma once

#include <cstdint>

#include "media/zoxabi.h"

struct ZoxKeyPool;
struct ZoxDictListImpl;

struct ZoxDictEntry {
  const char* key;  // interned in the dictionary's pool
  union {
    uint8_t bytes[8];  // a value of at most 4 bytes, or an object pointer
    void* pointer;
  } value;
  void* block;       // the value when it is longer than 4 bytes
  uint16_t length;
  uint8_t type;
  uint8_t holders;   // holders of block
};

struct ZoxDictImpl {
  ZoxDictionary base;
  ZoxAllocator* allocator;
  ZoxDictImpl* link;           // next element of the list holding it
  ZoxDictListImpl* list;       // the list holding it, or null
  ZoxKeyPool* pool;
  uint32_t refs;
  uint16_t capacity;
  uint16_t count;
  ZoxDictEntry* entries;
};

struct ZoxDictListImpl {
  ZoxDictList base;
  ZoxAllocator* allocator;
  uint32_t refs;
  ZoxDictImpl* first;
};

// The fixed in-memory length of a type, 0 for types 8 and 9, -1 for a type
// outside 1..12.
int32_t zoxlib_type_length(uint32_t type);

// A new dictionary with one reference and room for capacity entries; null
// when memory runs out.
ZoxDictionary* zoxlib_dict_new(ZoxAllocator* allocator, ZoxKeyPool* pool, uint16_t capacity);
ZoxDictImpl* zoxlib_dict_impl(ZoxDictionary* dict);
// The entry of the key, or null.
ZoxDictEntry* zoxlib_dict_find(ZoxDictionary* dict, const char* key);
// The value bytes of an entry (in the entry or in its block).
const void* zoxlib_dict_value(const ZoxDictEntry* entry);
// Releases every value and empties the dictionary.
void zoxlib_dict_clear(ZoxDictionary* dict);
// Removes every value of the type.
void zoxlib_dict_remove_type(ZoxDictionary* dict, uint32_t type);
// A copy of the key's value in a new block of the dictionary's allocator;
// 0x8004002A missing, 0x8004002B another type, 0x80040002 no memory.
ZoxResult zoxlib_dict_copy_out(ZoxDictionary* dict, uint32_t type, const char* key, void** block, uint32_t* length);
// Short forms over Get and Put for the common types; the read ones answer
// the default when the key is missing or of another type.
int32_t zoxlib_dict_get_int(ZoxDictionary* dict, const char* key, int32_t def);
uint8_t zoxlib_dict_get_flag(ZoxDictionary* dict, const char* key);
void* zoxlib_dict_get_object(ZoxDictionary* dict, uint32_t type, const char* key);
ZoxResult zoxlib_dict_put_int(ZoxDictionary* dict, const char* key, int32_t value);
ZoxResult zoxlib_dict_put_flag(ZoxDictionary* dict, const char* key, uint8_t value);
ZoxResult zoxlib_dict_put_object(ZoxDictionary* dict, uint32_t type, const char* key, void* object);
// Appends an entry as read from a file, without ordering it: the value (of
// its stored length) and, for types 1 and 2, the object whose reference it
// takes over. Call zoxlib_dict_sort when all are in; false when there is no
// room.
bool zoxlib_dict_append_raw(ZoxDictionary* dict, const char* key, uint32_t type, const void* value,
                            uint32_t length, void* object);
// Puts the entries in key order; false when two entries have one key.
bool zoxlib_dict_sort(ZoxDictionary* dict);

// A new empty list with one reference; null when memory runs out.
ZoxDictList* zoxlib_list_new(ZoxAllocator* allocator);
ZoxDictListImpl* zoxlib_list_impl(ZoxDictList* list);
// Elements in the list.
uint32_t zoxlib_list_count(ZoxDictList* list);
