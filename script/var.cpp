// User variables of a file and their name hash; see var.h.
//
// The tables are field groups whose tags are VarIds. What they hold is read
// from a file and untrusted: names are cut at 40 characters, tags outside
// 1 ... 8192 are ignored, an initial value is accepted only as a number, an
// inline string of 1 to 8 bytes or a string in a record of the same file
// (never a kind that would carry a handle or a pointer), and a stored name
// hash is never walked beyond its slot count.
#include "script/var.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/fgroup.h"
#include "core/mem32.h"
#include "core/ndworld.h"
#include "core/record.h"
#include "core/str.h"
#include "core/worldkeep.h"
#include "model/node.h"
#include "platform/pcp1252.h"
#include "script/hashtbl.h"
#include "script/hooks.h"
#include "script/varstore.h"
#include "script/sysvar.h"

static_assert(std::endian::native == std::endian::little, "stored ScriptValues are copied as they lie in memory");

namespace {

// The current piece is world 1.
constexpr int32_t kCurrentPiece = 1;
// The name of a deleted variable whose id may be reused.
constexpr char kVarDeleted[] = "%";
// Records the tables take are searched from this number upward.
constexpr uint16_t kVarFirstFreeRecord = 2;
// Longest plain text a name is looked up from.
constexpr int32_t kPlainTextSize = 128;
// Printed for a reference whose variable has no name.
constexpr char kDeletedVariable[] = "DeletedVariable";
// The unnamed variable that "@" and a title alone read; prints as nothing.
constexpr VarId kVarAtIcon = 8374;
// Printed with an icon, these read as the icon's id and title.
constexpr VarId kVarExecutingIconId = 8260, kVarIconId = 8380;
constexpr VarId kExecutingIconTitle = 8291, kIconTitle = 8381;
constexpr int32_t kVarTitleSize = 410;

HashTable g_var_hash{};
int32_t g_hash_world = 0;  // the file the hash was built for, 0 when none

int32_t world_of(uint32_t file) {
  return file > 0xFFFF ? ndworld_node_world(file) : static_cast<int32_t>(file);
}

RecordKey var_table_key(int32_t world, int32_t slot) {
  uint16_t number = ndworld_get_slot(world, slot);
  return number ? rmfmt_key(world, number) : 0;
}

// The table's key, making the table a new record of the file when its
// header slot is 0; 0 when no record number is free.
RecordKey table_key_for_write(int32_t world, int32_t slot, ErrorCode* error) {
  RecordKey key = var_table_key(world, slot);
  if (key) return key;
  uint16_t number = record_find_free_number(rmfmt_key(world, kVarFirstFreeRecord));
  if (!number) {
    *error = ERR_TOO_MANY_RECORDS;
    return 0;
  }
  return rmfmt_key(world, number);
}

// Writes a field into a table, taking the table's record number into the
// header slot once the write succeeded.
ErrorCode var_put_field(int32_t world, int32_t slot, VarId id, const void* data, uint32_t length) {
  ErrorCode error = 0;
  RecordKey key = table_key_for_write(world, slot, &error);
  if (!key) return error;
  error = fg_put_block(key, static_cast<uint16_t>(id), data, length);
  if (error == 0 && ndworld_get_slot(world, slot) == 0) ndworld_set_slot(world, slot, rmfmt_key_number(key));
  return error;
}

void var_delete_field(int32_t world, int32_t slot, VarId id) {
  RecordKey key = var_table_key(world, slot);
  if (!key || !fg_get_size(key, static_cast<uint16_t>(id))) return;
  fg_delete_field(key, static_cast<uint16_t>(id));
  // A table left empty loses its record: the header slot must not keep the
  // number, which another table could take later.
  if (fg_tag_at(key, 1) == 0) ndworld_set_slot(world, slot, 0);
}

// The stored name of a user variable ("" when none), cut at 40 characters.
std::string stored_name(int32_t world, VarId id) {
  RecordKey key = var_table_key(world, VAR_SLOT_NAMES);
  if (!key) return {};
  char name[VAR_NAME_SIZE] = "";
  fg_get_str(key, static_cast<uint16_t>(id), name, VAR_NAME_SIZE);
  return name;
}

struct VarNameList {
  std::vector<std::pair<VarId, std::string>> names;
};

int32_t var_collect_name(uint16_t tag, uint8_t* value, uint16_t length, void* context, MgroupControl*) {
  if (tag < 1 || tag > VAR_MAX_USER) return 1;
  size_t n = std::min<size_t>(length, VAR_NAME_SIZE - 1);
  const char* text = reinterpret_cast<const char*>(value);
  std::string name(text, strnlen(text, n));
  static_cast<VarNameList*>(context)->names.emplace_back(static_cast<VarId>(tag), std::move(name));
  return 1;
}

// Every entry of the names table (deleted ones included), in id order.
std::vector<std::pair<VarId, std::string>> var_all_names(int32_t world) {
  VarNameList list;
  RecordKey key = var_table_key(world, VAR_SLOT_NAMES);
  if (key) fg_enumerate(key, var_collect_name, &list);
  std::sort(list.names.begin(), list.names.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  return std::move(list.names);
}

bool var_is_defined(const std::string& name) { return !name.empty() && name != kVarDeleted; }

std::string var_upper(const std::string& name) {
  std::string s = name.substr(0, VAR_NAME_SIZE - 1);
  for (char& c : s) c = static_cast<char>(pcp1252_upper(static_cast<unsigned char>(c)));
  return s;
}

struct HashSearch {
  int32_t world;
};

bool hashed_name_is(uint16_t id, const char* key, void* data) {
  std::string name = stored_name(static_cast<HashSearch*>(data)->world, static_cast<VarId>(id));
  return var_is_defined(name) && pcp1252_compare_nocase(name.c_str(), key) == 0;
}

void free_hash() {
  hashtbl_free(&g_var_hash);
  g_hash_world = 0;
}

void build_hash_for(int32_t world) {
  free_hash();
  std::vector<std::pair<VarId, std::string>> names = var_all_names(world);
  int32_t count = 0;
  for (const auto& entry : names) count += var_is_defined(entry.second);
  if (!hashtbl_create(&g_var_hash, count)) return;  // lookups fall back to comparing names
  for (const auto& entry : names) {
    if (var_is_defined(entry.second))
      hashtbl_insert(&g_var_hash, var_upper(entry.second).c_str(), static_cast<uint16_t>(entry.first));
  }
  g_hash_world = world;
}

// After a change of the file's names, the hash of the current piece (or of
// whichever file it was built for) is built again.
void refresh_hash(int32_t world) {
  if (world == kCurrentPiece || world == g_hash_world) build_hash_for(world);
}

void notify_engine(uint32_t kind, VarId id) {
  IconNotice notice{};
  std::memcpy(notice.bytes + EX_NOTICE_VARIABLE_OFFSET, &id, sizeof id);
  script_hooks.ex_notify_icon_change(kind, &notice);
}

// The stored initial value, checked; false when there is none (or it was
// refused).
bool stored_value(int32_t world, VarId id, ScriptValue* out) {
  RecordKey key = var_table_key(world, VAR_SLOT_VALUES);
  if (!key || fg_get_size(key, static_cast<uint16_t>(id)) != EVAL_VALUE_SIZE) return false;
  fg_get_block(key, static_cast<uint16_t>(id), out, EVAL_VALUE_SIZE);
  return eval_check_stored_value(out, static_cast<int16_t>(world), false);
}

bool is_zero_number(const ScriptValue* value) {
  if (value->type == EVAL_TYPE_INTEGER) return value->u.integer == 0;
  if (value->type == EVAL_TYPE_REAL) return value->u.real == 0.0;  // +0.0 and -0.0
  return value->type != EVAL_TYPE_STRING;
}

// A copy of the value fit to store in the file: numbers as they are; a
// string inline when it fits, else in a new record of the file (kind 2).
ErrorCode storable_copy(int32_t world, const ScriptValue* value, ScriptValue* out) {
  if (value->type != EVAL_TYPE_STRING) {
    *out = *value;
    std::memset(out->reserved, 0, sizeof out->reserved);
    return 0;
  }
  if (eval_copy_value(out, value) != 0) return ERR_OUT_OF_MEMORY;
  if (out->u.string.kind != EVAL_KIND_BLOCK) return 0;
  MemHandle block = eval_string_block(out);
  int32_t length = out->u.string.length;
  uint16_t number = record_find_free_number(rmfmt_key(world, kVarFirstFreeRecord));
  if (!number) {
    eval_free_value(out);
    return ERR_TOO_MANY_RECORDS;
  }
  RecordKey key = rmfmt_key(world, number);
  if (ErrorCode error = record_write(key, block, length)) {
    eval_free_value(out);
    return error;
  }
  record_release(key, 0);
  eval_set_string_record(out, EVAL_KIND_RECORD, static_cast<int16_t>(number), static_cast<int16_t>(world));
  return 0;
}

int32_t count_callback(VarId, const char*, void* data) {
  ++*static_cast<int32_t*>(data);
  return 1;
}

}  // namespace

int32_t var_get_id_class(int32_t id) {
  if (id >= 1 && id <= VAR_MAX_USER) return 1;
  if (id > VAR_MAX_USER && id <= VAR_LAST_SYSTEM) return 2;
  if (id >= VAR_FIRST_TEMPORARY && id <= VAR_LAST_TEMPORARY) return 3;
  return 0;
}

VarId var_define_variable(int32_t, int32_t* error, uint32_t file, const char* name) {
  int32_t world = world_of(file);
  auto fail = [error](ErrorCode code) -> VarId {
    if (error) *error = code;
    return 0;
  };
  if (!ndworld_is_open(world)) return fail(ERR_INVALID_ARGUMENT);
  if (!name || !*name || std::strcmp(name, kVarDeleted) == 0 || std::strlen(name) > VAR_NAME_SIZE - 1)
    return fail(ERR_INVALID_ARGUMENT);
  VarId id = 0;
  VarId highest = 0;
  for (const auto& entry : var_all_names(world)) {
    if (!id && entry.second == kVarDeleted) id = entry.first;
    highest = std::max(highest, entry.first);
  }
  if (!id) {
    if (highest >= VAR_MAX_USER) return fail(ERR_TOO_MANY_ITEMS);
    id = static_cast<VarId>(highest + 1);
  }
  if (ErrorCode code = var_put_field(world, VAR_SLOT_NAMES, id, name, static_cast<uint32_t>(std::strlen(name)) + 1))
    return fail(code);
  refresh_hash(world);
  // Named first: the run gives a temporary of that name to the new variable.
  if (world == kCurrentPiece) notify_engine(EX_NOTICE_VARIABLE_CREATED, id);
  if (error) *error = 0;
  return id;
}

ErrorCode var_delete_variable(int32_t, int32_t* error, uint32_t file, VarId id) {
  int32_t world = world_of(file);
  ErrorCode code = 0;
  if (!ndworld_is_open(world) || var_get_id_class(id) != 1 || !var_is_defined(stored_name(world, id))) {
    code = ERR_INVALID_ARGUMENT;
  } else {
    if (world == kCurrentPiece) notify_engine(EX_NOTICE_VARIABLE_DELETED, id);
    code = var_put_field(world, VAR_SLOT_NAMES, id, kVarDeleted, sizeof kVarDeleted);
    if (code == 0) {
      var_delete_field(world, VAR_SLOT_DESCRIPTIONS, id);
      code = var_set_initial_value(file, id, nullptr);
    }
    refresh_hash(world);
  }
  if (error) *error = code;
  return code;
}

VarId var_find_user_variable(uint32_t file, const char* name) {
  int32_t world = world_of(file);
  if (!name || !*name || std::strlen(name) > VAR_NAME_SIZE - 1 || !ndworld_is_open(world)) return 0;
  HashSearch search{world};
  if (g_hash_world == world && !hashtbl_is_discarded(&g_var_hash))
    return static_cast<VarId>(hashtbl_lookup(&g_var_hash, var_upper(name).c_str(), hashed_name_is, &search));
  for (const auto& entry : var_all_names(world)) {
    if (var_is_defined(entry.second) && pcp1252_compare_nocase(entry.second.c_str(), name) == 0) return entry.first;
  }
  return 0;
}

VarId var_find_variable(uint32_t file, const char* name) {
  if (VarId id = var_find_user_variable(file, name)) return id;
  return sysvar_lookup_name(name);
}

VarId var_find_variable_text(uint32_t file, const char* text) {
  char name[kPlainTextSize];
  str_copy(name, text, kPlainTextSize);
  return var_find_variable(file, name);
}

int32_t var_get_variable_name(uint32_t file, VarId id, char* text, int32_t size) {
  switch (var_get_id_class(id)) {
    case 1: {
      std::string name = stored_name(world_of(file), id);
      return str_copy(text, var_is_defined(name) ? name.c_str() : "", size);
    }
    case 2: return sysvar_get_name(id, text, size);
    default: return str_copy(text, "", size);
  }
}

int32_t var_get_reference_text(uint32_t file, VarId id, NodeId icon, char* text, int32_t size) {
  bool with_icon = ndworld_node_index(icon) != 0;
  VarId named = id;
  if (with_icon && id == kVarExecutingIconId) named = kVarIconId;
  if (with_icon && id == kExecutingIconTitle) named = kIconTitle;
  char name[VAR_NAME_SIZE];
  std::string out;
  if (var_get_variable_name(file, named, name, VAR_NAME_SIZE) > 0)
    out = name;
  else if (id != kVarAtIcon)
    out = kDeletedVariable;
  if (with_icon) {
    char title[kVarTitleSize] = "";
    node_get_title(icon, title, kVarTitleSize);
    out += "@\"";
    for (const char* p = title; *p; ++p) {
      if (*p == '"' || *p == '\\') out.push_back('\\');
      out.push_back(*p);
    }
    out.push_back('"');
  }
  return str_copy(text, out.c_str(), size);
}

ErrorCode var_set_variable_name(uint32_t file, VarId id, const char* name) {
  int32_t world = world_of(file);
  if (!ndworld_is_open(world) || var_get_id_class(id) != 1 || !name || !*name ||
      std::strlen(name) > VAR_NAME_SIZE - 1)
    return ERR_INVALID_ARGUMENT;
  ErrorCode code = var_put_field(world, VAR_SLOT_NAMES, id, name, static_cast<uint32_t>(std::strlen(name)) + 1);
  // The hash finds names by their probe sequence, so a new name needs a new
  // hash.
  refresh_hash(world);
  return code;
}

ErrorCode var_rename_variable(uint32_t file, VarId id, const char* name) {
  return var_set_variable_name(file, id, name);
}

MemHandle var_get_description(uint32_t file, VarId id) {
  if (var_get_id_class(id) == 2) return sysvar_get_description(id);
  int32_t world = world_of(file);
  RecordKey key = var_table_key(world, VAR_SLOT_DESCRIPTIONS);
  if (!key || var_get_id_class(id) != 1) return 0;
  MemHandle block = fg_get_hand_g(key, static_cast<uint16_t>(id));
  if (!block) return 0;
  // A stored text without its zero gets one.
  size_t size = pmem_size(block);
  const char* data = static_cast<const char*>(pmem_address(block));
  if (size == 0 || !std::memchr(data, 0, size)) {
    if (!pmem_resize(block, size + 1, PMEM_MOVABLE)) {
      pmem_free(block);
      return 0;
    }
    static_cast<char*>(pmem_address(block))[size] = 0;
  }
  return block;
}

ErrorCode var_set_description(uint32_t file, VarId id, MemHandle text) {
  int32_t world = world_of(file);
  if (!ndworld_is_open(world) || var_get_id_class(id) != 1) return ERR_INVALID_ARGUMENT;
  size_t length = 0;
  if (text && pmem_size(text)) {
    PmemLock lock(text);
    length = strnlen(reinterpret_cast<const char*>(lock.data()), pmem_size(text));
    if (length > 0) {
      std::string copy(reinterpret_cast<const char*>(lock.data()), length);
      return var_put_field(world, VAR_SLOT_DESCRIPTIONS, id, copy.c_str(), static_cast<uint32_t>(length) + 1);
    }
  }
  var_delete_field(world, VAR_SLOT_DESCRIPTIONS, id);
  return 0;
}

void var_get_initial_value(uint32_t file, VarId id, ScriptValue* out) {
  switch (var_get_id_class(id)) {
    case 1:
      if (!stored_value(world_of(file), id, out)) eval_make_integer(0, out);
      return;
    case 2: sysvar_get_initial_value(id, out); return;
    default: eval_make_integer(0, out); return;
  }
}

ErrorCode var_set_initial_value(uint32_t file, VarId id, ScriptValue* value) {
  int32_t world = world_of(file);
  if (!ndworld_is_open(world) || var_get_id_class(id) != 1) return ERR_INVALID_ARGUMENT;
  ScriptValue old;
  if (stored_value(world, id, &old) && old.type == EVAL_TYPE_STRING && old.u.string.kind == EVAL_KIND_RECORD)
    record_delete(rmfmt_key(world, static_cast<uint16_t>(eval_string_record(&old))));
  ErrorCode error = 0;
  if (value && !is_zero_number(value)) {
    ScriptValue stored;
    error = storable_copy(world, value, &stored);
    if (error == 0) {
      error = var_put_field(world, VAR_SLOT_VALUES, id, &stored, EVAL_VALUE_SIZE);
      if (error && stored.type == EVAL_TYPE_STRING && stored.u.string.kind == EVAL_KIND_RECORD)
        record_delete(rmfmt_key(world, static_cast<uint16_t>(eval_string_record(&stored))));
    }
    if (error == 0 && world == kCurrentPiece) {
      ScriptValue live;
      eval_copy_value(&live, value);
      varstore().set_variable_value(ndworld_node(world, NODE_ROOT), id, 0, &live);
      eval_free_value(&live);
    }
  } else {
    var_delete_field(world, VAR_SLOT_VALUES, id);
    if (world == kCurrentPiece) {
      ScriptValue zero;
      eval_make_integer(0, &zero);
      varstore().set_variable_value(ndworld_node(world, NODE_ROOT), id, 0, &zero);
    }
  }
  if (error && value) {
    eval_free_value(value);
    eval_clear_value(value);
  }
  return error;
}

VarId var_for_each_variable(uint32_t file, VarCallback callback, void* data) {
  for (const auto& entry : var_all_names(world_of(file))) {
    if (var_is_defined(entry.second) && callback(entry.first, entry.second.c_str(), data) == 0) return entry.first;
  }
  return 0;
}

int32_t var_count_variables(uint32_t file) {
  int32_t count = 0;
  var_for_each_variable(file, count_callback, &count);
  return count;
}

VarId var_highest_id(uint32_t file) {
  std::vector<std::pair<VarId, std::string>> names = var_all_names(world_of(file));
  return names.empty() ? 0 : names.back().first;
}

ErrorCode var_copy_variable(uint32_t source, VarId id, uint32_t destination, VarId* new_id, int32_t reuse) {
  *new_id = 0;
  if (var_get_id_class(id) != 1) {
    *new_id = id;  // system variables and temporaries are the same everywhere
    return 0;
  }
  std::string name = stored_name(world_of(source), id);
  if (!var_is_defined(name)) return ERR_INVALID_ARGUMENT;
  VarId found = var_find_user_variable(destination, name.c_str());
  if (found && !reuse) {
    *new_id = found;
    return 0;
  }
  bool defined_here = false;
  if (!found) {
    found = var_define_variable(0, nullptr, destination, name.c_str());
    if (!found) return ERR_OUT_OF_MEMORY;
    defined_here = true;
  }
  ScriptValue value;
  var_get_initial_value(source, id, &value);
  ErrorCode error = var_set_initial_value(destination, found, &value);
  eval_free_value(&value);
  if (error == 0) {
    MemHandle description = var_get_description(source, id);
    error = var_set_description(destination, found, description);
    if (description) pmem_free(description);
  }
  if (error) {
    if (defined_here) var_delete_variable(0, nullptr, destination, found);
    return error;
  }
  *new_id = found;
  return 0;
}

void var_build_hash(uint32_t file) {
  int32_t world = world_of(file);
  if (ndworld_is_open(world))
    build_hash_for(world);
  else
    free_hash();
}

void var_drop_hash(uint32_t file) {
  if (g_hash_world == world_of(file)) free_hash();
}

ErrorCode var_build_hash_checked(uint32_t file) {
  int32_t world = world_of(file);
  uint16_t names = ndworld_get_slot(world, VAR_SLOT_NAMES);
  if (names && record_get_size(rmfmt_key(world, names)) == 0) return ERR_MISSING_RECORD;
  var_build_hash(file);
  return 0;
}

ErrorCode var_save_hash(uint32_t file) {
  int32_t world = world_of(file);
  if (!ndworld_is_open(world)) return ERR_INVALID_ARGUMENT;
  uint16_t number = ndworld_get_slot(world, VAR_SLOT_HASH);
  if (g_hash_world != world || hashtbl_is_discarded(&g_var_hash)) {
    if (number) {
      record_delete(rmfmt_key(world, number));
      ndworld_set_slot(world, VAR_SLOT_HASH, 0);
    }
    return 0;
  }
  if (!number) number = record_find_free_number(rmfmt_key(world, kVarFirstFreeRecord));
  if (!number) return ERR_OUT_OF_MEMORY;
  MemHandle copy = mem32_duplicate(g_var_hash.block);
  if (!copy) return ERR_OUT_OF_MEMORY;
  RecordKey key = rmfmt_key(world, number);
  if (ErrorCode error = record_write(key, copy, static_cast<int32_t>(g_var_hash.count * 2))) {
    pmem_free(copy);
    return error;
  }
  record_release(key, 0);
  ndworld_set_slot(world, VAR_SLOT_HASH, number);
  return 0;
}

ErrorCode var_save_hash_for_world(uint32_t file) {
  int32_t owner = g_hash_world;
  build_hash_for(world_of(file));
  ErrorCode error = g_hash_world ? var_save_hash(file) : ERR_OUT_OF_MEMORY;
  free_hash();
  if (owner) build_hash_for(owner);
  return error ? ERR_OUT_OF_MEMORY : 0;
}

int32_t var_hash_block_bytes(int32_t n) { return static_cast<int32_t>(hashtbl_slot_count(n) * 2); }

void var_add_world_keeper() {
  worldkeep_add(WorldKeeper{WORLDKEEP_VARIABLES,
                            [](int32_t world) {
                              var_build_hash(static_cast<uint32_t>(world));
                              return ErrorCode{0};
                            },
                            nullptr, [](int32_t world) { return var_save_hash(static_cast<uint32_t>(world)); },
                            [](int32_t world) { var_drop_hash(static_cast<uint32_t>(world)); }});
}
