// Library-link names over the world's link-name table and heap. Offsets in
// the table are 24 bits wide; a name that would push any offset beyond that
// is refused. Names read from the heap are bounded by it (the pool refuses
// offsets outside its used length and ends unterminated text there).
#include "core/ndlib.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/aprintf.h"
#include "core/ndtree.h"
#include "core/noderec.h"
#include "core/record.h"
#include "core/str.h"
#include "platform/pcp1252.h"

namespace {

// Gives the icons of a world their link names through two stores: a table entry per node index
// packs flag bits and a heap offset, and the heap holds the text at that offset. A lookup or
// change loads the table first, then the heap, and reads the entry of the node's index. When text
// is replaced or deleted, the offsets behind it have to move with it, or later entries would point
// into the wrong text. Searching and numbering names are callbacks over one walk of the named
// nodes. The link number is apart from this: it is a setting of the icon itself.
constexpr uint32_t kFirstNamed = NODE_FIRST_ICON;  // nodes 0 ... 6 have no name
// The highest offset that fits in 24 bits is 0xFFFFFF, so 0x1000000 is the first that does not.
constexpr uint64_t kOffsetLimit = 0x1000000;        // offsets are bits 8-31
constexpr int32_t kNameBuffer = 1024;

uint32_t ndlib_get32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void ndlib_put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

bool has_link(int32_t type) {
  return type == NODE_DISPLAY || type == NODE_INTERACTION || type == NODE_CALC || type == NODE_MOVIE ||
         type == NODE_SOUND;
}

// The table's entries, when loaded, and how many it holds.
uint8_t* table_of(int32_t world, uint32_t* entries) {
  World* w = ndworld_get_open(world);
  *entries = 0;
  // Without an open world or a loaded table the count stays 0. Otherwise it is the smaller of the
  // capacity and what the block holds: with capacity 512 and a block of 1600 bytes, 400 entries
  // can be reached.
  if (!w || !w->links) return nullptr;
  *entries = static_cast<uint32_t>(std::min<size_t>(ndworld_capacity(world), pmem_size(w->links) / 4));
  return static_cast<uint8_t*>(pmem_address(w->links));
}

// An index outside the table reads as 0, which callers take for no name.
uint32_t entry_at(int32_t world, uint32_t index) {
  uint32_t entries = 0;
  uint8_t* table = table_of(world, &entries);
  return table && index < entries ? ndlib_get32(table + 4 * index) : 0;
}

void set_entry(int32_t world, uint32_t index, uint32_t value) {
  uint32_t entries = 0;
  uint8_t* table = table_of(world, &entries);
  if (table && index < entries) ndlib_put32(table + 4 * index, value);
}

// Moves every name offset beyond `after` by delta, over the whole table.
void shift_offsets(int32_t world, uint32_t after, int64_t delta) {
  uint32_t entries = 0;
  uint8_t* table = table_of(world, &entries);
  if (!table || delta == 0) return;
  for (uint32_t i = 0; i < entries; ++i) {
    uint32_t e = ndlib_get32(table + 4 * i);
    uint32_t offset = e >> 8;
    if (e < NDLIB_NO_NAME || offset <= after) continue;
    // The flags in the low byte stay. With after 5 and delta 2, entry 0x903 (offset 9, flags 3)
    // becomes 0xB03, while an entry at offset 5 is left, because the text changes behind its
    // start.
    ndlib_put32(table + 4 * i, static_cast<uint32_t>((offset + delta) << 8) | (e & 0xFF));
  }
}

// A pool operation can leave the heap in a different block. The record cache must then be told,
// because ndworld_release_pool compares the cached block with the pool's to choose between
// releasing and freeing. `before` has to be read ahead of the change.
void note_moved_heap(int32_t world, MemHandle before) {
  World* w = ndworld_get_open(world);
  if (w && w->link_names.block != before) {
    record_replace_cached(ndworld_key(world, ndworld_get_slot(world, NDWORLD_SLOT_LINK_HEAP)), w->link_names.block);
  }
}

// Copies the text out of the heap, so the pointer a callback gets does not depend on the heap
// staying where it is. Longer names are cut to kNameBuffer.
std::string name_of(int32_t world, uint32_t index) {
  World* w = ndworld_get_open(world);
  uint32_t e = entry_at(world, index);
  if (e < NDLIB_NO_NAME || !w || !strpool_is_valid(&w->link_names)) return {};
  char buffer[kNameBuffer];
  strpool_get(&w->link_names, e >> 8, buffer, sizeof buffer);
  return buffer;
}

}  // namespace

