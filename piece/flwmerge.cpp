// Library content merged into a packaged piece: the user variables, user
// functions, custom cursors and text styles that pulled-in library icons
// refer to become the packaged piece's own, and the maps built here let the
// writer translate the library icons' references afterwards.
//
// The references of each library icon are visited in the order its
// reference walk gives them; a text style that is in use and carries a
// Navigate To link leads, depth first, to the references of that style's
// Navigate icon. Every icon is visited once, so a ring of links ends.
//
// Invariants: a map entry is added only once everything it stands for is in
// place (a function's four table entries, a variable's new id within the
// limit), so a failure leaves the maps describing only what was merged;
// every held block is freed by flwopt_release_maps or passes to the store.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/fgroup.h"
#include "core/fspglue.h"
#include "core/mem32.h"
#include "core/mgroup.h"
#include "core/record.h"
#include "graphics/txtstyle.h"
#include "model/node.h"
#include "model/ref.h"
#include "piece/flwopt.h"
#include "platform/pcp1252.h"
#include "script/eval.h"
#include "script/ucode.h"
#include "script/var.h"

namespace {

// The initial-value table of a packaged piece: one ScriptValue per user
// variable id from 1, in place of the sparse table of header slot 12.
constexpr int32_t kSlotInitialValues = 30;
// The function tables in the order the writer stores them.
constexpr int32_t kFunctionSlots[4] = {UCODE_SLOT_NAMES, UCODE_SLOT_RESOURCES, UCODE_SLOT_LIBRARIES,
                                       UCODE_SLOT_TYPES};

ErrorCode flwmerge_store_error() {
  const ErrorCode error = record_last_error();
  return error ? error : ERR_MISSING_RECORD;
}

RecordKey slot_key(int32_t world, int32_t slot) {
  const uint16_t number = ndworld_get_slot(world, slot);
  return number ? ndworld_key(world, number) : 0;
}

// A table record taken out of the store for rewriting: 0 with no block
// when the slot names none, else the block or the store's error.
ErrorCode detach_table(int32_t world, int32_t slot, MemHandle* out) {
  *out = 0;
  const RecordKey key = slot_key(world, slot);
  if (!key) return 0;
  *out = record_detach(key);
  return *out ? 0 : flwmerge_store_error();
}

// Makes sure a table of the world loads (it then stays cached for the
// reads that follow), so that a failed load is not read as an empty table.
ErrorCode check_table(int32_t world, int32_t slot) {
  const RecordKey key = slot_key(world, slot);
  if (!key) return 0;
  if (!record_load(key)) return flwmerge_store_error();
  record_release(key, 0);
  return 0;
}

int32_t note_tag(uint16_t tag, uint8_t*, uint16_t, void* context, MgroupControl*) {
  auto* highest = static_cast<int32_t*>(context);
  *highest = std::max<int32_t>(*highest, tag);
  return 1;
}

// The highest id of a table indexed by id, deleted entries included.
int32_t highest_tag(MemHandle list) {
  int32_t highest = 0;
  int32_t changed = 0;
  if (list) mgroup_enumerate(list, note_tag, &highest, &changed);
  return highest;
}

// ---- walking the references of library icons --------------------------------

struct LibraryRef {
  int16_t kind;
  uint16_t id;
};

int32_t collect_ref(const RefRecord* record, uint16_t* value, void* data) {
  static_cast<std::vector<LibraryRef>*>(data)->push_back({record->kind, *value});
  return 1;
}

// The icon's references; the walk fails only when memory runs out (the
// collector never stops it and changes nothing).
ErrorCode refs_of(NodeId icon, std::vector<LibraryRef>* refs) {
  return ref_enum_icon_refs(icon, collect_ref, refs) ? 0 : ERR_OUT_OF_MEMORY;
}

// The Navigate icon that a style in use links to, 0 when none.
NodeId style_navigate_icon(int32_t world, int32_t style) {
  if (!txtstyle_is_valid_style(style, world)) return 0;
  const int32_t link = txtstyle_get_navigate_link(style, world);
  if (link <= 0) return 0;
  const NodeId icon = ndworld_node(world, static_cast<uint32_t>(link));
  return node_get_type(icon) == NODE_NAVIGATE ? icon : 0;
}

// Offers fn(world, kind, id) every reference of the icons (only Display
// and Interaction icons when asked) and of the style Navigate icons they
// lead to; the first error ends the walk.
template <typename Fn>
ErrorCode walk_library_refs(const std::vector<NodeId>& icons, bool displays_only, Fn fn) {
  struct Frame {
    NodeId icon;
    std::vector<LibraryRef> refs;
    size_t next;
  };
  std::unordered_set<NodeId> visited;
  for (NodeId start : icons) {
    const int32_t type = node_get_type(start);
    if (displays_only && type != NODE_DISPLAY && type != NODE_INTERACTION) continue;
    if (!visited.insert(start).second) continue;
    std::vector<Frame> stack(1, Frame{start, {}, 0});
    if (ErrorCode error = refs_of(start, &stack.back().refs)) return error;
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.next == top.refs.size()) {
        stack.pop_back();
        continue;
      }
      const LibraryRef ref = top.refs[top.next++];
      const int32_t world = ndworld_node_world(top.icon);
      if (ErrorCode error = fn(world, ref.kind, ref.id)) return error;
      if (ref.kind != REF_STYLE) continue;
      const NodeId navigate = style_navigate_icon(world, ref.id);
      if (!navigate || !visited.insert(navigate).second) continue;
      stack.push_back({navigate, {}, 0});
      if (ErrorCode error = refs_of(navigate, &stack.back().refs)) return error;
    }
  }
  return 0;
}

