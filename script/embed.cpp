// Expressions embedded in display text: finding them, the pool of their
// compiled blocks while a text is edited, evaluating and showing them.
#include "script/embed.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/ndgroup.h"
#include "core/wbs.h"
#include "model/clib.h"
#include "script/ev_scan.h"
#include "script/ev_scana.h"
#include "script/evalrun.h"
#include "script/hooks.h"
#include "script/varstore.h"
#include "script/sysvar.h"

namespace {

// The pool: one MemHandle per entry, 0 for an empty one.
DynArray g_pool{};
// True once the first embed_pool_add has created g_pool. Look-ups test it before they touch
// g_pool, and embed_pool_free_all clears it so that a later add creates the pool anew.
bool g_pool_made = false;

}  // namespace

// Example: in {f("}")} with open at 0, the brace at 4 lies between quotes and is passed over, so
// the answer is 7.
int32_t embed_find_closing_brace(const char* text, int32_t length, int32_t open) {
  if (!text || open < 0 || open >= length) return -1;
  bool quoted = false;
  for (int32_t i = open + 1; i < length; ++i) {
    const char c = text[i];
    if (c == '\\') {
      // The skip applies inside quotes too, so an escaped quote does not end the quoted stretch. A
      // backslash as the last character has nothing to skip.
      if (i + 1 < length) ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == '}' && !quoted) {
      return i;
    }
  }
  // Reached when a quote was left open or the last brace was escaped. For {"ab} the loop finds
  // nothing, yet the final brace at 4 is accepted as the end.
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
      // Scanning goes on with the next character, so a later brace can still open an expression:
      // in {"a {b} c the first brace never closes, but the one at 4 gives the item 4 to 7.
      if (close < 0) continue;
      found(EmbedItem{0, i, close + 1}, data);
      // Resuming after the closing brace keeps items from overlapping; a brace inside an
      // expression gives no item of its own.
      i = close;
    }
  }
}

// Element n of the pool (counted from 1) is slot -n.
int32_t embed_pool_add(MemHandle block) {
  // 0 marks an empty entry, so a null handle cannot be stored.
  if (!block) return 0;
  if (!g_pool_made) {
    if (!wbs_create(&g_pool, sizeof(MemHandle), nullptr)) return 0;
    g_pool_made = true;
  }
  const uint32_t count = wbs_count(&g_pool);
  // The lowest empty entry is reused before the pool grows: with three entries and the second
  // empty, the new block goes there and the answer is -2. On success the pool owns the block; on 0
  // the caller still does.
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
  // The range is tested before the sign is turned. slot_of can yield -32768, which lies below
  // -EMBED_POOL_LIMIT and so names no element.
  if (!g_pool_made || slot >= 0 || slot < -EMBED_POOL_LIMIT) return 0;
  const uint32_t n = static_cast<uint32_t>(-slot);
  return n <= wbs_count(&g_pool) ? n : 0;
}
}  // namespace

// The block still belongs to the pool: callers use it but must not free it, unlike the copy that
// ndgroup_get_prop_hand hands out for a stored slot.
MemHandle embed_pool_get(int32_t slot) {
  const uint32_t n = pool_element(slot);
  MemHandle entry = 0;
  return n && wbs_get(&g_pool, n, &entry) ? entry : 0;
}

// Entries are emptied in place and not taken out of the array, because markers hold entry numbers
// and a removal would shift those that follow. A slot without a live block is ignored.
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
  // The coercion below changes its argument in place, so it works on a copy and the caller's value
  // keeps its type.
  if (!value || eval_copy_value(&copy, value) != 0) return "";
  std::string text;
  if (eval_coerce_formatted(&copy, EVAL_TYPE_STRING, 0, format) == 0 && copy.type == EVAL_TYPE_STRING) {
    if (const char* chars = varstore().lock_value_text(&copy)) text = chars;
    varstore().unlock_value_text(&copy);
  }
  eval_free_value(&copy);
  return text;
}

// Two icons are involved: a linked icon's expression is read and evaluated against its library
// icon, while the system variables answer for the icon on display.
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
    // MGROUP_NO_MEMORY is a marker value and no real block, so it must be caught before the handle
    // is used or freed.
    if (stored == MGROUP_NO_MEMORY) return EVAL_ERROR_MEMORY;
    block = stored;
  }
  // A marker whose expression is gone shows nothing.
  if (!block) return 0;
  ScriptValue value;
  eval_clear_value(&value);
  // The context icon is set just around the evaluation and put back to 0 whether or not it
  // succeeds.
  sysvar_set_context_icon(icon);
  const ErrorCode error = eval_evaluate(content, block, &value, 1);
  sysvar_set_context_icon(0);
  // Only a stored block is freed here; a pooled one leaves stored at 0 and stays with the pool.
  if (stored) pmem_free(stored);
  if (error == 0) *text = embed_value_text(&value, format);
  eval_free_value(&value);
  return error;
}

