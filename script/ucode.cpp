// User-code functions of a file, the declarations in their libraries, the
// loaded-library list and the user-code call; see ucode.h.
//
// What the tables hold is read from a file and untrusted: names are cut at
// 40 characters, tags outside 1 ... 0x2FFF are ignored, a stored location
// that cannot be read counts as none. What a library's exported objects
// hold is untrusted as well: every read stays inside the object.
#include "script/ucode.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/dll.h"
#include "core/fgroup.h"
#include "core/fspglue.h"
#include "core/mem32.h"
#include "core/message.h"
#include "core/ndworld.h"
#include "core/record.h"
#include "core/str.h"
#include "core/wbs.h"
#include "model/node.h"
#include "platform/pcp1252.h"
#include "platform/pelf.h"
#include "platform/pextcall.h"
#include "platform/pffi.h"
#include "resources/alertids.h"
#include "script/hooks.h"
#include "script/varstore.h"

namespace {

// The name of a deleted function whose id may be reused.
constexpr char kUcodeDeleted[] = "%";
// Records the tables take are searched from this number upward.
constexpr uint16_t kUcodeFirstFreeRecord = 2;
// Longest path of a library file handled here.
constexpr int32_t kUcodePathSize = 1024;
// Largest declaration object read from a library.
constexpr size_t kResourceLimit = 65536;
// The symbol prefix of "DLL_HEADER" resources, and the index's number.
constexpr char kResourcePrefix[] = "DLL_HEADER_";
// ucode_resource_symbol turns it into DLL_HEADER_1, the symbol ucode_read_index reads.
constexpr char kIndexResource[] = "1";
// Bytes of a returned text examined for its end.
constexpr int32_t kTextExamined = UCODE_TEXT_LIMIT + 1;
// The host's error for a file that is not there.
constexpr int32_t kFileNotFound = 2;
// Compile error: the declaration cannot be read.
constexpr ErrorCode kUcodeNoDeclaration = 42;
// Longest icon title shown in an alert.
constexpr int32_t kUcodeTitleSize = 410;

// One loaded library: the file spec of its file (owned) and its module.
struct LoadedLibrary {
  // Its full path is what find_loaded compares, so the entry keeps a spec of its own until
  // free_entry releases it together with the module.
  SpecRoot* spec;
  PdllModule module;
};

// Entries are numbered from 1. The list holds something usable only while g_libraries_made is
// true: make_list creates it at the first load and ucode_unload_all frees it.
DynArray g_libraries{};
bool g_libraries_made = false;
// Set by the second button of an alert and cleared by ucode_reset_error_suppression. While it is
// set, ucode_alert_v shows nothing and answers 1.
bool g_alerts_suppressed = false;
NodeId g_ucode_calling_icon = 0;  // the icon of the running user-code call

// ---- Tables -------------------------------------------------------------

bool is_user_id(int32_t id) { return id >= UCODE_FIRST && id <= UCODE_LAST; }

// Slot value 0 means the file has no such table yet. Callers take the key 0 as "no table" and must
// not hand it to the store.
RecordKey ucode_table_key(int32_t world, int32_t slot) {
  uint16_t number = ndworld_get_slot(world, slot);
  return number ? rmfmt_key(world, number) : 0;
}

// Writes a field into a table, making the table a new record of the file
// (its number taken into the header slot) when the slot has none.
ErrorCode ucode_put_field(int32_t world, int32_t slot, FunctionId id, const void* data, uint32_t length) {
  RecordKey key = ucode_table_key(world, slot);
  if (!key) {
    uint16_t number = record_find_free_number(rmfmt_key(world, kUcodeFirstFreeRecord));
    if (!number) return ERR_OUT_OF_MEMORY;
    key = rmfmt_key(world, number);
  }
  ErrorCode error = fg_put_block(key, static_cast<uint16_t>(id), data, length);
  // The slot is filled in only after the field went in, so a failed write leaves no header slot
  // naming a record without data.
  if (error == 0 && ndworld_get_slot(world, slot) == 0) ndworld_set_slot(world, slot, rmfmt_key_number(key));
  return error;
}

// The terminating zero is stored too: "Add" takes 4 bytes.
ErrorCode put_text(int32_t world, int32_t slot, FunctionId id, const std::string& text) {
  return ucode_put_field(world, slot, id, text.c_str(), static_cast<uint32_t>(text.size() + 1));
}

// A table that loses its last field is deleted from the store; its header
// slot is cleared with it, so that the record number, free again, can never
// name two tables.
void ucode_delete_field(int32_t world, int32_t slot, FunctionId id) {
  RecordKey key = ucode_table_key(world, slot);
  // Nothing to do when the table or the field is not there, so callers may delete without testing
  // first.
  if (!key || !fg_get_size(key, static_cast<uint16_t>(id))) return;
  fg_delete_field(key, static_cast<uint16_t>(id));
  // Tags are counted from 1, so no tag at position 1 means the table is now empty.
  if (fg_tag_at(key, 1) == 0) ndworld_set_slot(world, slot, 0);
}

// A stored text, cut to size - 1 characters ("" when none).
std::string stored_text(int32_t world, int32_t slot, FunctionId id, int32_t size) {
  RecordKey key = ucode_table_key(world, slot);
  if (!key || !is_user_id(id)) return {};
  // size must be at least 1. The last byte is set to zero after the read, so the text ends inside
  // the buffer even when the stored field fills it.
  std::vector<char> buffer(static_cast<size_t>(size), 0);
  fg_get_str(key, static_cast<uint16_t>(id), buffer.data(), static_cast<uint32_t>(size));
  buffer.back() = 0;
  return buffer.data();
}

// A deleted function keeps its entry in the names table under the name "%", so an entry being
// present does not mean the function exists.
bool ucode_is_defined(const std::string& name) { return !name.empty() && name != kUcodeDeleted; }

// An empty result stands for an id out of range, unused or deleted alike; the other functions use
// it as their test of whether a function exists.
std::string script_name(int32_t world, FunctionId id) {
  std::string name = stored_text(world, UCODE_SLOT_NAMES, id, UCODE_NAME_SIZE);
  return ucode_is_defined(name) ? name : std::string();
}

std::string stored_resource(int32_t world, FunctionId id) {
  std::string name = stored_text(world, UCODE_SLOT_RESOURCES, id, UCODE_NAME_SIZE);
  return name == kUcodeDeleted ? std::string() : name;
}

struct UcodeNameList {
  std::vector<std::pair<FunctionId, std::string>> names;
};

// The stored bytes need not end in a zero, so the length is bounded by both the field's length and
// the 40-character limit. Tags that are no function id are passed over and the enumeration goes
// on.
int32_t ucode_collect_name(uint16_t tag, uint8_t* value, uint16_t length, void* context, MgroupControl*) {
  if (!is_user_id(tag)) return 1;
  size_t n = std::min<size_t>(length, UCODE_NAME_SIZE - 1);
  const char* text = reinterpret_cast<const char*>(value);
  static_cast<UcodeNameList*>(context)->names.emplace_back(static_cast<FunctionId>(tag), std::string(text, strnlen(text, n)));
  return 1;
}

// Every entry of the names table (deleted ones included), in id order.
std::vector<std::pair<FunctionId, std::string>> ucode_all_names(int32_t world) {
  UcodeNameList list;
  RecordKey key = ucode_table_key(world, UCODE_SLOT_NAMES);
  if (key && ndworld_is_open(world)) fg_enumerate(key, ucode_collect_name, &list);
  // Callers rely on this order: of two equal names the lower id is found, and the lowest deleted
  // id is the one reused.
  std::sort(list.names.begin(), list.names.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // The vector is a member of a local, which a plain return would copy; the move hands it over.
  return std::move(list.names);
}

// "%" is refused because it marks deleted entries. Names over 40 characters are refused because
// reading cuts them there, and they would not be found again under the name they were given.
bool usable_name(const char* name) {
  return name && *name && std::strcmp(name, kUcodeDeleted) != 0 && std::strlen(name) <= UCODE_NAME_SIZE - 1;
}

// ---- Library files ------------------------------------------------------

std::string full_path(SpecRoot* spec) {
  // A null spec and a path that cannot be had both give "", which callers treat as no usable file.
  char path[kUcodePathSize] = "";
  if (!spec || fspglue_get_full_path(spec, path, kUcodePathSize) != 0) return {};
  return path;
}

std::string file_name(SpecRoot* spec) {
  char name[kUcodePathSize] = "";
  if (spec) fspglue_get_file_name(spec, name, kUcodePathSize);
  return name;
}

bool has_extension(const std::string& path, const char* extension) {
  size_t n = std::strlen(extension);
  // The length test comes first so that the index of the dot stays inside the path. For "LIB.UCD"
  // and a 3-letter extension the dot is looked for at 7 - 3 - 1 = 3.
  return path.size() > n && path[path.size() - n - 1] == '.' &&
         pcp1252_equal_nocase(std::string_view(path).substr(path.size() - n), extension);
}

// The path of the ".U32" file of the same name as a ".UCD" path; "" for
// any other path.
std::string twin_path(const std::string& path) {
  if (!has_extension(path, "UCD")) return {};
  // The dot stays and the last three characters are replaced: "tools.ucd" gives "tools.U32".
  return path.substr(0, path.size() - 3) + "U32";
}

// Paths of one library compare equal whatever their case, and a ".UCD"
// file matches its ".U32" twin.
std::string library_key(const std::string& path) {
  // "lib/Tools.u32" becomes "LIB/TOOLS.UCD". The key serves only for comparing; files are opened
  // by their real path.
  std::string key = has_extension(path, "U32") ? path.substr(0, path.size() - 3) + "UCD" : path;
  for (char& c : key) c = static_cast<char>(pcp1252_upper(static_cast<unsigned char>(c)));
  return key;
}

bool same_library(SpecRoot* a, SpecRoot* b) {
  std::string pa = full_path(a), pb = full_path(b);
  // Testing one path is enough: if only the other is empty, the keys differ. Two specs without a
  // path must not count as the same library.
  return !pa.empty() && library_key(pa) == library_key(pb);
}

// The bytes of a declaration resource of the library file; falls back to
// the ".U32" file when a ".UCD" file cannot be read.
int32_t read_resource(SpecRoot* library, const char* resource, std::vector<uint8_t>* out) {
  out->clear();
  std::string path = full_path(library);
  if (path.empty()) return kFileNotFound;
  std::string symbol = ucode_resource_symbol(resource);
  int32_t error = pelf_read_data_symbol(path.c_str(), symbol.c_str(), kResourceLimit, out);
  std::string twin = twin_path(path);
  // The twin is asked for the same symbol. When it fails as well, the error of the first file is
  // what the caller gets, since that is the file the function names.
  if (error != 0 && !twin.empty()) {
    int32_t twin_error = pelf_read_data_symbol(twin.c_str(), symbol.c_str(), kResourceLimit, out);
    if (twin_error == 0) return 0;
  }
  return error;
}

// The zero-terminated strings of an object, in order; a last string
// without its zero ends at the object's end.
std::vector<std::string> split_strings(const std::vector<uint8_t>& bytes) {
  std::vector<std::string> strings;
  size_t start = 0;
  // The bytes "ab", 0, 0, "c" give "ab", "" and "c". An empty string between two zeros is kept
  // because positions matter in a declaration and an empty line ends the index; a zero at the very
  // end adds no further string.
  while (start < bytes.size()) {
    const uint8_t* begin = bytes.data() + start;
    const void* zero = std::memchr(begin, 0, bytes.size() - start);
    size_t length = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - begin) : bytes.size() - start;
    strings.emplace_back(reinterpret_cast<const char*>(begin), length);
    start += length + 1;
  }
  return strings;
}

// ---- The loaded-library list ----------------------------------------------

bool make_list() {
  // The flag is set only when creation worked, so after a failure the next load tries again.
  if (g_libraries_made) return true;
  if (!wbs_create(&g_libraries, sizeof(LoadedLibrary), nullptr)) return false;
  g_libraries_made = true;
  return true;
}

// The position of the library of that spec in the list, 0 when none.
uint32_t find_loaded(SpecRoot* spec, LoadedLibrary* out) {
  if (!g_libraries_made) return 0;
  for (uint32_t n = 1; n <= wbs_count(&g_libraries); ++n) {
    LoadedLibrary entry;
    if (wbs_get(&g_libraries, n, &entry) && same_library(entry.spec, spec)) {
      // This is a copy of the entry, but its spec and module still belong to the list; the caller
      // must not free them.
      if (out) *out = entry;
      return n;
    }
  }
  return 0;
}

void free_entry(uint32_t n) {
  // The entry is copied out first, because its module and spec have to be released before the list
  // forgets them. Any module handle obtained earlier for this library is unusable afterwards.
  LoadedLibrary entry;
  if (!wbs_get(&g_libraries, n, &entry)) return;
  if (entry.module) dll_free_library(entry.module);
  if (entry.spec) fspglue_free_spec(entry.spec);
  wbs_delete(&g_libraries, n);
}

std::string icon_title(NodeId icon) {
  char title[kUcodeTitleSize] = "";
  if (ndworld_node_index(icon)) node_get_title(icon, title, kUcodeTitleSize);
  return title;
}

// The library spec of a function (null when it has none), reporting as
// the loader does when report is set.
SpecRoot* function_library(int32_t world, FunctionId id, bool report) {
  // The caller owns the returned spec and frees it with fspglue_free_spec. Even a plain lookup may
  // write to the file, since ucode_resolve_dll_spec stores a location that changed while it was
  // being resolved.
  RecordKey key = ucode_table_key(world, UCODE_SLOT_LIBRARIES);
  // The field is tested here because ucode_get_function_dll answers a missing location with an
  // empty list, which would then be reported as a damaged one instead of as no library.
  if (!key || !is_user_id(id) || fg_get_size(key, static_cast<uint16_t>(id)) == 0) {
    // The title comes from the running call's icon, as this function is given none; outside a call
    // it is empty.
    if (report) ucode_alert(UCODE_MSG_NO_LIBRARY, icon_title(g_ucode_calling_icon).c_str());
    return nullptr;
  }
  FileSpecList* list = ucode_get_function_dll(world, id);
  if (!list) {
    if (report) ucode_alert(UCODE_MSG_MEMORY, "");
    return nullptr;
  }
  SpecRoot* spec = ucode_resolve_dll_spec(world, id, list);
  // Only the list is released here. The spec made from it is separate and goes to the caller.
  fspglue_free_spec_list(list);
  if (!spec && report) ucode_alert(UCODE_MSG_ERROR, static_cast<int32_t>(ERR_FILE_DAMAGED));
  return spec;
}

// Loads the file the file name record names, or its ".U32" twin, and gives it the
// call table of external code; the module or 0 with the error word of the
// load that tells most.
PdllModule load_file(SpecRoot* spec, uint16_t* error) {
  PdllModule module = dll_load_library(spec);
  if (module) {
    pextcall_offer(module);
    return module;
  }
  *error = dll_last_error();
  // Reached only when the first file did not load. A path that does not end in ".UCD" has no twin,
  // and the first error stands.
  std::string twin = twin_path(full_path(spec));
  if (twin.empty()) return 0;
  SpecRoot* other = nullptr;
  // The twin's spec is needed only for the load. The list later keeps the spec of the file the
  // function names, and library_key makes the two compare equal.
  if (fspglue_new_spec_from_path(twin.c_str(), &other) == 0) module = dll_load_library(other);
  if (other) fspglue_free_spec(other);
  // A missing twin says nothing about why the first file failed.
  if (!module && dll_last_error() != DLL_ERR_MISSING) *error = dll_last_error();
  if (module) pextcall_offer(module);
  return module;
}

// ---- Calls ----------------------------------------------------------------

// The argument letters of a type string: after the return letter, a
// leading A skipped, nothing when they begin with V; up to the first
// letter that is not an argument kind.
std::string argument_letters(const char* types) {
  if (!types[0]) return {};
  const char* p = types + 1;
  if (*p == 'A') ++p;
  if (*p == 'V') return {};
  std::string letters;
  // The test for the end has to come first: strchr also finds the terminating zero and would let
  // the loop run past the string.
  for (; *p && std::strchr("BCILPUWDFSX", *p); ++p) letters.push_back(*p);
  return letters;
}

int32_t ucode_kind_of_letter(char letter) {
  // A zero letter is sorted out first because strchr would report it as found in the list of
  // integer letters. V and unknown letters give -1, which ucode_call_function takes as a routine
  // that returns nothing.
  if (!letter) return -1;
  if (std::strchr("BCILPUW", letter)) return EVAL_TYPE_INTEGER;
  if (letter == 'D' || letter == 'F') return EVAL_TYPE_REAL;
  if (letter == 'S' || letter == 'X') return EVAL_TYPE_STRING;
  return -1;
}

// Fixes the width in which an argument is passed and a result is read back, so each letter has to
// match the C type the routine declares.
PffiType integer_type(char letter) {
  switch (letter) {
    case 'B': return PffiType::kUInt8;
    case 'C': return PffiType::kSInt8;
    case 'U': return PffiType::kUInt32;
    case 'W': return PffiType::kUInt16;
    case 'P': return PffiType::kIntPtr;
    default: return PffiType::kSInt32;  // I, L
  }
}

// The argument as the C value of its letter; texts are copied into
// storage that lives for the call.
PffiValue argument_value(char letter, ScriptValue* value, std::vector<char>* text) {
  PffiValue out{};
  switch (ucode_kind_of_letter(letter)) {
    case EVAL_TYPE_INTEGER: {
      // The conversion is done in place, so the caller's argument value changes too. Narrow types
      // then keep just the low bits: 300 passed as B arrives as 44, and -1 passed as W as 65535.
      eval_coerce(value, EVAL_TYPE_INTEGER);
      int32_t n = value->u.integer;
      out.type = integer_type(letter);
      switch (out.type) {
        case PffiType::kUInt8: out.u8 = static_cast<uint8_t>(n); break;
        case PffiType::kSInt8: out.s8 = static_cast<int8_t>(n); break;
        case PffiType::kUInt16: out.u16 = static_cast<uint16_t>(n); break;
        case PffiType::kUInt32: out.u32 = static_cast<uint32_t>(n); break;
        case PffiType::kIntPtr: out.iptr = n; break;
        default: out.s32 = n; break;
      }
      break;
    }
    case EVAL_TYPE_REAL:
      eval_coerce(value, EVAL_TYPE_REAL);
      if (letter == 'F') {
        out.type = PffiType::kFloat;
        out.f = static_cast<float>(value->u.real);
      } else {
        out.type = PffiType::kDouble;
        out.d = value->u.real;
      }
      break;
    default: {
      eval_coerce(value, EVAL_TYPE_STRING);
      const char* characters = varstore().lock_value_text(value);
      // The copy includes the terminating zero and is taken while the value is locked. The routine
      // gets a pointer into this copy, so writing there does not reach the script's value, but the
      // vector must outlive the call and must not be resized before it.
      text->assign(characters, characters + std::strlen(characters) + 1);
      varstore().unlock_value_text(value);
      out.type = PffiType::kPointer;
      out.p = text->data();
      break;
    }
  }
  return out;
}

// A text the routine returned: at most 30001 of its bytes are copied and
// checked.
void take_text(const char* text, size_t size, const std::string& name, ScriptValue* out) {
  // Each failure here leaves an empty string in out, so the calling expression still gets a text
  // value.
  if (!text) {
    ucode_alert(UCODE_MSG_BAD_TEXT, name.c_str());
    eval_make_string(out, "");
    return;
  }
  // The routine reports the size through its extra last argument; 0 means it left no byte in which
  // an end could be found.
  if (size == 0) {
    ucode_alert(UCODE_MSG_NOT_TERMINATED, name.c_str());
    eval_make_string(out, "");
    return;
  }
  // A block of exactly the bytes copied, so that the check sees no more.
  size_t count = std::min(size, static_cast<size_t>(kTextExamined));
  MemHandle block = mem32_new_copy(text, static_cast<int32_t>(count));
  if (!block) {
    ucode_alert(UCODE_MSG_ERROR, static_cast<int32_t>(ERR_OUT_OF_MEMORY));
    eval_make_string(out, "");
    return;
  }
  block = ucode_check_returned_text(block, name.c_str());
  // The block goes over to the value here and is not freed by this function. The routine's own
  // buffer was only read.
  eval_adopt_text_block(out, block);
}

}  // namespace

