// The world table and the life of a world: open, create, flush, save and
// close, with the header record and the per-node tables.
//
// Every block a world holds is either a record-cache block it has locked
// (released at close) or its own block (freed at close); a block is the
// cache's exactly when record_get_cached answers it for the record's key.
// The header is checked when it is read: its capacity, the per-node tables
// that opening loads, and the icon trees of indices 1, 2 and 3 must be
// sound, or the file is damaged (5000) and the world stays closed.
#include "core/ndworld.h"

#include <algorithm>
#include <cstring>

#include "core/fs.h"
#include "core/mem32.h"
#include "core/ndtree.h"
#include "core/noderec.h"
#include "core/record.h"
#include "core/rmdir.h"
#include "core/rmhnd.h"
#include "core/worldkeep.h"

namespace ndworld_table {
// Keeps one record per open world and moves its header, group chunks, tables and heaps between
// memory and the world's record file. Opening loads and checks the header, then the stamps and the
// root icons; ndworld_after_open lets the keepers load their tables. Changes stay in memory until
// ndworld_flush writes the parts, with the header last, and ndworld_save then flushes the file.
// Header slots hold the record numbers of the parts, so the header must outlive them when a world
// is released. A nonzero header handle is what marks a world as open.
World g_worlds[NDWORLD_COUNT + 1];
bool g_ready = false;
}  // namespace ndworld_table

