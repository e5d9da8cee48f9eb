// Opening and making the current piece, its titles and file names, and the
// file search.
#include "shell/open.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/curpiece.h"
#include "core/fs.h"
#include "core/fspglue.h"
#include "core/mem32.h"
#include "core/message.h"
#include "core/ndgroup.h"
#include "core/ndworld.h"
#include "core/nodeprop.h"
#include "core/oserr.h"
#include "core/rmhnd.h"
#include "core/str.h"
#include "core/version.h"
#include "core/waitcurs.h"
#include "interchange/oleobj.h"
#include "engine/ex.h"
#include "engine/exkernel.h"
#include "engine/exrec.h"
#include "engine/exvar.h"
#include "flowline/clwnd.h"
#include "flowline/mark.h"
#include "flowline/tbattrib.h"
#include "graphics/color.h"
#include "graphics/dispupd.h"
#include "graphics/button.h"
#include "engine/fx.h"
#include "graphics/sim.h"
#include "graphics/txtfname.h"
#include "model/clib.h"
#include "model/hypertxt.h"
#include "model/node.h"
#include "piece/hooks.h"
#include "piece/open_world.h"
#include "piece/save.h"
#include "piece/swapfile.h"
#include "platform/phostfile.h"
#include "platform/ppath.h"
#include "platform/pmsg.h"
#include "platform/pres.h"
#include "resources/alertids.h"
#include "resources/strids.h"
#include "script/eval.h"
#include "script/sysvar.h"
#include "shell/close.h"
#include "shell/init.h"
#include "shell/nmenu.h"
#include "desk/winda.h"
#include "dialogs/stdfil.h"
#include "interchange/qz3.h"
#include "interchange/xvconv.h"
#include "desk/wnd.h"
#include "desk/wndpt.h"

namespace {

// The one record of the current piece, shared by the opening, creating, title and search code
// below. open_open_file and open_create_piece fill it in place. Library worlds use a local
// PieceRecord instead, so opening a library never touches it.
PieceRecord g_current_piece{};

// The current piece is put in world slot 1. open_free_world_slot starts at 2, so a library or a
// newly created world cannot take this slot.
constexpr int32_t kOpenPieceWorld = 1;
constexpr int kOpenUntitledText = 1508;   // "[Untitled]"
constexpr int32_t kOpenPathText = 1024;   // longest file name looked for


// Alerts.
constexpr int32_t kOpenReadOnlyLocked = 1;
// Used when a library's read-write opening failed and a second, read-only one succeeded.
// kOpenReadOnlyLocked is for a file that could not be opened for writing in the first place.
constexpr int32_t kOpenReadOnlyByOther = 3;
constexpr int32_t kOpenCannotOpen = 1;
constexpr int32_t kOpenNoMemory = 4;
constexpr int32_t kOpenCannotMakeRecords = 6;
// Wherever this is compared, any answer but the first button counts as a refusal, and the world is
// closed or not opened further.
constexpr int32_t kOpenButtonFirst = 1;
constexpr ErrorCode kOpenAccessDenied = 5;

constexpr int32_t kOpenMapKind = 1;
constexpr VarId kOpenSearchPathVariable = 8353;

// A null spec gives an empty name, so callers can pass a record's spec without testing it first.
std::string open_file_name_of(SpecRoot* spec) {
  char name[kOpenPathText] = {};
  if (spec) fspglue_get_file_name(spec, name, sizeof name);
  return name;
}

bool open_is_not_found(ErrorCode error) {
  return error == ERR_FILE_NOT_FOUND || error == ERR_PATH_NOT_FOUND || error == ERR_VOLUME_QUERY;
}

// The alert of a failed opening.
void open_report(int32_t library, ErrorCode error, const char* name) {
  // A library that is not found is passed over without an alert, and the caller still gets the
  // error code. A piece is reported for the same errors.
  if (library && open_is_not_found(error)) return;
  message_alert(ALERT_FILE_CANNOT_BE_OPENED, kOpenCannotOpen, name ? name : "", oserr_get_text(error));
}

}  // namespace

PieceRecord* open_current_piece() { return &g_current_piece; }

// Both fields are needed: open_open_file sets file_number before it tries the file and sets opened
// only after open_open_world succeeds. In between, the piece must not count as open.
int open_is_piece_open() { return g_current_piece.file_number != 0 && g_current_piece.opened != 0 ? 1 : 0; }

void open_install_piece_service() { curpiece_install(OpenPieceService{open_current_piece, open_is_piece_open}); }

