// Back-pointer lists: loading, storing, applying reference records, and
// rebuilding a world's lists.
#include "model/bkptr.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "core/errcode.h"
#include "core/fgroup.h"
#include "core/mgroup.h"
#include "core/ndgroup.h"
#include "core/nodeprop.h"
#include "core/record.h"
#include "core/set.h"
#include "model/exprsvc.h"
#include "model/hooks.h"
#include "model/node.h"
#include "model/ref.h"
#include "platform/pmem.h"

namespace {

constexpr uint32_t kBkptrCountLimit = 0xFFFF;
constexpr int32_t kRefCountLimit = 0x7FFF;  // a reference record's count
constexpr int32_t kEmptyWorldRecord = 3;  // the record a rebuild starts from
uint64_t g_bkptr_changes = 0;              // world lists stored or rebuilt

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

// The stored bytes of a world list; false when they cannot be read.
bool stored_bytes(int32_t kind, uint32_t target, std::vector<uint8_t>* bytes) {
  bytes->clear();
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

// A list in memory: entries sorted by referrer, one per referrer.
using Entries = std::vector<BackPointer>;

uint16_t saturated(uint32_t count) { return static_cast<uint16_t>(std::min<uint32_t>(kBkptrCountLimit, count)); }

// The elements of a list in order (the array locked around the copy).
template <typename T>
std::vector<T> elements_of(const DynArray* list) {
  std::vector<T> out;
  if (!list || !list->block) return out;
  DynArray* l = const_cast<DynArray*>(list);
  wbs_lock(l);
  out.reserve(l->count);
  for (uint32_t n = 1; n <= l->count; ++n) out.push_back(*static_cast<const T*>(wbs_element_ptr(l, n)));
  wbs_unlock(l);
  return out;
}

Entries entries_of(const DynArray* list) { return elements_of<BackPointer>(list); }
std::vector<RefRecord> records_of(const DynArray* list) { return elements_of<RefRecord>(list); }

// A target's list as stored, in whole entries, with order and repeated
// referrers mended. A stored list is normally in order already, so an
// entry beyond the last one goes straight to the end without a search.
void parse_entries(const uint8_t* bytes, size_t size, Entries* entries) {
  entries->reserve(size / sizeof(BackPointer));
  for (size_t at = 0; at + sizeof(BackPointer) <= size; at += sizeof(BackPointer)) {
    const BackPointer entry{static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8)),
                            static_cast<uint16_t>(bytes[at + 2] | (bytes[at + 3] << 8))};
    if (entry.referrer == 0 || entry.count == 0) continue;
    if (entries->empty() || entry.referrer > entries->back().referrer) {
      entries->push_back(entry);
      continue;
    }
    auto place = std::lower_bound(entries->begin(), entries->end(), entry.referrer,
                                  [](const BackPointer& e, uint16_t referrer) { return e.referrer < referrer; });
    if (place->referrer == entry.referrer) {
      place->count = saturated(uint32_t{place->count} + entry.count);
    } else {
      entries->insert(place, entry);
    }
  }
}

// A target's list; false when it cannot be read. bytes: room for a world
// list's stored bytes, kept from one target to the next.
bool load_entries(int32_t kind, uint32_t target, Entries* entries, std::vector<uint8_t>* bytes) {
  entries->clear();
  if (kind == REF_ICON) {
    if (!node_is_valid(target)) return false;
    uint16_t length = 0;
    if (const uint8_t* value = ndgroup_find_prop(target, NODE_PROP_BACK_POINTERS, &length)) parse_entries(value, length, entries);
    return true;
  }
  if (!stored_bytes(kind, target, bytes)) return false;
  parse_entries(bytes->data(), bytes->size(), entries);
  return true;
}

bool load_entries(int32_t kind, uint32_t target, Entries* entries) {
  std::vector<uint8_t> bytes;
  return load_entries(kind, target, entries, &bytes);
}

// The stored form of a list: its entries' u16 fields, low byte first.
void encode_entries(const Entries& entries, std::vector<uint8_t>* bytes) {
  bytes->resize(entries.size() * sizeof(BackPointer));
  uint8_t* at = bytes->data();
  if constexpr (std::endian::native == std::endian::little) {
    if (!entries.empty()) std::memcpy(at, entries.data(), bytes->size());
    return;
  }
  for (const BackPointer& e : entries) {
    at[0] = static_cast<uint8_t>(e.referrer);
    at[1] = static_cast<uint8_t>(e.referrer >> 8);
    at[2] = static_cast<uint8_t>(e.count);
    at[3] = static_cast<uint8_t>(e.count >> 8);
    at += sizeof(BackPointer);
  }
}

