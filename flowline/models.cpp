
// The model list, its settings, the model commands and dialogs, and reading
// a model file's information record. Pasting a model is the icon
// clipboard's paste, which checks the model file's records before use.
#include "flowline/models.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/errcode.h"
#include "core/fgroup.h"
#include "core/fs.h"
#include "core/fspglue.h"
#include "core/ini.h"
#include "core/message.h"
#include "core/ndworld.h"
#include "core/oserr.h"
#include "core/plaindlg.h"
#include "core/set.h"
#include "core/version.h"
#include "dialogs/stdfil.h"
#include "flowline/cb1.h"
#include "flowline/map2.h"
#include "interchange/qz3.h"
#include "interchange/xvconv.h"
#include "piece/hooks.h"
#include "platform/pcp1252.h"
#include "platform/pctl.h"
#include "platform/pmodal.h"
#include "platform/pmsg.h"
#include "platform/ppath.h"
#include "resources/alertids.h"
#include "script/var.h"

namespace {

constexpr const char* kSection = "Models";
constexpr int32_t kValueSize = 256;  // settings values are read into this many bytes
// Read by models_can_create only: 97 listed models still let a new one be made, 98 do not. Loading
// an existing model file does not look at this limit.
constexpr uint32_t kMaxModels = 98;  // a new model is made only while fewer are listed
constexpr int32_t kCopy = 2;         // the edit operation a new model is made by

// Sub-messages of alert 21.
constexpr int32_t kTellDescription = 2;
constexpr int32_t kTooOld = 3;
constexpr int32_t kNotFound = 4;
constexpr int32_t kTooNew = 5;
constexpr int32_t kDamaged = 6;
constexpr int32_t kOtherError = 7;

// The path key covers the 261 bytes from offset 0, the description key the 32 bytes from offset
// 261. Bytes after a string's terminator lie inside the key, so entries are built from a zeroed
// ModelEntry before their strings are copied in.
const uint32_t kByPath = wbs_key_spec(MODELS_PATH_SIZE, 0);
const uint32_t kByDescription = wbs_key_spec(MODELS_DESCRIPTION_SIZE, offsetof(ModelEntry, description));

DynArray g_models{};
// True while g_models is a created list. Unload and paste return early when it is false, and Load
// Model makes the list itself if start-up did not.
bool g_made = false;

// Cuts the text to size - 1 bytes and terminates it: 40 characters into a 32-byte field leave 31
// and a NUL at index 31. The size must be at least 1, since size - 1 is unsigned.
void copy_bounded(char* out, size_t size, const char* text, size_t length) {
  const size_t n = std::min(length, size - 1);
  std::memcpy(out, text, n);
  out[n] = 0;
}

std::string text_of(WindowId dialog, int32_t control) { return pwin_get_text(pwin_get_item(dialog, control)); }

// The list rows the person selected before a click, 0-based: those a
// test scripted (numbers separated by commas), else the list's selection.
std::vector<int32_t> selected_rows(WindowId dialog, int32_t template_id) {
  std::string value;
  if (!pmodal_take_value(template_id, MODELS_LIST_CONTROL, &value)) {
    return pctl_list_selection(pwin_get_item(dialog, MODELS_LIST_CONTROL));
  }
  // A scripted "0,2" gives rows 0 and 2. Scanning ends at the first piece that is not a number and
  // keeps the rows before it, so "2,x,5" gives only row 2. Rows are not checked against the list
  // here; the callers compare them with their own count.
  std::vector<int32_t> rows;
  const char* p = value.c_str();
  while (*p) {
    char* end = nullptr;
    const long row = std::strtol(p, &end, 10);
    if (end == p) break;
    if (row >= 0 && row < 0x7FFFFFFF) rows.push_back(static_cast<int32_t>(row));
    p = *end == ',' ? end + 1 : end;
  }
  return rows;
}

// Paths are listed in lower case, as the settings keep them, so that one
// file is one entry however its name was typed.
void lower_path(char* path) {
  // The cast to unsigned char keeps letters from 0x80 up from reaching pcp1252_lower as negative
  // values. One byte replaces one byte, so the path keeps its length.
  for (char* c = path; *c; ++c) *c = static_cast<char>(pcp1252_lower(static_cast<unsigned char>(*c)));
}

void show_rows(WindowId dialog, const std::vector<std::string>& rows) {
  pctl_list_fill(pwin_get_item(dialog, MODELS_LIST_CONTROL), rows);
}

// The settings value of an entry: its path, ";" and its description.
std::string models_setting(ModelEntry* entry) {
  // Both fields are terminated in the caller's entry before they are read as strings.
  // models_load_list splits at the first semicolon, so a description may contain further ones.
  entry->path[MODELS_PATH_SIZE - 1] = 0;
  entry->description[MODELS_DESCRIPTION_SIZE - 1] = 0;
  return std::string(entry->path) + ";" + entry->description;
}

// Alert 21 for an error of opening a model file.
void tell_error(ErrorCode error, const char* name) {
  switch (error) {
    case 2: message_alert(ALERT_NOT_A_MODEL, kNotFound, name); break;
    case ERR_FORMAT_TOO_OLD: message_alert(ALERT_NOT_A_MODEL, kTooOld, name); break;
    case ERR_FORMAT_TOO_NEW: message_alert(ALERT_NOT_A_MODEL, kTooNew, name); break;
    case ERR_FILE_DAMAGED: message_alert(ALERT_NOT_A_MODEL, kDamaged, name); break;
    default: {
      const char* text = oserr_get_text(error);
      message_alert(ALERT_NOT_A_MODEL, kOtherError, name, text ? text : "");
      break;
    }
  }
}

// ---- dialogs ----

struct DescriptionDialog {
  char* buffer;
};
// Points at a context on the stack of models_description_dialog while the dialog runs. That
// function puts the previous value back afterwards, so one run may nest inside another; while it
// is null, commands are ignored.
DescriptionDialog* g_description = nullptr;

int32_t description_proc(WindowId dialog, uint32_t message, uint32_t wparam, int32_t lparam) {
  plaindlg_dialog_hook(dialog, message, wparam, lparam);
  const WindowId edit = pwin_get_item(dialog, MODELS_LIST_CONTROL);
  const WindowId ok = pwin_get_item(dialog, 1);
  if (message == MSG_INITDIALOG) {
    pwin_enable(ok, !text_of(dialog, MODELS_LIST_CONTROL).empty());
    return 1;
  }
  if (message != MSG_COMMAND || !g_description) return 0;
  // A scripted text goes into the edit before the command is examined, so the same command can
  // already find OK enabled and accept that text.
  std::string typed;
  if (pmodal_take_value(MODELS_DIALOG_DESCRIPTION, MODELS_LIST_CONTROL, &typed)) {
    // The edit takes at most 31 characters.
    typed.resize(std::min(typed.size(), static_cast<size_t>(MODELS_DESCRIPTION_SIZE - 1)));
    pwin_set_text(edit, typed.c_str());
    pwin_enable(ok, !typed.empty());
  }
  const int32_t control = static_cast<int32_t>(wparam & 0xFFFF);
  // Command 1 does nothing while OK is disabled, and the dialog stays open. The caller's buffer is
  // written on this path alone, so Cancel leaves it as it was.
  if (control == 1 && pwin_is_enabled(ok)) {
    const std::string text = text_of(dialog, MODELS_LIST_CONTROL);
    copy_bounded(g_description->buffer, MODELS_DESCRIPTION_SIZE, text.data(), text.size());
    pwin_end_dialog(dialog, 1);
  } else if (control == 2) {
    pwin_end_dialog(dialog, 2);
  }
  return 1;
}

// Row i of the list is variables[i]. The array and the KeySet belong to the caller and must
// outlive the dialog run, since only the pointer and the handle are kept.
struct VariablesDialog {
  int32_t world;
  const uint16_t* variables;
  int32_t count;
  MemHandle keyset;
};
VariablesDialog* g_variables = nullptr;

int32_t variables_proc(WindowId dialog, uint32_t message, uint32_t wparam, int32_t lparam) {
  plaindlg_dialog_hook(dialog, message, wparam, lparam);
  if (!g_variables) return 0;
  if (message == MSG_INITDIALOG) {
    std::vector<std::string> rows;
    for (int32_t i = 0; i < g_variables->count; ++i) {
      char name[64] = {};
      var_get_variable_name(static_cast<uint32_t>(g_variables->world), static_cast<VarId>(g_variables->variables[i]),
                            name, sizeof name);
      rows.push_back(name);
    }
    show_rows(dialog, rows);
    return 1;
  }
  if (message != MSG_COMMAND) return 0;
  const int32_t control = static_cast<int32_t>(wparam & 0xFFFF);
  if (control == 1) {
    for (int32_t row : selected_rows(dialog, MODELS_DIALOG_VARIABLES)) {
      if (row >= g_variables->count) continue;
      // A failed set_add ends the dialog with Cancel's result, but ids added before it stay in the
      // KeySet.
      if (!set_add(g_variables->keyset, g_variables->variables[row])) {
        pwin_end_dialog(dialog, 2);
        return 1;
      }
    }
    pwin_end_dialog(dialog, 1);
  } else if (control == 2) {
    pwin_end_dialog(dialog, 2);
  }
  return 1;
}

// The list the dialog edits in place, not a copy: g_models while models_unload_command runs the
// dialog.
DynArray* g_unloading = nullptr;

int32_t unload_proc(WindowId dialog, uint32_t message, uint32_t wparam, int32_t lparam) {
  plaindlg_dialog_hook(dialog, message, wparam, lparam);
  if (!g_unloading) return 0;
  if (message == MSG_INITDIALOG) {
    std::vector<std::string> rows;
    for (uint32_t n = 1; n <= wbs_count(g_unloading); ++n) {
      ModelEntry entry{};
      wbs_get(g_unloading, n, &entry);
      char line[MODELS_PATH_SIZE + MODELS_DESCRIPTION_SIZE + 8];
      std::snprintf(line, sizeof line, "%s (%s)", entry.description, entry.path);
      rows.push_back(line);
    }
    show_rows(dialog, rows);
    return 1;
  }
  if (message != MSG_COMMAND) return 0;
  const int32_t control = static_cast<int32_t>(wparam & 0xFFFF);
  if (control == MODELS_UNLOAD_BUTTON) {
    const std::vector<int32_t> rows = selected_rows(dialog, MODELS_DIALOG_UNLOAD);
    if (rows.empty() || static_cast<uint32_t>(rows[0]) >= wbs_count(g_unloading)) return 1;  // nothing selected
    // Rows count from 0 and list elements from 1, so row 0 is element 1. This holds because the
    // rows were filled in list order and the dialog does not sort the list again. Ending with 1
    // makes the caller save the shortened list.
    wbs_delete(g_unloading, static_cast<uint32_t>(rows[0]) + 1);
    pwin_end_dialog(dialog, 1);
  } else if (control == 1 || control == 2) {
    pwin_end_dialog(dialog, control);
  }
  return 1;
}

// Info... tells the typed model's description; the rest is the default
// hook's.
int32_t load_info_hook(WindowId dialog, uint32_t message, uint32_t wparam, int32_t lparam) {
  if (message != MSG_COMMAND || (wparam & 0xFFFF) != MODELS_INFO_BUTTON)
    return stdfil_hook_proc(dialog, message, wparam, lparam);
  char name[MODELS_PATH_SIZE];
  stdfil_get_typed_file_name(dialog, name, sizeof name);
  models_show_info(dialog, name);
  return 1;
}

}  // namespace

