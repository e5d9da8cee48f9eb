// Movable memory blocks and the memory budget shared by the record cache and
// the bitmap cache.
#include "core/mem32.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t kMinBlock = 8;          // smallest block ever handed out
constexpr int32_t kMaxTailBlock = 65535;  // mem32_write_tail keeps to u16 sizes

// 0 until mem32_measure_memory or mem32_set_budget has run.
uint64_t g_budget = 0;

}  // namespace

MemHandle mem32_alloc(int32_t size, uint32_t flags) {
  // A negative size must stop here: cast to size_t it would become a huge request.
  if (size < 0) return 0;
  return pmem_alloc(static_cast<size_t>(std::max(size, kMinBlock)), flags);
}

// Rounds up to 1 byte only, not to kMinBlock, so that the block's size follows the length. An
// empty copy still gets a block, which leaves 0 to mean failure; a null source leaves the contents
// unfilled.
MemHandle mem32_new_copy(const void* source, int32_t length) {
  if (length < 0) return 0;
  MemHandle h = pmem_alloc(static_cast<size_t>(std::max(length, 1)), MEM32_MOVABLE);
  if (h && length > 0 && source) std::memcpy(pmem_address(h), source, static_cast<size_t>(length));
  return h;
}

int mem32_resize(MemHandle block, int32_t size, uint32_t flags) {
  if (!block || size < 0 || size > MEM32_MAX_SHORT_BLOCK) return 0;
  return pmem_resize(block, static_cast<size_t>(std::max(size, kMinBlock)), flags & MEM32_ZEROINIT) ? 1 : 0;
}

MemHandle mem32_realloc(MemHandle block, int32_t size, uint32_t flags) {
  if (size < 0) return 0;
  // Flags of 0 also ask for zeroing; nonzero flags do so only with MEM32_ZEROINIT.
  uint32_t zero = (flags == 0 || (flags & MEM32_ZEROINIT)) ? MEM32_ZEROINIT : 0;
  size_t n = static_cast<size_t>(std::max(size, kMinBlock));
  if (!block) return pmem_alloc(n, MEM32_MOVABLE | zero);
  // A failed resize gives 0 but does not free the block, which is still the caller's. Storing the
  // result over the only handle would lose it.
  return pmem_resize(block, n, zero) ? block : 0;
}

// Returns 0 so that a caller can free a block and clear its handle in one assignment.
MemHandle mem32_free(MemHandle block) {
  pmem_free(block);
  return 0;
}

int mem32_set_discardable(MemHandle block, int flag) {
  return pmem_set_discardable(block, flag != 0) ? 1 : 0;
}

// Unlike mem32_realloc, this gives up the old block when it cannot be resized: it is freed before
// the new request, its contents are lost, and a 0 then means that neither block exists. Only a
// negative size returns 0 with the old block kept.
MemHandle mem32_realloc_or_replace(MemHandle block, int32_t size, uint32_t flags) {
  if (size < 0) return 0;
  size_t n = static_cast<size_t>(std::max(size, 1));
  if (block && pmem_resize(block, n, flags & MEM32_ZEROINIT)) return block;
  pmem_free(block);
  return pmem_alloc(n, flags);
}

MemHandle mem32_duplicate(MemHandle block) {
  if (!pmem_is_valid(block)) return 0;
  size_t n = pmem_size(block);
  MemHandle copy = pmem_alloc(n, MEM32_MOVABLE);
  if (copy && n > 0) std::memcpy(pmem_address(copy), pmem_address(block), n);
  return copy;
}

namespace {

bool write_tail(MemHandle block, const void* data, int32_t length, int32_t offset) {
  // The end of the written data becomes the block's size: 4 bytes at offset 10 leave 14 bytes, and
  // whatever lay beyond is cut off.
  int64_t end = static_cast<int64_t>(offset) + length;
  if (!pmem_resize(block, static_cast<size_t>(std::max<int64_t>(end, 1)), 0)) return false;
  if (length > 0 && data) {
    // The address is taken only after the resize, which may have moved the block.
    std::memcpy(static_cast<unsigned char*>(pmem_address(block)) + offset, data,
                static_cast<size_t>(length));
  }
  return true;
}

}  // namespace

