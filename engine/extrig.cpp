// Trigger lists: building a list from a compiled expression, and the
// conversion of the other platform's byte order; and the run-time trigger
// records. See extrig.h.
#include "engine/extrig.h"

#include <cstddef>
#include <cstring>
#include <map>
#include <vector>

#include "core/mem32.h"
#include "core/ndworld.h"
#include "core/swap.h"
#include "engine/exeval.h"
#include "engine/extrace.h"
#include "engine/key.h"
#include "script/ev_extrn.h"
#include "script/ev_sfunc.h"
#include "script/evalrun.h"
#include "script/sysvar.h"
#include "script/var.h"

namespace {

uint32_t get32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}
int16_t get16s(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }
void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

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
    if (covers(get16s(e), static_cast<int32_t>(get32(e + 2)), kind, id)) return;
  }
  if (b->used + EXTRIG_ENTRY_SIZE >= kWorkBlockSize) return;
  uint8_t* e = b->work + b->used;
  put16(e, static_cast<uint16_t>(kind));
  put32(e + 2, static_cast<uint32_t>(id));
  b->used += EXTRIG_ENTRY_SIZE;

  uint8_t* header = b->work + kWorkHeaderSize;
  if (kind == EXTRIG_KIND_INTERVAL) {
    const auto smallest = static_cast<int32_t>(get32(header + 4));
    if (smallest == 0 || id < smallest) put32(header + 4, static_cast<uint32_t>(id));
  }
  put32(header + 8, get32(header + 8) | 1u << kind);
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
    const FunctionId function = get16s(p);
    if (ev_sfunc_is_trigger_function(function)) add_entry(b, EXTRIG_KIND_FUNCTION, function);
  } else if (kind == EVAL_ID_VARIABLE) {
    add_variable(b, VariableRef{get16s(p), get16s(p + 2)});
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
      put32(entry + 2, static_cast<uint32_t>(key_translate_other_platform(static_cast<int32_t>(get32(entry + 2)))));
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

bool g_extrig_pass_asked = false;

struct ExtrigRecord {
  int32_t action;  // 0 freed, else 2 ... 7
  NodeId icon;
  int16_t property;
  uint16_t flags;
  ScriptValue last;  // held with EXTRIG_HAS_LAST
};

// The records in registration order; freed ones stay until compaction.
std::vector<ExtrigRecord> g_extrig_records;
// The live record of each (icon, property).
std::map<uint64_t, size_t> g_extrig_index;
// Walks in progress: compaction waits until none is.
int32_t g_extrig_depth = 0;
bool g_extrig_compact_due = false;
ExtrigAction g_extrig_actions[EXTRIG_LAST_ACTION + 1] = {};

constexpr uint16_t kExtrigStateBits = 0xF;

uint64_t extrig_key(NodeId icon, int16_t property) {
  return uint64_t{icon} << 16 | static_cast<uint16_t>(property);
}

bool extrig_valid_action(int32_t action) { return action >= EXTRIG_FIRST_ACTION && action <= EXTRIG_LAST_ACTION; }

// The index of the live record of the pair, or -1.
std::ptrdiff_t extrig_find(NodeId icon, int16_t property) {
  auto it = g_extrig_index.find(extrig_key(icon, property));
  return it != g_extrig_index.end() ? static_cast<std::ptrdiff_t>(it->second) : -1;
}

void extrig_drop_last(ExtrigRecord* record) {
  if (record->flags & EXTRIG_HAS_LAST) eval_free_value(&record->last);
  eval_clear_value(&record->last);
  record->flags = static_cast<uint16_t>(record->flags & ~EXTRIG_HAS_LAST);
}

void extrig_free_record(size_t i) {
  ExtrigRecord& record = g_extrig_records[i];
  if (record.action == 0) return;
  g_extrig_index.erase(extrig_key(record.icon, record.property));
  extrig_drop_last(&record);
  record.action = 0;
  record.flags = static_cast<uint16_t>(record.flags & ~EXTRIG_PENDING);
  g_extrig_compact_due = true;
}

// Drops the freed records; only while no walk holds an index.
void extrig_compact() {
  if (g_extrig_depth != 0 || !g_extrig_compact_due) return;
  std::erase_if(g_extrig_records, [](const ExtrigRecord& r) { return r.action == 0; });
  g_extrig_index.clear();
  for (size_t i = 0; i < g_extrig_records.size(); ++i) {
    g_extrig_index[extrig_key(g_extrig_records[i].icon, g_extrig_records[i].property)] = i;
  }
  g_extrig_compact_due = false;
}

void extrig_free_all() {
  for (size_t i = 0; i < g_extrig_records.size(); ++i) extrig_free_record(i);
  extrig_compact();
}

// Fires the record at index i. The action may register and free records
// (this one too): nothing is held across the calls out but the index, and
// records are not moved while the depth is above 0.
void extrig_fire_record(size_t i) {
  const ExtrigRecord& record = g_extrig_records[i];
  if (!extrig_valid_action(record.action) || (record.flags & (EXTRIG_SUSPENDED | EXTRIG_RUNNING))) return;
  const NodeId icon = record.icon;
  const int16_t property = record.property;
  const int32_t action = record.action;
  ++g_extrig_depth;
  ScriptValue value;
  sysvar_set_context_icon(icon);
  exeval_evaluate(icon, static_cast<uint16_t>(property), &value);
  sysvar_set_context_icon(0);
  if (g_extrig_records[i].flags & EXTRIG_LOGICAL) {
    const int32_t truth = eval_truth(&value) ? 1 : 0;
    eval_free_value(&value);
    eval_make_integer(truth, &value);
  }
  // The evaluation may have freed the record.
  const ExtrigRecord& now = g_extrig_records[i];
  if (now.action == 0 || ((now.flags & EXTRIG_HAS_LAST) && eval_values_equal(&value, &now.last))) {
    eval_free_value(&value);
    --g_extrig_depth;
    return;
  }
  g_extrig_records[i].flags |= EXTRIG_RUNNING;
  if (ExtrigAction routine = g_extrig_actions[action]) routine(icon, property, &value);
  ExtrigRecord& after = g_extrig_records[i];
  after.flags = static_cast<uint16_t>(after.flags & ~EXTRIG_RUNNING);
  if (after.action != 0) {
    extrig_drop_last(&after);
    after.last = value;
    after.flags |= EXTRIG_HAS_LAST;
  } else {
    eval_free_value(&value);
  }
  --g_extrig_depth;
}

}  // namespace

