// Run-time variable values (engine module 9). See exvar.h.
//
// Locks of blocks and records are remembered (value address, what was
// locked) so that the unlock releases exactly what its lock took, even when
// the lock found the storage unusable and answered the empty text.
//
// Two stores answer the same calls: while the module is initialised the
// records of the user-records store (the run), else the in-memory tables of
// the authoring tool's calculations (the first half of this file).
#include "engine/exvar.h"

#include <iterator>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/curpiece.h"
#include "core/errcode.h"
#include "core/ndworld.h"
#include "core/noderec.h"
#include "core/record.h"
#include "engine/exclock.h"
#include "engine/exrec.h"
#include "engine/extrig.h"
#include "engine/hooks.h"
#include "platform/pcp1252.h"
#include "script/ev_extrn.h"
#include "script/ev_sfunc.h"
#include "script/evalrun.h"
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

// Counts the moves of the value stores (the in-memory table grew, the
// value block was made, grown or freed): a slot's address holds while it
// stays.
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
  const PieceRecord* piece = curpiece_record();
  if (curpiece_is_open() && piece->file_number) target = piece->file_number;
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
  if (value->type != EVAL_TYPE_STRING) {
    // A number holds no storage: stored as it is.
    if (kept->set) eval_free_value(&kept->value);
    kept->value = *value;
    kept->set = true;
    return 0;
  }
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


// ---------------------------------------------------------------------------
// The run's store.

constexpr uint32_t kExvarSlotSize = EVAL_VALUE_SIZE;
// A variable defined during the run grows the block by sixteen spare slots.
constexpr uint32_t kExvarSpareBytes = 16 * kExvarSlotSize;
// Change marks of system variables: one bit per id 0x2001 ... 0x3000.
constexpr VarId kExvarFirstSystem = VAR_MAX_USER + 1;
constexpr size_t kExvarSystemMarkBytes = (VAR_LAST_SYSTEM - VAR_MAX_USER + 7) / 8;
// Without a run every user variable has a mark.
constexpr size_t kExvarUserMarkBytes = (VAR_MAX_USER + 7) / 8;
// A variable's name in its own file is read into this much room.
constexpr int32_t kExvarNameRoom = 410;
constexpr uint8_t kExvarEmptyGroup[MGROUP_EMPTY_SIZE] = {0, 0};

// A variable of another file and the id it goes by in the current piece.
struct ExvarMapping {
  uint16_t file;
  uint16_t id;
  uint16_t mapped;
  uint32_t key() const { return static_cast<uint32_t>(file) | static_cast<uint32_t>(id) << 16; }
};

struct ExvarRun {
  bool inited = false;
  MemHandle block = 0;  // the value block
  uint32_t size = 0;    // its bytes in use (22 per slot)
  uint16_t values_record = 0;
  uint16_t temporaries_record = 0;
  uint16_t names_record = 0;
  uint16_t texts_record = 0;
  uint16_t array_record = 0;
  uint16_t next_temporary = 0;
  std::vector<ExvarMapping> mappings;  // by key
};
ExvarRun g_exvar_run;

// Change marks: bitmap 0 for user variables (covering the value block
// during a run), bitmap 1 for system variables.
std::vector<uint8_t> g_exvar_user_marks(kExvarUserMarkBytes, 0);
std::vector<uint8_t> g_exvar_system_marks(kExvarSystemMarkBytes, 0);
bool g_exvar_any_changed = false;

uint16_t exvar_current_file() { return curpiece_record()->file_number; }
NodeId exvar_current_root() { return ndworld_node(exvar_current_file(), NODE_ROOT); }

uint32_t exvar_slot_count() { return g_exvar_run.size / kExvarSlotSize; }

// The slot of a user variable inside the block, or null.
ScriptValue* exvar_slot_at(int32_t id) {
  if (!g_exvar_run.inited || id < 1 || kExvarSlotSize * static_cast<uint32_t>(id) > g_exvar_run.size) return nullptr;
  auto* base = static_cast<uint8_t*>(pmem_address(g_exvar_run.block));
  return reinterpret_cast<ScriptValue*>(base + kExvarSlotSize * static_cast<uint32_t>(id - 1));
}

// The id of a slot address inside the block, 0 for any other address.
VarId exvar_slot_id(const void* slot) {
  if (!g_exvar_run.inited) return 0;
  auto* base = static_cast<const uint8_t*>(pmem_address(g_exvar_run.block));
  auto* at = static_cast<const uint8_t*>(slot);
  if (!base || at < base || at >= base + g_exvar_run.size) return 0;
  size_t offset = static_cast<size_t>(at - base);
  if (offset % kExvarSlotSize) return 0;
  return static_cast<VarId>(offset / kExvarSlotSize + 1);
}

// Bitmap 0 covers every slot of the block (it never shrinks).
void exvar_cover_block() {
  size_t bytes = (exvar_slot_count() + 7) / 8;
  if (g_exvar_user_marks.size() < bytes) g_exvar_user_marks.resize(bytes, 0);
}

void exvar_reset_marks(size_t user_bytes) {
  g_exvar_user_marks.assign(user_bytes, 0);
  g_exvar_system_marks.assign(kExvarSystemMarkBytes, 0);
  g_exvar_any_changed = false;
}

// Grows the block (zeroed) so that it has a slot for the id, with sixteen
// spare slots: 0, or 8.
ErrorCode exvar_grow_block(int32_t id) {
  if (id < 1 || id > VAR_MAX_USER) return ERR_INVALID_ARGUMENT;
  uint32_t needed = kExvarSlotSize * static_cast<uint32_t>(id);
  if (needed <= g_exvar_run.size) return 0;
  uint32_t size = needed + kExvarSpareBytes;
  if (!pmem_resize(g_exvar_run.block, size, PMEM_ZEROINIT)) return ERR_OUT_OF_MEMORY;
  // Bytes past the old size may hold what the block had there before.
  std::memset(static_cast<uint8_t*>(pmem_address(g_exvar_run.block)) + g_exvar_run.size, 0,
              size - g_exvar_run.size);
  g_exvar_run.size = size;
  ++g_table_generation;
  exvar_cover_block();
  return 0;
}

