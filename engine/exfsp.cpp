// File names of the run and the records folder; see exfsp.h.
#include "engine/exfsp.h"

#include <string>

#include <algorithm>
#include <cstring>

#include "core/curpiece.h"
#include "core/fs.h"
#include "core/ndgroup.h"
#include "core/nodeprop.h"
#include "engine/exkernel.h"
#include "engine/experm.h"
#include "script/sysvar.h"
#include "core/fspglue.h"
#include "core/ini.h"
#include "core/ndworld.h"
#include "core/str.h"
#include "engine/exvar.h"
#include "engine/hooks.h"
#include "model/node.h"
#include "platform/phostfile.h"
#include "platform/pres.h"

namespace {

constexpr uint16_t kRecordsFolderName = 1507;  // "KV3_DATA\"
// Counts the Windows folder, its backslash and the default name together: a joined length of 250
// still takes the name, while 251 leaves it off.
constexpr size_t kRecordsPathLimit = 251;
constexpr int32_t kPathSize = 260;
constexpr char kRecordsKey[] = "RecordsLocation";
constexpr char kDirectorySection[] = "Directory";
constexpr char kUntitled[] = "[Untitled]";

// The folder that was current at start-up ("" until captured).
std::string g_exfsp_start_folder;
// The choice before the Windows folder for the records; empty means none was set.
std::string g_exfsp_learner_folder;

// An empty folder stays empty, so callers can still test for "no folder"; a final forward slash
// also counts as an ending, so "C:/a/" is kept while "C:\a" becomes "C:\a\".
std::string with_backslash(std::string folder) {
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
  return folder;
}

// Tolerates a null buffer or a size of 0, so callers can clear first and check their arguments
// afterwards.
void exfsp_clear(char* buffer, int32_t size) {
  if (buffer && size > 0) buffer[0] = 0;
}

// A form of the run: the stored value of its system variable when there
// is one, else the piece's setting.
int32_t exfsp_form(int16_t variable, uint32_t setting) {
  ScriptValue stored;
  // A stored value wins even when it is 0; the piece's setting is read only when nothing is
  // stored.
  if (exvar_get_temporary(variable, &stored)) {
    eval_coerce(&stored, EVAL_TYPE_INTEGER);
    // A value that is still no integer after the coercion counts as 0. The number is taken out
    // before the value is freed.
    const int32_t value = stored.type == EVAL_TYPE_INTEGER ? stored.u.integer : 0;
    eval_free_value(&stored);
    return value;
  }
  const PieceRecord* piece = curpiece_record();
  // With no current piece, or one whose file number is 0, the setting comes from the root of world
  // 1.
  const int32_t world = piece && piece->file_number ? piece->file_number : 1;
  return node_get_attr(ndworld_node(world, NODE_ROOT), setting);
}

// The folder text of a spec in the run's forms: a converted copy, so the
// spec itself keeps its own form.
ErrorCode exfsp_folder_text(SpecRoot* spec, char* buffer, int32_t size) {
  exfsp_clear(buffer, size);
  SpecRoot* copy = spec ? fspglue_copy_spec(spec) : nullptr;
  if (!copy) return spec ? ERR_OUT_OF_MEMORY : ERR_NULL_FILE_SPEC;
  // Each flag is the reverse of its form: a form of 0 passes 1 and asks for that conversion, any
  // other form passes 0.
  fspglue_convert_forms(copy, exfsp_path_type() == 0, exfsp_name_type() == 0);
  const ErrorCode error = fspglue_get_folder(copy, buffer, size);
  fspglue_free_spec(copy);
  return error;
}

// The folder text of a path in the run's forms.
ErrorCode exfsp_folder_path_text(const std::string& folder, char* buffer, int32_t size) {
  // Starts null so that the free below runs only for a spec that was really made, whichever step
  // failed.
  SpecRoot* spec = nullptr;
  ErrorCode error = fspglue_new_spec_from_folder(folder.c_str(), &spec);
  if (error == 0) error = exfsp_folder_text(spec, buffer, size);
  if (spec) fspglue_free_spec(spec);
  // A failure part of the way through must not leave half a path for the caller to show.
  if (error) exfsp_clear(buffer, size);
  return error;
}

// The records folder as the settings choose it, with a final backslash.
ErrorCode exfsp_records_folder(std::string* out) {
  char value[kPathSize] = "";
  char base[kPathSize] = "";
  SpecRoot* piece = curpiece_record()->spec;
  // The piece's own section comes first: a piece with the base name "course" looks up
  // RecordsLocation in section "course", and the shared Directory section is asked only when that
  // gives nothing.
  if (piece && fspglue_get_base_name(piece, base, sizeof base) == 0 && base[0]) {
    ini_get_string(value, sizeof value, base, kRecordsKey, "");
  }
  if (!value[0]) ini_get_string(value, sizeof value, kDirectorySection, kRecordsKey, "");
  std::string folder = value;
  if (folder.empty() && !g_exfsp_learner_folder.empty()) folder = g_exfsp_learner_folder;
  // Last choice: the Windows folder with the default records name added. Without a Windows folder
  // the result is 2 and the caller's string is left untouched.
  if (folder.empty()) {
    SpecRoot* windows = fspglue_new_spec();
    char path[kPathSize] = "";
    if (windows && ini_get_windows_folder(windows) == 0) fspglue_get_folder(windows, path, sizeof path);
    if (windows) fspglue_free_spec(windows);
    if (!path[0]) return 2;
    folder = with_backslash(path);
    const char* name = pres_find_string(kRecordsFolderName);
    // A name that would make the path too long is dropped whole, never cut, and the Windows folder
    // alone is used.
    if (name && folder.size() + std::string(name).size() < kRecordsPathLimit) folder += name;
  }
  *out = with_backslash(folder);
  return 0;
}

}  // namespace