void extrig_fire_now(int32_t kind, uint32_t id) { extrace_event("trigger kind %d id %08X", kind, id); }

void extrig_notify(int32_t kind, uint32_t id) {
  extrace_event("trigger kind %d id %08X", kind, id);
  g_extrig_pass_asked = true;
}

void extrig_run_pass() {
  if (!g_extrig_pass_asked) return;
  g_extrig_pass_asked = false;
  extrig_compact();
  ++g_extrig_depth;
  // Records registered meanwhile are walked too: the size is read each turn.
  for (size_t i = 0; i < g_extrig_records.size(); ++i) {
    if (g_extrig_records[i].action == 0 || !(g_extrig_records[i].flags & EXTRIG_PENDING)) continue;
    extrig_fire_record(i);
    g_extrig_records[i].flags = static_cast<uint16_t>(g_extrig_records[i].flags & ~EXTRIG_PENDING);
  }
  --g_extrig_depth;
  extrig_compact();
}

void extrig_request_pass() { g_extrig_pass_asked = true; }

int32_t extrig_pass_pending() { return g_extrig_pass_asked ? 1 : 0; }

void extrig_set_action(int32_t action, ExtrigAction routine) {
  if (extrig_valid_action(action)) g_extrig_actions[action] = routine;
}

int32_t extrig_register(int32_t action, NodeId icon, int16_t property, uint16_t flags) {
  if (!extrig_valid_action(action)) return 0;
  if (extrig_find(icon, property) >= 0) return 1;
  extrig_compact();
  ExtrigRecord record{action, icon, property, static_cast<uint16_t>(flags & ~kExtrigStateBits), {}};
  eval_clear_value(&record.last);
  g_extrig_records.push_back(record);
  g_extrig_index[extrig_key(icon, property)] = g_extrig_records.size() - 1;
  return 1;
}