int32_t ndlib_load_link_table(int32_t world) {
  World* w = ndworld_get_open(world);
  if (!w) return 0;
  return ndworld_load_table(world, NDWORLD_SLOT_LINK_TABLE, NDWORLD_LINK_BYTES, &w->links);
}

int32_t ndlib_new_link_table(int32_t world) {
  World* w = ndworld_get_open(world);
  if (!w) return 0;
  // Loading answers 0 for an absent table as well as for an unreadable one. ndworld_load_table
  // clears the last error at its start, so the error tells the two apart.
  if (ndlib_load_link_table(world)) return 1;
  // A stored table that cannot be read is not replaced by an empty one.
  if (record_last_error() != 0) return 0;
  int32_t bytes = ndworld_capacity(world) * NDWORLD_LINK_BYTES;
  return ndworld_resize_table(world, NDWORLD_SLOT_LINK_TABLE, bytes, &w->links);
}

int32_t ndlib_new_link_heap(int32_t world) {
  World* w = ndworld_get_open(world);
  if (!w || !ndlib_new_link_table(world)) return 0;
  if (strpool_is_valid(&w->link_names)) return 1;
  if (!strpool_init(&w->link_names, 0)) return 0;
  if (ndworld_write_pool(world, NDWORLD_SLOT_LINK_HEAP, &w->link_names) != 0) {
    // A heap that could not be written is dropped again; otherwise the validity check above would
    // take it for a finished one at the next call.
    strpool_free(&w->link_names);
    return 0;
  }
  return 1;
}

int32_t ndlib_load_link_heap(int32_t world) {
  World* w = ndworld_get_open(world);
  if (!w) return 0;
  if (strpool_is_valid(&w->link_names)) return 1;
  if (!ndlib_load_link_table(world)) return 0;
  uint16_t number = ndworld_get_slot(world, NDWORLD_SLOT_LINK_HEAP);
  if (!number) return 0;
  // A record that is already cached is refused, so the heap does not share a block with another
  // structure. The attached block stays the cache's and goes back through ndworld_release_pool.
  MemHandle block = ndworld_hold_record(world, number);
  if (!block) return 0;
  strpool_attach(&w->link_names, block);
  return 1;
}

int32_t ndlib_get_link(NodeId node) {
  if (!has_link(ndtree_get_type(node))) return 0;
  return ndtree_get_attr(node, NODE_ATTR_LIBRARY_LINK);
}

void ndlib_set_link(NodeId node, int32_t number) {
  // An icon of another type is left unchanged, as its type area has no place for the number.
  if (!has_link(ndtree_get_type(node))) return;
  ndtree_set_attr(node, NODE_ATTR_LIBRARY_LINK, static_cast<int16_t>(number));
}

void ndlib_get_link_name(NodeId node, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  // Emptied first, so the early returns below leave a terminated empty name.
  buffer[0] = 0;
  int32_t world = ndworld_node_world(node);
  uint32_t index = ndworld_node_index(node);
  if (index < kFirstNamed || !ndlib_load_link_heap(world)) return;
  uint32_t e = entry_at(world, index);
  if (e < NDLIB_NO_NAME) return;
  strpool_get(&ndworld_get_open(world)->link_names, e >> 8, buffer, static_cast<uint32_t>(size));
}

int32_t ndlib_set_link_name(NodeId node, const char* name) {
  int32_t world = ndworld_node_world(node);
  uint32_t index = ndworld_node_index(node);
  // Indices that cannot carry a name are ignored, not refused: the caller gets 1 and nothing is
  // stored.
  if (index < kFirstNamed || index >= static_cast<uint32_t>(ndworld_capacity(world))) return 1;
  if (!name || !*name) {
    ndlib_clear_link_name(node);
    return 1;
  }
  if (!ndlib_load_link_heap(world) && !ndlib_new_link_heap(world)) return 0;
  World* w = ndworld_get_open(world);
  StringPool* pool = &w->link_names;
  MemHandle before = pool->block;
  uint32_t e = entry_at(world, index);
  uint64_t used = strpool_used_length(pool);
  uint64_t length = std::strlen(name) + 1;
  uint32_t old = e >= NDLIB_NO_NAME ? e >> 8 : 0;
  uint32_t old_size = old ? strpool_string_size(pool, old) : 0;
  if (old_size == 0) {
    // No name yet (or one whose offset the heap does not hold): append.
    if (used >= kOffsetLimit) return 0;
    uint32_t offset = strpool_add(pool, name);
    // Offset 0 serves as the failure answer, since an entry with offset 0 would mean no name.
    if (!offset) return 0;
    set_entry(world, index, (offset << 8) | (e & 0xFF));
  } else {
    // Sizes count the terminator, so delta is the distance the later names move: "Door" (5 bytes)
    // replaced by "Window" (7 bytes) gives 2.
    int64_t delta = static_cast<int64_t>(length) - old_size;
    // With 16777210 bytes used, a name growing by 7 would need 16777217, one more than the limit,
    // and is refused before the heap or table changes.
    if (static_cast<int64_t>(used) + delta > static_cast<int64_t>(kOffsetLimit)) return 0;
    if (strpool_replace(pool, old, name) != delta) return 0;
    shift_offsets(world, old, delta);
  }
  note_moved_heap(world, before);
  return 1;
}