// Both forms are worked out afresh at each call, so a changed system variable counts from the next
// text that is made.
int32_t exfsp_path_type() { return exfsp_form(EXFSP_PATH_TYPE_VARIABLE, NODE_ATTR_NETWORK_PATHS); }
int32_t exfsp_name_type() { return exfsp_form(EXFSP_NAME_TYPE_VARIABLE, NODE_ATTR_LONG_FILE_NAMES); }

ErrorCode exfsp_spec_name_text(SpecRoot* spec, char* buffer, int32_t size) {
  exfsp_clear(buffer, size);
  if (!spec) return ERR_NULL_FILE_SPEC;
  // Only a name form of 0 needs a conversion, so otherwise the name is read straight from the spec
  // without a copy.
  if (exfsp_name_type() != 0) return fspglue_get_file_name(spec, buffer, size);
  SpecRoot* copy = fspglue_copy_spec(spec);
  if (!copy) return ERR_OUT_OF_MEMORY;
  // Converts the name alone; the path flag stays 0 because only the file name is read from the
  // copy.
  fspglue_convert_forms(copy, 0, 1);
  const ErrorCode error = fspglue_get_file_name(copy, buffer, size);
  fspglue_free_spec(copy);
  return error;
}

// A piece without a saved file is no error here: the text is "[Untitled]" and the result 0, unlike
// the location below, which answers an error for a missing spec.
ErrorCode exfsp_file_name(char* buffer, int32_t size) {
  const PieceRecord* piece = curpiece_record();
  if (!piece || !piece->spec || !piece->file_number || ndworld_is_untitled(piece->file_number)) {
    if (buffer && size > 0) str_copy(buffer, kUntitled, size);
    return 0;
  }
  return exfsp_spec_name_text(piece->spec, buffer, size);
}

ErrorCode exfsp_file_location(char* buffer, int32_t size) {
  const PieceRecord* piece = curpiece_record();
  if (!piece || !piece->spec) {
    exfsp_clear(buffer, size);
    return ERR_NULL_FILE_SPEC;
  }
  return exfsp_folder_text(piece->spec, buffer, size);
}

ErrorCode exfsp_records_location(char* buffer, int32_t size) {
  exfsp_clear(buffer, size);
  std::string folder;
  if (exfsp_records_folder(&folder) != 0) return 2;
  char converted[kPathSize] = "";
  // A folder that does not exist yet keeps the form the settings gave it.
  if (exfsp_folder_path_text(folder, converted, sizeof converted) == 0 && converted[0])
    folder = with_backslash(converted);
  // The 1 is for the final zero: 259 characters fit a size of 260, 260 do not. A size of 0 or less
  // is refused here too, and the buffer stays cleared.
  if (static_cast<int64_t>(folder.size()) + 1 > size) return 2;
  str_copy(buffer, folder.c_str(), size);
  return 0;
}

ErrorCode exfsp_orig_working_folder(char* buffer, int32_t size) {
  if (g_exfsp_start_folder.empty()) {
    exfsp_clear(buffer, size);
    return 2;
  }
  return exfsp_folder_path_text(g_exfsp_start_folder, buffer, size);
}

ErrorCode exfsp_net_location(char* buffer, int32_t size) {
  exfsp_clear(buffer, size);
  return 0;
}

void exfsp_set_learner_folder(const std::string& folder) { g_exfsp_learner_folder = folder; }

void exfsp_capture_start_folder() {
  std::string folder;
  // A failed query keeps the folder captured before.
  if (phostfile_get_current_folder(&folder) == 0) g_exfsp_start_folder = folder;
}