// Stores the list, or removes it when empty. room: for its stored
// form, kept from one target to the next.
bool save_entries(int32_t kind, uint32_t target, const Entries& entries, std::vector<uint8_t>* room) {
  encode_entries(entries, room);
  const std::vector<uint8_t>& bytes = *room;
  if (kind == REF_ICON) {
    if (!node_is_valid(target)) return false;
    const ErrorCode error = bytes.empty() ? ndgroup_delete_prop(target, NODE_PROP_BACK_POINTERS)
                                          : ndgroup_set_prop(target, NODE_PROP_BACK_POINTERS, bytes.data(),
                                                             static_cast<uint32_t>(bytes.size()));
    return error == 0;
  }
  const int32_t world = ndworld_node_world(target);
  const uint16_t tag = static_cast<uint16_t>(ndworld_node_index(target));
  const int32_t slot = world_slot(kind);
  if (!slot || !tag || !ndworld_is_open(world)) return false;
  ++g_bkptr_changes;
  uint16_t number = 0;
  if (!world_record(world, kind, &number)) return false;
  if (bytes.empty()) {
    if (!number) return true;
    const RecordKey key = ndworld_key(world, number);
    if (fg_get_size(key, tag) == 0) return true;
    if (fg_delete_field(key, tag) != 0) return false;
    if (fg_tag_at(key, 1) == 0) {
      if (record_get_size(key) > 0) record_delete(key);
      ndworld_set_slot(world, slot, 0);
    }
    ndworld_set_dirty(world, 1);
    return true;
  }
  const bool new_record = number == 0;
  if (new_record && !(number = record_find_free_number(ndworld_key(world, 2)))) return false;
  if (fg_put_block(ndworld_key(world, number), tag, bytes.data(), static_cast<uint32_t>(bytes.size())) != 0) return false;
  if (new_record) ndworld_set_slot(world, slot, number);
  ndworld_set_dirty(world, 1);
  return true;
}

bool save_entries(int32_t kind, uint32_t target, const Entries& entries) {
  std::vector<uint8_t> bytes;
  return save_entries(kind, target, entries, &bytes);
}

// Whether the stored bytes are exactly the entries' stored form.
bool stored_as(const uint8_t* bytes, size_t size, const Entries& entries) {
  if (size != entries.size() * sizeof(BackPointer)) return false;
  if constexpr (std::endian::native == std::endian::little) return !size || std::memcmp(bytes, entries.data(), size) == 0;
  for (const BackPointer& e : entries) {
    if ((bytes[0] | bytes[1] << 8) != e.referrer || (bytes[2] | bytes[3] << 8) != e.count) return false;
    bytes += sizeof(BackPointer);
  }
  return true;
}

bool same_entries(const Entries& a, const Entries& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const BackPointer& x, const BackPointer& y) {
    return x.referrer == y.referrer && x.count == y.count;
  });
}

// Orders the reference records of one target by referrer; records of one
// referrer keep their order, so that the last one decides.
bool by_target_then_referrer(const RefRecord& a, const RefRecord& b) {
  if (a.kind != b.kind) return a.kind < b.kind;
  if (a.target != b.target) return static_cast<uint16_t>(a.target) < static_cast<uint16_t>(b.target);
  return static_cast<uint16_t>(a.referrer) < static_cast<uint16_t>(b.referrer);
}

