// Per-icon run state (engine module 7); see exdata.h.
//
// The table is the engine's own block; the record of the user-records store
// is a copy written at init and at every save and read back at restore, so
// no handle of the store is ever kept. A restored table is taken only when
// it is whole: its size field and the record agree, it is 4 + 4 x n bytes
// with the initialised mark, and n does not exceed the node capacity of the
// current piece; anything else answers 5000 and the run starts fresh.
#include "engine/exdata.h"

#include <cstring>

#include "core/curpiece.h"
#include "core/errcode.h"
#include "core/mem32.h"
#include "core/ndworld.h"
#include "core/rmfmt.h"
#include "engine/ex.h"
#include "engine/exmod.h"
#include "engine/exrec.h"
#include "engine/hooks.h"
#include "model/node.h"

namespace {

// Type-area bits 6-7 of byte 3 of Display, Interaction and Movie icons:
// 0 never movable, 1 anywhere, 2 only in the area or along the path.
// Response-area byte 0 bits 4-5: 0 try again, 1 exit, 2 continue, 3 return.

// World 1 holds the current piece whenever one is open.
constexpr int32_t kExdataPieceWorld = 1;
// The table's first word once it is initialised.
constexpr uint32_t kExdataInitialised = 1;
// Record numbers a 16-bit field can name; record 1 is the modules' own.
constexpr int32_t kExdataFirstRecord = 2;
constexpr int32_t kExdataLastRecord = 0x7FFF;
// Saved-state block: i16 record id, u32 handle, u32 byte size.
constexpr int32_t kExdataStateRecordAt = 0;
constexpr int32_t kExdataStateHandleAt = 2;
constexpr int32_t kExdataStateSizeAt = 6;

MemHandle g_table = 0;
int32_t g_exdata_record = 0;

int32_t exdata_piece_world() {
  const PieceRecord* piece = curpiece_record();
  return curpiece_is_open() && piece->file_number ? piece->file_number : kExdataPieceWorld;
}

int64_t exdata_wanted_size(int32_t world) { return static_cast<int64_t>(ndworld_capacity(world)) * 4 + 4; }

// Grows the engine's table to cover the world's node capacity; a table that
// already does is left as it is (its words are the run's state). False when
// it cannot grow: it keeps its words, and the entries past its end read as
// never initialised.
bool exdata_fit_table(int32_t world) {
  const int64_t wanted = exdata_wanted_size(world);
  if (g_table && static_cast<int64_t>(pmem_size(g_table)) >= wanted) return true;
  MemHandle grown = mem32_realloc(g_table, static_cast<int32_t>(wanted), MEM32_ZEROINIT);
  if (!grown) return false;
  g_table = grown;
  return true;
}

// The byte offset of the icon's word in the engine's table, or -1 when the
// icon is not of the current piece or the table does not reach its word.
int64_t exdata_word_at(NodeId icon) {
  if (!g_table || ndworld_node_world(icon) != exdata_piece_world()) return -1;
  const int64_t at = 4 + 4 * static_cast<int64_t>(ndworld_node_index(icon));
  return at + 4 <= static_cast<int64_t>(pmem_size(g_table)) ? at : -1;
}

uint32_t exdata_initial_word(NodeId icon) {
  uint32_t word = 0;
  const int32_t type = node_get_type(icon);
  if ((type == NODE_DISPLAY || type == NODE_INTERACTION || type == NODE_MOVIE) &&
      node_get_attr(icon, NODE_ATTR_MOVABLE) != 0) {
    word |= EXDATA_MOVABLE;
  }
  if (node_get_type(node_get_parent(icon)) == NODE_INTERACTION) {
    word |= (static_cast<uint32_t>(node_get_attr(icon, NODE_ATTR_BRANCHING)) & 3u) << EXDATA_BRANCHING_SHIFT;
  }
  return word | EXDATA_REPOSITION | EXDATA_PATH_UNTAKEN;
}

struct ExdataWalk {
  ExdataInitFn callback;
  void* data;
};

int32_t exdata_visit(NodeId icon, void* data) {
  auto* walk = static_cast<ExdataWalk*>(data);
  walk->callback(icon, walk->data);
  return 1;
}

int32_t exdata_init_visit(NodeId icon, void*) {
  exdata_init_entry(icon);
  return 1;
}

void exdata_put_state(uint8_t* state) {
  rmfmt_put16(state + kExdataStateRecordAt, static_cast<uint16_t>(g_exdata_record));
  rmfmt_put32(state + kExdataStateHandleAt, g_table);
  rmfmt_put32(state + kExdataStateSizeAt, g_table ? static_cast<uint32_t>(pmem_size(g_table)) : 0);
}

ErrorCode exdata_write_record() {
  PmemLock lock(g_table);
  return exrec_write(g_exdata_record, lock.data(), static_cast<int32_t>(pmem_size(g_table)));
}

int32_t exdata_take_record() {
  const int32_t record = exrec_new_record_id();
  if (record < kExdataFirstRecord || record > kExdataLastRecord) return 0;
  g_exdata_record = record;
  return record;
}

int32_t exdata_init(EngineMessage* message) {
  exdata_release();
  const int32_t world = exdata_piece_world();
  g_table = mem32_alloc(static_cast<int32_t>(exdata_wanted_size(world)), MEM32_ZEROINIT);
  if (!g_table) return ERR_OUT_OF_MEMORY;
  if (ndworld_is_open(world)) node_walk(ndworld_node(world, NODE_ROOT), 1, exdata_init_visit, nullptr);
  rmfmt_put32(static_cast<uint8_t*>(pmem_address(g_table)), kExdataInitialised);
  if (!exdata_take_record()) {
    exdata_release();
    return ERR_OUT_OF_MEMORY;
  }
  message->state_length = EXDATA_STATE_LENGTH;
  if (message->state) exdata_put_state(message->state);
  return exdata_write_record();
}

int32_t exdata_restore(EngineMessage* message) {
  if (message->state_length != EXDATA_STATE_LENGTH || !message->state) return EX_ERR_WRONG_LENGTH;
  exdata_release();
  const uint8_t* state = message->state;
  const auto record = static_cast<int16_t>(rmfmt_get16(state + kExdataStateRecordAt));
  const uint32_t size = rmfmt_get32(state + kExdataStateSizeAt);
  const int32_t world = exdata_piece_world();
  if (record < kExdataFirstRecord || size < 4 || size % 4 != 0 ||
      static_cast<int64_t>(size) > exdata_wanted_size(world)) {
    return ERR_FILE_DAMAGED;
  }
  MemHandle stored = exrec_load(record);
  if (!stored) return ERR_OUT_OF_MEMORY;
  int32_t answer = ERR_NONE;
  const auto* bytes = static_cast<const uint8_t*>(pmem_address(stored));
  if (pmem_size(stored) < size || rmfmt_get32(bytes) != kExdataInitialised) {
    answer = ERR_FILE_DAMAGED;
  } else {
    // The table covers the piece as it is now: a piece whose capacity grew
    // since the save gets zero-filled words for its new indexes.
    g_table = mem32_alloc(static_cast<int32_t>(exdata_wanted_size(world)), MEM32_ZEROINIT);
    if (!g_table) {
      answer = ERR_OUT_OF_MEMORY;
    } else {
      std::memcpy(pmem_address(g_table), pmem_address(stored), size);
      g_exdata_record = record;
    }
  }
  exrec_release(record);
  return answer;
}

int32_t exdata_save(EngineMessage* message) {
  if (message->state_length != EXDATA_STATE_LENGTH || !message->state) return EX_ERR_WRONG_LENGTH;
  if (!g_table) {
    // Saved without an init or restore before: the table starts now.
    if (!exdata_fit_table(exdata_piece_world())) return ERR_OUT_OF_MEMORY;
    rmfmt_put32(static_cast<uint8_t*>(pmem_address(g_table)), kExdataInitialised);
  }
  if (g_exdata_record < kExdataFirstRecord && !exdata_take_record()) return ERR_OUT_OF_MEMORY;
  exdata_put_state(message->state);
  return exdata_write_record();
}

int32_t exdata_icon_notice(const EngineMessage* message) {
  if (message->notice_kind != EX_NOTICE_ICONS_CHANGED) return ERR_NONE;
  const NodeId icon = rmfmt_get32(message->notice.bytes + 2);
  // Only icons of the current piece have words; an icon of a library
  // would take the word of the piece's icon with its index.
  if (icon && exdata_fit_world(ndworld_node_world(icon))) exdata_init_entry(icon);
  return ERR_NONE;
}

}  // namespace