RecordKey exvar_runtime_key(int16_t record) { return rmfmt_key(EXREC_SLOT, static_cast<uint16_t>(record)); }

bool exvar_is_runtime(const ScriptValue* value) {
  return value->type == EVAL_TYPE_STRING && value->u.string.kind == EVAL_KIND_RUNTIME;
}

// Long texts written over a slot's own run-time record that the store has
// not been given yet, by record number. The record keeps its number and
// exists in the store (with an older text), so no other value can take
// it; reads take the pending text, and saving or freeing the module
// writes every pending text to its record. An expression that builds a
// text on every pass so costs a copy, not a store write, per assignment.
std::unordered_map<uint16_t, std::string> g_exvar_pending;

// Writes the pending texts to their records: 0, or the first error.
ErrorCode exvar_write_pending() {
  ErrorCode first = 0;
  for (const auto& [record, text] : g_exvar_pending) {
    const ErrorCode error = exrec_write(record, text.c_str(), static_cast<int32_t>(text.size() + 1));
    if (error && !first) first = error;
  }
  g_exvar_pending.clear();
  return first;
}

// Deletes the run-time record of a stored value, if it holds one.
void exvar_drop_record(const ScriptValue* value) {
  if (!exvar_is_runtime(value)) return;
  const auto record = static_cast<uint16_t>(eval_string_record(value));
  g_exvar_pending.erase(record);
  exrec_write(record, nullptr, 0);
}

// A new record number of the store, made an empty field group: 0, or the
// store's error (5003 when no number is free).
ErrorCode exvar_new_group(uint16_t* number) {
  int32_t n = exrec_new_record_id();
  if (n <= 0) return record_last_error() ? record_last_error() : EXVAR_ERR_NO_RECORD;
  *number = static_cast<uint16_t>(n);
  return exrec_write(n, kExvarEmptyGroup, sizeof kExvarEmptyGroup);
}

// Deletes a field of one of the module's groups. A group that lost its
// last field was deleted by the store: it is made again, empty, so that
// its number is never handed to another record.
void exvar_delete_field(uint16_t record, uint16_t tag) {
  exrec_put_field(record, tag, nullptr, 0);
  if (record_get_size(exvar_runtime_key(static_cast<int16_t>(record))) <= 0)
    exrec_write(record, kExvarEmptyGroup, sizeof kExvarEmptyGroup);
}

bool exvar_get_field_value(uint16_t record, uint16_t tag, ScriptValue* out) {
  eval_clear_value(out);
  if (exrec_get_field(record, tag, out, kExvarSlotSize) == static_cast<int32_t>(kExvarSlotSize)) return true;
  eval_clear_value(out);
  return false;
}

// The run-time record a stored value holds, 0 when none.
int16_t exvar_record_of(const ScriptValue* value) { return exvar_is_runtime(value) ? eval_string_record(value) : 0; }

// The stored form of a value (see exvar_store_string_value), made without
// touching the value: 0, or the error with out cleared. A long text goes
// into the record reuse when one is given (the record of the value it
// replaces, whose old text is so dropped; the new one waits among the
// pending texts), else into a new record.
ErrorCode exvar_stored_form(const ScriptValue* value, ScriptValue* out, int16_t reuse = 0) {
  *out = *value;
  if (value->type != EVAL_TYPE_STRING) return 0;
  int16_t kind = value->u.string.kind;
  if (kind == EVAL_KIND_INLINE) return 0;
  if (kind == EVAL_KIND_RECORD && eval_string_world(value) == static_cast<int16_t>(exvar_current_file())) return 0;
  // The text is read from the record it would be written over.
  if (exvar_record_of(value) == reuse) reuse = 0;
  EvalText text(value);
  size_t size = text.length() + 1;
  if (size <= static_cast<size_t>(EVAL_INLINE_SIZE)) {
    eval_make_string(out, text.text());
    return 0;
  }
  eval_clear_value(out);
  if (size > static_cast<size_t>(INT32_MAX)) return ERR_OUT_OF_MEMORY;
  if (reuse) {
    // The record is the slot's own: its new text waits for the next save.
    g_exvar_pending[static_cast<uint16_t>(reuse)].assign(text.text(), size - 1);
    out->u.string.length = static_cast<int32_t>(size);
    eval_set_string_record(out, EVAL_KIND_RUNTIME, reuse, 0);
    return 0;
  }
  int32_t n = exrec_new_record_id();
  if (n <= 0) return record_last_error() ? record_last_error() : EXVAR_ERR_NO_RECORD;
  if (ErrorCode error = exrec_write(n, text.text(), static_cast<int32_t>(size))) {
    exrec_write(n, nullptr, 0);
    return error;
  }
  out->u.string.length = static_cast<int32_t>(size);
  eval_set_string_record(out, EVAL_KIND_RUNTIME, static_cast<int16_t>(n), 0);
  return 0;
}

// The record of the slot's value, for its next value to be written over.
int16_t exvar_slot_record(VarId id) {
  const ScriptValue* slot = exvar_slot_at(id);
  return slot ? exvar_record_of(slot) : 0;
}

// Puts a stored form into the slot (growing the block for an id beyond
// it), deleting the record of the value it replaces. 0, or 8 when the
// block cannot grow (the stored form's record is then deleted).
int32_t exvar_put_slot(VarId id, const ScriptValue* stored) {
  ScriptValue* slot = exvar_slot_at(id);
  if (!slot && exvar_grow_block(id) == 0) slot = exvar_slot_at(id);
  if (!slot) {
    exvar_drop_record(stored);
    return ERR_OUT_OF_MEMORY;
  }
  ScriptValue old = *slot;
  *slot = *stored;
  if (exvar_record_of(&old) != exvar_record_of(stored)) exvar_drop_record(&old);
  return 0;
}