// Gives 1 for a user-code function, 2 for an id in the SFUNC range and 0 for anything else.
int32_t ucode_get_function_class(int32_t id) {
  if (is_user_id(id)) return 1;
  if (id >= SFUNC_FIRST && id <= SFUNC_LAST) return 2;
  return 0;
}

FunctionId ucode_find_function(int32_t world, const char* name) {
  if (!usable_name(name) || !ndworld_is_open(world)) return 0;
  // Entries come in id order, so among names that differ only in case the lowest id wins. Deleted
  // entries are skipped.
  for (const auto& entry : ucode_all_names(world)) {
    if (ucode_is_defined(entry.second) && pcp1252_compare_nocase(entry.second.c_str(), name) == 0) return entry.first;
  }
  return 0;
}

ErrorCode ucode_find_function_checked(int32_t world, const char* name, FunctionId* out) {
  *out = ucode_find_function(world, name);
  return *out ? 0 : 21;
}

int32_t ucode_get_function_name(int32_t world, FunctionId id, char* text, int32_t size) {
  return str_copy(text, script_name(world, id).c_str(), size);
}

ErrorCode ucode_get_name_checked(int32_t world, FunctionId id, char* text, int32_t size) {
  return ucode_get_function_name(world, id, text, size) > 0 ? 0 : 21;
}

