// Run-time variable values: value texts by storage kind and the engine's
// variable store. See exvar.h.
//
// Locks of blocks and records are remembered (value address, what was
// locked) so that the unlock releases exactly what its lock took, even when
// the lock found the storage unusable and answered the empty text. User
// variables' values are kept apart from the store of temporaries, keyed by
// the world and VarId they were mapped to.
#include "engine/exvar.h"

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/errcode.h"
#include "core/ndworld.h"
#include "core/record.h"
#include "engine/exrec.h"
#include "engine/extrig.h"
#include "engine/hooks.h"
#include "script/sysvar.h"
#include "script/var.h"

// An entry is padded to 32 bytes, so that indexing and counting entries
// needs no division.
struct ExvarUserValue {
  ScriptValue value{};
  bool set = false;
  uint8_t padding[32 - sizeof(ScriptValue) - sizeof(bool)] = {};
};

namespace {

struct HeldText {
  const ScriptValue* value;
  MemHandle block;  // kind 1: the block locked
  RecordKey key;    // kinds 2 and 3: the record loaded and locked
};

std::vector<HeldText>& held() {
  static std::vector<HeldText> list;
  return list;
}

// Icon texts by icon.
std::map<NodeId, std::string>& icon_texts() {
  static std::map<NodeId, std::string> texts;
  return texts;
}

std::map<int16_t, ScriptValue>& store() {
  static std::map<int16_t, ScriptValue> values;
  return values;
}

// Run-time values of user variables, by world and then by VarId (1 ...
// 8192): a direct index, as a fetch or a store happens for nearly every
// variable an expression names.
using UserValue = ExvarUserValue;
static_assert(sizeof(UserValue) == 32, "a user value entry is 32 bytes");
std::vector<std::vector<UserValue>>& user_values() {
  static std::vector<std::vector<UserValue>> worlds;
  return worlds;
}

// Counts the growths of the table: an entry's address holds while it stays.
uint32_t g_table_generation = 1;

// The entry of a mapped variable; null when none was kept (and create is
// false) or the key cannot name one.
UserValue* user_value(const std::pair<int32_t, VarId>& key, bool create) {
  auto& worlds = user_values();
  if (key.first < 0 || key.second < 1 || key.second > VAR_MAX_USER) return nullptr;
  size_t world = static_cast<size_t>(key.first);
  size_t id = static_cast<size_t>(key.second);
  if (world >= worlds.size() || id >= worlds[world].size() || !worlds[world][id].set) {
    if (!create) return nullptr;
    if (world >= worlds.size()) {
      worlds.resize(world + 1);
      ++g_table_generation;
    }
    if (id >= worlds[world].size()) {
      worlds[world].resize(id + 1);
      ++g_table_generation;
    }
  }
  return &worlds[world][id];
}

// The world and id whose run-time value a user variable of the icon's file
// stands for: the current piece's variable of the same name, or the
// variable itself when the icon is of the current piece or no piece is
// open. False when the piece has no variable of that name.
bool map_user_variable(NodeId icon, VarId id, std::pair<int32_t, VarId>* key) {
  int32_t own = ndworld_node_world(icon);
  int32_t target = own;
  const PieceRecord* piece = engine_hooks.open_current_piece();
  if (engine_hooks.open_is_piece_open() && piece->file_number) target = piece->file_number;
  if (target == own) {
    *key = {own, id};
    return true;
  }
  char name[VAR_NAME_SIZE];
  if (var_get_variable_name(static_cast<uint32_t>(own), id, name, VAR_NAME_SIZE) == 0) return false;
  VarId there = var_find_user_variable(static_cast<uint32_t>(target), name);
  if (there == 0) return false;
  *key = {target, there};
  return true;
}

// The terminated text in a locked block, or null when it has no zero.
const char* terminated(const void* data, size_t size) {
  if (!data || !std::memchr(data, 0, size)) return nullptr;
  return static_cast<const char*>(data);
}

const char* lock_record(const ScriptValue* value, RecordKey key) {
  if (rmfmt_key_slot(key) < 1 || rmfmt_key_slot(key) > RMHND_SLOT_COUNT || rmfmt_key_number(key) == 0) return "";
  MemHandle block = record_load(key);
  if (!block) return "";
  const char* text = terminated(pmem_lock(block), pmem_size(block));
  if (!text) {
    pmem_unlock(block);
    record_release(key, 0);
    return "";
  }
  held().push_back(HeldText{value, block, key});
  return text;
}

// A long text stored over a long text: the stored value's own block takes
// the new characters, sparing an allocation and a free. 1 when done, 0 when
// either is not a long text (nothing changed), -1 when the block cannot be
// resized (out of memory; the stored value is unchanged).
int32_t rewrite_block_text(ScriptValue* stored, const ScriptValue* value) {
  if (stored->type != EVAL_TYPE_STRING || stored->u.string.kind != EVAL_KIND_BLOCK ||
      value->type != EVAL_TYPE_STRING)
    return 0;
  MemHandle block = eval_string_block(stored);
  if (!pmem_is_valid(block)) return 0;
  // The value's storage is not the stored value's: resizing this block
  // moves nothing the text is read from.
  EvalText text(value);
  size_t size = text.length() + 1;
  int32_t done = 0;
  if (size > static_cast<size_t>(EVAL_INLINE_SIZE) && size <= static_cast<size_t>(INT32_MAX)) {
    done = pmem_resize(block, size, 0) ? 1 : -1;
    if (done > 0) {
      std::memcpy(pmem_address(block), text.text(), size);
      stored->u.string.length = static_cast<int32_t>(size);
    }
  }
  return done;
}

// The value of a user variable whose entry is kept (or null): a copy of
// its own for the caller, or the variable's initial value while unset.
ErrorCode read_user_value(const UserValue* kept, int32_t world, VarId id, ScriptValue* out) {
  if (kept && kept->set) {
    if (kept->value.type != EVAL_TYPE_STRING) {
      *out = kept->value;  // a number holds no storage
      return 0;
    }
    // The stored text stays the store's: the caller gets a copy of its own.
    if (eval_copy_value(out, &kept->value) != 0) {
      eval_free_value(out);
      eval_make_integer(0, out);
      return ERR_OUT_OF_MEMORY;
    }
    return 0;
  }
  var_get_initial_value(static_cast<uint32_t>(world), id, out);
  return 0;
}

// Stores a copy of the value into the entry (which keeps its own storage).
int32_t assign_user_value(UserValue* kept, const ScriptValue* value) {
  if (kept->set) {
    int32_t rewritten = rewrite_block_text(&kept->value, value);
    if (rewritten) return rewritten > 0 ? 0 : ERR_OUT_OF_MEMORY;
  }
  ScriptValue copy;
  if (eval_copy_value(&copy, value) != 0) {
    eval_free_value(&copy);
    return ERR_OUT_OF_MEMORY;
  }
  if (kept->set) eval_free_value(&kept->value);
  kept->value = copy;
  kept->set = true;
  return 0;
}

}  // namespace

