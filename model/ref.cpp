// Finding, renumbering and collecting the references of an icon.
#include "model/ref.h"

#include <cstring>
#include <utility>
#include <vector>

#include "core/mgroup.h"
#include "core/ndgroup.h"
#include "core/ndlib.h"
#include "core/nodeprop.h"
#include "core/record.h"
#include "model/exprsvc.h"
#include "model/hooks.h"
#include "model/hyperlk.h"
#include "model/node.h"
#include "model/styledtx.h"
#include "platform/pmem.h"

namespace {

constexpr size_t kMotionObjectAt = 0;
constexpr int32_t kResponseMoveObject = 4;
constexpr int32_t kResponseClickObject = 11;
// Type-area byte 3 bit 1 of Display and Interaction icons: the styled text
// of the graphics refers to icons.
constexpr int32_t kRefTextFixedPart = 14;  // opcode, length, stored rectangle
constexpr int16_t kRefRecordCountLimit = 0x7FFF;

// The state of one enumeration.
struct Enum {
  NodeId icon;
  RefFn fn;
  void* data;
  std::vector<RefRecord>* kept = nullptr;  // takes each reference the callback leaves
  // What every record of the walk shares: the referrer (the icon's index),
  // a count of 1, where the walk is (source) and the icon's world.
  RefRecord base{0, 0, 0, 1, 0, 0};
  bool stopped = false;      // the callback answered 0
  bool failed = false;       // a property could not be written
  bool any = false;          // a non-zero reference remained
  bool text_icons = false;   // the graphics' styled text names an icon
  int32_t type = 0;          // the icon's type and response type, which no walk changes
  int32_t response = 0;
};

// offer for a non-zero value.
bool offer_value(Enum* e, int16_t kind, uint16_t* value) {
  RefRecord record = e->base;
  record.kind = kind;
  record.target = static_cast<int16_t>(*value);
  if (!e->fn(&record, value, e->data)) {
    e->stopped = true;
    return false;
  }
  if (*value != 0) {
    e->any = true;
    if (e->kept) {
      record.target = static_cast<int16_t>(*value);
      e->kept->push_back(record);
    }
  }
  return true;
}

// Offers one reference; true to go on. A zero value is no reference.
inline bool offer(Enum* e, int16_t kind, uint16_t* value) { return *value == 0 || offer_value(e, kind, value); }

uint16_t ref_get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void ref_put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
int32_t ref_get32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}
void ref_put32(uint8_t* p, int32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

// A copy of a property's value; empty when absent.
std::vector<uint8_t> read_prop(NodeId icon, uint16_t tag) {
  std::vector<uint8_t> bytes;
  uint16_t length = 0;
  if (uint8_t* value = ndgroup_lock_prop(icon, tag, &length)) {
    bytes.assign(value, value + length);
    ndgroup_unlock_prop(icon, tag, 0, value);
  }
  return bytes;
}

bool write_prop(Enum* e, uint16_t tag, const std::vector<uint8_t>& bytes) {
  if (ndgroup_set_prop(e->icon, tag, bytes.data(), static_cast<uint32_t>(bytes.size())) == 0) return true;
  e->failed = true;
  return false;
}

// How an icon's own fields name icons: a u16 at an offset of a fixed
// property, or the u16 at the start of each 4-byte entry of an array
// property. A value too short for its u16 names nothing, and a part entry
// at the end of an array is not an entry.
constexpr size_t kIconEntry = 4;

bool get_field16(const std::vector<uint8_t>& bytes, size_t offset, uint16_t* value) {
  if (bytes.size() < offset + 2) return false;
  *value = ref_get16(&bytes[offset]);
  return true;
}
size_t icon_entries(const std::vector<uint8_t>& bytes) { return bytes.size() / kIconEntry; }
uint16_t icon_entry(const std::vector<uint8_t>& bytes, size_t n) { return ref_get16(&bytes[n * kIconEntry]); }

// A u16 at an offset of a fixed property.
bool field16(Enum* e, uint16_t tag, size_t offset) {
  std::vector<uint8_t> bytes = read_prop(e->icon, tag);
  uint16_t value = 0;
  if (!get_field16(bytes, offset, &value)) return true;
  uint16_t old = value;
  if (!offer(e, REF_ICON, &value)) return false;
  if (value == old) return true;
  ref_put16(&bytes[offset], value);
  return write_prop(e, tag, bytes);
}

// An array of 4-byte entries whose first u16 is an icon; dropped entries
// leave the array. Only whole entries are read.
bool icon_array(Enum* e, uint16_t tag) {
  std::vector<uint8_t> bytes = read_prop(e->icon, tag);
  const size_t entries = icon_entries(bytes);
  if (entries == 0) return true;
  std::vector<uint8_t> kept;
  bool changed = false;
  for (size_t n = 0; n < entries; ++n) {
    uint16_t value = icon_entry(bytes, n);
    uint16_t old = value;
    if (!offer(e, REF_ICON, &value)) return false;
    if (value != old) changed = true;
    if (old != 0 && value == 0) continue;
    const auto at = static_cast<std::ptrdiff_t>(n * kIconEntry);
    ref_put16(&bytes[static_cast<size_t>(at)], value);
    kept.insert(kept.end(), bytes.begin() + at, bytes.begin() + at + static_cast<std::ptrdiff_t>(kIconEntry));
  }
  return !changed || write_prop(e, tag, kept);
}

int32_t text_ref(int32_t kind, uint16_t* value, void* data) {
  Enum* e = static_cast<Enum*>(data);
  if (kind < REF_ICON || kind > REF_STYLE) return 1;
  uint16_t old = *value;
  if (!offer(e, static_cast<int16_t>(kind), value)) return 0;
  if (kind == REF_ICON && *value != 0 && old != 0) e->text_icons = true;
  return 1;
}

// Styled text in a property.
bool text_prop(Enum* e, uint16_t tag) {
  std::vector<uint8_t> bytes = read_prop(e->icon, tag);
  if (bytes.empty()) return true;
  e->base.source = REF_SOURCE_TEXT;
  bool text_icons = e->text_icons;
  int32_t changed = styledtx().edpack_renumber(bytes.data(), static_cast<int32_t>(bytes.size()), text_ref, e);
  e->text_icons = text_icons;  // the flag speaks of the graphics only
  if (e->stopped) return false;
  return !changed || write_prop(e, tag, bytes);
}

// Compiled expressions: the variable and function ids of the instructions
// are offered; the token copy (walked only after a change) takes the same
// renumbering, so that the text printed back names the same things.
struct ExprWalk {
  Enum* e;
  const uint8_t* tokens;  // start of the token copy inside the locked block
  std::vector<std::pair<uint32_t, uint16_t>> renamed;  // (kind << 16 | old, new)
};

void remember(ExprWalk* w, int16_t kind, uint16_t old, uint16_t now) {
  if (old != now) w->renamed.emplace_back((static_cast<uint32_t>(kind) << 16) | old, now);
}

void rename(const ExprWalk* w, int16_t kind, uint8_t* at) {
  const uint32_t key = (static_cast<uint32_t>(kind) << 16) | ref_get16(at);
  for (const auto& [old, now] : w->renamed) {
    if (old == key) {
      ref_put16(at, now);
      return;
    }
  }
}

// Offers the u16 id at `at` of an instruction and writes back what the
// callback made of it, remembered for the token copy.
[[gnu::always_inline]] inline bool renumber(ExprWalk* w, int16_t kind, uint8_t* at) {
  const uint16_t old = ref_get16(at);
  uint16_t value = old;
  if (!offer(w->e, kind, &value)) return false;
  if (value != old) {
    remember(w, kind, old, value);
    ref_put16(at, value);
  }
  return true;
}

int32_t expression_id(int32_t kind, void* id, void* data) {
  ExprWalk* w = static_cast<ExprWalk*>(data);
  uint8_t* at = static_cast<uint8_t*>(id);
  const bool in_tokens = w->tokens && at >= w->tokens;
  if (kind == MODEL_EVAL_ID_FUNCTION) {
    if (in_tokens) rename(w, REF_FUNCTION, at);
    return in_tokens || renumber(w, REF_FUNCTION, at) ? 1 : 0;
  }
  // A VariableRef: icon index, then the variable.
  if (in_tokens) {
    rename(w, REF_VARIABLE, at + 2);
    rename(w, REF_ICON, at);
    return 1;
  }
  return renumber(w, REF_VARIABLE, at + 2) && renumber(w, REF_ICON, at) ? 1 : 0;
}

// The icon's property list read in place, valid until anything may have
// changed it.
struct ListView {
  const uint8_t* list;
  uint32_t size;
};

// The value is walked in a copy taken from the property list in place (no
// block is made for it): the callback may change the list. It is stored
// back only when an id changed. A caller that has the list in view and
// changed nothing since passes it, which saves looking the list up again.
bool expression_prop(Enum* e, uint16_t tag, const ListView* view) {
  uint16_t length = 0;
  const uint8_t* value = nullptr;
  if (!view) {
    value = ndgroup_find_prop(e->icon, tag, &length);
  } else if (const uint8_t* entry = mgroup_find(view->list, view->size, tag)) {
    length = static_cast<uint16_t>(entry[2] | entry[3] << 8);
    value = entry + 4;
  }
  if (!value) return true;
  const size_t size = length;
  // Most compiled expressions fit the buffer on the stack.
  uint8_t small[512];
  std::vector<uint8_t> large;
  uint8_t* bytes = small;
  if (size > sizeof small) {
    large.resize(size);
    bytes = large.data();
  }
  std::memcpy(bytes, value, size);
  e->base.source = (tag <= 1999 || tag == 2999) ? REF_SOURCE_EXPRESSION : REF_SOURCE_CONTENT;
  ExprWalk w{e, nullptr, {}};
  if (size >= static_cast<size_t>(MODEL_EV_BLOCK_HEADER_SIZE)) {
    const uint16_t token_offset = ref_get16(bytes + MODEL_EV_BLOCK_TOKEN_OFFSET_AT);
    if (token_offset != 0 && token_offset < size) w.tokens = bytes + token_offset;
  }
  // A damaged block holds no references; only a stop by the callback fails.
  int32_t changed = 0;
  exprsvc().eval_relocate_bytes(bytes, size, expression_id, &w, &changed);
  if (e->stopped) return false;
  if (changed && ndgroup_set_prop(e->icon, tag, bytes, static_cast<uint32_t>(size)) != 0) {
    e->failed = true;
    return false;
  }
  return true;
}

// Trigger lists: a 12-byte header, then 6-byte entries {i16 kind, i32 id}.
int16_t trigger_ref_kind(int16_t trigger) {
  switch (trigger) {
    case 1:
      return REF_VARIABLE;
    case 17:
      return REF_FUNCTION;
    case 2:
    case 4:
    case 5:
    case 13:
    case 16:
    case 21:
    case 22:
      return REF_ICON;
    default:
      return 0;
  }
}

bool trigger_prop(Enum* e, uint16_t tag) {
  std::vector<uint8_t> bytes = read_prop(e->icon, tag);
  constexpr size_t kHeader = 12, kEntry = 6;
  if (bytes.size() < kHeader || (bytes.size() - kHeader) % kEntry != 0) return true;
  e->base.source = (tag <= 3999 || tag == 4999) ? REF_SOURCE_TRIGGERS : REF_SOURCE_CONTENT_TRIGGERS;
  std::vector<uint8_t> kept(bytes.begin(), bytes.begin() + kHeader);
  bool changed = false;
  uint32_t mask = 0;
  for (size_t at = kHeader; at < bytes.size(); at += kEntry) {
    const int16_t trigger = static_cast<int16_t>(ref_get16(&bytes[at]));
    const int32_t id = ref_get32(&bytes[at + 2]);
    const int16_t kind = trigger_ref_kind(trigger);
    if (kind != 0 && id > 0 && id <= 0xFFFF) {
      uint16_t value = static_cast<uint16_t>(id);
      if (!offer(e, kind, &value)) return false;
      if (value != id) {
        changed = true;
        if (value == 0) continue;
        ref_put32(&bytes[at + 2], value);
      }
    }
    if (trigger >= 0 && trigger < 32) mask |= 1u << trigger;
    kept.insert(kept.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                bytes.begin() + static_cast<std::ptrdiff_t>(at + kEntry));
  }
  if (!changed) return true;
  if (kept.size() == kHeader) kept.clear();  // no entry left: no list
  else ref_put32(&kept[8], static_cast<int32_t>(mask));
  return write_prop(e, tag, kept);
}

// The graphics display list: every text element's styled text.
struct GraphicsWalk {
  Enum* e;
  bool changed;
};

int32_t text_element(uint8_t* element, int32_t element_length, void* data) {
  GraphicsWalk* g = static_cast<GraphicsWalk*>(data);
  if (element_length < kRefTextFixedPart) return 0;
  Enum* e = g->e;
  e->base.source = REF_SOURCE_TEXT;
  if (styledtx().edpack_renumber(element + kRefTextFixedPart, element_length - kRefTextFixedPart, text_ref, e))
    g->changed = true;
  return e->stopped ? 1 : 0;
}

bool graphics(Enum* e) {
  if (e->type != NODE_DISPLAY && e->type != NODE_INTERACTION) return true;
  if (ndlib_get_link(e->icon) != 0) return true;  // the library icon's graphics
  const uint16_t number = node_get_graphics_record(e->icon);
  if (!number) return true;
  const int32_t world = ndworld_node_world(e->icon);
  const RecordKey key = ndworld_key(world, number);
  MemHandle list = record_load(key);
  if (!list) return true;  // no readable graphics: nothing to find
  GraphicsWalk g{};
  g.e = e;
  bool ok = true;
  model_hooks.pig_walk_text_elements(list, world, text_element, &g);
  if (e->stopped) ok = false;
  if (ok && g.changed && ndworld_holds_record(world, number)) {
    e->failed = true;  // a graphics number naming another structure's record: never written
    ok = false;
  }
  if (ok && g.changed) {
    // Stored again from a copy: the cache keeps the loaded block.
    const size_t size = pmem_size(list);
    MemHandle copy = pmem_alloc(size, PMEM_MOVABLE);
    if (copy) {
      PmemLock from(list), to(copy);
      std::memcpy(to.data(), from.data(), size);
    }
    record_release(key, 0);
    list = 0;
    if (!copy || record_write(key, copy, static_cast<int32_t>(size)) != 0) {
      if (copy) pmem_free(copy);
      e->failed = true;
      ok = false;
    } else {
      record_release(key, 0);
    }
  }
  if (list) record_release(key, 0);
  return ok;
}

// Tags in list order, on the stack for an icon of usual size.
class TagList {
 public:
  void add(uint16_t tag) {
    if (count_ < kRoom) small_[count_] = tag;
    else more_.push_back(tag);
    ++count_;
  }
  size_t size() const { return count_; }
  uint16_t operator[](size_t i) const { return i < kRoom ? small_[i] : more_[i - kRoom]; }

 private:
  static constexpr size_t kRoom = 8;
  uint16_t small_[kRoom];
  std::vector<uint16_t> more_;
  size_t count_ = 0;
};

// The tags of the icon's properties in the two expression ranges. They are
// all taken before any property is read or written (which may move the
// chunk), so the list is read in place; the view of it is returned.
ListView expression_tags(NodeId icon, TagList* expressions, TagList* triggers) {
  ListView view{nullptr, 0};
  view.list = ndgroup_get_plist_ptr(icon, &view.size);
  for (int32_t n = 1;; ++n) {
    uint16_t tag = mgroup_tag_at(view.list, view.size, n);
    if (tag == 0) break;
    if (tag >= 1000 && tag <= 2999) expressions->add(tag);
    if (tag >= 3000 && tag <= 4999) triggers->add(tag);
  }
  return view;
}

bool walk_places(Enum* e) {
  const NodeId icon = e->icon;
  const int32_t type = e->type;
  e->base.source = REF_SOURCE_FIELD;
  if (type == NODE_MOTION && !field16(e, NODE_PROP_MOTION_OBJECT, kMotionObjectAt)) return false;
  if (type == NODE_ERASE && !icon_array(e, NODE_PROP_ERASE_LIST)) return false;
  if (type == NODE_INTERACTION && !text_prop(e, NODE_PROP_INTERACTION_TEXT)) return false;
  e->base.source = REF_SOURCE_FIELD;
  if (type == NODE_VIDEO && !field16(e, NODE_PROP_VIDEO_OVERLAY, 2)) return false;
  if (type == NODE_NAVIGATE) {
    e->base.source = REF_SOURCE_NAVIGATION;
    uint16_t value = static_cast<uint16_t>(ndworld_node_index(hyperlk_get_target(icon)));
    const uint16_t old = value;
    if (!offer(e, REF_ICON, &value)) return false;
    if (value != old) hyperlk_set_target(icon, value ? ndworld_node(ndworld_node_world(icon), value) : 0);
    e->base.source = REF_SOURCE_FIELD;
  }
  const int32_t response = e->response;
  if (response == kResponseMoveObject && !icon_array(e, NODE_PROP_MOVE_OBJECTS)) return false;
  if (response == kResponseClickObject && !icon_array(e, NODE_PROP_CLICK_OBJECTS)) return false;
  TagList expressions, triggers;
  const ListView view = expression_tags(icon, &expressions, &triggers);
  // Only the first expression finds the list as it was viewed: a callback
  // or a write may have changed it since.
  for (size_t n = 0; n < expressions.size(); ++n) {
    if (!expression_prop(e, expressions[n], n == 0 ? &view : nullptr)) return false;
  }
  for (size_t n = 0; n < triggers.size(); ++n) {
    if (!trigger_prop(e, triggers[n])) return false;
  }
  // Only displays and interactions have graphics of their own.
  return (type != NODE_DISPLAY && type != NODE_INTERACTION) || graphics(e);
}

void merge_counts(void* new_element, void* existing, uint32_t) {
  RefRecord* to = static_cast<RefRecord*>(existing);
  const RefRecord* from = static_cast<const RefRecord*>(new_element);
  const int32_t sum = static_cast<int32_t>(to->count) + from->count;
  to->count = static_cast<int16_t>(sum > kRefRecordCountLimit ? kRefRecordCountLimit : sum);
}

int32_t collect(const RefRecord* record, uint16_t* value, DynArray* list, uint32_t key) {
  if (!list || !record || !value) return 0;
  RefRecord copy = *record;
  copy.target = static_cast<int16_t>(*value);
  return wbs_insert_sorted(list, &copy, merge_counts, key) != 0 ? 1 : 0;
}

}  // namespace

