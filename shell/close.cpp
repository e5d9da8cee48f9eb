#include "shell/close.h"

#include <string>

#include "core/flwopt.h"
#include "core/fs.h"
#include "core/fspglue.h"
#include "core/message.h"
#include "core/ndworld.h"
#include "core/oserr.h"
#include "core/rmhnd.h"
#include "core/version.h"

namespace {
constexpr int32_t kSaveQuestion = 39;
constexpr size_t kTitleLength = 40;
constexpr int32_t kYes = 1;
constexpr int32_t kNo = 2;
constexpr int32_t kCannotSave = 3;  // alert 15: "The file "%s" cannot be saved ..."
constexpr int32_t kTargetSlot = 25;
constexpr int32_t kUserRecordsWorld = 23;

uint32_t signature_of(int32_t world) {
  if (ndworld_is_library(world)) return VERSION_KIND_LIBRARY;
  return world == kUserRecordsWorld ? VERSION_KIND_USER_RECORDS : VERSION_KIND_PIECE;
}

// The compacting writer into the (empty) temporary file.
ErrorCode write_compacted(int32_t world, SpecRoot* target, SpecRoot* temp) {
  char name[261] = {};
  fspglue_get_file_name(target, name, sizeof name);
  const std::string title = "Compacting file into " + std::string(name).substr(0, kTitleLength);
  flwopt_progress_open(title.c_str());
  flwopt_progress_add(2);
  flwopt_progress_step("Initializing file");
  ErrorCode error =
      rmhnd_open_file(temp, kTargetSlot, RMHND_OPEN_WRITABLE, version_stamp_handler, signature_of(world), 1);
  if (error) {
    flwopt_progress_close(false);
    return error;
  }
  error = flwopt_compact(0, world, kTargetSlot);
  flwopt_progress_close(error == 0);
  if (!error) error = fs_flush(rmhnd_get_handle(kTargetSlot));
  ErrorCode closed = rmhnd_close_file(kTargetSlot);
  return error ? error : closed;
}

struct Replace {
  SpecRoot* temp;
  SpecRoot* target;
};

ErrorCode replace_target(void* data) {
  auto* r = static_cast<Replace*>(data);
  return fs_replace_file(r->temp, r->target);
}

// The byte copy of the world's store into the temporary file, put in the
// target's place; with switch the store goes on in it, only once it has
// taken the target's place.
ErrorCode write_copy(int32_t world, SpecRoot* target, SpecRoot* temp, int32_t switch_flag, bool* replaced) {
  OpenFileRef file = fs_open_file(temp, FS_MODE_READ_WRITE);
  if (file.handle == 0 && file.kind == 0) {
    ErrorCode error = fs_take_last_error();
    return error ? error : ERR_INVALID_ARGUMENT;
  }
  Replace replace{temp, target};
  ErrorCode error = rmhnd_copy_and_switch(world, file, switch_flag, replace_target, &replace);
  if (switch_flag && !error) {
    *replaced = true;  // the slot owns the file now
    return 0;
  }
  ErrorCode closed = fs_close_file(file);
  if (!error) error = closed;
  if (!error && !switch_flag) {
    error = fs_replace_file(temp, target);
    *replaced = error == 0;
  }
  return error;
}

}  // namespace

int32_t close_ask_save_changes(int32_t world, SpecRoot*, int32_t reason, const char* name) {
  if (world == 0 || !ndworld_is_open(world) || !ndworld_is_dirty(world)) return 1;
  const std::string title = std::string(name ? name : "").substr(0, kTitleLength);
  const int32_t answer = message_alert(kSaveQuestion, reason, title.c_str(), "");
  if (answer == kNo) return 1;
  if (answer != kYes || ndworld_is_untitled(world)) return 0;
  if (ErrorCode error = ndworld_save(world, 0)) {
    message_alert(15, kCannotSave, title.c_str(), oserr_get_text(error));
    return 0;
  }
  ndworld_set_dirty(world, 0);
  return 1;
}

ErrorCode close_write_world_file(int32_t world, SpecRoot* target, int32_t switch_flag, int32_t compact) {
  if (!ndworld_is_open(world) || !target) return ERR_INVALID_ARGUMENT;
  if (int32_t in_use = fs_file_in_use(target, 2)) return in_use;
  SpecRoot* temp = nullptr;
  if (ErrorCode error = fs_make_temp_beside(target, &temp)) return error;
  bool replaced = false;
  ErrorCode error = 0;
  if (compact) {
    error = write_compacted(world, target, temp);
    if (!error) error = fs_replace_file(temp, target);
    replaced = error == 0;
  } else {
    error = write_copy(world, target, temp, switch_flag, &replaced);
  }
  if (!replaced) fs_delete_file(temp);
  fspglue_free_spec(temp);
  return error;
}
