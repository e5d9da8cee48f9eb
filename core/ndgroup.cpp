// Per-node property lists inside the groups' property chunks. A chunk's
// offset table is checked once when it loads; after that only ve changes
// it, which keeps the table sound. A node's list is read within its own
// element, so a damaged list cannot lead into its neighbour.
#include "core/ndgroup.h"

#include <algorithm>
#include <bitset>
#include <cstring>

#include "core/mem32.h"
#include "core/record.h"
#include "core/rmlru.h"
#include "core/swap.h"
#include "core/ve.h"

namespace {

constexpr uint32_t kSlots = NDWORLD_GROUP_SIZE;
constexpr uint32_t kNdgroupTable = (kSlots + 1) * 4;  // 1028
constexpr uint8_t kEmptyList[2] = {0, 0};

uint32_t ndgroup_get32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

uint32_t ndgroup_get16(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }

struct Place {
  int32_t world;
  int32_t group;
  int32_t slot;
  const World* open = nullptr;  // the world's record, set by place_of
};

// Every property read and write starts here: inline, like the lookups that
// follow it, with the world's record found once.
[[gnu::always_inline]] inline bool place_of(NodeId node, Place* p) {
  p->world = ndworld_node_world(node);
  uint32_t index = ndworld_node_index(node);
  p->group = static_cast<int32_t>(index >> 8);
  p->slot = static_cast<int32_t>(index & 0xFF);
  p->open = ndworld_find_open(p->world);
  return index != 0 && p->group < NDWORLD_GROUPS && p->open;
}

RecordKey chunk_key(const Place& p) {
  return ndworld_key(p.world, ndworld_get_slot(p.world, ndworld_prop_chunk_slot(p.group)));
}

// The whole table inside the record: 257 ascending offsets from 1028.
bool chunk_ok(MemHandle block, int32_t length) {
  uint32_t bound = static_cast<uint32_t>(std::min<int64_t>(pmem_size(block), length));
  const auto* data = static_cast<const uint8_t*>(pmem_address(block));
  if (!data || bound < kNdgroupTable || ndgroup_get32(data) != kNdgroupTable) return false;
  uint32_t previous = kNdgroupTable;
  for (uint32_t j = 1; j <= kSlots; ++j) {
    uint32_t offset = ndgroup_get32(data + 4 * j);
    if (offset < previous) return false;
    previous = offset;
  }
  return previous <= bound;
}

// Per world: on while its chunk writes are deferred, and the groups whose
// chunks changed meanwhile.
struct Deferred {
  bool on = false;
  std::bitset<NDWORLD_GROUPS> changed;
};
Deferred g_deferred[NDWORLD_COUNT + 1];

Deferred* deferred_of(int32_t world) {
  return world >= 1 && world <= NDWORLD_COUNT ? &g_deferred[world] : nullptr;
}

struct View {
  const uint8_t* data;
  uint32_t size;
};

// The list in slot of a loaded chunk; the static empty list when its
// offsets do not describe one inside the chunk.
[[gnu::always_inline]] inline View view_at(MemHandle chunk, int32_t slot) {
  const PmemSlot& block = pmem_slot_of(chunk);
  if (block.size < kNdgroupTable) return {kEmptyList, 2};
  const uint8_t* data = block.data;
  uint32_t start = ndgroup_get32(data + 4 * slot);
  uint32_t end = ndgroup_get32(data + 4 * (slot + 1));
  if (end <= start || end > block.size) return {kEmptyList, 2};
  return {data + start, end - start};
}

// The first use of a group's property chunk: loaded, converted and checked.
[[gnu::noinline]] MemHandle load_chunk(const Place& p) {
  if (ndworld_get_slot(p.world, ndworld_prop_chunk_slot(p.group)) == 0) {
    record_set_last_error(0);
    return 0;
  }
  RecordKey key = chunk_key(p);
  MemHandle block = ndworld_hold_record(p.world, rmfmt_key_number(key));
  if (!block) return 0;
  // A file of the other platform is converted as its chunks load; a chunk
  // that fails is dropped, so no half-converted block stays cached.
  ErrorCode error = swap_prop_chunk(block, static_cast<uint32_t>(record_get_size(key)));
  if (error || !chunk_ok(block, record_get_size(key))) {
    record_release(key, 0);
    rmlru_drop_record(key);
    record_set_last_error(error ? error : ERR_FILE_DAMAGED);
    return 0;
  }
  ndworld_set_chunk(p.world, p.group, true, block);
  return block;
}

// The property chunk of a sound place, loaded and checked on first use.
[[gnu::always_inline]] inline MemHandle chunk_at(const Place& p) {
  if (MemHandle chunk = ndworld_chunk_of(p.open, p.group, true)) return chunk;
  return load_chunk(p);
}

[[gnu::always_inline]] inline View list_view(NodeId node) {
  Place p{};
  if (!place_of(node, &p)) return {kEmptyList, 2};
  MemHandle chunk = chunk_at(p);
  return chunk ? view_at(chunk, p.slot) : View{kEmptyList, 2};
}

ErrorCode write_now(const Place& p, MemHandle chunk) {
  if (pmem_size(chunk) < kNdgroupTable) return ERR_FILE_DAMAGED;
  uint32_t used = ndgroup_get32(static_cast<const uint8_t*>(pmem_address(chunk)) + 4 * kSlots);
  return record_write(chunk_key(p), chunk, static_cast<int32_t>(used));
}

// Writes the chunk, or notes its group while the world defers its writes.
inline ErrorCode write_chunk(const Place& p, MemHandle chunk) {
  Deferred* d = deferred_of(p.world);
  if (!d || !d->on) return write_now(p, chunk);
  if (pmem_size(chunk) < kNdgroupTable) return ERR_FILE_DAMAGED;
  d->changed.set(static_cast<size_t>(p.group));
  return 0;
}

}  // namespace

