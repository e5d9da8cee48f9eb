// External code's window messages and display objects; see kvppost.h.
#include "engine/kvppost.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/dll.h"
#include "core/fspglue.h"
#include "core/ndworld.h"
#include "engine/exobj.h"
#include "engine/exvar.h"
#include "engine/exwind.h"
#include "graphics/color.h"
#include "graphics/dispobj.h"
#include "graphics/sim.h"
#include "media/exsound.h"
#include "model/node.h"
#include "platform/pcp1252.h"
#include "platform/pdc.h"
#include "platform/pextcall.h"
#include "platform/pmem.h"
#include "script/ev_extrn.h"
#include "script/ev_scan.h"
#include "script/evalrun.h"
#include "script/ucode.h"
#include "graphics/groupobj.h"

namespace {

// Offsets of the kind data of an external display object (kvppost.h).
constexpr int32_t kKvppostIcon = 50;
constexpr int32_t kKvppostModule = 54;
constexpr int32_t kKvppostDataLength = 58;
constexpr int32_t kKvppostNameLength = 60;
constexpr int32_t kKvppostPathLength = 62;
constexpr int32_t kKvppostEntryName = 64;
constexpr int32_t kKvppostEntryNameRoom = 64;
constexpr int32_t kKvppostVariable = 128;

// The value types of a request.
constexpr int32_t kKvppostText = 0;
constexpr int32_t kKvppostInteger = 1;
constexpr int32_t kKvppostReal = 2;
constexpr int32_t kKvppostOwnType = 3;

std::map<uint32_t, int32_t> g_kvppost_pictures_values;
// The library of each external object of this run, by object id. The
// record's module word only mirrors it: a record that comes from elsewhere
// (a saved group) never has its word called or freed.
std::map<int32_t, PdllModule> g_kvppost_modules;

// A lent block as a request: fields are read and written only inside it.
// It is found by its id at every access, because evaluating may run
// external code, which may take the block back meanwhile.
struct KvppostRequest {
  uint32_t id = 0;