// Applies the records of one target, sorted by referrer, to its list in a
// single merge: per record, count 0 (or less) removes the referrer's entry
// and another count sets it (saturated at 0xFFFF). True when an entry was
// added, removed or given another count on the way. room is the buffer
// the merge is made in, kept from one target to the next.
bool apply_records(Entries* entries, const RefRecord* first, const RefRecord* end, int32_t kind, Entries* room) {
  Entries& merged = *room;
  merged.clear();
  merged.reserve(entries->size() + static_cast<size_t>(end - first));
  bool changed = false;
  if (entries->empty()) {
    // Nothing to merge with: a referrer's last record decides, and any
    // positive count is a change.
    for (const RefRecord* r = first; r != end; ++r) {
      const uint16_t referrer = static_cast<uint16_t>(r->referrer);
      if (kind == REF_ICON && referrer == static_cast<uint16_t>(r->target)) continue;  // itself
      changed = changed || r->count > 0;
      const bool last = r + 1 == end || static_cast<uint16_t>(r[1].referrer) != referrer;
      if (last && r->count > 0) merged.push_back(BackPointer{referrer, saturated(static_cast<uint32_t>(r->count))});
    }
    entries->swap(merged);
    return changed;
  }
  auto old = entries->begin();
  for (const RefRecord* r = first; r != end;) {
    const uint16_t referrer = static_cast<uint16_t>(r->referrer);
    if (kind == REF_ICON && referrer == static_cast<uint16_t>(r->target)) {  // itself
      ++r;
      continue;
    }
    while (old != entries->end() && old->referrer < referrer) merged.push_back(*old++);
    bool present = old != entries->end() && old->referrer == referrer;
    uint16_t count = present ? old->count : 0;
    if (present) ++old;
    for (; r != end && static_cast<uint16_t>(r->referrer) == referrer; ++r) {
      if (r->count <= 0) {
        changed = changed || present;
        present = false;
        continue;
      }
      const uint16_t value = saturated(static_cast<uint32_t>(r->count));
      changed = changed || !present || count != value;
      present = true;
      count = value;
    }
    if (present) merged.push_back(BackPointer{referrer, count});
  }
  merged.insert(merged.end(), old, entries->end());
  entries->swap(merged);
  return changed;
}

// Whether the icon's compiled expressions name index through "@".
struct NameSearch {
  uint16_t index;
  bool found;
};

int32_t names_index(int32_t kind, void* id, void* data) {
  NameSearch* s = static_cast<NameSearch*>(data);
  const uint8_t* at = static_cast<const uint8_t*>(id);
  if (kind == MODEL_EVAL_ID_VARIABLE && static_cast<uint16_t>(at[0] | (at[1] << 8)) == s->index) {
    s->found = true;
    return 0;
  }
  return 1;
}

// An expression that cannot be read for want of memory sets failed.
bool expressions_name(NodeId icon, uint16_t index, bool* failed) {
  uint32_t size = 0;
  const uint8_t* plist = ndgroup_get_plist_ptr(icon, &size);
  std::vector<uint8_t> copy(plist, plist + size);
  for (int32_t n = 1;; ++n) {
    const uint16_t tag = mgroup_tag_at(copy.data(), static_cast<uint32_t>(copy.size()), n);
    if (tag == 0) return false;
    if (tag < 1000 || tag > 2999) continue;
    MemHandle block = ndgroup_get_prop_hand(icon, tag);
    if (block == MGROUP_NO_MEMORY) *failed = true;
    if (!block || block == MGROUP_NO_MEMORY) continue;
    NameSearch search{index, false};
    exprsvc().eval_walk_ids(block, names_index, &search);
    pmem_free(block);
    if (search.found) return true;
  }
}

// Where a reference was found in a compiled expression (the instructions'
// variable references, which the title search reads too).
bool from_expression(int16_t source) { return source == REF_SOURCE_EXPRESSION || source == REF_SOURCE_CONTENT; }

// "Referenced by title" of an icon whose list is entries: its own
// expressions or a referrer's name it. named_already: a reference found in
// the expressions of the icon or of a listed referrer says so without
// reading them again.
// False when an expression could not be read, the flag then set from the
// ones that could.
bool set_title_flag(NodeId icon, const Entries& entries, bool named_already = false) {
  const uint16_t index = static_cast<uint16_t>(ndworld_node_index(icon));
  bool failed = false;
  bool named = named_already || expressions_name(icon, index, &failed);
  for (size_t n = 0; !named && n < entries.size(); ++n) {
    const NodeId referrer = ndworld_node(ndworld_node_world(icon), entries[n].referrer);
    named = node_is_valid(referrer) && expressions_name(referrer, index, &failed);
  }
  node_set_attr(icon, NODE_ATTR_TITLE_REFERENCED, named ? 1 : 0);
  return named || !failed;
}

// Buffers kept from one target to the next while lists are applied.
struct ListRoom {
  Entries entries, stored, merged;
  std::vector<uint8_t> bytes;
};

// An icon index in a rebuild: not walked; walked with a type no icon has
// (it holds no list); walked; or walked and its list and title flag set
// as a target of references.
enum IconState : uint8_t { kUnwalked, kWalkedOdd, kWalked, kSettled };

