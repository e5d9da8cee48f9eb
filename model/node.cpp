// Node records, the icon tree, attributes by id and the node-level titles.
//
// Group chunks: an OffsetBlock with u16 offsets and 256 elements, element s
// being the record of slot s (empty for a free slot), stored as the record
// of header slot 94 + 4g. While byte swapping is on (a file of the other
// platform being converted) a chunk is converted as it loads, before the
// check. A chunk is checked once when it loads; afterwards
// only ve changes it, and every change keeps each used record at least as
// long as its type needs. Writes in place (links, title offsets, type-area
// fields) go through one helper that checks the record's stored length.
//
// Walks keep a visited mark per node index of the world: a node is visited
// at most once, so a cycle in stored links ends the walk; a link at or
// beyond the capacity reads as the end of its list. Climbing the chain of
// parents needs no marks: it is bounded by the capacity in steps, since a
// longer chain can only go round a cycle whose nodes were already seen.
//
// Attributes by id read and write in place, only within the area the id
// names (response area, or type area plus the root's settings): an id whose
// byte offset and width do not fit that area reads 0 and writes nothing, so
// no id reaches a neighbouring area or another record. A change of response
// type is the one attribute write that rebuilds (and resizes) the record.
#include "model/node.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/intl.h"
#include "core/mem32.h"
#include "core/ndgroup.h"
#include "core/ndlib.h"
#include "core/ndtree.h"
#include "core/nodeprop.h"
#include "core/record.h"
#include "core/rmlru.h"
#include "core/swap.h"
#include "core/ve.h"
#include "core/worldkeep.h"
#include "model/cllibs.h"
#include "model/hooks.h"
#include "model/hyperlk.h"
#include "model/numset.h"
#include "model/offshift.h"
#include "model/titletab.h"
#include "platform/pcp1252.h"
#include "platform/pmsg.h"

namespace {

constexpr int32_t kNodeSlots = NDWORLD_GROUP_SIZE;
constexpr uint32_t kNodeTable = (kNodeSlots + 1) * 2;  // 514: the u16 offset table
constexpr int32_t kOffParent = 4;
constexpr int32_t kOffNext = 6;
constexpr int32_t kOffChild = 8;
constexpr int32_t kSnapshotSize = 454;
constexpr int32_t kSnapshotTitle = 44;
constexpr int32_t kSnapshotTitleSize = 410;
constexpr size_t kHashedLength = 409;       // characters of a title that are hashed
constexpr uint8_t kTitleGivenBit = 0x20;    // Navigate: type-area byte 3 bit 5
constexpr uint32_t kLibraryNotice = 4;      // the library window's "content changed"
constexpr uint32_t kColourMask = 0x3C;      // stamp-table flag bits 2-5
constexpr uint64_t kPoolNearFull = 0x3FFE65;  // title-pool used length where the limit is checked

const uint8_t kZeroRecord[NODE_MAX_RECORD] = {};
uint8_t g_padded[NODE_MAX_RECORD];  // a short root read at full size

uint16_t node_get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void node_put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
uint32_t node_get32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
void node_put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

int32_t node_world_of(NodeId id) { return ndworld_node_world(id); }
uint32_t index_of(NodeId id) { return ndworld_node_index(id); }
int32_t capacity_of(NodeId id) { return ndworld_capacity(node_world_of(id)); }

int32_t record_size_of(const uint8_t* image, bool root) {
  return NODE_FIXED_SIZE + NODE_RESPONSE_AREA_SIZE[node_image_response_type(image)] +
         NODE_TYPE_AREA_SIZE[node_image_type(image)] + (root ? NODE_SETTINGS_SIZE : 0);
}

int32_t type_area_of(const uint8_t* image) { return NODE_FIXED_SIZE + NODE_RESPONSE_AREA_SIZE[node_image_response_type(image)]; }

// The open world's record of a node inside its capacity, else null.
[[gnu::always_inline]] inline const World* world_holding(NodeId id) {
  const World* w = ndworld_find_open(node_world_of(id));
  const uint32_t index = index_of(id);
  return w && index != 0 && index < static_cast<uint32_t>(ndworld_capacity_of(w)) ? w : nullptr;
}

// A node of an open world inside its capacity.
bool in_range(NodeId id) { return world_holding(id) != nullptr; }

// Every offset inside the chunk and every used record as long as its type
// needs; a root shorter than that passes only before version 11.
bool chunk_ok(int32_t world, int32_t group, MemHandle block, int32_t length) {
  uint32_t bound = static_cast<uint32_t>(std::min<int64_t>(pmem_size(block), length));
  const auto* data = static_cast<const uint8_t*>(pmem_address(block));
  if (!data || bound < kNodeTable || node_get16(data) != kNodeTable) return false;
  uint32_t previous = kNodeTable;
  for (int32_t j = 1; j <= kNodeSlots; ++j) {
    uint32_t offset = node_get16(data + 2 * j);
    if (offset < previous) return false;
    previous = offset;
  }
  if (previous > bound) return false;
  const bool old_root_ok = ndworld_get_version(world) < 11;
  for (int32_t s = 0; s < kNodeSlots; ++s) {
    uint32_t start = node_get16(data + 2 * s);
    uint32_t size = node_get16(data + 2 * (s + 1)) - start;
    if (size == 0) continue;
    if (size < static_cast<uint32_t>(NODE_FIXED_SIZE)) return false;
    bool root = group == 0 && s == static_cast<int32_t>(NODE_ROOT);
    if (size >= static_cast<uint32_t>(record_size_of(data + start, root))) continue;
    if (!(root && old_root_ok)) return false;
  }
  return true;
}

// Loads and checks a group's chunk that the world does not hold yet.
uint32_t g_node_edit_count = 0;

MemHandle load_node_chunk(int32_t world, int32_t group) {
  ++g_node_edit_count;
  uint16_t number = ndworld_get_slot(world, ndworld_node_chunk_slot(group));
  if (!number) return 0;
  RecordKey key = ndworld_key(world, number);
  MemHandle block = ndworld_hold_record(world, number);
  if (!block) return 0;
  // A file of the other platform is converted as its chunks load; a chunk
  // that fails is dropped, so no half-converted block stays cached.
  ErrorCode error = swap_node_chunk(block, static_cast<uint32_t>(record_get_size(key)), group);
  if (error || !chunk_ok(world, group, block, record_get_size(key))) {
    record_release(key, 0);
    rmlru_drop_record(key);
    record_set_last_error(error ? error : ERR_FILE_DAMAGED);
    return 0;
  }
  ndworld_set_chunk(world, group, false, block);
  return block;
}

MemHandle node_chunk(int32_t world, int32_t group) {
  if (MemHandle chunk = ndworld_get_chunk(world, group, false)) return chunk;
  return load_node_chunk(world, group);
}

struct Element {
  uint8_t* data;
  int32_t size;
  int32_t capacity;  // of the node's world
};

// Title offsets moved lazily (model/offshift.h), by world: whether the
// deferred form is in use, and whether the world's offsets cannot take it
// (two repeat or overlap, or one lies outside the pool's strings); then
// every move rewrites the later records at once. Every record read goes
// through element_of, which brings its offset up to date; anything that
// reads the chunks otherwise (saving) settles the world first.
struct TitleMoves {
  bool active = false;
  bool unsuitable = false;
  OffsetShifts shifts;
};
TitleMoves g_title_moves[NDWORLD_COUNT + 1];

TitleMoves* title_moves_of(int32_t world) {
  return world >= 1 && world <= NDWORLD_COUNT ? &g_title_moves[world] : nullptr;
}

// Gives a record the moves its title offset has not taken yet; true, so
// that element_of can end in it.
bool take_title_moves(TitleMoves* t, uint32_t index, uint8_t* record) {
  if (const int64_t pending = offshift_take(&t->shifts, index)) {
    node_image_set_title_offset(record, static_cast<uint32_t>(node_image_title_offset(record) + pending));
  }
  return true;
}

// The record of the node at index of an open world from its loaded group
// chunk.
[[gnu::always_inline]] inline bool element_in(MemHandle chunk, int32_t world, uint32_t index, int32_t capacity,
                                              Element* e) {
  const PmemSlot& block = pmem_slot_of(chunk);
  const size_t size = block.size;
  if (size < kNodeTable) return false;
  uint8_t* data = block.data;
  const uint32_t slot = index & 0xFF;
  const uint32_t start = node_get16(data + 2 * slot);
  const uint32_t end = node_get16(data + 2 * (slot + 1));
  // Checked at load, and kept sound by every change; read bounded all the same.
  if (end < start || end > size) return false;
  e->data = data + start;
  e->size = static_cast<int32_t>(end - start);
  e->capacity = capacity;
  TitleMoves* t = &g_title_moves[world];  // an open world is 1 ... NDWORLD_COUNT
  if (e->size >= NODE_FIXED_SIZE && t->active) return take_title_moves(t, index, e->data);
  return true;
}

// element_of for a node whose group chunk is not loaded yet.
[[gnu::noinline]] bool element_loading(int32_t world, uint32_t index, int32_t capacity, Element* e) {
  const MemHandle chunk = load_node_chunk(world, static_cast<int32_t>(index >> 8));
  return chunk && element_in(chunk, world, index, capacity, e);
}

// The node's stored record (size 0 for a free, empty slot).
// Every record read comes here, so the world is looked up once and its
// tables read inline; the rare work (loading a chunk, taking title moves)
// is left to calls at the end, so the common read saves no registers.
[[gnu::always_inline]] inline bool element_of(NodeId id, Element* e) {
  const int32_t world = node_world_of(id);
  const uint32_t index = index_of(id);
  const World* w = ndworld_find_open(world);
  if (!w) return false;
  const int32_t capacity = ndworld_capacity_of(w);
  if (index == 0 || index >= static_cast<uint32_t>(capacity)) return false;
  const MemHandle chunk = ndworld_chunk_of(w, static_cast<int32_t>(index >> 8), false);
  if (!chunk) return element_loading(world, index, capacity, e);
  return element_in(chunk, world, index, capacity, e);
}

// The stored bytes [offset, offset + n) of a used record for writing in
// place; null when the record does not hold them.
uint8_t* writable(NodeId id, int32_t offset, int32_t n) {
  ++g_node_edit_count;
  Element e{};
  if (!element_of(id, &e) || e.size < offset + n || e.size < NODE_FIXED_SIZE) return nullptr;
  return e.data + offset;
}

// The node's record for reading its fixed part (word 0 and the links):
// every used record holds that part whole, so the stored bytes serve
// without the padding node_load_record gives a short record; the zero
// record for a free or unreadable node.
[[gnu::always_inline]] inline const uint8_t* fixed_record_inline(NodeId id) {
  Element e{};
  if (!element_of(id, &e) || e.size == 0) return kZeroRecord;
  return e.size >= NODE_FIXED_SIZE ? e.data : node_load_record(id);
}

const uint8_t* fixed_record(NodeId id) { return fixed_record_inline(id); }

uint16_t field(NodeId id, int32_t offset) {
  return node_get16((offset + 2 <= NODE_FIXED_SIZE ? fixed_record(id) : node_get_record(id)) + offset);
}

void set_field(NodeId id, int32_t offset, uint32_t value) {
  if (uint8_t* p = writable(id, offset, 2)) node_put16(p, value);
}

// A stored link as a node of the same world; 0 for none or out of range.
NodeId linked(NodeId from, uint16_t link) {
  if (link == 0 || link >= capacity_of(from)) return 0;
  return ndworld_node(node_world_of(from), link);
}

// The link at offset in the fixed part of a node's record, as linked
// reads it, from one record lookup.
NodeId fixed_link(NodeId node, int32_t offset) {
  Element e{};
  if (!element_of(node, &e) || e.size == 0) return 0;
  if (e.size < NODE_FIXED_SIZE) return linked(node, field(node, offset));
  const uint16_t link = node_get16(e.data + offset);
  return link != 0 && link < e.capacity ? ndworld_node(node_world_of(node), link) : 0;
}

bool is_type(NodeId id, int32_t type) { return id && node_get_type(id) == type; }

// Where the head of list 3 or 4 sits in the record (type-area bytes 0-1 or 2-3).
int32_t list_head_offset(NodeId node, int32_t list) {
  return type_area_of(node_get_record(node)) + (list == 3 ? 0 : 2);
}

bool has_list(NodeId node, int32_t list) {
  return list == 2 || ((list == 3 || list == 4) && is_type(node, NODE_FRAMEWORK));
}

// Calls f(member) for the members of a list in order, at most capacity of
// them; f answering false stops.
template <typename F>
void for_list(NodeId owner, int32_t list, F f) {
  if (!owner || !has_list(owner, list)) return;
  int32_t budget = capacity_of(owner);
  for (NodeId n = node_get_list_head(owner, list); n && budget-- > 0; n = node_get_next(n)) {
    if (!f(n)) return;
  }
}

// Whether any of lists 2, 3, 4 of the node has a member.
bool has_children(NodeId node) {
  for (int32_t list = 2; list <= 4; ++list) {
    if (has_list(node, list) && node_get_list_head(node, list)) return true;
  }
  return false;
}

// A visited mark per node index of one world.
class Visited {
 public:
  explicit Visited(NodeId any) : marks_(static_cast<size_t>(std::max(capacity_of(any), 1)), 0) {}
  // False when the node was seen before or lies outside the world.
  bool mark(NodeId n) {
    uint32_t index = index_of(n);
    if (index >= marks_.size() || marks_[index]) return false;
    marks_[index] = 1;
    return true;
  }