// Gives the file name of a piece saved under a name. Without a spec, a world or a readable name,
// or while the world is marked untitled, the "[Untitled]" text is loaded instead. A name found
// counts only when the call returns 0 and the buffer is not empty.
void open_get_file_title(char* buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  buffer[0] = 0;
  const PieceRecord& piece = g_current_piece;
  if (piece.spec && piece.file_number != 0 && !ndworld_is_untitled(piece.file_number) &&
      fspglue_get_file_name(piece.spec, buffer, size) == 0 && buffer[0] != 0) {
    return;
  }
  str_load_string(buffer, size, kOpenUntitledText, 0);
}

// The title property on the root node comes first, then the file title. An absent or empty
// property falls through to open_get_file_title, so a caller with a usable buffer need not handle
// the untitled case itself.
void open_get_piece_title(char* buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  buffer[0] = 0;
  if (open_is_piece_open()) {
    uint16_t length = 0;
    const uint8_t* title = ndgroup_find_prop(ndworld_node(kOpenPieceWorld, NODE_ROOT), NODE_PROP_TITLE, &length);
    if (title && length > 0 && title[0] != 0) {
      // The property need not end in a zero byte, so the scan stops at its stored length. One byte
      // of the buffer is kept for the terminator: with size 10 and a 12-character title, 9
      // characters are copied and buffer[9] becomes 0.
      const size_t n = strnlen(reinterpret_cast<const char*>(title), length);
      const size_t copied = n < static_cast<size_t>(size - 1) ? n : static_cast<size_t>(size - 1);
      std::memcpy(buffer, title, copied);
      buffer[copied] = 0;
      return;
    }
  }
  open_get_file_title(buffer, size);
}

void open_set_piece_title(const char* text) {
  if (!open_is_piece_open()) return;
  const NodeId root = ndworld_node(kOpenPieceWorld, NODE_ROOT);
  const bool titled_file = !ndworld_is_untitled(kOpenPieceWorld);
  // A title equal to the file name is not stored. The property is deleted instead, and
  // open_get_piece_title then falls back to the file name. The comparison is skipped for an
  // untitled world, where the text is stored as given. Null or empty text also deletes the
  // property.
  if (text && text[0] && !(titled_file && open_file_name_of(g_current_piece.spec) == text)) {
    ndgroup_set_prop_str(root, NODE_PROP_TITLE, text);
  } else {
    ndgroup_delete_prop(root, NODE_PROP_TITLE);
  }
}

int32_t open_is_mouse_button_down() { return pinput_key_down(VK_LBUTTON) ? 1 : 0; }

void open_ensure_quicktime() { init_load_quicktime(); }

// Only warns: the result is the drive type, 0 for a null spec, and open_open_world goes on
// whatever it is.
int32_t open_warn_removable_drive(SpecRoot* spec) {
  const int32_t type = spec ? fs_drive_type(spec) : 0;
  if (type == PHOSTFILE_DRIVE_REMOVABLE) message_alert(ALERT_REMOVABLE_DISK, open_file_name_of(spec).c_str());
  return type;
}

// ---------------------------------------------------------------------------
// Opening a world.

namespace {

// A file of an older format is converted into a copy the author names: as
// version 2 first, as version 3.0 when it is not of version 2. 0 with the
// copy open in the record's world and the record naming it; cancels give
// 1223 quietly; other errors are reported here (-1: already reported).
ErrorCode open_convert_older(PieceRecord* record, int32_t library, const char* display, int32_t* converted) {
  const uint16_t world = record->file_number;
  XvRequest request;
  request.spec = record->spec;
  request.world = world;
  const int32_t type = library ? XV_TYPE_LIBRARY : XV_TYPE_PIECE;
  int32_t failed = 0;
  ErrorCode error = xv_convert_file(&request, display, type, &failed);
  if (error == ERR_FORMAT_TOO_NEW) {
    // The request has been through the first converter, so its world is set again before the
    // second one uses it.
    request.world = world;
    int32_t not_cancelled = 1;
    error = qz3_convert_file(&request, display, type, &not_cancelled);
  }
  // Both outcomes leave the record with the slot it came in with, whatever the converters did to
  // the request's world.
  record->file_number = world;
  if (!error) {
    fspglue_assign_spec(record->spec, request.destination);
    fspglue_free_spec(request.destination);
    if (converted) *converted = 1;
    return 0;
  }
  // A failed or cancelled conversion may already have named a destination. It belongs to this
  // function and is freed here, as it is on success above.
  if (request.destination) fspglue_free_spec(request.destination);
  // The two cancel codes are folded into one, so callers test only ERR_USER_CANCELLED.
  if (error == ERR_CANCELLED || error == ERR_USER_CANCELLED) return ERR_USER_CANCELLED;
  if (error != -1) open_report(library, error, display);
  return error;
}

}  // namespace