// The containers here throw only when memory runs out.
template <typename Fn>
ErrorCode guarded(Fn fn) {
  try {
    return fn();
  } catch (const std::bad_alloc&) {
    return ERR_OUT_OF_MEMORY;
  }
}

template <typename Entry>
const Entry* flwmerge_find_entry(const std::vector<Entry>& map, int32_t world, int32_t id) {
  for (const Entry& e : map) {
    if (e.world == world && e.library_id == id) return &e;
  }
  return nullptr;
}

const FlwoptCursorEntry* find_cursor(const std::vector<FlwoptCursorEntry>& map, int32_t world,
                                     const CursorRef& ref) {
  for (const FlwoptCursorEntry& e : map) {
    if (e.world == world && curs_ref_equal(e.library, ref)) return &e;
  }
  return nullptr;
}

// ---- function tables ----------------------------------------------------------

struct NameSearch {
  const char* name;
  uint16_t found;
};

int32_t match_name(uint16_t tag, uint8_t* value, uint16_t length, void* context, MgroupControl*) {
  auto* search = static_cast<NameSearch*>(context);
  const std::string_view stored(reinterpret_cast<const char*>(value), strnlen(reinterpret_cast<char*>(value), length));
  if (!pcp1252_equal_nocase(stored, search->name)) return 1;
  search->found = tag;
  return 0;
}

// The function of that script name in the held names table ("%", a
// deleted entry, never matches a name); 0 when none.
FunctionId find_held_function(MemHandle names, const char* name) {
  if (!names) return 0;
  NameSearch search{name, 0};
  int32_t changed = 0;
  mgroup_enumerate(names, match_name, &search, &changed);
  return static_cast<FunctionId>(search.found);
}

// What a library function brings into the packaged piece's four tables, in
// the order of kFunctionSlots; an empty value stores nothing.
struct FunctionData {
  std::vector<uint8_t> values[4];
};

std::vector<uint8_t> text_bytes(const char* text) {
  return std::vector<uint8_t>(text, text + std::strlen(text) + 1);
}

ErrorCode read_function(int32_t world, FunctionId id, const char* name, FunctionData* out) {
  out->values[0] = text_bytes(name);
  char resource[UCODE_NAME_SIZE] = {};
  if (ucode_get_resource_name(world, id, resource, UCODE_NAME_SIZE) > 0) out->values[1] = text_bytes(resource);
  // The library's location travels only when the library stores one.
  const RecordKey files = slot_key(world, UCODE_SLOT_LIBRARIES);
  if (files && fg_get_size(files, static_cast<uint16_t>(id)) > 0) {
    FileSpecList* list = ucode_get_function_dll(world, id);
    if (!list) return ERR_OUT_OF_MEMORY;
    int32_t size = 0;
    MemHandle block = fspglue_spec_list_to_block(list, &size);
    fspglue_free_spec_list(list);
    if (!block) return ERR_OUT_OF_MEMORY;
    const auto* bytes = static_cast<const uint8_t*>(pmem_address(block));
    out->values[2].assign(bytes, bytes + std::min<size_t>(static_cast<size_t>(std::max(size, 0)), pmem_size(block)));
    pmem_free(block);
  }
  // A function whose types neither the library nor its declaration gives
  // stays without them, as it was in the library.
  char types[UCODE_TYPES_SIZE] = {};
  if (ucode_get_types(world, id, types, UCODE_TYPES_SIZE) == 0) out->values[3] = text_bytes(types);
  return 0;
}

