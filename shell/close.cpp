#include "shell/close.h"

#include "core/set.h"

#include <string>

#include "core/fs.h"
#include "core/str.h"
#include "core/fspglue.h"
#include "core/message.h"
#include "core/ndworld.h"
#include "core/oserr.h"
#include "core/rmhnd.h"
#include "core/version.h"
#include "model/clib.h"
#include "model/cllibs.h"
#include "interchange/oleobj.h"
#include "engine/debugger.h"
#include "engine/ex.h"
#include "engine/exrec.h"
#include "flowline/image.h"
#include "flowline/maputil.h"
#include "flowline/map2.h"
#include "flowline/tbar.h"
#include "flowline/tbclp.h"
#include "graphics/cache.h"
#include "graphics/color.h"
#include "engine/fx.h"
#include "graphics/sim.h"
#include "flowline/cb1.h"
#include "piece/flwopt.h"
#include "piece/save.h"
#include "script/ucode.h"
#include "shell/cmd.h"
#include "shell/open.h"
#include "desk/wnd.h"
#include "desk/wndpt.h"

namespace {
constexpr int32_t kSaveQuestion = 39;         // Yes, No, Cancel
constexpr int32_t kSaveQuestionNoCancel = 85;  // Yes, No
constexpr size_t kTitleLength = 40;
constexpr int32_t kYes = 1;
constexpr int32_t kNo = 2;
constexpr int32_t kTargetSlot = 25;
constexpr int32_t kUserRecordsWorld = 23;
constexpr int32_t kCurrentPiece = 1;

uint32_t signature_of(int32_t world) {
  if (ndworld_is_library(world)) return VERSION_KIND_LIBRARY;
  return world == kUserRecordsWorld ? VERSION_KIND_USER_RECORDS : VERSION_KIND_PIECE;
}

// The compacting writer into the (empty) temporary file.
ErrorCode write_compacted(int32_t world, SpecRoot* target, SpecRoot* temp) {
  char name[261] = {};
  fspglue_get_file_name(target, name, sizeof name);
  const std::string title = "Compacting file into " + std::string(name).substr(0, kTitleLength);
  return close_write_fresh(world, 0, temp, title.c_str(), nullptr);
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

// Opens the world's store on a file (writable, as a save needs it) and
// puts the world back where the rest of the system finds it: a library's
// table entry names the world again, and the current piece's links to
// open libraries are resolved again.
ErrorCode open_world_on(int32_t world, SpecRoot* spec, bool library, int32_t library_entry) {
  const uint32_t kind = library ? VERSION_KIND_LIBRARY : signature_of(world);
  if (ErrorCode error = ndworld_open_world_file(world, spec, 1, version_stamp_handler, kind)) return error;
  if (library) ndworld_set_library(world, 1);
  if (LibraryRecord* entry = library_entry ? cllibs_get_library(library_entry) : nullptr) {
    entry->world = static_cast<uint16_t>(world);
    if (ndworld_is_open(kCurrentPiece)) clib_open_library(kCurrentPiece, nullptr, library_entry, 0, 0);
  } else if (world == kCurrentPiece) {
    clib_reopen_libraries(world);
  }
  return 0;
}

// After a compacted copy has taken the target's place, the world goes on
// in it: its store is closed on the old file and opened on the new one.
// The compaction gave the icons of the current piece new numbers, so the
// world is read again from the new file rather than carried over. When the
// new file cannot be opened, the world goes back to its old file (as that
// file was last saved) and the error is returned, so that a world never
// writes to a file that is not the one it is named by.
ErrorCode move_world_to(int32_t world, SpecRoot* target) {
  SpecRoot* old_file = fs_open_file_spec(rmhnd_get_handle(world));
  if (!old_file) return ERR_OUT_OF_MEMORY;
  const bool library = ndworld_is_library(world) != 0;
  const int32_t library_entry = library ? cllibs_find_library_by_world(world) : 0;
  rmhnd_keep_written(world);
  ndworld_close_file(world);
  ErrorCode error = open_world_on(world, target, library, library_entry);
  if (error) open_world_on(world, old_file, library, library_entry);
  fspglue_free_spec(old_file);
  return error;
}

}  // namespace

ErrorCode close_write_world_file(int32_t world, SpecRoot* target, int32_t switch_flag, int32_t compact) {
  // A plain record file that is no world (the user records) is copied byte
  // for byte; only a world can be compacted.
  const bool is_world = ndworld_is_open(world) != 0;
  if (!target || (!is_world && (compact || !rmhnd_slot(world)))) return ERR_INVALID_ARGUMENT;
  if (int32_t in_use = fs_file_in_use(target, 2)) return in_use;
  SpecRoot* temp = nullptr;
  if (ErrorCode error = fs_make_temp_beside(target, &temp)) return error;
  bool replaced = false;
  ErrorCode error = 0;
  if (compact) {
    error = write_compacted(world, target, temp);
    if (!error) error = fs_replace_file(temp, target);
    replaced = error == 0;
    if (!error && switch_flag) error = move_world_to(world, target);
  } else {
    error = write_copy(world, target, temp, switch_flag, &replaced);
  }
  if (!replaced) fs_delete_file(temp);
  fspglue_free_spec(temp);
  return error;
}


namespace {

// The title the question shows: the piece's file title, or the library's
// name; else the file's name.
std::string close_title_of(int32_t world, SpecRoot* spec) {
  char title[261] = "";
  const PieceRecord* piece = open_current_piece();
  if (world == piece->file_number) {
    open_get_file_title(title, sizeof title);
  } else if (const int32_t library = cllibs_find_library_by_world(world)) {
    cllibs_get_library_name(library, title, sizeof title);
  } else if (spec) {
    fspglue_get_file_name(spec, title, sizeof title);
  }
  return std::string(title).substr(0, kTitleLength);
}

// Saves the world as the question's Yes does: Save As for a file that has
// no name yet. 1 when saved.
int32_t close_save(int32_t world, SpecRoot* spec, int32_t compact) {
  if (ndworld_is_untitled(world) || compact) return save_save_as(world, spec, compact, 0);
  return save_save_world(world, 1, 0, 0, 0) == 0 ? 1 : 0;
}

// The frame of Save And Compact: a file without a name is named first,
// then the file is written compacted under a name the author gives.
int32_t close_save_compacted(int32_t world, SpecRoot* spec) {
  if (ndworld_is_untitled(world) && !save_save_as(world, spec, 0, 0)) return 0;
  return save_save_as(world, spec, 1, 0);
}

}  // namespace

int32_t close_ask_save_changes(int32_t world, SpecRoot* spec, int32_t reason, const char* text, int32_t ask,
                               int32_t save_without_asking) {
  if (world == 0 || !ndworld_is_open(world)) return 1;
  PieceRecord* piece = open_current_piece();
  const bool current = world == piece->file_number;
  if (!spec && current) spec = piece->spec;
  if (current) {
    if (!maputil_end_text_edits(nullptr)) return 0;
    image_suspend_editing();
    if (!cb1_commit_file_dialogs(0, 1, world, spec) || !clib_ask_save_libraries()) {
      image_resume_editing();
      return 0;
    }
  }
  if (save_without_asking) {
    if (!close_save_compacted(world, spec)) {
      if (current) image_resume_editing();
      return 0;
    }
  } else if (ndworld_is_dirty(world) && !rmhnd_is_readonly(world)) {
    const std::string title = close_title_of(world, spec);
    const int32_t answer = message_alert(ask ? kSaveQuestion : kSaveQuestionNoCancel, reason, title.c_str(),
                                         text ? text : "");
    if (answer != kNo && (answer != kYes || !close_save(world, spec, 0))) {
      if (current) image_resume_editing();
      return 0;
    }
  }
  if (current) {
    image_end_editing();
    ex_save_records(0);
  }
  return 1;
}

int32_t close_current_piece(int32_t compact) {
  PieceRecord* piece = open_current_piece();
  if (!piece->file_number) return 1;
  if (!close_ask_save_changes(piece->file_number, piece->spec, CLOSE_REASON_CLOSE, "", 1, compact)) return 0;
  wndpt_restore_metrics();
  close_piece_now();
  return 1;
}

namespace {

// The framework dialogs that belong to the piece, closed with it.
constexpr int16_t kCloseFrameworkDialogs[] = {144, 141, 192, 100, 101, 102, WND_KIND_CALCULATION};

void close_windows_of_kind(int16_t kind) {
  // Each closing unregisters the window; the bound guards against one
  // that stays registered.
  for (int guard = 0; guard < 1024; ++guard) {
    const WindowId window = wnd_find_kind(kind);
    if (!window) return;
    wnd_destroy(window);
  }
}

}  // namespace

void close_piece_now() {
  tbclp_render_all();
  tbclp_free_render_copy();
  for (int16_t kind : kCloseFrameworkDialogs) close_windows_of_kind(kind);
  // Every other dialog open on one of the piece's icons goes too: left open
  // it would store into the world slot the next piece is opened in.
  const PieceRecord* piece = open_current_piece();
  if (piece->file_number) cb1_commit_file_dialogs(1, 0, piece->file_number, piece->spec);
  if (const MemHandle released = cmd_clear_operation()) set_free(released);
  cb1_forget_cut();
  map2_close_all();
  sim_destroy_window(0, 0);
  wndpt_reset_caption_state();
  ex_stop_run();
  cache_flush();
  color_forget_piece_palette();
  close_piece_record(open_current_piece());
  // The closed piece's plug-in folder leaves the transition catalogue.
  fx_refresh_plugins();
  ucode_unload_all();
  oleobj_close();
}

void close_piece_record(PieceRecord* record) {
  if (!record) return;
  PieceRecord* piece = open_current_piece();
  const bool current = record == piece;
  if (current) {
    fx_set_pending(nullptr);
    ex_stop_run();
    record->opened = 0;
  }
  const int32_t world = record->file_number;
  const bool never_saved = world && ndworld_is_open(world) && ndworld_is_new(world) && ndworld_is_untitled(world);
  if (world && ndworld_is_open(world)) {
    ndworld_close_file(world);
  } else if (world && rmhnd_slot(world)) {
    rmhnd_close_file(world);
  }
  if (never_saved) {
    if (record->spec) fs_delete_file(record->spec);
    if (record->records_spec) fs_delete_file(record->records_spec);
  }
  if (record->spec) fspglue_free_spec(record->spec);
  if (record->records_spec) fspglue_free_spec(record->records_spec);
  *record = PieceRecord{};
  if (current) {
    tbar_refresh_buttons(tbar_current());
    debugger_request_refresh(1);
  }
}

ErrorCode close_write_fresh(int32_t world, uint32_t options, SpecRoot* file, const char* title,
                            const CloseFreshStep* after) {
  flwopt_progress_open(title);
  flwopt_progress_add(after ? 3 : 2);
  flwopt_progress_step("Initializing file");
  ErrorCode error =
      rmhnd_open_file(file, kTargetSlot, RMHND_OPEN_WRITABLE, version_stamp_handler, signature_of(world), 1);
  if (error) {
    flwopt_progress_close(false);
    return error;
  }
  error = flwopt_compact(options, world, kTargetSlot);
  if (!error) error = fs_flush(rmhnd_get_handle(kTargetSlot));
  const ErrorCode closed = rmhnd_close_file(kTargetSlot);
  if (!error) error = closed;
  if (!error && after) {
    flwopt_progress_step(after->status);
    error = after->run(after->data);
  }
  flwopt_progress_close(error == 0);
  return error;
}