// Gives only the name stored in the file; ucode_get_resource_name also looks in the library when
// none is stored.
int32_t ucode_get_function_dll_name(int32_t world, FunctionId id, char* text, int32_t size) {
  return str_copy(text, stored_resource(world, id).c_str(), size);
}

int32_t ucode_get_resource_name(int32_t world, FunctionId id, char* text, int32_t size) {
  std::string resource = stored_resource(world, id);
  std::string name = script_name(world, id);
  // Without a stored name the library's index is searched for the function's script name: the
  // index line "Add=12" makes 12 the resource of a function called "add". The result is not
  // stored, so each such request reads the library again.
  if (resource.empty() && !name.empty()) {
    if (SpecRoot* library = function_library(world, id, false)) {
      std::vector<std::pair<std::string, std::string>> index;
      if (ucode_read_index(library, &index) == 0) {
        for (const auto& entry : index) {
          if (pcp1252_equal_nocase(entry.first, name)) {
            resource = entry.second;
            break;
          }
        }
      }
      fspglue_free_spec(library);
    }
  }
  return str_copy(text, resource.c_str(), size);
}

ErrorCode ucode_get_types(int32_t world, FunctionId id, char* out, int32_t size) {
  if (!out || size < 1) return kUcodeNoDeclaration;
  // Zeroing the whole buffer gives the terminating zero, since at most size - 1 letters are copied
  // in at the end.
  std::memset(out, 0, static_cast<size_t>(size));
  std::string types = stored_text(world, UCODE_SLOT_TYPES, id, UCODE_TYPES_SIZE);
  if (types.empty() && !script_name(world, id).empty()) {
    char resource[UCODE_NAME_SIZE];
    if (ucode_get_resource_name(world, id, resource, UCODE_NAME_SIZE) > 0) {
      if (SpecRoot* library = function_library(world, id, false)) {
        UcodeDeclaration declaration;
        if (ucode_read_declaration(library, resource, &declaration) == 0)
          types = std::string(1, declaration.return_letter) + declaration.arguments;
        fspglue_free_spec(library);
      }
    }
  }
  if (types.empty()) return kUcodeNoDeclaration;
  std::memcpy(out, types.data(), std::min(types.size(), static_cast<size_t>(size - 1)));
  return 0;
}