MemHandle ndgroup_load_chunk(NodeId node) {
  Place p{};
  return place_of(node, &p) ? chunk_at(p) : 0;
}

const uint8_t* ndgroup_get_plist_ptr(NodeId node, uint32_t* size) {
  View v = list_view(node);
  if (size) *size = v.size;
  return v.data;
}

MemHandle ndgroup_copy_plist(NodeId node) {
  record_set_last_error(0);
  if (!ndgroup_load_chunk(node)) return 0;
  View v = list_view(node);
  if (v.data == kEmptyList) return 0;
  // The sound entries and a fresh end tag: a damaged tail is left behind.
  uint32_t used = mgroup_byte_size(v.data, v.size);
  MemHandle copy = mem32_alloc(static_cast<int32_t>(used), MEM32_MOVABLE | MEM32_ZEROINIT);
  if (!copy) {
    record_set_last_error(ERR_OUT_OF_MEMORY);
    return 0;
  }
  std::memcpy(pmem_address(copy), v.data, used - 2);
  return copy;
}

ErrorCode ndgroup_put_plist(NodeId node, MemHandle list) {
  Place p{};
  if (!place_of(node, &p)) return ERR_INVALID_ARGUMENT;
  MemHandle chunk = ndgroup_load_chunk(node);
  if (!chunk) {
    ErrorCode error = record_last_error();
    return error ? error : ERR_MISSING_RECORD;
  }
  MemHandle source = list;
  if (!source && !(source = mgroup_new())) return ERR_OUT_OF_MEMORY;
  uint32_t used = mgroup_repair(source);
  // The chunk's table was checked as it loaded; while writes are deferred,
  // a run of changes is coming and the chunk keeps room for them.
  const Deferred* d = deferred_of(p.world);
  MemHandle moved = used ? ve_replace_long_sound(chunk, p.slot, pmem_address(source), static_cast<int32_t>(used),
                                                 d && d->on)
                         : 0;
  if (source != list) mgroup_free(source);
  if (!moved) return ERR_OUT_OF_MEMORY;
  if (moved != chunk) {
    record_replace_cached(chunk_key(p), moved);
    ndworld_set_chunk(p.world, p.group, true, moved);
  }
  return write_chunk(p, moved);
}