int32_t ref_enum_icon_refs(NodeId icon, RefFn fn, void* data) {
  return ref_enum_icon_refs_read(icon, node_get_record(icon), fn, data);
}

int32_t ref_enum_icon_refs_read(NodeId icon, const uint8_t* record, RefFn fn, void* data, std::vector<RefRecord>* kept) {
  if (!fn) return 0;
  // The type and response type from the one read of the record.
  const int32_t type = node_image_type(record);
  const int32_t response = node_image_response_type(record);
  if (!node_type_is_valid(type)) return 0;
  if (node_get_attr(icon, NODE_ATTR_HOLDS_REFERENCES) == 0) return 1;
  Enum e{icon, fn, data};
  e.kept = kept;
  e.base.referrer = static_cast<int16_t>(ndworld_node_index(icon));
  e.base.world = static_cast<int16_t>(ndworld_node_world(icon));
  e.type = type;
  e.response = response;
  const bool whole = walk_places(&e);
  if (!whole) return 0;
  // The flag is 1 already (a plain bit beside the record): only a walk
  // that found no reference changes it.
  if (!e.any) node_set_attr(icon, NODE_ATTR_HOLDS_REFERENCES, 0);
  if (type == NODE_DISPLAY || type == NODE_INTERACTION)
    node_set_attr(icon, NODE_ATTR_REFERS_TO_ICONS, e.text_icons ? 1 : 0);
  return 1;
}

