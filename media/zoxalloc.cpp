// The plug-in support library's allocator, dead table and shared helpers.
// Invariant: every page block's header tells its state (used below zero,
// free above), and the blocks of a page cover it exactly.
#include "media/zoxalloc.h"

#include <cstdlib>
#include <cstring>

struct ZoxAllocPage {
  ZoxAllocPage* next;
  uint64_t size;
};

// The links in front of a block too large for a page; the block's own
// 8-byte header (0: an own block) follows them.
struct ZoxAllocOwnBlock {
  ZoxAllocOwnBlock* next;
  ZoxAllocOwnBlock* previous;
};

namespace {

constexpr uint32_t kZoxallocHeader = 8;
constexpr uint32_t kZoxallocPageHeader = sizeof(ZoxAllocPage);
static_assert(kZoxallocPageHeader == 16, "page headers keep the blocks 8-byte aligned");
// A free block is used whole when cutting it would leave less than a header
// and one 8-byte unit of data.
constexpr int64_t kZoxallocMinRest = kZoxallocHeader + 8;

ZoxAllocImpl* zoxalloc_impl(ZoxAllocator* self) { return reinterpret_cast<ZoxAllocImpl*>(self); }

ZoxResult zoxalloc_query(ZoxAllocator*, const ZoxGuid*, void** out) {
  if (out) *out = nullptr;
  return ZOX_E_NO_INTERFACE;
}

uint32_t zoxalloc_add_ref(ZoxAllocator* self) { return ++zoxalloc_impl(self)->refs; }

uint32_t zoxalloc_release(ZoxAllocator* self) {
  ZoxAllocImpl* a = zoxalloc_impl(self);
  if (--a->refs) return a->refs;
  for (ZoxAllocPage* page = a->pages; page;) {
    ZoxAllocPage* next = page->next;
    std::free(page);
    page = next;
  }
  for (ZoxAllocOwnBlock* own = a->own_blocks; own;) {
    ZoxAllocOwnBlock* next = own->next;
    std::free(own);
    own = next;
  }
  a->base.ops = static_cast<const ZoxAllocatorOps*>(zoxlib_dead_interface());
  std::free(a);
  return 0;
}

uint8_t* zoxalloc_own_block(ZoxAllocImpl* a, uint64_t size) {
  auto* own = static_cast<ZoxAllocOwnBlock*>(std::calloc(1, sizeof(ZoxAllocOwnBlock) + size));
  if (!own) return nullptr;
  own->next = a->own_blocks;
  if (own->next) own->next->previous = own;
  a->own_blocks = own;
  auto* block = reinterpret_cast<uint8_t*>(own + 1);
  *reinterpret_cast<int64_t*>(block) = 0;
  return block + kZoxallocHeader;
}

// Takes c bytes from the free block at b (its size is *b): whole, or its tail.
uint8_t* zoxalloc_take(ZoxAllocImpl* a, int64_t* b, const uint8_t* end, int64_t c) {
  int64_t size = *b;
  int64_t* used = b;
  if (size < c + kZoxallocMinRest) {
    c = size;
    a->rover = nullptr;
  } else {
    *b = size - c;
    used = reinterpret_cast<int64_t*>(reinterpret_cast<uint8_t*>(b) + (size - c));
    a->rover = b;
    a->rover_end = end;
  }
  *used = -c;
  uint8_t* data = reinterpret_cast<uint8_t*>(used) + kZoxallocHeader;
  std::memset(data, 0, static_cast<size_t>(c - kZoxallocHeader));
  return data;
}

void* zoxalloc_alloc(ZoxAllocator* self, uint32_t n) {
  ZoxAllocImpl* a = zoxalloc_impl(self);
  int64_t c = ((static_cast<int64_t>(n) + 7) & ~int64_t{7}) + kZoxallocHeader;
  if (c >= a->threshold || c > static_cast<int64_t>(a->page_size) - kZoxallocPageHeader) {
    return zoxalloc_own_block(a, static_cast<uint64_t>(c));
  }
  if (a->rover && *a->rover >= c) return zoxalloc_take(a, a->rover, a->rover_end, c);
  for (ZoxAllocPage* page = a->pages; page; page = page->next) {
    uint8_t* p = reinterpret_cast<uint8_t*>(page) + kZoxallocPageHeader;
    const uint8_t* end = reinterpret_cast<uint8_t*>(page) + page->size;
    while (p < end) {
      auto* b = reinterpret_cast<int64_t*>(p);
      if (*b < 0) {
        p += -*b;
        continue;
      }
      // Join the free blocks that follow; a rover inside the joined run
      // would point into the middle of a block.
      uint8_t* next = p + *b;
      while (next < end && *reinterpret_cast<int64_t*>(next) > 0) {
        if (reinterpret_cast<int64_t*>(next) == a->rover) a->rover = nullptr;
        *b += *reinterpret_cast<int64_t*>(next);
        next = p + *b;
      }
      if (*b >= c) return zoxalloc_take(a, b, end, c);
      p = next;
    }
  }
  auto* page = static_cast<ZoxAllocPage*>(std::malloc(a->page_size));
  if (!page) return zoxalloc_own_block(a, static_cast<uint64_t>(c));
  page->size = a->page_size;
  page->next = a->pages;
  a->pages = page;
  auto* first = reinterpret_cast<int64_t*>(reinterpret_cast<uint8_t*>(page) + kZoxallocPageHeader);
  *first = a->page_size - kZoxallocPageHeader;
  return zoxalloc_take(a, first, reinterpret_cast<uint8_t*>(page) + page->size, c);
}

void zoxalloc_free(ZoxAllocator* self, void* block) {
  if (!block) return;
  auto* header = reinterpret_cast<int64_t*>(static_cast<uint8_t*>(block) - kZoxallocHeader);
  if (*header == 0) {
    ZoxAllocImpl* a = zoxalloc_impl(self);
    auto* own = reinterpret_cast<ZoxAllocOwnBlock*>(header) - 1;
    if (own->previous) {
      own->previous->next = own->next;
    } else {
      a->own_blocks = own->next;
    }
    if (own->next) own->next->previous = own->previous;
    std::free(own);
  } else if (*header < 0) {
    *header = -*header;
  }
}

const ZoxAllocatorOps kZoxallocOps = {zoxalloc_query, zoxalloc_add_ref, zoxalloc_release, zoxalloc_alloc,
                                      zoxalloc_free};

// Every slot of the dead table: whatever the caller passes, the answer is
// that the object has been released.
ZoxResult zoxalloc_dead(void*) { return ZOX_E_DEAD; }
using ZoxallocDeadFn = ZoxResult (*)(void*);
struct ZoxallocDeadTable {
  ZoxallocDeadFn slots[kZoxlibDeadSlots];
};
constexpr ZoxallocDeadTable zoxalloc_make_dead() {
  ZoxallocDeadTable table{};
  for (auto& slot : table.slots) slot = zoxalloc_dead;
  return table;
}
const ZoxallocDeadTable kZoxallocDead = zoxalloc_make_dead();

}  // namespace