namespace {

// A marker's slot: the low 16 bits of its run value, sign extended.
int32_t slot_of(const ScriptEditRun& run) { return static_cast<int16_t>(run.value & 0xFFFF); }
bool is_marker(const ScriptEditRun& run) { return run.kind == EMBED_RUN_MARKER; }
// Storing and loading use this wider test, while showing, counting and removing use is_marker, so
// stored-kind runs keep their characters.
bool carries_expression(const ScriptEditRun& run) {
  return run.kind == EMBED_RUN_MARKER || run.kind == ED_RUN_EMBEDDED_STORED;
}

// The searched part of the editor's text; empty for a handle that is no
// editor.
std::string editor_text(MemHandle editor) {
  std::string text;
  embed_editor().get_text(editor, &text, EMBED_SCAN_LIMIT);
  return text;
}

// With no string given, get_text just answers the length.
int32_t text_length(MemHandle editor) { return embed_editor().get_text(editor, nullptr, 0); }

// A character inserted at p also lengthens the runs that end at p; an
// expression's marker that did so is given its old end back, so that it
// does not take in the new character.
void keep_markers_before(MemHandle editor, int32_t p) {
  // Example: a marker covers 0 to 5 and a character goes in at 5. Its end is now 6, which is p +
  // 1, and is set back to 5. A run that reached beyond p before the insertion now ends at p + 2 or
  // later and is not touched.
  const int32_t count = embed_editor().get_run_count(editor);
  for (int32_t n = 1; n <= count; ++n) {
    ScriptEditRun run{};
    if (!embed_editor().get_run(editor, n, &run)) continue;
    if (carries_expression(run) && run.first < p && run.end == p + 1) embed_editor().set_run_end(editor, n, p);
  }
}

// Positions fit 16 bits because they come from text cut at EMBED_SCAN_LIMIT, 0x7FFF characters.
ScriptEditRun marker(int32_t first, int32_t end, int32_t slot) {
  ScriptEditRun run{};
  run.first = static_cast<int16_t>(first);
  run.end = static_cast<int16_t>(end);
  run.value = slot;
  run.kind = EMBED_RUN_MARKER;
  return run;
}

// Where a reported compile error goes: the characters of the expression
// from its start (after the "{") are selected in the editor.
struct ErrorSelection {
  MemHandle editor;
  GdiId dc;
  int32_t start;
  int32_t* shown;
};

void embed_select_error(int32_t position, int32_t length, void* data) {
  const auto* selection = static_cast<const ErrorSelection*>(data);
  // The compiler counts from the start of the expression, the editor from the start of the text.
  // With the expression at 8, an error at position 2 of length 1 selects 10 to 11. Negative
  // numbers count as 0.
  const int32_t first = selection->start + std::max(position, 0);
  embed_editor().set_selection(selection->editor, selection->dc, first, first + std::max(length, 0));
  if (selection->shown) *selection->shown = 1;
}

// The block of a stored or pooled slot; a stored one is a copy in *copy that
// the caller frees.
MemHandle expression_block(NodeId content, int32_t slot, MemHandle* copy) {
  *copy = 0;
  // A pooled block is lent by the pool, so *copy stays 0 and the caller frees nothing.
  if (slot < 0) return embed_pool_get(slot);
  if (slot == 0) return 0;
  MemHandle stored = ndgroup_get_prop_hand(content, static_cast<uint16_t>(slot));
  if (stored == MGROUP_NO_MEMORY) return 0;
  *copy = stored;
  return stored;
}

// Mode EMBED_SHOW_SOURCE: the text that a marker puts back; false when
// there is none (the marker's characters then stay as they are).
bool source_text(NodeId icon, int32_t slot, std::string* text) {
  // Slot 0 has no block; its source is the backslash that the marker covers.
  if (slot == 0) {
    *text = "\\";
    return true;
  }
  // Stored expressions are read from the library icon of a linked icon, pooled ones are printed
  // for the icon being edited.
  const NodeId content = slot > 0 ? clib_resolve_icon(icon) : icon;
  MemHandle copy = 0;
  MemHandle block = expression_block(content, slot, &copy);
  MemHandle source = block ? ev_scana_block_to_text(content, block) : 0;
  if (copy) pmem_free(copy);
  if (!source) return false;
  {
    PmemLock lock(source);
    const char* chars = lock ? reinterpret_cast<const char*>(lock.data()) : nullptr;
    // strnlen keeps the read within the block even if no terminator is found.
    if (chars) *text = "{" + std::string(chars, strnlen(chars, pmem_size(source))) + "}";
  }
  pmem_free(source);
  // The text is still empty if the block could not be locked. This relies on the caller passing in
  // an empty string.
  return !text->empty();
}

}  // namespace