// An icon's list made anew in a rebuild from the records of its target,
// one per referrer in referrer order: an entry for each positive count but
// the icon's own. Written only when it differs from the stored list as
// that loads; then "referenced by title" is set, a reference found in an
// expression (the icon's own too) naming it without more reading. False
// when the list or the flag could not be set.
bool settle_icon(NodeId icon, const RefRecord* first, const RefRecord* end, ListRoom* room) {
  const uint16_t self = static_cast<uint16_t>(ndworld_node_index(icon));
  Entries& entries = room->entries;
  entries.clear();
  bool named = false;
  for (const RefRecord* r = first; r != end; ++r) {
    const uint16_t referrer = static_cast<uint16_t>(r->referrer);
    if (referrer != self && r->count > 0) entries.push_back(BackPointer{referrer, static_cast<uint16_t>(r->count)});
    named = named || from_expression(r->source);
  }
  // The stored list is compared as it is first, and parsed only when its
  // bytes differ (a list stored out of order may still load the same).
  uint16_t length = 0;
  const uint8_t* value = ndgroup_find_prop(icon, NODE_PROP_BACK_POINTERS, &length);
  bool same = stored_as(value, length, entries);
  if (!same) {
    room->stored.clear();
    if (value) parse_entries(value, length, &room->stored);
    same = same_entries(entries, room->stored);
  }
  if (!same) {
    encode_entries(entries, &room->bytes);
    const std::vector<uint8_t>& bytes = room->bytes;
    const ErrorCode error = bytes.empty() ? ndgroup_delete_prop(icon, NODE_PROP_BACK_POINTERS)
                                          : ndgroup_set_prop(icon, NODE_PROP_BACK_POINTERS, bytes.data(),
                                                             static_cast<uint32_t>(bytes.size()));
    if (error) {
      // A list that could not be saved is judged as it is stored.
      bkptr_update_title_flag(icon);
      return false;
    }
  }
  return set_title_flag(icon, entries, named);
}

// Applies the records of one target, sorted by referrer, to its list:
// loaded, merged and saved once. With icons (a rebuild, by icon index), a
// walked icon's list is made anew by settle_icon and the icon marked
// kSettled. False when the list could not be applied.
bool apply_target(int32_t world, int16_t kind, uint16_t target, const RefRecord* first, const RefRecord* end,
                  std::vector<uint8_t>* icons, ListRoom* room) {
  const uint32_t id = bkptr_target(world, target);
  if (kind < REF_ICON || kind > REF_STYLE || target == 0) return true;  // not a reference a list can hold
  if (icons && kind == REF_ICON) {
    // Only a walked icon of an icon's type holds a list.
    if (target >= icons->size() || (*icons)[target] != kWalked) return true;
    (*icons)[target] = kSettled;
    return settle_icon(id, first, end, room);
  }
  Entries& entries = room->entries;
  if (!load_entries(kind, id, &entries, &room->bytes)) return kind == REF_ICON && !node_is_valid(id);
  const bool changed = apply_records(&entries, first, end, kind, &room->merged);
  const bool saved = !changed || save_entries(kind, id, entries, &room->bytes);
  if (kind != REF_ICON) return saved;
  // A list that could not be saved is judged as it is stored.
  if (!saved) bkptr_update_title_flag(id);
  return saved && set_title_flag(id, entries);
}

// Applies reference records sorted by target then referrer, target by
// target. True when every list was applied.
bool apply_sorted(int32_t world, const std::vector<RefRecord>& records) {
  bool ok = true;
  ListRoom room;
  for (size_t first = 0; first < records.size();) {
    const int16_t kind = records[first].kind;
    const uint16_t target = static_cast<uint16_t>(records[first].target);
    size_t end = first;
    while (end < records.size() && records[end].kind == kind && static_cast<uint16_t>(records[end].target) == target)
      ++end;
    if (!apply_target(world, kind, target, records.data() + first, records.data() + end, nullptr, &room)) ok = false;
    first = end;
  }
  return ok;
}

// One icon's references, gathered by ref_enum_icon_refs at the end of the
// rebuild's own records.
int32_t gather_ref(const RefRecord* record, uint16_t* value, void* data) {
  RefRecord copy = *record;
  copy.target = static_cast<int16_t>(*value);
  static_cast<std::vector<RefRecord>*>(data)->push_back(copy);
  return 1;
}

constexpr int32_t kKinds = REF_STYLE - REF_ICON + 1;

