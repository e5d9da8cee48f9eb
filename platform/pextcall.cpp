// External code's call table and lent blocks; see pextcall.h.
#include "platform/pextcall.h"

#include <map>
#include <string>

#include "platform/pblt.h"
#include "platform/pbrush.h"
#include "platform/pgdi.h"
#include "platform/pmem.h"
#include "platform/pwin.h"

namespace {

struct PextcallBlock {
  uint8_t* address;
  uint32_t size;
};

// Built on first use, so the map exists whenever a function here is first called.
std::map<uint32_t, PextcallBlock>& pextcall_blocks() {
  static std::map<uint32_t, PextcallBlock> blocks;
  return blocks;
}
// The next id to try. It moves on after each lend, so an ended id comes back only once the counter
// has gone round all 32-bit values.
uint32_t g_pextcall_next = 1;

// A program block that external code holds.
struct PextcallHeld {
  bool owned;      // given: external code may free it; else only shared
  uint32_t locks;  // locks external code took and has not ended
  uint32_t pins;   // the program is using it: it may not be freed
};
// Keyed by handle. A std::map keeps its nodes in place, so a pointer to a record stays good while
// others come and go, until that record itself is erased.
std::map<MemHandle, PextcallHeld>& pextcall_held() {
  static std::map<MemHandle, PextcallHeld> held;
  return held;
}

// The held record of a live block, null for any other handle.
PextcallHeld* pextcall_held_of(MemHandle block) {
  auto& held = pextcall_held();
  auto at = held.find(block);
  if (at == held.end()) return nullptr;
  if (!pmem_is_valid(block)) {
    // Freed behind the set's back: the handle may soon name another block.
    held.erase(at);
    return nullptr;
  }
  return &at->second;
}

// Ends external code's locks of a block leaving the set.
void pextcall_release(MemHandle block, const PextcallHeld& entry) {
  // One unlock for each lock counted here, so locks that the program took itself stay in force.
  for (uint32_t i = 0; i < entry.locks; ++i) pmem_unlock(block);
}

// Ordinals are 16-bit, and 0 names none.
constexpr uint32_t kPextcallLastOrdinal = 0xFFFF;

int32_t pextcall_send(uint32_t window, uint32_t message, uint32_t wparam, int32_t lparam) {
  return pwin_send(window, message, wparam, lparam);
}
uint32_t pextcall_table_lend(void* address, uint32_t size) { return pextcall_lend(address, size); }
void pextcall_table_take_back(uint32_t id) { pextcall_take_back(id); }
void* pextcall_lent_address(uint32_t id, uint32_t* size) {
  uint32_t bytes = 0;
  uint8_t* address = pextcall_block(id, &bytes);
  if (size) *size = address ? bytes : 0;
  return address;
}
uint32_t pextcall_new_block(uint32_t size) {
  // When the allocation gives 0, nothing is recorded and the 0 goes back to the caller.
  return pextcall_give_block(pmem_alloc(size, PMEM_MOVABLE | PMEM_ZEROINIT));
}
void* pextcall_lock_block(uint32_t block, uint32_t* size) {
  PextcallHeld* entry = pextcall_held_of(block);
  void* address = entry ? pmem_lock(block) : nullptr;
  // Only a lock that succeeded is counted, since each count is later paid back with one
  // pmem_unlock.
  if (address) ++entry->locks;
  if (size) *size = address ? static_cast<uint32_t>(pmem_size(block)) : 0;
  return address;
}
int32_t pextcall_unlock_block(uint32_t block) {
  PextcallHeld* entry = pextcall_held_of(block);
  // Without a counted lock, the unlock would end one that the program holds.
  if (!entry || entry->locks == 0) return 0;
  --entry->locks;
  pmem_unlock(block);
  return 1;
}
int32_t pextcall_free_block(uint32_t block) {
  PextcallHeld* entry = pextcall_held_of(block);
  if (!entry || !entry->owned || entry->pins) return 0;
  // The locks must end before the erase, which destroys the record that entry points to, and
  // before the block is freed.
  pextcall_release(block, *entry);
  pextcall_held().erase(block);
  pmem_free(block);
  return 1;
}

int32_t pextcall_fill_rect(uint32_t dc, int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t colour) {
  GdiId brush = pbrush_create_solid(colour);
  if (!brush) return 0;
  const bool drawn = pblt_fill_rect(dc, PRect{left, top, right, bottom}, brush);
  pgdi_delete_object(brush);
  return drawn ? 1 : 0;
}

// Filled by position: the order must match the fields of KvpCallTable, which external libraries
// call through.
const KvpCallTable kPextcallTable = {
    sizeof(KvpCallTable), pextcall_send,       pextcall_table_lend,   pextcall_table_take_back,
    pextcall_lent_address, pextcall_new_block, pextcall_lock_block,   pextcall_unlock_block,
    pextcall_free_block,   pextcall_fill_rect,
};

}  // namespace

