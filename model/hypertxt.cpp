// The word index of icon text: the index items of icons kept in the
// word-index and keyword records of their node groups.
//
// Every record is read as untrusted: its offset table must be 257 ascending
// u32 offsets starting at 1028 and ending inside the record, and a kind-0
// element must be a whole word set (imidx_check_set) before anyone looks up
// a key in it. A record that fails reads as damaged (5000) and is never
// written over; a record number that names a structure the world holds is
// refused the same way, so a damaged header cannot make an item overwrite
// a node chunk.
//
// A change is made on a copy of the record that is then written whole; the
// cached block is never resized in place.
#include "model/hypertxt.h"

#include <cstring>

#include "core/mem32.h"
#include "core/ndlib.h"
#include "core/record.h"
#include "core/ve.h"
#include "model/clib.h"

namespace {

constexpr uint32_t kSlots = NDWORLD_GROUP_SIZE;
constexpr uint32_t kTable = (kSlots + 1) * 4;  // 1028: the u32 offset table of 256 elements

ErrorCode g_error = 0;

uint32_t get32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

constexpr int32_t record_slot(int32_t group, int32_t kind) { return 96 + 4 * group + kind; }

// Where an icon's item lives.
struct Place {
  int32_t world;
  int32_t group;
  int32_t slot;
  int32_t kind;
};

bool place_of(NodeId icon, int32_t kind, Place* p) {
  p->world = ndworld_node_world(icon);
  const uint32_t index = ndworld_node_index(icon);
  p->group = static_cast<int32_t>(index >> 8);
  p->slot = static_cast<int32_t>(index & 0xFF);
  p->kind = kind;
  return index != 0 && p->group < NDWORLD_GROUPS && (kind == HYPERTXT_KIND_WORDS || kind == HYPERTXT_KIND_KEYWORDS) &&
         ndworld_is_open(p->world);
}

uint16_t record_number(const Place& p) { return ndworld_get_slot(p.world, record_slot(p.group, p.kind)); }

// The record's used size when its offset table is whole: 256 elements, the
// table inside the record, offsets never decreasing; else 0.
uint32_t checked_used(const uint8_t* data, uint32_t size) {
  if (!data || size < kTable || get32(data) != kTable) return 0;
  uint32_t previous = kTable;
  for (uint32_t j = 1; j <= kSlots; ++j) {
    const uint32_t offset = get32(data + 4 * j);
    if (offset < previous) return 0;
    previous = offset;
  }
  return previous <= size ? previous : 0;
}

// A loaded, checked record of a group, held (locked) until released.
struct Loaded {
  RecordKey key = 0;
  MemHandle block = 0;
  const uint8_t* data = nullptr;
  uint32_t used = 0;
  void release() {
    if (block) record_release(key, 0);
    block = 0;
  }
};

// Loads the group's record of the place's kind. 0, or 5002 when the group
// has none, 5000 when it is damaged or names a held structure, or the
// store's error.
ErrorCode load_record(const Place& p, Loaded* out) {
  const uint16_t number = record_number(p);
  if (number == 0) return ERR_MISSING_RECORD;
  if (ndworld_holds_record(p.world, number)) return ERR_FILE_DAMAGED;
  out->key = ndworld_key(p.world, number);
  out->block = record_load(out->key);
  if (!out->block) {
    const ErrorCode error = record_last_error();
    return error ? error : ERR_MISSING_RECORD;
  }
  const int32_t length = record_get_size(out->key);
  const size_t size = std::min<size_t>(pmem_size(out->block), length > 0 ? static_cast<size_t>(length) : 0);
  out->data = static_cast<const uint8_t*>(pmem_address(out->block));
  out->used = checked_used(out->data, static_cast<uint32_t>(size));
  if (out->used == 0) {
    out->release();
    return ERR_FILE_DAMAGED;
  }
  return 0;
}

// The element [start, end) of the icon's slot in a loaded record.
void element_of(const Loaded& r, const Place& p, uint32_t* start, uint32_t* end) {
  *start = get32(r.data + 4 * p.slot);
  *end = get32(r.data + 4 * (p.slot + 1));
}

// The place an item is read from: a kind-0 item of an icon linked to a
// library icon is the library icon's. False when a link does not resolve.
bool read_place(NodeId icon, int32_t kind, Place* p) {
  if (!place_of(icon, kind, p)) return false;
  if (kind != HYPERTXT_KIND_WORDS || ndlib_get_link(icon) == 0) return true;
  const NodeId library_icon = clib_get_library_icon(icon);
  return library_icon != 0 && place_of(library_icon, kind, p);
}

// Finds the icon's item: 0 with the element located in a held record, or
// the module error (5002 for an empty element too). A kind-0 element must
// hold a whole word set.
ErrorCode find_item(NodeId icon, int32_t kind, Loaded* r, uint32_t* start, uint32_t* end) {
  Place p{};
  if (!read_place(icon, kind, &p)) return ERR_MISSING_RECORD;
  if (ErrorCode error = load_record(p, r)) return error;
  element_of(*r, p, start, end);
  if (*end == *start) {
    r->release();
    return ERR_MISSING_RECORD;
  }
  if (kind == HYPERTXT_KIND_WORDS && !imidx_check_set(r->data + *start, *end - *start)) {
    r->release();
    return ERR_FILE_DAMAGED;
  }
  return 0;
}

// Stores length bytes of data as the item of the place (length 0 empties
// it), creating the group's record when it has none.
ErrorCode store_item(const Place& p, const void* data, int32_t length) {
  uint16_t number = record_number(p);
  MemHandle copy = 0;
  if (number != 0) {
    Loaded r;
    if (ErrorCode error = load_record(p, &r)) {
      if (error != ERR_MISSING_RECORD) return error;
      // The header names a record the file does not have: made anew under
      // that number.
    } else {
      copy = mem32_new_copy(r.data, static_cast<int32_t>(r.used));
      r.release();
      if (!copy) return ERR_OUT_OF_MEMORY;
    }
  } else if (length == 0) {
    return 0;  // nothing stored, nothing to empty
  }
  if (!copy && !(copy = ve_new_long(static_cast<int32_t>(kSlots), 0, 0))) return ERR_OUT_OF_MEMORY;
  MemHandle source = 0;
  if (length > 0 && !(source = mem32_new_copy(data, length))) {
    mem32_free(copy);
    return ERR_OUT_OF_MEMORY;
  }
  MemHandle changed = ve_replace_long(copy, p.slot, source, length);
  if (source) mem32_free(source);
  if (!changed) {
    mem32_free(copy);
    return ERR_OUT_OF_MEMORY;
  }
  const bool created = number == 0;
  if (created && !(number = record_find_free_number(ndworld_key(p.world, 2)))) {
    mem32_free(changed);
    return record_last_error() ? record_last_error() : ERR_OUT_OF_MEMORY;
  }
  const uint32_t used = get32(static_cast<const uint8_t*>(pmem_address(changed)) + 4 * kSlots);
  if (ErrorCode error = record_write(ndworld_key(p.world, number), changed, static_cast<int32_t>(used))) {
    mem32_free(changed);
    return error;
  }
  if (created) ndworld_set_slot(p.world, record_slot(p.group, p.kind), number);
  return 0;
}

bool finish(ErrorCode error) {
  g_error = error;
  return error == 0;
}

}  // namespace

