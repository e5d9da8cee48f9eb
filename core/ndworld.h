// Worlds: an open course, library or model file as the icon model sees it.
// A world is numbered like the record-file slot that holds it (1 ... 25;
// world 1 is the current piece) and keeps its WorldHeader (record 1), the
// node groups of its icons, its per-node tables, its title and link-name
// heaps, and its flags.
//
// WorldHeader: 606 u16 header slots (1212 bytes), little-endian. A slot
// that names a record holds its record number in the same world (0: none).
//   0        node capacity: indices 0 ... capacity - 1; a multiple of 256,
//            at most 32767
//   2        title heap          3  stamp table (8 bytes per node index)
//   4        link-name table     9  link-name heap
//   28       title hash table (u16 per node index; not for libraries)
//   34       format version (15 for files made by this version)
//   94 + 4g  node chunk of group g;   95 + 4g  its property chunk
//   96 + 4g, 97 + 4g  the group's word-index and keyword records
// Other slots belong to the modules that keep their tables there; unknown
// slots are carried unchanged.
//
// Invariants: a world is open exactly while its header block is held; the
// header and every loaded group chunk and per-node table stay locked in the
// record cache until the world closes; closing writes nothing. A header
// read from a file is checked before use: a capacity that is not a
// multiple of 256 (or the cap 32767), and per-node tables shorter than the
// capacity says, make the file damaged (5000).
#pragma once

#include <cstdint>

#include "core/errcode.h"
#include "core/rmfmt.h"
#include "core/strpool.h"
#include "core/version.h"
#include "platform/pmem.h"

class SpecRoot;

// An icon: world in the high 16 bits, node index (group << 8 | slot) in the
// low 16 bits; index 0 means none.
using NodeId = uint32_t;

constexpr NodeId ndworld_node(int32_t world, uint32_t index) {
  return (static_cast<uint32_t>(world) << 16) | (index & 0xFFFFu);
}
constexpr int32_t ndworld_node_world(NodeId node) { return static_cast<int32_t>(node >> 16); }
constexpr uint32_t ndworld_node_index(NodeId node) { return node & 0xFFFFu; }

constexpr int32_t NDWORLD_COUNT = 25;          // worlds 1 ... 25
constexpr int32_t NDWORLD_HEADER_SLOTS = 606;
constexpr int32_t NDWORLD_HEADER_SIZE = 1212;  // bytes of record 1
constexpr int32_t NDWORLD_GROUPS = 128;
constexpr int32_t NDWORLD_GROUP_SIZE = 256;     // slots per node group
constexpr int32_t NDWORLD_MAX_CAPACITY = 32767;
constexpr int32_t NDWORLD_VERSION = 15;         // format version of files made here

// Header slots.
constexpr int32_t NDWORLD_SLOT_CAPACITY = 0;
constexpr int32_t NDWORLD_SLOT_TITLE_HEAP = 2;
constexpr int32_t NDWORLD_SLOT_STAMPS = 3;
constexpr int32_t NDWORLD_SLOT_LINK_TABLE = 4;
constexpr int32_t NDWORLD_SLOT_LINK_HEAP = 9;
constexpr int32_t NDWORLD_SLOT_TITLE_HASH = 28;
constexpr int32_t NDWORLD_SLOT_VERSION = 34;
constexpr int32_t ndworld_node_chunk_slot(int32_t group) { return 94 + 4 * group; }
constexpr int32_t ndworld_prop_chunk_slot(int32_t group) { return 95 + 4 * group; }

// Bytes per node index of the per-node tables.
constexpr int32_t NDWORLD_STAMP_BYTES = 8;
constexpr int32_t NDWORLD_LINK_BYTES = 4;
constexpr int32_t NDWORLD_HASH_BYTES = 2;

// World flags.
constexpr uint8_t NDWORLD_MODIFIED = 0x01;
constexpr uint8_t NDWORLD_NEW = 0x02;       // created in this run, never saved
constexpr uint8_t NDWORLD_UNTITLED = 0x04;  // no file name yet
constexpr uint8_t NDWORLD_LIBRARY = 0x08;

struct World {
  MemHandle node_chunks;  // 128 MemHandles: each group's loaded node chunk
  MemHandle prop_chunks;  // 128 MemHandles: each group's loaded property chunk
  MemHandle stamps;       // per-node table of slot 3
  MemHandle links;        // per-node table of slot 4, or null
  MemHandle header;       // record 1, held while open
  StringPool titles;      // slot 2
  StringPool link_names;  // slot 9
  uint8_t flags;
  MemHandle title_hash;   // per-node table of slot 28
  int16_t free_hint;      // lowest index (at least 7) where a free slot may be
  int16_t chunk_groups;   // no chunk of a group from here on was ever held
};

// The world table: 26 zeroed records (entry 0 unused).
int32_t ndworld_alloc_table();
void ndworld_free_table();
// The world's record (open or not) for 1 ... 25; null otherwise or before
// the table exists.
World* ndworld_get(int32_t world);
// The record of an open world, else null.
World* ndworld_get_open(int32_t world);
RecordKey ndworld_key(int32_t world, uint16_t number);

// The world table, for the inline queries below (read-only outside
// ndworld). A record is all zero while its world is closed and whenever
// the table does not exist, and an open world's header block always holds
// the whole header, so a query needs a bound check and the header handle.
namespace ndworld_table {
extern World g_worlds[NDWORLD_COUNT + 1];
extern bool g_ready;
}  // namespace ndworld_table

// The record of an open world, read-only; null otherwise.
inline const World* ndworld_find_open(int32_t world) {
  if (!ndworld_table::g_ready || world < 1 || world > NDWORLD_COUNT) return nullptr;
  const World* w = &ndworld_table::g_worlds[world];
  return w->header ? w : nullptr;
}
inline int32_t ndworld_is_open(int32_t world) { return ndworld_find_open(world) ? 1 : 0; }

