// Movable memory blocks named by 32-bit handles.
//
// A handle is a non-zero index into one process-wide table, never a pointer,
// so that it fits the 32-bit slots that stored blocks keep for it. A block has
// a byte size, a nested lock count and a discardable mark. A discarded block
// keeps its handle but loses its data: its size reads as 0 until it is
// reallocated. Only blocks marked discardable are ever discarded, and only
// when unlocked.
//
// Tests drive the two things a real machine decides: the memory figures
// (pmem_set_figures) and allocation failure (pmem_fail_after).
#pragma once

#include <cstddef>
#include <cstdint>

using MemHandle = uint32_t;

// Allocation flags.
constexpr uint32_t PMEM_MOVABLE = 0x0002;
constexpr uint32_t PMEM_ZEROINIT = 0x0040;

MemHandle pmem_alloc(size_t size, uint32_t flags);
// Resizes keeping the handle; new bytes are zeroed with PMEM_ZEROINIT.
// A discarded block is brought back with the new size. A locked block never
// moves: it shrinks in place and grows only within the bytes it already
// has. Returns false when out of memory or when a locked block would have
// to move (the block is unchanged).
bool pmem_resize(MemHandle h, size_t size, uint32_t flags);
void pmem_free(MemHandle h);

// The handle table, for the inline queries below (read-only outside pmem).
// Every unused or discarded slot has null data and size 0, and slot 0 is
// never used and always there, so a query needs only a bound check and one
// index.
struct PmemSlot {
  unsigned char* data;
  size_t size;
  size_t capacity;     // bytes allocated at data (at least size, at least 1)
  uint32_t locks;
  uint32_t next_free;  // free slots form a FIFO chain; 0 ends it
  bool used;
  bool discardable;
  bool discarded;
};
namespace pmem_table {
extern PmemSlot* g_slots;
extern uint32_t g_count;  // slots in the table, slot 0 included (at least 1)
}  // namespace pmem_table

// An unknown handle reads slot 0, which holds nothing.
inline const PmemSlot& pmem_slot_of(MemHandle h) { return pmem_table::g_slots[h < pmem_table::g_count ? h : 0]; }
inline bool pmem_is_valid(MemHandle h) { return pmem_slot_of(h).used; }
// 0 for null, unknown or discarded.
inline size_t pmem_size(MemHandle h) { return pmem_slot_of(h).size; }
// The data address; it stays fixed while the block is locked. Null for a
// discarded block.
inline void* pmem_address(MemHandle h) { return pmem_slot_of(h).data; }
void* pmem_lock(MemHandle h);    // raises the lock count
void pmem_unlock(MemHandle h);   // lowers it (never below 0)
uint32_t pmem_lock_count(MemHandle h);
// The handle of the block whose data begins at the address (the address a
// lock or pmem_address gave for a block still allocated), 0 for null. The
// handle is kept in a header just before the data, so any other address is
// not allowed.
MemHandle pmem_handle_from_address(const void* address);

// Returns whether the block was discardable before.
bool pmem_set_discardable(MemHandle h, bool discardable);
bool pmem_is_discardable(MemHandle h);
bool pmem_is_discarded(MemHandle h);
// Discards the block when it is discardable and unlocked (what memory
// pressure does); returns whether it was discarded.
bool pmem_discard(MemHandle h);
// Number of live blocks; lets tests check that an operation leaks none.
size_t pmem_live_blocks();
// Number of allocations and resizes asked for so far, failed ones included;
// lets tests check that an operation asked for none.
uint64_t pmem_request_count();

// Memory figures of the host, in bytes.
struct PmemFigures {
  uint64_t avail_physical;
  uint64_t avail_paging;  // free bytes of physical memory plus swap
};
PmemFigures pmem_get_figures();
// Test override of the figures; pass nullptr to return to the host's.
void pmem_set_figures(const PmemFigures* figures);

// Test hook: the allocation or growth after the next n succeeds no more
// (n = 0 fails the very next one); -1 turns failures off. Each failure
// consumes the setting, so one failure is injected per call.
void pmem_fail_after(int n);

// Locks a block for the guard's lifetime and unlocks it on every return path.
class PmemLock {
 public:
  explicit PmemLock(MemHandle h) : h_(h), data_(pmem_lock(h)) {}
  ~PmemLock() {
    if (data_) pmem_unlock(h_);
  }
  PmemLock(const PmemLock&) = delete;
  PmemLock& operator=(const PmemLock&) = delete;
  unsigned char* data() const { return static_cast<unsigned char*>(data_); }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  MemHandle h_;
  void* data_;
};

// Locks a block that holds a record of type T for the guard's lifetime;
// null (nothing locked) for a handle whose block is too small to be one.
template <typename T>
class PmemRecordLock {
 public:
  explicit PmemRecordLock(MemHandle h)
      : h_(pmem_size(h) >= sizeof(T) ? h : 0), record_(h_ ? static_cast<T*>(pmem_lock(h_)) : nullptr) {}
  ~PmemRecordLock() {
    if (h_) pmem_unlock(h_);
  }
  PmemRecordLock(const PmemRecordLock&) = delete;
  PmemRecordLock& operator=(const PmemRecordLock&) = delete;
  explicit operator bool() const { return record_ != nullptr; }
  T* operator->() const { return record_; }
  T* get() const { return record_; }

 private:
  MemHandle h_;
  T* record_;
};
