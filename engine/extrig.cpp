// Trigger lists: building a list from a compiled expression, and the
// conversion of the other platform's byte order.
#include "engine/extrig.h"

#include <cstring>

#include "core/mem32.h"
#include "core/ndworld.h"
#include "core/swap.h"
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
}  // namespace

void extrig_fire_now(int32_t kind, uint32_t id) { extrace_event("trigger kind %d id %08X", kind, id); }

void extrig_notify(int32_t kind, uint32_t id) {
  extrace_event("trigger kind %d id %08X", kind, id);
  g_extrig_pass_asked = true;
}

void extrig_run_pass() { g_extrig_pass_asked = false; }

int32_t extrig_pass_pending() { return g_extrig_pass_asked ? 1 : 0; }