MemHandle* held_table(FlwoptMaps* maps, int32_t n) {
  MemHandle* tables[4] = {&maps->function_names, &maps->function_resources, &maps->function_files,
                          &maps->function_types};
  return tables[n];
}

// Stores the function under the id in every held table, all or nothing:
// on failure the tables are as they were (an empty one made for it freed).
ErrorCode add_function(FlwoptMaps* maps, FunctionId id, const FunctionData& data) {
  bool made[4] = {};
  bool stored[4] = {};
  bool ok = true;
  for (int32_t n = 0; n < 4 && ok; ++n) {
    if (data.values[n].empty()) continue;
    MemHandle* table = held_table(maps, n);
    if (!*table) {
      *table = mgroup_new();
      made[n] = *table != 0;
      if (!*table) {
        ok = false;
        break;
      }
    }
    stored[n] = mgroup_set_value(*table, static_cast<uint16_t>(id), data.values[n].data(),
                                 static_cast<uint32_t>(data.values[n].size()), true) != 0;
    ok = stored[n];
  }
  if (ok) return 0;
  for (int32_t n = 0; n < 4; ++n) {
    MemHandle* table = held_table(maps, n);
    if (stored[n]) mgroup_set_value(*table, static_cast<uint16_t>(id), nullptr, 0, true);
    if (made[n]) *table = mem32_free(*table);
  }
  return ERR_OUT_OF_MEMORY;
}

// ---- variable tables ------------------------------------------------------------

bool is_zero_number(const ScriptValue& value) {
  if (value.type == EVAL_TYPE_INTEGER) return value.u.integer == 0;
  if (value.type == EVAL_TYPE_REAL) return value.u.real == 0.0;
  return false;
}

// A string kept in a record of its own gets a record of the target with
// the same bytes; the value then names it as a record of the piece.
ErrorCode copy_value_record(int32_t from_world, int32_t piece, int32_t target, ScriptValue* value) {
  if (value->type != EVAL_TYPE_STRING || value->u.string.kind != EVAL_KIND_RECORD) return 0;
  const RecordKey from = ndworld_key(from_world, static_cast<uint16_t>(eval_string_record(value)));
  MemHandle copy = record_detach(from);
  if (!copy) return flwmerge_store_error();
  const uint16_t number = record_find_free_number(ndworld_key(target, 2));
  ErrorCode error = number ? record_write(ndworld_key(target, number), copy, static_cast<int32_t>(pmem_size(copy)))
                           : ERR_OUT_OF_MEMORY;
  if (error) {
    mem32_free(copy);
    return error;
  }
  record_release(ndworld_key(target, number), 0);
  eval_set_string_record(value, EVAL_KIND_RECORD, static_cast<int16_t>(number), static_cast<int16_t>(piece));
  return 0;
}

struct StoredValue {
  uint16_t id;
  ScriptValue value;
};

int32_t collect_value(uint16_t tag, uint8_t* value, uint16_t length, void* context, MgroupControl*) {
  if (length != EVAL_VALUE_SIZE) return 1;  // not a value: nothing to place
  StoredValue v{tag, {}};
  std::memcpy(&v.value, value, EVAL_VALUE_SIZE);
  static_cast<std::vector<StoredValue>*>(context)->push_back(v);
  return 1;
}

void place_value(MemHandle table, int32_t id, const ScriptValue& value) {
  if (id < 1 || static_cast<size_t>(id) * EVAL_VALUE_SIZE > pmem_size(table)) return;
  std::memcpy(static_cast<uint8_t*>(pmem_address(table)) + (id - 1) * EVAL_VALUE_SIZE, &value, EVAL_VALUE_SIZE);
}