 private:
  std::vector<uint8_t> marks_;
};

// The members of lists 2, 3, 4 of a node, in order, each marked as seen; a
// list ends at a member seen before (only a damaged tree has one).
void children_of(NodeId node, bool skip_list2, Visited* seen, std::vector<NodeId>* out) {
  for (int32_t list = skip_list2 ? 3 : 2; list <= 4; ++list) {
    for_list(node, list, [&](NodeId n) {
      if (!seen->mark(n)) return false;
      out->push_back(n);
      return true;
    });
  }
}

bool stops(int32_t r, bool pruned) { return pruned ? (r != 1 && r != 2) : r == 0; }

// Pre-order over the descendants of start (start excluded). pruned: fn
// answers 1 (children), 2 (no children) or stops.
NodeId walk_pre(NodeId start, NodeWalkFn fn, void* data, bool pruned) {
  Visited seen(start);
  seen.mark(start);
  std::vector<NodeId> stack, kids;
  children_of(start, false, &seen, &kids);
  stack.assign(kids.rbegin(), kids.rend());
  while (!stack.empty()) {
    NodeId n = stack.back();
    stack.pop_back();
    int32_t r = fn(n, data);
    if (stops(r, pruned)) return n;
    if (pruned && r == 2) continue;
    kids.clear();
    children_of(n, false, &seen, &kids);
    stack.insert(stack.end(), kids.rbegin(), kids.rend());
  }
  return 0;
}

// Post-order over the descendants of start (start excluded).
NodeId walk_post(NodeId start, NodeWalkFn fn, void* data, bool pruned) {
  Visited seen(start);
  seen.mark(start);
  struct Item {
    NodeId node;
    bool expanded;
  };
  std::vector<Item> stack;
  std::vector<NodeId> kids;
  children_of(start, false, &seen, &kids);
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back({*it, false});
  while (!stack.empty()) {
    Item item = stack.back();
    stack.pop_back();
    if (!item.expanded) {
      stack.push_back({item.node, true});
      kids.clear();
      children_of(item.node, false, &seen, &kids);
      for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back({*it, false});
      continue;
    }
    if (stops(fn(item.node, data), pruned)) return item.node;
  }
  return 0;
}

NodeId walk(NodeId start, int32_t mode, NodeWalkFn fn, void* data, bool pruned) {
  if (!fn || !in_range(start)) return 0;
  switch (mode) {
    case 1:
      return walk_pre(start, fn, data, pruned);
    case 7: {
      int32_t r = fn(start, data);
      if (stops(r, pruned)) return start;
      if (pruned && r == 2) return 0;
      return walk_pre(start, fn, data, pruned);
    }
    case 8:
      return walk_post(start, fn, data, pruned);
    case 9: {
      if (NodeId n = walk_post(start, fn, data, pruned)) return n;
      return stops(fn(start, data), pruned) ? start : 0;
    }
    default:
      break;
  }
  if (pruned) return 0;
  Visited seen(start);
  std::vector<NodeId> nodes;
  switch (mode) {
    case 0:
      for_list(start, 2, [&](NodeId n) { return seen.mark(n) && (nodes.push_back(n), true); });
      break;
    case 2:
      seen.mark(start);
      for (NodeId n = node_get_next(start); n && seen.mark(n); n = node_get_next(n)) nodes.push_back(n);
      break;
    case 3:
      seen.mark(start);
      for (NodeId n = node_get_parent(start); n && seen.mark(n); n = node_get_parent(n)) nodes.push_back(n);
      break;
    case 4: {
      seen.mark(start);
      std::vector<NodeId> members, attached;
      children_of(start, is_type(start, NODE_FRAMEWORK), &seen, &members);
      for (NodeId m : members) {
        nodes.push_back(m);
        if (!node_is_branching(m)) continue;
        attached.clear();
        for_list(m, 2, [&](NodeId n) { return seen.mark(n) && (attached.push_back(n), true); });
        nodes.insert(nodes.end(), attached.begin(), attached.end());
      }
      break;
    }
    case 5: {
      int32_t capacity = capacity_of(start);
      // Every index is read (node_get_type inline): fn may change any node.
      for (int32_t i = 1; i < capacity; ++i) {
        NodeId n = ndworld_node(node_world_of(start), static_cast<uint32_t>(i));
        if (node_image_type(fixed_record_inline(n)) != NODE_FREE && !fn(n, data)) return n;
      }
      return 0;
    }
    case 6:
      return walk(ndworld_node(node_world_of(start), NODE_LIBRARY_ROOT), 0, fn, data, false);
    default:
      return 0;
  }
  for (NodeId n : nodes) {
    if (!fn(n, data)) return n;
  }
  return 0;
}

// Stamp-table entry of a node in range of the open world w: {u32 stamp,
// u32 flags}, or null.
uint8_t* stamp_entry_in(const World* w, NodeId id) {
  if (!w->stamps) return nullptr;
  size_t offset = size_t{index_of(id)} * NDWORLD_STAMP_BYTES;
  if (offset + NDWORLD_STAMP_BYTES > pmem_size(w->stamps)) return nullptr;
  return static_cast<uint8_t*>(pmem_address(w->stamps)) + offset;
}

// The same for any node.
uint8_t* stamp_entry(NodeId id) {
  const World* w = world_holding(id);
  return w ? stamp_entry_in(w, id) : nullptr;
}

void set_colour_zero(NodeId id) {
  if (uint8_t* e = stamp_entry(id)) node_put32(e + 4, node_get32(e + 4) & ~kColourMask);
}

// The title offset of a node, and setting it in place.
uint32_t title_offset(NodeId id) { return node_image_title_offset(fixed_record(id)); }

// The Navigate flag "title given by the author" (type-area byte 3 bit 5).
void set_title_given(NodeId id, bool on) {
  if (!is_type(id, NODE_NAVIGATE)) return;
  int32_t at = type_area_of(node_get_record(id)) + 3;
  if (uint8_t* p = writable(id, at, 1)) *p = static_cast<uint8_t>(on ? (*p | kTitleGivenBit) : (*p & ~kTitleGivenBit));
}

bool title_given(NodeId id) { return (node_get_record(id)[type_area_of(node_get_record(id)) + 3] & kTitleGivenBit) != 0; }

// The title pool: attached from slot 2 on first use; with create, made and
// stored as a new record when the world has none.
StringPool* title_pool(int32_t world, bool create) {
  World* w = ndworld_get_open(world);
  if (!w) return nullptr;
  // Titles are edited anywhere in the pool: it keeps a gap at the last edit.
  if (strpool_is_valid(&w->titles)) {
    strpool_keep_gap(&w->titles);
    return &w->titles;
  }
  if (uint16_t number = ndworld_get_slot(world, NDWORLD_SLOT_TITLE_HEAP)) {
    if (MemHandle block = ndworld_hold_record(world, number)) {
      strpool_attach(&w->titles, block);
      strpool_keep_gap(&w->titles);
      return &w->titles;
    }
    if (record_last_error() != 0) return nullptr;  // a heap that cannot be read is not replaced
  }
  if (!create || !strpool_init(&w->titles, 0)) return nullptr;
  if (ndworld_write_pool(world, NDWORLD_SLOT_TITLE_HEAP, &w->titles) != 0) {
    strpool_free(&w->titles);
    return nullptr;
  }
  strpool_keep_gap(&w->titles);
  return &w->titles;
}

void note_moved_pool(int32_t world, MemHandle before) {
  World* w = ndworld_get_open(world);
  if (w && w->titles.block != before) {
    record_replace_cached(ndworld_key(world, ndworld_get_slot(world, NDWORLD_SLOT_TITLE_HEAP)), w->titles.block);
  }
}

bool title_moves_active(int32_t world) {
  const TitleMoves* t = title_moves_of(world);
  return t && t->active;
}

// Stops deferring title moves: every record takes the moves it has not
// taken yet.
void settle_title_moves(int32_t world) {
  TitleMoves* t = title_moves_of(world);
  if (!t || !t->active) return;
  for (uint32_t i = 0; i < t->shifts.rank.size(); ++i) {
    Element e{};
    if (offshift_has(&t->shifts, i)) element_of(ndworld_node(world, i), &e);
  }
  t->active = false;  // the buffers stay for the next start
}

// Starts deferring title moves when the world's offsets allow it: every
// live node's title a whole string of the pool, no two overlapping. Called
// before a title in the pool changes, while the offsets match the pool. The
// nodes are ranked in pool order, with room for as many titles again
// before the form has to be settled and started afresh.
bool start_title_moves(int32_t world) {
  TitleMoves* t = title_moves_of(world);
  if (!t || t->unsuitable) return false;
  if (t->active) return true;
  StringPool* pool = title_pool(world, false);
  if (!pool) return false;
  const uint64_t used = strpool_used_length(pool);
  const int32_t capacity = ndworld_capacity(world);
  std::vector<std::pair<uint32_t, uint32_t>> titled;  // offset, index
  titled.reserve(static_cast<size_t>(std::max(capacity, 0)));
  for (int32_t i = 1; i < capacity; ++i) {
    Element e{};
    if (!element_of(ndworld_node(world, static_cast<uint32_t>(i)), &e) || e.size < NODE_FIXED_SIZE) continue;
    if (node_image_type(e.data) == NODE_FREE) continue;
    if (const uint32_t offset = node_image_title_offset(e.data)) titled.emplace_back(offset, static_cast<uint32_t>(i));
  }
  if (!std::is_sorted(titled.begin(), titled.end())) std::sort(titled.begin(), titled.end());
  uint64_t end = 0;
  for (const auto& [offset, index] : titled) {
    const uint32_t size = strpool_string_size(pool, offset);
    if (offset < end || size == 0 || offset + uint64_t{size} > used) {
      t->unsuitable = true;
      return false;
    }
    end = offset + uint64_t{size};
  }
  offshift_reset(&t->shifts, static_cast<size_t>(capacity), static_cast<uint32_t>(2 * titled.size() + 256));
  for (const auto& titled_node : titled) offshift_add(&t->shifts, titled_node.second);
  t->active = true;
  return true;
}

// Sets a node's title offset in place: 0, or that of a title just
// appended to the pool, which comes after every other.
void set_title_offset(NodeId id, uint32_t offset) {
  if (uint8_t* p = writable(id, 0, 4)) node_image_set_title_offset(p, offset);
  TitleMoves* t = title_moves_of(node_world_of(id));
  if (!t || !t->active) return;
  if (offset == 0) {
    offshift_remove(&t->shifts, index_of(id));
  } else if (!offshift_add(&t->shifts, index_of(id))) {
    settle_title_moves(node_world_of(id));
  }
}

// The node's record no longer holds a title offset to move.
void forget_title_offset(NodeId id) {
  if (TitleMoves* t = title_moves_of(node_world_of(id)); t && t->active) offshift_remove(&t->shifts, index_of(id));
}

// Moves the title offset of every live node beyond `after` (the offset of
// node id's title) by delta. Deferred when the world defers moves (see
// start_title_moves, called before the pool changes); else the records are
// read straight from each group's chunk, once per group, with the bounds
// every record access keeps.
void shift_titles(int32_t world, NodeId id, uint32_t after, int64_t delta) {
  if (delta == 0) return;
  TitleMoves* t = title_moves_of(world);
  if (t && t->active && title_offset(id) == after && offshift_move_after(&t->shifts, index_of(id), delta)) return;
  settle_title_moves(world);
  const int32_t capacity = ndworld_capacity(world);
  for (int32_t group = 0; group * kNodeSlots < capacity; ++group) {
    MemHandle chunk = node_chunk(world, group);
    if (!chunk || pmem_size(chunk) < kNodeTable) continue;
    auto* data = static_cast<uint8_t*>(pmem_address(chunk));
    const int32_t slots = std::min(kNodeSlots, capacity - group * kNodeSlots);
    for (int32_t slot = group == 0 ? 1 : 0; slot < slots; ++slot) {
      const uint32_t start = node_get16(data + 2 * slot);
      const uint32_t end = node_get16(data + 2 * (slot + 1));
      if (end < start + NODE_FIXED_SIZE || end > pmem_size(chunk)) continue;
      uint8_t* record = data + start;
      if (node_image_type(record) == NODE_FREE) continue;
      const uint32_t offset = node_image_title_offset(record);
      if (offset > after) node_image_set_title_offset(record, static_cast<uint32_t>(offset + delta));
    }
  }
}

// Whether the pool refuses a title change. Near the top of the 22-bit
// offset range (from kPoolNearFull used bytes) a change is refused when the
// used length plus the current title's stored size and one more byte (0
// for an untitled icon) passes the largest offset. Beyond that, a change
// is always refused when it would move a later title, or place an appended
// one, past the largest offset: the near-full rule alone lets a longer
// title push later offsets out of their 22 bits.
bool pool_refuses(uint64_t used, uint32_t old_size, int64_t delta) {
  const uint64_t k = old_size ? uint64_t{old_size} + 1 : 0;
  if (used >= kPoolNearFull && used + k > NODE_MAX_TITLE_OFFSET) return true;
  if (old_size == 0) return used > NODE_MAX_TITLE_OFFSET;  // the appended title's offset is used
  // The last title starts at most one byte before the used length.
  return static_cast<int64_t>(used) + delta > int64_t{NODE_MAX_TITLE_OFFSET} + 1;
}

// The title hash table of a world that keeps one, loaded on first use and
// kept as long as the capacity.
MemHandle title_hash(int32_t world) {
  World* w = ndworld_get_open(world);
  if (!w || (w->flags & NDWORLD_LIBRARY)) return 0;
  if (!w->title_hash) {
    uint16_t number = ndworld_get_slot(world, NDWORLD_SLOT_TITLE_HASH);
    if (!number) return 0;
    w->title_hash = ndworld_hold_record(world, number);
    if (!w->title_hash) return 0;
  }
  int32_t bytes = ndworld_capacity(world) * NDWORLD_HASH_BYTES;
  if (record_get_size(ndworld_key(world, ndworld_get_slot(world, NDWORLD_SLOT_TITLE_HASH))) < bytes &&
      !ndworld_resize_table(world, NDWORLD_SLOT_TITLE_HASH, bytes, &w->title_hash)) {
    return 0;
  }
  return w->title_hash;
}

void set_hash(NodeId id, uint16_t hash) {
  MemHandle table = title_hash(node_world_of(id));
  size_t offset = size_t{index_of(id)} * NDWORLD_HASH_BYTES;
  if (table && offset + 2 <= pmem_size(table)) node_put16(static_cast<uint8_t*>(pmem_address(table)) + offset, hash);
}

// The stored title, "" when none.
std::string stored_title(NodeId id) {
  uint32_t offset = title_offset(id);
  if (index_of(id) < NODE_FIRST_ICON || offset == 0) return {};
  StringPool* pool = title_pool(node_world_of(id), false);
  if (!pool) return {};
  uint32_t size = strpool_string_size(pool, offset);
  std::string text(size, '\0');
  if (size) strpool_get(pool, offset, text.data(), size);
  text.resize(std::strlen(text.c_str()));
  return text;
}

// The number after a stem in a title: blanks, an optional sign, digits; no
// digits read 0. Saturates instead of overflowing.
int64_t number_after(const char* p) {
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  constexpr int64_t kLimit = std::numeric_limits<int32_t>::max();
  int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) value = std::min<int64_t>(value * 10 + (*p - '0'), kLimit);
  return negative ? -value : value;
}