uint32_t pextcall_lend(void* address, uint32_t size) {
  auto& blocks = pextcall_blocks();
  if (!address || blocks.size() >= PEXTCALL_MAX_LENT) return 0;
  uint32_t id = g_pextcall_next;
  while (id == 0 || blocks.count(id)) ++id;
  // After id 0xFFFFFFFF this wraps to 0; the next lend then skips 0, which means failure, and any
  // id still lent.
  g_pextcall_next = id + 1;
  blocks[id] = PextcallBlock{static_cast<uint8_t*>(address), size};
  return id;
}

void pextcall_take_back(uint32_t id) { pextcall_blocks().erase(id); }

uint8_t* pextcall_block(uint32_t id, uint32_t* size) {
  auto& blocks = pextcall_blocks();
  auto at = blocks.find(id);
  if (id == 0 || at == blocks.end()) {
    if (size) *size = 0;
    return nullptr;
  }
  if (size) *size = at->second.size;
  return at->second.address;
}

size_t pextcall_live_lends() { return pextcall_blocks().size(); }

const KvpCallTable* pextcall_table() { return &kPextcallTable; }

void pextcall_offer(PdllModule module) {
  auto take = reinterpret_cast<KvpTakeCallTableFn>(pdll_symbol(module, KVP_TAKE_CALL_TABLE));
  if (take) take(&kPextcallTable);
}

// A plain name is looked up as it is, while "@" and digits go through the ordinal's export name:
// "@3" and "@003" both find "KvpOrdinal3".
void* pextcall_entry(PdllModule module, const char* name) {
  if (!module || !name || !name[0]) return nullptr;
  if (name[0] != '@') return pdll_symbol(module, name);
  uint32_t ordinal = 0;
  for (const char* p = name + 1; *p; ++p) {
    if (*p < '0' || *p > '9') return nullptr;
    ordinal = ordinal * 10 + static_cast<uint32_t>(*p - '0');
    // Checked after each digit, so the value before the next step is at most 65535 and the product
    // cannot overflow, however long the name.
    if (ordinal > kPextcallLastOrdinal) return nullptr;
  }
  if (ordinal == 0) return nullptr;  // no digits, or only zeros
  return pdll_symbol(module, (KVP_ORDINAL_PREFIX + std::to_string(ordinal)).c_str());
}

MemHandle pextcall_give_block(MemHandle block) {
  if (block && pmem_is_valid(block)) pextcall_held()[block] = PextcallHeld{true, 0, 0};
  return block;
}

void pextcall_share_block(MemHandle block) {
  // A block already held keeps its record, so sharing one that external code owns does not remove
  // its right to free it.
  if (block && pmem_is_valid(block) && !pextcall_held_of(block)) pextcall_held()[block] = PextcallHeld{false, 0, 0};
}

// Ends external code's hold, owned or only shared, along with its locks. The block itself is not
// freed, and pins do not prevent this.
bool pextcall_take_block(MemHandle block) {
  PextcallHeld* entry = pextcall_held_of(block);
  if (!entry) return false;
  pextcall_release(block, *entry);
  pextcall_held().erase(block);
  return true;
}

bool pextcall_holds_block(MemHandle block) { return pextcall_held_of(block) != nullptr; }

size_t pextcall_held_blocks() { return pextcall_held().size(); }

// While the pin lives, pextcall_free_block refuses the block. Pinning a handle that is not held
// does nothing.
PextcallPin::PextcallPin(MemHandle block) : block_(block) {
  if (PextcallHeld* entry = pextcall_held_of(block_)) ++entry->pins;
}

PextcallPin::~PextcallPin() {
  // Looked up again by handle, because the record may have left the set since the constructor ran.
  PextcallHeld* entry = pextcall_held_of(block_);
  if (entry && entry->pins) --entry->pins;
}
