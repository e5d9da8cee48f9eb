// Back-pointer lists: loading, storing, applying reference records, and
// rebuilding a world's lists.
#include "model/bkptr.h"

#include <algorithm>
#include <vector>

#include "core/errcode.h"
#include "core/fgroup.h"
#include "core/mgroup.h"
#include "core/ndgroup.h"
#include "core/record.h"
#include "core/set.h"
#include "model/node.h"
#include "model/ref.h"
#include "platform/pmem.h"
#include "script/evalrun.h"

namespace {

constexpr uint32_t kCountLimit = 0xFFFF;
constexpr int32_t kEmptyWorldRecord = 3;  // the record a rebuild starts from

uint32_t referrer_key() { return wbs_key_spec(WBS_KEY_U16, 0); }

int32_t world_slot(int32_t kind) {
  switch (kind) {
    case REF_VARIABLE:
      return BKPTR_SLOT_VARIABLES;
    case REF_FUNCTION:
      return BKPTR_SLOT_FUNCTIONS;
    case REF_STYLE:
      return BKPTR_SLOT_STYLES;
    default:
      return 0;
  }
}

// The record of a world list, 0 when the world has none. A slot that names
// a record the world holds for another structure is damage.
bool world_record(int32_t world, int32_t kind, uint16_t* number) {
  *number = ndworld_get_slot(world, world_slot(kind));
  if (*number && ndworld_holds_record(world, *number)) {
    record_set_last_error(ERR_FILE_DAMAGED);
    return false;
  }
  return true;
}

// The stored bytes of a list; false when they cannot be read.
bool stored_bytes(int32_t kind, uint32_t target, std::vector<uint8_t>* bytes) {
  bytes->clear();
  if (kind == REF_ICON) {
    if (!node_is_valid(target)) return false;
    uint16_t length = 0;
    if (uint8_t* value = ndgroup_lock_prop(target, BKPTR_TAG, &length)) {
      bytes->assign(value, value + length);
      ndgroup_unlock_prop(target, BKPTR_TAG, 0, value);
    }
    return true;
  }
  const int32_t world = ndworld_node_world(target);
  const uint16_t tag = static_cast<uint16_t>(ndworld_node_index(target));
  if (!world_slot(kind) || !ndworld_is_open(world)) return false;
  uint16_t number = 0;
  if (!world_record(world, kind, &number)) return false;
  if (!number || !tag) return true;
  const RecordKey key = ndworld_key(world, number);
  const uint32_t size = fg_get_size(key, tag);
  bytes->resize(size);
  if (size && fg_get_block(key, tag, bytes->data(), size) != size) bytes->clear();
  return true;
}

void merge_entry(void* new_element, void* existing, uint32_t) {
  BackPointer* to = static_cast<BackPointer*>(existing);
  const BackPointer* from = static_cast<const BackPointer*>(new_element);
  to->count = static_cast<uint16_t>(std::min<uint32_t>(kCountLimit, uint32_t{to->count} + from->count));
}

// The elements of a list in order (the array locked around the copy).
template <typename T>
std::vector<T> elements_of(const DynArray* list) {
  std::vector<T> out;
  if (!list || !list->block) return out;
  DynArray* l = const_cast<DynArray*>(list);
  wbs_lock(l);
  for (uint32_t n = 1; n <= l->count; ++n) out.push_back(*static_cast<const T*>(wbs_element_ptr(l, n)));
  wbs_unlock(l);
  return out;
}

std::vector<BackPointer> entries_of(const DynArray* list) { return elements_of<BackPointer>(list); }
std::vector<RefRecord> records_of(const DynArray* list) { return elements_of<RefRecord>(list); }

// The index of the entry of a referrer, 0 when none.
uint32_t find_referrer(const DynArray* list, uint16_t referrer) {
  BackPointer key{referrer, 0};
  return wbs_find_sorted(list, &key, nullptr, referrer_key());
}

// Sets (count above 0) or removes a referrer's entry; true when it changed.
bool set_entry(DynArray* list, uint16_t referrer, int32_t count, bool* failed) {
  const uint32_t at = find_referrer(list, referrer);
  if (count <= 0) return at ? wbs_delete(list, at) != 0 : false;
  const uint16_t value = static_cast<uint16_t>(std::min<uint32_t>(kCountLimit, static_cast<uint32_t>(count)));
  if (at) {
    wbs_lock(list);
    BackPointer* entry = static_cast<BackPointer*>(wbs_element_ptr(list, at));
    const bool changed = entry->count != value;
    entry->count = value;
    wbs_unlock(list);
    return changed;
  }
  BackPointer entry{referrer, value};
  if (!wbs_insert_sorted(list, &entry, merge_entry, referrer_key())) {
    *failed = true;
    return false;
  }
  return true;
}

// Whether the icon's compiled expressions name index through "@".
struct NameSearch {
  uint16_t index;
  bool found;
};

int32_t names_index(int32_t kind, void* id, void* data) {
  NameSearch* s = static_cast<NameSearch*>(data);
  const uint8_t* at = static_cast<const uint8_t*>(id);
  if (kind == EVAL_ID_VARIABLE && static_cast<uint16_t>(at[0] | (at[1] << 8)) == s->index) {
    s->found = true;
    return 0;
  }
  return 1;
}

bool expressions_name(NodeId icon, uint16_t index) {
  uint32_t size = 0;
  const uint8_t* plist = ndgroup_get_plist_ptr(icon, &size);
  std::vector<uint8_t> copy(plist, plist + size);
  for (int32_t n = 1;; ++n) {
    const uint16_t tag = mgroup_tag_at(copy.data(), static_cast<uint32_t>(copy.size()), n);
    if (tag == 0) return false;
    if (tag < 1000 || tag > 2999) continue;
    MemHandle block = ndgroup_get_prop_hand(icon, tag);
    if (!block || block == MGROUP_NO_MEMORY) continue;
    NameSearch search{index, false};
    eval_walk_ids(block, names_index, &search);
    pmem_free(block);
    if (search.found) return true;
  }
}

int32_t clear_for_rebuild(NodeId node, void*) {
  node_set_attr(node, NODE_ATTR_TITLE_REFERENCED, 0);
  ndgroup_delete_prop(node, BKPTR_TAG);
  return 1;
}

// The references of every icon, gathered so that each list is loaded and
// written once, however many icons refer to its target.
struct Rebuild {
  bool ok = true;
  DynArray all{};
};

int32_t rebuild_icon(NodeId node, void* data) {
  Rebuild* r = static_cast<Rebuild*>(data);
  node_set_attr(node, NODE_ATTR_HOLDS_REFERENCES, 1);
  DynArray list;
  if (!ref_collect_icon_refs(node, &list)) {
    r->ok = false;
    return 1;
  }
  for (const RefRecord& record : records_of(&list)) {
    if (!wbs_append(&r->all, &record)) r->ok = false;
  }
  wbs_free(&list);
  return 1;
}

}  // namespace

