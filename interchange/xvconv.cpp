// The front end of converting an older file: the version-2 attempt, the
// destination dialog, the name check and the progress texts.
#include "interchange/xvconv.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/fgroup.h"
#include "core/fs.h"
#include "core/fspglue.h"
#include "core/message.h"
#include "core/ndworld.h"
#include "core/rmhnd.h"
#include "core/str.h"
#include "core/curpiece.h"
#include "dialogs/dlgfunc.h"
#include "graphics/progress.h"
#include "interchange/qz2.h"
#include "piece/hooks.h"
#include "piece/open_world.h"
#include "piece/save.h"
#include "platform/pcp1252.h"
#include "platform/phostfile.h"
#include "platform/ppath.h"
#include "resources/alertids.h"
#include "script/ev_scan.h"
#include "script/ev_sfunc.h"
#include "script/sysvar.h"
#include "script/ucode.h"
#include "script/var.h"

namespace {

constexpr int32_t kXvTextBase = 1312;
constexpr int32_t kXvDestinationDialog = 1005;
constexpr int32_t kXvFilterBase = 8;  // 6764 + 8: pieces; + 1 libraries, + 2 models
constexpr int32_t kXvOriginalFile = 5;
constexpr int32_t kXvRoomCancel = 1;  // alert 49's Cancel (placed second)
constexpr int32_t kXvConflictCancel = 2;
constexpr int32_t kXvNameBytes = 261;
constexpr size_t kXvMaxName = 40;
constexpr char kXvDeleted[] = "%";
// Header slots of the names tables: variables, user functions' script names.
constexpr int32_t kXvVariableNames = 10;
constexpr int32_t kXvFunctionNames = 17;

// Shared by all calls of xv_check_names, so the variable and function tables of one world raise a
// single alert between them. xv_convert_file clears it before each conversion.
bool g_xv_alert_shown = false;

std::string xv_text(int32_t index) {
  char text[256] = {};
  str_load_string(text, sizeof text, kXvTextBase + index, 0);
  return text;
}

std::string xv_upper(const std::string& name) {
  std::string out = name;
  for (char& c : out) c = static_cast<char>(pcp1252_upper(static_cast<unsigned char>(c)));
  return out;
}

// A name is kept when it is one identifier of the language that no keyword,
// system variable (function) already has.
bool xv_name_is_fine(const std::string& name, int32_t variables) {
  // The scanned identifier has to span the whole name: "a b" scans as 1 character of 3 and is
  // refused.
  if (name.empty() || ev_scan_identifier_length(name.c_str()) != static_cast<int32_t>(name.size())) return false;
  if (ev_keyword_lookup(name.c_str())) return false;
  return variables ? !sysvar_name_in_use(name.c_str()) : !sysfunc_find_by_name(name.c_str());
}

// "_" in front, at most 40 characters, spaces made "_".
std::string xv_renamed(const std::string& name) {
  // The cut comes after the underscore is added, so a 40-character name loses its last character.
  // "a b" becomes "_a_b".
  std::string out = "_" + name;
  if (out.size() > kXvMaxName) out.resize(kXvMaxName);
  std::replace(out.begin(), out.end(), ' ', '_');
  return out;
}

// Checks the variable names first, then the function names, skipping a table whose slot is 0. An
// error ends the walk at once, and *total then counts only the tables finished before it.
ErrorCode xv_check_world_names(int32_t world, int32_t* total) {
  *total = 0;
  for (int32_t variables : {1, 0}) {
    const uint16_t number = ndworld_get_slot(world, variables ? kXvVariableNames : kXvFunctionNames);
    if (!number) continue;
    int32_t renamed = 0;
    if (ErrorCode error = xv_check_names(ndworld_key(world, number), variables, &renamed)) return error;
    // Renames are written straight into the name fields, so the variable hash has to be built
    // again to match them.
    if (renamed && variables) var_build_hash(static_cast<uint32_t>(world));
    *total += renamed;
  }
  return 0;
}

}  // namespace

// Any type other than library or model is treated as a piece.
int32_t xv_mode_of(int32_t file_type) {
  return file_type == XV_TYPE_LIBRARY ? XV_MODE_LIBRARY : file_type == XV_TYPE_MODEL ? XV_MODE_MODEL : XV_MODE_PIECE;
}

void xv_progress_open(int32_t text_index, int32_t low, int32_t high) {
  progress_open(xv_text(text_index).c_str(), low, high);
}

void xv_progress_status(int32_t text_index) { progress_set_status(xv_text(text_index).c_str()); }

int32_t xv_load_function(NodeId icon, const char* function_name) {
  if (!function_name || !*function_name) return 0;
  return dlgfunc_load_function(ndworld_node_world(icon), function_name) ? 1 : 0;
}