// Puts a stored form into a field of the temporaries or the array, deleting
// the old field's record: 0, or the store's error (nothing changed).
ErrorCode exvar_put_field_value(uint16_t record, uint16_t tag, const ScriptValue* stored) {
  ScriptValue old;
  exvar_get_field_value(record, tag, &old);
  if (ErrorCode error = exrec_put_field(record, tag, stored, kExvarSlotSize)) {
    exvar_drop_record(stored);
    return error;
  }
  exvar_drop_record(&old);
  return 0;
}

// Stores a value of the caller (left as it is) into a user variable or a
// temporary of the run: 0, or 8 when its stored form could not be made
// (the variable then holds the cleared value). *kept, when asked, gets the
// stored form (the cleared value after a failure).
int32_t exvar_run_store(VarId id, const ScriptValue* value, ScriptValue* kept = nullptr) {
  ScriptValue stored;
  ErrorCode made = exvar_stored_form(value, &stored, var_get_id_class(id) == 1 ? exvar_slot_record(id) : 0);
  int32_t answer = made ? ERR_OUT_OF_MEMORY : 0;
  switch (var_get_id_class(id)) {
    case 1:
      if (exvar_put_slot(id, &stored)) answer = ERR_OUT_OF_MEMORY;
      break;
    case 2:
    case 3:
      if (exvar_put_field_value(g_exvar_run.temporaries_record, static_cast<uint16_t>(id), &stored))
        answer = ERR_OUT_OF_MEMORY;
      break;
    default: exvar_drop_record(&stored); break;
  }
  if (kept) {
    *kept = stored;
    if (answer) eval_clear_value(kept);
  }
  return answer;
}

void exvar_run_read_slot(VarId id, ScriptValue* out) {
  const ScriptValue* slot = exvar_slot_at(id);
  if (!slot) {
    eval_clear_value(out);
    return;
  }
  *out = *slot;
  if (out->type == EVAL_TYPE_STRING && out->u.string.length == 0) eval_make_integer(0, out);
}

// Mappings.
std::vector<ExvarMapping>::iterator exvar_mapping_at(uint32_t key) {
  return std::lower_bound(g_exvar_run.mappings.begin(), g_exvar_run.mappings.end(), key,
                          [](const ExvarMapping& m, uint32_t k) { return m.key() < k; });
}

void exvar_forget_mappings_to(VarId mapped) {
  auto& list = g_exvar_run.mappings;
  list.erase(std::remove_if(list.begin(), list.end(),
                            [mapped](const ExvarMapping& m) { return m.mapped == static_cast<uint16_t>(mapped); }),
             list.end());
}

// Walks of the module's groups.
struct ExvarNameSearch {
  const char* name;
};
int32_t exvar_match_name(uint16_t, uint8_t* value, uint16_t length, void* context, MgroupControl*) {
  const char* text = reinterpret_cast<const char*>(value);
  size_t n = strnlen(text, length);
  return n < length && pcp1252_equal_nocase(std::string_view(text, n), static_cast<ExvarNameSearch*>(context)->name)
             ? 0
             : 1;
}

struct ExvarFieldWalk {
  ExvarValueCallback callback;
  void* data;
  int32_t offset;  // added to the tag for the callback's id
  int32_t stopped;
};
int32_t exvar_walk_field(uint16_t tag, uint8_t* value, uint16_t length, void* context, MgroupControl*) {
  auto* walk = static_cast<ExvarFieldWalk*>(context);
  if (length != kExvarSlotSize) return 1;
  ScriptValue v;
  std::memcpy(&v, value, sizeof v);
  if (walk->callback(tag + walk->offset, &v, walk->data) != 0) return 1;
  walk->stopped = tag + walk->offset;
  return 0;
}

// The run-time records that the values of a group hold.
int32_t exvar_collect_record(uint16_t, uint8_t* value, uint16_t length, void* context, MgroupControl*) {
  if (length != kExvarSlotSize) return 1;
  ScriptValue v;
  std::memcpy(&v, value, sizeof v);
  if (exvar_is_runtime(&v)) static_cast<std::vector<uint16_t>*>(context)->push_back(static_cast<uint16_t>(eval_string_record(&v)));
  return 1;
}
void exvar_drop_group_records(uint16_t record) {
  std::vector<uint16_t> records;
  exrec_enumerate(record, exvar_collect_record, &records);
  for (uint16_t n : records) exrec_write(n, nullptr, 0);
}

// Checks a value restored from the records and fixes what it may keep:
// a course-file string takes the current file's number, a stored handle or
// pointer (kinds 1 and 4) and anything else unusable reads as cleared.
// False for damage: a run-time string whose record is missing.
bool exvar_check_restored(ScriptValue* value) {
  static const ScriptValue kCleared{};
  if (std::memcmp(value, &kCleared, sizeof *value) == 0) return true;
  if (!eval_check_stored_value(value, static_cast<int16_t>(exvar_current_file()), true)) return true;
  if (exvar_is_runtime(value)) return record_get_size(exvar_runtime_key(eval_string_record(value))) > 0;
  return true;
}

struct ExvarRestoreCheck {
  int32_t first_tag;
  int32_t last_tag;
  bool damaged;
};
int32_t exvar_check_field(uint16_t tag, uint8_t* value, uint16_t length, void* context, MgroupControl* control) {
  auto* check = static_cast<ExvarRestoreCheck*>(context);
  if (length != kExvarSlotSize || tag < check->first_tag || tag > check->last_tag) {
    check->damaged = true;
    return 0;
  }
  ScriptValue v;
  std::memcpy(&v, value, sizeof v);
  if (!exvar_check_restored(&v)) {
    check->damaged = true;
    return 0;
  }
  if (std::memcmp(&v, value, sizeof v) != 0) {
    std::memcpy(value, &v, sizeof v);
    control->changed = 1;
  }
  return 1;
}

// Frees the run's memory (the records stay) and leaves the run's store.
void exvar_free_run() {
  g_exvar_pending.clear();
  if (g_exvar_run.block) pmem_free(g_exvar_run.block);
  g_exvar_run = ExvarRun{};
  exvar_reset_marks(kExvarUserMarkBytes);
  ++g_table_generation;
}

uint16_t exvar_get_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void exvar_put_u16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