// Opens record->spec in the slot given by record->file_number. Each pass of the loop tries one way
// of opening. A pass that must give up writing clears writable and goes round again, and since
// writable is never set back to true, the loop ends. Nonzero convert asks for a read-only opening
// and so switches off the write-related questions. A file that does not exist returns 2 without an
// alert.
ErrorCode open_open_world(PieceRecord* record, int32_t library, int32_t convert, const char* name,
                          int32_t* converted, int32_t* other_platform) {
  if (!record || !record->spec || fs_file_exists(record->spec) != 1) return 2;
  SpecRoot* spec = record->spec;
  const std::string display = name ? name : open_file_name_of(spec);
  record->path_code = open_path_code(spec);
  const uint16_t world = record->file_number;
  const bool wanted_writable = !convert;
  bool writable = wanted_writable && !fs_write_protected(spec);
  bool retried_read_only = false;
  bool chose_read_only = false;
  const uint32_t kind = library ? VERSION_KIND_LIBRARY : VERSION_KIND_PIECE;
  // Common end of a failed opening: report, close what was opened, then put the slot number back,
  // since it may have been cleared on the way. The record's spec is left for the caller to free.
  auto fail = [&](ErrorCode error) {
    open_report(library, error, display.c_str());
    open_close_world_of(record);
    record->file_number = world;
    return error;
  };
  for (;;) {
    // Another instance with the file open refuses a read-write opening;
    // one writing it refuses any. The author may choose to open read-only
    // rather than wait for an instance that does not answer.
    int32_t read_only_chosen = 0;
    if (int32_t in_use = fs_file_in_use(spec, writable ? 1 : 0, &read_only_chosen)) return fail(in_use);
    // The choice matters only while writing is still wanted. chose_read_only then keeps the
    // read-only warning below from asking the author the same thing again.
    if (read_only_chosen && writable) {
      writable = false;
      chose_read_only = true;
    }
    ErrorCode error = rmhnd_open_file(spec, world, writable ? RMHND_OPEN_WRITABLE | RMHND_OPEN_WRITE_THROUGH : 0,
                                      version_stamp_handler, kind, 0);
    bool disk_full = false;
    // With the number at 0, the close inside fail is not directed at this slot. fail restores the
    // number afterwards.
    if (error == ERR_OLD_FORMAT_UNCONVERTIBLE) record->file_number = 0;
    if (error == kOpenAccessDenied && writable) {
      // A file the host lets us read but not write opens read-only.
      writable = false;
      error = rmhnd_open_file(spec, world, 0, version_stamp_handler, kind, 0);
    } else if (error == ERR_DISK_FULL && writable) {
      // The file is opened read-only so that the rest of the checks can run, and disk_full makes
      // the space alert below appear whatever the measured free space is.
      disk_full = true;
      error = rmhnd_open_file(spec, world, 0, version_stamp_handler, kind, 0);
      writable = false;
    }
    if (error == ERR_OTHER_BYTE_ORDER) {
      record->creating = 1;
      bool reported = false;
      error = swap_convert_file(record, library ? SWAPFILE_LIBRARY : SWAPFILE_PIECE, &reported);
      if (!error) {
        if (other_platform) *other_platform = 1;
        return 0;
      }
      if (reported) return fail(error);
      open_close_world_of(record);
      return error;
    }
    // Cleared on each pass. Past this point only open_convert_older sets it.
    if (converted) *converted = 0;
    if (error == ERR_FORMAT_TOO_OLD) {
      // The old file is closed and the slot number restored before converting, because the
      // converted copy is to be opened in the same slot.
      open_close_world_of(record);
      record->file_number = world;
      return open_convert_older(record, library, display.c_str(), converted);
    }
    // A damaged file is reported, and returned to the caller, as ERR_FORMAT_TOO_OLD. This test
    // comes after the conversion branch, so it does not start a conversion.
    if (error == ERR_FILE_DAMAGED) return fail(ERR_FORMAT_TOO_OLD);
    if (error) {
      // A library gets one more try, read-only, when writing failed for a reason other than a file
      // not found. Clearing writable makes this branch impossible on the next pass, so a second
      // failure is reported. A piece is not retried.
      if (library && writable && !open_is_not_found(error)) {
        record->file_number = world;
        writable = false;
        retried_read_only = true;
        continue;
      }
      return fail(error);
    }
    // Room to work in: memory first, then the volume for editing.
    if (mem32_avail_memory() < static_cast<uint64_t>(OPEN_MINIMUM_MEMORY)) {
      message_alert(ALERT_FILE_CANNOT_BE_OPENED, kOpenNoMemory, display.c_str());
      open_close_world_of(record);
      return ERR_OUT_OF_MEMORY;
    }
    // Space matters only if the caller wanted to edit. A library that has already fallen back to
    // read-only is not asked about it.
    if (wanted_writable && !retried_read_only) {
      const int64_t free_bytes = open_free_disk(spec);
      // A negative free_bytes does not count as too little, so a volume whose space could not be
      // measured raises no alert on that ground.
      if (disk_full || (writable && free_bytes >= 0 && free_bytes < OPEN_MINIMUM_DISK)) {
        char drive[kOpenPathText] = {};
        fspglue_get_drive_root(spec, drive, sizeof drive);
        const int32_t answer = message_alert(ALERT_NO_SPACE_TO_OPEN, ppath_to_display(drive).c_str());
        // The file is closed for either answer: refusal returns ERR_DISK_FULL, and consent opens
        // it afresh read-only. On that pass writable and disk_full are both false, so the alert
        // does not repeat.
        open_close_world_of(record);
        if (answer != kOpenButtonFirst) return ERR_DISK_FULL;
        writable = false;
        chose_read_only = true;
        continue;
      }
    }
    // At most one of the two read-only warnings appears. The second one is for a file found
    // write-protected or refused with access denied, and is skipped when the author already chose
    // read-only in an earlier question.
    if (retried_read_only) {
      if (message_alert(ALERT_READ_ONLY_WARNING, kOpenReadOnlyByOther, display.c_str()) != kOpenButtonFirst) {
        open_close_world_of(record);
        return ERR_USER_CANCELLED;
      }
    } else if (wanted_writable && !writable && !chose_read_only) {
      if (message_alert(ALERT_READ_ONLY_WARNING, kOpenReadOnlyLocked, display.c_str()) != kOpenButtonFirst) {
        open_close_world_of(record);
        return kOpenAccessDenied;
      }
    }
    // The world is set up only after every question is answered, so a refusal above has just the
    // opened file to close.
    if (ErrorCode opened = ndworld_open_or_create(world, library)) return fail(opened);
    open_warn_removable_drive(spec);
    // Libraries stay out of the recent-files menu.
    if (!library) nmenu_update_recent_files(spec);
    return 0;
  }
}