// Fills the initial-value table from the piece's stored values and the
// created variables' values, and the names table with the created names.
ErrorCode fill_variable_tables(int32_t piece, int32_t target, const FlwoptMaps& maps, MemHandle names,
                               MemHandle values) {
  std::vector<StoredValue> stored;
  if (const RecordKey key = slot_key(piece, VAR_SLOT_VALUES)) {
    // Loaded once first: a table that cannot be loaded would read as empty.
    if (!record_load(key)) return flwmerge_store_error();
    record_release(key, 0);
    fg_enumerate(key, collect_value, &stored);
  }
  for (StoredValue& v : stored) {
    if (v.id < 1 || v.id > maps.highest_variable) continue;
    if (ErrorCode error = copy_value_record(piece, piece, target, &v.value)) return error;
    place_value(values, v.id, v.value);
  }
  for (const FlwoptVariableEntry& e : maps.variables) {
    if (!e.created) continue;
    char name[VAR_NAME_SIZE] = {};
    if (var_get_variable_name(static_cast<uint32_t>(e.world), e.library_id, name, VAR_NAME_SIZE) <= 0 ||
        !mgroup_set_value(names, static_cast<uint16_t>(e.new_id), name, static_cast<uint32_t>(std::strlen(name) + 1),
                          true)) {
      return ERR_OUT_OF_MEMORY;
    }
    ScriptValue value{};
    var_get_initial_value(static_cast<uint32_t>(e.world), e.library_id, &value);
    if (is_zero_number(value)) continue;
    if (ErrorCode error = copy_value_record(e.world, piece, target, &value)) return error;
    place_value(values, e.new_id, value);
  }
  return 0;
}

}  // namespace

ErrorCode flwopt_merge_variables(int32_t piece, const std::vector<NodeId>& library_icons, FlwoptMaps* maps) {
  // The piece's names are held loaded while they are looked up.
  const RecordKey names = slot_key(piece, VAR_SLOT_NAMES);
  MemHandle held = names ? record_load(names) : 0;
  if (names && !held) return flwmerge_store_error();
  maps->highest_variable = std::max(maps->highest_variable, highest_tag(held));
  const ErrorCode result = guarded([&] {
    // Names created in this run, so that two libraries' variables of one
    // name become one variable of the piece, as they share one at run time.
    std::vector<std::pair<std::string, int16_t>> created;
    return walk_library_refs(library_icons, false, [&](int32_t world, int16_t kind, uint16_t id) -> ErrorCode {
      const VarId var = static_cast<VarId>(id);
      if (kind != REF_VARIABLE || var_get_id_class(var) != 1 || flwmerge_find_entry(maps->variables, world, var)) return 0;
      if (ErrorCode error = check_table(world, VAR_SLOT_NAMES)) return error;
      char name[VAR_NAME_SIZE] = {};
      var_get_variable_name(static_cast<uint32_t>(world), var, name, VAR_NAME_SIZE);
      FlwoptVariableEntry entry{static_cast<int16_t>(world), var, 0, 0};
      if (name[0]) {
        entry.new_id = var_find_variable(static_cast<uint32_t>(piece), name);
        for (const auto& [other, other_id] : created) {
          if (!entry.new_id && pcp1252_equal_nocase(other, name)) entry.new_id = other_id;
        }
        if (!entry.new_id) {
          if (maps->highest_variable >= VAR_MAX_USER) return ERR_OUT_OF_MEMORY;
          entry.new_id = static_cast<int16_t>(maps->highest_variable + 1);
          entry.created = 1;
        }
      }
      maps->variables.push_back(entry);
      if (entry.created) {
        maps->highest_variable = entry.new_id;
        created.emplace_back(name, entry.new_id);
      }
      return 0;
    });
  });
  if (held) record_release(names, 0);
  return result;
}

