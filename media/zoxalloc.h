// The allocator that every object of the plug-in support library is made
// from, the dead operation table of released objects, and the small helpers
// the library's modules share.
//
// Blocks below the large-block threshold come from pages; larger ones are
// blocks of their own. Each block has an 8-byte header before its data: 0 for
// a block of its own, minus its size for a used page block, its size for a
// free one (sizes include the header). Pages begin with a 16-byte header
// (next page, page size). The allocator lives by its reference count: every
// object made from it holds one reference, so objects that outlive their
// session keep their memory until they are released.
#pragma once

#include <cstdint>

#include "media/zoxabi.h"

// The allocator record behind a ZoxAllocator.
struct ZoxAllocPage;
struct ZoxAllocOwnBlock;

struct ZoxAllocImpl {
  ZoxAllocator base;
  uint32_t refs;
  ZoxAllocPage* pages;
  // Blocks too large for a page, each from the system on its own; chained
  // so that the allocator's end frees those never freed one by one.
  ZoxAllocOwnBlock* own_blocks;
  int64_t* rover;        // a free block to try first, or null
  const uint8_t* rover_end;  // end of the rover's page
  uint32_t page_size;
  uint32_t threshold;
};

// Page size and large-block threshold of the default allocator and of the
// key pools' allocators.
constexpr uint32_t kZoxlibPageSize = 65536;
constexpr uint32_t kZoxlibLargeBlock = 4096;
constexpr uint32_t kZoxlibPoolPageSize = 4096;
constexpr uint32_t kZoxlibPoolLargeBlock = 256;

// A new allocator with one reference; null when memory runs out.
ZoxAllocator* zoxlib_allocator_new(uint32_t page_size, uint32_t threshold);
// Pages the allocator holds now (for tests of the page walk).
uint32_t zoxlib_allocator_page_count(ZoxAllocator* allocator);

// An object's memory: a zeroed block that holds a reference to the allocator
// until zoxlib_object_free gives both back.
void* zoxlib_object_alloc(ZoxAllocator* allocator, uint32_t size);
void zoxlib_object_free(ZoxAllocator* allocator, void* block);

// The table of 29 operations, each answering 0x80040017, that a released
// object gets in place of its own.
const void* zoxlib_dead_interface();
constexpr int kZoxlibDeadSlots = 29;

bool zoxlib_guid_equal(const ZoxGuid* a, const ZoxGuid* b);
// A copy of the text in the allocator; null when memory runs out.
char* zoxlib_copy_text(ZoxAllocator* allocator, const char* text);

// Interface identifiers as C++ constants.
inline constexpr ZoxGuid kZoxIidUnknown = ZOX_IID_IUNKNOWN;
inline constexpr ZoxGuid kZoxIidClassFactory = ZOX_IID_ICLASSFACTORY;
inline constexpr ZoxGuid kZoxClsidAnyClass = ZOX_CLSID_ANYCLASS;
inline constexpr ZoxGuid kZoxIidAllocator = ZOX_IID_ALLOCATOR;
inline constexpr ZoxGuid kZoxIidCallback = ZOX_IID_CALLBACK;
inline constexpr ZoxGuid kZoxIidClassFactoryEx = ZOX_IID_CLASSFACTORYEX;
inline constexpr ZoxGuid kZoxIidProgress = ZOX_IID_PROGRESS;
inline constexpr ZoxGuid kZoxIidRegister = ZOX_IID_REGISTER;
inline constexpr ZoxGuid kZoxIidHandleServices = ZOX_IID_HANDLESERVICES;
inline constexpr ZoxGuid kZoxIidDictionary = ZOX_IID_DICTIONARY;
inline constexpr ZoxGuid kZoxIidCache = ZOX_IID_CACHE;
inline constexpr ZoxGuid kZoxIidLoadOptions = ZOX_IID_LOADOPTIONS;
inline constexpr ZoxGuid kZoxIidRegistrationInit = ZOX_IID_REGISTRATIONINIT;