ErrorCode hypertxt_last_error() { return g_error; }

MemHandle hypertxt_read_index_item(NodeId icon, int32_t* out_length, int32_t kind) {
  if (out_length) *out_length = 0;
  Loaded r;
  uint32_t start = 0, end = 0;
  if (ErrorCode error = find_item(icon, kind, &r, &start, &end)) {
    g_error = error;
    return 0;
  }
  MemHandle copy = mem32_new_copy(r.data + start, static_cast<int32_t>(end - start));
  r.release();
  if (!copy) {
    g_error = ERR_OUT_OF_MEMORY;
    return 0;
  }
  g_error = 0;
  if (out_length) *out_length = static_cast<int32_t>(end - start);
  return copy;
}

bool hypertxt_write_index_item(NodeId icon, const void* data, int32_t length, int32_t kind) {
  Place p{};
  if (!place_of(icon, kind, &p) || length < 0 || (length > 0 && !data)) return finish(ERR_INVALID_ARGUMENT);
  return finish(store_item(p, data, length));
}

bool hypertxt_copy_index_item(NodeId from, NodeId to, int32_t kind) {
  int32_t length = 0;
  MemHandle item = hypertxt_read_index_item(from, &length, kind);
  if (!item) return g_error == ERR_MISSING_RECORD;
  bool stored = false;
  {
    PmemLock lock(item);
    stored = hypertxt_write_index_item(to, lock.data(), length, kind);
  }
  mem32_free(item);
  return stored;
}

bool hypertxt_clear_index_item(NodeId icon, int32_t kind) {
  Place p{};
  if (!place_of(icon, kind, &p)) return finish(ERR_INVALID_ARGUMENT);
  if (kind == HYPERTXT_KIND_WORDS && ndlib_get_link(icon) != 0) return finish(0);  // the library icon's
  return finish(store_item(p, nullptr, 0));
}

int32_t hypertxt_index_item_length(NodeId icon, int32_t kind) {
  Loaded r;
  uint32_t start = 0, end = 0;
  g_error = find_item(icon, kind, &r, &start, &end);
  if (g_error) return 0;
  r.release();
  return static_cast<int32_t>(end - start);
}