ErrorCode ndgroup_copy_props(NodeId source, NodeId target) {
  MemHandle copy = ndgroup_copy_plist(source);
  if (!copy) return record_last_error();
  ErrorCode error = ndgroup_put_plist(target, copy);
  mgroup_free(copy);
  return error;
}

ErrorCode ndgroup_copy_props_without(NodeId source, NodeId target, uint16_t tag) {
  record_set_last_error(0);
  Place from{};
  const MemHandle source_chunk = place_of(source, &from) ? chunk_at(from) : 0;
  const View v = source_chunk ? view_at(source_chunk, from.slot) : View{kEmptyList, 2};
  if (v.data == kEmptyList) {
    if (ErrorCode error = record_last_error()) return error;
    return ndgroup_delete_prop(target, tag);
  }
  Place p{};
  if (!place_of(target, &p)) return ERR_INVALID_ARGUMENT;
  MemHandle chunk = chunk_at(p);
  if (!chunk) {
    ErrorCode error = record_last_error();
    return error ? error : ERR_MISSING_RECORD;
  }
  // Within one chunk the source's bytes would move under the change.
  if (chunk == source_chunk) {
    if (ErrorCode error = ndgroup_copy_props(source, target)) return error;
    return ndgroup_delete_prop(target, tag);
  }
  const uint8_t* entry = nullptr;
  const uint32_t entries = mgroup_byte_size_find(v.data, v.size, tag, &entry) - 2;
  const uint32_t at = entry ? static_cast<uint32_t>(entry - v.data) : entries;
  const uint32_t cut = entry ? 4 + ((ndgroup_get16(entry + 2) + 1u) & ~1u) : 0;
  const Deferred* d = deferred_of(p.world);
  uint8_t* list = ve_resize_element_sound(chunk, p.slot, static_cast<int32_t>(entries - cut + 2), d && d->on);
  if (!list) return ERR_OUT_OF_MEMORY;
  std::memcpy(list, v.data, at);
  std::memcpy(list + at, v.data + at + cut, entries - at - cut);
  list[entries - cut] = list[entries - cut + 1] = 0;  // the end tag
  return write_chunk(p, chunk);
}

MemHandle ndgroup_get_prop_hand(NodeId node, uint16_t tag) {
  View v = list_view(node);
  return mgroup_get_handle(v.data, v.size, tag);
}

uint32_t ndgroup_get_prop_long(NodeId node, uint16_t tag) {
  View v = list_view(node);
  uint8_t bytes[4];
  if (mgroup_value_length(v.data, v.size, tag) != 4) return 0;
  mgroup_get_value(v.data, v.size, tag, bytes, 4);
  return ndgroup_get32(bytes);
}

ErrorCode ndgroup_set_prop(NodeId node, uint16_t tag, const void* data, uint32_t length) {
  MemHandle copy = ndgroup_copy_plist(node);
  // Only a node without a list starts from an empty one: a list that could
  // not be copied would be written over by the one changed property.
  if (!copy && record_last_error()) return record_last_error();
  if (!copy && !(copy = mgroup_new())) return ERR_OUT_OF_MEMORY;
  if (!mgroup_set_value(copy, tag, data, length, false)) {
    mgroup_free(copy);
    return ERR_OUT_OF_MEMORY;
  }
  ErrorCode error = ndgroup_put_plist(node, copy);
  mgroup_free(copy);
  return error;
}

