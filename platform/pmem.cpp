// Movable memory blocks: the handle table behind MemHandle.
// Invariants: slot 0 is never used, so handle 0 always means "none"; a freed
// slot is reused only after every other free slot (FIFO), which makes stale
// handles fail visibly instead of silently naming a new block. Every block's
// data is preceded by a header holding its handle, which is how an address
// finds its block; a slot that holds no data has null data and size 0.
#include "platform/pmem.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
PmemSlot g_first_slot{};  // slot 0 until the table is first allocated
}  // namespace

namespace pmem_table {
PmemSlot* g_slots = &g_first_slot;
uint32_t g_count = 1;
}  // namespace pmem_table

namespace {

using pmem_table::g_count;
using pmem_table::g_slots;

// The header before each block's data; its size keeps the data aligned as
// malloc aligns.
struct alignas(16) BlockHeader {
  MemHandle handle;
};
constexpr size_t kHeader = sizeof(BlockHeader);

// The table lives for the whole process and is never freed, so that blocks
// a module keeps until exit stay reachable (and are not reported as leaks
// by the sanitizer run).
uint32_t g_capacity = 0;
uint32_t g_free_head = 0;  // oldest free slot, 0 when none
uint32_t g_free_tail = 0;  // newest free slot

size_t g_live = 0;
uint64_t g_requests = 0;  // allocations and resizes asked for
int g_fail_countdown = -1;
bool g_figures_overridden = false;
PmemFigures g_figures{};

bool injected_failure() {
  if (g_fail_countdown < 0) return false;
  if (g_fail_countdown == 0) {
    g_fail_countdown = -1;
    return true;
  }
  --g_fail_countdown;
  return false;
}

PmemSlot* slot_of(MemHandle h) { return h < g_count && g_slots[h].used ? &g_slots[h] : nullptr; }

BlockHeader* header_of(unsigned char* data) { return reinterpret_cast<BlockHeader*>(data - kHeader); }

// Every block owns at least one byte so that its address is never null.
// Returns the data address (after the header) or null.
unsigned char* raw_alloc(MemHandle h, size_t size, bool zero) {
  size_t n = size ? size : 1;
  if (n > SIZE_MAX - kHeader) return nullptr;
  void* raw = zero ? std::calloc(n + kHeader, 1) : std::malloc(n + kHeader);
  if (!raw) return nullptr;
  static_cast<BlockHeader*>(raw)->handle = h;
  return static_cast<unsigned char*>(raw) + kHeader;
}

void raw_free(unsigned char* data) {
  if (data) std::free(header_of(data));
}

// A free slot for a new block, oldest freed first; 0 when the table is full
// and cannot grow.
MemHandle take_slot() {
  if (g_free_head) {
    MemHandle h = g_free_head;
    g_free_head = g_slots[h].next_free;
    if (!g_free_head) g_free_tail = 0;
    g_slots[h].next_free = 0;
    return h;
  }
  if (g_count == 0xFFFFFFFFu) return 0;
  if (g_count >= g_capacity) {
    uint64_t wanted = g_capacity ? uint64_t{g_capacity} * 2 : 1024;
    if (wanted > 0xFFFFFFFFu) wanted = 0xFFFFFFFFu;
    void* old = g_capacity ? g_slots : nullptr;  // the first table replaces the static slot 0
    auto* grown = static_cast<PmemSlot*>(std::realloc(old, static_cast<size_t>(wanted) * sizeof(PmemSlot)));
    if (!grown) return 0;
    uint32_t kept = g_capacity ? g_capacity : 1;
    if (!g_capacity) grown[0] = PmemSlot{};
    std::memset(static_cast<void*>(grown + kept), 0, static_cast<size_t>(wanted - kept) * sizeof(PmemSlot));
    g_slots = grown;
    g_capacity = static_cast<uint32_t>(wanted);
  }
  return g_count++;
}

void give_back_slot(MemHandle h) {
  g_slots[h] = PmemSlot{};
  if (g_free_tail)
    g_slots[g_free_tail].next_free = h;
  else
    g_free_head = h;
  g_free_tail = h;
}

uint64_t meminfo_value(const char* key) {
  FILE* f = std::fopen("/proc/meminfo", "r");
  if (!f) return 0;
  char line[256];
  uint64_t value = 0;
  size_t key_len = std::strlen(key);
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, key, key_len) == 0 && line[key_len] == ':') {
      value = std::strtoull(line + key_len + 1, nullptr, 10) * 1024;
      break;
    }
  }
  std::fclose(f);
  return value;
}

}  // namespace