// Beside the stored titles of a world, two indices, keyed in upper case
// since titles compare without case:
// - by title (its first 409 characters), the indices of the nodes that
//   store it, ascending: finding a title visits only those;
// - by stem, for every stem a title of a live node begins with, the numbers
//   of 2 or more that follow it (as title_make_unique reads them), each with
//   the node that gives it; smaller numbers never count, the answer starts
//   at 1.
// Both are built together on first use (a lookup or a title change), kept
// in step by every change of a stored title (the node's entries are taken out with its title before the
// change and put in with its title after it), and dropped when a record is
// written over with another title or the world closes.
struct TitleIndex {
  bool built = false;
  TitleTable by_title;
  std::unordered_map<std::string, NumberSet> numbers;
};
TitleIndex g_title_index[NDWORLD_COUNT + 1];

TitleIndex* title_index_of(int32_t world) {
  return world >= 1 && world <= NDWORLD_COUNT ? &g_title_index[world] : nullptr;
}

[[gnu::noinline]] void clear_title_index(TitleIndex* index) { *index = TitleIndex{}; }

// An index that is not built holds nothing to drop (the common case of
// every record write, hence the test inline).
inline void drop_title_index(int32_t world) {
  TitleIndex* index = title_index_of(world);
  if (index && index->built) clear_title_index(index);
}

std::string upper_text(const char* text, size_t length) {
  std::string out(text, length);
  for (char& c : out) c = static_cast<char>(pcp1252_upper(static_cast<unsigned char>(c)));
  return out;
}

std::string title_key(const std::string& title) { return upper_text(title.c_str(), std::min(title.size(), kHashedLength)); }

bool starts_number(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '+' || c == '-' || (c >= '0' && c <= '9');
}

// Adds or removes the entries a node's title gives; live: the node's stems
// count.
void index_title(TitleIndex* index, uint16_t node, const std::string& title, bool live, bool add) {
  if (title.empty()) return;
  if (add) {
    titletab_add(&index->by_title, title_key(title), node);
  } else {
    titletab_remove(&index->by_title, title_key(title), node);
  }
  if (!live) return;
  for (size_t i = 0; i < title.size(); ++i) {
    if (!starts_number(title[i])) continue;
    const int64_t number = number_after(title.c_str() + i);
    if (number < 2) continue;
    const std::string key = upper_text(title.c_str(), i);
    if (add) {
      numset_insert(&index->numbers[key], {number, node});
      continue;
    }
    auto found = index->numbers.find(key);
    if (found == index->numbers.end()) continue;
    numset_erase(&found->second, {number, node});
    if (found->second.size == 0) index->numbers.erase(found);
  }
}

// The built title index of the node's world, else null.
TitleIndex* built_title_index(NodeId id) {
  TitleIndex* index = title_index_of(node_world_of(id));
  return index && index->built ? index : nullptr;
}

// Keeps a built index in step with a change of the node's stored title:
// call with the title before the change, then after it.
void unindex_title(NodeId id) {
  if (TitleIndex* index = built_title_index(id)) {
    index_title(index, static_cast<uint16_t>(index_of(id)), stored_title(id), true, false);
  }
}
void reindex_title(NodeId id) {
  if (TitleIndex* index = built_title_index(id)) {
    index_title(index, static_cast<uint16_t>(index_of(id)), stored_title(id), node_get_type(id) != NODE_FREE, true);
  }
}

// The world's title index, built when it is not; null when the world's
// titles cannot be read (none is found then).
TitleIndex* title_index(int32_t world) {
  TitleIndex* index = title_index_of(world);
  if (!index || !ndworld_is_open(world)) return nullptr;
  if (index->built) return index;
  if (!title_pool(world, false)) return nullptr;
  index->built = true;
  const int32_t capacity = ndworld_capacity(world);
  for (int32_t i = NODE_FIRST_ICON; i < capacity; ++i) reindex_title(ndworld_node(world, static_cast<uint32_t>(i)));
  return index;
}

// The indices of the nodes that store the title (compared without case on
// its first 409 characters), ascending.
std::span<const uint16_t> nodes_titled(int32_t world, const std::string& title) {
  TitleIndex* index = title_index(world);
  if (!index) return {};
  return titletab_find(&index->by_title, title_key(title));
}

// Whether a record image holds another title than the stored record: a
// title offset that differs, or a title whose node becomes free or live.
bool changes_title(const uint8_t* old, const uint8_t* image) {
  const uint32_t before = node_image_title_offset(old);
  const uint32_t after = node_image_title_offset(image);
  if (before != after) return true;
  return before != 0 && (node_image_type(old) == NODE_FREE) != (node_image_type(image) == NODE_FREE);
}

}  // namespace

// Record images.

void node_image_set_title_offset(uint8_t* image, uint32_t offset) {
  uint32_t w = node_get32(image) & ~uint32_t{0xCFFFFF};
  w |= (offset & 0xFFFFF) | ((offset & 0x300000) << 2);
  node_put32(image, w);
}

// Record access.

