/*
 * Saves an open world in place or under a new name. Both ways go through the same flush, which
 * first lets the windows hand over what they hold and then writes the world's own structures. A
 * save under a new name then writes a second file, and only after that succeeds are the world's
 * flags cleared, the specs moved to the new name and, for the current piece, its records file
 * renamed to match. Errors are carried along in one variable, so a failed step skips those after
 * it while the cleanup at the end still runs.
 */
#include "piece/save.h"

#include <string>

#include "core/fs.h"
#include "core/fspglue.h"
#include "core/mem32.h"
#include "core/message.h"
#include "core/ndworld.h"
#include "core/oserr.h"
#include "core/rmhnd.h"
#include "core/waitcurs.h"
#include "engine/exrec.h"
#include "graphics/txtstyle.h"
#include "model/clib.h"
#include "model/cllibs.h"
#include "model/node.h"
#include "model/title.h"
#include "piece/hooks.h"
#include "platform/pcp1252.h"
#include "platform/pcursor.h"
#include "platform/ppath.h"
#include "platform/pwin.h"
#include "resources/alertids.h"

namespace {

constexpr int32_t kSaveCurrentPiece = 1;
constexpr int32_t kFullDisk = 1;
constexpr int32_t kFullMemory = 2;
constexpr int64_t kDiskMargin = 10240;
constexpr int64_t kMemoryMargin = 65536;
constexpr int32_t kFileTypePiece = 8;
constexpr int32_t kFileTypeLibrary = 9;
constexpr int32_t kSaveNameBytes = 261;

// Owned here: replaced by a fresh copy after each successful save under a new name, and freed when
// replaced or forgotten.
SpecRoot* g_last_saved = nullptr;

void show_save_error(ErrorCode error) { message_alert(ALERT_SAVE_ERROR, 1, oserr_get_text(error)); }

// The system's wait cursor at once, and a wait entered.
void begin_wait() {
  pwin_set_cursor(pcursor_load_system(PWIN_CURSOR_WAIT));
  waitcurs_start();
  waitcurs_spin();
}

// The piece's user-records file follows the piece to its new name (in the
// records file's own folder), written there as a copy of its open store;
// the records file's name changes only when that worked.
ErrorCode move_records_file(SpecRoot* piece, bool piece_was_untitled) {
  // The spec is borrowed from the records code and changed in place at the end; the copies made
  // below are freed here.
  SpecRoot* records = nullptr;
  const uint16_t records_world = exrec_records_world(&records);
  if (!records_world || !records) return 0;
  char piece_name[kSaveNameBytes] = {}, records_name[kSaveNameBytes] = {}, file_name[kSaveNameBytes] = {};
  fspglue_get_base_name(piece, piece_name, sizeof piece_name);
  fspglue_get_base_name(records, records_name, sizeof records_name);
  // Base names are compared without case, so a piece saved elsewhere under the same name leaves
  // its records file alone.
  if (pcp1252_compare_nocase(piece_name, records_name) == 0) return 0;
  SpecRoot* moved = fspglue_copy_spec(records);
  if (!moved) return ERR_OUT_OF_MEMORY;
  fspglue_get_file_name(piece, file_name, sizeof file_name);
  fspglue_set_file_name(moved, file_name);
  exrec_set_piece_file_type(moved);
  // With the records file missing there is no store to copy, and only the name changes.
  const bool open = exrec_records_file_missing() == 0;
  if (open) {
    if (ErrorCode error = piece_hooks.write_world_file(records_world, moved, 1, 0)) {
      fspglue_free_spec(moved);
      return error;
    }
  }
  // Taken before the assignment below overwrites the old name, which the deletion still needs.
  SpecRoot* old_records = fspglue_copy_spec(records);
  fspglue_assign_spec(records, moved);
  fspglue_free_spec(moved);
  // Only a piece that was untitled gives up its old records file. After saving a titled piece
  // under another name, the earlier piece still has its own.
  if (piece_was_untitled && open && old_records) fs_delete_file(old_records);
  if (old_records) fspglue_free_spec(old_records);
  return 0;
}

}  // namespace