  bool has(uint32_t bytes) const {
    uint32_t size = 0;
    return pextcall_block(id, &size) && size >= bytes;
  }
  int32_t get(uint32_t offset) const {
    uint32_t size = 0;
    const uint8_t* base = pextcall_block(id, &size);
    int32_t v = 0;
    if (base && offset + 4 <= size) std::memcpy(&v, base + offset, 4);
    return v;
  }
  void put(uint32_t offset, int32_t v) const {
    uint32_t size = 0;
    uint8_t* base = pextcall_block(id, &size);
    if (base && offset + 4 <= size) std::memcpy(base + offset, &v, 4);
  }
};

KvppostRequest kvppost_request(uint32_t id) { return KvppostRequest{id}; }

// The text of a lent block, up to its zero; false when the id names no
// block or the block holds no zero.
bool kvppost_text(uint32_t id, std::string* out) {
  uint32_t size = 0;
  const uint8_t* block = pextcall_block(id, &size);
  if (!block) return false;
  const void* zero = std::memchr(block, 0, size);
  if (!zero) return false;
  out->assign(reinterpret_cast<const char*>(block), static_cast<size_t>(static_cast<const uint8_t*>(zero) - block));
  return true;
}

uint32_t kvppost_u32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
uint16_t kvppost_u16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
void kvppost_put_u32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
void kvppost_put_u16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// The icon that expressions of external code run for: the evaluation in
// progress, else the current piece's root.
NodeId kvppost_context_icon() {
  if (NodeId icon = eval_get_context_icon()) return icon;
  return ndworld_node(1, NODE_ROOT);
}

// ---- Results ----------------------------------------------------------------

// Stores a value into the type field at type_offset and the value fields
// after it by the requested type, freeing the value's storage: 0, 20 for a
// type that cannot be asked, 11 when a text could not be copied. On error
// the two value fields are 0.
int32_t kvppost_store_result(const KvppostRequest& request, uint32_t type_offset, ScriptValue* value) {
  int32_t type = request.get(type_offset);
  if (type == kKvppostOwnType) {
    const int16_t own = value->type;
    type = own == EVAL_TYPE_INTEGER ? kKvppostInteger : own == EVAL_TYPE_REAL ? kKvppostReal : kKvppostText;
  }
  int32_t error = 0;
  int32_t words[2] = {0, 0};
  if (type == kKvppostText) {
    eval_coerce(value, EVAL_TYPE_STRING);
    const char* text = exvar_lock_value_text(value);
    const size_t length = text ? std::strlen(text) : 0;
    MemHandle block = pmem_alloc(length + 1, PMEM_MOVABLE | PMEM_ZEROINIT);
    if (block) {
      std::memcpy(pmem_lock(block), text ? text : "", length + 1);
      pmem_unlock(block);
      words[0] = static_cast<int32_t>(pextcall_give_block(block));
    } else {
      error = KVPPOST_TEXT_NOT_COPIED;
    }
    exvar_unlock_value_text(value);
  } else if (type == kKvppostInteger) {
    eval_coerce(value, EVAL_TYPE_INTEGER);
    words[0] = value->u.integer;
  } else if (type == kKvppostReal) {
    eval_coerce(value, EVAL_TYPE_REAL);
    const double real = value->u.real;
    std::memcpy(words, &real, sizeof real);
  } else {
    error = KVPPOST_BAD_REQUEST;
  }
  eval_free_value(value);
  if (!error) request.put(type_offset, type);
  request.put(type_offset + 4, error ? 0 : words[0]);
  request.put(type_offset + 8, error ? 0 : words[1]);
  return error;
}

// ---- Compiling and evaluating -------------------------------------------------

int32_t kvppost_compile(const KvppostRequest& request, MemHandle* block) {
  std::string text;
  if (!kvppost_text(static_cast<uint32_t>(request.get(0)), &text)) return KVPPOST_BAD_REQUEST;
  int32_t size = 0, position = 0, length = 0;
  *block = 0;
  ErrorCode error =
      ev_scan_compile(kvppost_context_icon(), text.c_str(), block, &size, 0, 0, 0, &position, &length);
  request.put(4, static_cast<int32_t>(*block));
  request.put(8, error ? 0 : size);
  request.put(12, error ? position : 0);
  request.put(16, error ? length : 0);
  return error;
}

int32_t kvppost_evaluate(const KvppostRequest& request, MemHandle block) {
  if (!block || !pmem_is_valid(block)) {
    request.put(24, 0);
    request.put(28, 0);
    return KVPPOST_BAD_REQUEST;
  }
  ScriptValue value;
  eval_clear_value(&value);
  ErrorCode error = eval_evaluate(kvppost_context_icon(), block, &value, 1);
  if (error) {
    eval_free_value(&value);
    request.put(24, 0);
    request.put(28, 0);
    return error;
  }
  return kvppost_store_result(request, 20, &value);
}

int32_t kvppost_expression_message(uint32_t message, const KvppostRequest& request) {
  if (!request.has(KVPPOST_EVAL_REQUEST_SIZE)) return KVPPOST_BAD_REQUEST;
  if (message == 0x6007) {
    MemHandle block = 0;
    const int32_t error = kvppost_compile(request, &block);
    pextcall_give_block(block);  // the caller's, to evaluate and free
    return error;
  }
  if (message == 0x6008) {
    // Only a compiled block the caller holds (one that 0x6007 gave it);
    // any other handle is no block given. The evaluation may run external
    // code, which may not free the block meanwhile.
    const MemHandle block = static_cast<MemHandle>(request.get(4));
    if (!pextcall_holds_block(block)) return kvppost_evaluate(request, 0);
    PextcallPin pin(block);
    return kvppost_evaluate(request, block);
  }
  MemHandle block = 0;
  int32_t error = kvppost_compile(request, &block);
  if (!error) error = kvppost_evaluate(request, block);
  if (block) pmem_free(block);
  request.put(4, 0);
  return error;
}

// ---- Variables --------------------------------------------------------------

// Resolves the variable a request names for the context icon: 0 with its
// id and the icon it is asked of (0 when none), or the lookup's error.
int32_t kvppost_resolve(const KvppostRequest& request, bool assigning, NodeId context, VarId* id, NodeId* at) {
  std::string name, title;
  if (!kvppost_text(static_cast<uint32_t>(request.get(0)), &name)) return KVPPOST_BAD_REQUEST;
  const uint32_t title_id = static_cast<uint32_t>(request.get(4));
  if (title_id && !kvppost_text(title_id, &title)) return KVPPOST_BAD_REQUEST;
  const NodeId icon = title_id ? 0 : static_cast<NodeId>(request.get(8));
  if (icon && !node_is_valid(icon)) return KVPPOST_NO_ICON;
  VariableRef ref{};
  ErrorCode error = ev_extrn_lookup_variable(context, name.c_str(), title_id ? title.c_str() : nullptr, &ref);
  *at = icon;
  if (!error && ref.icon) *at = ndworld_node(ndworld_node_world(context), static_cast<uint32_t>(ref.icon));
  if (error == KVPPOST_UNDEFINED && !title_id && !icon) {
    // The scanner names run-time variables only for icons outside the
    // flowline; those that external code made are its own by name, so a
    // second request finds the first one's variable instead of making
    // another of the same name.
    ref.id = exvar_find_temporary(name.c_str());
    if (!ref.id && assigning && (request.get(12) & 1)) ref.id = exvar_create_temporary(name.c_str());
    if (ref.id) error = 0;
  }
  if (error) return error;
  if (assigning && !ev_extrn_is_assignable(ref.id)) return KVPPOST_NOT_ASSIGNABLE;
  *id = ref.id;
  return 0;
}

int32_t kvppost_read_variable(const KvppostRequest& request) {
  const NodeId context = kvppost_context_icon();
  VarId id = 0;
  NodeId at = 0;
  int32_t error = kvppost_resolve(request, false, context, &id, &at);
  ScriptValue value;
  eval_clear_value(&value);
  if (!error) exvar_get_variable_value(context, id, at, &value);
  if (error) {
    request.put(20, 0);
    request.put(24, 0);
    return error;
  }
  return kvppost_store_result(request, 16, &value);
}

int32_t kvppost_assign_variable(const KvppostRequest& request) {
  const NodeId context = kvppost_context_icon();
  ScriptValue value;
  eval_clear_value(&value);
  switch (request.get(16)) {
    case kKvppostText: {
      std::string text;
      if (!kvppost_text(static_cast<uint32_t>(request.get(20)), &text)) return KVPPOST_BAD_REQUEST;
      if (!eval_make_string(&value, text.c_str())) return KVPPOST_TEXT_NOT_COPIED;
      break;
    }
    case kKvppostInteger: eval_make_integer(request.get(20), &value); break;
    case kKvppostReal: {
      int32_t words[2] = {request.get(20), request.get(24)};
      double real;
      std::memcpy(&real, words, sizeof real);
      eval_make_real(real, &value);
      break;
    }
    default: return KVPPOST_BAD_REQUEST;
  }
  VarId id = 0;
  NodeId at = 0;
  int32_t error = kvppost_resolve(request, true, context, &id, &at);
  if (!error) error = exvar_set_variable_value(context, id, at, &value);
  eval_free_value(&value);
  return error;
}

// ---- External display objects ------------------------------------------------

struct KvppostObjectView {
  NodeId icon;
  std::string path;
  std::string entry;
  std::vector<uint8_t> name;
  std::vector<uint8_t> data;
};

KvppostObjectView kvppost_view(DisplayObject* object) {
  KvppostObjectView view{};
  if (object->size < kKvppostVariable) return view;
  const uint8_t* r = dispobj_bytes(object);
  const uint16_t data_length = kvppost_u16(r + kKvppostDataLength);
  const uint16_t name_length = kvppost_u16(r + kKvppostNameLength);
  const uint16_t path_length = kvppost_u16(r + kKvppostPathLength);
  if (kKvppostVariable + path_length + name_length + data_length > object->size) return view;
  view.icon = kvppost_u32(r + kKvppostIcon);
  view.entry.assign(reinterpret_cast<const char*>(r + kKvppostEntryName),
                    strnlen(reinterpret_cast<const char*>(r + kKvppostEntryName), kKvppostEntryNameRoom - 1));
  const uint8_t* p = r + kKvppostVariable;
  view.path.assign(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), path_length));
  p += path_length;
  view.name.assign(p, p + name_length);
  p += name_length;
  view.data.assign(p, p + data_length);
  return view;
}