// The references of every walked icon, brought together by target so that
// each list is loaded and written once, however many icons refer to it:
// a counting sort into one bucket per kind and target, each filled in icon
// index order with one record per referrer.
struct Rebuild {
  bool ok = true;
  std::vector<uint8_t> icons;     // IconState by icon index
  std::vector<RefRecord> listed;  // the listable records, icon after icon
  std::vector<RefRecord> own;     // an icon's records found here
  const BkptrGathered* gathered = nullptr;  // of this world, or null
  // The records per target by kind (a kind's vector may reach beyond its
  // highest target); then where each bucket begins in sorted, kind after
  // kind, the bucket of target t of kind k at base[k] + t, and where it ends.
  std::vector<uint32_t> counts[kKinds];
  uint32_t base[kKinds + 1] = {};
  std::vector<uint32_t> begins, ends;
  std::vector<RefRecord> sorted;
};

// A record a list can hold: of kinds 1-4, with a target.
bool listable(const RefRecord& x) { return x.kind >= REF_ICON && x.kind <= REF_STYLE && x.target != 0; }

// The icon's records that a finished walk gathered; null when it has none
// that stand.
const BkptrGatheredIcon* gathered_icon(const BkptrGathered* gathered, uint32_t index) {
  if (!gathered || index >= gathered->icons.size()) return nullptr;
  const BkptrGatheredIcon& icon = gathered->icons[index];
  return icon.whole ? &icon : nullptr;
}

// Keeps an icon's listable records and counts them by kind and target.
void add_records(Rebuild* r, const RefRecord* first, const RefRecord* end) {
  for (const RefRecord* x = first; x != end; ++x) {
    if (!listable(*x)) continue;
    r->listed.push_back(*x);
    std::vector<uint32_t>& counts = r->counts[x->kind - REF_ICON];
    const uint16_t target = static_cast<uint16_t>(x->target);
    if (target >= counts.size()) counts.resize(std::max<size_t>(target + 1u, 2 * counts.size()), 0);
    ++counts[target];
  }
}

// Every live index in order: notes the icon as walked and its references,
// those a finished walk gathered or else its own, found here (its "holds
// references" flag set first, as that walk left it).
void walk_icons(int32_t world, Rebuild* r) {
  const uint32_t capacity = static_cast<uint32_t>(std::max(ndworld_capacity(world), 0));
  r->icons.assign(capacity, kUnwalked);
  r->counts[0].assign(capacity, 0);  // icons are numbered below it
  for (uint32_t index = NODE_ROOT; index < capacity; ++index) {
    const NodeId node = ndworld_node(world, index);
    const int32_t type = node_get_type(node);
    if (type == NODE_FREE) continue;
    r->icons[index] = node_type_is_valid(type) ? kWalked : kWalkedOdd;
    if (const BkptrGatheredIcon* g = gathered_icon(r->gathered, index)) {
      // Its walk left the "holds references" and text flags as the walk
      // below would.
      const RefRecord* records = r->gathered->records.data();
      add_records(r, records + g->first, records + g->end);
      continue;
    }
    node_set_attr(node, NODE_ATTR_HOLDS_REFERENCES, 1);
    r->own.clear();
    if (!ref_enum_icon_refs(node, gather_ref, &r->own)) {
      r->ok = false;
      continue;
    }
    add_records(r, r->own.data(), r->own.data() + r->own.size());
  }
}

// Puts the counted records in their buckets. Those of one referrer in a
// bucket come in a row and become one: the counts summed (at most 32767),
// marked as found in an expression when one of them was.
void fill_buckets(Rebuild* r) {
  for (int32_t k = 0; k < kKinds; ++k) r->base[k + 1] = r->base[k] + static_cast<uint32_t>(r->counts[k].size());
  r->begins.resize(r->base[kKinds]);
  uint32_t at = 0;
  uint32_t* begin = r->begins.data();
  for (const std::vector<uint32_t>& counts : r->counts) {
    for (const uint32_t count : counts) {
      *begin++ = at;
      at += count;
    }
  }
  r->ends = r->begins;
  r->sorted.resize(at);
  RefRecord* sorted = r->sorted.data();
  const uint32_t* begins = r->begins.data();
  uint32_t* ends = r->ends.data();
  for (const RefRecord& x : r->listed) {
    const uint32_t key = r->base[x.kind - REF_ICON] + static_cast<uint16_t>(x.target);
    const uint32_t end = ends[key];
    if (end != begins[key] && sorted[end - 1].referrer == x.referrer) {
      RefRecord& to = sorted[end - 1];
      to.count = static_cast<int16_t>(std::min<int32_t>(kRefCountLimit, int32_t{to.count} + x.count));
      if (from_expression(x.source)) to.source = x.source;
    } else {
      sorted[end] = x;
      ends[key] = end + 1;
    }
  }
}