namespace {

using ndworld_table::g_ready;
using ndworld_table::g_worlds;

constexpr uint32_t kHandleArray = NDWORLD_GROUPS * sizeof(MemHandle);  // 512 bytes
// Header slots of the user variables and user functions.
constexpr int32_t kNdworldSlotVariableNames = 10;
constexpr int32_t kSlotVariableDescriptions = 11;
constexpr int32_t kNdworldSlotVariableValues = 12;
constexpr int32_t kSlotFunctionResources = 13;
constexpr int32_t kSlotFunctionNames = 17;
constexpr int32_t kNdworldSlotVariableHash = 35;
constexpr int32_t kNdworldCurrentPiece = 1;

uint16_t ndworld_get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t ndworld_get32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

MemHandle* handles(MemHandle array) { return static_cast<MemHandle*>(pmem_address(array)); }

// Releases the record's hold on a block the world kept, or frees a block
// that was never the cache's.
void give_back(RecordKey key, MemHandle block) {
  if (!block) return;
  // Comparing the handles matters: a record may be cached with another block while this one
  // belongs to the world itself. A slot of 0 names no record, so such a block is freed.
  if (rmfmt_key_number(key) != 0 && record_get_cached(key) == block) {
    record_release(key, 0);
  } else {
    mem32_free(block);
  }
}

// Gives back everything the world holds and clears its record.
void release_world(int32_t world) {
  World* w = &g_worlds[world];
  // Without a header no slot can be read, so no part can be traced to its record; the world is
  // just cleared.
  if (!w->header) {
    *w = World{};
    return;
  }
  for (int32_t g = 0; g < NDWORLD_GROUPS; ++g) {
    for (bool properties : {false, true}) {
      MemHandle array = properties ? w->prop_chunks : w->node_chunks;
      if (!array) continue;
      MemHandle chunk = handles(array)[g];
      if (!chunk) continue;
      int32_t slot = properties ? ndworld_prop_chunk_slot(g) : ndworld_node_chunk_slot(g);
      give_back(ndworld_key(world, ndworld_get_slot(world, slot)), chunk);
      handles(array)[g] = 0;
    }
  }
  ndworld_release_pool(world, NDWORLD_SLOT_LINK_HEAP, &w->link_names);
  ndworld_release_pool(world, NDWORLD_SLOT_TITLE_HEAP, &w->titles);
  ndworld_release_table(world, NDWORLD_SLOT_STAMPS, &w->stamps);
  ndworld_release_table(world, NDWORLD_SLOT_LINK_TABLE, &w->links);
  worldkeep_run(WorldKeepStage::kCloseTitles, world);
  // The header goes after the chunks, tables, heaps and title keeper, because their record numbers
  // are read from its slots. The two handle arrays follow, emptied by the loop above.
  give_back(ndworld_key(world, 1), w->header);
  if (w->node_chunks) mem32_free(w->node_chunks);
  if (w->prop_chunks) mem32_free(w->prop_chunks);
  *w = World{};
}

// If just one of the two allocations succeeds, its handle stays in the world, and the caller's
// release_world frees it. Zeroed memory matters, since a 0 handle means a group that is not
// loaded.
bool alloc_arrays(World* w) {
  w->node_chunks = mem32_alloc(kHandleArray, MEM32_MOVABLE | MEM32_ZEROINIT);
  w->prop_chunks = mem32_alloc(kHandleArray, MEM32_MOVABLE | MEM32_ZEROINIT);
  return w->node_chunks && w->prop_chunks;
}

// Capacity grows by whole groups; the maximum is accepted even if it is not a multiple of the
// group size.
bool capacity_ok(int32_t capacity) {
  return capacity <= NDWORLD_MAX_CAPACITY && (capacity % NDWORLD_GROUP_SIZE == 0 || capacity == NDWORLD_MAX_CAPACITY);
}

bool is_world(int32_t world) { return world >= 1 && world <= NDWORLD_COUNT; }

uint8_t* header_bytes(const World* w) { return static_cast<uint8_t*>(pmem_address(w->header)); }

void set_flag(int32_t world, uint8_t flag, int32_t on) {
  World* w = ndworld_get_open(world);
  if (!w) return;
  w->flags = static_cast<uint8_t>(on ? (w->flags | flag) : (w->flags & ~flag));
}

int32_t has_flag(int32_t world, uint8_t flag) {
  World* w = ndworld_get_open(world);
  return w && (w->flags & flag) ? 1 : 0;
}

// A header slot that names no record of the file.
bool names_no_record(int32_t world, int32_t slot) {
  uint16_t number = ndworld_get_slot(world, slot);
  RecordDirEntry entry{};
  return number == 0 || !rmdir_get_entry(ndworld_key(world, number), &entry, nullptr);
}

// Header slots of tables whose main table is gone are cleared, so that no
// slot names a stale record.
void clear_orphan_slots(int32_t world) {
  if (names_no_record(world, kNdworldSlotVariableNames)) {
    ndworld_set_slot(world, kSlotVariableDescriptions, 0);
    ndworld_set_slot(world, kNdworldSlotVariableValues, 0);
  }
  if (names_no_record(world, kSlotFunctionNames)) {
    // Clears slots 13 to 16 when slot 17 names no record. Slot 13 is then tested on its own, for
    // the case where the names exist but the resources do not.
    for (int32_t slot = kSlotFunctionResources; slot < kSlotFunctionNames; ++slot) ndworld_set_slot(world, slot, 0);
  }
  if (names_no_record(world, kSlotFunctionResources)) ndworld_set_slot(world, kSlotFunctionResources, 0);
}

// The used size of a loaded group chunk: its last offset.
uint32_t chunk_used(MemHandle chunk, bool properties) {
  const auto* data = static_cast<const uint8_t*>(pmem_address(chunk));
  // A chunk starts with one offset more than it has nodes, 4 bytes wide for properties and 2 for
  // nodes; the extra one marks the end of the data. A block too short for this table counts as
  // wholly used, and an end beyond the block is cut to its size.
  size_t table = properties ? 4 * (NDWORLD_GROUP_SIZE + 1) : 2 * (NDWORLD_GROUP_SIZE + 1);
  if (pmem_size(chunk) < table) return static_cast<uint32_t>(pmem_size(chunk));
  uint32_t used = properties ? ndworld_get32(data + 4 * NDWORLD_GROUP_SIZE) : ndworld_get16(data + 2 * NDWORLD_GROUP_SIZE);
  return std::min<uint32_t>(used, static_cast<uint32_t>(pmem_size(chunk)));
}

// Whether a block is one of the world's loaded group chunks. Every entry
// that is not 0 lies below chunk_groups, and the block is not 0, so whole
// runs of 8 entries are compared, each run without a branch per entry (the
// compiler compares several at a time).
bool holds_chunk(const World* w, MemHandle block) {
  constexpr int32_t kRun = 8;
  // Rounds up to whole runs: 9 groups give 16 entries to compare. NDWORLD_GROUPS has to be a
  // multiple of 8, or the last run would read past the array.
  const int32_t groups = std::min<int32_t>((w->chunk_groups + kRun - 1) / kRun * kRun, NDWORLD_GROUPS);
  for (MemHandle array : {w->node_chunks, w->prop_chunks}) {
    if (!array) continue;
    const MemHandle* chunks = handles(array);
    for (int32_t g = 0; g < groups; g += kRun) {
      uint32_t hit = 0;
      for (int32_t k = 0; k < kRun; ++k) hit |= chunks[g + k] == block ? 1u : 0u;
      if (hit) return true;
    }
  }
  return false;
}

// The error comes in by value, so a caller can pass record_last_error() and get that code back
// whatever the release does to it.
ErrorCode ndworld_fail(int32_t world, ErrorCode error) {
  release_world(world);
  return error;
}

}  // namespace