void exdata_init_entry(NodeId icon, MemHandle table, int32_t index) {
  if (index < 0) return;
  size_t at = 4 + 4 * static_cast<size_t>(index);
  PmemLock lock(table);
  if (!lock || pmem_size(table) < at + 4) return;
  rmfmt_put32(lock.data() + at, exdata_initial_word(icon));
}

void exdata_init_entry(NodeId icon) {
  const int64_t at = exdata_word_at(icon);
  if (at >= 0) rmfmt_put32(static_cast<uint8_t*>(pmem_address(g_table)) + at, exdata_initial_word(icon));
}

void exdata_init_table(MemHandle table, ExdataInitFn callback, void* data) {
  {
    PmemLock lock(table);
    if (lock && pmem_size(table) >= 4) rmfmt_put32(lock.data(), kExdataInitialised);
  }
  int32_t world = exdata_piece_world();
  if (!ndworld_is_open(world)) return;
  exdata_fit_table(world);
  ExdataWalk walk{callback, data};
  node_walk(ndworld_node(world, NODE_ROOT), 1, exdata_visit, &walk);
}

int32_t exdata_module_proc(EngineMessage* message) {
  switch (message->type) {
    case EX_MSG_INIT: return exdata_init(message);
    case EX_MSG_RESTORE: return exdata_restore(message);
    case EX_MSG_SAVE: return exdata_save(message);
    case EX_MSG_FREE:
      exdata_release();
      return ERR_NONE;
    case EX_MSG_DISCARD: {
      ErrorCode error = ERR_NONE;
      if (g_exdata_record >= kExdataFirstRecord) error = exrec_write(g_exdata_record, nullptr, 0);
      exdata_release();
      return error;
    }
    case EX_MSG_ICON_NOTICE: return exdata_icon_notice(message);
    default: return ERR_NONE;
  }
}