int32_t save_refresh_library(int32_t world) {
  const WindowId window = cllibs_get_library_by_world(world);
  if (!window) return 0;
  piece_hooks.refresh_window(window);
  return 1;
}

ErrorCode save_prepare(int32_t world) {
  // The windows put what they hold of the world into it (the display being
  // edited, the operation under way, the current piece's markers and
  // window layout).
  piece_hooks.prepare_save(world);
  return 0;
}

// The order matters: preparing can change the world, so it comes before unused styles are purged,
// and the flush comes last to take in the results of both and the library record.
ErrorCode save_flush_world(int32_t world, int32_t skip_prepare, int32_t purge_styles, int32_t flush_mode) {
  if (!skip_prepare) save_prepare(world);
  if (purge_styles) txtstyle_purge_unused(world);
  if (ndworld_is_library(world)) {
    if (ErrorCode error = clib_store_library_record(world)) return error;
  }
  return ndworld_flush(world, flush_mode);
}

// Call this only after the data has been written: it drops the dirty mark that tells of unsaved
// changes. The second argument is ignored.
ErrorCode save_after_save(int32_t world, int32_t) {
  ndworld_set_new(world, 0);
  ndworld_set_dirty(world, 0);
  ndworld_set_untitled(world, 0);
  return 0;
}

// World 0 means nothing to save and succeeds. On failure the alert is shown here and the flags
// stay as they were, so callers should not report the error again.
ErrorCode save_save_world(int32_t world, int32_t after_save, int32_t skip_prepare, int32_t purge_styles,
                          int32_t flush_mode) {
  if (world == 0) return 0;
  begin_wait();
  ErrorCode error = save_flush_world(world, skip_prepare, purge_styles, flush_mode);
  if (!error) error = rmhnd_flush(world, RMHND_COMPACT_NONE);
  if (!error) {
    waitcurs_stop();
    return save_after_save(world, after_save);
  }
  show_save_error(error);
  waitcurs_stop();
  return error;
}

int32_t save_check_disk_space(int64_t needed, SpecRoot* spec) {
  const int64_t free_bytes = fspglue_free_disk_bytes(spec);
  // Exactly enough room passes. With 5000 bytes needed and 3000 free, the alert names a shortfall
  // of 2000.
  if (free_bytes >= needed) return 0;
  char path[kSaveNameBytes] = {};
  fspglue_get_full_path(spec, path, sizeof path);
  message_alert(ALERT_NOT_ENOUGH_SPACE, 1, 2, ppath_to_display(path).c_str(), static_cast<long>(needed - free_bytes));
  return 1;
}

// Answers 1 for enough room, the opposite sense of save_check_disk_space. The disk test is strict
// and the memory test is not: for 0 and 0, at least 10241 disk bytes and 65536 memory bytes are
// needed. When both are short, the alert names the disk.
int32_t space_check_free(int64_t disk_bytes, int64_t memory_bytes) {
  const int64_t free_disk = rmhnd_free_disk_space(kSaveCurrentPiece);
  const bool disk_ok = free_disk > disk_bytes + kDiskMargin;
  const bool memory_ok = static_cast<int64_t>(mem32_avail_memory()) >= memory_bytes + kMemoryMargin;
  if (disk_ok && memory_ok) return 1;
  message_alert(ALERT_FULL, disk_ok ? kFullMemory : kFullDisk);
  return 0;
}