KvpObjectEntryFn kvppost_entry(PdllModule module, const std::string& name) {
  return reinterpret_cast<KvpObjectEntryFn>(pextcall_entry(module, name.c_str()));
}

PdllModule kvppost_module_of(const DisplayObject* object) {
  const int32_t id = object->id;  // copied: members lie on 2-byte boundaries
  auto at = g_kvppost_modules.find(id);
  return at == g_kvppost_modules.end() ? 0 : at->second;
}

// Calls the object's entry point with a code and two values; 0 when the
// object has no entry. Nothing of the object is used after the entry
// returns: what the entry sends meanwhile (0x6000 above all) may move the
// list that holds it.
int32_t kvppost_call_entry(DisplayObject* object, int32_t code, int32_t first, int32_t second) {
  KvppostObjectView view = kvppost_view(object);
  KvpObjectEntryFn entry = kvppost_entry(kvppost_module_of(object), view.entry);
  if (!entry) return 0;
  // The entry reads copies of the data and the name, lent for this call
  // only: what it sends meanwhile may move the list that holds the record.
  PextcallLend data(view.data.data(), static_cast<uint32_t>(view.data.size()));
  PextcallLend name(view.name.data(), static_cast<uint32_t>(view.name.size()));
  uint8_t block[KVPPOST_ENTRY_BLOCK_SIZE] = {};
  const Rect bounds = object->bounds;
  const int32_t words[] = {KVPPOST_ENTRY_BLOCK_SIZE,
                           object->id,
                           static_cast<int16_t>(view.icon & 0xFFFF),
                           static_cast<int32_t>(sim_get_window()),
                           first,
                           second,
                           bounds.left,
                           bounds.top,
                           bounds.right,
                           bounds.bottom,
                           static_cast<int32_t>(view.data.empty() ? 0 : data.id()),
                           static_cast<int32_t>(view.data.size()),
                           static_cast<int32_t>(name.id()),
                           1};
  static_assert(sizeof words == KVPPOST_ENTRY_BLOCK_SIZE, "the entry's block is 56 bytes");
  std::memcpy(block, words, sizeof words);
  return entry(block, code);
}