// Header slots of an open world's record (slot in 0 ... 605).
inline uint16_t ndworld_header_slot(const World* w, int32_t slot) {
  const auto* p = static_cast<const uint8_t*>(pmem_address(w->header)) + 2 * slot;
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
// Header slots of an open world (0 when not open or out of range).
inline uint16_t ndworld_get_slot(int32_t world, int32_t slot) {
  const World* w = ndworld_find_open(world);
  return w && slot >= 0 && slot < NDWORLD_HEADER_SLOTS ? ndworld_header_slot(w, slot) : 0;
}
void ndworld_set_slot(int32_t world, int32_t slot, uint16_t value);
// The node capacity (header slot 0), of an open world's record and of a
// world (0 when not open).
inline int32_t ndworld_capacity_of(const World* w) {
  const int32_t stored = ndworld_header_slot(w, NDWORLD_SLOT_CAPACITY);
  return stored < NDWORLD_MAX_CAPACITY ? stored : NDWORLD_MAX_CAPACITY;
}
inline int32_t ndworld_capacity(int32_t world) {
  const World* w = ndworld_find_open(world);
  return w ? ndworld_capacity_of(w) : 0;
}

// Opening (after_open), creating, closing and flushing a world also load,
// create, free or write the tables that the floors above keep in it
// (library links, text styles, cursors, buttons, the format upgrade, the
// title and variable hashes), through core_hooks (core/hooks.h).
ErrorCode ndworld_open(int32_t world, int32_t library);
ErrorCode ndworld_after_open(int32_t world);
ErrorCode ndworld_open_or_create(int32_t world, int32_t library);
ErrorCode ndworld_create(int32_t world, int32_t library);
// A new file for a world: any file of that name is deleted, the file is
// made, opened as a writable, write-through store and given an empty world
// ("WLIB" makes a library). On failure the file is removed again.
ErrorCode ndworld_open_file(int32_t world, SpecRoot* spec, StampHandler handler, uint32_t kind);
// Opens an existing file's store (writable and write-through, or read-only)
// and opens or creates the world in it; on failure the store is closed.
ErrorCode ndworld_open_world_file(int32_t world, SpecRoot* spec, int32_t writable, StampHandler handler,
                                  uint32_t kind);
// Releases everything the world holds; nothing is written.
void ndworld_close(int32_t world);
ErrorCode ndworld_close_file(int32_t world);
// Writes the world's changed data into its records; 8 when not open.
ErrorCode ndworld_flush(int32_t world, int32_t flag);
ErrorCode ndworld_save(int32_t world, int32_t compaction_mode);

int32_t ndworld_is_dirty(int32_t world);
void ndworld_set_dirty(int32_t world, int32_t flag);
int32_t ndworld_is_new(int32_t world);
void ndworld_set_new(int32_t world, int32_t flag);
int32_t ndworld_is_untitled(int32_t world);
void ndworld_set_untitled(int32_t world, int32_t flag);
int32_t ndworld_is_library(int32_t world);
void ndworld_set_library(int32_t world, int32_t flag);
// Header slot 34; a value of 256 or more (as a signed 16-bit value) was
// stored by the other platform and is returned with its bytes swapped.
int32_t ndworld_get_version(int32_t world);
void ndworld_set_version(int32_t world, int32_t version);

// The loaded handle of group g's node / property chunk (0 when not loaded),
// of an open world's record and of a world, and setting it; the node and
// property modules keep them.
inline MemHandle ndworld_chunk_of(const World* w, int32_t group, bool properties) {
  if (group < 0 || group >= NDWORLD_GROUPS) return 0;
  const MemHandle array = properties ? w->prop_chunks : w->node_chunks;
  return array ? static_cast<const MemHandle*>(pmem_address(array))[group] : 0;
}
inline MemHandle ndworld_get_chunk(int32_t world, int32_t group, bool properties) {
  const World* w = ndworld_find_open(world);
  return w ? ndworld_chunk_of(w, group, properties) : 0;
}
void ndworld_set_chunk(int32_t world, int32_t group, bool properties, MemHandle chunk);

// Loads a record that the world will hold for one of its structures. A
// record that is already held (locked) by anyone is refused: in a damaged
// header two slots may name one record, and one block must never serve
// two structures. Null with last error 5000 then.
MemHandle ndworld_hold_record(int32_t world, uint16_t number);
// True when the record is one that the world holds (its header, a loaded
// group chunk, a per-node table or a heap): such a record must not be
// deleted or replaced by a record of another kind.
bool ndworld_holds_record(int32_t world, uint16_t number);

// Per-node table records: loads the record of a header slot as the world's
// table when it is not held yet (checking that it has bytes_per_node bytes
// for every node index), or makes it hold capacity x bytes_per_node bytes
// (new bytes zero), reserving the space first, taking a record number from
// 2 upward when the slot has none, and writing it. Results: 1 / 0; a table
// too short for the capacity sets the store's last error to 5000.
int32_t ndworld_load_table(int32_t world, int32_t slot, int32_t bytes_per_node, MemHandle* table);
int32_t ndworld_resize_table(int32_t world, int32_t slot, int32_t bytes, MemHandle* table);
// Drops the world's hold on a table record (or frees a block that the
// record cache does not hold) and clears the handle.
void ndworld_release_table(int32_t world, int32_t slot, MemHandle* table);
// The same for a string pool kept in a record.
void ndworld_release_pool(int32_t world, int32_t slot, StringPool* pool);
// Writes a string pool to the record of a header slot (taking a number
// when the slot has none), keeping it attached.
ErrorCode ndworld_write_pool(int32_t world, int32_t slot, StringPool* pool);

