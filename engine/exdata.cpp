// Per-icon run-time words; see exdata.h.
#include "engine/exdata.h"

#include <cstring>

#include "core/mem32.h"
#include "core/ndworld.h"
#include "engine/hooks.h"
#include "model/node.h"

namespace {

// Type-area bits 6-7 of byte 3 of Display, Interaction and Movie icons:
// 0 never movable, 1 anywhere, 2 only in the area or along the path.
constexpr AttrId kMovable = 0x20306c0;
// Response-area byte 0 bits 4-5: 0 try again, 1 exit, 2 continue, 3 return.
constexpr AttrId kBranching = 0x1000430;

// World 1 holds the current piece whenever one is open.
constexpr int32_t kPieceWorld = 1;

MemHandle g_table = 0;

int32_t piece_world() {
  const PieceRecord* piece = engine_hooks.open_current_piece();
  return engine_hooks.open_is_piece_open() && piece->file_number ? piece->file_number : kPieceWorld;
}

// Grows the engine's table to cover the world's node capacity; a table that
// already does is left as it is (its words are the run's state).
void fit_engine_table(int32_t world) {
  int64_t wanted = static_cast<int64_t>(ndworld_capacity(world)) * 4 + 4;
  if (g_table && static_cast<int64_t>(pmem_size(g_table)) >= wanted) return;
  // A table that cannot grow keeps its words; the entries past its end read
  // as never initialised.
  MemHandle grown = mem32_realloc(g_table, static_cast<int32_t>(wanted), MEM32_ZEROINIT);
  if (grown) g_table = grown;
}

struct WalkData {
  ExdataInitFn callback;
  void* data;
};

int32_t visit(NodeId icon, void* data) {
  auto* walk = static_cast<WalkData*>(data);
  walk->callback(icon, walk->data);
  return 1;
}

}  // namespace

void exdata_init_entry(NodeId icon, MemHandle table, int32_t index) {
  if (index < 0) return;
  size_t at = 4 + 4 * static_cast<size_t>(index);
  PmemLock lock(table);
  if (!lock || pmem_size(table) < at + 4) return;
  uint32_t word = 0;
  int32_t type = node_get_type(icon);
  if ((type == NODE_DISPLAY || type == NODE_INTERACTION || type == NODE_MOVIE) && node_get_attr(icon, kMovable) != 0) {
    word |= EXDATA_MOVABLE;
  }
  if (node_get_type(node_get_parent(icon)) == NODE_INTERACTION) {
    word |= (static_cast<uint32_t>(node_get_attr(icon, kBranching)) & 3u) << EXDATA_BRANCHING_SHIFT;
  }
  word |= EXDATA_REPOSITION | EXDATA_PATH_UNTAKEN;
  // Only the low half is initialised; the high half (visit counter and the
  // run's flags) starts cleared.
  uint8_t* entry = lock.data() + at;
  std::memset(entry, 0, 4);
  entry[0] = static_cast<uint8_t>(word);
  entry[1] = static_cast<uint8_t>(word >> 8);
}

void exdata_init_table(MemHandle table, ExdataInitFn callback, void* data) {
  {
    PmemLock lock(table);
    if (lock && pmem_size(table) >= 4) {
      static constexpr uint8_t kInitialised[4] = {1, 0, 0, 0};
      std::memcpy(lock.data(), kInitialised, 4);
    }
  }
  int32_t world = piece_world();
  if (!ndworld_is_open(world)) return;
  fit_engine_table(world);
  WalkData walk{callback, data};
  node_walk(ndworld_node(world, NODE_ROOT), 1, visit, &walk);
}

MemHandle exdata_engine_table() { return g_table; }

void exdata_release() { g_table = mem32_free(g_table); }

// Interfaces of the run-state module; filled in below as the module grows.
void exdata_init_entry(NodeId icon) { (void)icon; }
int32_t exdata_module_proc(EngineMessage* message) {
  (void)message;
  return 0;
}
NodeId exdata_walk(NodeId root, int32_t mode, NodeWalkFn routine, void* data) {
  return node_walk(root, mode, routine, data);
}
int32_t exdata_fit_world(int32_t world) {
  (void)world;
  return 0;
}
uint32_t exdata_get_word(NodeId icon) {
  (void)icon;
  return 0;
}
void exdata_set_word(NodeId icon, uint32_t word) {
  (void)icon;
  (void)word;
}
void exdata_set_bits(NodeId icon, uint32_t mask) { exdata_set_word(icon, exdata_get_word(icon) | mask); }
void exdata_clear_bits(NodeId icon, uint32_t mask) { exdata_set_word(icon, exdata_get_word(icon) & ~mask); }
int32_t exdata_get_sequence(NodeId icon) { return static_cast<int32_t>(exdata_get_word(icon) & EXDATA_SEQUENCE_MASK); }
void exdata_set_sequence(NodeId icon, int32_t number) {
  exdata_set_word(icon, (exdata_get_word(icon) & ~EXDATA_SEQUENCE_MASK) |
                            (static_cast<uint32_t>(number) & EXDATA_SEQUENCE_MASK));
}