int32_t ucode_argument_kind(int32_t world, FunctionId id, int32_t i) {
  char types[UCODE_TYPES_SIZE];
  if (ucode_get_types(world, id, types, UCODE_TYPES_SIZE) != 0 || i < 0) return -1;
  // i counts from 0 and leaves out the return letter: for "ILS", argument 0 is L and argument 1 is
  // S. An index past the last argument gives -1.
  std::string letters = argument_letters(types);
  return i < static_cast<int32_t>(letters.size()) ? ucode_kind_of_letter(letters[static_cast<size_t>(i)]) : -1;
}

// Counts what argument_letters accepts, the same count ucode_call_function demands, so "IV" needs
// 0 arguments.
ErrorCode ucode_required_count(int32_t world, FunctionId id, int32_t* count) {
  *count = 0;
  char types[UCODE_TYPES_SIZE];
  if (ErrorCode error = ucode_get_types(world, id, types, UCODE_TYPES_SIZE)) return error;
  *count = static_cast<int32_t>(argument_letters(types).size());
  return 0;
}

MemHandle ucode_get_description(int32_t world, FunctionId id) {
  if (!is_user_id(id)) return 0;
  RecordKey key = ucode_table_key(world, UCODE_SLOT_DESCRIPTIONS);
  // A description stored in the file hides the library's own. Either way the caller gets a new
  // block and has to free it.
  if (key && fg_get_size(key, static_cast<uint16_t>(id))) {
    MemHandle block = fg_get_hand_g(key, static_cast<uint16_t>(id));
    if (!block) return 0;
    // A stored text without its zero gets one.
    size_t size = pmem_size(block);
    const char* data = static_cast<const char*>(pmem_address(block));
    if (size == 0 || std::memchr(data, 0, size) == nullptr) {
      // The resize may move the block, so data is stale from here on and the address is asked for
      // again before the zero is written. On failure the block is freed, as the caller gets only
      // 0.
      if (!pmem_resize(block, size + 1, PMEM_MOVABLE)) {
        pmem_free(block);
        return 0;
      }
      static_cast<char*>(pmem_address(block))[size] = 0;
    }
    return block;
  }
  if (script_name(world, id).empty()) return 0;
  char resource[UCODE_NAME_SIZE];
  if (ucode_get_resource_name(world, id, resource, UCODE_NAME_SIZE) == 0) return 0;
  SpecRoot* library = function_library(world, id, false);
  if (!library) return 0;
  UcodeDeclaration declaration;
  MemHandle block = 0;
  if (ucode_read_declaration(library, resource, &declaration) == 0 && !declaration.description.empty())
    block = str_to_hand(declaration.description.c_str());
  fspglue_free_spec(library);
  return block;
}

// A function without a readable location gives a new empty list, not null; null means that even
// this could not be made. The caller frees the list.
FileSpecList* ucode_get_function_dll(int32_t world, FunctionId id) {
  RecordKey key = ucode_table_key(world, UCODE_SLOT_LIBRARIES);
  if (key && is_user_id(id) && fg_get_size(key, static_cast<uint16_t>(id))) {
    MemHandle block = fg_get_hand_g(key, static_cast<uint16_t>(id));
    if (block) {
      FileSpecList* list = fspglue_spec_list_from_block(block, static_cast<int32_t>(pmem_size(block)));
      // The list is built by now, or could not be; the block is not needed in either case.
      pmem_free(block);
      if (list) return list;
    }
  }
  return fspglue_new_spec_list();
}