namespace {

// A used record as node_load_record answers it: in place, or padded when
// shorter than its type needs (only a root of an old file loads so).
const uint8_t* full_record(const Element& e, uint32_t index) {
  if (e.size >= record_size_of(e.data, index == NODE_ROOT)) return e.data;
  std::memset(g_padded, 0, sizeof g_padded);
  std::memcpy(g_padded, e.data, static_cast<size_t>(std::min<int32_t>(e.size, NODE_MAX_RECORD)));
  return g_padded;
}

}  // namespace

const uint8_t* node_load_record(NodeId id, int32_t* stored) {
  if (stored) *stored = 0;
  Element e{};
  if (!element_of(id, &e) || e.size == 0) return kZeroRecord;
  if (stored) *stored = e.size;
  return full_record(e, index_of(id));
}

void node_load_group(int32_t world, int32_t group, const uint8_t** records) {
  std::fill_n(records, kNodeSlots, kZeroRecord);
  const World* w = ndworld_find_open(world);
  if (!w || group < 0 || group >= NDWORLD_GROUPS) return;
  const int32_t capacity = ndworld_capacity_of(w);
  const auto first = static_cast<uint32_t>(group * kNodeSlots);
  if (first >= static_cast<uint32_t>(capacity)) return;
  MemHandle chunk = ndworld_chunk_of(w, group, false);
  if (!chunk && !(chunk = load_node_chunk(world, group))) return;
  const uint32_t end = std::min(first + kNodeSlots, static_cast<uint32_t>(capacity));
  for (uint32_t index = std::max(first, 1u); index < end; ++index) {
    Element e{};
    if (element_in(chunk, world, index, capacity, &e) && e.size != 0) records[index - first] = full_record(e, index);
  }
}

const uint8_t* node_get_record(NodeId id) { return node_load_record(id, nullptr); }

ErrorCode node_write_record(NodeId id, const uint8_t* image) {
  ++g_node_edit_count;
  const World* w = world_holding(id);
  if (!w || !image) return ERR_INVALID_ARGUMENT;
  const int32_t world = node_world_of(id);
  const uint32_t index = index_of(id);
  const int32_t group = static_cast<int32_t>(index >> 8);
  MemHandle chunk = ndworld_chunk_of(w, group, false);
  if (!chunk && !(chunk = load_node_chunk(world, group))) {
    ErrorCode error = record_last_error();
    return error ? error : ERR_MISSING_RECORD;
  }
  // The stored record, read once; a used record holds word 0 whole, else
  // the padded read serves.
  Element e{};
  const int32_t capacity = ndworld_capacity_of(w);
  bool stored = element_in(chunk, world, index, capacity, &e);
  const uint8_t* old = stored && e.size >= NODE_FIXED_SIZE ? e.data : node_get_record(id);
  if (changes_title(old, image)) {
    // Another title offset, or a title that becomes free or live: the
    // deferred moves are settled before the record is written over.
    if (title_moves_active(world)) {
      settle_title_moves(world);
      stored = element_in(chunk, world, index, capacity, &e);
    }
    drop_title_index(world);
  }
  const int32_t size = node_get_record_size(id, image);
  // A record of the stored slot's even size is written in place: the
  // chunk's table was checked when it loaded, every change keeps it sound,
  // and element_in bounds the slot within the chunk. It is what the
  // replace would store (with its zero pad byte), without moving the rest.
  // (The image may be the stored record itself, hence memmove.)
  if (stored && e.size == ((size + 1) & ~1)) {
    std::memmove(e.data, image, static_cast<size_t>(size));
    if (e.size > size) e.data[size] = 0;
    return 0;
  }
  uint8_t copy[NODE_MAX_RECORD];
  std::memcpy(copy, image, static_cast<size_t>(size));
  return ve_replace_short(chunk, static_cast<int32_t>(index & 0xFF), copy, size) ? 0 : ERR_OUT_OF_MEMORY;
}

uint32_t node_get_edit_count() { return g_node_edit_count; }

int32_t node_get_record_size(NodeId id, const uint8_t* image) {
  return record_size_of(image, index_of(id) == NODE_ROOT);
}

int32_t node_get_type(NodeId id) { return node_image_type(fixed_record(id)); }

int32_t node_get_response_type(NodeId id) { return node_image_response_type(fixed_record(id)); }

// A node out of range reads as the zero record, of type 0.
bool node_is_valid(NodeId id) { return node_type_is_valid(node_get_type(id)); }

bool node_type_is_valid(int32_t type) { return type >= 1 && type <= 13; }

int32_t node_count_icons(int32_t world) {
  int32_t count = 0;
  int32_t capacity = ndworld_capacity(world);
  for (int32_t i = NODE_FIRST_ICON; i < capacity; ++i) {
    if (node_get_type(ndworld_node(world, static_cast<uint32_t>(i))) != NODE_FREE) ++count;
  }
  return count;
}

// Creation and deletion.

uint32_t node_find_free_slot(int32_t world, uint32_t from, uint32_t count) {
  for (uint32_t i = from; i < count; ++i) {
    if (node_get_type(ndworld_node(world, i)) == NODE_FREE) return i;
  }
  return count;
}

int32_t node_grow(int32_t world, int32_t count) {
  World* w = ndworld_get_open(world);
  if (!w) return 0;
  int32_t old_capacity = ndworld_capacity(world);
  if (count <= old_capacity) return 1;
  if (count > NDWORLD_MAX_CAPACITY) return 0;
  int32_t capacity = std::min((count + kNodeSlots - 1) / kNodeSlots * kNodeSlots, NDWORLD_MAX_CAPACITY);

  if (!ndworld_resize_table(world, NDWORLD_SLOT_STAMPS, capacity * NDWORLD_STAMP_BYTES, &w->stamps)) return 0;
  if ((w->links || ndlib_load_link_table(world)) &&
      !ndworld_resize_table(world, NDWORLD_SLOT_LINK_TABLE, capacity * NDWORLD_LINK_BYTES, &w->links)) {
    return 0;
  }
  if (!(w->flags & NDWORLD_LIBRARY)) {
    title_hash(world);
    if (!ndworld_resize_table(world, NDWORLD_SLOT_TITLE_HASH, capacity * NDWORLD_HASH_BYTES, &w->title_hash)) {
      return 0;
    }
  }
  for (int32_t g = (old_capacity + kNodeSlots - 1) / kNodeSlots; g < (capacity + kNodeSlots - 1) / kNodeSlots; ++g) {
    for (bool properties : {false, true}) {
      MemHandle chunk = properties ? ve_new_long(kNodeSlots, kNodeSlots, 2) : ve_new_short(kNodeSlots, kNodeSlots, NODE_FIXED_SIZE);
      uint16_t number = chunk ? record_find_free_number(ndworld_key(world, 2)) : 0;
      if (!number || record_write(ndworld_key(world, number), chunk, static_cast<int32_t>(pmem_size(chunk))) != 0) {
        if (chunk) mem32_free(chunk);
        return 0;
      }
      ndworld_set_slot(world, properties ? ndworld_prop_chunk_slot(g) : ndworld_node_chunk_slot(g), number);
      ndworld_set_chunk(world, g, properties, chunk);
    }
  }
  ndworld_set_slot(world, NDWORLD_SLOT_CAPACITY, static_cast<uint16_t>(capacity));
  return 1;
}

NodeId node_create(int32_t world, int32_t type, const char* title, uint32_t slot) {
  World* w = ndworld_get_open(world);
  if (!w || type < 1 || type > 13) return 0;
  uint32_t count = static_cast<uint32_t>(ndworld_capacity(world));
  if (slot == 0) {
    uint32_t hint = w->free_hint < static_cast<int32_t>(NODE_FIRST_ICON) || w->free_hint > static_cast<int32_t>(count)
                        ? NODE_FIRST_ICON
                        : static_cast<uint32_t>(w->free_hint);
    slot = node_find_free_slot(world, hint, count);
    if (slot == count && hint > NODE_FIRST_ICON) slot = node_find_free_slot(world, NODE_FIRST_ICON, count);
    w->free_hint = static_cast<int16_t>(std::min<uint32_t>(slot, NDWORLD_MAX_CAPACITY));
  } else if (slot < count && node_get_type(ndworld_node(world, slot)) != NODE_FREE) {
    return 0;
  }
  if (slot >= count && !node_grow(world, static_cast<int32_t>(slot) + 1)) return 0;
  NodeId id = ndworld_node(world, slot);
  uint8_t image[NODE_MAX_RECORD] = {};
  image[3] = static_cast<uint8_t>(type << 4);
  if (node_write_record(id, image) != 0) return 0;
  if (!node_set_title(id, title)) {
    if (uint8_t* p = writable(id, 0, 4)) p[3] &= 0x0F;  // the slot is free again
    forget_title_offset(id);
    return 0;
  }
  node_stamp_now(id);
  set_colour_zero(id);
  return id;
}

void node_delete(NodeId id) {
  if (!in_range(id)) return;
  ndgroup_put_plist(id, 0);
  node_delete_graphics_record(id);
  if (node_world_of(id) != 1) ndlib_clear_link_name(id);
  unindex_title(id);
  if (uint8_t* p = writable(id, 0, NODE_FIXED_SIZE)) std::memset(p, 0, NODE_FIXED_SIZE);
  forget_title_offset(id);
  set_hash(id, 0);
  World* w = ndworld_get_open(node_world_of(id));
  if (w && index_of(id) < static_cast<uint32_t>(w->free_hint)) w->free_hint = static_cast<int16_t>(index_of(id));
}

// Tree links.

NodeId node_get_parent(NodeId node) { return fixed_link(node, kOffParent); }

NodeId node_get_next(NodeId node) { return fixed_link(node, kOffNext); }

NodeId node_get_first_child(NodeId node) { return fixed_link(node, kOffChild); }

NodeId node_get_last_child(NodeId node) {
  NodeId last = 0;
  for_list(node, 2, [&](NodeId n) {
    last = n;
    return true;
  });
  return last;
}

NodeId node_get_prev_sibling(NodeId node) {
  NodeId parent = node_get_parent(node);
  NodeId prev = 0;
  for (int32_t list = 2; list <= 4 && !prev; ++list) {
    for_list(parent, list, [&](NodeId n) {
      if (node_get_next(n) != node) return true;
      prev = n;
      return false;
    });
  }
  return prev;
}

NodeId node_get_list_head(NodeId node, int32_t list) {
  if (!in_range(node)) return 0;
  if (list == 2) return node_get_first_child(node);
  if (!has_list(node, list)) return 0;
  return linked(node, field(node, list_head_offset(node, list)));
}

void node_set_list_head(NodeId node, NodeId head, int32_t list) {
  if (!in_range(node) || !has_list(node, list)) return;
  set_field(node, list == 2 ? kOffChild : list_head_offset(node, list), index_of(head));
}

int32_t node_get_list_of(NodeId parent, NodeId node) {
  if (!is_type(parent, NODE_FRAMEWORK)) return 2;
  for (int32_t list = 2; list <= 4; ++list) {
    bool found = false;
    for_list(parent, list, [&](NodeId n) { return !(found = n == node); });
    if (found) return list;
  }
  return 0;
}