bool models_init() {
  if (!g_made) {
    if (!wbs_create(&g_models, sizeof(ModelEntry), nullptr)) return false;
    g_made = true;
  }
  return models_load_list(&g_models);
}

void models_free() {
  if (g_made) wbs_free(&g_models);
  g_models = DynArray{};
  g_made = false;
}

DynArray* models_get_list() { return &g_models; }

bool models_load_list(DynArray* list) {
  wbs_clear(list);
  bool ok = true;
  // Stops at the first key that is missing or empty, so a gap hides everything after it: with
  // model1, model2 and model4 stored, two entries are read.
  for (int32_t n = 1;; ++n) {
    char key[16];
    std::snprintf(key, sizeof key, "model%d", n);
    char value[kValueSize];
    const int32_t length = ini_get_string(value, sizeof value, kSection, key, "");
    if (length <= 0 || !value[0]) break;
    // The value ends at its terminator: a value without ";" is all path.
    const size_t used = strnlen(value, static_cast<size_t>(std::min(length, kValueSize - 1)));
    const char* semicolon = static_cast<const char*>(std::memchr(value, ';', used));
    const size_t path_length = semicolon ? static_cast<size_t>(semicolon - value) : used;
    ModelEntry entry{};
    copy_bounded(entry.path, sizeof entry.path, value, path_length);
    lower_path(entry.path);
    if (semicolon) {
      // "c:\m\a;Quiz" has 11 characters with the semicolon at index 6: the path takes 6 and the
      // description 11 - 6 - 1 = 4.
      const size_t rest = used - path_length - 1;
      copy_bounded(entry.description, sizeof entry.description, semicolon + 1, rest);
    }
    // Sorted insertion needs the list in path order, which holds from the empty list on. The
    // description sort therefore waits until the loop is over, and it also runs after a failed
    // insertion.
    if (!wbs_insert_sorted(list, &entry, nullptr, kByPath)) {
      ok = false;
      break;
    }
  }
  wbs_sort(list, kByDescription);
  return ok;
}

