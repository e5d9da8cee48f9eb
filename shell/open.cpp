// The current-piece record, whether a piece is open, and its title.
#include "shell/open.h"

#include <cstdio>
#include <string>
#include <vector>

#include "core/fs.h"
#include "core/fspglue.h"
#include "core/ndworld.h"
#include "core/rmhnd.h"
#include "core/str.h"
#include "core/version.h"
#include "shell/close.h"
#include "shell/init.h"
#include "engine/exvar.h"
#include "platform/pres.h"
#include "script/eval.h"
#include "script/sysvar.h"

namespace {
PieceRecord g_current_piece{};
constexpr int kUntitledText = 1508;  // "[Untitled]"
}  // namespace

PieceRecord* open_current_piece() { return &g_current_piece; }

int open_is_piece_open() { return g_current_piece.file_number != 0 && g_current_piece.opened != 0 ? 1 : 0; }

void open_get_file_title(char* buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  buffer[0] = 0;
  const PieceRecord& piece = g_current_piece;
  if (piece.spec && piece.file_number != 0 && !ndworld_is_untitled(piece.file_number) &&
      fspglue_get_file_name(piece.spec, buffer, size) == 0 && buffer[0] != 0) {
    return;
  }
  str_load_string(buffer, size, kUntitledText, 0);
}

namespace {

constexpr int32_t kOpenPieceWorld = 1;

// Takes the piece's world as the current piece; the record keeps its own
// copy of the file name.
void open_take_current_piece(SpecRoot* spec, SpecRoot* records_spec) {
  PieceRecord& piece = g_current_piece;
  piece.spec = fspglue_copy_spec(spec);
  piece.records_spec = records_spec ? fspglue_copy_spec(records_spec) : nullptr;
  piece.file_number = kOpenPieceWorld;
  piece.opened = 1;
}

}  // namespace

ErrorCode open_open_file(SpecRoot* spec, SpecRoot* records_spec, int32_t) {
  if (!spec) return ERR_INVALID_ARGUMENT;
  init_load_quicktime();
  close_piece_now();
  if (!ndworld_table::g_ready) return ERR_INVALID_ARGUMENT;
  ErrorCode error = ndworld_open_world_file(kOpenPieceWorld, spec, 1, version_stamp_handler, VERSION_KIND_PIECE);
  if (!error) {
    error = ndworld_after_open(kOpenPieceWorld);
    if (error) ndworld_close_file(kOpenPieceWorld);
  }
  if (error) return error;
  open_take_current_piece(spec, records_spec);
  return 0;
}

ErrorCode open_create_piece(SpecRoot* spec) {
  close_piece_now();
  if (!ndworld_table::g_ready) return ERR_INVALID_ARGUMENT;
  SpecRoot* file = spec ? fspglue_copy_spec(spec) : fspglue_new_temp_spec();
  if (!file) return ERR_OUT_OF_MEMORY;
  ErrorCode error = ndworld_open_file(kOpenPieceWorld, file, version_stamp_handler, VERSION_KIND_PIECE);
  if (!error) {
    ndworld_set_new(kOpenPieceWorld, 1);
    if (!spec) ndworld_set_untitled(kOpenPieceWorld, 1);
    open_take_current_piece(file, nullptr);
  }
  fspglue_free_spec(file);
  return error;
}

namespace {

constexpr int32_t kPathText = 1024;  // longest file name looked for
constexpr VarId kSearchPathVariable = 8353;

// The first world slot with neither a world nor a record file in it.
int32_t free_world_slot() {
  for (int32_t w = 2; w <= NDWORLD_COUNT; ++w) {
    if (!ndworld_is_open(w) && !rmhnd_slot(w)) return w;
  }
  return 0;
}

// The folders of the SearchPath variable, in order (";" separates them).
std::vector<std::string> search_folders() {
  ScriptValue value;
  sysvar_get_value(0, kSearchPathVariable, 0, &value);
  std::string text;
  if (value.type == EVAL_TYPE_STRING) {
    const char* chars = exvar_lock_value_text(&value);
    if (chars) text = chars;
    exvar_unlock_value_text(&value);
  }
  eval_free_value(&value);
  std::vector<std::string> folders;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    std::string folder = text.substr(start, end - start);
    while (!folder.empty() && (folder.front() == ' ' || folder.front() == '\t')) folder.erase(folder.begin());
    while (!folder.empty() && (folder.back() == ' ' || folder.back() == '\t')) folder.pop_back();
    if (!folder.empty()) folders.push_back(folder);
    start = end + 1;
  }
  return folders;
}

}  // namespace