// Clears the records without releasing what they hold, so it belongs before the first world is
// opened.
int32_t ndworld_alloc_table() {
  for (World& w : g_worlds) w = World{};
  g_ready = true;
  return 1;
}

void ndworld_free_table() {
  for (int32_t world = 1; world <= NDWORLD_COUNT; ++world) {
    World* w = &g_worlds[world];
    if (!w->header || rmhnd_slot(world)) {
      release_world(world);
      continue;
    }
    // The world's record file was closed under it (shutdown closes every
    // record file first): its record blocks went with the record cache, so
    // only its own arrays are freed here.
    if (w->node_chunks) mem32_free(w->node_chunks);
    if (w->prop_chunks) mem32_free(w->prop_chunks);
    *w = World{};
  }
  // Falls last: from here on ndworld_get answers null for every world, and the releases above must
  // come before that.
  g_ready = false;
}

World* ndworld_get(int32_t world) { return g_ready && is_world(world) ? &g_worlds[world] : nullptr; }

// ndworld_open sets the header before its checks are done, so a world under check already counts
// as open for the slot and chunk functions.
World* ndworld_get_open(int32_t world) {
  World* w = ndworld_get(world);
  return w && w->header ? w : nullptr;
}

RecordKey ndworld_key(int32_t world, uint16_t number) { return rmfmt_key(world, number); }

void ndworld_set_slot(int32_t world, int32_t slot, uint16_t value) {
  World* w = ndworld_get_open(world);
  if (!w || slot < 0 || slot >= NDWORLD_HEADER_SLOTS) return;
  // Slots are 16-bit values, low byte first: slot 9 lies at bytes 18 and 19. This changes the
  // header in memory; ndworld_flush writes it to the file.
  uint8_t* p = header_bytes(w) + 2 * slot;
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}

void ndworld_set_chunk(int32_t world, int32_t group, bool properties, MemHandle chunk) {
  World* w = ndworld_get_open(world);
  if (!w || group < 0 || group >= NDWORLD_GROUPS) return;
  MemHandle array = properties ? w->prop_chunks : w->node_chunks;
  if (array) handles(array)[group] = chunk;
  // chunk_groups is a high-water mark: a chunk at group 5 raises it to 6, and clearing a chunk
  // does not lower it. holds_chunk relies on this, as it looks no further than the mark rounded
  // up.
  if (chunk && group >= w->chunk_groups) w->chunk_groups = static_cast<int16_t>(group + 1);
}