bool kvppost_inside(DisplayObject* object, int32_t x, int32_t y) {
  const Rect r = object->bounds;
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Whether a message of a request by window name names this object.
bool kvppost_named(DisplayObject* object, const DisplayMessageBlock* block) {
  if (!block || !block->pointer) return false;
  KvppostObjectView view = kvppost_view(object);
  std::string name(reinterpret_cast<const char*>(view.name.data()),
                   strnlen(reinterpret_cast<const char*>(view.name.data()), view.name.size()));
  return !name.empty() && pcp1252_compare_nocase(name.c_str(), static_cast<const char*>(block->pointer)) == 0;
}

// The object with the id after a call into external code, which may have
// added members and so moved the list that holds it: the same address when
// no list changed, else found again in the presentation list (where every
// object with a library lives); null when it no longer exists.
DisplayObject* kvppost_object_again(DisplayObject* object, int32_t id, uint32_t changes) {
  if (dmlist_change_count() == changes) return object;
  DisplayList* list = dispobj_presentation_list();
  if (!dmlist_lock(list)) return nullptr;
  uint8_t* member = dmlist_find_member(list, id);
  dmlist_unlock(list);
  return member ? dispobj_of(member) : nullptr;
}

// Calls the object's entry point and finds the object again: *object is
// null afterwards when it no longer exists.
int32_t kvppost_call(DisplayObject** object, int32_t code, int32_t first, int32_t second) {
  const int32_t id = (*object)->id;
  const uint32_t changes = dmlist_change_count();
  const int32_t answer = kvppost_call_entry(*object, code, first, second);
  *object = kvppost_object_again(*object, id, changes);
  return answer;
}

// A block the entry answered with: the program takes only a block external
// code holds (one it was given or made); 0 for any other.
MemHandle kvppost_answered_block(int32_t answer) {
  const MemHandle block = static_cast<MemHandle>(answer);
  return block && pextcall_take_block(block) && pmem_is_valid(block) ? block : 0;
}

// A text block the entry answered, checked as user-code texts are: the
// block, or 0 when none or it cannot be read.
MemHandle kvppost_answered_text(int32_t answer, const std::string& entry) {
  const MemHandle block = kvppost_answered_block(answer);
  return block ? ucode_check_returned_text(block, entry.c_str()) : 0;
}

// Records the object's library (0: none) and frees the one it had. The
// record is written first: unloading runs the library's own code, which
// may move the list that holds it.
void kvppost_keep_library(int32_t id, DisplayObject* object, PdllModule module) {
  if (object && object->size >= kKvppostVariable) kvppost_put_u32(dispobj_bytes(object) + kKvppostModule, module);
  PdllModule old = 0;
  if (auto at = g_kvppost_modules.find(id); at != g_kvppost_modules.end()) {
    old = at->second;
    g_kvppost_modules.erase(at);
  }
  if (module) g_kvppost_modules[id] = module;
  if (old && old != module) dll_free_library(old);
}

void kvppost_free_library(int32_t id, DisplayObject* object) { kvppost_keep_library(id, object, 0); }

// Loads a library by its path (".UCD" falling back to ".U32") and gives it
// the call table: the module, 0 when it cannot be loaded; *spec_failed
// when the path makes no file name record.
PdllModule kvppost_load_library(const std::string& path, bool* spec_failed) {
  SpecRoot* spec = nullptr;
  *spec_failed = fspglue_new_spec_from_path(path.c_str(), &spec) != 0 || !spec;
  if (*spec_failed) {
    if (spec) fspglue_free_spec(spec);
    return 0;
  }
  PdllModule module = ucode_load_library_file(spec);
  fspglue_free_spec(spec);
  return module;
}

int32_t kvppost_create_object(const KvppostRequest& request) {
  if (!request.has(KVPPOST_OBJECT_REQUEST_SIZE)) return KVPPOST_BAD_REQUEST;
  const int32_t kind = request.get(0);
  if (kind == KVPPOST_NAMED_KIND && !request.has(KVPPOST_NAMED_OBJECT_REQUEST_SIZE)) return KVPPOST_BAD_REQUEST;
  const int32_t data_length = request.get(36);
  if (data_length > KVPPOST_DATA_LIMIT) return -3;
  const uint32_t path_id = static_cast<uint32_t>(request.get(4));
  const uint32_t entry_id = static_cast<uint32_t>(request.get(8));
  if (!path_id) return 0;
  if (!entry_id) return -1;
  std::string path, entry, name;
  if (!kvppost_text(path_id, &path) || !kvppost_text(entry_id, &entry)) return KVPPOST_BAD_REQUEST;
  if (kind == KVPPOST_NAMED_KIND && request.get(40) &&
      !kvppost_text(static_cast<uint32_t>(request.get(40)), &name))
    return KVPPOST_BAD_REQUEST;
  std::vector<uint8_t> data;
  if (data_length > 0) {
    uint32_t size = 0;
    const uint8_t* bytes = pextcall_block(static_cast<uint32_t>(request.get(32)), &size);
    if (!bytes || size < static_cast<uint32_t>(data_length)) return KVPPOST_BAD_REQUEST;
    data.assign(bytes, bytes + data_length);
  }
  if (path.empty()) return 0;
  if (entry.empty()) return -1;
  entry.resize(std::min<size_t>(entry.size(), KVPPOST_ENTRY_NAME_LIMIT));
  name.resize(std::min<size_t>(name.size(), KVPPOST_NAME_LIMIT));

  bool spec_failed = false;
  PdllModule module = kvppost_load_library(path, &spec_failed);
  if (spec_failed) return -2;
  if (!module) return 0;
  if (!kvppost_entry(module, entry)) {
    dll_free_library(module);
    return -1;
  }

  const int32_t path_room = static_cast<int32_t>((path.size() + 2) & ~size_t{1});
  const int32_t name_room = static_cast<int32_t>(std::max<size_t>(2, (name.size() + 2) & ~size_t{1}));
  const int32_t data_room = static_cast<int32_t>((data.size() + 1) & ~size_t{1});
  const int32_t size = kKvppostVariable + path_room + name_room + data_room;
  std::vector<uint8_t> record(static_cast<size_t>(size));
  const int32_t mode = request.get(28);
  const uint16_t flags = mode == 1 ? 0x14 : mode == 2 ? 0x18 : 0x12;
  const Rect bounds{request.get(12), request.get(16), request.get(20), request.get(24)};
  dispobj_init_record(record.data(), size, kvppost_object_proc, flags, bounds);
  uint8_t* r = record.data();
  kvppost_put_u32(r + kKvppostIcon, kvppost_context_icon());
  kvppost_put_u32(r + kKvppostModule, module);
  kvppost_put_u16(r + kKvppostDataLength, static_cast<uint16_t>(data.size()));
  kvppost_put_u16(r + kKvppostNameLength, static_cast<uint16_t>(name_room));
  kvppost_put_u16(r + kKvppostPathLength, static_cast<uint16_t>(path_room));
  std::memcpy(r + kKvppostEntryName, entry.data(), entry.size());
  uint8_t* p = r + kKvppostVariable;
  std::memcpy(p, path.data(), path.size());
  p += path_room;
  std::memcpy(p, name.data(), name.size());
  p += name_room;
  if (!data.empty()) std::memcpy(p, data.data(), data.size());

  DisplayList* list = dispobj_presentation_list();
  const int32_t id = dmlist_append(list, record.data());
  if (!id) {
    dll_free_library(module);
    return 0;
  }
  g_kvppost_modules[id] = module;
  DisplayMessageBlock block{};
  block.code = KVPPOST_ENTRY_CREATED;
  dispobj_send_to_id(id, DM_EXTERNAL_REQUEST, &block);
  dispobj_send_to_id(id, DM_ADD_REDRAW, nullptr);
  return id;
}

// Sends message 28 to an object of the presentation list by id.
int32_t kvppost_request_object(int32_t id, DisplayMessageBlock* block) {
  return dispobj_send_to_id(id, DM_EXTERNAL_REQUEST, block);
}

int32_t kvppost_object_message(uint32_t message, uint32_t wparam, int32_t lparam, int32_t* answer) {
  if (message == 0x6001) {
    dispobj_send_to_id(lparam, DM_ERASE, nullptr);
    *answer = 0;
    return 1;
  }
  const KvppostRequest request = kvppost_request(static_cast<uint32_t>(lparam));
  if (message == 0x6000) {
    *answer = request.has(1) ? kvppost_create_object(request) : KVPPOST_BAD_REQUEST;
    return 1;
  }
  DisplayMessageBlock block{};
  if (message == 0x6002) {
    if (!request.has(12)) return *answer = KVPPOST_BAD_REQUEST, 1;
    block.code = static_cast<int16_t>(wparam);
    block.x = static_cast<int16_t>(request.get(4));
    block.y = request.get(8);
    *answer = kvppost_request_object(request.get(0), &block);
    return 1;
  }
  // 0x6003
  if (!request.has(24)) return *answer = KVPPOST_BAD_REQUEST, 1;
  block.code = KVPPOST_ADD_RECT;
  block.value = request.get(4);
  block.rect = Rect{request.get(8), request.get(12), request.get(16), request.get(20)};
  *answer = kvppost_request_object(request.get(0), &block);
  return 1;
}

}  // namespace