void models_save_list(DynArray* list) {
  wbs_sort(list, kByPath);
  // A null key removes the whole section. Without this, saving two entries over three would leave
  // the old model3 behind, and the next load would read it.
  ini_put_string(kSection, nullptr, nullptr);
  // Keys are numbered over the entries written, so that one the settings
  // refuse leaves no gap that would end the list when it is read.
  uint32_t written = 0;
  for (uint32_t n = 1; n <= wbs_count(list); ++n) {
    ModelEntry entry{};
    wbs_get(list, n, &entry);
    char key[16];
    std::snprintf(key, sizeof key, "model%u", written + 1);
    if (ini_put_string(kSection, key, models_setting(&entry).c_str())) ++written;
  }
  wbs_sort(list, kByDescription);
}

bool models_read_model_file(SpecRoot* spec, const char* display_name, uint8_t* block) {
  std::memset(block, 0, MODELS_INFO_SIZE);
  const char* name = display_name ? display_name : "";
  // A model of an older format is converted into a copy the author names
  // (version 2 first, then 3.0), which then stands open in its place.
  ErrorCode error = ndworld_open_world_file(CB1_WORLD, spec, 0, version_stamp_handler, VERSION_KIND_MODEL);
  if (error == ERR_FORMAT_TOO_OLD) {
    XvRequest request;
    request.spec = spec;
    request.world = CB1_WORLD;
    int32_t failed = 0;
    error = xv_convert_file(&request, name, XV_TYPE_MODEL, &failed);
    if (error == ERR_FORMAT_TOO_NEW) {
      request.world = CB1_WORLD;
      int32_t not_cancelled = 1;
      error = qz3_convert_file(&request, name, XV_TYPE_MODEL, &not_cancelled);
    }
    // The converted copy stands for the model from now on: the caller
    // lists it, so the old file is not converted again.
    if (!error && request.destination) fspglue_assign_spec(spec, request.destination);
    // fspglue_assign_spec has carried the destination over into spec by now, so the request's own
    // spec can be freed on success, failure and cancel alike.
    if (request.destination) fspglue_free_spec(request.destination);
    // Cancelling is not reported: no alert appears, and the block stays zeroed.
    if (error == ERR_CANCELLED || error == ERR_USER_CANCELLED || error == -1) return false;
  }
  if (error) {
    tell_error(error, name);
    return false;
  }
  const uint16_t number = ndworld_get_slot(CB1_WORLD, CB1_SLOT_FIELDS);
  const RecordKey key = ndworld_key(CB1_WORLD, number);
  // Only a record of exactly the stored size is taken; the description is
  // cut at the record's end.
  const bool whole = number && fg_get_size(key, CB1_TAG_INFO) == static_cast<uint32_t>(MODELS_INFO_SIZE) &&
                     fg_get_block(key, CB1_TAG_INFO, block, MODELS_INFO_SIZE) == static_cast<uint32_t>(MODELS_INFO_SIZE);
  ndworld_close_file(CB1_WORLD);
  // The description starts at byte 26 of 58, so with the last byte forced to NUL it has at most 31
  // characters and fits the field in ModelEntry.
  block[MODELS_INFO_SIZE - 1] = 0;
  if (!whole) {
    std::memset(block, 0, MODELS_INFO_SIZE);
    tell_error(ERR_FILE_DAMAGED, name);
  }
  return whole;
}