MemHandle ndworld_hold_record(int32_t world, uint16_t number) {
  RecordKey key = ndworld_key(world, number);
  // A record that is cached already has a holder. Handing it out again would let two structures
  // release or change the same block, so it is reported as damage. Number 0 means an absent part
  // and sets the error to 0, which lets callers tell the cases apart.
  if (number == 0 || record_get_cached(key)) {
    record_set_last_error(number ? ERR_FILE_DAMAGED : 0);
    return 0;
  }
  return record_load(key);
}

// Looks for the record's cached block among the handles the world keeps. Record 1 is the header,
// and a record that is not cached cannot be held.
bool ndworld_holds_record(int32_t world, uint16_t number) {
  World* w = ndworld_get_open(world);
  if (!w || number == 0) return false;
  if (number == 1) return true;
  MemHandle block = record_get_cached(ndworld_key(world, number));
  if (!block) return false;
  if (block == w->stamps || block == w->links || block == w->title_hash || block == w->titles.block ||
      block == w->link_names.block) {
    return true;
  }
  return holds_chunk(w, block);
}

int32_t ndworld_load_table(int32_t world, int32_t slot, int32_t bytes_per_node, MemHandle* table) {
  // Cleared first, so that an answer of 0 with no error means the world has no such table.
  record_set_last_error(0);
  if (*table) return 1;
  uint16_t number = ndworld_get_slot(world, slot);
  if (!number) return 0;
  RecordKey key = ndworld_key(world, number);
  MemHandle block = ndworld_hold_record(world, number);
  if (!block) return 0;
  // The record must cover the whole capacity: 1000 nodes at 4 bytes need 4000 bytes. The product
  // is taken in 64 bits so that it cannot overflow. A shorter record gets its hold released before
  // the refusal.
  if (record_get_size(key) < int64_t{ndworld_capacity(world)} * bytes_per_node) {
    record_release(key, 0);
    record_set_last_error(ERR_FILE_DAMAGED);
    return 0;
  }
  *table = block;
  return 1;
}

// Makes or resizes a per-node table in three steps: reserve space in the file, fit the memory
// block, write the record. The caller's handle and the header slot change after the write has
// succeeded, so a failure does not leave a slot naming a new record that was not written.
int32_t ndworld_resize_table(int32_t world, int32_t slot, int32_t bytes, MemHandle* table) {
  if (!ndworld_is_open(world) || bytes < 0) return 0;
  uint16_t number = ndworld_get_slot(world, slot);
  const bool new_number = number == 0;
  if (new_number && !(number = record_find_free_number(ndworld_key(world, 2)))) return 0;
  RecordKey key = ndworld_key(world, number);
  // A new table never replaces a record that something holds.
  if (!*table && !new_number && record_get_cached(key)) {
    record_set_last_error(ERR_FILE_DAMAGED);
    return 0;
  }
  const int32_t old_length = *table ? std::min<int32_t>(record_get_size(key), static_cast<int32_t>(pmem_size(*table))) : 0;
  // Reserving comes before the block is touched, so a lack of space leaves the table in memory as
  // it was.
  if (!record_reserve_space(key, bytes)) return 0;
  MemHandle block = *table;
  if (block) {
    if (!mem32_realloc(block, bytes, MEM32_MOVABLE | MEM32_ZEROINIT)) {
      record_write(key, block, old_length);  // undo the reservation
      return 0;
    }
    // The block can be larger than the record was, and the bytes between may hold old data.
    // Growing from 400 to 800 bytes clears bytes 400 to 799, so new nodes start with zero entries.
    if (bytes > old_length) std::memset(static_cast<uint8_t*>(pmem_address(block)) + old_length, 0, bytes - old_length);
  } else if (!(block = mem32_alloc(bytes, MEM32_MOVABLE | MEM32_ZEROINIT))) {
    record_delete(key);
    return 0;
  }
  if (record_write(key, block, bytes) != 0) {
    // A newly made block is freed here, since no one else knows it. A block that was already the
    // caller's table stays with the caller.
    if (!*table) {
      mem32_free(block);
      record_delete(key);
    }
    return 0;
  }
  *table = block;
  if (new_number) ndworld_set_slot(world, slot, number);
  return 1;
}