// ---------------------------------------------------------------------------
// Opening the current piece.

namespace {

// The root gets the file's button-style reference when it has none.
void open_mark_button_styles(uint16_t style_word) {
  const NodeId root = ndworld_node(kOpenPieceWorld, NODE_ROOT);
  uint16_t length = 0;
  // An existing reference is kept, whatever it holds, so reopening a piece does not overwrite it.
  if (ndgroup_find_prop(root, NODE_PROP_BUTTON_STYLE, &length)) return;
  // The style word is stored low byte first, followed by the world number and a zero. Style word
  // 0x1234 gives 34 12 01 00, and the 0 passed by open_open_file gives 00 00 01 00.
  uint8_t value[4] = {static_cast<uint8_t>(style_word), static_cast<uint8_t>(style_word >> 8), kOpenPieceWorld, 0};
  ndgroup_set_prop(root, NODE_PROP_BUTTON_STYLE, value, sizeof value);
}

// Replaces the record's file name with a copy of spec (spec may be the
// record's own).
void open_take_spec(PieceRecord* record, SpecRoot* spec) {
  // The copy is made before the old spec is freed. In the other order, passing the record's own
  // spec would copy freed memory. The caller keeps its spec and must still free it.
  SpecRoot* copy = spec ? fspglue_copy_spec(spec) : nullptr;
  if (record->spec) fspglue_free_spec(record->spec);
  record->spec = copy;
}

void open_take_records_spec(PieceRecord* record, SpecRoot* spec) {
  // Same order as open_take_spec, for the same reason: the argument may be the spec that is about
  // to be freed.
  SpecRoot* copy = spec ? fspglue_copy_spec(spec) : nullptr;
  if (record->records_spec) fspglue_free_spec(record->records_spec);
  record->records_spec = copy;
}

// The records file name: the piece's own, in the records folder.
ErrorCode open_name_records_file(PieceRecord* piece) {
  char name[kOpenPathText] = {};
  if (ErrorCode error = fspglue_get_file_name(piece->spec, name, sizeof name)) return error;
  // This call is expected to give the record its records spec, and the next line checks that it
  // did. Only then can the piece's file name be put into it.
  ex_set_records_file();
  if (!piece->records_spec) return ERR_OUT_OF_MEMORY;
  if (ErrorCode error = fspglue_set_file_name(piece->records_spec, name)) return error;
  exrec_set_piece_file_type(piece->records_spec);
  return 0;
}

// The user records of a newly opened piece: resumed or restarted from its
// records file, else fresh. 0 or the error that ends the opening.
ErrorCode open_start_records(PieceRecord* piece, SpecRoot* records_spec, int32_t flags, bool* skipped) {
  *skipped = false;
  if (records_spec) {
    // A records file handed in by the caller is used as it is. Otherwise the name is derived from
    // the piece, and the errors let through here return 0, so the piece opens although no run was
    // started.
    open_take_records_spec(piece, records_spec);
  } else if (ErrorCode error = open_name_records_file(piece)) {
    return error == 3 || error == ERR_FORMAT_TOO_OLD || error == ERR_MISSING_RECORD ? 0 : error;
  }
  ErrorCode error = 0;
  // Holding the mouse button down during opening skips the old records. It works only when the
  // caller named no records file. The made-up cancel error leads into the same path as a failed
  // start, which deletes the file and makes fresh records.
  if (!records_spec && open_is_mouse_button_down()) {
    *skipped = true;
    error = ERR_USER_CANCELLED;
  } else {
    error = ex_start_run(piece->records_spec, flags & OPEN_RESTART);
  }
  if (!error) return 0;
  // The run is stopped before its file is deleted and replaced.
  ex_stop_run();
  if (piece->records_spec) fs_delete_file(piece->records_spec);
  // Without the resume attribute on the root, the fresh records are created with no file name.
  // With it they go into the piece's records file again.
  const bool keep_file = node_get_attr(ndworld_node(kOpenPieceWorld, NODE_ROOT), NODE_ATTR_RESUME) != 0;
  error = ex_create_records(keep_file ? piece->records_spec : nullptr);
  if (error == 3 || error == ERR_FORMAT_TOO_OLD || error == ERR_MISSING_RECORD) return 0;
  return error;
}

// The piece's windows and tools once it is open.
void open_restore_workplace(PieceRecord* piece, int32_t flags, bool records_skipped, bool was_converted) {
  wndpt_set_classic_metrics();
  init_load_quicktime();
  const bool for_running = (flags & OPEN_FOR_RUNNING) != 0;
  // When opening for running, the windows are placed relative to the presentation window.
  // Otherwise 0 is passed.
  const WindowId behind = for_running ? sim_get_window() : 0;
  // Before the maps open: an empty top map then takes the paste marker.
  mark_load();
  wind_a_reopen_windows(records_skipped ? 0 : 1, !was_converted || for_running ? 1 : 0, behind);
  tbattrib_load_defaults();
  hypertxt_load_ignored_words(kOpenPieceWorld);
  const NodeId root = ndworld_node(kOpenPieceWorld, NODE_ROOT);
  // Reopening the saved windows may leave no map of the root, so one is opened here. This must
  // come before the front map is chosen on the next line.
  if (!wnd_find(kOpenMapKind, static_cast<int32_t>(root))) wind_a_open(kOpenMapKind, static_cast<int32_t>(root), nullptr);
  clwnd_set_front_map(wnd_find_kind(kOpenMapKind));
  if (for_running) dispobj_set_background(color_get_background());
  color_forget_piece_palette();
  // The resume icon runs last, once windows, defaults and palette are in place, and only if a
  // presentation window exists and the caller did not ask to skip it.
  if (sim_get_window() && !(flags & OPEN_SKIP_RESUME)) exkernel_run_resume_icon();
  (void)piece;
}

}  // namespace