int16_t ref_get_motion_object(NodeId icon) {
  uint16_t value = 0;
  get_field16(read_prop(icon, NODE_PROP_MOTION_OBJECT), kMotionObjectAt, &value);
  return static_cast<int16_t>(value);
}

int32_t ref_count_erase_list(NodeId icon) {
  const std::vector<uint8_t> bytes = read_prop(icon, NODE_PROP_ERASE_LIST);
  int32_t count = 0;
  for (size_t n = 0; n < icon_entries(bytes); ++n) count += icon_entry(bytes, n) != 0 ? 1 : 0;
  return count;
}

int32_t ref_new_list(DynArray* list) { return list && wbs_create(list, sizeof(RefRecord), nullptr) ? 1 : 0; }

int32_t ref_collect_ref(const RefRecord* record, uint16_t* value, void* list) {
  return collect(record, value, static_cast<DynArray*>(list), wbs_key_spec(WBS_KEY_U32, 0));
}

int32_t ref_collect_ref_by_referrer(const RefRecord* record, uint16_t* value, void* list) {
  return collect(record, value, static_cast<DynArray*>(list), wbs_key_spec(WBS_KEY_THREE_U16, 0));
}

int32_t ref_collect_icon_refs(NodeId icon, DynArray* list) {
  if (!list || !ref_new_list(list)) return 0;
  if (ref_enum_icon_refs(icon, ref_collect_ref, list)) return 1;
  wbs_free(list);
  return 0;
}