// Reads the slot to find the record, so the slot must still hold the table's number; clear it
// afterwards, not before.
void ndworld_release_table(int32_t world, int32_t slot, MemHandle* table) {
  if (!*table) return;
  give_back(ndworld_key(world, ndworld_get_slot(world, slot)), *table);
  *table = 0;
}

void ndworld_release_pool(int32_t world, int32_t slot, StringPool* pool) {
  if (!strpool_is_valid(pool)) return;
  RecordKey key = ndworld_key(world, ndworld_get_slot(world, slot));
  if (rmfmt_key_number(key) != 0 && record_get_cached(key) == pool->block) {
    // Detached first, so that the pool no longer refers to a block that belongs to the cache.
    strpool_detach(pool);
    record_release(key, 0);
  } else {
    strpool_free(pool);
  }
}

ErrorCode ndworld_write_pool(int32_t world, int32_t slot, StringPool* pool) {
  if (!strpool_is_valid(pool)) return 0;
  // Compaction comes before the length is read, because the length decides how many bytes are
  // written.
  if (!strpool_compact(pool)) return ERR_OUT_OF_MEMORY;
  uint32_t used = strpool_used_length(pool);
  if (used == 0) return 0;
  uint16_t number = ndworld_get_slot(world, slot);
  if (!number && !(number = record_find_free_number(ndworld_key(world, 2)))) return ERR_OUT_OF_MEMORY;
  MemHandle cached = record_get_cached(ndworld_key(world, number));
  if (cached && cached != pool->block) return ERR_FILE_DAMAGED;  // the record serves another structure
  MemHandle block = strpool_detach(pool);
  ErrorCode error = record_write(ndworld_key(world, number), block, static_cast<int32_t>(used));
  // Attached again whether or not the write succeeded, so the pool keeps its text after an error.
  // The slot is set on success alone.
  strpool_attach(pool, block);
  if (!error) ndworld_set_slot(world, slot, number);
  return error;
}