int32_t node_link(NodeId node, NodeId anchor, int32_t how) {
  if (how < 1 || how > 4 || node == anchor || node_world_of(node) != node_world_of(anchor)) return 0;
  if (!node_is_valid(node) || !node_is_valid(anchor)) return 0;
  // Lists 3 and 4 exist only below Frameworks.
  if ((how == 3 || how == 4) && !is_type(anchor, NODE_FRAMEWORK)) return 0;
  // A node placed inside its own subtree would make a cycle; a node without
  // children has no subtree to look through.
  if (has_children(node) && node_is_within(anchor, node)) return 0;
  if (how == 1) {
    set_field(node, kOffParent, field(anchor, kOffParent));
    set_field(node, kOffNext, field(anchor, kOffNext));
    set_field(anchor, kOffNext, index_of(node));
  } else {
    set_field(node, kOffParent, index_of(anchor));
    set_field(node, kOffNext, index_of(node_get_list_head(anchor, how)));
    node_set_list_head(anchor, node, how);
  }
  return 1;
}

int32_t node_link_at(NodeId node, NodeId parent, int32_t list, int32_t position) {
  if (position < 1) return 0;
  if (position == 1) return node_link(node, parent, list);
  NodeId prev = node_get_nth_in_list(position - 1, parent, list);
  return prev ? node_link(node, prev, 1) : 0;
}

void node_unlink(NodeId node) {
  if (!in_range(node)) return;
  NodeId parent = node_get_parent(node);
  NodeId next = node_get_next(node);
  bool done = false;
  for (int32_t list = 2; list <= 4 && parent && !done; ++list) {
    if (!has_list(parent, list)) continue;
    if (node_get_list_head(parent, list) == node) {
      node_set_list_head(parent, next, list);
      done = true;
      break;
    }
    for_list(parent, list, [&](NodeId n) {
      if (node_get_next(n) != node) return true;
      set_field(n, kOffNext, index_of(next));
      done = true;
      return false;
    });
  }
  set_field(node, kOffParent, 0);
  set_field(node, kOffNext, 0);
}

namespace {
// The sibling before node in parent's list: the hint when it is that,
// else found by walking the list.
NodeId node_prev_checked(NodeId hint, NodeId node, NodeId parent) {
  if (parent && node_get_parent(hint) == parent && node_get_next(hint) == node) return hint;
  return node_get_prev_sibling(node);
}
constexpr NodeId kNodeNoHint = 0xFFFFFFFFu;  // no sibling named by the caller
}  // namespace

int32_t node_group_run(NodeId first, NodeId last, NodeId new_parent) {
  return node_group_run_after(kNodeNoHint, first, last, new_parent);
}

int32_t node_group_run_after(NodeId hint, NodeId first, NodeId last, NodeId new_parent) {
  if (!node_is_valid(first) || !node_is_valid(last) || !node_is_valid(new_parent)) return 0;
  if (node_world_of(first) != node_world_of(last) || node_world_of(first) != node_world_of(new_parent)) return 0;
  // A list holds fewer nodes than the world has indices; a longer walk went
  // round a cycle that does not reach last.
  std::vector<NodeId> run;
  int32_t budget = capacity_of(first);
  for (NodeId n = first; n && budget-- > 0; n = node_get_next(n)) {
    run.push_back(n);
    if (n == last) break;
  }
  if (run.empty() || run.back() != last) return 0;
  if (std::find(run.begin(), run.end(), new_parent) != run.end()) return 0;
  NodeId parent = node_get_parent(first);
  NodeId prev = hint == 0 && parent && node_get_list_head(parent, node_get_list_of(parent, first)) == first
                    ? 0
                    : node_prev_checked(hint, first, parent);
  NodeId after = node_get_next(last);
  if (prev) {
    set_field(prev, kOffNext, index_of(new_parent));
  } else if (parent) {
    node_set_list_head(parent, new_parent, node_get_list_of(parent, first));
  }
  set_field(new_parent, kOffParent, index_of(parent));
  set_field(new_parent, kOffNext, index_of(after));
  set_field(new_parent, kOffChild, index_of(first));
  for (NodeId m : run) set_field(m, kOffParent, index_of(new_parent));
  set_field(last, kOffNext, 0);
  return 1;
}

void node_ungroup(NodeId node) { node_ungroup_after(kNodeNoHint, node); }

void node_ungroup_after(NodeId hint, NodeId node) {
  if (!in_range(node)) return;
  std::vector<NodeId> kids;
  for_list(node, 2, [&](NodeId n) {
    kids.push_back(n);
    return true;
  });
  if (kids.empty()) {
    node_unlink(node);
    return;
  }
  NodeId parent = node_get_parent(node);
  const bool heads = hint == 0 && parent && node_get_list_head(parent, node_get_list_of(parent, node)) == node;
  NodeId prev = heads ? 0 : node_prev_checked(hint, node, parent);
  NodeId after = node_get_next(node);
  if (!prev && parent) {
    // Found before the links change.
    const int32_t list = node_get_list_of(parent, node);
    for (size_t i = 0; i < kids.size(); ++i) {
      set_field(kids[i], kOffParent, index_of(parent));
      set_field(kids[i], kOffNext, i + 1 < kids.size() ? index_of(kids[i + 1]) : index_of(after));
    }
    node_set_list_head(parent, kids.front(), list);
  } else {
    for (size_t i = 0; i < kids.size(); ++i) {
      set_field(kids[i], kOffParent, index_of(parent));
      set_field(kids[i], kOffNext, i + 1 < kids.size() ? index_of(kids[i + 1]) : index_of(after));
    }
    if (prev) set_field(prev, kOffNext, index_of(kids.front()));
  }
  set_field(node, kOffParent, 0);
  set_field(node, kOffNext, 0);
  set_field(node, kOffChild, 0);
}

void node_clear_root_child(int32_t world) { set_field(ndworld_node(world, NODE_ROOT), kOffChild, 0); }

void node_set_list_head_in_image(uint8_t* image, int32_t list, uint32_t head) {
  if (!image || node_image_type(image) != NODE_FRAMEWORK || (list != 3 && list != 4)) return;
  node_put16(image + type_area_of(image) + (list == 3 ? 0 : 2), head & 0xFFFF);
}

// Positions and counts.

NodeId node_get_nth_in_list(int32_t n, NodeId parent, int32_t list) {
  NodeId found = 0;
  int32_t i = 0;
  if (n < 1) return 0;
  for_list(parent, list, [&](NodeId m) {
    if (++i < n) return true;
    found = m;
    return false;
  });
  return found;
}

NodeId node_nth_child(int32_t n, NodeId parent) { return node_get_nth_in_list(n, parent, 2); }

int32_t node_get_position(NodeId node) {
  NodeId parent = node_get_parent(node);
  if (!parent) return 0;
  int32_t list = node_get_list_of(parent, node);
  int32_t i = 0, position = 0;
  for_list(parent, list, [&](NodeId m) {
    ++i;
    if (m != node) return true;
    position = i;
    return false;
  });
  return position;
}

int32_t node_count_list(NodeId node, int32_t list) {
  int32_t count = 0;
  for_list(node, list, [&](NodeId) {
    ++count;
    return true;
  });
  return count;
}

int32_t node_count_children(NodeId node) { return node_count_list(node, 2); }

// Walks.

NodeId node_walk(NodeId start, int32_t mode, NodeWalkFn fn, void* data) { return walk(start, mode, fn, data, false); }

NodeId node_walk_pruned(NodeId start, int32_t mode, NodeWalkFn fn, void* data) {
  if (mode != 1 && mode != 7 && mode != 8 && mode != 9) return 0;
  return walk(start, mode, fn, data, true);
}

// Predicates.

bool node_is_within(NodeId node, NodeId ancestor) {
  if (!node || !ancestor || node_world_of(node) != node_world_of(ancestor)) return false;
  // A chain of parents holds fewer distinct nodes than the world has
  // indices; a longer one goes round a cycle, whose nodes were all seen.
  int32_t steps = capacity_of(node);
  for (NodeId n = node; n && steps-- > 0; n = node_get_parent(n)) {
    if (n == ancestor) return true;
  }
  return false;
}

bool node_is_branching(NodeId node) {
  int32_t type = node_get_type(node);
  return type == NODE_INTERACTION || type == NODE_DECISION || type == NODE_FRAMEWORK;
}

bool node_is_page(NodeId node) {
  NodeId parent = node_get_parent(node);
  return is_type(parent, NODE_FRAMEWORK) && node_get_list_of(parent, node) == 2;
}

bool node_is_response(NodeId node) { return is_type(node_get_parent(node), NODE_INTERACTION); }

bool node_is_decision_path(NodeId node) { return is_type(node_get_parent(node), NODE_DECISION); }

bool node_is_choice(NodeId node) { return node_is_response(node) || node_is_decision_path(node); }

bool node_is_attached(NodeId node) { return node_is_choice(node) || node_is_page(node); }

bool node_has_display(NodeId node) {
  int32_t type = node_get_type(node);
  return type == NODE_DISPLAY || type == NODE_INTERACTION || type == NODE_MOVIE;
}

NodeId node_get_next_in_flow(NodeId node) {
  if (node_is_branching(node)) {
    if (NodeId child = node_get_first_child(node)) return child;
  }
  if (NodeId next = node_get_next(node)) return next;
  if (node_is_attached(node)) return node_get_next(node_get_parent(node));
  return 0;
}

NodeId node_get_branch_owner(NodeId node) {
  if (!in_range(node)) return 0;
  int32_t steps = capacity_of(node);  // as in node_is_within
  for (NodeId n = node_get_parent(node); n && n != node && steps-- > 0; n = node_get_parent(n)) {
    if (node_is_branching(n)) return n;
  }
  return 0;
}

NodeId node_get_display_map(NodeId node) {
  NodeId parent = node_get_parent(node);
  if (!parent) return 0;
  if (is_type(parent, NODE_FRAMEWORK)) {
    int32_t list = node_get_list_of(parent, node);
    if (list == 3 || list == 4) return parent;
  }
  if (node_is_branching(parent)) return node_get_parent(parent);
  return parent;
}

ErrorCode node_check_subtree(NodeId node) {
  if (!node_is_valid(node)) return ERR_FILE_DAMAGED;
  Visited seen(node);
  seen.mark(node);
  int32_t capacity = capacity_of(node);
  std::vector<NodeId> stack{node};
  while (!stack.empty()) {
    NodeId owner = stack.back();
    stack.pop_back();
    for (int32_t list = 2; list <= 4; ++list) {
      if (!has_list(owner, list)) continue;
      uint16_t link = field(owner, list == 2 ? kOffChild : list_head_offset(owner, list));
      while (link != 0) {
        if (link >= capacity) return ERR_FILE_DAMAGED;
        NodeId n = ndworld_node(node_world_of(node), link);
        if (!seen.mark(n) || !node_is_valid(n)) return ERR_FILE_DAMAGED;
        stack.push_back(n);
        link = field(n, kOffNext);
      }
    }
  }
  return 0;
}

// Stamps.

bool node_get_change_stamp(NodeId id, uint32_t* stamp) {
  uint8_t* e = stamp_entry(id);
  uint32_t value = e ? node_get32(e) : 0;
  if (stamp) *stamp = value;
  return value != 0;
}

void node_set_change_stamp(NodeId id, uint32_t stamp) {
  if (uint8_t* e = stamp_entry(id)) node_put32(e, stamp);
}

void node_stamp_now(NodeId id) { node_set_change_stamp(id, intl_current_time()); }