ErrorCode ndgroup_set_prop_hand(NodeId node, uint16_t tag, MemHandle block, uint32_t length) {
  if (!block) return ndgroup_set_prop(node, tag, nullptr, 0);
  if (pmem_is_discarded(block) || length > pmem_size(block)) return ERR_INVALID_ARGUMENT;
  PmemLock lock(block);
  return ndgroup_set_prop(node, tag, lock.data(), length);
}

ErrorCode ndgroup_set_prop_str(NodeId node, uint16_t tag, const char* string) {
  size_t n = string ? std::strlen(string) : 0;
  if (n + 1 > MGROUP_MAX_VALUE) return ERR_OUT_OF_MEMORY;
  return ndgroup_set_prop(node, tag, string, n ? static_cast<uint32_t>(n + 1) : 0);
}

ErrorCode ndgroup_delete_prop(NodeId node, uint16_t tag) {
  View v = list_view(node);
  if (mgroup_value_length(v.data, v.size, tag) == 0) return 0;
  return ndgroup_set_prop(node, tag, nullptr, 0);
}

uint16_t ndgroup_enum_props(NodeId node, MgroupCallback callback, void* context) {
  MemHandle copy = ndgroup_copy_plist(node);
  if (!copy) return 0;
  int32_t changed = 0;
  uint16_t stopped = mgroup_enumerate(copy, callback, context, &changed);
  if (changed) ndgroup_put_plist(node, copy);
  mgroup_free(copy);
  return stopped;
}

const uint8_t* ndgroup_find_prop(NodeId node, uint16_t tag, uint16_t* length) {
  const View v = list_view(node);
  const uint8_t* entry = mgroup_find(v.data, v.size, tag);
  *length = entry ? static_cast<uint16_t>(entry[2] | entry[3] << 8) : 0;
  return entry ? entry + 4 : nullptr;
}

uint8_t* ndgroup_lock_prop(NodeId node, uint16_t tag, uint16_t* length) {
  if (length) *length = 0;
  MemHandle chunk = ndgroup_load_chunk(node);
  if (!chunk) return nullptr;
  pmem_lock(chunk);
  View v = list_view(node);
  const uint8_t* entry = mgroup_find(v.data, v.size, tag);
  if (!entry) {
    pmem_unlock(chunk);
    return nullptr;
  }
  if (length) *length = static_cast<uint16_t>(entry[2] | entry[3] << 8);
  return const_cast<uint8_t*>(entry + 4);
}

ErrorCode ndgroup_unlock_prop(NodeId node, uint16_t, int32_t changed, const void* value) {
  Place p{};
  if (!value || !place_of(node, &p)) return 0;
  MemHandle chunk = ndworld_get_chunk(p.world, p.group, true);
  if (!chunk) return 0;
  pmem_unlock(chunk);
  return changed ? write_chunk(p, chunk) : 0;
}

void ndgroup_defer_writes(int32_t world) {
  if (Deferred* d = deferred_of(world)) d->on = true;
}

ErrorCode ndgroup_write_deferred(int32_t world) {
  Deferred* d = deferred_of(world);
  if (!d || !d->on) return 0;
  ErrorCode first = 0;
  for (int32_t g = 0; g < NDWORLD_GROUPS; ++g) {
    if (!d->changed.test(static_cast<size_t>(g))) continue;
    MemHandle chunk = ndworld_get_chunk(world, g, true);
    const ErrorCode error = chunk ? write_now(Place{world, g, 0, nullptr}, chunk) : 0;
    if (error) {
      if (!first) first = error;
      continue;
    }
    d->changed.reset(static_cast<size_t>(g));
  }
  if (!first) d->on = false;
  return first;
}

void ndgroup_drop_deferred(int32_t world) {
  if (Deferred* d = deferred_of(world)) *d = Deferred{};
}

int32_t ndgroup_deferred_count(int32_t world) {
  const Deferred* d = deferred_of(world);
  return d ? static_cast<int32_t>(d->changed.count()) : 0;
}