ErrorCode embed_compile_embedded(MemHandle editor, NodeId icon, int32_t* error_shown, GdiId dc) {
  if (error_shown) *error_shown = 0;
  // All items are collected before any run is added. Adding runs leaves the characters alone, so
  // the positions found stay valid through the loop. Existing markers are not looked at;
  // embed_update_values with EMBED_SHOW_SOURCE leaves the text in the form expected here, sources
  // in braces and no markers.
  const std::string text = editor_text(editor);
  std::vector<EmbedItem> items;
  embed_scan_text(
      text.data(), static_cast<int32_t>(text.size()),
      [](const EmbedItem& item, void* data) { static_cast<std::vector<EmbedItem>*>(data)->push_back(item); }, &items);
  const bool report = dc != 0 || error_shown != nullptr;
  ErrorCode result = 0;
  for (const EmbedItem& item : items) {
    if (item.escape) {
      if (!embed_editor().append_run(editor, marker(item.first, item.end, 0))) result = EVAL_ERROR_MEMORY;
      continue;
    }
    // The characters between the braces; the "}" stays where it is.
    const int32_t start = item.first + 1;
    // For "Score: {Total}" the item is 7 to 14, so start is 8 and the length 14 - 1 - 8 = 5, which
    // gives "Total".
    const std::string source = text.substr(static_cast<size_t>(start), static_cast<size_t>(item.end - 1 - start));
    MemHandle block = 0;
    int32_t size = 0, position = 0, length = 0;
    ErrorCode error;
    if (report) {
      ErrorSelection selection{editor, dc, start, error_shown};
      error = script_hooks.dlg_compile_expression(icon, source.c_str(), &block, &size, 0, &position, &length,
                                                  embed_select_error, &selection);
    } else {
      error = ev_scan_compile(icon, source.c_str(), &block, &size, 0, 0, 0, &position, &length);
    }
    if (error) {
      // The remaining expressions are still compiled, so a later error replaces this one in the
      // result.
      result = error;
      continue;
    }
    // From here the pool owns the block, unless it answers 0; then the block is freed here.
    const int32_t slot = embed_pool_add(block);
    if (!slot) {
      pmem_free(block);
      result = EVAL_ERROR_MEMORY;
    } else if (!embed_editor().append_run(editor, marker(item.first, item.end, slot))) {
      // Without a marker nothing would name the entry, so it is given back at once.
      embed_pool_free(slot);
      result = EVAL_ERROR_MEMORY;
    }
  }
  return result;
}

namespace {

// Puts what the mode asks for in place of every marker; the markers stay.
// False for a mode that is none of the three.
bool show_markers(MemHandle editor, NodeId icon, int32_t mode) {
  if (mode != EMBED_SHOW_VALUES && mode != EMBED_SHOW_SOURCE && mode != EMBED_CLEAR_VALUES) return false;
  const int32_t count = embed_editor().get_run_count(editor);
  for (int32_t n = 1; n <= count; ++n) {
    ScriptEditRun run{};
    // Each run is read afresh, because replacing the characters of an earlier marker moves the
    // positions of those behind it.
    if (!embed_editor().get_run(editor, n, &run) || !is_marker(run)) continue;
    const int32_t slot = slot_of(run);
    std::string text;
    if (mode == EMBED_SHOW_VALUES) {
      // For slot 0 the text stays empty, which removes the backslash and leaves the bare brace. A
      // failed evaluation likewise shows nothing; its error code is not passed on.
      if (slot != 0) embed_evaluate_one(icon, slot, embed_editor().get_number_format_at(editor, run.first), &text);
    } else if (mode == EMBED_SHOW_SOURCE) {
      if (!source_text(icon, slot, &text)) continue;
    }
    // The run keeps covering the new characters: its end moves with them.
    embed_editor().replace_range(editor, text.c_str(), run.first, run.end);
  }
  return true;
}

}  // namespace

void embed_show_placeholders(MemHandle editor, NodeId icon) { show_markers(editor, icon, EMBED_SHOW_SOURCE); }