// Opens a file as the current piece in four stages: the world, the plugins, the user records, then
// the windows. Both specs are copied, so the caller keeps ownership. The caller closes any earlier
// piece first, as open_open_file_dialog does. Returns 0 or the error, with the record closed again
// on failure.
ErrorCode open_open_file(SpecRoot* spec, SpecRoot* records_spec, int32_t flags) {
  if (!spec) return ERR_INVALID_ARGUMENT;
  PieceRecord* piece = &g_current_piece;
  waitcurs_start();
  open_take_spec(piece, spec);
  piece->converted = 0;
  bool saved_conversion = false;
  ErrorCode error = 0;
  int32_t was_converted = 0;
  std::string display;
  // Runs once for an ordinary piece and twice for one converted from an older format or another
  // platform. If the saved file still asks for conversion on the second pass, the opening ends as
  // cancelled instead of looping.
  for (;;) {
    piece->creating = 0;
    piece->file_number = kOpenPieceWorld;
    display = open_file_name_of(piece->spec);
    int32_t other_platform = 0;
    was_converted = 0;
    error = open_open_world(piece, 0, 0, display.c_str(), &was_converted, &other_platform);
    if (error) break;
    piece->opened = 1;
    clib_reopen_libraries(kOpenPieceWorld);
    open_mark_button_styles(0);
    if (!(was_converted || other_platform)) break;
    if (saved_conversion) {
      error = ERR_USER_CANCELLED;
      break;
    }
    // A converted file is saved and opened again as an ordinary piece.
    error = save_save_world(kOpenPieceWorld, 1, 0, 0, 0);
    if (error) break;
    // The name is copied before the record is closed, so that it does not depend on what the close
    // leaves in the record. open_take_spec makes its own copy, and this one is then freed.
    SpecRoot* converted_file = fspglue_copy_spec(piece->spec);
    close_piece_record(piece);
    open_take_spec(piece, converted_file);
    if (converted_file) fspglue_free_spec(converted_file);
    // Set after the close and kept through the second pass, where was_converted is 0 again. The
    // stages below read this field to know that the file is a converted copy.
    piece->converted = 1;
    saved_conversion = true;
  }
  bool skipped = false;
  if (!error) {
    fx_refresh_plugins();
    error = open_start_records(piece, records_spec, flags, &skipped);
  }
  if (!error) {
    open_restore_workplace(piece, flags, skipped, piece->converted != 0);
    // An author who does not accept the font check ends the opening. The piece is closed first,
    // then the converted copy is deleted, since it was made only for this opening. Its name must
    // be copied before the close. Returning here keeps the error path below from closing the piece
    // a second time.
    if (!(flags & OPEN_FOR_RUNNING) && !txtfname_check_fonts()) {
      SpecRoot* converted_copy = piece->converted ? fspglue_copy_spec(piece->spec) : nullptr;
      close_piece_now();
      if (converted_copy) {
        fs_delete_file(converted_copy);
        fspglue_free_spec(converted_copy);
      }
      waitcurs_stop();
      return ERR_USER_CANCELLED;
    }
  }
  if (error) {
    // Read before the record is closed. open_open_world reports its own failures, so the alert
    // here is for errors after the world was open, such as a failed save or failed records. A
    // cancel stays quiet.
    const bool opened = piece->opened != 0;
    ex_stop_run();
    close_piece_record(piece);
    if (opened && error != ERR_USER_CANCELLED) {
      message_alert(ALERT_FILE_CANNOT_BE_OPENED, kOpenCannotOpen, display.c_str(), oserr_get_text(error));
    }
  }
  waitcurs_stop();
  return error;
}