// The list stays the caller's. The result is null when no spec can be made or when it has no full
// path, because the rest of the module works by path.
SpecRoot* ucode_resolve_dll_spec(int32_t world, FunctionId id, FileSpecList* list) {
  if (!list) return nullptr;
  SpecRoot* spec = nullptr;
  int32_t changed = 0;
  ErrorCode error = fspglue_new_spec_from_list(list, &spec, &changed);
  if (error != 0 || full_path(spec).empty()) {
    if (spec) fspglue_free_spec(spec);
    return nullptr;
  }
  // When resolving altered the list, it is stored back under the same function. The spec is
  // returned even if that write fails.
  if (changed) ucode_set_function_dll(world, id, list);
  return spec;
}

// The first argument is not read. No search is made for an existing function of that name, so
// callers run ucode_find_function first.
FunctionId ucode_define_function(int32_t, int32_t world, const char* name) {
  if (!ndworld_is_open(world) || !usable_name(name)) return 0;
  FunctionId id = 0;
  FunctionId highest = 0;
  for (const auto& entry : ucode_all_names(world)) {
    // With entries 1 "Add", 2 "%" and 3 "Sub" the new function gets id 2; without a deleted entry
    // it would get 4. Reusing ids also lets definitions succeed when the highest id is already at
    // the limit.
    if (!id && entry.second == kUcodeDeleted) id = entry.first;
    highest = std::max(highest, entry.first);
  }
  if (!id) {
    if (highest >= UCODE_LAST) return 0;
    id = static_cast<FunctionId>(highest + 1);
  }
  if (put_text(world, UCODE_SLOT_NAMES, id, name) != 0) return 0;
  return id;
}

ErrorCode ucode_set_function_name(int32_t world, FunctionId id, const char* name) {
  if (!ndworld_is_open(world) || !is_user_id(id) || !usable_name(name)) return ERR_INVALID_ARGUMENT;
  return put_text(world, UCODE_SLOT_NAMES, id, name);
}

ErrorCode ucode_set_function_dll_name(int32_t world, FunctionId id, const char* resource) {
  if (!ndworld_is_open(world) || !is_user_id(id)) return ERR_INVALID_ARGUMENT;
  // Removing the field makes ucode_get_resource_name use the library's index again.
  if (!resource || !*resource) {
    ucode_delete_field(world, UCODE_SLOT_RESOURCES, id);
    return 0;
  }
  if (std::strlen(resource) > UCODE_NAME_SIZE - 1) return ERR_INVALID_ARGUMENT;
  return put_text(world, UCODE_SLOT_RESOURCES, id, resource);
}

ErrorCode ucode_set_function_description(int32_t world, FunctionId id, MemHandle text) {
  if (!ndworld_is_open(world) || !is_user_id(id)) return ERR_INVALID_ARGUMENT;
  std::string description;
  if (text) {
    size_t size = pmem_size(text);
    // The text ends at its first zero or at the block's end, whichever comes first. The block
    // stays the caller's, and an empty text removes the stored description so that the library's
    // shows again.
    PmemLock lock(text);
    const char* data = reinterpret_cast<const char*>(lock.data());
    if (data) description.assign(data, strnlen(data, size));
  }
  if (description.empty()) {
    ucode_delete_field(world, UCODE_SLOT_DESCRIPTIONS, id);
    return 0;
  }
  return put_text(world, UCODE_SLOT_DESCRIPTIONS, id, description);
}

ErrorCode ucode_set_function_types(int32_t world, FunctionId id, char return_letter, const char* arguments) {
  if (!ndworld_is_open(world) || !is_user_id(id) || !return_letter) return ERR_INVALID_ARGUMENT;
  // The return letter comes first and null arguments count as none. A text that is too long is
  // refused, not cut, because a shortened type string would describe another call.
  std::string types = std::string(1, return_letter) + (arguments ? arguments : "");
  if (types.size() > UCODE_TYPES_SIZE - 1) return ERR_INVALID_ARGUMENT;
  return put_text(world, UCODE_SLOT_TYPES, id, types);
}

ErrorCode ucode_set_function_dll(int32_t world, FunctionId id, FileSpecList* location) {
  if (!ndworld_is_open(world) || !is_user_id(id)) return ERR_INVALID_ARGUMENT;
  if (!location) {
    ucode_delete_field(world, UCODE_SLOT_LIBRARIES, id);
    return 0;
  }
  int32_t size = 0;
  MemHandle block = fspglue_spec_list_to_block(location, &size);
  if (!block) return ERR_OUT_OF_MEMORY;
  ErrorCode error;
  {
    // The inner scope ends the lock before the block is freed.
    PmemLock lock(block);
    error = ucode_put_field(world, UCODE_SLOT_LIBRARIES, id, lock.data(), static_cast<uint32_t>(size));
  }
  pmem_free(block);
  return error;
}

ErrorCode ucode_delete_function(int32_t world, FunctionId id) {
  if (!ndworld_is_open(world) || script_name(world, id).empty()) return ERR_INVALID_ARGUMENT;
  // This has to come before the deletions: the library is found through the stored location, which
  // is removed below. Other functions of the same library lose the module too and load it again at
  // their next call.
  ucode_unload_function(world, id);
  // The entry is kept under "%" so that ucode_define_function can hand the id out again.
  ErrorCode error = ucode_put_field(world, UCODE_SLOT_NAMES, id, kUcodeDeleted, sizeof kUcodeDeleted);
  for (int32_t slot : {UCODE_SLOT_RESOURCES, UCODE_SLOT_TYPES, UCODE_SLOT_DESCRIPTIONS, UCODE_SLOT_LIBRARIES})
    ucode_delete_field(world, slot, id);
  return error;
}

FunctionId ucode_for_each_function(int32_t world, UcodeCallback callback, void* data) {
  if (!callback) return 0;
  // The names are a snapshot taken before the first callback, so a callback may define or delete
  // functions; a function deleted meanwhile is still reported. The result is the id at which the
  // callback answered 0, or 0 when none did.
  for (const auto& entry : ucode_all_names(world)) {
    if (ucode_is_defined(entry.second) && !callback(entry.first, entry.second.c_str(), data)) return entry.first;
  }
  return 0;
}

int32_t ucode_count_functions(int32_t world) {
  int32_t count = 0;
  for (const auto& entry : ucode_all_names(world)) count += ucode_is_defined(entry.second);
  return count;
}

// Deleted entries count here, unlike in ucode_count_functions, so this can be larger than the
// number of functions.
FunctionId ucode_highest_id(int32_t world) {
  FunctionId highest = 0;
  for (const auto& entry : ucode_all_names(world)) highest = std::max(highest, entry.first);
  return highest;
}

