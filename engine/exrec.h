// The user-records store of a running piece: the file beside the piece that
// keeps what must survive between sessions (position, variables, scores),
// opened as record-file slot 23 with the file kind 'WSTU'.
//
// Record 1 is a PropList with one entry per engine module (tag = module
// number, value = its saved-state block) and the 14-byte records stamp under
// tag 10000 (ex.h); the modules' own records are numbered from 2. A store
// made without a file name lives in memory only (a fresh run of a piece that
// is not set to resume); so does a store whose file could not be opened for
// a reason other than damage, which is left as it is on the disk.
//
// Every call that leaves the record store's last error set reports it as a
// system problem (alert 55 with the error's text) through the problem
// reporter; the engine's report shows it once per run, after which nothing
// is saved.
//
// Invariant: the file name that exrec_records_world hands out is the
// store's own holder, valid until the records world is set again.
#pragma once

#include <cstdint>

#include "core/errcode.h"
#include "core/mgroup.h"
#include "core/version.h"
#include "platform/pmem.h"

class SpecRoot;

constexpr int32_t EXREC_SLOT = 23;
constexpr uint32_t EXREC_KIND = VERSION_KIND_USER_RECORDS;  // 'WSTU'
constexpr int32_t EXREC_MODULE_RECORD = 1;
constexpr uint16_t EXREC_STAMP_TAG = 10000;
// Below this many free bytes on its volume a records file is not opened:
// the first save would not fit.
constexpr int32_t EXREC_MIN_FREE_BYTES = 10240;
// The alert of a system problem of the records store.
// exrec_open's answer when another instance has the file open.
constexpr ErrorCode EXREC_ERR_IN_USE = 5;

// Where the store's failures go: (alert, text of the error). The engine sets
// its problem report; the default shows nothing. Null puts the default back.
using ExrecProblemReporter = void (*)(int32_t alert, const char* text);
void exrec_set_problem_reporter(ExrecProblemReporter reporter);

// Opens the store (closing one left open first). Given a file: 5 when
// another instance has the file open; 112 when its volume has less than
// 10240 free bytes (1223 when the volume does not answer); then the file is
// opened, or created when missing. A file that is damaged or of another
// kind or version is deleted and made again; any other failure is reported
// and leaves the file alone, and the store goes on in memory only (0).
// Without a file the store lives in memory only. Answers the record store's
// last error.
ErrorCode exrec_open(SpecRoot* spec);
// Closes the store (when open) and forgets it.
void exrec_close();
bool exrec_is_open();
// 1 when the store is open but has no file behind it, else 0.
int32_t exrec_is_memory_only();
// A new record number (from 2) in the store; 0 when none can be had.
int32_t exrec_new_record_id();
// The record's memory handle, locked once, or 0; exrec_release ends it.
MemHandle exrec_load(int32_t n);
void exrec_release(int32_t n);
// Writes size bytes of block as the record (the caller keeps its block); a
// null block deletes the record.
ErrorCode exrec_write(int32_t n, const void* block, int32_t size);
// Tagged values in a record that holds a PropList: a copy into buffer
// (zero-filled past the value; the bytes copied), a value set (size 0
// deletes it), and a value locked in place (null when missing) until
// exrec_unlock_field, which writes the record back when changed.
int32_t exrec_get_field(int32_t n, uint16_t tag, void* buffer, int32_t size);
ErrorCode exrec_put_field(int32_t n, uint16_t tag, const void* data, int32_t size);
uint8_t* exrec_lock_field(int32_t n, uint16_t tag, uint16_t* length);
ErrorCode exrec_unlock_field(int32_t n, int32_t changed, const void* value);
// Walks record n's PropList in stored order: the routine answers 0 to stop;
// the record is written back when a routine reported a change. Answers the
// tag where the walk stopped, 0 when every entry was visited.
uint16_t exrec_enumerate(int32_t n, MgroupCallback routine, void* data);
// Writes the store out: to a new file in the jump folder when one is set and
// the store is memory-only (the records file's name in that folder, which
// the records file's name then points to; 8 when its copy cannot be made), else
// in place. Answers the error.
ErrorCode exrec_flush();
// Remembers the folder of the given file name for exrec_flush (null
// clears it).
void exrec_set_jump_folder(SpecRoot* spec);
// Gives the file name the extension and file type of records files ("rec").
void exrec_set_piece_file_type(SpecRoot* spec);
// Sets the current piece's records file name (made when the piece record
// has none; the record owns it) from the folder rules: key
// "RecordsLocation" in the settings section named after the piece's base
// name, then in section "Directory", else "KV3_DATA\" in the Windows folder;
// the name is the piece's with the extension "rec".
void ex_set_records_file();

// The world number of the current piece's user-records file, 0 when none is
// set; *spec (when given) gets the store's holder of that file's name, or
// null. Saving the piece under a new name moves the records file by
// assigning a new name to that holder. An open store sets it to slot 23.
uint16_t exrec_records_world(SpecRoot** spec);
// 1 when a records world is set but has no record file open behind it (not
// open, or memory only), else 0.
int32_t exrec_records_file_missing();
// Sets the records world and a copy of its file's name (world 0: none).
void exrec_set_records_world(uint16_t world, SpecRoot* spec);