void open_report_cannot_open(SpecRoot* spec, ErrorCode error) {
  message_alert(ALERT_FILE_CANNOT_BE_OPENED, kOpenCannotOpen, open_file_name_of(spec).c_str(), oserr_get_text(error));
}

// Opens with no flags and no given records file, so the records name is derived from the piece.
// The result is turned round: 1 for success, 0 for an error.
int32_t open_reopen(SpecRoot* spec) {
  ex_set_records_file();
  return open_open_file(spec, nullptr, 0) == 0 ? 1 : 0;
}

void open_open_file_dialog() {
  if (!close_current_piece(0)) return;
  // A failed opening brings the dialog back, so the author can pick another file. The loop ends
  // when a file opens or the dialog returns without one. The current piece is closed before the
  // dialog appears, so cancelling leaves no piece open.
  for (;;) {
    SpecRoot* spec = nullptr;
    FileDialogRequest request{};
    request.template_id = 1000;
    request.filter_index = 7;
    request.folder_key = 1;
    request.result = &spec;
    if (stdfil_get_open_file(&request, nullptr, 0) != 1 || !spec) return;
    const int32_t opened = open_reopen(spec);
    if (opened) nmenu_update_recent_files(spec);
    fspglue_free_spec(spec);
    if (opened) return;
  }
}

// ---------------------------------------------------------------------------
// New pieces.

ErrorCode open_init_new_piece(PieceRecord* record, int32_t skip_records) {
  const int32_t world = record->file_number;
  const NodeId root = ndworld_node(world, NODE_ROOT);
  // A nonzero creating field means the world's defaults are not set here.
  if (!record->creating) open_set_new_world_defaults(world);
  // Skipping the records also skips the ignored words and the highlight attribute set at the end.
  if (skip_records) return 0;
  ErrorCode error = 0;
  if (!record->records_spec) ex_set_records_file();
  char name[kOpenPathText] = {};
  if (!record->records_spec) {
    error = ERR_OUT_OF_MEMORY;
  } else if (fspglue_get_file_name(record->spec, name, sizeof name) == 0) {
    fspglue_set_file_name(record->records_spec, name);
  }
  if (!error) {
    exrec_set_piece_file_type(record->records_spec);
    const ErrorCode deleted = fs_delete_file(record->records_spec);
    // Results 2 and 3 of the delete do not stop the creation. Any other error does, since the old
    // file would still be in the way.
    if (deleted && deleted != 2 && deleted != 3) error = deleted;
  }
  if (!error) error = ex_create_records(record->records_spec);
  if (error) {
    message_alert(ALERT_FILE_CANNOT_BE_OPENED, kOpenCannotMakeRecords, oserr_get_text(error));
    ex_stop_run();
    if (record->records_spec) fs_delete_file(record->records_spec);
    // The record is closed here on failure, which is why open_create_piece returns this error
    // without closing it again.
    close_piece_record(record);
    return error;
  }
  hypertxt_load_ignored_words(world);
  node_set_attr(root, NODE_ATTR_HIGHLIGHT_FOUND_WORDS, 1);
  return 0;
}

