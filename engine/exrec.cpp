// The user-records store; see exrec.h.
//
// The store is a plain record file of the record store in slot 23 (not a
// world: its record 1 is the modules' PropList, not a world header). A
// memory-only store is the record store's slot without a file: its records
// stay unwritten in the record cache, which never evicts them.
#include "engine/exrec.h"

#include <string>

#include "core/curpiece.h"
#include "core/fgroup.h"
#include "core/fs.h"
#include "core/fspglue.h"
#include "core/mem32.h"
#include "core/oserr.h"
#include "core/record.h"
#include "core/rmhnd.h"
#include "engine/exfsp.h"
#include "engine/hooks.h"
#include "platform/pres.h"
#include "resources/alertids.h"

namespace {

constexpr int32_t kExrecRecordsExtension = 1474;  // "rec"
constexpr uint16_t kExrecFirstOwnRecord = 2;
constexpr int32_t kExrecPathSize = 261;

uint16_t g_exrec_world = 0;
SpecRoot* g_exrec_spec = nullptr;
bool g_exrec_open = false;  // slot 23 holds this module's store
std::string g_exrec_jump_folder;  // with its final separator; empty: none

void exrec_no_report(int32_t, const char*) {}
ExrecProblemReporter g_exrec_reporter = exrec_no_report;

RecordKey exrec_key(int32_t n) { return rmfmt_key(EXREC_SLOT, static_cast<uint32_t>(n)); }

// After every access: a failure that the record store noted is a system
// problem of the run. Passes the answer through.
template <typename T>
T exrec_checked(T answer) {
  if (ErrorCode error = record_last_error()) g_exrec_reporter(ALERT_SYSTEM_PROBLEM, oserr_get_text(error));
  return answer;
}

// The extension and file type of records files, "rec".
TypeCode exrec_type_code() {
  const char* extension = pres_find_string(kExrecRecordsExtension);
  return fspglue_pack_type_code(nullptr, extension ? extension : "");
}

bool exrec_has_file(int32_t slot) {
  const OpenFileRef file = rmhnd_get_handle(slot);
  return file.handle != 0 || file.kind != 0;
}

// Errors of the record store that say the file is not a records file it
// can use (damaged, of another kind, of another version): such a file is
// made again. Every other failure leaves the file alone.
bool exrec_file_unusable(ErrorCode error) { return error >= ERR_FILE_DAMAGED && error < ERR_UNKNOWN_IMPORT_FORMAT; }

ErrorCode exrec_open_slot(SpecRoot* spec) {
  return rmhnd_open_file(spec, EXREC_SLOT, RMHND_OPEN_WRITABLE, version_stamp_handler, EXREC_KIND, 1);
}

// The store becomes the open records store of the run, named by the given file name.
ErrorCode exrec_opened(SpecRoot* spec) {
  g_exrec_open = true;
  exrec_set_records_world(EXREC_SLOT, spec);
  return record_set_last_error(0);
}

struct ExrecReplace {
  SpecRoot* temp;
  SpecRoot* target;
};

ErrorCode exrec_replace_target(void* data) {
  auto* r = static_cast<ExrecReplace*>(data);
  return fs_replace_file(r->temp, r->target);
}

// Writes the store as a new file at target: into a temporary file beside
// it, which takes the target's place only when it is whole; the store then
// goes on in it. A failure leaves any earlier target and no temporary file.
ErrorCode exrec_write_new_file(SpecRoot* target) {
  if (fs_file_in_use(target, 1) == FS_IN_USE) return FS_IN_USE;
  if (ErrorCode error = fs_create_folders(target)) return error;
  SpecRoot* temp = nullptr;
  if (ErrorCode error = fs_make_temp_beside(target, &temp)) return error;
  ErrorCode error = 0;
  OpenFileRef file = fs_open_file(temp, FS_MODE_READ_WRITE);
  if (file.handle == 0 && file.kind == 0) {
    error = fs_take_last_error();
    if (!error) error = ERR_INVALID_ARGUMENT;
  } else {
    ExrecReplace replace{temp, target};
    error = rmhnd_copy_and_switch(EXREC_SLOT, file, 1, exrec_replace_target, &replace);
    if (error) fs_close_file(file);  // on success the slot owns it
  }
  if (error) fs_delete_file(temp);
  fspglue_free_spec(temp);
  return error;
}

}  // namespace