int32_t exvar_init(EngineMessage* message) {
  message->state_length = EXVAR_STATE_LENGTH;
  exvar_free_run();
  uint16_t file = exvar_current_file();
  int32_t count = file ? std::max<int32_t>(var_highest_id(file), 0) : 0;
  ExvarRun& run = g_exvar_run;
  run.size = kExvarSlotSize * static_cast<uint32_t>(count);
  run.block = pmem_alloc(std::max<uint32_t>(run.size, 1), PMEM_MOVABLE | PMEM_ZEROINIT);
  if (!run.block) {
    exvar_free_run();
    return ERR_OUT_OF_MEMORY;
  }
  auto* base = static_cast<uint8_t*>(pmem_address(run.block));
  for (int32_t id = 1; id <= count; ++id) {
    ScriptValue v;
    var_get_initial_value(file, static_cast<VarId>(id), &v);
    if (v.type == EVAL_TYPE_INTEGER && v.u.integer == 0) continue;  // reads the same as the zero slot
    if (v.type == EVAL_TYPE_STRING && v.u.string.kind == EVAL_KIND_RECORD)
      eval_set_string_record(&v, EVAL_KIND_RECORD, eval_string_record(&v), static_cast<int16_t>(file));
    if (v.type == EVAL_TYPE_STRING && v.u.string.kind != EVAL_KIND_INLINE && v.u.string.kind != EVAL_KIND_RECORD) {
      eval_free_value(&v);
      continue;
    }
    std::memcpy(base + kExvarSlotSize * static_cast<uint32_t>(id - 1), &v, sizeof v);
  }
  run.inited = true;
  exvar_reset_marks((static_cast<size_t>(count) + 7) / 8);
  ErrorCode error = 0;
  int32_t values = exrec_new_record_id();
  if (values <= 0) error = record_last_error() ? record_last_error() : EXVAR_ERR_NO_RECORD;
  if (!error) {
    run.values_record = static_cast<uint16_t>(values);
    error = exrec_write(values, base, static_cast<int32_t>(run.size));
  }
  run.next_temporary = VAR_FIRST_TEMPORARY;
  if (!error) error = exvar_new_group(&run.names_record);
  if (!error) error = exvar_new_group(&run.temporaries_record);
  if (!error) error = exvar_new_group(&run.texts_record);
  if (!error) error = exvar_new_group(&run.array_record);
  if (error) {
    exvar_free_run();
    return error;
  }
  if (message->state) {
    const uint16_t words[6] = {run.values_record, run.temporaries_record, run.names_record,
                               run.texts_record,  run.array_record,       run.next_temporary};
    for (int i = 0; i < 6; ++i) exvar_put_u16(message->state + 2 * i, words[i]);
  }
  return 0;
}

int32_t exvar_restore(EngineMessage* message) {
  exvar_free_run();
  if (message->state_length != EXVAR_STATE_LENGTH || !message->state) return EX_ERR_WRONG_LENGTH;
  ExvarRun& run = g_exvar_run;
  const uint8_t* state = message->state;
  run.values_record = exvar_get_u16(state);
  run.temporaries_record = exvar_get_u16(state + 2);
  run.names_record = exvar_get_u16(state + 4);
  run.texts_record = exvar_get_u16(state + 6);
  run.array_record = exvar_get_u16(state + 8);
  run.next_temporary = exvar_get_u16(state + 10);
  MemHandle stored = run.values_record ? exrec_load(run.values_record) : 0;
  if (!stored) {
    exvar_free_run();
    return ERR_OUT_OF_MEMORY;
  }
  // The record's length: its block may be larger.
  size_t size = static_cast<size_t>(std::max(record_get_size(exvar_runtime_key(static_cast<int16_t>(run.values_record))), 0));
  bool damaged = size > pmem_size(stored) || size % kExvarSlotSize != 0 || size > kExvarSlotSize * VAR_MAX_USER ||
                 run.next_temporary < VAR_FIRST_TEMPORARY || run.next_temporary > VAR_LAST_TEMPORARY + 1;
  if (!damaged) {
    run.block = pmem_alloc(std::max<size_t>(size, 1), PMEM_MOVABLE | PMEM_ZEROINIT);
    if (!run.block) {
      exrec_release(run.values_record);
      exvar_free_run();
      return ERR_OUT_OF_MEMORY;
    }
    if (size) std::memcpy(pmem_address(run.block), pmem_address(stored), size);
    run.size = static_cast<uint32_t>(size);
  }
  exrec_release(run.values_record);
  run.inited = true;
  for (uint32_t id = 1; !damaged && id <= exvar_slot_count(); ++id)
    damaged = !exvar_check_restored(exvar_slot_at(static_cast<int32_t>(id)));
  ExvarRestoreCheck temporaries{kExvarFirstSystem, VAR_LAST_TEMPORARY, false};
  if (!damaged) exrec_enumerate(run.temporaries_record, exvar_check_field, &temporaries);
  ExvarRestoreCheck array{1, EXVAR_ARRAY_LAST + 1, false};
  if (!damaged && !temporaries.damaged) exrec_enumerate(run.array_record, exvar_check_field, &array);
  if (damaged || temporaries.damaged || array.damaged) {
    exvar_free_run();
    return ERR_FILE_DAMAGED;
  }
  exvar_reset_marks((exvar_slot_count() + 7) / 8);
  ++g_table_generation;
  return 0;
}

int32_t exvar_save(EngineMessage* message) {
  if (!g_exvar_run.inited) return 0;
  const ExvarRun& run = g_exvar_run;
  if (message->state) {
    const uint16_t words[6] = {run.values_record, run.temporaries_record, run.names_record,
                               run.texts_record,  run.array_record,       run.next_temporary};
    for (int i = 0; i < 6; ++i) exvar_put_u16(message->state + 2 * i, words[i]);
  }
  message->state_length = EXVAR_STATE_LENGTH;
  const ErrorCode pending = exvar_write_pending();
  const ErrorCode values = exrec_write(run.values_record, pmem_address(run.block), static_cast<int32_t>(run.size));
  return values ? values : pending;
}