ErrorCode open_create_piece(SpecRoot* spec) {
  PieceRecord* piece = &g_current_piece;
  // Without a spec the piece gets a temporary file and is marked untitled below. The new spec is
  // made before the old one is freed, so running out of memory leaves the record as it was, and
  // the record's own spec may be passed in.
  SpecRoot* file = spec ? fspglue_copy_spec(spec) : fspglue_new_temp_spec();
  if (!file) return ERR_OUT_OF_MEMORY;
  if (piece->spec) fspglue_free_spec(piece->spec);
  piece->spec = file;
  piece->file_number = kOpenPieceWorld;
  piece->converted = 0;
  ErrorCode error = open_create_file(piece, OPEN_TYPE_PIECE);
  if (error) {
    close_piece_record(piece);
    return error;
  }
  piece->opened = 1;
  ndworld_set_new(kOpenPieceWorld, 1);
  if (!spec) ndworld_set_untitled(kOpenPieceWorld, 1);
  if ((error = open_init_new_piece(piece, 0))) return error;
  // Setting the defaults and attributes may have marked the world as changed. Clearing the mark
  // last keeps an untouched new piece from counting as edited.
  ndworld_set_dirty(kOpenPieceWorld, 0);
  open_ensure_quicktime();
  return 0;
}

void open_new_piece() {
  if (!close_current_piece(0)) return;
  waitcurs_start();
  oleobj_reset();
  ex_set_records_file();
  if (open_create_piece(nullptr) == 0) {
    wind_a_open(kOpenMapKind, static_cast<int32_t>(ndworld_node(kOpenPieceWorld, NODE_ROOT)), nullptr);
    tbattrib_init_defaults();
  }
  waitcurs_stop();
}

// ---------------------------------------------------------------------------
// Finding files and library worlds.