void extrig_unregister_action(NodeId icon, int32_t action) {
  for (size_t i = 0; i < g_extrig_records.size(); ++i) {
    if (g_extrig_records[i].icon == icon && g_extrig_records[i].action == action) extrig_free_record(i);
  }
  extrig_compact();
}

void extrig_unregister_property(NodeId icon, int16_t property) {
  const std::ptrdiff_t i = extrig_find(icon, property);
  if (i < 0) return;
  extrig_free_record(static_cast<size_t>(i));
  extrig_compact();
}

int32_t extrig_is_registered(NodeId icon, int16_t property) { return extrig_find(icon, property) >= 0 ? 1 : 0; }

int32_t extrig_get_last_value(NodeId icon, int16_t property, ScriptValue* out) {
  const std::ptrdiff_t i = extrig_find(icon, property);
  if (i < 0 || !(g_extrig_records[static_cast<size_t>(i)].flags & EXTRIG_HAS_LAST)) {
    eval_clear_value(out);
    return 0;
  }
  eval_copy_value(out, &g_extrig_records[static_cast<size_t>(i)].last);
  return 1;
}

void extrig_set_last_value(NodeId icon, int16_t property, const ScriptValue* value) {
  const std::ptrdiff_t i = extrig_find(icon, property);
  if (i < 0) return;
  ScriptValue copy;
  eval_clear_value(&copy);
  if (value && eval_copy_value(&copy, value) != 0) {
    eval_free_value(&copy);
    return;
  }
  ExtrigRecord& record = g_extrig_records[static_cast<size_t>(i)];
  extrig_drop_last(&record);
  if (!value) return;
  record.last = copy;
  record.flags |= EXTRIG_HAS_LAST;
}

uint16_t extrig_get_flags(NodeId icon, int16_t property) {
  const std::ptrdiff_t i = extrig_find(icon, property);
  return i >= 0 ? g_extrig_records[static_cast<size_t>(i)].flags : 0;
}

void extrig_set_flags(NodeId icon, int16_t property, uint16_t flags) {
  const std::ptrdiff_t i = extrig_find(icon, property);
  if (i < 0) return;
  ExtrigRecord& record = g_extrig_records[static_cast<size_t>(i)];
  record.flags = static_cast<uint16_t>((record.flags & kExtrigStateBits) | (flags & ~kExtrigStateBits));
}

void extrig_mark_pending(NodeId icon, int16_t property) {
  const std::ptrdiff_t i = extrig_find(icon, property);
  if (i < 0) return;
  g_extrig_records[static_cast<size_t>(i)].flags |= EXTRIG_PENDING;
  g_extrig_pass_asked = true;
}

int32_t extrig_fire_property(NodeId icon, int16_t property) {
  const std::ptrdiff_t i = extrig_find(icon, property);
  if (i < 0) return 0;
  extrig_fire_record(static_cast<size_t>(i));
  extrig_compact();
  return 1;
}

int32_t extrig_module_proc(EngineMessage* message) {
  if (!message) return 0;
  switch (message->type) {
    case EX_MSG_INIT:
      message->state_length = 0;
      g_extrig_pass_asked = false;
      extrig_free_all();
      return 0;
    case EX_MSG_FREE:
    case EX_MSG_DISCARD:
      extrig_free_all();
      return 0;
    default: return 0;
  }
}