ZoxAllocator* zoxlib_allocator_new(uint32_t page_size, uint32_t threshold) {
  auto* a = static_cast<ZoxAllocImpl*>(std::calloc(1, sizeof(ZoxAllocImpl)));
  if (!a) return nullptr;
  a->base.ops = &kZoxallocOps;
  a->refs = 1;
  a->page_size = page_size < 64 ? 64 : (page_size + 7) & ~7u;
  a->threshold = threshold;
  return &a->base;
}

uint32_t zoxlib_allocator_page_count(ZoxAllocator* allocator) {
  uint32_t count = 0;
  for (ZoxAllocPage* page = zoxalloc_impl(allocator)->pages; page; page = page->next) ++count;
  return count;
}

void* zoxlib_object_alloc(ZoxAllocator* allocator, uint32_t size) {
  void* block = allocator->ops->Alloc(allocator, size);
  if (block) allocator->ops->AddRef(allocator);
  return block;
}

void zoxlib_object_free(ZoxAllocator* allocator, void* block) {
  if (!block) return;
  allocator->ops->Free(allocator, block);
  allocator->ops->Release(allocator);
}

const void* zoxlib_dead_interface() { return &kZoxallocDead; }

bool zoxlib_guid_equal(const ZoxGuid* a, const ZoxGuid* b) {
  return a && b && std::memcmp(a, b, sizeof(ZoxGuid)) == 0;
}

char* zoxlib_copy_text(ZoxAllocator* allocator, const char* text) {
  if (!text) return nullptr;
  size_t n = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(allocator->ops->Alloc(allocator, static_cast<uint32_t>(n)));
  if (copy) std::memcpy(copy, text, n);
  return copy;
}