int32_t kvppost_window_message(WindowId, uint32_t message, uint32_t wparam, int32_t lparam, int32_t* result) {
  if (message < MSG_EXTERNAL_FIRST || message > MSG_EXTERNAL_LAST) return 0;
  int32_t answer = 0;
  switch (message) {
    case 0x6000:
    case 0x6001:
    case 0x6002:
    case 0x6003: kvppost_object_message(message, wparam, lparam, &answer); break;
    case 0x6004: answer = static_cast<int32_t>(color_get_palette()); break;
    case 0x6005:
      exwind_reset_transition();
      answer = color_set_palette(static_cast<GdiId>(wparam), (lparam & 1) != 0, (lparam & 2) != 0) ? 1 : 0;
      break;
    case 0x6006:
      exwind_reset_transition();
      color_reset_palette();
      break;
    case 0x6007:
    case 0x6008:
    case 0x6009: answer = kvppost_expression_message(message, kvppost_request(static_cast<uint32_t>(lparam))); break;
    case 0x600A: {
      const NodeId icon = static_cast<NodeId>(lparam);
      if (icon && exobj_has_object(icon, EXOBJ_ROLE_PICTURES)) {
        g_kvppost_pictures_values[icon] = static_cast<int32_t>(wparam);
      } else {
        answer = -1;
      }
      break;
    }
    case 0x600B:
    case 0x600C: {
      const KvppostRequest request = kvppost_request(static_cast<uint32_t>(lparam));
      if (!request.has(KVPPOST_VARIABLE_REQUEST_SIZE)) {
        answer = KVPPOST_BAD_REQUEST;
      } else {
        answer = message == 0x600B ? kvppost_read_variable(request) : kvppost_assign_variable(request);
      }
      break;
    }
    case 0x600D: exsound_stop_sound(1); break;
    default: break;
  }
  if (result) *result = answer;
  return 1;
}