ExvarBinding exvar_user_binding(NodeId icon) {
  int32_t own = ndworld_node_world(icon);
  const PieceRecord* piece = engine_hooks.open_current_piece();
  if (engine_hooks.open_is_piece_open() && piece->file_number && piece->file_number != own) return ExvarBinding{-1, 0};
  return ExvarBinding{own, g_table_generation};
}

ExvarUserValue* exvar_user_slot(int32_t world, VarId id) {
  if (var_get_id_class(id) != 1) return nullptr;
  return user_value({world, id}, true);
}

ErrorCode exvar_read_user_slot(const ExvarUserValue* slot, int32_t world, VarId id, ScriptValue* out) {
  return read_user_value(slot, world, id, out);
}

int32_t exvar_assign_user_slot(ExvarUserValue* slot, const ScriptValue* value) {
  return assign_user_value(slot, value);
}

const char* exvar_lock_value_text(const ScriptValue* value) {
  if (!value || value->type != EVAL_TYPE_STRING) return "";
  const ScriptString& s = value->u.string;
  switch (s.kind) {
    case EVAL_KIND_INLINE: {
      const char* text = reinterpret_cast<const char*>(s.storage);
      return terminated(text, sizeof s.storage) ? text : "";
    }
    case EVAL_KIND_BLOCK: {
      MemHandle block = eval_string_block(value);
      if (!block || !pmem_is_valid(block)) return "";
      const char* text = terminated(pmem_lock(block), pmem_size(block));
      if (!text) {
        pmem_unlock(block);
        return "";
      }
      held().push_back(HeldText{value, block, 0});
      return text;
    }
    case EVAL_KIND_RECORD:
      return lock_record(value, rmfmt_key(eval_string_world(value), static_cast<uint16_t>(eval_string_record(value))));
    case EVAL_KIND_RUNTIME: {
      uint16_t world = exrec_records_world(nullptr);
      if (!world) return "";
      return lock_record(value, rmfmt_key(world, static_cast<uint16_t>(eval_string_record(value))));
    }
    case EVAL_KIND_POINTER: {
      const char* text = eval_string_pointer(value);
      return text ? text : "";
    }
    default: return "";
  }
}

void exvar_unlock_value_text(const ScriptValue* value) {
  std::vector<HeldText>& list = held();
  for (size_t i = list.size(); i-- > 0;) {
    if (list[i].value != value) continue;
    HeldText h = list[i];
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    pmem_unlock(h.block);
    if (h.key) record_release(h.key, 0);
    return;
  }
}

