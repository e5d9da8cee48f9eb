// Run-time variable values: value texts by storage kind and the engine's
// variable store. See exvar.h.
//
// Locks of blocks and records are remembered (value address, what was
// locked) so that the unlock releases exactly what its lock took, even when
// the lock found the storage unusable and answered the empty text.
#include "engine/exvar.h"

#include <cstring>
#include <map>
#include <vector>

#include "core/record.h"
#include "engine/exrec.h"
#include "script/sysvar.h"
#include "script/var.h"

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

std::map<int16_t, ScriptValue>& store() {
  static std::map<int16_t, ScriptValue> values;
  return values;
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

}  // namespace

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

int32_t exvar_set_variable_value(NodeId context, int16_t id, NodeId referenced, ScriptValue* value) {
  switch (var_get_id_class(id)) {
    case 2: sysvar_set_value(context, id, referenced, value); break;
    case 3: exvar_set_temporary(id, value); break;
    default: break;  // user variables have live values only while a run exists
  }
  return 0;
}

int16_t exvar_find_temporary(const char*) { return 0; }
