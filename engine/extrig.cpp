// Trigger lists: building a list from a compiled expression, and the
// conversion of the other platform's byte order; and the run-time trigger
// records. See extrig.h.
#include "engine/extrig.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "core/mem32.h"
#include "core/ndgroup.h"
#include "core/ndworld.h"
#include "core/rmfmt.h"
#include "core/set.h"
#include "core/swap.h"
#include "engine/ex.h"
#include "engine/exdata.h"
#include "engine/exeval.h"
#include "engine/exrec.h"
#include "engine/extask.h"
#include "engine/extrace.h"
#include "engine/exvar.h"
#include "engine/key.h"
#include "model/clib.h"
#include "model/node.h"
#include "script/ev_extrn.h"
#include "script/ev_sfunc.h"
#include "script/evalrun.h"
#include "script/sysvar.h"
#include "script/var.h"

namespace {

int16_t extrig_get16s(const uint8_t* p) { return static_cast<int16_t>(rmfmt_get16(p)); }

// The work block: the builder's 36-byte header (nothing of it is kept),
// then the list as it will be stored. Full means that one more entry would
// end at or beyond the block's end, which leaves room for 99 entries.
constexpr uint32_t kWorkHeaderSize = 36;
constexpr uint32_t kWorkBlockSize = 648;
constexpr uint32_t kFirstEntry = kWorkHeaderSize + EXTRIG_HEADER_SIZE;
static_assert((kWorkBlockSize - 1 - kFirstEntry) / EXTRIG_ENTRY_SIZE == EXTRIG_MAX_ENTRIES,
              "the work block holds 99 entries");

// The row parameter that stands for the icon a reference names.
constexpr int32_t kReferencedIcon = -1;

struct Builder {
  NodeId owner;
  uint8_t* work;
  uint32_t used;  // bytes of the work block in use
};

// Whether every event that matches the new entry also matches the old one,
// so that the new entry adds nothing.
bool covers(int16_t old_kind, int32_t old_id, int16_t kind, int32_t id) {
  if (old_kind != kind) return false;
  if (old_id == id || old_id == 0) return true;
  return (kind == EXTRIG_KIND_MODIFIER_KEY || kind == EXTRIG_KIND_KEY) && id == EXTRIG_KEY_CONTROL &&
         old_id == EXTRIG_KEY_COMMAND;
}

void add_entry(Builder* b, int16_t kind, int32_t id) {
  if (kind < 0 || kind >= 32) return;  // no mask bit for it; the table has none such
  for (uint32_t at = kFirstEntry; at < b->used; at += EXTRIG_ENTRY_SIZE) {
    const uint8_t* e = b->work + at;
    if (covers(extrig_get16s(e), static_cast<int32_t>(rmfmt_get32(e + 2)), kind, id)) return;
  }
  if (b->used + EXTRIG_ENTRY_SIZE >= kWorkBlockSize) return;
  uint8_t* e = b->work + b->used;
  rmfmt_put16(e, static_cast<uint16_t>(kind));
  rmfmt_put32(e + 2, static_cast<uint32_t>(id));
  b->used += EXTRIG_ENTRY_SIZE;

  uint8_t* header = b->work + kWorkHeaderSize;
  if (kind == EXTRIG_KIND_INTERVAL) {
    const auto smallest = static_cast<int32_t>(rmfmt_get32(header + 4));
    if (smallest == 0 || id < smallest) rmfmt_put32(header + 4, static_cast<uint32_t>(id));
  }
  rmfmt_put32(header + 8, rmfmt_get32(header + 8) | 1u << kind);
}

void add_variable(Builder* b, const VariableRef& ref) {
  const int32_t id_class = var_get_id_class(ref.id);
  if (id_class == 1 || id_class == 3) {
    add_entry(b, EXTRIG_KIND_VARIABLE, ref.id);
    return;
  }
  SysVarRecord row;
  if (id_class != 2 || !sysvar_get_record(ref.id, &row)) return;
  int16_t kind = row.trigger_kind;
  int32_t id = row.trigger_param;
  if (kind != 0) {
    if (id == kReferencedIcon) {
      // An "@" reference names an icon of the expression's own file.
      if (ref.icon != 0) {
        id = static_cast<int32_t>(ndworld_node(ndworld_node_world(b->owner), static_cast<uint16_t>(ref.icon)));
      } else if ((row.flags & SYSVAR_ICON_KIND_MASK) == SYSVAR_ICON_ANY) {
        id = static_cast<int32_t>(b->owner);
      } else {
        id = 0;
      }
    }
    add_entry(b, kind, id);
  }
  // A settable system variable is also its own dependency: assigning it
  // announces a variable change.
  if ((row.flags & SYSVAR_SETTABLE) && !(kind == EXTRIG_KIND_VARIABLE && id == ref.id)) {
    add_entry(b, EXTRIG_KIND_VARIABLE, ref.id);
  }
}

// Never stops the walk: once the list is full the remaining ids are only
// skipped, so a walk result of 0 always means a damaged block.
int32_t collect_id(int32_t kind, void* id, void* data) {
  auto* b = static_cast<Builder*>(data);
  const auto* p = static_cast<const uint8_t*>(id);
  if (kind == EVAL_ID_FUNCTION) {
    const FunctionId function = extrig_get16s(p);
    if (ev_sfunc_is_trigger_function(function)) add_entry(b, EXTRIG_KIND_FUNCTION, function);
  } else if (kind == EVAL_ID_VARIABLE) {
    add_variable(b, VariableRef{extrig_get16s(p), extrig_get16s(p + 2)});
  }
  return 1;
}

}  // namespace