void node_mark_changed(NodeId id) {
  if (!in_range(id)) return;
  node_stamp_now(id);
  ndworld_set_dirty(node_world_of(id), 1);
  // Only a world shown in a library window has anyone to tell.
  WindowId window = cllibs_get_library_by_world(node_world_of(id));
  if (window && node_is_within(id, ndworld_node(node_world_of(id), NODE_LIBRARY_ROOT))) {
    pmsg_post(PMessage{window, MSG_COMMAND, kLibraryNotice, 0});
  }
}

// Graphics record.

uint16_t node_image_graphics_record(const uint8_t* image) {
  int32_t type = node_image_type(image);
  if (type != NODE_DISPLAY && type != NODE_INTERACTION) return 0;
  return node_get16(image + type_area_of(image) + 4);
}

uint16_t node_get_graphics_record(NodeId id) { return node_image_graphics_record(node_get_record(id)); }

uint16_t node_ensure_graphics_record(NodeId id) {
  int32_t type = node_get_type(id);
  if (type != NODE_DISPLAY && type != NODE_INTERACTION) return 0;
  if (uint16_t number = node_get_graphics_record(id)) return number;
  uint16_t number = record_new_id(ndworld_key(node_world_of(id), 2));
  if (number) set_field(id, type_area_of(node_get_record(id)) + 4, number);
  return number;
}

void node_delete_graphics_record(NodeId id) {
  uint16_t number = node_get_graphics_record(id);
  if (!number) return;
  RecordKey key = ndworld_key(node_world_of(id), number);
  if (MemHandle list = record_load(key)) {
    model_hooks.pigutl_delete_records(list, node_world_of(id));
    record_release(key, 0);
  }
  // A damaged record may name one of the world's own records: keep those.
  if (!ndworld_holds_record(node_world_of(id), number)) record_delete(key);
  set_field(id, type_area_of(node_get_record(id)) + 4, 0);
}

// Comment.

int32_t node_get_comment(NodeId id, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return 0;
  uint32_t length = 0;
  const uint8_t* list = ndgroup_get_plist_ptr(id, &length);
  mgroup_get_string(list, length, NODE_PROP_COMMENT, buffer, static_cast<uint32_t>(size));
  return static_cast<int32_t>(std::strlen(buffer));
}

ErrorCode node_set_comment(NodeId id, const char* text) { return ndgroup_set_prop_str(id, NODE_PROP_COMMENT, text); }

// Snapshot.

MemHandle node_save_snapshot(NodeId id) {
  if (!node_is_valid(id)) return 0;
  MemHandle block = mem32_alloc(kSnapshotSize, MEM32_MOVABLE | MEM32_ZEROINIT);
  if (!block) return 0;
  auto* bytes = static_cast<uint8_t*>(pmem_address(block));
  const uint8_t* record = node_get_record(id);
  std::memcpy(bytes, record, static_cast<size_t>(std::min(node_get_record_size(id, record), kSnapshotTitle)));
  std::string title = stored_title(id);
  std::memcpy(bytes + kSnapshotTitle, title.c_str(), std::min<size_t>(title.size(), kSnapshotTitleSize - 1));
  return block;
}

int32_t node_restore_snapshot(NodeId id, MemHandle block) {
  if (!node_is_valid(id) || !block || pmem_size(block) < static_cast<size_t>(kSnapshotSize)) return 0;
  uint8_t image[NODE_MAX_RECORD] = {};
  std::memcpy(image, pmem_address(block), kSnapshotTitle);
  const uint8_t* current = node_get_record(id);
  if (std::memcmp(image + kOffParent, current + kOffParent, 6) != 0) return 0;
  // The title offset and a Framework's list heads are those of now: the
  // pool and the lists may have changed since the snapshot.
  node_image_set_title_offset(image, title_offset(id));
  if (node_image_type(image) == NODE_FRAMEWORK && is_type(id, NODE_FRAMEWORK)) {
    std::memcpy(image + type_area_of(image), current + type_area_of(current), 4);
  }
  char title[kSnapshotTitleSize + 1] = {};
  std::memcpy(title, static_cast<const uint8_t*>(pmem_address(block)) + kSnapshotTitle, kSnapshotTitleSize);
  if (node_write_record(id, image) != 0) return 0;
  node_set_title(id, title);
  return 1;
}

// Titles.

void node_get_title(NodeId id, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  buffer[0] = 0;
  if (!node_is_valid(id) || index_of(id) < NODE_FIRST_ICON) return;
  uint32_t offset = title_offset(id);
  if (offset == 0) {
    if (is_type(id, NODE_NAVIGATE) && !title_given(id)) hyperlk_describe_link(id, buffer, size);
    return;
  }
  if (StringPool* pool = title_pool(node_world_of(id), false)) strpool_get(pool, offset, buffer, static_cast<uint32_t>(size));
}

namespace {

int32_t store_title(NodeId id, const char* text) {
  if (!text || !*text) {
    node_remove_title(id);
    set_title_given(id, false);
    return 1;
  }
  int32_t world = node_world_of(id);
  StringPool* pool = title_pool(world, true);
  if (!pool) return 0;
  MemHandle before = pool->block;
  uint64_t used = strpool_used_length(pool);
  uint64_t length = std::strlen(text) + 1;
  uint32_t old = title_offset(id);
  uint32_t old_size = old ? strpool_string_size(pool, old) : 0;
  const int64_t delta = static_cast<int64_t>(length) - old_size;
  if (pool_refuses(used, old_size, delta)) return 0;
  if (old_size) {
    if (delta != 0) start_title_moves(world);
    if (strpool_replace(pool, old, text) != delta) return 0;
    shift_titles(world, id, old, delta);
  } else {
    uint32_t offset = strpool_add(pool, text);
    if (!offset) return 0;
    set_title_offset(id, offset);
    set_title_given(id, true);
  }
  note_moved_pool(world, before);
  set_hash(id, node_title_hash(text));
  return 1;
}

}  // namespace

int32_t node_set_title(NodeId id, const char* text) {
  if (index_of(id) < NODE_FIRST_ICON) return 1;
  if (!node_is_valid(id)) return 0;
  // The index is built before the first title change of a world session,
  // so that from then on its cost is spread over the changes.
  title_index(node_world_of(id));
  unindex_title(id);
  const int32_t stored = store_title(id, text);
  reindex_title(id);
  return stored;
}

void node_remove_title(NodeId id) {
  uint32_t offset = title_offset(id);
  if (index_of(id) < NODE_FIRST_ICON || offset == 0) return;
  unindex_title(id);
  if (StringPool* pool = title_pool(node_world_of(id), false)) {
    // Moved while the node still holds the title, so that a deferred move
    // knows where it starts.
    start_title_moves(node_world_of(id));
    uint32_t removed = strpool_delete(pool, offset);
    shift_titles(node_world_of(id), id, offset, -static_cast<int64_t>(removed));
  }
  set_title_offset(id, 0);
  set_hash(id, 0);
}

uint16_t node_title_hash(const char* title) {
  int16_t h = 0;
  size_t n = title ? strnlen(title, kHashedLength) : 0;
  for (size_t i = 0; i < n; ++i) {
    int32_t c = static_cast<int8_t>(pcp1252_lower(static_cast<unsigned char>(title[i])));
    h = static_cast<int16_t>(static_cast<uint16_t>(c + 4 * h + (h >> 14)));
  }
  return h == 0 ? 1 : static_cast<uint16_t>(h);
}

void node_rebuild_title_hash(int32_t world) {
  World* w = ndworld_get_open(world);
  if (!w || (w->flags & NDWORLD_LIBRARY)) return;
  title_pool(world, false);
  title_hash(world);
  int32_t bytes = ndworld_capacity(world) * NDWORLD_HASH_BYTES;
  if (!ndworld_resize_table(world, NDWORLD_SLOT_TITLE_HASH, bytes, &w->title_hash)) return;
  std::memset(pmem_address(w->title_hash), 0, static_cast<size_t>(bytes));
  node_walk(ndworld_node(world, NODE_ROOT), 1,
            [](NodeId n, void*) -> int32_t {
              std::string title = stored_title(n);
              if (!title.empty()) set_hash(n, node_title_hash(title.c_str()));
              return 1;
            },
            nullptr);
  if (bytes >= 2) node_put16(static_cast<uint8_t*>(pmem_address(w->title_hash)), 0);
}

ErrorCode node_save_title_hash(int32_t world) {
  World* w = ndworld_get_open(world);
  if (!w || !w->title_hash) return 0;
  uint16_t number = ndworld_get_slot(world, NDWORLD_SLOT_TITLE_HASH);
  if (!number && !(number = record_find_free_number(ndworld_key(world, 2)))) return ERR_OUT_OF_MEMORY;
  MemHandle cached = record_get_cached(ndworld_key(world, number));
  if (cached && cached != w->title_hash) return ERR_FILE_DAMAGED;
  ErrorCode error = record_write(ndworld_key(world, number), w->title_hash,
                                 ndworld_capacity(world) * NDWORLD_HASH_BYTES);
  if (!error) ndworld_set_slot(world, NDWORLD_SLOT_TITLE_HASH, number);
  return error;
}

void node_settle_title_offsets(int32_t world) { settle_title_moves(world); }

void node_release_title_hash(int32_t world) {
  drop_title_index(world);  // the world is closing
  if (TitleMoves* t = title_moves_of(world)) {
    // Its chunks are gone: nothing is settled, the buffers stay for the
    // next world.
    t->active = false;
    t->unsuitable = false;
  }
  World* w = ndworld_get_open(world);
  if (w) ndworld_release_table(world, NDWORLD_SLOT_TITLE_HASH, &w->title_hash);
}

namespace {

// One title search: the first match, and how many were found so far.
struct TitleSearch {
  std::string key;
  uint32_t skip;
  bool count_two;  // go on to a second match (uniqueness asked)
  NodeId found;
  int32_t matches;
};

// Counts the node when its title matches; true when the search may stop.
bool title_matches(TitleSearch* s, NodeId n, const std::string& title) {
  if (index_of(n) == s->skip || title.empty()) return false;
  if (pcp1252_compare_nocase_n(title.c_str(), s->key.c_str(), kHashedLength) != 0) return false;
  if (!s->found) s->found = n;
  ++s->matches;
  return !s->count_two || s->matches > 1;
}

}  // namespace

NodeId node_find_by_title(int32_t world, const char* text, uint32_t skip, int32_t* unique) {
  if (unique) *unique = 0;
  TitleSearch s{text ? std::string(text, strnlen(text, kHashedLength)) : std::string(), skip, unique != nullptr, 0, 0};
  if (s.key.empty() || !ndworld_is_open(world)) return 0;
  if (MemHandle table = title_hash(world)) {
    // The table's answer: the nodes whose entry holds the text's hash and
    // whose title equals the text, in index order; the title index gives
    // the nodes of that title.
    const uint16_t h = node_title_hash(s.key.c_str());
    const uint32_t end = static_cast<uint32_t>(
        std::min<size_t>(static_cast<size_t>(ndworld_capacity(world)), pmem_size(table) / NDWORLD_HASH_BYTES));
    for (uint16_t i : nodes_titled(world, s.key)) {
      if (i < NODE_FIRST_ICON || i >= end) continue;
      if (node_get16(static_cast<const uint8_t*>(pmem_address(table)) + size_t{i} * NDWORLD_HASH_BYTES) != h) continue;
      if (title_matches(&s, ndworld_node(world, i), s.key)) break;
    }
  } else {
    node_walk_titled(ndworld_node(world, NODE_ROOT), 1,
                     [](NodeId n, const char* title, void* d) -> int32_t {
                       return title_matches(static_cast<TitleSearch*>(d), n, title) ? 0 : 1;
                     },
                     &s);
  }
  if (unique) *unique = s.matches == 1 ? 1 : 0;
  return s.found;
}

