// The registration cache: which plug-in files were found in which folders,
// their dates, the class information of each plug-in and the registrations
// each plug-in made, kept from one run to the next in the cache file.
//
// In memory the cache is a root list of folder dictionaries, each with a
// list of file dictionaries ("_rt_FileDictList"), each with a list of
// plug-in dictionaries ("_rt_ModletDictList"), each with a list of
// registration dictionaries ("_rt_RegDictList"). Keys beginning "_rt_" and
// values of type 2 live only in memory. A separate key pool indexes the
// files by their full path in upper case while a cycle is open.
//
// The cache file, little-endian throughout:
//   tag        16 bytes "ZoxCacheWin32_32", no NUL
//   key table  u32 count N; N records of u32 number (1..N), u16 length L
//              (the key with its NUL, 1..260), L bytes
//   tree       folder records, each followed by its file records, each
//              followed by its plug-in records, each followed by its
//              registration records; every level ends with the end mark
//              0xFFFFFFFF, the folder level last
//   record     u32 count C (entries written: no "_rt_" key, no type 2), u32
//              capacity (0 reads as 4), C entries of 12 bytes (u32 key
//              number, 4 value bytes holding a value of at most 4 bytes,
//              u16 length, u8 type, u8 1), then per entry in order: a
//              nested record for type 1 (0xFFFFFFFF for none), the value's
//              bytes for a longer value
// A file that breaks any of these rules reads as an empty cache.
#pragma once

#include <cstdint>

#include "media/zoxabi.h"

struct ZoxKeyPool;

// The file's tag and the stream buffer it is read and written through.
constexpr char kZoxlibCacheTag[17] = "ZoxCacheWin32_32";
constexpr uint32_t kZoxlibCacheBuffer = 32768;
constexpr const char* kZoxlibCacheFileName = "Korva35.mch";
// Deepest nesting of type-1 dictionaries a cache file may hold.
constexpr uint32_t kZoxlibCacheMaxNesting = 16;

// A new empty cache with one reference; it holds a reference to the
// callback and to the pool. Null when memory runs out.
ZoxCache* zoxlib_cache_new(ZoxAllocator* allocator, ZoxCallback* callback, ZoxKeyPool* pool);
// Folder dictionaries in the root list (for tests).
ZoxDictList* zoxlib_cache_root(ZoxCache* cache);