ErrorCode extrig_swap_trigger_list(uint8_t* list, uint32_t length) {
  if (!swap_is_enabled()) return 0;
  if (!list || length < EXTRIG_HEADER_SIZE || (length - EXTRIG_HEADER_SIZE) % EXTRIG_ENTRY_SIZE != 0) {
    return ERR_FILE_DAMAGED;
  }
  swap_longs(list, 3);
  for (uint32_t at = EXTRIG_HEADER_SIZE; at < length; at += EXTRIG_ENTRY_SIZE) {
    uint8_t* entry = list + at;
    swap_short(entry);
    swap_long(entry + 2);
    const auto kind = static_cast<int16_t>(entry[0] | entry[1] << 8);
    if (kind == EXTRIG_KIND_MODIFIER_KEY || kind == EXTRIG_KIND_KEY) {
      rmfmt_put32(entry + 2, static_cast<uint32_t>(key_translate_other_platform(static_cast<int32_t>(rmfmt_get32(entry + 2)))));
    }
  }
  return 0;
}

ErrorCode extrig_build_trigger_list(NodeId owning_icon, MemHandle compiled, MemHandle* out, uint32_t* length) {
  *out = 0;
  *length = 0;
  if (!compiled) return 0;  // no expression: nothing to depend on
  MemHandle work = mem32_alloc(kWorkBlockSize, MEM32_MOVABLE | MEM32_ZEROINIT);
  if (!work) return ERR_OUT_OF_MEMORY;
  uint32_t list_length = 0;
  bool sound = false;
  {
    PmemLock lock(work);
    Builder builder{owning_icon, lock.data(), kFirstEntry};
    sound = eval_walk_ids(compiled, collect_id, &builder) != 0;
    if (sound && builder.used > kFirstEntry) {
      // Drop the work header; the list's first word stays 0.
      list_length = builder.used - kWorkHeaderSize;
      std::memmove(builder.work, builder.work + kWorkHeaderSize, list_length);
    }
  }
  if (!sound || list_length == 0) {
    mem32_free(work);
    return sound ? 0 : ERR_FILE_DAMAGED;
  }
  if (!mem32_resize(work, static_cast<int32_t>(list_length), 0)) {
    mem32_free(work);
    return ERR_OUT_OF_MEMORY;
  }
  *out = work;
  *length = list_length;
  return 0;
}