// Deletes every record of the module and frees the run.
void exvar_discard() {
  if (g_exvar_run.inited) {
    const ExvarRun& run = g_exvar_run;
    for (uint32_t id = 1; id <= exvar_slot_count(); ++id) exvar_drop_record(exvar_slot_at(static_cast<int32_t>(id)));
    exvar_drop_group_records(run.temporaries_record);
    for (uint16_t record : {run.values_record, run.names_record, run.temporaries_record, run.texts_record})
      if (record) exrec_write(record, nullptr, 0);
    exvar_drop_group_records(run.array_record);
    if (run.array_record) exrec_write(run.array_record, nullptr, 0);
  }
  exvar_free_run();
}

// Sets a system variable to its reset state and announces it.
void exvar_reset_system(const char* name) {
  VarId id = sysvar_lookup_name(name);
  if (!id) return;
  sysvar_reset_value(id);
  extrig_notify(EXVAR_TRIGGER_VARIABLE, static_cast<uint16_t>(id));
}

// The cleared value, or a copy of its own of the stored one (read through
// the record it names).
void exvar_copy_out(const ScriptValue* stored, ScriptValue* out) {
  if (eval_copy_value(out, stored) != 0) eval_set_error(EVAL_ERROR_MEMORY);
}

}  // namespace

ExvarBinding exvar_user_binding(NodeId icon) {
  int32_t own = ndworld_node_world(icon);
  if (g_exvar_run.inited) {
    if (own != exvar_current_file()) return ExvarBinding{-1, 0};
    return ExvarBinding{own, g_table_generation};
  }
  const PieceRecord* piece = curpiece_record();
  if (curpiece_is_open() && piece->file_number && piece->file_number != own) return ExvarBinding{-1, 0};
  return ExvarBinding{own, g_table_generation, 1};
}

ExvarUserValue* exvar_user_slot(int32_t world, VarId id) {
  if (var_get_id_class(id) != 1) return nullptr;
  if (g_exvar_run.inited) {
    if (world != exvar_current_file()) return nullptr;
    return reinterpret_cast<ExvarUserValue*>(exvar_slot_at(id));
  }
  return user_value({world, id}, true);
}

// During a run a slot is the block's own (the binding's generation keeps
// the address valid): read and written in place.
ErrorCode exvar_read_user_slot(const ExvarUserValue* slot, int32_t world, VarId id, ScriptValue* out) {
  if (g_exvar_run.inited) {
    *out = *reinterpret_cast<const ScriptValue*>(slot);
    if (out->type == EVAL_TYPE_STRING && out->u.string.length == 0) eval_make_integer(0, out);
    return 0;
  }
  return read_user_value(slot, world, id, out);
}

ErrorCode exvar_peek_user_slot(const ExvarUserValue* slot, int32_t world, VarId id, ScriptValue* out) {
  if (!g_exvar_run.inited && slot && slot->set && slot->value.type == EVAL_TYPE_STRING &&
      slot->value.u.string.kind == EVAL_KIND_BLOCK) {
    // The text up to its first zero, whose place gives the length.
    MemHandle block = eval_string_block(&slot->value);
    const char* text = pmem_is_valid(block) ? static_cast<const char*>(pmem_address(block)) : nullptr;
    const void* zero = text ? std::memchr(text, 0, pmem_size(block)) : nullptr;
    if (zero) {
      eval_make_pointer_string_sized(out, text, static_cast<int32_t>(static_cast<const char*>(zero) - text) + 1);
      return 0;
    }
  }
  return exvar_read_user_slot(slot, world, id, out);
}

int32_t exvar_assign_user_slot(ExvarUserValue* slot, const ScriptValue* value) {
  if (g_exvar_run.inited) {
    VarId id = exvar_slot_id(slot);
    if (!id) return 0;
    int32_t answer = 0;
    if (value->type != EVAL_TYPE_STRING || value->u.string.kind == EVAL_KIND_INLINE) {
      // Stored as it is.
      auto* stored = reinterpret_cast<ScriptValue*>(slot);
      ScriptValue old = *stored;
      *stored = *value;
      exvar_drop_record(&old);
    } else {
      answer = exvar_run_store(id, value);
    }
    extrig_notify(EXVAR_TRIGGER_VARIABLE, static_cast<uint16_t>(id));
    return answer;
  }
  return assign_user_value(slot, value);
}

int32_t exvar_give_user_slot(ExvarUserValue* slot, ScriptValue* value) {
  if (g_exvar_run.inited || value->type != EVAL_TYPE_STRING || value->u.string.kind != EVAL_KIND_BLOCK)
    return exvar_assign_user_slot(slot, value);
  // The block is taken only where a copy would be a block holding the same
  // text: the length names the first zero, and the text is too long to be
  // stored inline.
  MemHandle block = eval_string_block(value);
  const int32_t length = value->u.string.length;
  if (length <= EVAL_INLINE_SIZE || !pmem_is_valid(block) || static_cast<size_t>(length) > pmem_size(block))
    return exvar_assign_user_slot(slot, value);
  const char* text = static_cast<const char*>(pmem_address(block));
  if (std::memchr(text, 0, static_cast<size_t>(length)) != text + length - 1) return exvar_assign_user_slot(slot, value);
  if (slot->set) eval_free_value(&slot->value);
  slot->value = *value;
  std::memset(slot->value.reserved, 0, sizeof slot->value.reserved);
  slot->set = true;
  eval_clear_value(value);
  return 0;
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
      const auto pending = g_exvar_pending.find(static_cast<uint16_t>(eval_string_record(value)));
      if (pending != g_exvar_pending.end()) return pending->second.c_str();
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
  if (g_exvar_run.inited) {
    ScriptValue stored;
    if (!exvar_get_field_value(g_exvar_run.temporaries_record, static_cast<uint16_t>(id), &stored)) {
      eval_clear_value(out);
      return false;
    }
    eval_copy_value(out, &stored);
    return true;
  }
  auto it = store().find(id);
  if (it == store().end()) {
    eval_clear_value(out);
    return false;
  }
  eval_copy_value(out, &it->second);
  return true;
}