// For each user function whose library can be located and whose declaration can be read from it,
// drops what the world stores itself: the library name, the types field and a matching
// description. A function that fails one of these lookups is skipped and keeps its stored data.
// The ids are gathered first so that the changes do not happen during the enumeration.
ErrorCode xv_reconcile_functions(int32_t world) {
  std::vector<FunctionId> ids;
  ucode_for_each_function(
      world,
      [](FunctionId id, const char*, void* data) -> int32_t {
        static_cast<std::vector<FunctionId>*>(data)->push_back(id);
        return 1;
      },
      &ids);
  for (FunctionId id : ids) {
    char resource[261] = {};
    if (ucode_get_resource_name(world, id, resource, sizeof resource) <= 0) continue;
    SpecRoot* library = ucode_locate_function_dll(world, id);
    if (!library) continue;
    UcodeDeclaration declaration{};
    const int32_t read = ucode_read_declaration(library, resource, &declaration);
    // Released before the read result is tested, so the skip below does not leak the spec.
    fspglue_free_spec(library);
    if (read != 0) continue;
    ErrorCode error = ucode_set_function_dll_name(world, id, nullptr);
    // A description that differs from the library's own is kept in the world.
    if (!error && ucode_get_function_description(world, id) == declaration.description) {
      error = ucode_set_function_description(world, id, 0);
    }
    if (const uint16_t types = ndworld_get_slot(world, UCODE_SLOT_TYPES); !error && types) {
      const RecordKey key = ndworld_key(world, types);
      if (fg_get_size(key, static_cast<uint16_t>(id)) > 0) error = fg_delete_field(key, static_cast<uint16_t>(id));
    }
    if (error) return error;
  }
  return 0;
}

void xv_warn_removable(SpecRoot* spec) {
  if (!spec || fs_drive_type(spec) != PHOSTFILE_DRIVE_REMOVABLE) return;
  char name[kXvNameBytes] = {};
  fspglue_get_file_name(spec, name, sizeof name);
  message_alert(ALERT_REMOVABLE_DISK, name);
}

void xv_reset_names_alert() { g_xv_alert_shown = false; }

// Works in two passes: the first collects all tags and names, the second renames the unfit ones in
// place. After an error or a cancel, the renames made so far stay written and counted.
ErrorCode xv_check_names(RecordKey names, int32_t variables, int32_t* renamed) {
  if (renamed) *renamed = 0;
  // Every entry's name, upper-cased, so that a rename never takes a name
  // that another entry has.
  std::vector<uint16_t> tags;
  // Runs parallel to tags, index for index. Upper case makes "Score" and "SCORE" count as the same
  // name.
  std::vector<std::string> taken;
  for (int32_t n = 1; uint16_t tag = fg_tag_at(names, n); ++n) {
    char name[kXvNameBytes] = {};
    fg_get_str(names, tag, name, sizeof name);
    tags.push_back(tag);
    taken.push_back(xv_upper(name));
  }
  for (size_t i = 0; i < tags.size(); ++i) {
    char stored[kXvNameBytes] = {};
    fg_get_str(names, tags[i], stored, sizeof stored);
    const std::string name = stored;
    if (name != kXvDeleted && !xv_name_is_fine(name, variables)) {
      std::string fresh = xv_renamed(name);
      // Bounded: after 40 rounds the name is all "_".
      for (size_t round = 0; round < kXvMaxName; ++round) {
        if (std::find(taken.begin(), taken.end(), xv_upper(fresh)) == taken.end()) break;
        fresh = xv_renamed(fresh);
      }
      if (fg_put_block(names, tags[i], fresh.c_str(), static_cast<uint32_t>(fresh.size() + 1)) != 0) {
        return ERR_OUT_OF_MEMORY;
      }
      // Later entries must see the new name as taken, while the old one becomes free.
      taken[i] = xv_upper(fresh);
      if (renamed) ++*renamed;
      // The alert comes after the write, so choosing Cancel here still leaves this entry renamed.
      // xv_convert_file then discards the whole destination.
      if (!g_xv_alert_shown) {
        g_xv_alert_shown = true;
        if (message_alert(ALERT_NAME_CONFLICT, fresh.c_str()) == kXvConflictCancel) return ERR_CANCELLED;
      }
    }
    if (progress_poll_cancel()) return ERR_CANCELLED;
  }
  return 0;
}