ErrorCode ndworld_open(int32_t world, int32_t library) {
  World* w = ndworld_get(world);
  if (!w) return ERR_OUT_OF_MEMORY;
  if (w->header) return ERR_INVALID_ARGUMENT;
  *w = World{};
  RecordKey header_key = ndworld_key(world, 1);
  MemHandle header = record_load(header_key);
  if (!header) {
    // No header and no error means a file without a world, so one is made. With an error the
    // header may exist but be unreadable, and creating would overwrite it.
    if (ErrorCode error = record_last_error()) return error;
    return ndworld_create(world, library);
  }
  // Stored before the checks, because reading slots needs it and ndworld_fail releases it through
  // the world.
  w->header = header;
  int32_t length = std::min<int32_t>(record_get_size(header_key), static_cast<int32_t>(pmem_size(header)));
  if (length < NDWORLD_HEADER_SIZE) {
    // A short header reads at full size: the missing slots are 0.
    if (!mem32_realloc(header, NDWORLD_HEADER_SIZE, MEM32_MOVABLE | MEM32_ZEROINIT)) {
      return ndworld_fail(world, ERR_OUT_OF_MEMORY);
    }
    std::memset(header_bytes(w) + length, 0, NDWORLD_HEADER_SIZE - length);
  }
  if (!alloc_arrays(w)) return ndworld_fail(world, ERR_OUT_OF_MEMORY);
  if (library) w->flags |= NDWORLD_LIBRARY;
  w->free_hint = NODE_FIRST_ICON;
  if (!capacity_ok(ndworld_get_slot(world, NDWORLD_SLOT_CAPACITY))) return ndworld_fail(world, ERR_FILE_DAMAGED);

  // The root's group must be readable when the world has one.
  record_set_last_error(0);
  const int32_t root_type = ndtree_get_type(ndworld_node(world, NODE_ROOT));
  // A free root without an error is a world without icons, which is allowed; a free root with an
  // error is a group that could not be read.
  if (root_type == NODE_FREE && record_last_error() != 0) return ndworld_fail(world, record_last_error());
  // A packaged store (its directory a fixed index) is written without the
  // authoring stamps; any other world with icons has them.
  const RecordFileSlot* store = rmhnd_slot(world);
  const bool packaged = store && rmdir_is_fixed(store);
  if (root_type != NODE_FREE && !(packaged && ndworld_get_slot(world, NDWORLD_SLOT_STAMPS) == 0)) {
    if (!ndworld_load_table(world, NDWORLD_SLOT_STAMPS, NDWORLD_STAMP_BYTES, &w->stamps)) {
      ErrorCode error = record_last_error();
      // Damage and lack of memory keep their own codes. Anything else, including a stamp slot of 0
      // with no error, is reported as a missing record.
      return ndworld_fail(world, error == ERR_FILE_DAMAGED || error == ERR_OUT_OF_MEMORY ? error : ERR_MISSING_RECORD);
    }
  }
  for (uint32_t index : {NODE_ROOT, NODE_LIBRARY_ROOT, NODE_STYLE_ROOT}) {
    NodeId node = ndworld_node(world, index);
    if (ndtree_get_type(node) != NODE_FREE && ndtree_check_subtree(node) != 0) {
      return ndworld_fail(world, ERR_FILE_DAMAGED);
    }
  }
  return 0;
}

// Second half of opening, to be run after ndworld_open. The keepers load their tables, then the
// orphan slots are cleared, then the upgrade stage runs and sees the cleaned slots. World 1 has a
// further stage. On an error the world stays open, and closing it is up to the caller.
ErrorCode ndworld_after_open(int32_t world) {
  if (!ndworld_is_open(world)) return ERR_INVALID_ARGUMENT;
  if (ErrorCode error = worldkeep_run(WorldKeepStage::kOpenTables, world)) return error;
  clear_orphan_slots(world);
  if (ErrorCode error = worldkeep_run(WorldKeepStage::kOpenUpgrade, world)) return error;
  if (world == kNdworldCurrentPiece) return worldkeep_run(WorldKeepStage::kOpenPiece, world);
  return 0;
}

ErrorCode ndworld_open_or_create(int32_t world, int32_t library) {
  if (ErrorCode error = ndworld_open(world, library)) return error;
  return ndworld_after_open(world);
}

ErrorCode ndworld_create(int32_t world, int32_t library) {
  World* w = ndworld_get(world);
  if (!w) return ERR_OUT_OF_MEMORY;
  if (w->header) return ERR_INVALID_ARGUMENT;
  *w = World{};
  RecordKey header_key = ndworld_key(world, 1);
  MemHandle header = mem32_alloc(NDWORLD_HEADER_SIZE, MEM32_MOVABLE | MEM32_ZEROINIT);
  if (!header) return ERR_OUT_OF_MEMORY;
  if (ErrorCode error = record_write(header_key, header, NDWORLD_HEADER_SIZE)) {
    mem32_free(header);
    return error;
  }
  w->header = header;
  ndworld_set_version(world, NDWORLD_VERSION);
  if (library) w->flags |= NDWORLD_LIBRARY;
  w->free_hint = NODE_FIRST_ICON;
  // Room for the first group has to exist before the three roots can be placed at their fixed
  // indices. After a failure the remaining roots are not tried.
  bool ok = alloc_arrays(w) && ndtree_grow(world, NDWORLD_GROUP_SIZE);
  if (ok) {
    w->flags |= NDWORLD_NEW;
    for (uint32_t index : {NODE_ROOT, NODE_LIBRARY_ROOT, NODE_STYLE_ROOT}) {
      ok = ok && ndtree_create(world, NODE_MAP, "", index) != 0;
    }
  }
  // The keepers make their tables; the buttons' keeper comes last and
  // cannot fail, so a failure leaves nothing made.
  ok = ok && worldkeep_run(WorldKeepStage::kMake, world) == 0;
  if (!ok) {
    release_world(world);
    // The header record was written at the start, so it is deleted again; otherwise the next open
    // would find a header without its roots. The release comes first, so the record is no longer
    // held.
    record_delete(header_key);
    return ERR_OUT_OF_MEMORY;
  }
  return 0;
}