void embed_update_values(MemHandle editor, NodeId icon, int32_t mode) {
  if (!show_markers(editor, icon, mode) || mode != EMBED_SHOW_SOURCE) return;
  // Runs are deleted from the last to the first, so that a deletion does not renumber those still
  // to visit.
  for (int32_t n = embed_editor().get_run_count(editor); n >= 1; --n) {
    ScriptEditRun run{};
    if (!embed_editor().get_run(editor, n, &run) || !is_marker(run)) continue;
    // Stored expressions stay with the icon as properties; just the pooled blocks are released.
    if (slot_of(run) < 0) embed_pool_free(slot_of(run));
    embed_editor().delete_run(editor, n);
  }
}

ErrorCode embed_store_in_icon(MemHandle editor, NodeId icon, int32_t* next_slot) {
  ErrorCode result = 0;
  const int32_t count = embed_editor().get_run_count(editor);
  for (int32_t n = 1; n <= count; ++n) {
    ScriptEditRun run{};
    if (!embed_editor().get_run(editor, n, &run) || !carries_expression(run) || slot_of(run) >= 0) continue;
    const int32_t pooled = slot_of(run);
    MemHandle block = embed_pool_get(pooled);
    const int32_t property = *next_slot;
    // This error stands when the pool has no block for the slot, the block has no size, or the
    // property number is out of range.
    ErrorCode error = ERR_OUT_OF_MEMORY;
    // The slot must fit the marker's 16 bits and its trigger list a
    // property number.
    const int32_t size = block ? ev_scan_block_size(block) : 0;
    if (size > 0 && property >= 1 && property <= 0x7FFF) {
      MemHandle triggers = 0;
      uint32_t trigger_length = 0;
      // The trigger list is built before anything is written, so a failure here leaves the icon's
      // properties as they were.
      error = script_hooks.extrig_build_trigger_list(icon, block, &triggers, &trigger_length);
      if (error == 0) error = ndgroup_set_prop_hand(icon, static_cast<uint16_t>(property), block, static_cast<uint32_t>(size));
      if (error == 0) {
        // The highest number, 0x7FFF + 2000 = 34767, still fits the 16-bit property tag.
        const auto trigger_tag = static_cast<uint16_t>(property + EMBED_TRIGGER_OFFSET);
        // With no triggers, a list left under this number by an earlier expression is deleted, so
        // it cannot be taken for this one's.
        error = triggers ? ndgroup_set_prop_hand(icon, trigger_tag, triggers, trigger_length)
                         : ndgroup_delete_prop(icon, trigger_tag);
        // An expression is not kept without its trigger list.
        if (error) ndgroup_delete_prop(icon, static_cast<uint16_t>(property));
      }
      if (triggers) pmem_free(triggers);
    }
    embed_pool_free(pooled);
    run.value = error ? 0 : property;
    // run goes back with first and end as they were read, because the editor changes the value
    // just when both match.
    embed_editor().set_run_value(editor, n, run);
    if (error == 0) {
      // A failed expression uses up no number. Starting at 5 with three expressions of which the
      // second fails, the markers get 5, 0 and 6, and *next_slot ends at 7.
      ++*next_slot;
    } else if (result == 0) {
      result = error;
    }
  }
  return result;
}

ErrorCode embed_load_from_icon(MemHandle editor, NodeId icon) {
  ErrorCode result = 0;
  const int32_t count = embed_editor().get_run_count(editor);
  for (int32_t n = 1; n <= count; ++n) {
    ScriptEditRun run{};
    if (!embed_editor().get_run(editor, n, &run) || !carries_expression(run) || slot_of(run) <= 0) continue;
    MemHandle block = ndgroup_get_prop_hand(icon, static_cast<uint16_t>(slot_of(run)));
    int32_t pooled = 0;
    if (block && block != MGROUP_NO_MEMORY) {
      pooled = embed_pool_add(block);
      // A full pool does not take the block, so it is freed here.
      if (!pooled) pmem_free(block);
    }
    if (!pooled) {
      // A null block means the icon has no such property. Otherwise memory or the pool ran out;
      // block serves here as a test and is not used again.
      if (result == 0) result = block ? EVAL_ERROR_MEMORY : ERR_MISSING_RECORD;
      continue;
    }
    run.value = pooled;
    embed_editor().set_run_value(editor, n, run);
  }
  return result;
}

int32_t embed_update_slot(MemHandle editor, int32_t slot, const ScriptValue* value) {
  // Escaped braces all share slot 0 and have no value to show.
  if (slot == 0) return 0;
  int32_t changed = 0;
  const int32_t count = embed_editor().get_run_count(editor);
  for (int32_t n = 1; n <= count; ++n) {
    ScriptEditRun run{};
    if (!embed_editor().get_run(editor, n, &run) || !is_marker(run) || slot_of(run) != slot) continue;
    // The format is looked up for each marker, so one value can appear in different formats within
    // the same text.
    const std::string text = embed_value_text(value, embed_editor().get_number_format_at(editor, run.first));
    embed_editor().replace_range(editor, text.c_str(), run.first, run.end);
    ++changed;
  }
  return changed;
}