int32_t exvar_set_temporary(int16_t id, const ScriptValue* value) {
  if (g_exvar_run.inited) return exvar_run_store(id, value);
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
  if (g_exvar_run.inited) {
    ScriptValue old;
    if (!exvar_get_field_value(g_exvar_run.temporaries_record, static_cast<uint16_t>(id), &old)) return;
    exvar_delete_field(g_exvar_run.temporaries_record, static_cast<uint16_t>(id));
    exvar_drop_record(&old);
    return;
  }
  auto it = store().find(id);
  if (it == store().end()) return;
  eval_free_value(&it->second);
  store().erase(it);
}

int32_t exvar_get_variable_value(NodeId context, VarId id, NodeId at_icon, ScriptValue* out) {
  VarId mapped = exvar_map_variable(context, id);
  switch (var_get_id_class(mapped)) {
    case 1:
      if (g_exvar_run.inited) {
        exvar_run_read_slot(mapped, out);
      } else {
        std::pair<int32_t, VarId> key;
        if (map_user_variable(context, id, &key)) {
          read_user_value(user_value(key, false), key.first, key.second, out);
        } else {
          eval_make_integer(0, out);
        }
      }
      break;
    case 2: sysvar_get_value(context, mapped, at_icon, out); break;
    case 3:
      if (g_exvar_run.inited) {
        exvar_get_field_value(g_exvar_run.temporaries_record, static_cast<uint16_t>(mapped), out);
      } else {
        exvar_get_temporary(mapped, out);
      }
      break;
    default: eval_clear_value(out); break;
  }
  return eval_is_empty_inline(out) ? 0 : 1;
}

int32_t exvar_set_variable_value(NodeId context, int16_t id, NodeId referenced, ScriptValue* value) {
  VarId mapped = exvar_map_variable(context, id);
  int32_t answer = 0;
  if (!g_exvar_run.inited) {
    switch (var_get_id_class(mapped)) {
      case 1: {
        std::pair<int32_t, VarId> key;
        UserValue* kept = map_user_variable(context, id, &key) ? user_value(key, true) : nullptr;
        return kept ? assign_user_value(kept, value) : 0;
      }
      case 2: sysvar_set_value(context, mapped, referenced, value); return 0;
      case 3: return exvar_set_temporary(mapped, value);
      default: return 0;
    }
  }
  switch (var_get_id_class(mapped)) {
    case 1:
    case 3: {
      // The caller's value becomes the stored form: it owns no block after.
      ScriptValue stored;
      answer = exvar_run_store(mapped, value, &stored);
      eval_free_value(value);
      *value = stored;
      break;
    }
    case 2: sysvar_set_value(context, mapped, referenced, value); break;
    default: break;
  }
  extrig_notify(EXVAR_TRIGGER_VARIABLE, static_cast<uint16_t>(mapped));
  return answer;
}

int32_t exvar_set_text(NodeId context, int16_t id, NodeId referenced, const char* text) {
  ScriptValue value;
  eval_make_pointer_string(&value, text ? text : "");
  int32_t answer = exvar_set_variable_value(context, id, referenced, &value);
  eval_free_value(&value);
  return answer;
}

int32_t exvar_set_text_block(NodeId context, int16_t id, NodeId referenced, MemHandle block) {
  ScriptValue value;
  eval_adopt_text_block(&value, block);
  int32_t answer = exvar_set_variable_value(context, id, referenced, &value);
  eval_free_value(&value);
  return answer;
}

int32_t exvar_set_integer(NodeId context, int16_t id, NodeId referenced, int32_t number) {
  ScriptValue value;
  eval_make_integer(number, &value);
  return exvar_set_variable_value(context, id, referenced, &value);
}