ErrorCode ndworld_open_file(int32_t world, SpecRoot* spec, StampHandler handler, uint32_t kind) {
  ErrorCode error = fs_delete_file(spec);
  if (error && error != 2 && error != 3) return error;  // a missing file is no error
  if ((error = fs_create_file(spec))) return error;
  error = rmhnd_open_file(spec, world, RMHND_OPEN_WRITABLE | RMHND_OPEN_WRITE_THROUGH, handler, kind, 1);
  // Failures are undone in reverse order: the world clears itself inside ndworld_create, then the
  // record file is closed, then the empty file is deleted.
  if (error) {
    fs_delete_file(spec);
    return error;
  }
  if ((error = ndworld_create(world, kind == VERSION_KIND_LIBRARY))) {
    rmhnd_close_file(world);
    fs_delete_file(spec);
  }
  return error;
}

ErrorCode ndworld_open_world_file(int32_t world, SpecRoot* spec, int32_t writable, StampHandler handler,
                                  uint32_t kind) {
  int32_t flags = writable ? RMHND_OPEN_WRITABLE | RMHND_OPEN_WRITE_THROUGH : 0;
  if (ErrorCode error = rmhnd_open_file(spec, world, flags, handler, kind, 0)) return error;
  ErrorCode error = ndworld_open_or_create(world, kind == VERSION_KIND_LIBRARY);
  if (error) {
    // If ndworld_open failed, the world is already released and this close does nothing; if a
    // keeper failed later, it gives back what was loaded. The file is closed but, unlike in
    // ndworld_open_file, not deleted.
    ndworld_close(world);
    rmhnd_close_file(world);
  }
  return error;
}

// Does not call ndworld_flush; a caller that wants to keep changes saves first. The keepers run
// before release_world, while the header and its slots can still be read.
void ndworld_close(int32_t world) {
  if (!ndworld_is_open(world)) return;
  worldkeep_run(WorldKeepStage::kCloseTables, world);
  if (world == kNdworldCurrentPiece) worldkeep_run(WorldKeepStage::kClosePiece, world);  // the piece's run-time table
  release_world(world);
}

ErrorCode ndworld_close_file(int32_t world) {
  ndworld_close(world);
  return rmhnd_close_file(world);
}