MemHandle pmem_alloc(size_t size, uint32_t flags) {
  ++g_requests;
  if (injected_failure()) return 0;
  MemHandle h = take_slot();
  if (!h) return 0;
  unsigned char* data = raw_alloc(h, size, (flags & PMEM_ZEROINIT) != 0);
  if (!data) {
    give_back_slot(h);
    return 0;
  }
  PmemSlot& s = g_slots[h];
  s.used = true;
  s.data = data;
  s.size = size;
  s.capacity = size ? size : 1;
  ++g_live;
  return h;
}

bool pmem_resize(MemHandle h, size_t size, uint32_t flags) {
  PmemSlot* s = slot_of(h);
  if (!s) return false;
  ++g_requests;
  if (injected_failure()) return false;
  bool zero = (flags & PMEM_ZEROINIT) != 0;
  if (s->discarded) {
    unsigned char* data = raw_alloc(h, size, zero);
    if (!data) return false;
    s->data = data;
    s->size = size;
    s->capacity = size ? size : 1;
    s->discarded = false;
    return true;
  }
  // The same size again (a text rewritten with one of its length) asks
  // nothing of the allocator.
  if (size == s->size && size != 0) return true;
  if (s->locks > 0) {
    // A locked block keeps its address: it changes size only within the
    // bytes it already has, and growing beyond them is out of memory.
    if (size > s->capacity) return false;
    if (zero && size > s->size) std::memset(s->data + s->size, 0, size - s->size);
    s->size = size;
    return true;
  }
  size_t n = size ? size : 1;
  if (n > SIZE_MAX - kHeader) return false;
  void* raw = std::realloc(header_of(s->data), n + kHeader);
  if (!raw) return false;
  s->data = static_cast<unsigned char*>(raw) + kHeader;
  if (zero && size > s->size) std::memset(s->data + s->size, 0, size - s->size);
  s->size = size;
  s->capacity = n;
  return true;
}

void pmem_free(MemHandle h) {
  PmemSlot* s = slot_of(h);
  if (!s) return;
  raw_free(s->data);
  give_back_slot(h);
  --g_live;
}

void* pmem_lock(MemHandle h) {
  PmemSlot* s = slot_of(h);
  if (!s || s->discarded) return nullptr;
  ++s->locks;
  return s->data;
}

void pmem_unlock(MemHandle h) {
  PmemSlot* s = slot_of(h);
  if (s && s->locks > 0) --s->locks;
}

uint32_t pmem_lock_count(MemHandle h) {
  PmemSlot* s = slot_of(h);
  return s ? s->locks : 0;
}

MemHandle pmem_handle_from_address(const void* address) {
  if (!address) return 0;
  auto* data = static_cast<unsigned char*>(const_cast<void*>(address));
  MemHandle h = header_of(data)->handle;
  return pmem_is_valid(h) && g_slots[h].data == data ? h : 0;
}

bool pmem_set_discardable(MemHandle h, bool discardable) {
  PmemSlot* s = slot_of(h);
  if (!s) return false;
  bool before = s->discardable;
  s->discardable = discardable;
  return before;
}

bool pmem_is_discardable(MemHandle h) {
  PmemSlot* s = slot_of(h);
  return s && s->discardable;
}

bool pmem_is_discarded(MemHandle h) {
  PmemSlot* s = slot_of(h);
  return s && s->discarded;
}

bool pmem_discard(MemHandle h) {
  PmemSlot* s = slot_of(h);
  if (!s || !s->discardable || s->discarded || s->locks > 0) return false;
  raw_free(s->data);
  s->data = nullptr;
  s->size = 0;
  s->capacity = 0;
  s->discarded = true;
  return true;
}

size_t pmem_live_blocks() { return g_live; }

uint64_t pmem_request_count() { return g_requests; }

PmemFigures pmem_get_figures() {
  if (g_figures_overridden) return g_figures;
  PmemFigures f;
  f.avail_physical = meminfo_value("MemAvailable");
  f.avail_paging = f.avail_physical + meminfo_value("SwapFree");
  return f;
}

void pmem_set_figures(const PmemFigures* figures) {
  g_figures_overridden = figures != nullptr;
  if (figures) g_figures = *figures;
}

void pmem_fail_after(int n) { g_fail_countdown = n; }
