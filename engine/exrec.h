// The user-records store of a running piece: the file beside the piece that
// keeps what must survive between sessions (position, variables, scores),
// opened as record-file slot 23 with the file kind 'WSTU'.
//
// Record 1 is a PropList with one entry per engine module (tag = module
// number, value = its saved-state block) and the 14-byte records stamp under
// tag 10000 (ex.h); the modules' own records are numbered from 2. A store
// made without a file spec lives in memory only (a fresh run of a piece that
// is not set to resume).
//
// Every call that leaves the record store's last error set reports it as a
// system problem (alert 55, once per run, after which nothing is saved).
//
// Invariant: the file name that exrec_records_world hands out is the
// store's own holder, valid until the records world is set again.
#pragma once

#include <cstdint>

#include "core/errcode.h"
#include "platform/pmem.h"

class SpecRoot;

constexpr int32_t EXREC_SLOT = 23;
constexpr uint32_t EXREC_KIND = 0x57535455;  // 'WSTU'
constexpr int32_t EXREC_MODULE_RECORD = 1;
constexpr uint16_t EXREC_STAMP_TAG = 10000;
constexpr int32_t EXREC_MIN_FREE_BYTES = 10240;

// Opens the store: with a spec, 5 when another instance has the file open,
// 112 when the volume has less than 10240 free bytes (1223 when the volume
// does not answer), then opens or creates the file (a file of another kind
// or version, or damaged, is deleted and made again). Without a spec the
// store lives in memory only. Answers the record store's last error.
ErrorCode exrec_open(SpecRoot* spec);
// Closes the store (when open) and forgets it.
void exrec_close();
bool exrec_is_open();
// 1 when the store is open but has no file behind it, else 0.
int32_t exrec_is_memory_only();
// A new record number (from 2) in the store.
int32_t exrec_new_record_id();
// The record's memory handle, locked once, or 0; exrec_release ends it.
MemHandle exrec_load(int32_t n);
void exrec_release(int32_t n);
// Writes the record (a null block deletes it).
ErrorCode exrec_write(int32_t n, const void* block, int32_t size);
// Tagged values in a record that holds a PropList.
int32_t exrec_get_field(int32_t n, uint16_t tag, void* buffer, int32_t size);
ErrorCode exrec_put_field(int32_t n, uint16_t tag, const void* data, int32_t size);
// Walks record n's PropList: routine (tag, value, length, data, changed)
// answers 0 to stop; the record is written back when *changed was set.
// Answers the tag where the walk stopped, 0 when every entry was visited.
using ExrecEntryRoutine = int32_t (*)(uint16_t tag, uint8_t* value, int32_t length, void* data, int32_t* changed);
uint16_t exrec_enumerate(int32_t n, ExrecEntryRoutine routine, void* data);
// Writes the store out: to a new file in the jump folder when one is set and
// the store is memory-only, else in place. Answers the error.
ErrorCode exrec_flush();
// Remembers the folder of the spec for exrec_flush (null clears it).
void exrec_set_jump_folder(SpecRoot* spec);
// Gives the file name the extension and file type of records files ("rec").
void exrec_set_piece_file_type(SpecRoot* spec);
// Sets the records file's spec from the folder rules: key "RecordsLocation"
// in the settings section named after the piece's base name, then in
// section "Directory", else "KV3_DATA\" in the Windows folder; the name is
// the piece's with the extension "rec".
void ex_set_records_file();

// The world number of the current piece's user-records file, 0 when none is
// set; *spec (when given) gets the store's holder of that file's name, or
// null. Saving the piece under a new name moves the records file by
// assigning a new name to that holder.
uint16_t exrec_records_world(SpecRoot** spec);
// 1 when a records world is set but has no open record file, else 0.
int32_t exrec_records_file_missing();
// Sets the records world and a copy of its file's name (world 0: none).
void exrec_set_records_world(uint16_t world, SpecRoot* spec);