void ndlib_clear_link_name(NodeId node) {
  int32_t world = ndworld_node_world(node);
  uint32_t index = ndworld_node_index(node);
  if (!ndlib_load_link_table(world)) return;
  uint32_t e = entry_at(world, index);
  if (e < NDLIB_NO_NAME) return;
  // The entry loses its offset before the heap is loaded, so the node has no name even when the
  // heap cannot be read.
  set_entry(world, index, e & 0xFF);
  if (!ndlib_load_link_heap(world)) return;
  uint32_t removed = strpool_delete(&ndworld_get_open(world)->link_names, e >> 8);
  // Names behind the deleted text move down by the bytes removed. If nothing was removed, delta is
  // 0 and the table is left as it is.
  shift_offsets(world, e >> 8, -static_cast<int64_t>(removed));
}

NodeId ndlib_for_each_link_name(int32_t world, NdlibCallback callback, void* context) {
  if (!callback || !ndlib_load_link_heap(world)) return 0;
  // Read once ahead of the walk: indices added by a callback that grows the world are not visited.
  int32_t capacity = ndworld_capacity(world);
  for (int32_t i = kFirstNamed; i < capacity; ++i) {
    NodeId node = ndworld_node(world, static_cast<uint32_t>(i));
    if (entry_at(world, static_cast<uint32_t>(i)) < NDLIB_NO_NAME || ndtree_get_type(node) == NODE_FREE) {
      continue;
    }
    std::string name = name_of(world, static_cast<uint32_t>(i));
    if (!callback(node, name.c_str(), context)) return node;
  }
  return 0;
}

NodeId ndlib_find_link_name(int32_t world, int32_t type, const char* name, uint32_t skip) {
  struct Find {
    int32_t type;
    const char* name;
    uint32_t skip;
  } find{type, name ? name : "", skip};
  return ndlib_for_each_link_name(
      world,
      [](NodeId node, const char* candidate, void* c) -> int32_t {
        auto* f = static_cast<Find*>(c);
        if (ndworld_node_index(node) == f->skip || ndtree_get_type(node) != f->type) return 1;
        // A match answers 0, which stops the walk and makes its node the result. As the walk
        // starts at 7, a skip below 7 leaves nothing out.
        return pcp1252_compare_nocase(candidate, f->name) != 0;
      },
      &find);
}

void ndlib_make_unique_link_name(int32_t world, int32_t type, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  std::string stem = buffer;
  while (!stem.empty() && stem.back() >= '0' && stem.back() <= '9') stem.pop_back();
  // Leaves room for two digits and the terminator: a buffer of 32 keeps at most 29 characters of
  // the stem.
  if (size >= 3 && stem.size() > static_cast<size_t>(size - 3)) stem.resize(static_cast<size_t>(size - 3));
  // With a stem the count starts from 1, so the first number given is 2; a name of digits alone
  // starts from 0 and gets 1. "Icon 12" has the stem "Icon ", and where the type's names are "Icon
  // 3" and "Icon 7" it becomes "Icon 8".
  struct Scan {
    int32_t type;
    const std::string* stem;
    int64_t highest;
  } scan{type, &stem, stem.empty() ? 0 : 1};
  ndlib_for_each_link_name(
      world,
      [](NodeId node, const char* name, void* c) -> int32_t {
        auto* s = static_cast<Scan*>(c);
        if (ndtree_get_type(node) != s->type) return 1;
        int64_t n = -1;
        if (s->stem->empty()) {
          if (name[0] >= '0' && name[0] <= '9') n = str_to_int(name);
        } else if (std::strncmp(name, s->stem->c_str(), s->stem->size()) == 0) {
          n = str_to_int(name + s->stem->size());
        }
        if (n > s->highest) s->highest = n;
        return 1;
      },
      &scan);
  aprintf_format(buffer, size, "%s%d", stem.c_str(), static_cast<int32_t>(scan.highest + 1));
}