ErrorCode flwopt_merge_functions(int32_t piece, const std::vector<NodeId>& library_icons, FlwoptMaps* maps) {
  for (int32_t n = 0; n < 4; ++n) {
    MemHandle* table = held_table(maps, n);
    if (*table) continue;
    if (ErrorCode error = detach_table(piece, kFunctionSlots[n], table)) return error;
  }
  // Taken from the held names, which the piece's lookups cannot misread.
  maps->highest_function = std::max(maps->highest_function, highest_tag(maps->function_names));
  return guarded([&] {
    return walk_library_refs(library_icons, false, [&](int32_t world, int16_t kind, uint16_t id) -> ErrorCode {
      const FunctionId function = static_cast<FunctionId>(id);
      if (kind != REF_FUNCTION || ucode_get_function_class(function) != 1) return 0;
      if (flwmerge_find_entry(maps->functions, world, function)) return 0;
      for (int32_t slot : kFunctionSlots) {
        if (ErrorCode error = check_table(world, slot)) return error;
      }
      char name[UCODE_NAME_SIZE] = {};
      ucode_get_function_name(world, function, name, UCODE_NAME_SIZE);
      FlwoptIdEntry entry{static_cast<int16_t>(world), static_cast<int16_t>(function), 0};
      bool added = false;
      if (name[0]) {
        entry.new_id = static_cast<int16_t>(find_held_function(maps->function_names, name));
        if (!entry.new_id) {
          if (maps->highest_function >= UCODE_LAST) return ERR_OUT_OF_MEMORY;
          FunctionData data;
          if (read_function(world, function, name, &data)) return ERR_OUT_OF_MEMORY;
          entry.new_id = static_cast<int16_t>(maps->highest_function + 1);
          maps->functions.reserve(maps->functions.size() + 1);
          if (add_function(maps, entry.new_id, data)) return ERR_OUT_OF_MEMORY;
          added = true;
        }
      }
      maps->functions.push_back(entry);  // room reserved above when a function was added
      if (added) maps->highest_function = entry.new_id;
      return 0;
    });
  });
}

ErrorCode flwopt_merge_cursors(int32_t target, const std::vector<NodeId>& library_icons, FlwoptMaps* maps) {
  const RecordKey target_key = slot_key(target, CURS_TABLE_SLOT);
  MemHandle table = 0;  // the target's table, taken when the first cursor is copied
  bool copied = false;
  ErrorCode error = guarded([&] {
    return walk_library_refs(library_icons, true, [&](int32_t world, int16_t kind, uint16_t id) -> ErrorCode {
      if (kind != REF_STYLE || !txtstyle_is_valid_style(id, world)) return 0;
      const int32_t stored = txtstyle_get_cursor(id, world);
      if (stored == 0) return 0;
      const CursorRef library = curs_make_ref(world, stored);
      if (find_cursor(maps->cursors, world, library)) return 0;
      maps->cursors.reserve(maps->cursors.size() + 1);
      if (library.kind == CURS_STANDARD) {
        // A standard cursor is the same in every file.
        maps->cursors.push_back({static_cast<int16_t>(world), library, library});
        return 0;
      }
      const RecordKey library_key = slot_key(world, CURS_TABLE_SLOT);
      if (!library_key) return 0;  // nothing to copy from: the style merge reports it
      if (!table) {
        table = target_key ? record_detach(target_key) : mgroup_new();
        if (!table) return target_key ? flwmerge_store_error() : ERR_OUT_OF_MEMORY;
      }
      MemHandle source = record_load(library_key);
      if (!source) return flwmerge_store_error();
      CursorRef packaged{};
      const ErrorCode copy_error =
          curs_copy_from_block(source, static_cast<uint16_t>(library.id & 0xFFFF), table, &packaged);
      record_release(library_key, 0);
      if (copy_error) return copy_error;
      copied = true;
      packaged = curs_make_ref(target, curs_pack_number(packaged.kind, packaged.id));
      maps->cursors.push_back({static_cast<int16_t>(world), library, packaged});
      return 0;
    });
  });
  if (error || !copied) {
    mem32_free(table);
    return error;
  }
  const int32_t length = static_cast<int32_t>(pmem_size(table));
  if (!target_key) return flwopt_write_slot_record(target, CURS_TABLE_SLOT, table, length, 0);
  error = record_write(target_key, table, length);
  if (error) {
    mem32_free(table);
    return error;
  }
  record_release(target_key, 0);
  return 0;
}