void models_show_info(WindowId, const char* file_name) {
  if (!file_name || !file_name[0]) return;
  SpecRoot* spec = nullptr;
  const ErrorCode error = fspglue_new_spec_from_path(file_name, &spec);
  if (!error && spec) {
    uint8_t block[MODELS_INFO_SIZE];
    if (models_read_model_file(spec, file_name, block))
      message_alert(ALERT_NOT_A_MODEL, kTellDescription, ppath_to_display(file_name).c_str(),
                    reinterpret_cast<const char*>(block + MODELS_INFO_DESCRIPTION));
  } else {
    tell_error(error ? error : ERR_INVALID_ARGUMENT, file_name);
  }
  if (spec) fspglue_free_spec(spec);
}

bool models_load_command() {
  SpecRoot* spec = nullptr;
  FileDialogRequest request{};
  request.template_id = MODELS_DIALOG_LOAD;
  request.title_index = MODELS_TITLE_LOAD;
  request.filter_index = MODELS_FILTER;
  request.hook = load_info_hook;
  request.folder_key = MODELS_FOLDER_KEY;
  request.result = &spec;
  if (stdfil_get_open_file(&request, nullptr, 0) != 1 || !spec) return false;
  ModelEntry entry{};
  char name[MODELS_PATH_SIZE] = {};
  fspglue_get_file_name(spec, name, sizeof name);
  uint8_t block[MODELS_INFO_SIZE];
  bool added = false;
  // The file is read before its path is taken, because reading may turn spec into the converted
  // copy, and that copy's path is the one to list. The name fetched above stays the chosen file's,
  // for the alerts.
  if (models_read_model_file(spec, name, block) && fspglue_get_full_path(spec, entry.path, sizeof entry.path) == 0) {
    copy_bounded(entry.description, sizeof entry.description, reinterpret_cast<const char*>(block + MODELS_INFO_DESCRIPTION),
                 strnlen(reinterpret_cast<const char*>(block + MODELS_INFO_DESCRIPTION),
                         MODELS_INFO_SIZE - MODELS_INFO_DESCRIPTION));
    lower_path(entry.path);
    if (!g_made && wbs_create(&g_models, sizeof(ModelEntry), nullptr)) g_made = true;
    // The final key number is not known yet, since models_save_list numbers the entries in path
    // order; model1 is used for the test.
    if (!ini_can_store(kSection, "model1", models_setting(&entry).c_str())) {
      // A line break in its folder's name or its description: the settings
      // cannot keep the entry, so it is not listed at all rather than until
      // the next start.
      tell_error(ERR_INVALID_ARGUMENT, name);
    } else if (g_made) {
      // Between commands the list is in description order, so it must return to path order before
      // the insertion. models_save_list sorts it by description again, even when the insertion
      // failed.
      wbs_sort(&g_models, kByPath);
      added = wbs_insert_sorted(&g_models, &entry, nullptr, kByPath) != 0;
      models_save_list(&g_models);
    }
  }
  fspglue_free_spec(spec);
  return added;
}