namespace {

// The end record's action, and that of a freed record.
constexpr int32_t kExtrigEndAction = 1;
constexpr int32_t kExtrigFreed = 0;
constexpr uint32_t kExtrigRecordHeader = sizeof(TriggerRecord);
// The saved state keeps the used and allocated sizes in 16 bits.
constexpr uint32_t kExtrigMaxTable = 0xFFFF;
// Stored lists are numbered after their property.
constexpr int32_t kExtrigListOffset = 2000;
constexpr uint16_t kExtrigStateBits = 0xF;
// The icon entries that name an icon of the expression's own file.
constexpr int16_t kExtrigIconKinds[] = {2, 4, 5, 13, 16, 21, 22};
constexpr int16_t kExtrigKindWithin = 16;  // the flow entered or left an icon
// The deleted icons of an icon notice: a set of node indexes of the piece.
constexpr int32_t kExtrigNoticeSet = 12;
constexpr int32_t kExtrigPieceWorld = 1;

struct ExtrigTable {
  MemHandle table = 0;
  int32_t record = 0;
  uint32_t used = 0;       // bytes up to the end of the end record
  uint32_t allocated = 0;  // the block's size
  uint32_t mask = 0;       // kinds present in live records (at least)
  bool pass_asked = false;
  bool compact_due = false;
  int32_t depth = 0;  // walks in progress
  // Rises whenever the table is forgotten: a walk or a firing that sees it
  // change (an action that ended the run) touches nothing more.
  uint32_t generation = 0;
  ExtrigAction actions[EXTRIG_LAST_ACTION + 1] = {};
};
ExtrigTable g_extrig;

bool extrig_valid_action(int32_t action) { return action >= EXTRIG_FIRST_ACTION && action <= EXTRIG_LAST_ACTION; }
bool extrig_has_kind(uint32_t mask, int32_t kind) { return kind >= 0 && kind < 32 && (mask >> kind & 1u); }

// The record at an offset; the address holds only until the next call out.
TriggerRecord* extrig_at(uint32_t offset) {
  return reinterpret_cast<TriggerRecord*>(static_cast<uint8_t*>(pmem_address(g_extrig.table)) + offset);
}
TriggerEntry* extrig_entry(uint32_t offset, int32_t n) {
  return reinterpret_cast<TriggerEntry*>(static_cast<uint8_t*>(pmem_address(g_extrig.table)) + offset +
                                         kExtrigRecordHeader + EXTRIG_ENTRY_SIZE * static_cast<uint32_t>(n));
}
int32_t extrig_entry_count(const TriggerRecord* r) {
  return static_cast<int32_t>((static_cast<uint32_t>(r->size) - kExtrigRecordHeader) / EXTRIG_ENTRY_SIZE);
}

// An event (kind, id) against a stored entry: what an entry covers, and an
// event id 0 matches every entry of its kind.
bool extrig_entry_matches(int32_t kind, int32_t id, const TriggerEntry* e) {
  if (e->kind != kind) return false;
  return id == 0 || covers(e->kind, e->id, e->kind, id);
}
bool extrig_record_matches(uint32_t offset, int32_t kind, int32_t id) {
  const TriggerRecord* r = extrig_at(offset);
  if (!extrig_has_kind(r->mask, kind)) return false;
  const int32_t n = extrig_entry_count(r);
  for (int32_t i = 0; i < n; ++i) {
    if (extrig_entry_matches(kind, id, extrig_entry(offset, i))) return true;
  }
  return false;
}

// Visits the offset of every live record in table order, records appended
// meanwhile included, with the walk depth raised (so nothing moves).
template <typename Visit>
void extrig_walk(Visit visit) {
  if (!g_extrig.table) return;
  const uint32_t generation = g_extrig.generation;
  ++g_extrig.depth;
  for (uint32_t offset = 0; offset + kExtrigRecordHeader <= g_extrig.used;) {
    const TriggerRecord* r = extrig_at(offset);
    if (r->action == kExtrigEndAction) break;
    if (r->action != kExtrigFreed) visit(offset);
    if (g_extrig.generation != generation) break;
    offset += static_cast<uint32_t>(extrig_at(offset)->size);
  }
  --g_extrig.depth;
}

// The offset of the live record of the pair, or -1.
int64_t extrig_find(NodeId icon, int16_t property) {
  if (!g_extrig.table) return -1;
  for (uint32_t offset = 0; offset + kExtrigRecordHeader <= g_extrig.used;) {
    const TriggerRecord* r = extrig_at(offset);
    if (r->action == kExtrigEndAction) break;
    if (r->action != kExtrigFreed && r->icon == icon && r->property == property) return offset;
    offset += static_cast<uint32_t>(r->size);
  }
  return -1;
}

void extrig_rebuild_mask() {
  g_extrig.mask = 0;
  extrig_walk([](uint32_t offset) { g_extrig.mask |= extrig_at(offset)->mask; });
}

// Grows the table to hold need bytes (with the growth slack); false when
// it cannot (the table is unchanged).
bool extrig_grow(uint32_t need) {
  if (need <= g_extrig.allocated) return true;
  if (need > kExtrigMaxTable) return false;
  const uint32_t size = std::min(need + EXTRIG_TABLE_GROWTH, kExtrigMaxTable);
  if (!mem32_resize(g_extrig.table, static_cast<int32_t>(size), MEM32_MOVABLE | MEM32_ZEROINIT)) return false;
  g_extrig.allocated = size;
  return true;
}

void extrig_make_spare() {
  if (g_extrig.table) extrig_grow(g_extrig.used + EXTRIG_WALK_SPARE);
}

ScriptValue extrig_last_of(uint32_t offset) {
  ScriptValue value;
  std::memcpy(&value, &extrig_at(offset)->last, sizeof value);
  return value;
}

void extrig_drop_last(uint32_t offset) {
  TriggerRecord* r = extrig_at(offset);
  if (r->flags & EXTRIG_HAS_LAST) {
    ScriptValue last = extrig_last_of(offset);
    eval_free_value(&last);
  }
  r = extrig_at(offset);
  std::memset(reinterpret_cast<uint8_t*>(r) + offsetof(TriggerRecord, last), 0, sizeof(ScriptValue));
  r->flags = static_cast<uint16_t>(r->flags & ~EXTRIG_HAS_LAST);
}

// Takes the value (storage and all) as the record's last value.
void extrig_keep_last(uint32_t offset, const ScriptValue& value) {
  extrig_drop_last(offset);
  TriggerRecord* r = extrig_at(offset);
  std::memcpy(reinterpret_cast<uint8_t*>(r) + offsetof(TriggerRecord, last), &value, sizeof value);
  r->flags |= EXTRIG_HAS_LAST;
}

// Whether a live record other than the one at skip holds a kind-16 entry
// that an event for the icon matches.
bool extrig_icon_still_watched(NodeId icon, uint32_t skip) {
  bool held = false;
  extrig_walk([&](uint32_t offset) {
    if (!held && offset != skip) held = extrig_record_matches(offset, kExtrigKindWithin, static_cast<int32_t>(icon));
  });
  return held;
}

void extrig_free_at(uint32_t offset) {
  if (extrig_at(offset)->action == kExtrigFreed) return;
  g_extrig.compact_due = true;
  extrig_drop_last(offset);
  TriggerRecord* r = extrig_at(offset);
  r->action = kExtrigFreed;
  r->flags = static_cast<uint16_t>(r->flags & ~EXTRIG_PENDING);
  if (!extrig_has_kind(r->mask, kExtrigKindWithin)) return;
  const int32_t n = extrig_entry_count(r);
  for (int32_t i = 0; i < n; ++i) {
    const TriggerEntry e = *extrig_entry(offset, i);
    const auto icon = static_cast<NodeId>(e.id);
    if (e.kind != kExtrigKindWithin || icon == 0 || !node_is_valid(icon)) continue;
    if (!extrig_icon_still_watched(icon, offset)) exdata_clear_bits(icon, EXDATA_HAS_TRIGGERS);
  }
}

void extrig_free_all() {
  extrig_walk([](uint32_t offset) { extrig_free_at(offset); });
}

// Slides the live records down over the freed ones; only when no walk is on.
void extrig_compact() {
  if (g_extrig.depth != 0 || !g_extrig.table) return;
  uint8_t* bytes = static_cast<uint8_t*>(pmem_address(g_extrig.table));
  uint32_t to = 0;
  for (uint32_t from = 0; from + kExtrigRecordHeader <= g_extrig.used;) {
    const TriggerRecord* r = extrig_at(from);
    const auto size = static_cast<uint32_t>(r->size);
    const bool end = r->action == kExtrigEndAction;
    if (r->action != kExtrigFreed) {
      if (to != from) std::memmove(bytes + to, bytes + from, size);
      to += size;
    }
    if (end) break;
    from += size;
  }
  if (to < g_extrig.used) std::memset(bytes + to, 0, g_extrig.used - to);
  g_extrig.used = to;
  g_extrig.compact_due = false;
}

// Fires the record at the offset. The evaluation and the action may
// register and free records, this one included: only the offset is held
// across them, and nothing moves while the depth is raised.
void extrig_fire_at(uint32_t offset) {
  const TriggerRecord* r = extrig_at(offset);
  if (!extrig_valid_action(r->action) || (r->flags & (EXTRIG_SUSPENDED | EXTRIG_RUNNING))) return;
  const NodeId icon = r->icon;
  const NodeId resolved = r->resolved;
  const int16_t property = r->property;
  const int32_t action = r->action;
  const uint32_t generation = g_extrig.generation;
  ++g_extrig.depth;
  ScriptValue value;
  sysvar_set_context_icon(icon);
  exeval_evaluate(resolved, static_cast<uint16_t>(property), &value);
  sysvar_set_context_icon(0);
  const bool gone = g_extrig.generation != generation;
  r = gone ? nullptr : extrig_at(offset);
  if (r && (r->flags & EXTRIG_LOGICAL)) eval_truth(&value);
  bool unchanged = !r || r->action == kExtrigFreed;  // the evaluation freed it
  if (!unchanged && (r->flags & EXTRIG_HAS_LAST)) {
    const ScriptValue last = extrig_last_of(offset);
    unchanged = eval_values_equal(&value, &last);
  }
  if (unchanged) {
    eval_free_value(&value);
    --g_extrig.depth;
    return;
  }
  // The last value owns its storage, whatever the evaluation gave.
  ScriptValue copy;
  eval_clear_value(&copy);
  eval_copy_value(&copy, &value);
  eval_free_value(&value);
  extrig_at(offset)->flags |= EXTRIG_RUNNING;
  if (ExtrigAction routine = g_extrig.actions[action]) routine(icon, property, &copy);
  if (g_extrig.generation != generation) {
    eval_free_value(&copy);
    --g_extrig.depth;
    return;
  }
  TriggerRecord* after = extrig_at(offset);
  after->flags = static_cast<uint16_t>(after->flags & ~EXTRIG_RUNNING);
  if (after->action != kExtrigFreed) {
    extrig_keep_last(offset, copy);
  } else {
    eval_free_value(&copy);
  }
  --g_extrig.depth;
}

// Whether a kind-1 entry's variable was marked changed (id 0: any).
bool extrig_variable_changed(int32_t id) {
  if (id == 0) return true;
  return id > 0 && id <= INT16_MAX && exvar_is_changed(static_cast<VarId>(id)) != 0;
}

// Marks pending every live record with a kind-1 entry naming a changed
// variable; the OR of the live records' flags.
uint16_t extrig_mark_changed_variables() {
  uint16_t flags = 0;
  extrig_walk([&flags](uint32_t offset) {
    TriggerRecord* r = extrig_at(offset);
    if (!(r->flags & EXTRIG_PENDING) && extrig_has_kind(r->mask, EXTRIG_KIND_VARIABLE)) {
      const int32_t n = extrig_entry_count(r);
      for (int32_t i = 0; i < n; ++i) {
        const TriggerEntry* e = extrig_entry(offset, i);
        if (e->kind == EXTRIG_KIND_VARIABLE && extrig_variable_changed(e->id)) {
          r->flags |= EXTRIG_PENDING;
          break;
        }
      }
    }
    flags |= r->flags;
  });
  return flags;
}

// The routine of the trigger check task: (icon, property).
int32_t extrig_check_task(NodeId icon, int32_t property) {
  if (property < INT16_MIN || property > INT16_MAX) return 0;
  return extrig_fire_property(icon, static_cast<int16_t>(property));
}

// A stored list is a header and whole entries, at most as many as the
// builder makes.
bool extrig_list_is_whole(uint16_t length) {
  return length >= EXTRIG_HEADER_SIZE && (length - EXTRIG_HEADER_SIZE) % EXTRIG_ENTRY_SIZE == 0 &&
         (length - EXTRIG_HEADER_SIZE) / EXTRIG_ENTRY_SIZE <= EXTRIG_MAX_ENTRIES;
}

// Appends the record (header and the list's entries) before the end
// record: its offset, or -1 when the table cannot grow.
int64_t extrig_append(const TriggerRecord& header, const uint8_t* entries) {
  const auto size = static_cast<uint32_t>(header.size);
  if (!extrig_grow(g_extrig.used + size)) return -1;
  const uint32_t offset = g_extrig.used - kExtrigRecordHeader;
  uint8_t* bytes = static_cast<uint8_t*>(pmem_address(g_extrig.table));
  std::memmove(bytes + offset + size, bytes + offset, kExtrigRecordHeader);
  std::memcpy(bytes + offset, &header, kExtrigRecordHeader);
  std::memcpy(bytes + offset + kExtrigRecordHeader, entries, size - kExtrigRecordHeader);
  g_extrig.used += size;
  g_extrig.mask |= header.mask;
  return offset;
}

// The entries of a record registered for another icon than its resolved
// one, or watching icons: variables mapped to the running piece, icon ids
// moved into the registering icon's file, watched icons marked.
void extrig_adopt_entries(uint32_t offset) {
  const TriggerRecord* r = extrig_at(offset);
  const NodeId icon = r->icon;
  const NodeId resolved = r->resolved;
  const int32_t n = extrig_entry_count(r);
  for (int32_t i = 0; i < n; ++i) {
    TriggerEntry e = *extrig_entry(offset, i);
    if (e.kind == EXTRIG_KIND_VARIABLE) {
      if (icon != resolved && e.id >= INT16_MIN && e.id <= INT16_MAX) {
        e.id = exvar_map_variable(resolved, static_cast<VarId>(e.id));
      }
    } else if (e.id != 0 && std::find(std::begin(kExtrigIconKinds), std::end(kExtrigIconKinds), e.kind) !=
                                std::end(kExtrigIconKinds)) {
      e.id = static_cast<int32_t>((icon & 0xFFFF0000u) | (static_cast<uint32_t>(e.id) & 0xFFFFu));
    }
    *extrig_entry(offset, i) = e;
    if (e.kind == kExtrigKindWithin && e.id != 0 && node_is_valid(static_cast<NodeId>(e.id))) {
      exdata_set_bits(static_cast<NodeId>(e.id), EXDATA_HAS_TRIGGERS);
    }
  }
}

void extrig_put_state(uint8_t* state) {
  rmfmt_put32(state, g_extrig.table);
  rmfmt_put16(state + EXTRIG_STATE_RECORD, static_cast<uint16_t>(g_extrig.record));
  rmfmt_put16(state + EXTRIG_STATE_USED, static_cast<uint16_t>(g_extrig.used));
  rmfmt_put16(state + EXTRIG_STATE_ALLOCATED, static_cast<uint16_t>(g_extrig.allocated));
  rmfmt_put32(state + EXTRIG_STATE_MASK, g_extrig.mask);
}

ErrorCode extrig_write_table() {
  return exrec_write(g_extrig.record, pmem_address(g_extrig.table), static_cast<int32_t>(g_extrig.allocated));
}

// Frees every record and forgets the table (and its record number).
void extrig_forget() {
  extrig_free_all();
  ++g_extrig.generation;
  if (g_extrig.table) mem32_free(g_extrig.table);
  g_extrig.table = 0;
  g_extrig.record = 0;
  g_extrig.used = g_extrig.allocated = 0;
  g_extrig.mask = 0;
  g_extrig.compact_due = false;
}

int32_t extrig_init(EngineMessage* message) {
  extrig_forget();
  g_extrig.pass_asked = false;
  extask_set_kind_routine(EXTASK_TRIGGERS, extrig_check_task);
  g_extrig.table = mem32_alloc(static_cast<int32_t>(EXTRIG_TABLE_GROWTH), MEM32_MOVABLE | MEM32_ZEROINIT);
  if (!g_extrig.table) return ERR_OUT_OF_MEMORY;
  g_extrig.allocated = static_cast<uint32_t>(pmem_size(g_extrig.table));
  g_extrig.used = kExtrigRecordHeader;
  TriggerRecord* end = extrig_at(0);
  end->size = static_cast<int16_t>(kExtrigRecordHeader);
  end->action = kExtrigEndAction;
  g_extrig.record = exrec_new_record_id();
  message->state_length = EXTRIG_STATE_LENGTH;
  if (message->state) extrig_put_state(message->state);
  return extrig_write_table();
}

// A restored table: records of a header and whole entries within the used
// size, actions 0 ... 7, and the end record (48 bytes) ending it exactly.
bool extrig_table_is_whole(const uint8_t* bytes, uint32_t used, uint32_t allocated) {
  if (used < kExtrigRecordHeader || used > allocated) return false;
  for (uint32_t offset = 0; offset + kExtrigRecordHeader <= used;) {
    TriggerRecord r;
    std::memcpy(&r, bytes + offset, sizeof r);
    if (r.size < static_cast<int16_t>(kExtrigRecordHeader) ||
        (static_cast<uint32_t>(r.size) - kExtrigRecordHeader) % EXTRIG_ENTRY_SIZE != 0 ||
        offset + static_cast<uint32_t>(r.size) > used || r.action < 0 || r.action > EXTRIG_LAST_ACTION) {
      return false;
    }
    if (r.action == kExtrigEndAction) {
      return r.size == static_cast<int16_t>(kExtrigRecordHeader) && offset + kExtrigRecordHeader == used;
    }
    offset += static_cast<uint32_t>(r.size);
  }
  return false;
}

int32_t extrig_restore(EngineMessage* message) {
  if (message->state_length != EXTRIG_STATE_LENGTH || !message->state) return EX_ERR_WRONG_LENGTH;
  extrig_forget();
  extask_set_kind_routine(EXTASK_TRIGGERS, extrig_check_task);
  const uint8_t* state = message->state;
  const int32_t record = rmfmt_get16(state + EXTRIG_STATE_RECORD);
  const uint32_t used = rmfmt_get16(state + EXTRIG_STATE_USED);
  // Record 1 holds the module states; the modules' own are numbered from 2.
  if (record < 2) return ERR_FILE_DAMAGED;
  MemHandle stored = exrec_load(record);
  if (!stored) return ERR_OUT_OF_MEMORY;
  const auto size = static_cast<uint32_t>(pmem_size(stored));
  const bool sound = size <= kExtrigMaxTable &&
                     extrig_table_is_whole(static_cast<const uint8_t*>(pmem_address(stored)), used, size);
  MemHandle table = sound ? mem32_new_copy(pmem_address(stored), static_cast<int32_t>(size)) : 0;
  exrec_release(record);
  if (!sound) return ERR_FILE_DAMAGED;
  if (!table) return ERR_OUT_OF_MEMORY;
  g_extrig.table = table;
  g_extrig.record = record;
  g_extrig.used = used;
  g_extrig.allocated = size;
  g_extrig.mask = rmfmt_get32(state + EXTRIG_STATE_MASK);
  // Last values and running actions belong to the session that saved them.
  extrig_walk([](uint32_t offset) {
    TriggerRecord* r = extrig_at(offset);
    std::memset(reinterpret_cast<uint8_t*>(r) + offsetof(TriggerRecord, last), 0, sizeof(ScriptValue));
    r->flags = static_cast<uint16_t>(r->flags & ~(EXTRIG_HAS_LAST | EXTRIG_RUNNING));
    g_extrig.mask |= r->mask;
  });
  g_extrig.pass_asked = true;
  g_extrig.compact_due = false;
  return ERR_NONE;
}

int32_t extrig_save(EngineMessage* message) {
  if (message->state_length != EXTRIG_STATE_LENGTH || !message->state) return EX_ERR_WRONG_LENGTH;
  if (!g_extrig.table) return ERR_NONE;
  extrig_compact();
  extrig_put_state(message->state);
  return extrig_write_table();
}

void extrig_icons_deleted(const EngineMessage* message) {
  if (message->notice_kind != EX_NOTICE_ICONS_DELETED) return;
  const MemHandle deleted = rmfmt_get32(message->notice.bytes + kExtrigNoticeSet);
  if (!deleted) return;
  extrig_walk([deleted](uint32_t offset) {
    const NodeId icon = extrig_at(offset)->icon;
    if (ndworld_node_world(icon) == kExtrigPieceWorld &&
        set_contains(deleted, static_cast<uint16_t>(ndworld_node_index(icon)))) {
      extrig_free_at(offset);
    }
  });
  extrig_rebuild_mask();
}

}  // namespace