// Every target's list, by kind then target. True when all were applied.
bool apply_buckets(int32_t world, Rebuild* r) {
  bool ok = true;
  ListRoom room;
  const RefRecord* sorted = r->sorted.data();
  for (int32_t k = 0; k < kKinds; ++k) {
    for (uint32_t key = r->base[k]; key < r->base[k + 1]; ++key) {
      if (r->begins[key] == r->ends[key]) continue;
      if (!apply_target(world, static_cast<int16_t>(REF_ICON + k), static_cast<uint16_t>(key - r->base[k]),
                        sorted + r->begins[key], sorted + r->ends[key], &r->icons, &room))
        ok = false;
    }
  }
  return ok;
}

}  // namespace

namespace {

// A new list of the entries; false when memory runs out.
bool bkptr_list_of(const BackPointer* first, const BackPointer* end, DynArray* list) {
  if (!wbs_create(list, sizeof(BackPointer), nullptr)) return false;
  for (const BackPointer* entry = first; entry != end; ++entry) {
    if (!wbs_append(list, entry)) {
      wbs_free(list);
      return false;
    }
  }
  return true;
}

// One field of a world list record, copied into the index as it loads.
int32_t bkptr_index_field(uint16_t tag, uint8_t* value, uint16_t length, void* context, MgroupControl*) {
  auto* index = static_cast<BkptrIndex*>(context);
  Entries entries;
  parse_entries(value, length, &entries);
  index->tags.push_back(tag);
  index->starts.push_back(static_cast<uint32_t>(index->entries.size()));
  index->entries.insert(index->entries.end(), entries.begin(), entries.end());
  return 1;
}

// Reads the world's lists of the kind into the index; false when the
// record is damaged.
bool bkptr_index_read(BkptrIndex* index, int32_t world, int32_t kind) {
  *index = BkptrIndex{};
  index->world = world;
  index->kind = kind;
  index->stamp = g_bkptr_changes;
  if (!world_record(world, kind, &index->record)) return false;
  if (index->record) {
    const RecordKey key = ndworld_key(world, index->record);
    index->size = record_get_size(key);
    fg_enumerate(key, bkptr_index_field, index);
  }
  index->starts.push_back(static_cast<uint32_t>(index->entries.size()));
  // A damaged record may repeat a tag; the first one is what a lookup finds.
  bool sorted = std::is_sorted(index->tags.begin(), index->tags.end());
  if (!sorted) {
    std::vector<uint32_t> order(index->tags.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [index](uint32_t a, uint32_t b) { return index->tags[a] < index->tags[b]; });
    BkptrIndex copy = *index;
    copy.tags.clear();
    copy.starts.clear();
    copy.entries.clear();
    for (uint32_t i : order) {
      copy.tags.push_back(index->tags[i]);
      copy.starts.push_back(static_cast<uint32_t>(copy.entries.size()));
      copy.entries.insert(copy.entries.end(), index->entries.begin() + index->starts[i],
                          index->entries.begin() + index->starts[i + 1]);
    }
    copy.starts.push_back(static_cast<uint32_t>(copy.entries.size()));
    *index = std::move(copy);
  }
  return true;
}

// Whether the index still shows the world's lists as stored.
bool bkptr_index_current(const BkptrIndex& index, int32_t world, int32_t kind) {
  if (index.world != world || index.kind != kind || index.stamp != g_bkptr_changes || index.starts.empty()) return false;
  if (!ndworld_is_open(world)) return false;
  const uint16_t record = ndworld_get_slot(world, world_slot(kind));
  if (record != index.record) return false;
  return !record || record_get_size(ndworld_key(world, record)) == index.size;
}

}  // namespace

int32_t bkptr_load_list(int32_t kind, uint32_t target, DynArray* list) {
  if (!list) return 0;
  Entries entries;
  if (!load_entries(kind, target, &entries)) return 0;
  return bkptr_list_of(entries.data(), entries.data() + entries.size(), list) ? 1 : 0;
}

int32_t bkptr_index_load_list(BkptrIndex* index, int32_t kind, uint32_t target, DynArray* list) {
  const int32_t world = ndworld_node_world(target);
  const uint16_t tag = static_cast<uint16_t>(ndworld_node_index(target));
  if (!index || !list || !world_slot(kind) || !tag || !ndworld_is_open(world)) return bkptr_load_list(kind, target, list);
  if (!bkptr_index_current(*index, world, kind) && !bkptr_index_read(index, world, kind)) {
    *index = BkptrIndex{};
    return 0;
  }
  const auto at = std::lower_bound(index->tags.begin(), index->tags.end(), tag);
  const BackPointer* first = index->entries.data();
  const BackPointer* end = first;
  if (at != index->tags.end() && *at == tag) {
    const size_t n = static_cast<size_t>(at - index->tags.begin());
    end = first + index->starts[n + 1];
    first += index->starts[n];
  }
  return bkptr_list_of(first, end, list) ? 1 : 0;
}