int32_t models_unload_command() {
  if (!g_made) return 2;
  DynArray* outer = g_unloading;
  g_unloading = &g_models;
  const int32_t result = plaindlg_run_modal(MODELS_DIALOG_UNLOAD, 0, unload_proc, 0);
  g_unloading = outer;
  // The dialog has already changed g_models by now. Result 1 comes from Unload and from OK, and
  // either one writes the settings; Cancel has nothing to save.
  if (result == 1) models_save_list(&g_models);
  return result;
}

int32_t models_paste(int32_t operation, int32_t n) {
  ModelEntry entry{};
  // The lower bound is tested on the signed value, before the cast would turn -1 into a very large
  // element number.
  if (!g_made || n < 1 || !wbs_get(&g_models, static_cast<uint32_t>(n), &entry)) return 0;
  entry.path[MODELS_PATH_SIZE - 1] = 0;
  SpecRoot* spec = nullptr;
  const ErrorCode error = fspglue_new_spec_from_path(entry.path, &spec);
  int32_t result = 0;
  if (error || !spec || !fs_file_exists(spec)) {
    message_alert(ALERT_MODEL_DOES_NOT_EXIST, ppath_to_display(entry.path).c_str());
  } else {
    result = cb1_paste_icons(operation, spec);
  }
  if (spec) fspglue_free_spec(spec);
  return result;
}

int32_t models_description_dialog(char* buffer) {
  DescriptionDialog context{buffer};
  DescriptionDialog* outer = g_description;
  g_description = &context;
  const int32_t result = plaindlg_run_modal(MODELS_DIALOG_DESCRIPTION, 0, description_proc, 0);
  g_description = outer;
  return result == 1 ? 1 : 2;
}

int32_t models_variables_dialog(int32_t world, const uint16_t* variables, int32_t count, MemHandle keyset) {
  VariablesDialog context{world, variables, std::max(count, 0), keyset};
  VariablesDialog* outer = g_variables;
  g_variables = &context;
  const int32_t result = plaindlg_run_modal(MODELS_DIALOG_VARIABLES, 0, variables_proc, 0);
  g_variables = outer;
  return result == 1 ? 1 : 2;
}

bool models_can_create() {
  const uint32_t listed = g_made ? wbs_count(&g_models) : 0;
  // The count is tested first, so at the limit the author is not asked to confirm a selection.
  return listed < kMaxModels && map2_confirm_branch_selection(kCopy);
}

bool models_create_command() { return models_can_create(); }