int mem32_write_tail(MemHandle block, const void* data, int32_t length, int32_t offset) {
  if (!block || length < 0 || offset < 0) return 0;
  // The limit is on the end, not the length: at offset 65530 a length of 5 fits and 6 is refused.
  // The sum is made in 64 bits so that it cannot overflow.
  if (static_cast<int64_t>(offset) + length > kMaxTailBlock) return 0;
  return write_tail(block, data, length, offset) ? 1 : 0;
}

// Like mem32_write_tail, but without the size limit, and a block of 0 starts a new one. On failure
// only a block made here is freed; one passed in stays the caller's.
MemHandle mem32_write_tail_any(MemHandle block, const void* data, int32_t length, int32_t offset) {
  if (length < 0 || offset < 0) return 0;
  bool fresh = block == 0;
  if (fresh && !(block = pmem_alloc(1, MEM32_MOVABLE | MEM32_ZEROINIT))) return 0;
  if (write_tail(block, data, length, offset)) return block;
  if (fresh) pmem_free(block);
  return 0;
}

int32_t mem32_size(MemHandle block) { return static_cast<int32_t>(pmem_size(block)); }

int mem32_is_discarded(MemHandle block) { return pmem_is_discarded(block) ? 1 : 0; }

int mem32_compare(MemHandle a, MemHandle b) {
  // A missing block sorts before an existing one, and two missing blocks are equal.
  if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
  size_t size_a = pmem_size(a), size_b = pmem_size(b);
  size_t common = std::min(size_a, size_b);
  // Compares the shared length as unsigned bytes; if that is equal, the shorter block comes first,
  // as with strings.
  int diff = common ? std::memcmp(pmem_address(a), pmem_address(b), common) : 0;
  if (diff) return diff < 0 ? -1 : 1;
  if (size_a == size_b) return 0;
  return size_a < size_b ? -1 : 1;
}

// The caller gets only the address of the locked block; mem32_free_locked finds the handle again
// from it.
void* mem32_alloc_locked(int32_t size, uint32_t flags) {
  MemHandle h = mem32_alloc(size, flags);
  return h ? pmem_lock(h) : nullptr;
}

void* mem32_new_locked_copy(const void* source, int32_t length) {
  MemHandle h = mem32_new_copy(source, length);
  return h ? pmem_lock(h) : nullptr;
}

void mem32_free_locked(void* data) { pmem_free(pmem_handle_from_address(data)); }

uint64_t mem32_measure_memory() {
  uint64_t physical = pmem_get_figures().avail_physical;
  // The test keeps the unsigned subtraction from wrapping to a huge budget when less than the
  // reserve is available.
  g_budget = physical > MEM32_BUDGET_RESERVE ? physical - MEM32_BUDGET_RESERVE : 0;
  return g_budget;
}

uint64_t mem32_get_budget() { return g_budget; }

void mem32_set_budget(uint64_t bytes) { g_budget = bytes; }

uint64_t mem32_avail_memory() { return pmem_get_figures().avail_paging; }

int mem32_is_short(int64_t n) {
  // A negative count is short whatever the memory; testing it first keeps it out of the unsigned
  // comparison.
  return n < 0 || static_cast<uint64_t>(n) > mem32_avail_memory() ? 1 : 0;
}

MemHandle mem32_alloc_best(int32_t minimum, int32_t wanted) {
  uint64_t avail = mem32_avail_memory();
  // The available memory is capped at INT32_MAX before the signed cast, so that a large figure
  // cannot turn negative.
  int64_t size = std::min<int64_t>(wanted, static_cast<int64_t>(std::min<uint64_t>(avail, INT32_MAX)));
  // The minimum wins over the available figure, so at least one request is made when it is above
  // 0.
  size = std::max<int64_t>(minimum, size);
  // Each failure halves the request: with a minimum of 1000 and 8000 wanted, the sizes are 8000,
  // 4000, 2000 and 1000. The test for above 0 ends the loop when the minimum is 0 or less. The
  // handle does not tell which size was granted.
  while (size >= minimum && size > 0) {
    MemHandle h = pmem_alloc(static_cast<size_t>(size), MEM32_MOVABLE | MEM32_ZEROINIT);
    if (h) return h;
    size /= 2;
  }
  return 0;
}
