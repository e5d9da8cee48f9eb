// Movable memory blocks: the handle table behind MemHandle.
// Invariant: slot 0 is never used, so handle 0 always means "none"; a freed
// slot is reused only after every other free slot (FIFO), which makes stale
// handles fail visibly instead of silently naming a new block.
#include "platform/pmem.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <vector>

namespace {

struct Slot {
  unsigned char* data = nullptr;
  size_t size = 0;
  size_t capacity = 0;  // bytes allocated at data (at least size)
  uint32_t locks = 0;
  bool used = false;
  bool discardable = false;
  bool discarded = false;
};

// The tables live for the whole process and are never destroyed, so that
// blocks a module keeps until exit stay reachable (and are not reported as
// leaks by the sanitizer run).
std::vector<Slot>& slots() {
  static auto* table = new std::vector<Slot>(1);  // slot 0 stays empty
  return *table;
}
std::deque<uint32_t>& free_slots() {
  static auto* list = new std::deque<uint32_t>;
  return *list;
}
std::unordered_map<const void*, MemHandle>& by_address() {
  static auto* map = new std::unordered_map<const void*, MemHandle>;
  return *map;
}

size_t g_live = 0;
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

Slot* slot_of(MemHandle h) {
  auto& table = slots();
  if (h == 0 || h >= table.size() || !table[h].used) return nullptr;
  return &table[h];
}

// Every block owns at least one byte so that its address is never null.
unsigned char* raw_alloc(size_t size, bool zero) {
  size_t n = size ? size : 1;
  return static_cast<unsigned char*>(zero ? std::calloc(n, 1) : std::malloc(n));
}

void set_data(MemHandle h, Slot& s, unsigned char* data) {
  if (s.data) by_address().erase(s.data);
  s.data = data;
  if (data) by_address()[data] = h;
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
  if (injected_failure()) return 0;
  unsigned char* data = raw_alloc(size, (flags & PMEM_ZEROINIT) != 0);
  if (!data) return 0;
  auto& table = slots();
  MemHandle h;
  if (!free_slots().empty()) {
    h = free_slots().front();
    free_slots().pop_front();
  } else {
    if (table.size() >= 0xFFFFFFFFu) {
      std::free(data);
      return 0;
    }
    table.emplace_back();
    h = static_cast<MemHandle>(table.size() - 1);
  }
  Slot& s = table[h];
  s = Slot{};
  s.used = true;
  s.size = size;
  s.capacity = size ? size : 1;
  set_data(h, s, data);
  ++g_live;
  return h;
}

bool pmem_resize(MemHandle h, size_t size, uint32_t flags) {
  Slot* s = slot_of(h);
  if (!s) return false;
  if (injected_failure()) return false;
  bool zero = (flags & PMEM_ZEROINIT) != 0;
  if (s->discarded) {
    unsigned char* data = raw_alloc(size, zero);
    if (!data) return false;
    set_data(h, *s, data);
    s->size = size;
    s->capacity = size ? size : 1;
    s->discarded = false;
    return true;
  }
  if (s->locks > 0) {
    // A locked block keeps its address: it changes size only within the
    // bytes it already has, and growing beyond them is out of memory.
    if (size > s->capacity) return false;
    if (zero && size > s->size) std::memset(s->data + s->size, 0, size - s->size);
    s->size = size;
    return true;
  }
  unsigned char* data =
      static_cast<unsigned char*>(std::realloc(s->data, size ? size : 1));
  if (!data) return false;
  if (data != s->data) {
    by_address().erase(s->data);
    s->data = nullptr;
    set_data(h, *s, data);
  }
  if (zero && size > s->size) std::memset(data + s->size, 0, size - s->size);
  s->size = size;
  s->capacity = size ? size : 1;
  return true;
}

void pmem_free(MemHandle h) {
  Slot* s = slot_of(h);
  if (!s) return;
  if (s->data) by_address().erase(s->data);
  std::free(s->data);
  *s = Slot{};
  free_slots().push_back(h);
  --g_live;
}

bool pmem_is_valid(MemHandle h) { return slot_of(h) != nullptr; }

size_t pmem_size(MemHandle h) {
  Slot* s = slot_of(h);
  return (s && !s->discarded) ? s->size : 0;
}

void* pmem_address(MemHandle h) {
  Slot* s = slot_of(h);
  return s ? s->data : nullptr;
}

void* pmem_lock(MemHandle h) {
  Slot* s = slot_of(h);
  if (!s || s->discarded) return nullptr;
  ++s->locks;
  return s->data;
}

void pmem_unlock(MemHandle h) {
  Slot* s = slot_of(h);
  if (s && s->locks > 0) --s->locks;
}

uint32_t pmem_lock_count(MemHandle h) {
  Slot* s = slot_of(h);
  return s ? s->locks : 0;
}

MemHandle pmem_handle_from_address(const void* address) {
  auto it = by_address().find(address);
  return it == by_address().end() ? 0 : it->second;
}

bool pmem_set_discardable(MemHandle h, bool discardable) {
  Slot* s = slot_of(h);
  if (!s) return false;
  bool before = s->discardable;
  s->discardable = discardable;
  return before;
}

bool pmem_is_discardable(MemHandle h) {
  Slot* s = slot_of(h);
  return s && s->discardable;
}

bool pmem_is_discarded(MemHandle h) {
  Slot* s = slot_of(h);
  return s && s->discarded;
}

bool pmem_discard(MemHandle h) {
  Slot* s = slot_of(h);
  if (!s || !s->discardable || s->discarded || s->locks > 0) return false;
  by_address().erase(s->data);
  std::free(s->data);
  s->data = nullptr;
  s->size = 0;
  s->discarded = true;
  return true;
}

size_t pmem_live_blocks() { return g_live; }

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