ErrorCode ucode_copy_function(int32_t source, FunctionId id, int32_t destination, FunctionId* new_id,
                              int32_t reuse) {
  *new_id = 0;
  std::string name = script_name(source, id);
  if (name.empty() || !ndworld_is_open(destination)) return ERR_INVALID_ARGUMENT;
  FunctionId found = ucode_find_function(destination, name.c_str());
  // With reuse 0 an existing function of that name is returned as it is; otherwise its fields are
  // overwritten with the source's.
  if (found && !reuse) {
    *new_id = found;
    return 0;
  }
  // Remembers whether a failure further down should delete the function again; one that existed
  // before is not deleted.
  bool defined_here = false;
  if (!found) {
    found = ucode_define_function(0, destination, name.c_str());
    if (!found) return ERR_TOO_MANY_ITEMS;
    defined_here = true;
  }
  // Fields the source does not store are removed from the destination, here and in the steps
  // below, so that an overwritten function keeps nothing of its former definition.
  ErrorCode error = ucode_set_function_dll_name(destination, found, stored_resource(source, id).c_str());
  std::string types = stored_text(source, UCODE_SLOT_TYPES, id, UCODE_TYPES_SIZE);
  if (error == 0) {
    if (types.empty())
      ucode_delete_field(destination, UCODE_SLOT_TYPES, found);
    else
      error = ucode_set_function_types(destination, found, types[0], types.c_str() + 1);
  }
  if (error == 0) {
    RecordKey key = ucode_table_key(source, UCODE_SLOT_DESCRIPTIONS);
    // Only the stored description is copied; one that comes from the library is found through the
    // copied location.
    MemHandle description = key ? fg_get_hand_g(key, static_cast<uint16_t>(id)) : 0;
    error = ucode_set_function_description(destination, found, description);
    if (description) pmem_free(description);
  }
  if (error == 0) {
    RecordKey key = ucode_table_key(source, UCODE_SLOT_LIBRARIES);
    // Tested first because the list of a function without a location would be an empty one, and
    // that would be stored as if it were a location.
    if (key && fg_get_size(key, static_cast<uint16_t>(id))) {
      FileSpecList* list = ucode_get_function_dll(source, id);
      error = list ? ucode_set_function_dll(destination, found, list) : ERR_OUT_OF_MEMORY;
      if (list) fspglue_free_spec_list(list);
    } else {
      ucode_delete_field(destination, UCODE_SLOT_LIBRARIES, found);
    }
  }
  if (error) {
    if (defined_here) ucode_delete_function(destination, found);
    return error;
  }
  *new_id = found;
  return 0;
}

// A function that does not exist on either side counts as different. Only stored resource names
// and types are compared, without asking the libraries, and descriptions are left out.
bool ucode_functions_differ(int32_t world_a, FunctionId id_a, int32_t world_b, FunctionId id_b) {
  std::string name_a = script_name(world_a, id_a), name_b = script_name(world_b, id_b);
  if (name_a.empty() || !pcp1252_equal_nocase(name_a, name_b)) return true;
  if (!pcp1252_equal_nocase(stored_resource(world_a, id_a), stored_resource(world_b, id_b))) return true;
  if (stored_text(world_a, UCODE_SLOT_TYPES, id_a, UCODE_TYPES_SIZE) !=
      stored_text(world_b, UCODE_SLOT_TYPES, id_b, UCODE_TYPES_SIZE))
    return true;
  SpecRoot* a = function_library(world_a, id_a, false);
  SpecRoot* b = function_library(world_b, id_b, false);
  // Two functions that both lack a library agree on this point; one with and one without do not.
  bool same = (!a && !b) || (a && b && same_library(a, b));
  if (a) fspglue_free_spec(a);
  if (b) fspglue_free_spec(b);
  return !same;
}

FunctionId ucode_find_by_library(int32_t world, const char* resource, SpecRoot* library) {
  if (!resource || !library) return 0;
  for (const auto& entry : ucode_all_names(world)) {
    if (!ucode_is_defined(entry.second)) continue;
    char name[UCODE_NAME_SIZE];
    // The resource name may come from the library's index, so functions without a stored one are
    // found too. The name is compared before the path is worked out, which spares that step for
    // most mismatches.
    if (ucode_get_resource_name(world, entry.first, name, UCODE_NAME_SIZE) == 0 ||
        pcp1252_compare_nocase(name, resource) != 0)
      continue;
    SpecRoot* spec = function_library(world, entry.first, false);
    bool same = spec && same_library(spec, library);
    if (spec) fspglue_free_spec(spec);
    if (same) return entry.first;
  }
  return 0;
}

// The module belongs to the loaded-library list, so callers must not free it; it stays loaded
// until ucode_unload_function or ucode_unload_all. Functions of one library share one module.
PdllModule ucode_load_function_library(int32_t world, FunctionId id, int32_t report) {
  if (!make_list()) {
    if (report) ucode_alert(UCODE_MSG_MEMORY, "");
    return 0;
  }
  SpecRoot* spec = function_library(world, id, report != 0);
  if (!spec) return 0;
  LoadedLibrary loaded;
  if (find_loaded(spec, &loaded) && loaded.module) {
    fspglue_free_spec(spec);
    return loaded.module;
  }
  // Taken now because the alerts below need the name after the spec has been freed.
  std::string name = file_name(spec);
  uint16_t error = 0;
  PdllModule module = load_file(spec, &error);
  if (!module) {
    fspglue_free_spec(spec);
    if (!report) return 0;
    // The alert follows the error word: a missing file, a file of the wrong kind together with the
    // pointer width needed (64 where pointers have 8 bytes), or any other failure with the word
    // itself.
    if (error == DLL_ERR_MISSING)
      ucode_alert(UCODE_MSG_NOT_FOUND, name.c_str());
    else if (error == DLL_ERR_NOT_LIBRARY)
      ucode_alert(UCODE_MSG_WRONG_KIND, static_cast<int32_t>(8 * sizeof(void*)), name.c_str());
    else
      ucode_alert(UCODE_MSG_LOAD_FAILED, name.c_str(), static_cast<int32_t>(error));
    return 0;
  }
  LoadedLibrary entry{spec, module};
  // Once appended, the spec and the module belong to the list. If that fails, both are released
  // here, or nobody would hold them any more.
  if (!wbs_append(&g_libraries, &entry)) {
    dll_free_library(module);
    fspglue_free_spec(spec);
    if (report) ucode_alert(UCODE_MSG_MEMORY, name.c_str());
    return 0;
  }
  return module;
}

// The module is not entered in the list, so find_loaded does not see it and ucode_unload_all does
// not free it; that is left to the caller, who also keeps the spec.
PdllModule ucode_load_library_file(SpecRoot* spec) {
  uint16_t error = 0;
  return spec ? load_file(spec, &error) : 0;
}