void extrig_fire_now(int32_t kind, uint32_t id) {
  extrace_event("trigger kind %d id %08X", kind, id);
  if (!g_extrig.table || !extrig_has_kind(g_extrig.mask, kind)) return;
  extrig_make_spare();
  extrig_walk([kind, id](uint32_t offset) {
    if (extrig_record_matches(offset, kind, static_cast<int32_t>(id))) extrig_fire_at(offset);
  });
}

void extrig_notify(int32_t kind, uint32_t id) {
  extrace_event("trigger kind %d id %08X", kind, id);
  if (!g_extrig.table || !extrig_has_kind(g_extrig.mask, kind)) return;
  if (kind == EXTRIG_KIND_VARIABLE) {
    // Only a VarId can have been marked; any other id names no variable.
    if (id <= static_cast<uint32_t>(INT16_MAX)) exvar_mark_changed(static_cast<VarId>(id));
    return;
  }
  extrig_walk([kind, id](uint32_t offset) {
    if (extrig_record_matches(offset, kind, static_cast<int32_t>(id))) extrig_at(offset)->flags |= EXTRIG_PENDING;
  });
  g_extrig.pass_asked = true;
}

void extrig_run_pass() {
  if (!g_extrig.pass_asked) return;
  if (g_extrig.depth == 0) extrig_make_spare();
  g_extrig.pass_asked = false;
  if (exvar_any_changed()) {
    const uint16_t flags = extrig_mark_changed_variables();
    exvar_clear_changed();
    if (!(flags & EXTRIG_PENDING)) return;
  }
  extrig_walk([](uint32_t offset) {
    if (!(extrig_at(offset)->flags & EXTRIG_PENDING)) return;
    const uint32_t generation = g_extrig.generation;
    extrig_fire_at(offset);
    if (g_extrig.generation != generation) return;
    TriggerRecord* r = extrig_at(offset);
    r->flags = static_cast<uint16_t>(r->flags & ~EXTRIG_PENDING);
  });
}