int32_t save_save_as(int32_t world, SpecRoot* spec, int32_t compact, int32_t purge_styles) {
  if (!ndworld_is_open(world)) return 0;
  const bool library = ndworld_is_library(world) != 0;
  char offered[kSaveNameBytes] = {};
  // An untitled world offers no name, so offered stays empty and the dialog gets a null initial
  // name.
  if (!ndworld_is_untitled(world) && spec) fspglue_get_file_name(spec, offered, sizeof offered);
  SpecRoot* chosen = nullptr;
  FileDialogRequest request{};
  request.title_index = library ? (compact ? STDFIL_SAVE_COMPACT_LIBRARY : STDFIL_SAVE_LIBRARY)
                                : (compact ? STDFIL_SAVE_COMPACT_PIECE : STDFIL_SAVE_PIECE);
  request.filter_index = library ? kFileTypeLibrary : kFileTypePiece;
  request.folder_key = library ? 3 : 1;
  request.initial_name = offered[0] ? offered : nullptr;
  request.result = &chosen;
  const FmtArg title_args[] = {FmtArg(offered)};
  if (piece_hooks.ask_save_file(&request, title_args, 1) != 1 || !chosen) return 0;

  const OpenFileRef file = rmhnd_get_handle(world);
  if (fs_is_open_file(chosen, file)) {
    fspglue_free_spec(chosen);
    // Compacting writes a new file from the open one, so it cannot have that same file as its
    // target.
    if (compact) {
      show_save_error(ERR_SAME_FILE);
      return 0;
    }
    if (!fs_parked_unchanged(file)) return 0;
    // The in-place save shows its own error alert, so only its result is turned into 1 or 0 here.
    return save_save_world(world, 1, 0, purge_styles, 1) == 0 ? 1 : 0;
  }

  begin_wait();
  // This flag and was_untitled must be read before save_after_save clears both.
  const bool was_new = ndworld_is_new(world) != 0;
  SpecRoot* old_spec = spec ? fspglue_copy_spec(spec) : nullptr;
  ErrorCode error = 0;
  bool shown = false;
  if (save_check_disk_space(fs_get_open_size(file), chosen)) {
    // The disk alert has already been seen, so the general error alert at the end is held back.
    shown = true;
    error = ERR_DISK_FULL;
  }
  const bool was_untitled = ndworld_is_untitled(world) != 0;
  // Flushing first brings what the windows hold into the world before it is written to the chosen
  // file.
  if (!error) error = save_flush_world(world, 0, purge_styles, 1);
  if (!error) error = piece_hooks.write_world_file(world, chosen, 1, compact);
  if (!error) {
    // A world still marked new gives up its former file, but only once the new one is written.
    // Otherwise the old file stays on disk.
    if (was_new && old_spec) fs_delete_file(old_spec);
    error = save_after_save(world, 1);
  }
  if (!error) {
    // The caller's spec is updated in place, so whoever holds it sees the new name.
    if (spec) fspglue_assign_spec(spec, chosen);
    if (world == kSaveCurrentPiece) {
      piece_hooks.piece_saved_as(chosen);
    } else if (library) {
      if (const int32_t n = cllibs_find_library_by_world(world)) error = cllibs_set_library_location(n, chosen);
      save_refresh_library(world);
      // The piece names the library by its location.
      if (ndworld_is_open(kSaveCurrentPiece)) ndworld_set_dirty(kSaveCurrentPiece, 1);
    }
  }
  if (!error && world == kSaveCurrentPiece) error = move_records_file(chosen, was_untitled);
  if (!error) {
    title_update_windows(ndworld_node(world, library ? NODE_LIBRARY_ROOT : NODE_ROOT));
    if (g_last_saved) fspglue_free_spec(g_last_saved);
    g_last_saved = fspglue_copy_spec(chosen);
  }
  if (old_spec) fspglue_free_spec(old_spec);
  fspglue_free_spec(chosen);
  // A cancel by the user ends quietly, though it still answers 0 like other failures.
  if (error && !shown && error != ERR_USER_CANCELLED) show_save_error(error);
  waitcurs_stop();
  return error ? 0 : 1;
}

// The pointer stays owned here; copy the spec if it must outlive the next save under a new name or
// a call to save_forget_last_saved_spec.
SpecRoot* save_last_saved_spec() { return g_last_saved; }

void save_forget_last_saved_spec() {
  if (g_last_saved) fspglue_free_spec(g_last_saved);
  g_last_saved = nullptr;
}