// FileTitle: the piece title of the file setup (the root's title
// property), else the display name of a saved file.
ErrorCode exfsp_file_title(char* buffer, int32_t size) {
  exfsp_clear(buffer, size);
  const PieceRecord* piece = curpiece_record();
  if (!piece || !piece->file_number || !buffer || size <= 0) return 0;
  uint16_t length = 0;
  const uint8_t* title = ndgroup_find_prop(ndworld_node(piece->file_number, NODE_ROOT), NODE_PROP_TITLE, &length);
  if (title && length > 0 && title[0]) {
    // The property is counted bytes and may lack a final zero, so its length bounds the search.
    // With a size of 10, a title of 14 bytes gives 9 bytes and the zero.
    const size_t n = std::min(strnlen(reinterpret_cast<const char*>(title), length), static_cast<size_t>(size - 1));
    std::memcpy(buffer, title, n);
    buffer[n] = 0;
    return 0;
  }
  if (!piece->spec || ndworld_is_untitled(piece->file_number)) return 0;
  return fspglue_get_display_name(piece->spec, buffer, size, 0);
}

// Answers 1 when the variable belongs here and 0 to let it pass. Numbers are tried first, then
// texts; the old content of the value is freed only once the new result is ready.
int32_t exfsp_get_variable(int16_t variable, ScriptValue* value) {
  constexpr int16_t kFileTitle = 8230;
  constexpr int16_t kFileName = 8231;
  constexpr int16_t kResume = 8295;
  constexpr int16_t kDiskBytes = 8301;
  constexpr int16_t kFileSize = 8303;
  constexpr int16_t kRecordsLocation = 8305;
  constexpr int16_t kFileLocation = 8308;
  constexpr int16_t kResumeIcon = 8346;
  constexpr int16_t kOrigWorkingDirectory = 8376;
  constexpr int16_t kNetLocation = 8390;
  // The user records' session counters and dates.
  if (experm_get_variable(variable, value)) return 1;
  SpecRoot* piece = curpiece_record() ? curpiece_record()->spec : nullptr;
  int32_t number = 0;
  bool is_number = true;
  switch (variable) {
    case EXFSP_PATH_TYPE_VARIABLE: number = exfsp_path_type(); break;
    case EXFSP_NAME_TYPE_VARIABLE: number = exfsp_name_type(); break;
    case kResume: number = exkernel_resume_on(); break;
    case kResumeIcon: number = static_cast<int32_t>(exkernel_resume_icon()); break;
    case kDiskBytes: number = piece ? fspglue_free_disk_bytes(piece) : 0; break;
    // A negative size from the file query is shown as 0.
    case kFileSize: number = piece ? std::max(fs_get_file_size(piece), 0) : 0; break;
    default: is_number = false; break;
  }
  if (is_number) {
    eval_free_value(value);
    eval_make_integer(number, value);
    return 1;
  }
  ErrorCode (*text)(char*, int32_t) = nullptr;
  switch (variable) {
    case kFileTitle: text = exfsp_file_title; break;
    case kFileName: text = exfsp_file_name; break;
    case kRecordsLocation: text = exfsp_records_location; break;
    case kFileLocation: text = exfsp_file_location; break;
    case kOrigWorkingDirectory: text = exfsp_orig_working_folder; break;
    case kNetLocation: text = exfsp_net_location; break;
    default: return 0;
  }
  char buffer[kPathSize] = "";
  // The error code is not passed on: with no start folder captured, for example, the variable
  // still answers 1 with an empty string.
  text(buffer, sizeof buffer);
  eval_free_value(value);
  eval_make_string(value, buffer);
  return 1;
}

int32_t exfsp_set_variable(int16_t variable, const ScriptValue* value) {
  constexpr int16_t kResume = 8295;
  constexpr int16_t kResumeIcon = 8346;
  if (variable != kResume && variable != kResumeIcon) return 0;
  // There is no coercion here: a null value or any type but integer sets 0.
  const int32_t number = value && value->type == EVAL_TYPE_INTEGER ? value->u.integer : 0;
  if (variable == kResume) {
    exkernel_set_resume(number);
  } else {
    exkernel_set_resume_icon(static_cast<NodeId>(number));
  }
  return 1;
}

namespace {
// These two fit the provider's signature: they narrow the id to the 16 bits the functions above
// switch on, and ignore the node.
int32_t exfsp_provide(VarId id, NodeId, ScriptValue* value) { return exfsp_get_variable(static_cast<int16_t>(id), value); }
int32_t exfsp_take(VarId id, NodeId, const ScriptValue* value) {
  return exfsp_set_variable(static_cast<int16_t>(id), value);
}
}  // namespace

void exfsp_register_variables() {
  sysvar_register_own_provider(SysvarProvider{exfsp_provide, exfsp_take, 0});
}
