// External code's call table and lent blocks; see pextcall.h.
#include "platform/pextcall.h"

#include <map>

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

std::map<uint32_t, PextcallBlock>& pextcall_blocks() {
  static std::map<uint32_t, PextcallBlock> blocks;
  return blocks;
}
uint32_t g_pextcall_next = 1;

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
uint32_t pextcall_new_block(uint32_t size) { return pmem_alloc(size, PMEM_MOVABLE | PMEM_ZEROINIT); }
void* pextcall_lock_block(uint32_t block, uint32_t* size) {
  const bool valid = block && pmem_is_valid(block);
  if (size) *size = valid ? static_cast<uint32_t>(pmem_size(block)) : 0;
  return valid ? pmem_lock(block) : nullptr;
}
void pextcall_unlock_block(uint32_t block) {
  if (block && pmem_is_valid(block)) pmem_unlock(block);
}
void pextcall_free_block(uint32_t block) {
  if (block && pmem_is_valid(block)) pmem_free(block);
}

int32_t pextcall_fill_rect(uint32_t dc, int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t colour) {
  GdiId brush = pbrush_create_solid(colour);
  if (!brush) return 0;
  const bool drawn = pblt_fill_rect(dc, PRect{left, top, right, bottom}, brush);
  pgdi_delete_object(brush);
  return drawn ? 1 : 0;
}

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