NodeId exdata_walk(NodeId root, int32_t mode, NodeWalkFn routine, void* data) {
  exdata_fit_world(ndworld_node_world(root));
  return node_walk(root, mode, routine, data);
}

int32_t exdata_fit_world(int32_t world) {
  // The table is the current piece's: its words are indexed by that world's
  // node indexes only.
  if (world != exdata_piece_world()) return 0;
  return exdata_fit_table(world) ? 1 : 0;
}

uint32_t exdata_get_word(NodeId icon) {
  const int64_t at = exdata_word_at(icon);
  return at < 0 ? 0 : rmfmt_get32(static_cast<const uint8_t*>(pmem_address(g_table)) + at);
}

void exdata_set_word(NodeId icon, uint32_t word) {
  const int64_t at = exdata_word_at(icon);
  if (at >= 0) rmfmt_put32(static_cast<uint8_t*>(pmem_address(g_table)) + at, word);
}

void exdata_set_bits(NodeId icon, uint32_t mask) { exdata_set_word(icon, exdata_get_word(icon) | mask); }

void exdata_clear_bits(NodeId icon, uint32_t mask) { exdata_set_word(icon, exdata_get_word(icon) & ~mask); }

int32_t exdata_get_sequence(NodeId icon) { return static_cast<int32_t>(exdata_get_word(icon) & EXDATA_SEQUENCE_MASK); }

void exdata_set_sequence(NodeId icon, int32_t number) {
  exdata_set_word(icon, (exdata_get_word(icon) & ~EXDATA_SEQUENCE_MASK) |
                            (static_cast<uint32_t>(number) & EXDATA_SEQUENCE_MASK));
}

MemHandle exdata_engine_table() { return g_table; }

void exdata_release() {
  g_table = mem32_free(g_table);
  g_exdata_record = 0;
}