int32_t bkptr_load_list(int32_t kind, uint32_t target, DynArray* list) {
  if (!list) return 0;
  std::vector<uint8_t> bytes;
  if (!stored_bytes(kind, target, &bytes)) return 0;
  if (!wbs_create(list, sizeof(BackPointer), nullptr)) return 0;
  // Whole entries only; order and duplicates are mended as they go in. A
  // stored list is normally in order already, so an entry beyond the last
  // one goes straight to the end without a search.
  uint16_t last = 0;
  for (size_t at = 0; at + sizeof(BackPointer) <= bytes.size(); at += sizeof(BackPointer)) {
    BackPointer entry{static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8)),
                      static_cast<uint16_t>(bytes[at + 2] | (bytes[at + 3] << 8))};
    if (entry.referrer == 0 || entry.count == 0) continue;
    const bool in_order = list->count == 0 || entry.referrer > last;
    if (in_order) last = entry.referrer;
    if (!(in_order ? wbs_append(list, &entry) : wbs_insert_sorted(list, &entry, merge_entry, referrer_key()))) {
      wbs_free(list);
      return 0;
    }
  }
  return 1;
}

int32_t bkptr_save_list(int32_t kind, uint32_t target, const DynArray* list) {
  std::vector<uint8_t> bytes;
  for (const BackPointer& e : entries_of(list)) {
    bytes.push_back(static_cast<uint8_t>(e.referrer));
    bytes.push_back(static_cast<uint8_t>(e.referrer >> 8));
    bytes.push_back(static_cast<uint8_t>(e.count));
    bytes.push_back(static_cast<uint8_t>(e.count >> 8));
  }
  if (kind == REF_ICON) {
    if (!node_is_valid(target)) return 0;
    const ErrorCode error = bytes.empty() ? ndgroup_delete_prop(target, BKPTR_TAG)
                                          : ndgroup_set_prop(target, BKPTR_TAG, bytes.data(),
                                                             static_cast<uint32_t>(bytes.size()));
    return error == 0 ? 1 : 0;
  }
  const int32_t world = ndworld_node_world(target);
  const uint16_t tag = static_cast<uint16_t>(ndworld_node_index(target));
  const int32_t slot = world_slot(kind);
  if (!slot || !tag || !ndworld_is_open(world)) return 0;
  uint16_t number = 0;
  if (!world_record(world, kind, &number)) return 0;
  if (bytes.empty()) {
    if (!number) return 1;
    const RecordKey key = ndworld_key(world, number);
    if (fg_get_size(key, tag) == 0) return 1;
    if (fg_delete_field(key, tag) != 0) return 0;
    if (fg_tag_at(key, 1) == 0) {
      if (record_get_size(key) > 0) record_delete(key);
      ndworld_set_slot(world, slot, 0);
    }
    ndworld_set_dirty(world, 1);
    return 1;
  }
  const bool new_record = number == 0;
  if (new_record && !(number = record_find_free_number(ndworld_key(world, 2)))) return 0;
  if (fg_put_block(ndworld_key(world, number), tag, bytes.data(), static_cast<uint32_t>(bytes.size())) != 0) return 0;
  if (new_record) ndworld_set_slot(world, slot, number);
  ndworld_set_dirty(world, 1);
  return 1;
}