void exrec_set_problem_reporter(ExrecProblemReporter reporter) {
  g_exrec_reporter = reporter ? reporter : exrec_no_report;
}

ErrorCode exrec_open(SpecRoot* spec) {
  exrec_close();
  record_set_last_error(0);
  if (!spec) {
    if (ErrorCode error = exrec_open_slot(nullptr)) return exrec_checked(error);
    return exrec_opened(nullptr);
  }
  if (fs_file_in_use(spec, 0) == FS_IN_USE) return EXREC_ERR_IN_USE;
  if (fspglue_free_disk_bytes(spec) < EXREC_MIN_FREE_BYTES) {
    return fs_probe_volume(spec) ? ERR_DISK_FULL : ERR_USER_CANCELLED;
  }
  ErrorCode error = exrec_open_slot(spec);
  if (exrec_file_unusable(error)) {
    // Records that cannot be read are lost; the run starts afresh in a new
    // file of the same name.
    fs_delete_file(spec);
    fs_take_last_error();
    error = exrec_open_slot(spec);
  }
  if (!error) return exrec_opened(spec);
  // The file is kept for a later run (it may hold a learner's records that
  // a passing fault hides); this run goes on without it.
  exrec_checked(error);
  if (ErrorCode memory = exrec_open_slot(nullptr)) return exrec_checked(memory);
  return exrec_opened(spec);
}

void exrec_close() {
  if (!g_exrec_open) return;
  g_exrec_open = false;
  exrec_set_records_world(0, nullptr);
  if (rmhnd_slot(EXREC_SLOT)) exrec_checked(rmhnd_close_file(EXREC_SLOT));
}

bool exrec_is_open() { return g_exrec_open && rmhnd_slot(EXREC_SLOT) != nullptr; }

int32_t exrec_is_memory_only() { return exrec_is_open() && !exrec_has_file(EXREC_SLOT) ? 1 : 0; }

int32_t exrec_new_record_id() {
  if (!exrec_is_open()) return 0;
  return exrec_checked(static_cast<int32_t>(record_new_id(exrec_key(kExrecFirstOwnRecord))));
}

MemHandle exrec_load(int32_t n) {
  if (!exrec_is_open()) return 0;
  return exrec_checked(record_load(exrec_key(n)));
}

void exrec_release(int32_t n) {
  if (exrec_is_open()) record_release(exrec_key(n), 0);
}

ErrorCode exrec_write(int32_t n, const void* block, int32_t size) {
  if (!exrec_is_open()) return ERR_INVALID_ARGUMENT;
  if (!block) return exrec_checked(record_write(exrec_key(n), 0, 0));
  if (size < 0) return ERR_INVALID_ARGUMENT;
  MemHandle copy = mem32_new_copy(block, size);
  if (!copy) return exrec_checked(record_set_last_error(ERR_OUT_OF_MEMORY));
  ErrorCode error = record_write(exrec_key(n), copy, size);
  if (error) {
    pmem_free(copy);
  } else {
    record_release(exrec_key(n), 0);
  }
  return exrec_checked(error);
}

int32_t exrec_get_field(int32_t n, uint16_t tag, void* buffer, int32_t size) {
  if (!exrec_is_open() || size < 0) return 0;
  return exrec_checked(static_cast<int32_t>(fg_get_block(exrec_key(n), tag, buffer, static_cast<uint32_t>(size))));
}

ErrorCode exrec_put_field(int32_t n, uint16_t tag, const void* data, int32_t size) {
  if (!exrec_is_open() || size < 0) return ERR_INVALID_ARGUMENT;
  return exrec_checked(fg_put_block(exrec_key(n), tag, data, static_cast<uint32_t>(size)));
}