void extrig_request_pass() { g_extrig.pass_asked = true; }

int32_t extrig_pass_pending() { return g_extrig.pass_asked ? 1 : 0; }

void extrig_set_action(int32_t action, ExtrigAction routine) {
  if (extrig_valid_action(action)) g_extrig.actions[action] = routine;
}

int32_t extrig_register(int32_t action, NodeId icon, int16_t property, uint16_t flags) {
  if (!extrig_valid_action(action) || !g_extrig.table || property < 1) return 0;
  const NodeId resolved = clib_resolve_for_property(icon, property);
  const auto tag = static_cast<uint16_t>(property + kExtrigListOffset);
  uint16_t length = 0;
  uint8_t* list = ndgroup_lock_prop(resolved, tag, &length);
  if (!list) return 0;
  if (!extrig_list_is_whole(length)) {
    ndgroup_unlock_prop(resolved, tag, 0, list);
    return 0;
  }
  if (extrig_find(icon, property) >= 0) {
    ndgroup_unlock_prop(resolved, tag, 0, list);
    return 1;
  }
  TriggerRecord header{};
  header.size = static_cast<int16_t>(length + kExtrigRecordHeader - EXTRIG_HEADER_SIZE);
  header.action = action;
  header.resolved = resolved;
  header.property = property;
  header.flags = static_cast<uint16_t>(flags & ~kExtrigStateBits);
  header.icon = icon;
  header.interval = static_cast<int32_t>(rmfmt_get32(list + 4));
  header.mask = rmfmt_get32(list + 8);
  if (g_extrig.depth == 0 && g_extrig.compact_due) extrig_compact();
  const int64_t offset = extrig_append(header, list + EXTRIG_HEADER_SIZE);
  ndgroup_unlock_prop(resolved, tag, 0, list);
  if (offset < 0) return 0;
  if (icon != resolved || extrig_has_kind(header.mask, kExtrigKindWithin)) {
    extrig_adopt_entries(static_cast<uint32_t>(offset));
  }
  if (header.interval > 0) {
    extask_set_kind_routine(EXTASK_TRIGGERS, extrig_check_task);
    extask_add(EXTASK_TRIGGERS, icon, property, static_cast<uint32_t>(header.interval));
  }
  return 1;
}