// Writes the parts in an order that matters: pending title moves change the chunks, and writing a
// heap may give it a new record number in its slot. The header is therefore written last. The
// first error ends the flush, which leaves the header record unwritten.
ErrorCode ndworld_flush(int32_t world, int32_t) {
  World* w = ndworld_get_open(world);
  if (!w) return ERR_OUT_OF_MEMORY;
  worldkeep_run(WorldKeepStage::kSaveTitles, world);  // pending title moves: the chunks are written whole
  for (int32_t g = 0; g < NDWORLD_GROUPS; ++g) {
    for (bool properties : {false, true}) {
      MemHandle chunk = ndworld_get_chunk(world, g, properties);
      if (!chunk) continue;
      int32_t slot = properties ? ndworld_prop_chunk_slot(g) : ndworld_node_chunk_slot(g);
      RecordKey key = ndworld_key(world, ndworld_get_slot(world, slot));
      // Writes the chunk up to its last offset, not the spare room behind it.
      if (ErrorCode error = record_write(key, chunk, static_cast<int32_t>(chunk_used(chunk, properties)))) {
        return error;
      }
    }
  }
  int32_t capacity = ndworld_capacity(world);
  if (w->stamps) {
    RecordKey key = ndworld_key(world, ndworld_get_slot(world, NDWORLD_SLOT_STAMPS));
    if (ErrorCode error = record_write(key, w->stamps, capacity * NDWORLD_STAMP_BYTES)) return error;
  }
  if (w->links) {
    RecordKey key = ndworld_key(world, ndworld_get_slot(world, NDWORLD_SLOT_LINK_TABLE));
    if (ErrorCode error = record_write(key, w->links, capacity * NDWORLD_LINK_BYTES)) return error;
  }
  if (ErrorCode error = ndworld_write_pool(world, NDWORLD_SLOT_LINK_HEAP, &w->link_names)) return error;
  if (ErrorCode error = ndworld_write_pool(world, NDWORLD_SLOT_TITLE_HEAP, &w->titles)) return error;
  if (ErrorCode error = worldkeep_run(WorldKeepStage::kSaveTables, world)) return error;
  if (world == kNdworldCurrentPiece) {
    // A name-hash slot that names one of the world's own records is damage.
    if (ndworld_holds_record(world, ndworld_get_slot(world, kNdworldSlotVariableHash))) {
      ndworld_set_slot(world, kNdworldSlotVariableHash, 0);
    }
    if (ErrorCode error = worldkeep_run(WorldKeepStage::kSavePiece, world)) return error;
  }
  return record_write(ndworld_key(world, 1), w->header, NDWORLD_HEADER_SIZE);
}

ErrorCode ndworld_save(int32_t world, int32_t compaction_mode) {
  // Records are written first, then the file is flushed. If a record fails, rmhnd_flush is not
  // called.
  if (ErrorCode error = ndworld_flush(world, 0)) return error;
  return rmhnd_flush(world, compaction_mode);
}

// These flags live in the World record, not in the header, so they are gone once the world is
// released. For a closed world the getters answer 0 and the setters do nothing.
int32_t ndworld_is_dirty(int32_t world) { return has_flag(world, NDWORLD_MODIFIED); }
void ndworld_set_dirty(int32_t world, int32_t flag) { set_flag(world, NDWORLD_MODIFIED, flag); }
int32_t ndworld_is_new(int32_t world) { return has_flag(world, NDWORLD_NEW); }
void ndworld_set_new(int32_t world, int32_t flag) { set_flag(world, NDWORLD_NEW, flag); }
int32_t ndworld_is_untitled(int32_t world) { return has_flag(world, NDWORLD_UNTITLED); }
void ndworld_set_untitled(int32_t world, int32_t flag) { set_flag(world, NDWORLD_UNTITLED, flag); }
int32_t ndworld_is_library(int32_t world) { return has_flag(world, NDWORLD_LIBRARY); }
void ndworld_set_library(int32_t world, int32_t flag) { set_flag(world, NDWORLD_LIBRARY, flag); }

int32_t ndworld_get_version(int32_t world) {
  uint16_t stored = ndworld_get_slot(world, NDWORLD_SLOT_VERSION);
  // A value of 256 or more is taken as stored with its bytes swapped: 0x0500 reads as 5. A version
  // to be stored must therefore be below 256, as 300 (0x012C) would read back as 0x2C01, or 11265.
  if (static_cast<int16_t>(stored) >= 256) stored = static_cast<uint16_t>(stored >> 8 | stored << 8);
  return stored;
}

void ndworld_set_version(int32_t world, int32_t version) {
  ndworld_set_slot(world, NDWORLD_SLOT_VERSION, static_cast<uint16_t>(version));
}