bool exvar_get_temporary(int16_t id, ScriptValue* out) {
  auto it = store().find(id);
  if (it == store().end()) {
    eval_clear_value(out);
    return false;
  }
  eval_copy_value(out, &it->second);
  return true;
}

int32_t exvar_set_temporary(int16_t id, const ScriptValue* value) {
  ScriptValue copy;
  if (eval_copy_value(&copy, value) != 0) return 8;
  auto [it, added] = store().try_emplace(id, copy);
  if (!added) {
    eval_free_value(&it->second);
    it->second = copy;
  }
  return 0;
}

void exvar_delete_temporary(int16_t id) {
  auto it = store().find(id);
  if (it == store().end()) return;
  eval_free_value(&it->second);
  store().erase(it);
}

ErrorCode exvar_get_variable_value(NodeId icon, VarId id, NodeId at_icon, ScriptValue* out) {
  switch (var_get_id_class(id)) {
    case 1: {
      std::pair<int32_t, VarId> key;
      if (!map_user_variable(icon, id, &key)) break;
      return read_user_value(user_value(key, false), key.first, key.second, out);
    }
    case 2: sysvar_get_value(icon, id, at_icon, out); return 0;
    case 3: exvar_get_temporary(id, out); return 0;
    default: break;
  }
  eval_make_integer(0, out);
  return ERR_INVALID_ARGUMENT;
}

int32_t exvar_set_variable_value(NodeId context, int16_t id, NodeId referenced, ScriptValue* value) {
  switch (var_get_id_class(id)) {
    case 1: {
      std::pair<int32_t, VarId> key;
      if (!map_user_variable(context, id, &key)) return ERR_INVALID_ARGUMENT;
      UserValue* kept = user_value(key, true);
      if (!kept) return ERR_INVALID_ARGUMENT;
      return assign_user_value(kept, value);
    }
    case 2: sysvar_set_value(context, id, referenced, value); return 0;
    case 3: return exvar_set_temporary(id, value);
    default: return ERR_INVALID_ARGUMENT;
  }
}

void exvar_forget_values(int32_t world, VarId variable) {
  auto& worlds = user_values();
  if (world < 0 || static_cast<size_t>(world) >= worlds.size()) return;
  std::vector<UserValue>& values = worlds[static_cast<size_t>(world)];
  for (size_t id = 0; id < values.size(); ++id) {
    if (!values[id].set || (variable != 0 && static_cast<size_t>(variable) != id)) continue;
    eval_free_value(&values[id].value);
    values[id] = UserValue{};
  }
}

int16_t exvar_find_temporary(const char*) { return 0; }

VarId exvar_map_variable(NodeId context, VarId id) {
  if (var_get_id_class(id) != 1) return id;
  std::pair<int32_t, VarId> key;
  return map_user_variable(context, id, &key) ? key.second : 0;
}

namespace {
std::vector<bool>& exvar_marks() {
  static std::vector<bool> marks(0x3000, false);
  return marks;
}
bool g_exvar_any_changed = false;
}  // namespace

void exvar_mark_changed(VarId id) {
  extrig_request_pass();
  g_exvar_any_changed = true;
  if (id >= 1 && id <= 0x3000) exvar_marks()[static_cast<size_t>(id - 1)] = true;
}
int32_t exvar_any_changed() { return g_exvar_any_changed ? 1 : 0; }
int32_t exvar_is_changed(VarId id) {
  return id >= 1 && id <= 0x3000 && exvar_marks()[static_cast<size_t>(id - 1)] ? 1 : 0;
}
void exvar_clear_changed() {
  exvar_marks().assign(0x3000, false);
  g_exvar_any_changed = false;
}

void exvar_set_icon_text(NodeId icon, const char* text) {
  icon_texts()[icon] = text ? text : "";
  extrig_fire_now(EXVAR_TRIGGER_ICON_TEXT, icon);
}

const char* exvar_lock_icon_text(NodeId icon) {
  auto it = icon_texts().find(icon);
  return it != icon_texts().end() ? it->second.c_str() : nullptr;
}

// A text in memory needs no lock: there is nothing to release.
void exvar_unlock_icon_text(NodeId, const char*) {}

int32_t exvar_module_proc(EngineMessage* message) {
  if (message->type == EX_MSG_ICON_NOTICE && message->notice_kind == EX_NOTICE_VARIABLE_DELETED) {
    VarId id;
    std::memcpy(&id, message->notice.bytes + EX_NOTICE_VARIABLE_OFFSET, sizeof id);
    exvar_forget_values(1, id);
  }
  if (message->type == EX_MSG_FREE || message->type == EX_MSG_DISCARD) icon_texts().clear();
  return 0;
}

void exvar_notify_layer_changed() { extrig_notify(EXVAR_TRIGGER_VARIABLE, EXVAR_LAYER_VARIABLE); }