int32_t open_search_file(SpecRoot* spec, SpecRoot** out) {
  if (!out) return 2;
  *out = nullptr;
  if (!spec) return 2;
  if (fs_file_exists(spec) == 1) {
    *out = fspglue_copy_spec(spec);
    return *out ? 0 : 2;
  }
  char name[kPathText] = {};
  if (fspglue_get_file_name(spec, name, sizeof name) != 0 || !name[0]) return 2;
  for (const std::string& folder : search_folders()) {
    SpecRoot* candidate = nullptr;
    if (fspglue_new_spec_from_folder(folder.c_str(), &candidate) == 0 && fspglue_set_file_name(candidate, name) == 0 &&
        fs_file_exists(candidate) == 1) {
      *out = candidate;
      return 0;
    }
    if (candidate) fspglue_free_spec(candidate);
  }
  const PieceRecord& piece = g_current_piece;
  if (!piece.spec) return 2;
  SpecRoot* candidate = fspglue_copy_spec(piece.spec);
  if (!candidate) return 2;
  if (fspglue_set_file_name(candidate, name) == 0 && fs_file_exists(candidate) == 1) {
    *out = candidate;
    return 0;
  }
  fspglue_free_spec(candidate);
  return 2;
}

ErrorCode open_open_library_world(FileSpecList* locations, int32_t writable, int32_t, const char*, int32_t* world,
                                  SpecRoot** opened) {
  if (world) *world = 0;
  if (opened) *opened = nullptr;
  if (!locations) return ERR_NULL_FILE_SPEC;
  SpecRoot* given = nullptr;
  int32_t changed = 0;
  if (ErrorCode error = fspglue_new_spec_from_list(locations, &given, &changed)) {
    if (given) fspglue_free_spec(given);
    return error;
  }
  SpecRoot* found = nullptr;
  const int32_t searched = open_search_file(given, &found);
  fspglue_free_spec(given);
  if (searched != 0) return 2;  // not found
  const int32_t slot = free_world_slot();
  if (!slot) {
    fspglue_free_spec(found);
    return ERR_TOO_MANY_ITEMS;
  }
  if (ErrorCode error = ndworld_open_world_file(slot, found, writable, version_stamp_handler, VERSION_KIND_LIBRARY)) {
    fspglue_free_spec(found);
    return error;
  }
  ndworld_set_library(slot, 1);
  if (world) *world = slot;
  if (opened) *opened = found;
  else fspglue_free_spec(found);
  return 0;
}

ErrorCode open_create_world(SpecRoot* spec, int32_t library, int32_t* world) {
  if (world) *world = 0;
  const int32_t slot = free_world_slot();
  if (!slot) return ERR_TOO_MANY_ITEMS;
  if (ErrorCode error =
          ndworld_open_file(slot, spec, version_stamp_handler, library ? VERSION_KIND_LIBRARY : VERSION_KIND_PIECE)) {
    return error;
  }
  if (library) ndworld_set_library(slot, 1);
  ndworld_set_new(slot, 1);
  if (world) *world = slot;
  return 0;
}

void open_make_file_name(SpecRoot* spec, int32_t type, char* out, int32_t size) {
  if (!out || size <= 0) return;
  out[0] = '\0';
  // Extensions are strings 1472 + 0 (piece), + 12 (library), + 3 (model).
  constexpr uint16_t kExtensions = 1472;
  const uint16_t index = type == 1 ? 12 : type == 2 ? 3 : 0;
  char base[261] = {};
  if (!spec || fspglue_get_base_name(spec, base, sizeof base) != 0) return;
  const char* extension = pres_find_string(static_cast<uint16_t>(kExtensions + index));
  std::snprintf(out, static_cast<size_t>(size), "%s.%s", base, extension ? extension : "");
}