int32_t kvppost_pictures_value(uint32_t icon) {
  auto at = g_kvppost_pictures_values.find(icon);
  return at == g_kvppost_pictures_values.end() ? 0 : at->second;
}

int32_t kvppost_object_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  // Every call into external code may move the object (kvppost_call): it is
  // used afterwards only as found again, and an object that no longer
  // exists ends the message.
  const int32_t id = object->id;
  switch (message) {
    case DM_DRAW:
      if (block) {
        const Rect bounds = object->bounds;
        if (!rlist_select_clip_region(object->redraw_list, &bounds, block->dc)) break;
        kvppost_call(&object, KVPPOST_ENTRY_DRAW, static_cast<int32_t>(block->dc), 0);
        pdc_select_clip_region(block->dc, 0);
        if (!object) return 0;
      }
      break;
    case DM_HIT:
      if (block && kvppost_inside(object, block->x, block->y) &&
          kvppost_call(&object, KVPPOST_ENTRY_HIT, block->x, block->y) == 0 && object) {
        block->pointer = object;
        return -1;
      }
      return 0;
    case DM_MOUSE_MOVED:
    case DM_MOUSE_UP:
      if (block) {
        kvppost_call(&object, message == DM_MOUSE_MOVED ? KVPPOST_ENTRY_MOVED : KVPPOST_ENTRY_RELEASE, block->x,
                     block->y);
        if (!object) return 0;
      }
      break;
    case DM_MOUSE_DOWN:
      if (!block) return 0;
      return kvppost_call_entry(object, block->code ? KVPPOST_ENTRY_DOUBLE_PRESS : KVPPOST_ENTRY_PRESS, block->x,
                                block->y);
    case DM_DESTROY:
      kvppost_call(&object, KVPPOST_ENTRY_DESTROY, 0, 0);
      if (object) dispobj_plain_proc(object, message, block);
      kvppost_free_library(id, object);
      return 0;
    case DM_EXTERNAL_REQUEST: {
      if (!block) return 0;
      if (block->code == KVPPOST_ADD_RECT) {
        if (block->value == 2) {
          dispobj_add_erase_rect(object, block->rect);
        } else {
          dispobj_add_redraw_rect(object, block->rect);
        }
        dispobj_set_update_pending();
        return 0;
      }
      block->value = kvppost_call_entry(object, block->code, block->x, block->y);
      return block->value;
    }
    case DM_SUSPENDED:
    case DM_RESUMED:
      kvppost_call(&object, message == DM_SUSPENDED ? KVPPOST_ENTRY_SUSPENDED : KVPPOST_ENTRY_RESUMED, 0, 0);
      if (!object) return 0;
      break;
    case DM_SET_PROPERTY:
      if (kvppost_named(object, block)) return kvppost_call_entry(object, KVPPOST_ENTRY_SET_PROPERTY, block->value, 0);
      return 0;
    case DM_GET_PROPERTY:
      if (kvppost_named(object, block)) {
        const std::string entry = kvppost_view(object).entry;
        const int32_t answer = kvppost_call_entry(object, KVPPOST_ENTRY_GET_PROPERTY, block->value, 0);
        block->result = kvppost_answered_text(answer, entry);
        return block->result ? 1 : 0;
      }
      return 0;
    case DM_CLOSE_WINDOW:
      if (kvppost_named(object, block)) {
        if (kvppost_call(&object, KVPPOST_ENTRY_CLOSE_WINDOW, 0, 0) == 0 && object) {
          dispobj_plain_proc(object, DM_ERASE, nullptr);
        }
        return 1;
      }
      return 0;
    case DM_SAVE:
      if (block && block->save_callback) {
        const MemHandle saved = kvppost_answered_block(kvppost_call(&object, KVPPOST_ENTRY_SAVE, 0, 0));
        if (saved) {
          block->save_callback(saved, 1, block->pointer);
          pmem_free(saved);
        }
        if (!object) return 0;
      }
      break;
    case DM_LOAD:
      if (block && block->save_callback && object->size >= kKvppostVariable) {
        bool spec_failed = false;
        const KvppostObjectView view = kvppost_view(object);
        // Loading gives the library the call table: its code runs.
        const uint32_t changes = dmlist_change_count();
        const PdllModule module = kvppost_load_library(view.path, &spec_failed);
        object = kvppost_object_again(object, id, changes);
        kvppost_keep_library(id, object, object ? module : 0);
        if (!object) {
          if (module) dll_free_library(module);
          return 0;
        }
        // The saved data stay the program's: lent for the call, freed after.
        const MemHandle loaded = block->save_callback(0, 1, block->pointer);
        pextcall_share_block(loaded);
        kvppost_call(&object, KVPPOST_ENTRY_LOAD, static_cast<int32_t>(loaded), 0);
        pextcall_take_block(loaded);
        if (loaded && pmem_is_valid(loaded)) pmem_free(loaded);
        if (!object) return 0;
      }
      break;
    default: break;
  }
  return dispobj_plain_proc(object, message, block);
}

void kvppost_register_kind() { groupobj_register_kind(GROUPOBJ_KIND_EXTERNAL, kvppost_object_proc); }