uint64_t bkptr_change_count() { return g_bkptr_changes; }

int32_t bkptr_save_list(int32_t kind, uint32_t target, const DynArray* list) {
  return save_entries(kind, target, entries_of(list)) ? 1 : 0;
}

int32_t bkptr_apply_list(int32_t world, const DynArray* list) {
  std::vector<RefRecord> records = records_of(list);
  std::stable_sort(records.begin(), records.end(), by_target_then_referrer);
  return apply_sorted(world, records) ? 1 : 0;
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

namespace {

// One walk of a referrer's places for bkptr_update_list: forwards, the
// matching references to from become to and their places (in the order
// the walk offers them) are noted; backwards, the noted places that hold
// to are given from again.
struct BkptrRedirect {
  uint16_t from = 0;
  uint16_t to = 0;
  uint32_t sources = 0;
  bool back = false;
  uint32_t offered = 0;
  std::vector<uint32_t> changed;  // places of this referrer, ascending
};

int32_t bkptr_redirect_ref(const RefRecord* record, uint16_t* value, void* data) {
  auto* r = static_cast<BkptrRedirect*>(data);
  const uint32_t place = r->offered++;
  if (r->back) {
    if (std::binary_search(r->changed.begin(), r->changed.end(), place) && *value == r->to) *value = r->from;
    return 1;
  }
  const bool wanted = r->sources == 0 || (record->source >= 0 && record->source < 32 &&
                                          (r->sources >> record->source & 1u) != 0);
  if (record->kind == REF_ICON && *value == r->from && wanted) {
    *value = r->to;
    r->changed.push_back(place);
  }
  return 1;
}

struct BkptrReferrer {
  NodeId icon = 0;
  DynArray before{};  // its references before the walk
  DynArray after{};   // and after it
  bool has_before = false;
  bool has_after = false;
  std::vector<uint32_t> changed;
};

void bkptr_walk_back(const BkptrRedirect& pattern, BkptrReferrer& r) {
  if (r.changed.empty()) return;
  BkptrRedirect back = pattern;
  back.back = true;
  back.changed = r.changed;
  ref_enum_icon_refs(r.icon, bkptr_redirect_ref, &back);
}

}  // namespace

int32_t bkptr_update_list(NodeId from, NodeId to, uint32_t sources) {
  if (!node_is_valid(from) || !node_is_valid(to) || from == to) return 0;
  const int32_t world = ndworld_node_world(from);
  if (ndworld_node_world(to) != world) return 0;
  Entries entries;
  if (!load_entries(REF_ICON, from, &entries)) return 0;
  BkptrRedirect pattern;
  pattern.from = static_cast<uint16_t>(ndworld_node_index(from));
  pattern.to = static_cast<uint16_t>(ndworld_node_index(to));
  pattern.sources = sources;
  std::vector<BkptrReferrer> referrers;
  for (const BackPointer& entry : entries) {
    const NodeId icon = ndworld_node(world, entry.referrer);
    if (entry.referrer != pattern.from && node_is_valid(icon)) referrers.push_back(BkptrReferrer{icon});
  }
  auto release = [&referrers]() {
    for (BkptrReferrer& r : referrers) {
      if (r.has_before) wbs_free(&r.before);
      if (r.has_after) wbs_free(&r.after);
    }
  };
  // Every referrer's places first, each taken back when a later one fails.
  size_t walked = 0;
  bool ok = true;
  for (; walked < referrers.size() && ok; ++walked) {
    BkptrReferrer& r = referrers[walked];
    r.has_before = ref_collect_icon_refs(r.icon, &r.before) != 0;
    BkptrRedirect walk = pattern;
    ok = r.has_before && ref_enum_icon_refs(r.icon, bkptr_redirect_ref, &walk) != 0;
    r.changed = std::move(walk.changed);
    if (ok) ok = (r.has_after = ref_collect_icon_refs(r.icon, &r.after) != 0);
  }
  // Then the lists, from each referrer's references before and after.
  size_t listed = 0;
  for (; ok && listed < referrers.size(); ++listed) {
    ok = bkptr_add_icon_refs(referrers[listed].icon, &referrers[listed].before) != 0;
  }
  if (!ok) {
    for (size_t i = 0; i < walked; ++i) bkptr_walk_back(pattern, referrers[i]);
    // The lists already brought forward go back with their referrers.
    for (size_t i = 0; i < listed; ++i) {
      if (referrers[i].has_after) bkptr_add_icon_refs(referrers[i].icon, &referrers[i].after);
    }
  }
  release();
  return ok ? 1 : 0;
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
  return ndgroup_find_prop(icon, NODE_PROP_BACK_POINTERS, &length) && length >= sizeof(BackPointer);
}

void bkptr_update_title_flag(NodeId icon) {
  if (!node_is_valid(icon)) return;
  Entries entries;
  if (!load_entries(REF_ICON, icon, &entries)) entries.clear();
  set_title_flag(icon, entries);
}

int32_t bkptr_rebuild_world(int32_t world) { return bkptr_rebuild_world_gathered(world, nullptr); }

int32_t bkptr_gather_icon_refs(NodeId icon, RefFn fn, void* data, BkptrGathered* gathered) {
  const uint32_t index = ndworld_node_index(icon);
  // One read of the record tells whether the icon is one and gives the walk
  // its type. What is no icon leaves the gathering as it is; in the world
  // being gathered the walk itself finds that out (and keeps nothing).
  const uint8_t* record = node_get_record(icon);
  const int32_t world = ndworld_node_world(icon);
  if (!gathered || !fn || (gathered->world != world && !node_type_is_valid(node_image_type(record)))) {
    bkptr_forget_gathered(icon, gathered);
    return ref_enum_icon_refs_read(icon, record, fn, data);
  }
  if (gathered->world != world) {
    gathered->world = world;
    gathered->records.clear();
    gathered->icons.clear();
    // Room for a reference per icon from the start: the records grow with
    // fewer moves.
    gathered->records.reserve(static_cast<size_t>(std::max(ndworld_capacity(world), 0)));
  }
  const size_t first = gathered->records.size();
  // An icon whose "holds references" flag is 0 is passed over by the walk
  // and kept with no records, its flags as they are: none of its
  // references was renumbered, so a rebuild that looked into it would list
  // old numbers. The walk keeps each reference as the callback leaves it.
  // An icon whose walk does not finish is not kept (what it had before
  // is forgotten); one that finishes has its entry replaced below.
  if (!ref_enum_icon_refs_read(icon, record, fn, data, &gathered->records)) {
    gathered->records.resize(first);
    bkptr_forget_gathered(icon, gathered);
    return 0;
  }
  // Room for every icon of the world at once, not one more per icon.
  if (gathered->icons.size() <= index)
    gathered->icons.resize(std::max<size_t>(index + 1, static_cast<size_t>(std::max(ndworld_capacity(world), 0))));
  gathered->icons[index] = BkptrGatheredIcon{static_cast<uint32_t>(first),
                                             static_cast<uint32_t>(gathered->records.size()), true};
  return 1;
}

void bkptr_forget_gathered(NodeId icon, BkptrGathered* gathered) {
  const uint32_t index = ndworld_node_index(icon);
  if (gathered && gathered->world == ndworld_node_world(icon) && index < gathered->icons.size())
    gathered->icons[index].whole = false;
}

int32_t bkptr_rebuild_world_gathered(int32_t world, const BkptrGathered* gathered) {
  if (!ndworld_is_open(world)) return 0;
  bool ok = true;
  ++g_bkptr_changes;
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
  Rebuild r;
  if (gathered && gathered->world == world) {
    r.gathered = gathered;
    r.listed.reserve(gathered->records.size());
  }
  walk_icons(world, &r);
  fill_buckets(&r);
  if (!apply_buckets(world, &r)) r.ok = false;
  // The walked icons nothing refers to: no title flag and no list. Only
  // they are looked at; a target's list and flag were just set.
  for (uint32_t index = 0; index < r.icons.size(); ++index) {
    if (r.icons[index] != kWalked && r.icons[index] != kWalkedOdd) continue;
    const NodeId icon = ndworld_node(world, index);
    node_set_attr(icon, NODE_ATTR_TITLE_REFERENCED, 0);
    if (bkptr_has_list(icon) && ndgroup_delete_prop(icon, NODE_PROP_BACK_POINTERS) != 0) r.ok = false;
  }
  return ok && r.ok ? 1 : 0;
}