ErrorCode exvar_store_string_value(ScriptValue* value) {
  ScriptValue stored;
  ErrorCode error = exvar_stored_form(value, &stored);
  eval_free_value(value);
  *value = stored;
  return error;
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

int16_t exvar_find_temporary(const char* name) {
  if (!g_exvar_run.inited || !name || !*name) return 0;
  ExvarNameSearch search{name};
  return static_cast<int16_t>(exrec_enumerate(g_exvar_run.names_record, exvar_match_name, &search));
}

VarId exvar_create_temporary(const char* name) {
  if (!g_exvar_run.inited || !name || !*name || g_exvar_run.next_temporary > VAR_LAST_TEMPORARY) return 0;
  const VarId id = static_cast<VarId>(g_exvar_run.next_temporary);
  if (exrec_put_field(g_exvar_run.names_record, static_cast<uint16_t>(id), name,
                      static_cast<int32_t>(std::strlen(name) + 1)) != 0)
    return 0;
  ++g_exvar_run.next_temporary;
  return id;
}

VarId exvar_map_variable(NodeId context, VarId id) {
  if (var_get_id_class(id) != 1) return id;
  if (!g_exvar_run.inited) {
    std::pair<int32_t, VarId> key;
    return map_user_variable(context, id, &key) ? key.second : 0;
  }
  uint16_t file = static_cast<uint16_t>(ndworld_node_world(context));
  uint16_t current = exvar_current_file();
  if (file == current) return id;
  ExvarMapping mapping{file, static_cast<uint16_t>(id), 0};
  auto at = exvar_mapping_at(mapping.key());
  if (at != g_exvar_run.mappings.end() && at->key() == mapping.key()) return static_cast<VarId>(at->mapped);
  char name[kExvarNameRoom] = "";
  if (var_get_variable_name(file, id, name, sizeof name) == 0 || !*name) return 0;
  VarId chosen = current ? var_find_user_variable(current, name) : 0;
  if (!chosen) chosen = exvar_find_temporary(name);
  if (!chosen) {
    chosen = exvar_create_temporary(name);
    if (!chosen) {
      // No temporary id is left, or its name cannot be kept: the reference
      // would keep nothing.
      eval_set_error(EVAL_ERROR_MEMORY);
      return 0;
    }
    ScriptValue initial;
    var_get_initial_value(file, id, &initial);
    exvar_set_variable_value(exvar_current_root(), chosen, 0, &initial);
    eval_free_value(&initial);
  }
  mapping.mapped = static_cast<uint16_t>(chosen);
  // The lookups above may have mapped other variables meanwhile.
  at = exvar_mapping_at(mapping.key());
  if (at == g_exvar_run.mappings.end() || at->key() != mapping.key()) g_exvar_run.mappings.insert(at, mapping);
  return chosen;
}

void exvar_adopt_temporary(NodeId context, VarId id) {
  if (!g_exvar_run.inited || var_get_id_class(id) != 1) return;
  uint16_t file = static_cast<uint16_t>(ndworld_node_world(context));
  if (file != exvar_current_file()) return;
  char name[kExvarNameRoom] = "";
  if (var_get_variable_name(file, id, name, sizeof name) == 0 || !*name) return;
  VarId temporary = exvar_find_temporary(name);
  if (!temporary) return;
  ScriptValue value;
  exvar_get_temporary(temporary, &value);  // a copy of its own
  exvar_set_variable_value(context, id, 0, &value);
  eval_free_value(&value);
  exvar_delete_temporary(temporary);
  exvar_delete_field(g_exvar_run.names_record, static_cast<uint16_t>(temporary));
  exvar_forget_mappings_to(temporary);
}

void exvar_forget_file_mappings(NodeId context, VarId id) {
  uint16_t file = static_cast<uint16_t>(ndworld_node_world(context));
  auto& list = g_exvar_run.mappings;
  list.erase(std::remove_if(list.begin(), list.end(),
                            [file, id](const ExvarMapping& m) {
                              return m.file == file && (id == 0 || m.id == static_cast<uint16_t>(id));
                            }),
             list.end());
}

void exvar_mark_changed(VarId id) {
  extrig_request_pass();
  g_exvar_any_changed = true;
  if (id >= 1 && id <= VAR_MAX_USER) {
    size_t bit = static_cast<size_t>(id - 1);
    if (bit / 8 < g_exvar_user_marks.size() && (!g_exvar_run.inited || bit < exvar_slot_count()))
      g_exvar_user_marks[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
  } else if (id >= kExvarFirstSystem && id <= VAR_LAST_SYSTEM) {
    size_t bit = static_cast<size_t>(id - kExvarFirstSystem);
    g_exvar_system_marks[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
  }
}

int32_t exvar_any_changed() { return g_exvar_any_changed ? 1 : 0; }

int32_t exvar_is_changed(VarId id) {
  size_t bit;
  const std::vector<uint8_t>* marks;
  if (id >= 1 && id <= VAR_MAX_USER) {
    bit = static_cast<size_t>(id - 1);
    marks = &g_exvar_user_marks;
  } else if (id >= kExvarFirstSystem && id <= VAR_LAST_SYSTEM) {
    bit = static_cast<size_t>(id - kExvarFirstSystem);
    marks = &g_exvar_system_marks;
  } else {
    return 0;
  }
  return bit / 8 < marks->size() && ((*marks)[bit / 8] >> (bit % 8) & 1) ? 1 : 0;
}

void exvar_clear_changed() {
  std::fill(g_exvar_user_marks.begin(), g_exvar_user_marks.end(), 0);
  std::fill(g_exvar_system_marks.begin(), g_exvar_system_marks.end(), 0);
  g_exvar_any_changed = false;
}

void exvar_set_icon_text(NodeId icon, const char* text) {
  if (g_exvar_run.inited) {
    const char* stored = text ? text : "";
    exrec_put_field(g_exvar_run.texts_record, static_cast<uint16_t>(icon), stored,
                    static_cast<int32_t>(std::strlen(stored) + 1));
  } else {
    icon_texts()[icon] = text ? text : "";
  }
  extrig_fire_now(EXVAR_TRIGGER_ICON_TEXT, icon);
}

const char* exvar_lock_icon_text(NodeId icon) {
  if (g_exvar_run.inited) {
    uint16_t length = 0;
    uint8_t* text = exrec_lock_field(g_exvar_run.texts_record, static_cast<uint16_t>(icon), &length);
    if (!text) return nullptr;
    if (!std::memchr(text, 0, length)) {
      // Text without its zero is not handed out.
      exrec_unlock_field(g_exvar_run.texts_record, 0, text);
      return nullptr;
    }
    return reinterpret_cast<const char*>(text);
  }
  auto it = icon_texts().find(icon);
  return it != icon_texts().end() ? it->second.c_str() : nullptr;
}

void exvar_unlock_icon_text(NodeId, const char* text) {
  // A text in memory needs no lock: there is nothing to release.
  if (g_exvar_run.inited && text) exrec_unlock_field(g_exvar_run.texts_record, 0, text);
}

std::string exvar_copy_icon_text(NodeId icon) {
  const char* text = exvar_lock_icon_text(icon);
  std::string copy = text ? text : "";
  exvar_unlock_icon_text(icon, text);
  return copy;
}

int32_t exvar_for_each_value(ExvarValueCallback callback, void* data) {
  if (!g_exvar_run.inited || !callback) return 0;
  for (uint32_t id = 1; id <= exvar_slot_count(); ++id) {
    ScriptValue v = *exvar_slot_at(static_cast<int32_t>(id));
    if (callback(static_cast<int32_t>(id), &v, data) == 0) return static_cast<int32_t>(id);
  }
  ExvarFieldWalk walk{callback, data, 0, 0};
  exrec_enumerate(g_exvar_run.temporaries_record, exvar_walk_field, &walk);
  return walk.stopped;
}

int32_t exvar_for_each_array_element(ExvarValueCallback callback, void* data) {
  if (!g_exvar_run.inited || !callback) return 0;
  ExvarFieldWalk walk{callback, data, -1, -1};
  exrec_enumerate(g_exvar_run.array_record, exvar_walk_field, &walk);
  return walk.stopped + 1;
}

ScriptValue* exvar_array_get(ScriptValue* result, int32_t count, ScriptValue* first) {
  eval_clear_value(result);
  uint32_t index = count > 0 ? static_cast<uint32_t>(first[0].u.integer) : 0;
  if (!g_exvar_run.inited || index > EXVAR_ARRAY_LAST) return result;
  ScriptValue stored;
  if (exvar_get_field_value(g_exvar_run.array_record, static_cast<uint16_t>(index + 1), &stored))
    exvar_copy_out(&stored, result);
  return result;
}

ScriptValue* exvar_array_set(ScriptValue* result, int32_t count, ScriptValue* first) {
  eval_clear_value(result);
  if (!eval_assignments_allowed()) {
    eval_set_error(EVAL_ERROR_ASSIGNMENT);
    return result;
  }
  uint32_t index = count > 0 ? static_cast<uint32_t>(first[0].u.integer) : 0;
  if (!g_exvar_run.inited || count < 2 || index > EXVAR_ARRAY_LAST) return result;
  ScriptValue stored;
  if (exvar_stored_form(&first[1], &stored) != 0 ||
      exvar_put_field_value(g_exvar_run.array_record, static_cast<uint16_t>(index + 1), &stored) != 0) {
    eval_set_error(EVAL_ERROR_MEMORY);
    return result;
  }
  exvar_copy_out(&stored, result);
  return result;
}

int32_t exvar_initialize(int32_t count, ScriptValue* first) {
  if (count <= 0) {
    if (exvar_reset_all() != 0) eval_set_error(EVAL_ERROR_MEMORY);
    return 0;
  }
  NodeId icon = ev_sfunc_get_calling_icon();
  for (int32_t i = 0; i < count; ++i) {
    if (first[i].type != EVAL_TYPE_VARREF) continue;
    VariableRef ref;
    std::memcpy(&ref, &first[i].u.integer, sizeof ref);
    ScriptValue initial;
    var_get_initial_value(static_cast<uint32_t>(ndworld_node_world(icon)), ref.id, &initial);
    exvar_set_variable_value(icon, ref.id, (icon & 0xFFFF0000u) | static_cast<uint16_t>(ref.icon), &initial);
    eval_free_value(&initial);
  }
  return 0;
}

ErrorCode exvar_reset_all() {
  if (!g_exvar_run.inited) return 0;
  exvar_discard();
  uint8_t state[EXVAR_STATE_LENGTH] = {};
  EngineMessage init{};
  init.type = EX_MSG_INIT;
  init.state = state;
  if (int32_t error = exvar_init(&init)) return error;
  for (uint32_t id = 1; id <= exvar_slot_count(); ++id) extrig_notify(EXVAR_TRIGGER_VARIABLE, id);
  // A fresh store has no temporaries to announce.
  for (const char* name : {"JudgedInteractions", "JudgedResponses", "TotalCorrect", "TotalWrong", "FirstTryCorrect",
                           "FirstTryWrong", "SearchPath"})
    exvar_reset_system(name);
  exclock_set_timeout_seconds(0);
  for (const char* name : {"ObjectMoved", "ObjectClicked", "LineClicked", "WordClicked"}) exvar_reset_system(name);
  return 0;
}

int32_t exvar_module_proc(EngineMessage* message) {
  switch (message->type) {
    case EX_MSG_INIT: return exvar_init(message);
    case EX_MSG_RESTORE: return exvar_restore(message);
    case EX_MSG_SAVE: return exvar_save(message);
    case EX_MSG_FREE:
      exvar_write_pending();
      exvar_free_run();
      icon_texts().clear();
      return 0;
    case EX_MSG_DISCARD:
      exvar_discard();
      icon_texts().clear();
      return 0;
    case EX_MSG_ICON_NOTICE: {
      VarId id;
      std::memcpy(&id, message->notice.bytes + EX_NOTICE_VARIABLE_OFFSET, sizeof id);
      if (var_get_id_class(id) != 1) return 0;
      if (!g_exvar_run.inited) {
        // A deleted variable's value does not pass to the next owner of its id.
        if (message->notice_kind == EX_NOTICE_VARIABLE_DELETED) exvar_forget_values(1, id);
        return 0;
      }
      if (message->notice_kind == EX_NOTICE_VARIABLE_CREATED) {
        if (exvar_grow_block(id) != 0) return ERR_OUT_OF_MEMORY;
        exvar_adopt_temporary(exvar_current_root(), id);
      } else if (message->notice_kind == EX_NOTICE_VARIABLE_DELETED) {
        ScriptValue cleared;
        eval_clear_value(&cleared);
        exvar_set_variable_value(exvar_current_root(), id, 0, &cleared);
      }
      return 0;
    }
    default: return 0;
  }
}

void exvar_notify_layer_changed() { extrig_notify(EXVAR_TRIGGER_VARIABLE, EXVAR_LAYER_VARIABLE); }

void exvar_register_functions() {
  static constexpr SysFuncRow kRows[] = {
      sfunc_any_row(EXVAR_FUNCTION_ARRAY_GET, "L", exvar_array_get),  // ArrayGet
      sfunc_any_row(EXVAR_FUNCTION_ARRAY_SET, "LA", exvar_array_set),  // ArraySet
      sfunc_integer_row(EXVAR_FUNCTION_INITIALIZE, "vvvvvvvvvv", exvar_initialize),  // Initialize
  };
  ev_sfunc_register_own_family(kRows, static_cast<int32_t>(std::size(kRows)));
}

namespace {
// The icon's text, copied while it is locked.
void exvar_copy_icon_text(NodeId icon, std::string* text) {
  const char* stored = exvar_lock_icon_text(icon);
  text->assign(stored ? stored : "");
  exvar_unlock_icon_text(icon, stored);
}
}  // namespace

void exvar_install_store() {
  static constexpr VarStoreService kStore = {
      exvar_lock_value_text,  exvar_unlock_value_text, exvar_get_temporary,      exvar_set_temporary,
      exvar_delete_temporary, exvar_get_variable_value, exvar_set_variable_value, exvar_user_binding,
      exvar_user_slot,        exvar_read_user_slot,    exvar_peek_user_slot,     exvar_assign_user_slot,
      exvar_give_user_slot,   exvar_find_temporary,    exvar_copy_icon_text,     exvar_set_icon_text,
  };
  varstore_install(&kStore);
}