namespace {

// The first world slot with neither a world nor a record file in it.
int32_t open_free_world_slot() {
  // Both tests are needed, since a slot may hold a record file with no world open, or the reverse.
  // 0 means that no slot is free.
  for (int32_t w = 2; w <= NDWORLD_COUNT; ++w) {
    if (!ndworld_is_open(w) && !rmhnd_slot(w)) return w;
  }
  return 0;
}

// The folders of the SearchPath variable, in order (";" separates them).
std::vector<std::string> open_search_folders() {
  ScriptValue value;
  sysvar_get_value(0, kOpenSearchPathVariable, 0, &value);
  std::string text;
  // A value that is not a string leaves the text empty, which gives an empty list. The characters
  // are copied before the value is unlocked and freed.
  if (value.type == EVAL_TYPE_STRING) {
    const char* chars = exvar_lock_value_text(&value);
    if (chars) text = chars;
    exvar_unlock_value_text(&value);
  }
  eval_free_value(&value);
  std::vector<std::string> folders;
  size_t start = 0;
  // Using <= lets the part after a last ";" be looked at as well; empty parts are dropped. For "A;
  // B ;" the parts are "A", " B " and "", which gives the folders "A" and "B", and start then
  // reaches 7, past the length of 6.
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

// The same name in another folder, when a file is there.
SpecRoot* open_found_in(SpecRoot* base, const char* name) {
  // The base spec is left unchanged. A result that is not null belongs to the caller.
  SpecRoot* candidate = fspglue_copy_spec(base);
  if (!candidate) return nullptr;
  if (fspglue_set_file_name(candidate, name) == 0 && fs_file_exists(candidate) == 1) return candidate;
  fspglue_free_spec(candidate);
  return nullptr;
}

}  // namespace

namespace {

// Looks in the places in order; *out set when found.
int32_t open_search_places(SpecRoot* spec, SpecRoot* piece_spec, SpecRoot** out) {
  // The spec as given wins over every other place. After it come the SearchPath folders, the
  // piece's folder and the standard folders, and the first hit ends the search. A failed copy is
  // returned as 2, like a file not found.
  if (fs_file_exists(spec) == 1) {
    *out = fspglue_copy_spec(spec);
    return *out ? 0 : 2;
  }
  char name[kOpenPathText] = {};
  if (fspglue_get_file_name(spec, name, sizeof name) != 0 || !name[0]) return 2;
  for (const std::string& folder : open_search_folders()) {
    SpecRoot* candidate = nullptr;
    if (fspglue_new_spec_from_folder(folder.c_str(), &candidate) == 0 && fspglue_set_file_name(candidate, name) == 0 &&
        fs_file_exists(candidate) == 1) {
      *out = candidate;
      return 0;
    }
    // The candidate may exist although a later step failed, so it is freed before the next folder
    // is tried.
    if (candidate) fspglue_free_spec(candidate);
  }
  // If both are in the same folder, the first test above has already looked there.
  if (piece_spec && !fspglue_same_folder(spec, piece_spec)) {
    if ((*out = open_found_in(piece_spec, name))) return 0;
  }
  // The standard folders: the piece's, the program's, Windows, System.
  SpecRoot* found = nullptr;
  if (fs_search_file(spec, &found) == 1 && found) {
    *out = found;
    return 0;
  }
  if (found) fspglue_free_spec(found);
  return 2;
}

}  // namespace

// Returns 0 with *out set to a spec the caller must free, or 2 with *out null.
int32_t open_search_file(SpecRoot* spec, SpecRoot** out) {
  if (!out) return 2;
  *out = nullptr;
  if (!spec) return 2;
  // A name relative to a folder is taken from the piece's folder; the
  // process's current folder is the same afterwards.
  const PieceRecord& piece = g_current_piece;
  SpecRoot* piece_spec = piece.spec && piece.file_number ? piece.spec : nullptr;
  std::string current;
  // The steps run in this order so that the folder changes only once the old one is known. If
  // either step fails, the search still runs from the current folder and nothing is restored
  // afterwards.
  const bool moved = piece_spec && phostfile_get_current_folder(&current) == 0 && fs_set_current_folder(piece_spec) == 0;
  const int32_t result = open_search_places(spec, piece_spec, out);
  if (moved) phostfile_set_current_folder(current.c_str());
  return result;
}

// Finds a library through open_search_file and opens it in the first free slot. The outputs are
// cleared first, so a failure leaves 0 and null in them. With opened given, the caller receives
// the spec of the file really opened, which may be a converted copy in another place, and must
// free it.
ErrorCode open_open_library_world(FileSpecList* locations, int32_t writable, int32_t, const char* name,
                                  int32_t* world, SpecRoot** opened) {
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
  // The search result is a spec of its own, so the given one can go whether or not the search
  // succeeded.
  fspglue_free_spec(given);
  if (searched != 0) return 2;  // not found
  const int32_t slot = open_free_world_slot();
  if (!slot) {
    fspglue_free_spec(found);
    return ERR_TOO_MANY_ITEMS;
  }
  PieceRecord record{};
  record.spec = found;
  record.file_number = static_cast<uint16_t>(slot);
  int32_t converted = 0, other_platform = 0;
  const std::string display = name && name[0] ? name : open_file_name_of(found);
  // open_open_world takes the opposite sense, so a writable request becomes convert 0. The 1
  // before it marks a library, which brings the quiet not-found case and the read-only retry.
  ErrorCode error = open_open_world(&record, 1, writable ? 0 : 1, display.c_str(), &converted, &other_platform);
  if (error) {
    if (record.spec) fspglue_free_spec(record.spec);
    return error;
  }
  ndworld_set_library(slot, 1);
  if (world) *world = slot;
  // Ownership of the spec passes to the caller when it asked for it. Otherwise it is freed here,
  // because the local record ends with this function.
  if (opened) {
    *opened = record.spec;
  } else if (record.spec) {
    fspglue_free_spec(record.spec);
  }
  return 0;
}

ErrorCode open_create_world(SpecRoot* spec, int32_t library, int32_t* world) {
  if (world) *world = 0;
  const int32_t slot = open_free_world_slot();
  if (!slot) return ERR_TOO_MANY_ITEMS;
  PieceRecord record{};
  // The spec is borrowed: it is not freed here on success or failure, so it stays the caller's.
  record.spec = spec;
  record.file_number = static_cast<uint16_t>(slot);
  if (ErrorCode error = open_create_file(&record, library ? OPEN_TYPE_LIBRARY : OPEN_TYPE_PIECE)) return error;
  if (library) ndworld_set_library(slot, 1);
  ndworld_set_new(slot, 1);
  if (world) *world = slot;
  return 0;
}

void open_make_file_name(SpecRoot* spec, int32_t type, char* out, int32_t size) {
  if (!out || size <= 0) return;
  out[0] = '\0';
  // The index is an offset from STR_PIECE_EXTENSION in the string resources. A library takes the
  // string 12 places after it, and an unlisted type takes the piece's own extension.
  int index = 0;
  switch (type) {
    case OPEN_TYPE_LIBRARY: index = 12; break;
    case OPEN_TYPE_MODEL: index = 3; break;
    case 3: index = 11; break;
    case OPEN_TYPE_PACKAGED: index = 13; break;
    default: index = 0; break;
  }
  char base[261] = {};
  if (!spec || fspglue_get_base_name(spec, base, sizeof base) != 0) return;
  const char* extension = pres_find_string(static_cast<uint16_t>(STR_PIECE_EXTENSION + index));
  // A name too long for the buffer is cut and still terminated: base "shapes" with extension "abc"
  // and size 8 gives "shapes.". If the extension string is not found, the name also ends at the
  // dot. Without a base name, out stays empty.
  std::snprintf(out, static_cast<size_t>(size), "%s.%s", base, extension ? extension : "");
}