void ucode_unload_function(int32_t world, FunctionId id) {
  if (!g_libraries_made) return;
  SpecRoot* spec = function_library(world, id, false);
  if (!spec) return;
  // The list's entry has a spec of its own, so the one looked up here is freed as well.
  if (uint32_t n = find_loaded(spec, nullptr)) free_entry(n);
  fspglue_free_spec(spec);
}

void ucode_unload_all() {
  if (!g_libraries_made) return;
  while (wbs_count(&g_libraries) > 0) free_entry(wbs_count(&g_libraries));
  // With the flag cleared, the next load makes a new list.
  wbs_free(&g_libraries);
  g_libraries_made = false;
}

int32_t ucode_call_function(NodeId icon, FunctionId id, int32_t count, ScriptValue* first, ScriptValue* out) {
  eval_clear_value(out);
  // out must hold a valid value on entry, since it is cleared first. The empty string is the
  // result on every early return and for routines that return nothing; the function's own return
  // value is 0 throughout.
  eval_make_string(out, "");
  NodeId outer = g_ucode_calling_icon;
  // Calls can nest, so the outer icon is put back by the destructor on whichever return is taken.
  g_ucode_calling_icon = icon;
  struct Restore {
    NodeId icon;
    ~Restore() { g_ucode_calling_icon = icon; }
  } restore{outer};
  int32_t world = ndworld_node_world(icon);
  // The library first: when it is missing, that is what the author needs
  // to hear, not that its declaration cannot be read.
  PdllModule module = ucode_load_function_library(world, id, 1);
  if (!module) return 0;
  char types[UCODE_TYPES_SIZE];
  if (ucode_get_types(world, id, types, UCODE_TYPES_SIZE) != 0) {
    ucode_alert(UCODE_MSG_NO_LIBRARY, icon_title(icon).c_str());
    return 0;
  }
  std::string letters = argument_letters(types);
  // The count must match exactly; missing arguments are not filled in. first may be null only when
  // there are none.
  if (count < 0 || static_cast<size_t>(count) != letters.size() || (count > 0 && !first)) {
    ucode_alert(UCODE_MSG_ARGUMENT_COUNT, icon_title(icon).c_str());
    return 0;
  }
  // The routine: the declaration's first string, else the resource name.
  char resource[UCODE_NAME_SIZE] = "";
  ucode_get_resource_name(world, id, resource, UCODE_NAME_SIZE);
  std::string routine = resource;
  if (SpecRoot* library = function_library(world, id, false)) {
    UcodeDeclaration declaration;
    if (*resource && ucode_read_declaration(library, resource, &declaration) == 0 && !declaration.routine.empty())
      routine = declaration.routine;
    fspglue_free_spec(library);
  }
  // A routine without a name is treated like one the module does not export, so a single alert
  // covers both.
  void* address = routine.empty() ? nullptr : pdll_symbol(module, routine.c_str());
  if (!address) {
    ucode_alert(UCODE_MSG_NO_ENTRY, routine.c_str());
    return 0;
  }
  // Sized once and not changed afterwards: args holds pointers into these buffers until the call
  // has returned.
  std::vector<std::vector<char>> texts(letters.size());
  std::vector<PffiValue> args;
  for (size_t i = 0; i < letters.size(); ++i) args.push_back(argument_value(letters[i], &first[i], &texts[i]));
  char return_letter = types[0];
  PffiValue result{};
  size_t text_size = 0;
  int32_t return_kind = ucode_kind_of_letter(return_letter);
  if (return_kind == EVAL_TYPE_INTEGER) {
    result.type = integer_type(return_letter);
  } else if (return_kind == EVAL_TYPE_REAL) {
    result.type = return_letter == 'F' ? PffiType::kFloat : PffiType::kDouble;
  } else if (return_kind == EVAL_TYPE_STRING) {
    result.type = PffiType::kPointer;
    // A routine that returns text gets one more argument, the address of a size_t for the number
    // of bytes. Types "SL" thus mean a routine taking a 32-bit integer and a size_t pointer and
    // returning a character pointer. text_size starts at 0, so a size the routine leaves unset is
    // reported as a text without an end.
    PffiValue size_out{};
    size_out.type = PffiType::kPointer;
    size_out.p = &text_size;
    args.push_back(size_out);
  } else {
    result.type = PffiType::kVoid;
  }
  if (!pffi_call(address, args.data(), static_cast<int>(args.size()), &result)) {
    ucode_alert(UCODE_MSG_ERROR, static_cast<int32_t>(ERR_INVALID_ARGUMENT));
    return 0;
  }
  switch (result.type) {
    case PffiType::kUInt8: eval_make_integer(result.u8, out); break;
    case PffiType::kSInt8: eval_make_integer(result.s8, out); break;
    case PffiType::kUInt16: eval_make_integer(result.u16, out); break;
    case PffiType::kSInt32: eval_make_integer(result.s32, out); break;
    // Script integers are signed 32-bit, so 4294967295 comes back as -1.
    case PffiType::kUInt32: eval_make_integer(static_cast<int32_t>(result.u32), out); break;
    case PffiType::kIntPtr: eval_make_integer(static_cast<int32_t>(result.iptr), out); break;
    case PffiType::kFloat: eval_make_real(result.f, out); break;
    case PffiType::kDouble: eval_make_real(result.d, out); break;
    case PffiType::kPointer: {
      // The empty string made at the start is released before take_text writes a new value over
      // it.
      eval_clear_value(out);
      take_text(static_cast<const char*>(result.p), text_size, script_name(world, id), out);
      break;
    }
    case PffiType::kVoid: break;
  }
  return 0;
}

MemHandle ucode_check_returned_text(MemHandle block, const char* function_name) {
  if (!block || !pmem_is_valid(block) || pmem_is_discarded(block) || !pmem_lock(block)) {
    ucode_alert(UCODE_MSG_BAD_TEXT, function_name ? function_name : "");
    // A discarded block is still a valid handle and is freed here because the caller gets 0 and
    // can no longer do so.
    if (block && pmem_is_valid(block) && pmem_is_discarded(block)) pmem_free(block);
    return 0;
  }
  // From here on the text belongs to a value, so its contents must no longer be given up when
  // memory runs short.
  pmem_set_discardable(block, false);
  size_t size = pmem_size(block);
  size_t examined = std::min(size, static_cast<size_t>(kTextExamined));
  char* text = static_cast<char*>(pmem_address(block));
  if (examined > 0 && std::memchr(text, 0, examined) == nullptr) {
    // A block of 10 bytes without a zero is unterminated and keeps 9 characters. One of 40000
    // bytes without a zero in the first 30001 is too long, gets its zero at index 30000 and keeps
    // 30000 characters.
    if (size < static_cast<size_t>(kTextExamined))
      ucode_alert(UCODE_MSG_NOT_TERMINATED, function_name ? function_name : "");
    else
      ucode_alert(UCODE_MSG_TEXT_TOO_LONG, function_name ? function_name : "", UCODE_TEXT_LIMIT);
    text[examined - 1] = 0;
  }
  pmem_unlock(block);
  return block;
}