uint8_t* exrec_lock_field(int32_t n, uint16_t tag, uint16_t* length) {
  if (length) *length = 0;
  if (!exrec_is_open()) return nullptr;
  return exrec_checked(fg_lock_block(exrec_key(n), tag, length));
}

ErrorCode exrec_unlock_field(int32_t n, int32_t changed, const void* value) {
  if (!exrec_is_open()) return ERR_INVALID_ARGUMENT;
  return exrec_checked(fg_unlock_block(exrec_key(n), changed, value));
}

uint16_t exrec_enumerate(int32_t n, MgroupCallback routine, void* data) {
  if (!exrec_is_open() || !routine) return 0;
  return exrec_checked(fg_enumerate(exrec_key(n), routine, data));
}

ErrorCode exrec_flush() {
  if (!exrec_is_open()) return 0;
  record_set_last_error(0);
  if (!g_exrec_jump_folder.empty() && exrec_is_memory_only()) {
    // The records file's name, in the folder the jump gave.
    SpecRoot* records = curpiece_record()->records_spec;
    if (!records) records = g_exrec_spec;
    SpecRoot* copy = records ? fspglue_copy_spec(records) : nullptr;
    if (!copy) return exrec_checked(record_set_last_error(ERR_OUT_OF_MEMORY));
    ErrorCode error = fspglue_set_folder(copy, g_exrec_jump_folder.c_str());
    if (!error) error = exrec_write_new_file(copy);
    if (!error) {
      if (records != g_exrec_spec) fspglue_assign_spec(records, copy);
      exrec_set_records_world(EXREC_SLOT, copy);
    }
    fspglue_free_spec(copy);
    record_set_last_error(error);
    return exrec_checked(error);
  }
  rmhnd_flush(EXREC_SLOT, RMHND_COMPACT_NONE);
  return exrec_checked(record_last_error());
}

void exrec_set_jump_folder(SpecRoot* spec) {
  g_exrec_jump_folder.clear();
  char folder[kExrecPathSize] = "";
  if (spec && fspglue_get_folder(spec, folder, sizeof folder) == 0) g_exrec_jump_folder = folder;
}

void exrec_set_piece_file_type(SpecRoot* spec) {
  const TypeCode code = exrec_type_code();
  fspglue_set_extension(spec, code);
  fspglue_set_file_type(spec, code);
}

void ex_set_records_file() {
  char folder[kExrecPathSize] = "";
  if (exfsp_records_location(folder, sizeof folder) != 0) return;
  PieceRecord* piece = curpiece_record();
  if (!piece->records_spec) piece->records_spec = fspglue_new_spec();
  if (!piece->records_spec) return;
  fspglue_set_folder(piece->records_spec, folder);
  char name[kExrecPathSize] = "";
  if (piece->spec && fspglue_get_file_name(piece->spec, name, sizeof name) == 0 && name[0]) {
    fspglue_set_file_name(piece->records_spec, name);
    exrec_set_piece_file_type(piece->records_spec);
  } else {
    // No piece yet (start-up): the folder is chosen; the opener names the
    // file.
    fspglue_set_file_type(piece->records_spec, exrec_type_code());
  }
}

uint16_t exrec_records_world(SpecRoot** spec) {
  if (spec) *spec = g_exrec_world ? g_exrec_spec : nullptr;
  return g_exrec_world;
}

int32_t exrec_records_file_missing() {
  return g_exrec_world != 0 && (!rmhnd_slot(g_exrec_world) || !exrec_has_file(g_exrec_world)) ? 1 : 0;
}

void exrec_set_records_world(uint16_t world, SpecRoot* spec) {
  // The holder may be handed in again (a flush naming the store's new
  // file): copy before freeing.
  SpecRoot* copy = world && spec ? fspglue_copy_spec(spec) : nullptr;
  if (g_exrec_spec) fspglue_free_spec(g_exrec_spec);
  g_exrec_spec = copy;
  g_exrec_world = world;
}