int32_t bkptr_apply_list(int32_t world, const DynArray* list) {
  std::vector<RefRecord> records = records_of(list);
  std::stable_sort(records.begin(), records.end(), [](const RefRecord& a, const RefRecord& b) {
    if (a.kind != b.kind) return a.kind < b.kind;
    return static_cast<uint16_t>(a.target) < static_cast<uint16_t>(b.target);
  });
  bool ok = true;
  for (size_t first = 0; first < records.size();) {
    const int16_t kind = records[first].kind;
    const uint16_t target = static_cast<uint16_t>(records[first].target);
    size_t end = first;
    while (end < records.size() && records[end].kind == kind && static_cast<uint16_t>(records[end].target) == target)
      ++end;
    const uint32_t id = bkptr_target(world, target);
    DynArray entries;
    if (kind < REF_ICON || kind > REF_STYLE || target == 0) {
      // Not a reference a list can hold.
    } else if (!bkptr_load_list(kind, id, &entries)) {
      if (!(kind == REF_ICON && !node_is_valid(id))) ok = false;
    } else {
      bool changed = false, failed = false;
      for (size_t i = first; i < end; ++i) {
        const RefRecord& r = records[i];
        if (kind == REF_ICON && static_cast<uint16_t>(r.referrer) == target) continue;  // itself
        if (set_entry(&entries, static_cast<uint16_t>(r.referrer), r.count, &failed)) changed = true;
      }
      if (failed || (changed && !bkptr_save_list(kind, id, &entries))) ok = false;
      wbs_free(&entries);
      if (kind == REF_ICON) bkptr_update_title_flag(id);
    }
    first = end;
  }
  return ok ? 1 : 0;
}

int32_t bkptr_add_icon_refs(NodeId icon, const DynArray* old_list) {
  if (!node_is_valid(icon)) return 0;
  node_set_attr(icon, NODE_ATTR_HOLDS_REFERENCES, 1);
  DynArray now;
  if (!ref_collect_icon_refs(icon, &now)) return 0;
  bool ok = true;
  for (RefRecord r : records_of(old_list)) {
    if (wbs_find_sorted(&now, &r, nullptr, wbs_key_spec(WBS_KEY_U32, 0))) continue;
    r.count = 0;
    r.referrer = static_cast<int16_t>(ndworld_node_index(icon));
    r.world = static_cast<int16_t>(ndworld_node_world(icon));
    if (!wbs_insert_sorted(&now, &r, nullptr, wbs_key_spec(WBS_KEY_U32, 0))) ok = false;
  }
  if (!bkptr_apply_list(ndworld_node_world(icon), &now)) ok = false;
  wbs_free(&now);
  return ok ? 1 : 0;
}