int32_t ucode_alert_v(int32_t sub_message, const FmtArg* args, int count) {
  if (g_alerts_suppressed) return 1;
  std::vector<FmtArg> list;
  list.reserve(static_cast<size_t>(count) + 1);
  // The sub-message number goes in front of the caller's arguments, as the alert's first argument.
  list.emplace_back(sub_message);
  for (int i = 0; i < count; ++i) list.push_back(args[i]);
  int32_t button = message_alert_v(ALERT_COMPONENT_NO_MEMORY, list.data(), static_cast<int>(list.size()));
  // The second button is "Don't Show Further Errors".
  if (button == 2) g_alerts_suppressed = true;
  return button;
}

void ucode_reset_error_suppression() { g_alerts_suppressed = false; }

// "add_2 x" gives "DLL_HEADER_ADD__2_20X": letters are raised, an underscore is doubled and other
// characters become an underscore with two hex digits. Doubling keeps a real underscore apart from
// the start of such a code. Names that differ only in case share one symbol.
std::string ucode_resource_symbol(const char* resource) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string symbol = kResourcePrefix;
  for (const char* p = resource ? resource : ""; *p; ++p) {
    unsigned char c = pcp1252_upper(static_cast<unsigned char>(*p));
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      symbol.push_back(static_cast<char>(c));
    } else if (c == '_') {
      symbol += "__";
    } else {
      symbol.push_back('_');
      symbol.push_back(kHex[c >> 4]);
      symbol.push_back(kHex[c & 15]);
    }
  }
  return symbol;
}

int32_t ucode_read_index(SpecRoot* library, std::vector<std::pair<std::string, std::string>>* out) {
  out->clear();
  std::vector<uint8_t> bytes;
  if (int32_t error = read_resource(library, kIndexResource, &bytes)) return error;
  for (const std::string& line : split_strings(bytes)) {
    if (line.empty()) break;  // the empty line ends the index
    std::string name = line, resource;
    // "Sum= 12" gives the name "Sum" and the resource "12"; "Sum" alone serves as both. Blanks
    // after the equals sign are dropped, those before it stay in the name.
    size_t equals = line.find('=');
    if (equals == std::string::npos) {
      resource = line;
    } else {
      name = line.substr(0, equals);
      size_t start = line.find_first_not_of(" \t", equals + 1);
      resource = start == std::string::npos ? std::string() : line.substr(start);
    }
    name.resize(std::min(name.size(), static_cast<size_t>(UCODE_NAME_SIZE - 1)));
    resource.resize(std::min(resource.size(), static_cast<size_t>(UCODE_NAME_SIZE - 1)));
    out->emplace_back(std::move(name), std::move(resource));
  }
  return 0;
}

int32_t ucode_read_declaration(SpecRoot* library, const char* resource, UcodeDeclaration* out) {
  *out = UcodeDeclaration{};
  std::vector<uint8_t> bytes;
  if (int32_t error = read_resource(library, resource, &bytes)) return error;
  std::vector<std::string> strings = split_strings(bytes);
  // The strings are, in order, the routine, the return letter, the arguments and the description.
  // Padding to four makes missing ones read as empty, and further strings are ignored.
  strings.resize(std::max<size_t>(strings.size(), 4));
  out->routine = strings[0];
  out->return_letter = strings[1].empty() ? 0 : strings[1][0];
  out->arguments = strings[2];
  out->description = strings[3];
  // Without a return letter the declaration counts as unreadable, although the other members of
  // out have been filled in.
  return out->return_letter ? 0 : kUcodeNoDeclaration;
}

std::string ucode_get_function_description(int32_t world, FunctionId id) {
  MemHandle block = ucode_get_description(world, id);
  if (!block) return {};
  const auto* chars = static_cast<const char*>(pmem_address(block));
  std::string text(chars, strnlen(chars, pmem_size(block)));
  pmem_free(block);
  return text;
}

int32_t ucode_get_function_export_name(int32_t world, FunctionId id, char* text, int32_t size) {
  if (!text || size <= 0) return 0;
  text[0] = 0;
  char resource[UCODE_NAME_SIZE];
  if (ucode_get_resource_name(world, id, resource, UCODE_NAME_SIZE) == 0) return 0;
  // Chosen as in ucode_call_function, so the name reported is the one a call would look up: the
  // declaration's routine, or the resource name when the declaration gives none.
  std::string routine = resource;
  if (SpecRoot* library = function_library(world, id, false)) {
    UcodeDeclaration declaration;
    if (ucode_read_declaration(library, resource, &declaration) == 0 && !declaration.routine.empty())
      routine = declaration.routine;
    fspglue_free_spec(library);
  }
  str_copy(text, routine.c_str(), size);
  // The length is measured after the copy, so it is that of the text as cut to size.
  return static_cast<int32_t>(std::strlen(text));
}

SpecRoot* ucode_locate_function_dll(int32_t world, FunctionId id) { return function_library(world, id, false); }

ErrorCode ucode_load_from_library(int32_t world, SpecRoot* library, const char* name, FunctionId* out) {
  *out = 0;
  if (!library || !usable_name(name)) return 21;
  std::vector<std::pair<std::string, std::string>> index;
  if (int32_t error = ucode_read_index(library, &index)) return error;
  // The caller's spelling only serves the search; the function gets the name as the index spells
  // it.
  const auto entry = std::find_if(index.begin(), index.end(), [name](const auto& e) {
    return pcp1252_compare_nocase(e.first.c_str(), name) == 0;
  });
  if (entry == index.end()) return 21;
  // A function that already has this name is pointed at the library instead of a second one being
  // defined.
  FunctionId id = ucode_find_function(world, entry->first.c_str());
  if (!id) id = ucode_define_function(0, world, entry->first.c_str());
  if (!id) return ERR_OUT_OF_MEMORY;
  const bool same = pcp1252_compare_nocase(entry->first.c_str(), entry->second.c_str()) == 0;
  // When the index gives the same name for both, no resource name is stored, and
  // ucode_get_resource_name finds it through the index. Types and description are not stored
  // either; they are read from the library when asked for.
  ErrorCode error = ucode_set_function_dll_name(world, id, same ? nullptr : entry->second.c_str());
  FileSpecList* list = fspglue_new_spec_list();
  if (!list) return ERR_OUT_OF_MEMORY;
  if (!error) error = fspglue_spec_list_set_primary(list, library);
  if (!error) error = ucode_set_function_dll(world, id, list);
  fspglue_free_spec_list(list);
  // The id is handed out only when the location has been stored as well; on an error *out stays 0.
  if (!error) *out = id;
  return error;
}
