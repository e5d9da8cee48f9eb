// Expressions embedded in display text: finding them, the pool of their
// compiled blocks while a text is edited, evaluating and showing them.
#include "script/embed.h"

#include <cstring>

#include "core/ndgroup.h"
#include "core/wbs.h"
#include "engine/exvar.h"
#include "model/clib.h"
#include "script/evalrun.h"
#include "script/sysvar.h"

namespace {

// The pool: one MemHandle per entry, 0 for an empty one.
DynArray g_pool{};
bool g_pool_made = false;

}  // namespace

int32_t embed_find_closing_brace(const char* text, int32_t length, int32_t open) {
  if (!text || open < 0 || open >= length) return -1;
  bool quoted = false;
  for (int32_t i = open + 1; i < length; ++i) {
    const char c = text[i];
    if (c == '\\') {
      if (i + 1 < length) ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == '}' && !quoted) {
      return i;
    }
  }
  return text[length - 1] == '}' && length - 1 > open ? length - 1 : -1;
}

void embed_scan_text(const char* text, int32_t length, void (*found)(const EmbedItem& item, void* data), void* data) {
  if (!text) return;
  if (length > EMBED_SCAN_LIMIT) length = EMBED_SCAN_LIMIT;
  for (int32_t i = 0; i < length; ++i) {
    if (text[i] == '\\' && i + 1 < length && text[i + 1] == '{') {
      found(EmbedItem{1, i, i + 1}, data);
      ++i;  // the brace is literal text
    } else if (text[i] == '{') {
      const int32_t close = embed_find_closing_brace(text, length, i);
      if (close < 0) continue;
      found(EmbedItem{0, i, close + 1}, data);
      i = close;
    }
  }
}

// Element n of the pool (counted from 1) is slot -n.
int32_t embed_pool_add(MemHandle block) {
  if (!block) return 0;
  if (!g_pool_made) {
    if (!wbs_create(&g_pool, sizeof(MemHandle), nullptr)) return 0;
    g_pool_made = true;
  }
  const uint32_t count = wbs_count(&g_pool);
  for (uint32_t n = 1; n <= count; ++n) {
    MemHandle entry = 0;
    if (wbs_get(&g_pool, n, &entry) && !entry) {
      if (!wbs_lock(&g_pool)) return 0;
      *static_cast<MemHandle*>(wbs_element_ptr(&g_pool, n)) = block;
      wbs_unlock(&g_pool);
      return -static_cast<int32_t>(n);
    }
  }
  if (count >= static_cast<uint32_t>(EMBED_POOL_LIMIT)) return 0;
  if (!wbs_append(&g_pool, &block)) return 0;
  return -static_cast<int32_t>(count + 1);
}

namespace {
// The pool element of a slot; 0 for a slot outside the pool.
uint32_t pool_element(int32_t slot) {
  if (!g_pool_made || slot >= 0 || slot < -EMBED_POOL_LIMIT) return 0;
  const uint32_t n = static_cast<uint32_t>(-slot);
  return n <= wbs_count(&g_pool) ? n : 0;
}
}  // namespace

MemHandle embed_pool_get(int32_t slot) {
  const uint32_t n = pool_element(slot);
  MemHandle entry = 0;
  return n && wbs_get(&g_pool, n, &entry) ? entry : 0;
}

void embed_pool_free(int32_t slot) {
  const uint32_t n = pool_element(slot);
  MemHandle entry = 0;
  if (!n || !wbs_get(&g_pool, n, &entry) || !entry) return;
  pmem_free(entry);
  if (!wbs_lock(&g_pool)) return;
  *static_cast<MemHandle*>(wbs_element_ptr(&g_pool, n)) = 0;
  wbs_unlock(&g_pool);
}

void embed_pool_free_all() {
  if (!g_pool_made) return;
  const uint32_t count = wbs_count(&g_pool);
  for (uint32_t n = 1; n <= count; ++n) {
    MemHandle entry = 0;
    if (wbs_get(&g_pool, n, &entry) && entry) pmem_free(entry);
  }
  wbs_free(&g_pool);
  g_pool_made = false;
}

std::string embed_value_text(const ScriptValue* value, NumberFormat format) {
  ScriptValue copy;
  eval_clear_value(&copy);
  if (!value || eval_copy_value(&copy, value) != 0) return "";
  std::string text;
  if (eval_coerce_formatted(&copy, EVAL_TYPE_STRING, 0, format) == 0 && copy.type == EVAL_TYPE_STRING) {
    if (const char* chars = exvar_lock_value_text(&copy)) text = chars;
    exvar_unlock_value_text(&copy);
  }
  eval_free_value(&copy);
  return text;
}

ErrorCode embed_evaluate_one(NodeId icon, int32_t slot, NumberFormat format, std::string* text) {
  text->clear();
  // A stored expression is read from the icon whose content is shown.
  const NodeId content = clib_resolve_icon(icon);
  MemHandle stored = 0;
  MemHandle block = 0;
  if (slot < 0) {
    block = embed_pool_get(slot);
  } else if (slot > 0 && slot <= 0xFFFF) {
    stored = ndgroup_get_prop_hand(content, static_cast<uint16_t>(slot));
    if (stored == MGROUP_NO_MEMORY) return EVAL_ERROR_MEMORY;
    block = stored;
  }
  // A marker whose expression is gone shows nothing.
  if (!block) return 0;
  ScriptValue value;
  eval_clear_value(&value);
  sysvar_set_context_icon(icon);
  const ErrorCode error = eval_evaluate(content, block, &value, 1);
  sysvar_set_context_icon(0);
  if (stored) pmem_free(stored);
  if (error == 0) *text = embed_value_text(&value, format);
  eval_free_value(&value);
  return error;
}
