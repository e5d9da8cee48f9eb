// The record store's open files: up to 25 record files, each bound to a
// numbered slot, with the header, directory and free holes of each held in
// memory; opening, creating, closing, growing, saving and compacting.
//
// Invariants (crash safety):
// - the header is the commit point: a save writes the records and the
//   directory, flushes them to the disk, then writes the header and flushes
//   again;
// - records written since the last save live only in space the saved state
//   does not use (own space); the space of the saved state is never written
//   until the next header has been committed (unless the slot reuses all
//   space);
// - the directory always goes to fresh space, so the one the file's header
//   names stays intact;
// - closing without saving cuts the file back to its last saved size.
#pragma once

#include <cstdint>

#include "core/errcode.h"
#include "core/fs.h"
#include "core/rmfmt.h"
#include "core/version.h"
#include "platform/pmem.h"

class SpecRoot;
struct RmholeSets;

constexpr int32_t RMHND_SLOT_COUNT = 25;  // slots 1 ... 25

// Slot flags.
constexpr uint16_t RMHND_OPEN = 0x0001;
constexpr uint16_t RMHND_READONLY = 0x0002;
constexpr uint16_t RMHND_MODIFIED = 0x0004;
constexpr uint16_t RMHND_WRITE_THROUGH = 0x0008;
constexpr uint16_t RMHND_SAVED = 0x0010;          // saved since opened: the file time is not restored
constexpr uint16_t RMHND_DIR_RESIZED = 0x0020;
constexpr uint16_t RMHND_WRITE_FIXED = 0x0040;    // write a fixed-index directory at the next save
constexpr uint16_t RMHND_REUSE_ALL = 0x0080;      // every space counts as own

// Open flags.
constexpr int32_t RMHND_OPEN_WRITABLE = 0x01;
constexpr int32_t RMHND_OPEN_WRITE_THROUGH = 0x02;
constexpr int32_t RMHND_OPEN_CREATE = 0x04;
constexpr int32_t RMHND_OPEN_REUSE_ALL = 0x08;

// Compaction modes of a save.
constexpr int32_t RMHND_COMPACT_NONE = 0;
constexpr int32_t RMHND_COMPACT_NEW_SPACE = 1;  // only space beyond the committed size
constexpr int32_t RMHND_COMPACT_WHOLE = 2;      // the whole file; the saved state is not protected

// The state of one open record file. A zeroed slot is closed.
struct RecordFileSlot {
  uint16_t flags;
  int16_t slot;                // 1 ... 25 while open
  OpenFileRef file;            // (0, 0) for a store that lives only in memory
  int32_t committed_size;      // U of the open or of the last save
  int32_t used_end;            // new space is taken here
  uint16_t last_number;        // last directory search (0: none)
  int32_t last_index;
  RecordFileHeader header;
  MemHandle directory;         // 16-byte entries, sorted; or the fixed-index array
  int32_t base;                // B = stamp position + 32
  StampHandler stamp_handler;
  uint32_t stamp_kind;
  int32_t generation;
  RmholeSets* holes;           // the RecordHole list's ordered sets (rmhole)
  int32_t hole_count;
  int32_t block_size;          // allocation unit of the file's volume, at most 4096
  uint64_t file_time;          // last-write time found at open
  int32_t directory_capacity;  // bytes of the directory block
  int32_t directory_high;      // entries numbered 32768 and up (rmdir keeps them last in memory)
  SpecRoot* spec;              // a copy of the disk spec the store was opened with, or null
  // A failed save that could not keep every record whole (memory or the
  // disk failing as well): no later save commits until the store is
  // reopened from its last saved state. 0 normally.
  ErrorCode save_refused;
  // The file's size as its own writes and size changes left it (-1:
  // unknown, asked of the file at the next growth). A disk file grows ahead
  // of the used end in large steps, so that writing many records takes few
  // size changes.
  int64_t file_size;
  // The size the file would have grown to one block at a time: a save cuts
  // a file grown ahead back to it, so that what a save leaves does not
  // depend on the steps.
  int64_t block_end;
  // Every byte from here to the file's end is zero: nothing has been written
  // there since the file last ended at or below it.
  int64_t zero_from;
};