void extrig_unregister_action(NodeId icon, int32_t action) {
  if (!g_extrig.table) return;
  extrig_walk([icon, action](uint32_t offset) {
    const TriggerRecord* r = extrig_at(offset);
    if (r->icon == icon && r->action == action) extrig_free_at(offset);
  });
  extrig_rebuild_mask();
}

void extrig_unregister_property(NodeId icon, int16_t property) {
  const int64_t offset = extrig_find(icon, property);
  if (offset < 0) return;
  extrig_free_at(static_cast<uint32_t>(offset));
  extrig_rebuild_mask();
}

int32_t extrig_is_registered(NodeId icon, int16_t property) { return extrig_find(icon, property) >= 0 ? 1 : 0; }

int32_t extrig_get_last_value(NodeId icon, int16_t property, ScriptValue* out) {
  eval_clear_value(out);
  const int64_t offset = extrig_find(icon, property);
  if (offset < 0 || !(extrig_at(static_cast<uint32_t>(offset))->flags & EXTRIG_HAS_LAST)) return 0;
  const ScriptValue last = extrig_last_of(static_cast<uint32_t>(offset));
  eval_copy_value(out, &last);
  return 1;
}

void extrig_set_last_value(NodeId icon, int16_t property, const ScriptValue* value) {
  const int64_t offset = extrig_find(icon, property);
  if (offset < 0) return;
  if (!value) {
    extrig_drop_last(static_cast<uint32_t>(offset));
    return;
  }
  ScriptValue copy;
  eval_clear_value(&copy);
  if (eval_copy_value(&copy, value) != 0) {
    eval_free_value(&copy);
    return;
  }
  extrig_keep_last(static_cast<uint32_t>(offset), copy);
}