// Loops until the author cancels or a destination is accepted. On success *out holds a spec the
// caller must free; on cancel it stays null.
ErrorCode xv_ask_destination(SpecRoot* old, const char* proposed, int32_t mode, SpecRoot** out) {
  *out = nullptr;
  const int64_t old_size = std::max(fs_get_file_size(old), 0);
  for (;;) {
    SpecRoot* chosen = nullptr;
    FileDialogRequest dialog{};
    dialog.template_id = kXvDestinationDialog;
    dialog.filter_index = kXvFilterBase + mode;
    dialog.folder_key = mode == XV_MODE_LIBRARY ? 3 : 1;
    dialog.initial_name = proposed && proposed[0] ? proposed : nullptr;
    dialog.result = &chosen;
    if (piece_hooks.ask_save_file(&dialog, nullptr, 0) != 1 || !chosen) {
      if (chosen) fspglue_free_spec(chosen);
      return ERR_CANCELLED;
    }
    // The same file is told by the host's identity, whatever its spelling.
    OpenFileRef original = fs_open_file(old, FS_MODE_READ);
    const bool same = fs_is_open_file(chosen, original) != 0;
    if (original.handle != 0 || original.kind != 0) fs_close_file(original);
    fs_take_last_error();
    if (same) {
      char path[kXvNameBytes] = {};
      fspglue_get_full_path(old, path, sizeof path);
      message_alert(ALERT_FILE_CANNOT_BE_OPENED, kXvOriginalFile, ppath_to_display(path).c_str());
      fspglue_free_spec(chosen);
      continue;
    }
    // This must follow the same-file test, or choosing the old file would delete it. Deleting
    // before the room test lets the space of a replaced file count as free. Result 2 (file not
    // found) is as good as success; after any other error the room test is skipped and the choice
    // still handed out.
    const ErrorCode deleted = fs_delete_file(chosen);
    if (deleted == 0 || deleted == 2) {
      const int64_t free_bytes = fspglue_free_disk_bytes(chosen);
      // Asks for the old size plus a quarter: for 4,000,000 bytes, 5,000,000 free passes, while
      // 4,999,999 leaves 999,999, below 1,000,000, and raises the alert.
      if (free_bytes - old_size < old_size / 4) {
        char drive[kXvNameBytes] = {};
        fspglue_get_drive_root(chosen, drive, sizeof drive);
        // Cancel returns to the file dialog; any other answer accepts the destination despite the
        // shortage.
        if (message_alert(ALERT_NO_SPACE_TO_SAVE, proposed ? proposed : "", ppath_to_display(drive).c_str()) ==
            kXvRoomCancel) {
          fspglue_free_spec(chosen);
          continue;
        }
      }
    }
    *out = chosen;
    return 0;
  }
}

ErrorCode xv_choose_destination(XvRequest* request, const char* proposed, int32_t mode) {
  SpecRoot* chosen = nullptr;
  if (ErrorCode error = xv_ask_destination(request->spec, proposed, mode, &chosen)) {
    request->world = 0;
    return error;
  }
  PieceRecord record{};
  record.spec = chosen;
  record.file_number = static_cast<uint16_t>(request->world);
  const int32_t type = mode == XV_MODE_LIBRARY ? OPEN_TYPE_LIBRARY : mode == XV_MODE_MODEL ? OPEN_TYPE_MODEL : OPEN_TYPE_PIECE;
  if (ErrorCode error = open_create_file(&record, type)) {
    fspglue_free_spec(chosen);
    return error;
  }
  if (mode == XV_MODE_LIBRARY) {
    ndworld_set_library(request->world, 1);
  } else {
    open_set_new_world_defaults(request->world);
  }
  // Set only once the file exists, so xv_discard_destination does nothing after an earlier
  // failure. From here the request owns the spec.
  request->destination = chosen;
  return 0;
}

void xv_discard_destination(XvRequest* request) {
  if (!request->destination) return;
  // The file is closed before it is deleted. If no world is open on it but the record slot is in
  // use, the slot alone is closed.
  if (request->world && ndworld_is_open(request->world)) {
    ndworld_close_file(request->world);
  } else if (request->world && rmhnd_slot(request->world)) {
    rmhnd_close_file(request->world);
  }
  fs_delete_file(request->destination);
  fspglue_free_spec(request->destination);
  request->destination = nullptr;
}

ErrorCode xv_convert_file(XvRequest* request, const char*, int32_t file_type, int32_t* failed) {
  if (failed) *failed = 0;
  if (!request || !request->spec) return ERR_INVALID_ARGUMENT;
  request->file_type = file_type;
  const int32_t mode = xv_mode_of(file_type);
  xv_reset_names_alert();
  // Opening the old file first means one that cannot be opened never brings up the destination
  // dialog. Error -1 is returned with *failed left at 0, unlike other open errors.
  ErrorCode error = qz2_open_file(Qz2Request{request->spec, request->world, mode}, mode);
  if (error) {
    if (failed && error != -1) *failed = 1;
    return error;
  }
  char proposed[kXvNameBytes] = {};
  piece_hooks.offer_file_name(request->spec, mode, proposed, sizeof proposed);
  error = xv_choose_destination(request, proposed, mode);
  if (error) {
    // qz2_convert will not run on this path, so the opened old file is closed here.
    qz2_close_file();
    request->result = error;
    return error;
  }
  error = qz2_convert(mode);
  if (!error) {
    int32_t renamed = 0;
    error = xv_check_world_names(request->world, &renamed);
    // The renames came after the conversion, so the world is saved again to store them.
    if (!error && renamed) error = save_save_world(request->world, 1, 1, 0, 0);
  }
  if (error) {
    xv_discard_destination(request);
  } else {
    ndworld_set_new(request->world, 0);
    xv_warn_removable(request->destination);
  }
  // A cancel is returned as an error but not reported as a failure.
  if (failed && error != 0 && error != ERR_CANCELLED) *failed = 1;
  request->result = error;
  return error;
}