int32_t bkptr_update_icon_refs(NodeId icon) { return bkptr_add_icon_refs(icon, nullptr); }

int32_t bkptr_remove_icon_refs(NodeId icon) {
  DynArray list;
  if (!ref_collect_icon_refs(icon, &list)) return 0;
  wbs_lock(&list);
  for (uint32_t n = 1; n <= list.count; ++n) static_cast<RefRecord*>(wbs_element_ptr(&list, n))->count = 0;
  wbs_unlock(&list);
  const int32_t ok = bkptr_apply_list(ndworld_node_world(icon), &list);
  wbs_free(&list);
  return ok;
}

int32_t bkptr_remove_referrers(int32_t kind, uint32_t target, MemHandle icons) {
  DynArray list;
  if (!bkptr_load_list(kind, target, &list)) return 0;
  bool removed = false;
  for (uint32_t n = list.count; n >= 1; --n) {
    BackPointer entry{};
    wbs_get(&list, n, &entry);
    if (set_contains(icons, entry.referrer)) {
      wbs_delete(&list, n);
      removed = true;
    }
  }
  const int32_t ok = removed ? bkptr_save_list(kind, target, &list) : 1;
  wbs_free(&list);
  return ok;
}

int32_t bkptr_count_refs(int32_t world, int32_t kind, uint32_t target) {
  DynArray list;
  if (!bkptr_load_list(kind, bkptr_target(world, ndworld_node_index(target)), &list)) return 0;
  int32_t sum = 0;
  for (const BackPointer& e : entries_of(&list)) {
    if (node_is_valid(ndworld_node(world, e.referrer))) sum += e.count;
  }
  wbs_free(&list);
  return sum;
}

bool bkptr_has_list(NodeId icon) {
  uint16_t length = 0;
  uint8_t* value = ndgroup_lock_prop(icon, BKPTR_TAG, &length);
  if (!value) return false;
  ndgroup_unlock_prop(icon, BKPTR_TAG, 0, value);
  return length >= sizeof(BackPointer);
}

void bkptr_update_title_flag(NodeId icon) {
  if (!node_is_valid(icon)) return;
  const uint16_t index = static_cast<uint16_t>(ndworld_node_index(icon));
  bool named = expressions_name(icon, index);
  if (!named) {
    DynArray list;
    if (bkptr_load_list(REF_ICON, icon, &list)) {
      for (const BackPointer& e : entries_of(&list)) {
        const NodeId referrer = ndworld_node(ndworld_node_world(icon), e.referrer);
        if (node_is_valid(referrer) && expressions_name(referrer, index)) {
          named = true;
          break;
        }
      }
      wbs_free(&list);
    }
  }
  node_set_attr(icon, NODE_ATTR_TITLE_REFERENCED, named ? 1 : 0);
}

int32_t bkptr_rebuild_world(int32_t world) {
  if (!ndworld_is_open(world)) return 0;
  bool ok = true;
  ndworld_set_dirty(world, 1);
  for (int32_t kind : {REF_VARIABLE, REF_FUNCTION, REF_STYLE}) {
    uint16_t number = 0;
    if (!world_record(world, kind, &number)) {
      // A slot naming another structure's record: forget it, never overwrite.
      ndworld_set_slot(world, world_slot(kind), 0);
      continue;
    }
    if (!number) continue;
    MemHandle empty = pmem_alloc(kEmptyWorldRecord, PMEM_MOVABLE | PMEM_ZEROINIT);
    if (!empty || record_write(ndworld_key(world, number), empty, kEmptyWorldRecord) != 0) {
      if (empty) pmem_free(empty);
      ok = false;
    } else {
      record_release(ndworld_key(world, number), 0);
    }
  }
  const NodeId start = ndworld_node(world, NODE_ROOT);
  node_walk(start, 5, clear_for_rebuild, nullptr);
  Rebuild r;
  if (!ref_new_list(&r.all)) return 0;
  node_walk(start, 5, rebuild_icon, &r);
  if (!bkptr_apply_list(world, &r.all)) r.ok = false;
  wbs_free(&r.all);
  return ok && r.ok ? 1 : 0;
}