// The slot table (0 unused). Read through rmhnd_slot, which every record
// access calls and so is inline.
extern RecordFileSlot rmhnd_slots[RMHND_SLOT_COUNT + 1];

// The slot when it is open, else null (also for numbers outside 1 ... 25).
inline RecordFileSlot* rmhnd_slot(int32_t slot) {
  if (slot < 1 || slot > RMHND_SLOT_COUNT) return nullptr;
  RecordFileSlot* s = &rmhnd_slots[slot];
  return (s->flags & RMHND_OPEN) && s->slot != 0 ? s : nullptr;
}

ErrorCode rmhnd_open_file(SpecRoot* spec, int32_t slot, int32_t open_flags, StampHandler handler, uint32_t kind,
                          int32_t allow_empty);
ErrorCode rmhnd_bind_slot(SpecRoot* spec, OpenFileRef file, int32_t slot, int32_t open_flags, StampHandler handler,
                          uint32_t kind, int32_t allow_empty);
ErrorCode rmhnd_set_stamp(int32_t slot, StampHandler handler, uint32_t kind);
// Closing without a save gives the file back byte for byte: the saved
// bytes that writes since the open replaced are written back.
ErrorCode rmhnd_close_file(int32_t slot);
// The slot's world moves to another file: closed, its file keeps what was
// written since the open in its free space (it is only read from now on).
void rmhnd_keep_written(int32_t slot);
void rmhnd_close_all();
// 2 when the slot has no file or holds another file; else 1 writable, 0
// read-only.
int32_t rmhnd_same_file_writable(int32_t slot, SpecRoot* spec);
OpenFileRef rmhnd_get_handle(int32_t slot);
int32_t rmhnd_is_readonly(int32_t slot);
int32_t rmhnd_get_size(int32_t slot);
int32_t rmhnd_free_disk_space(int32_t slot);
void rmhnd_end_reuse_all(int32_t slot);
void rmhnd_purge_clean(int32_t slot);
int64_t rmhnd_get_cached_bytes();

// Reads the header at B and the directory, checking both against the file.
ErrorCode rmhnd_read_header(RecordFileSlot* s);
// Rebuilds the holes from the directory, the current directory's space when
// it has a position, an extra extent (length 0 for none), the header area
// and the used end.
ErrorCode rmhnd_build_holes(RecordFileSlot* s, int32_t extra_position, int32_t extra_length);
// Moves the used end by n (never below the committed size) and extends the
// file when it is shorter: to a multiple of the block size, ahead by a
// larger step when the disk has room for it.
ErrorCode rmhnd_grow(RecordFileSlot* s, int32_t n);
ErrorCode rmhnd_read_at(RecordFileSlot* s, void* buffer, int32_t length, int32_t position);
ErrorCode rmhnd_write_at(RecordFileSlot* s, const void* buffer, int32_t length, int32_t position);
ErrorCode rmhnd_write_to(OpenFileRef file, const void* buffer, int32_t length, int32_t position);

// Saving and compaction.
ErrorCode rmhnd_flush(int32_t slot, int32_t mode);
ErrorCode rmhnd_copy_to_file(int32_t slot, OpenFileRef target, int32_t switch_flag);
// The same, calling before_switch once the copy is whole and flushed: the
// slot moves to the copy only when it answers 0 (else its error is
// returned and the slot goes on in its own file, unchanged).
using RmhndBeforeSwitch = ErrorCode (*)(void* data);
ErrorCode rmhnd_copy_and_switch(int32_t slot, OpenFileRef target, int32_t switch_flag, RmhndBeforeSwitch before_switch,
                                void* data);
ErrorCode rmhnd_compact(RecordFileSlot* s, int32_t mode);
void rmhnd_trim_end(RecordFileSlot* s);