int32_t embed_slot_range(MemHandle editor, int32_t* lowest, int32_t* highest) {
  int32_t low = 0, high = 0, found = 0;
  const int32_t count = embed_editor().get_run_count(editor);
  for (int32_t n = 1; n <= count; ++n) {
    ScriptEditRun run{};
    if (!embed_editor().get_run(editor, n, &run) || !is_marker(run) || slot_of(run) <= 0) continue;
    const int32_t slot = slot_of(run);
    // The first slot found sets both ends; starting the minimum from 0 would keep it at 0. Slots
    // 3, -1 and 7 give 3 and 7.
    low = found ? std::min(low, slot) : slot;
    high = found ? std::max(high, slot) : slot;
    found = 1;
  }
  if (lowest) *lowest = low;
  if (highest) *highest = high;
  return found;
}

int32_t embed_count_markers(MemHandle editor) {
  int32_t markers = 0;
  const int32_t count = embed_editor().get_run_count(editor);
  for (int32_t n = 1; n <= count; ++n) {
    ScriptEditRun run{};
    if (embed_editor().get_run(editor, n, &run) && is_marker(run)) ++markers;
  }
  return markers;
}

void embed_escape_literal_braces(MemHandle editor) {
  const std::string text = editor_text(editor);
  // The runs are read once, before any insertion. The copies stay usable because an insertion at p
  // moves nothing before p, and a run reaching across p would have covered the brace and prevented
  // the insertion.
  std::vector<ScriptEditRun> covered;
  const int32_t count = embed_editor().get_run_count(editor);
  for (int32_t n = 1; n <= count; ++n) {
    ScriptEditRun run{};
    if (embed_editor().get_run(editor, n, &run) && carries_expression(run)) covered.push_back(run);
  }
  // From the end, so the positions still to visit do not move.
  for (int32_t p = static_cast<int32_t>(text.size()) - 1; p >= 0; --p) {
    if (text[static_cast<size_t>(p)] != '{') continue;
    bool inside = false;
    for (const ScriptEditRun& run : covered) inside = inside || (run.first <= p && p < run.end);
    if (inside) continue;
    const int32_t length = text_length(editor);
    embed_editor().replace_range(editor, "\\", p, p);
    // replace_range reports no result, so an unchanged length is the sign that the backslash was
    // refused.
    if (text_length(editor) == length) return;  // the text is full
    keep_markers_before(editor, p);
    // In "a{b}" the brace at 1 gives "a\{b}" with a slot-0 marker from 1 to 2, over the backslash
    // alone.
    if (!embed_editor().append_run(editor, marker(p, p + 1, 0))) return;
  }
}

namespace {

int32_t embed_no_text(MemHandle, std::string* text, int32_t) {
  if (text) text->clear();
  return 0;
}
// With no runs, the loops over an editor's markers end at once and report nothing found or
// changed.
int32_t embed_no_runs(MemHandle) { return 0; }
int32_t embed_no_run(MemHandle, int32_t, ScriptEditRun*) { return 0; }
// 0 is the answer for a failed append, so callers take their error path and release what they
// hold.
int32_t embed_no_append(MemHandle, const ScriptEditRun&) { return 0; }
void embed_no_delete(MemHandle, int32_t) {}
void embed_no_value(MemHandle, int32_t, const ScriptEditRun&) {}
void embed_no_end(MemHandle, int32_t, int32_t) {}
void embed_no_replace(MemHandle, const char*, int32_t, int32_t) {}
void embed_no_selection(MemHandle, GdiId, int32_t, int32_t) {}
uint32_t embed_no_format(MemHandle, int32_t) { return 0; }

// The entries are matched by position and must follow the member order of EmbedEditorService.
constexpr EmbedEditorService kEmbedNoEditor = {
    embed_no_text,  embed_no_runs,    embed_no_run,     embed_no_append,    embed_no_delete,
    embed_no_value, embed_no_end,     embed_no_replace, embed_no_selection, embed_no_format,
};
EmbedEditorService g_embed_editor = kEmbedNoEditor;

}  // namespace

// The structure is copied, so the caller's need not outlive the call.
void embed_install_editor(const EmbedEditorService* service) { g_embed_editor = service ? *service : kEmbedNoEditor; }

const EmbedEditorService& embed_editor() { return g_embed_editor; }

void embed_free_items() { embed_pool_free_all(); }