int64_t node_highest_number_after(int32_t world, const char* stem) {
  TitleIndex* index = stem ? title_index(world) : nullptr;
  if (!index) return 1;
  auto found = index->numbers.find(upper_text(stem, std::strlen(stem)));
  if (found == index->numbers.end()) return 1;
  // The largest number of a node below index 1; a node outside (cut,
  // not linked yet, or below another root) does not count.
  const NodeId root = ndworld_node(world, NODE_ROOT);
  NumberSet::Pair highest{};
  const bool any = numset_highest(
      found->second, [&](uint16_t node) { return node_is_within(ndworld_node(world, node), root); }, &highest);
  return any ? highest.first : 1;
}

NodeId node_walk_titled(NodeId start, int32_t mode, NodeTitleFn fn, void* data) {
  if (!fn) return 0;
  struct Titled {
    NodeTitleFn fn;
    void* data;
  } titled{fn, data};
  return node_walk(start, mode,
                   [](NodeId n, void* d) -> int32_t {
                     auto* t = static_cast<Titled*>(d);
                     if (node_get_type(n) == NODE_FREE) return 1;
                     std::string title = stored_title(n);
                     return title.empty() ? 1 : t->fn(n, title.c_str(), t->data);
                   },
                   &titled);
}

// Attributes by id.

namespace {

constexpr uint32_t kKindSelector = 0;
constexpr uint32_t kKindResponseBits = 1;
constexpr uint32_t kKindTypeBits = 2;
constexpr uint32_t kKindResponseBytes = 3;
constexpr uint32_t kKindTypeBytes = 4;

constexpr uint32_t kWord0Calc = 1u << 20;
constexpr uint32_t kWord0PreventErase = 1u << 21;
constexpr uint32_t kFlagReferences = 0x01;  // stamp-table flag bits
constexpr uint32_t kFlagTitleReferenced = 0x02;
constexpr uint32_t kColourShift = 2;
constexpr uint32_t kLinkedBit = 0x01;  // link-name table entry bit 0

// The places that selectors 4, 5, 7 and 9 forward to.

// Fields a change of response type carries over.
constexpr int32_t kRectBytes = 8;

uint32_t attr_kind(AttrId attr) { return attr >> 24; }
uint32_t attr_offset(AttrId attr) { return (attr >> 16) & 0xFF; }
uint32_t attr_shift(AttrId attr) { return (attr >> 8) & 0xFF; }
uint32_t attr_low(AttrId attr) { return attr & 0xFF; }

// The start and size inside the node's record r of the area a kind
// 1 ... 4 id addresses; false when the node has no such area. Only word 0
// of r is read; a node out of range reads as the zero record, which has
// neither area.
[[gnu::always_inline]] inline bool attr_area(NodeId id, const uint8_t* r, uint32_t kind, int32_t* start, int32_t* size) {
  if (kind == kKindResponseBits || kind == kKindResponseBytes) {
    int32_t type = node_image_response_type(r);
    if (type == 0) return false;
    *start = NODE_FIXED_SIZE;
    *size = NODE_RESPONSE_AREA_SIZE[type];
    return true;
  }
  int32_t type = node_image_type(r);
  if (type == NODE_FREE) return false;
  *start = type_area_of(r);
  *size = NODE_TYPE_AREA_SIZE[type] + (index_of(id) == NODE_ROOT ? NODE_SETTINGS_SIZE : 0);
  return true;
}

// The record offset of n bytes at the id's byte offset; -1 when they do not
// lie inside its area.
[[gnu::always_inline]] inline int32_t attr_place(NodeId id, const uint8_t* r, AttrId attr, int32_t n) {
  int32_t start = 0, size = 0;
  if (n <= 0 || !attr_area(id, r, attr_kind(attr), &start, &size)) return -1;
  int32_t offset = static_cast<int32_t>(attr_offset(attr));
  return offset + n <= size ? start + offset : -1;
}

// The stored bytes of the n bytes an id places, for writing in place;
// null when its area or the stored record does not hold them. One record
// lookup serves both.
uint8_t* attr_writable(NodeId id, AttrId attr, int32_t n) {
  Element e{};
  if (!element_of(id, &e) || e.size < NODE_FIXED_SIZE) return nullptr;
  const int32_t at = attr_place(id, e.data, attr, n);
  return at >= 0 && at + n <= e.size ? e.data + at : nullptr;
}

// The bits an id places in the node's record r.
[[gnu::always_inline]] inline int16_t bits_of(NodeId id, const uint8_t* r, AttrId attr) {
  int32_t at = attr_place(id, r, attr, 1);
  uint32_t shift = attr_shift(attr);
  if (at < 0 || shift > 7) return 0;
  return static_cast<int16_t>((r[at] & attr_low(attr)) >> shift);
}

int16_t get_bits(NodeId id, AttrId attr) { return bits_of(id, node_get_record(id), attr); }

void set_bits(NodeId id, AttrId attr, int16_t value) {
  uint32_t shift = attr_shift(attr);
  uint32_t mask = attr_low(attr);
  uint32_t shifted = shift < 16 ? static_cast<uint32_t>(static_cast<uint16_t>(value)) << shift : 0;
  if (uint8_t* p = attr_writable(id, attr, 1)) *p = static_cast<uint8_t>((*p & ~mask) | (shifted & mask));
}

[[gnu::always_inline]] inline int16_t small_of(NodeId id, const uint8_t* r, AttrId attr) {
  int32_t length = static_cast<int32_t>(attr_low(attr));
  if (length != 1 && length != 2) return 0;
  int32_t at = attr_place(id, r, attr, length);
  if (at < 0) return 0;
  return static_cast<int16_t>(length == 1 ? r[at] : node_get16(r + at));
}

int16_t get_small(NodeId id, AttrId attr) { return small_of(id, node_get_record(id), attr); }

void set_small(NodeId id, AttrId attr, int16_t value) {
  int32_t length = static_cast<int32_t>(attr_low(attr));
  if (length != 1 && length != 2) return;
  uint8_t* p = attr_writable(id, attr, length);
  if (!p) return;
  if (length == 1) {
    *p = static_cast<uint8_t>(value);
  } else {
    node_put16(p, static_cast<uint16_t>(value));
  }
}

// The bit-field id a forwarded selector (4, 5, 7, 9) uses on this node,
// whose record is r; 0 when the node has none.
AttrId forwarded(NodeId id, const uint8_t* r, uint32_t selector) {
  const int32_t type = node_image_type(r);
  switch (selector) {
    case NODE_ATTR_PAUSE:
      if (type == NODE_INTERACTION) return NODE_ATTR_PAUSE_BEFORE_EXIT;
      return is_type(node_get_parent(id), NODE_DECISION) ? NODE_ATTR_DECISION_PATH_PAUSE : 0;
    case NODE_ATTR_POSITIONING:
      switch (type) {
        case NODE_DISPLAY: return NODE_ATTR_DISPLAY_POSITIONING;
        case NODE_MOTION: return NODE_ATTR_MOTION_KIND;
        case NODE_INTERACTION: return NODE_ATTR_INTERACTION_POSITIONING;
        case NODE_MOVIE: return NODE_ATTR_MOVIE_POSITIONING;
        default: return 0;
      }
    case NODE_ATTR_ERASE:
      if (type == NODE_INTERACTION) return NODE_ATTR_ERASE_INTERACTION;
      return node_image_response_type(r) != 0 ? NODE_ATTR_ERASE_FEEDBACK : 0;
    case NODE_ATTR_PREVENT_ERASE:
      return type == NODE_DISPLAY || type == NODE_INTERACTION || type == NODE_MOVIE ? NODE_ATTR_TYPE_PREVENT_ERASE : 0;
    default:
      return 0;
  }
}

// The link-name table entry of a node, loading the table on first use.
uint8_t* link_entry(NodeId id, bool create) {
  int32_t world = node_world_of(id);
  World* w = ndworld_get_open(world);
  if (!w || !in_range(id)) return nullptr;
  if (!ndlib_load_link_table(world) && !(create && ndlib_new_link_table(world))) return nullptr;
  size_t offset = size_t{index_of(id)} * NDWORLD_LINK_BYTES;
  if (!w->links || offset + NDWORLD_LINK_BYTES > pmem_size(w->links)) return nullptr;
  return static_cast<uint8_t*>(pmem_address(w->links)) + offset;
}

// Selectors of a node in range of the open world w.
int16_t get_selector(const World* w, NodeId id, uint32_t selector) {
  switch (selector) {
    case NODE_ATTR_RESPONSE_TYPE:
      return static_cast<int16_t>(node_get_response_type(id));
    case NODE_ATTR_HAS_CALC:
      return (node_image_word0(node_get_record(id)) & kWord0Calc) ? 1 : 0;
    case NODE_ATTR_HOLDS_REFERENCES: {
      const uint8_t* e = stamp_entry_in(w, id);
      return e ? static_cast<int16_t>(node_get32(e + 4) & kFlagReferences) : 1;
    }
    case NODE_ATTR_TITLE_REFERENCED: {
      const uint8_t* e = stamp_entry_in(w, id);
      return e && (node_get32(e + 4) & kFlagTitleReferenced) ? 1 : 0;
    }
    case NODE_ATTR_COLOUR: {
      const uint8_t* e = stamp_entry_in(w, id);
      return e ? static_cast<int16_t>((node_get32(e + 4) & kColourMask) >> kColourShift) : 0;
    }
    case NODE_ATTR_LINKED_FROM_FILES: {
      const uint8_t* e = link_entry(id, false);
      return e && (node_get32(e) & kLinkedBit) ? 1 : 0;
    }
    case NODE_ATTR_PREVENT_ERASE:
    case NODE_ATTR_PAUSE:
    case NODE_ATTR_POSITIONING:
    case NODE_ATTR_ERASE: {
      // One record read serves the forwarding and the bits: finding the
      // parent (selector 4) reads only the parent's record in place.
      const uint8_t* r = node_get_record(id);
      if (const AttrId to = forwarded(id, r, selector)) return bits_of(id, r, to);
      return selector == NODE_ATTR_PREVENT_ERASE && (node_image_word0(r) & kWord0PreventErase) ? 1 : 0;
    }
    default:
      return 0;
  }
}

void set_word0_bit(NodeId id, uint32_t bit, bool on) {
  if (uint8_t* p = writable(id, 0, 4)) node_put32(p, on ? (node_get32(p) | bit) : (node_get32(p) & ~bit));
}

void set_stamp_flags(const World* w, NodeId id, uint32_t mask, uint32_t bits) {
  if (uint8_t* e = stamp_entry_in(w, id)) node_put32(e + 4, (node_get32(e + 4) & ~mask) | (bits & mask));
}

void set_selector(const World* w, NodeId id, uint32_t selector, int16_t value) {
  switch (selector) {
    case NODE_ATTR_RESPONSE_TYPE:
      node_set_response_type(id, value);
      return;
    case NODE_ATTR_HAS_CALC:
      set_word0_bit(id, kWord0Calc, value & 1);
      return;
    case NODE_ATTR_HOLDS_REFERENCES:
      set_stamp_flags(w, id, kFlagReferences, static_cast<uint32_t>(value & 1));
      return;
    case NODE_ATTR_TITLE_REFERENCED:
      set_stamp_flags(w, id, kFlagTitleReferenced, static_cast<uint32_t>(value & 1) << 1);
      return;
    case NODE_ATTR_COLOUR:
      set_stamp_flags(w, id, kColourMask, static_cast<uint32_t>(value & 15) << kColourShift);
      return;
    case NODE_ATTR_LINKED_FROM_FILES:
      if (uint8_t* e = link_entry(id, value != 0)) node_put32(e, (node_get32(e) & ~kLinkedBit) | (value & 1));
      return;
    case NODE_ATTR_PREVENT_ERASE:
    case NODE_ATTR_PAUSE:
    case NODE_ATTR_POSITIONING:
    case NODE_ATTR_ERASE:
      if (const AttrId to = forwarded(id, node_get_record(id), selector)) {
        set_bits(id, to, value);
      } else if (selector == NODE_ATTR_PREVENT_ERASE) {
        set_word0_bit(id, kWord0PreventErase, value & 1);
      }
      return;
    default:
      return;
  }
}

// A record image of the node with a new response type and response area
// (area null: zero-filled), the other fields of word 0, the links and the
// type area (and a root's settings) taken from the stored record.
void rebuild_image(NodeId id, int32_t type, const uint8_t* area, uint8_t* image) {
  const uint8_t* old = node_get_record(id);
  std::memset(image, 0, NODE_MAX_RECORD);
  std::memcpy(image, old, NODE_FIXED_SIZE);
  image[3] = static_cast<uint8_t>((image[3] & 0xF0) | (type & 0x0F));
  const int32_t size = NODE_RESPONSE_AREA_SIZE[type & 0x0F];
  if (area) std::memcpy(image + NODE_FIXED_SIZE, area, static_cast<size_t>(size));
  const int32_t tail = NODE_TYPE_AREA_SIZE[node_image_type(old)] + (index_of(id) == NODE_ROOT ? NODE_SETTINGS_SIZE : 0);
  std::memcpy(image + NODE_FIXED_SIZE + size, old + type_area_of(old), static_cast<size_t>(tail));
}

bool node_has_rect(int32_t type) { return type == 3 || type == 4 || type == 7 || type == 11; }
bool node_has_cursor(int32_t type) { return type == 3 || type == 7 || type == 11; }
bool has_match_bits(int32_t type) { return type == 3 || type == 11; }

}  // namespace

