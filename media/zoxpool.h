// The key pool: interned key strings of the plug-in support library.
//
// Entries hash as h = h * 33 + byte over all their bytes (unsigned 32-bit,
// from 0) into 71 chains; a new entry goes to the front of its chain. Case
// counts: two keys that differ only in case are two entries. An entry's
// address never changes while the pool lives, so dictionaries order their
// entries by it. The pool lives by a reference count: each dictionary that
// keys into it holds one reference.
#pragma once

#include <cstdint>

#include "media/zoxabi.h"

constexpr uint32_t kZoxlibPoolChains = 71;
// Longest key, in bytes (with the NUL of a key text).
constexpr uint32_t kZoxlibMaxKey = 260;

struct ZoxKeyEntry {
  ZoxKeyEntry* next;
  void* value;       // what the pool maps the key to (the file-name index)
  uint32_t number;   // the key's number in a cache file's key table
  uint16_t length;
  char bytes[2];     // length bytes follow (a key text with its NUL)
};

struct ZoxKeyPool {
  ZoxAllocator* allocator;  // the pool's own
  uint32_t refs;
  ZoxKeyEntry* chains[kZoxlibPoolChains];
  ZoxKeyEntry** by_number;  // built on first need, dropped when a key is added
  uint32_t highest;         // highest number given
  uint32_t count;           // entries in the pool
};

// A new pool with one reference; null when memory runs out.
ZoxKeyPool* zoxlib_pool_new();
void zoxlib_pool_retain(ZoxKeyPool* pool);
void zoxlib_pool_release(ZoxKeyPool* pool);

// The entry of the bytes, made when new (number 0, no value); null when
// length is above 260 or memory runs out.
ZoxKeyEntry* zoxlib_pool_intern(ZoxKeyPool* pool, const void* bytes, uint32_t length);
// The interned text (with its NUL): the key a dictionary stores.
const char* zoxlib_pool_key(ZoxKeyPool* pool, const char* text);
// The entry whose text the key is (a key given by zoxlib_pool_key).
ZoxKeyEntry* zoxlib_pool_entry_of(const char* key);
// Interns the bytes, then reads or sets the entry's value; false when the
// bytes cannot be interned.
bool zoxlib_pool_find(ZoxKeyPool* pool, const void* bytes, uint32_t length, void** value);
bool zoxlib_pool_set(ZoxKeyPool* pool, const void* bytes, uint32_t length, void* value);
// The entry numbered n (1 <= n <= highest), or null.
ZoxKeyEntry* zoxlib_pool_by_number(ZoxKeyPool* pool, uint32_t n);
// Sets the numbers of all entries to 0 (before a key table is read).
void zoxlib_pool_clear_numbers(ZoxKeyPool* pool);
// Gives the entry a number and keeps the highest.
void zoxlib_pool_set_number(ZoxKeyPool* pool, ZoxKeyEntry* entry, uint32_t n);
// Numbers every entry 1..count in chain order (chain 0 first, each chain
// from its front), as a cache file's key table lists them; answers count.
uint32_t zoxlib_pool_number_all(ZoxKeyPool* pool);