ErrorCode flwopt_merge_styles(int32_t target, const std::vector<NodeId>& library_icons, FlwoptMaps* maps) {
  return guarded([&] {
    return walk_library_refs(library_icons, true, [&](int32_t world, int16_t kind, uint16_t id) -> ErrorCode {
      if (kind != REF_STYLE || !txtstyle_is_valid_style(id, world) || flwmerge_find_entry(maps->styles, world, id)) return 0;
      // The cursor is checked first, so that a style that cannot have it
      // is never imported.
      const int32_t stored = txtstyle_get_cursor(id, world);
      const FlwoptCursorEntry* cursor = stored ? find_cursor(maps->cursors, world, curs_make_ref(world, stored)) : nullptr;
      if (stored && !cursor) return ERR_MISSING_RECORD;
      maps->styles.reserve(maps->styles.size() + 1);
      bool fresh = false;
      const int32_t style = txtstyle_import_style(id, world, target, 2, &fresh);
      if (!style) return ERR_OUT_OF_MEMORY;
      if (cursor) txtstyle_set_cursor(style, target, curs_pack_number(cursor->packaged.kind, cursor->packaged.id));
      maps->styles.push_back({static_cast<int16_t>(world), static_cast<int16_t>(id), static_cast<int16_t>(style)});
      return 0;
    });
  });
}

ErrorCode flwopt_write_variable_tables(int32_t piece, int32_t target, const FlwoptMaps& maps) {
  MemHandle names = 0;
  if (ErrorCode error = detach_table(piece, VAR_SLOT_NAMES, &names)) return error;
  FlwoptMaps sized;  // the highest id, never below the piece's own
  sized.highest_variable = std::max(maps.highest_variable, highest_tag(names));
  if (sized.highest_variable <= 0) {
    mem32_free(names);
    return 0;
  }
  if (!names) names = mgroup_new();
  const int32_t bytes = sized.highest_variable * static_cast<int32_t>(EVAL_VALUE_SIZE);
  MemHandle values = mem32_realloc(0, bytes, MEM32_ZEROINIT);
  ErrorCode error = names && values ? 0 : ERR_OUT_OF_MEMORY;
  if (!error) {
    error = guarded([&] {
      sized.variables = maps.variables;
      return fill_variable_tables(piece, target, sized, names, values);
    });
  }
  if (error) {
    mem32_free(names);
    mem32_free(values);
    return error;
  }
  error = flwopt_write_slot_record(target, VAR_SLOT_NAMES, names, static_cast<int32_t>(pmem_size(names)), 0);
  if (error) {
    mem32_free(values);
    return error;
  }
  return flwopt_write_slot_record(target, kSlotInitialValues, values, bytes, 0);
}

ErrorCode flwopt_write_function_tables(int32_t target, FlwoptMaps* maps) {
  for (int32_t n = 0; n < 4; ++n) {
    MemHandle* table = held_table(maps, n);
    if (!*table) continue;
    MemHandle block = *table;
    *table = 0;  // the store's from here on, written or freed
    if (ErrorCode error =
            flwopt_write_slot_record(target, kFunctionSlots[n], block, static_cast<int32_t>(pmem_size(block)), 0)) {
      return error;
    }
  }
  return 0;
}

int32_t flwopt_map_library_ref(const FlwoptMaps& maps, int16_t kind, int32_t world, int32_t id) {
  switch (kind) {
    case REF_VARIABLE: {
      if (var_get_id_class(id) != 1) return id;
      const FlwoptVariableEntry* e = flwmerge_find_entry(maps.variables, world, id);
      return e ? e->new_id : 0;
    }
    case REF_FUNCTION: {
      if (ucode_get_function_class(id) != 1) return id;
      const FlwoptIdEntry* e = flwmerge_find_entry(maps.functions, world, id);
      return e ? e->new_id : 0;
    }
    case REF_STYLE: {
      const FlwoptIdEntry* e = flwmerge_find_entry(maps.styles, world, id);
      return e ? e->new_id : 0;
    }
    default:
      return id;
  }
}

void flwopt_release_maps(FlwoptMaps* maps) {
  for (int32_t n = 0; n < 4; ++n) *held_table(maps, n) = mem32_free(*held_table(maps, n));
  *maps = FlwoptMaps{};
}