// Ids of kinds 1 ... 4 need no range check of their own: a node out of
// range reads as the zero record, which has neither area, and has no
// stored bytes to write.
int16_t node_get_attr(NodeId id, AttrId attr) {
  switch (attr_kind(attr)) {
    case kKindSelector: {
      const World* w = world_holding(id);
      return w ? get_selector(w, id, attr_low(attr)) : 0;
    }
    case kKindResponseBits:
    case kKindTypeBits: return get_bits(id, attr);
    case kKindResponseBytes:
    case kKindTypeBytes: return get_small(id, attr);
    default: return 0;
  }
}

int16_t node_image_get_attr(NodeId id, const uint8_t* image, AttrId attr) {
  switch (attr_kind(attr)) {
    case kKindResponseBits:
    case kKindTypeBits: return bits_of(id, image, attr);
    case kKindResponseBytes:
    case kKindTypeBytes: return small_of(id, image, attr);
    default: return 0;
  }
}

void node_set_attr(NodeId id, AttrId attr, int16_t value) {
  switch (attr_kind(attr)) {
    case kKindSelector:
      if (const World* w = world_holding(id)) set_selector(w, id, attr_low(attr), value);
      return;
    case kKindResponseBits:
    case kKindTypeBits: set_bits(id, attr, value); return;
    case kKindResponseBytes:
    case kKindTypeBytes: set_small(id, attr, value); return;
    default: return;
  }
}

int32_t node_get_attr_bytes(NodeId id, AttrId attr, void* out) {
  uint32_t kind = attr_kind(attr);
  if (!out || (kind != kKindResponseBytes && kind != kKindTypeBytes)) return 0;
  int32_t length = static_cast<int32_t>(attr_low(attr));
  const uint8_t* r = node_get_record(id);
  int32_t at = attr_place(id, r, attr, length);
  if (at < 0) return 0;
  std::memcpy(out, r + at, static_cast<size_t>(length));
  return 1;
}

int32_t node_set_attr_bytes(NodeId id, AttrId attr, const void* in) {
  uint32_t kind = attr_kind(attr);
  if (!in || (kind != kKindResponseBytes && kind != kKindTypeBytes)) return 0;
  int32_t length = static_cast<int32_t>(attr_low(attr));
  uint8_t* p = attr_writable(id, attr, length);
  if (!p) return 0;
  std::memcpy(p, in, static_cast<size_t>(length));
  return 1;
}

void node_get_response_area(NodeId id, uint8_t* buffer) {
  if (!buffer) return;
  std::memset(buffer, 0, NODE_RESPONSE_BUFFER);
  if (!in_range(id)) return;
  const uint8_t* r = node_get_record(id);
  int32_t type = node_image_response_type(r);
  node_put16(buffer, static_cast<uint16_t>(type));
  std::memcpy(buffer + 2, r + NODE_FIXED_SIZE, NODE_RESPONSE_AREA_SIZE[type]);
}

ErrorCode node_set_response_area(NodeId id, const uint8_t* buffer) {
  if (!buffer || !node_is_valid(id)) return ERR_INVALID_ARGUMENT;
  int32_t type = static_cast<int16_t>(node_get16(buffer));
  if (type < 0 || type > 15) return ERR_INVALID_ARGUMENT;
  uint8_t image[NODE_MAX_RECORD];
  rebuild_image(id, type, buffer + 2, image);
  return node_write_record(id, image);
}

ErrorCode node_set_response_type(NodeId id, int32_t type) {
  if (!node_is_valid(id) || type < 0 || type > 15) return ERR_INVALID_ARGUMENT;
  const int32_t old = node_get_response_type(id);
  const int16_t erase = node_get_attr(id, NODE_ATTR_ERASE);
  const int16_t branching = node_get_attr(id, NODE_ATTR_BRANCHING);
  const int16_t judgement = node_get_attr(id, NODE_ATTR_JUDGEMENT);
  const int16_t perpetual = node_get_attr(id, NODE_ATTR_PERPETUAL);
  int16_t bit5 = 0, bit6 = 0, bit7 = 0, cursor = 0;
  uint8_t rect[kRectBytes] = {};
  if (has_match_bits(old)) {
    bit5 = node_get_attr(id, NODE_ATTR_CURSOR_IN_AREA);
    bit6 = node_get_attr(id, NODE_ATTR_AUTO_HIGHLIGHT);
    bit7 = node_get_attr(id, NODE_ATTR_DOUBLE_CLICK);
  }
  if (node_has_cursor(old)) cursor = node_get_attr(id, NODE_ATTR_RESPONSE_CURSOR);
  if (node_has_rect(old)) node_get_attr_bytes(id, NODE_ATTR_RESPONSE_RECT, rect);

  uint8_t image[NODE_MAX_RECORD];
  rebuild_image(id, type, nullptr, image);
  if (ErrorCode error = node_write_record(id, image)) return error;

  // Fields the new type lacks are dropped by the writes themselves.
  node_set_attr(id, NODE_ATTR_ERASE, erase);
  node_set_attr(id, NODE_ATTR_BRANCHING, branching);
  node_set_attr(id, NODE_ATTR_JUDGEMENT, judgement);
  node_set_attr(id, NODE_ATTR_PERPETUAL, perpetual);
  if (has_match_bits(type)) {
    node_set_attr(id, NODE_ATTR_CURSOR_IN_AREA, bit5);
    node_set_attr(id, NODE_ATTR_AUTO_HIGHLIGHT, bit6);
    node_set_attr(id, NODE_ATTR_DOUBLE_CLICK, bit7);
  }
  if (node_has_cursor(type)) node_set_attr(id, NODE_ATTR_RESPONSE_CURSOR, cursor);
  if (node_has_rect(type)) node_set_attr_bytes(id, NODE_ATTR_RESPONSE_RECT, rect);
  return 0;
}

namespace {

constexpr int32_t kRectLow = -1000;
constexpr int32_t kRectHigh = 2000;

AttrId area_flag_of(int32_t type) {
  switch (type) {
    case 3: return NODE_ATTR_CLICK_AREA_FLAG;
    case 4: return NODE_ATTR_MOVE_AREA_FLAG;
    case 7: return NODE_ATTR_BUTTON_AREA_FLAG;
    default: return 0;
  }
}

int32_t clamp_coordinate(int32_t v) { return v <= kRectLow ? kRectLow : (v >= kRectHigh ? kRectHigh : v); }

}  // namespace

int32_t node_get_response_rect(NodeId id, Rect* rect) {
  if (!rect || !node_has_rect(node_get_response_type(id))) return 0;
  uint8_t bytes[kRectBytes] = {};
  if (!node_get_attr_bytes(id, NODE_ATTR_RESPONSE_RECT, bytes)) return 0;
  int32_t v[4];
  bool any = false;
  for (int i = 0; i < 4; ++i) {
    const int32_t stored = static_cast<int16_t>(node_get16(bytes + 2 * i));
    any = any || stored != 0;
    v[i] = clamp_coordinate(stored);
  }
  // A Rect is the four coordinates left, top, right, bottom as i32 (the
  // shell's start-up checks that layout).
  const int32_t out[4] = {v[0], v[1], std::max(v[2], v[0]), std::max(v[3], v[1])};
  std::memcpy(static_cast<void*>(rect), out, sizeof out);
  return any ? 1 : 0;
}

void node_set_response_rect(NodeId id, const Rect* rect) {
  if (!node_has_rect(node_get_response_type(id))) return;
  uint8_t bytes[kRectBytes] = {};
  if (rect) {
    int32_t v[4];
    std::memcpy(v, static_cast<const void*>(rect), sizeof v);
    for (int i = 0; i < 4; ++i) {
      const int32_t s = std::clamp<int32_t>(v[i], INT16_MIN, INT16_MAX);
      node_put16(bytes + 2 * i, static_cast<uint16_t>(static_cast<int16_t>(s)));
    }
  }
  node_set_attr_bytes(id, NODE_ATTR_RESPONSE_RECT, bytes);
}

int32_t node_get_response_area_flag(NodeId id) {
  const AttrId flag = area_flag_of(node_get_response_type(id));
  return flag ? node_get_attr(id, flag) : 0;
}

void node_set_response_area_flag(NodeId id, int32_t value) {
  const AttrId flag = area_flag_of(node_get_response_type(id));
  if (flag) node_set_attr(id, flag, value ? 1 : 0);
}

void node_add_world_keeper() {
  worldkeep_add(WorldKeeper{WORLDKEEP_TITLES,
                            [](int32_t world) {
                              node_rebuild_title_hash(world);
                              return ErrorCode{0};
                            },
                            nullptr,
                            [](int32_t world) {
                              node_settle_title_offsets(world);
                              return ErrorCode{0};
                            },
                            node_release_title_hash});
}

void node_install_tree_service() {
  ndtree_install(IconTreeService{node_get_type, node_check_subtree, node_grow, node_create, node_get_attr,
                                 node_set_attr});
}