uint16_t extrig_get_flags(NodeId icon, int16_t property) {
  const int64_t offset = extrig_find(icon, property);
  return offset >= 0 ? extrig_at(static_cast<uint32_t>(offset))->flags : 0;
}

void extrig_set_flags(NodeId icon, int16_t property, uint16_t flags) {
  const int64_t offset = extrig_find(icon, property);
  if (offset < 0) return;
  TriggerRecord* r = extrig_at(static_cast<uint32_t>(offset));
  r->flags = static_cast<uint16_t>((r->flags & kExtrigStateBits) | (flags & ~kExtrigStateBits));
}

void extrig_mark_pending(NodeId icon, int16_t property) {
  const int64_t offset = extrig_find(icon, property);
  if (offset < 0) return;
  extrig_at(static_cast<uint32_t>(offset))->flags |= EXTRIG_PENDING;
  g_extrig.pass_asked = true;
}

int32_t extrig_fire_property(NodeId icon, int16_t property) {
  const int64_t offset = extrig_find(icon, property);
  if (offset < 0) return 0;
  extrig_fire_at(static_cast<uint32_t>(offset));
  return 1;
}

int32_t extrig_module_proc(EngineMessage* message) {
  if (!message) return 0;
  switch (message->type) {
    case EX_MSG_INIT: return extrig_init(message);
    case EX_MSG_RESTORE: return extrig_restore(message);
    case EX_MSG_SAVE: return extrig_save(message);
    case EX_MSG_FREE: extrig_forget(); return ERR_NONE;
    case EX_MSG_DISCARD: {
      const int32_t record = g_extrig.record;
      extrig_forget();
      return record >= 2 ? exrec_write(record, nullptr, 0) : ERR_NONE;
    }
    case EX_MSG_ICON_NOTICE: extrig_icons_deleted(message); return ERR_NONE;
    default: return ERR_NONE;
  }
}

void extrig_add_swap_converter() {
  swap_add_converter(SWAP_FAMILY_PROPERTY, 3000, 4999,
                     [](const SwapTarget& t) { return extrig_swap_trigger_list(t.data, t.length); });
}
