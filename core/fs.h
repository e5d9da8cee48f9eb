// The file layer: the one road by which the system opens, reads, writes,
// sizes, copies, moves and deletes files, and the questions about files
// (kind by extension, searches along the standard folders, folder searches,
// use by a running instance, write protection, drives).
//
// Every open file is an entry of the open-file table, named by an
// OpenFileRef (handle word, kind word): kind 0 an open disk file whose handle
// word is the host's handle (never 0), 0x8000 a disk file parked on a floppy
// drive (closed between accesses; the handle word is a key unique among
// parked entries), 0x10000 a memory-based file whose bytes live in a movable
// block (the handle word a serial from 1). (0, 0) is no file.
//
// Invariants: an operation on a ref acts only through its table entry, so a
// stale or made-up ref can never reach a host handle it does not own; a
// memory file's entry outlives its close until the owner takes the block with
// fs_take_memory_block; positions are passed with each read and write.
//
// Errors: each failing operation sets the layer's last error, which
// fs_take_last_error reads and resets. Codes are the host's (Windows numbers)
// plus 1118 name too long for its volume, 1005 volume cannot be queried, 108
// write-protected removable drive, 160 unknown ref (or a memory-file seek out
// of range), 112 memory file cannot grow, 1223 copy cancelled.
#pragma once

#include <cstdint>

#include "core/errcode.h"
#include "platform/pmem.h"

class SpecRoot;

struct OpenFileRef {
  uint32_t handle = 0;
  uint32_t kind = 0;
};

constexpr uint32_t FS_REF_DISK = 0;
constexpr uint32_t FS_REF_PARKED = 0x8000;
constexpr uint32_t FS_REF_MEMORY = 0x10000;

// Open modes: bits 0-1 the access (0 read, 1 write, 2 or 3 read and write);
// bit 3 forces read access.
constexpr int32_t FS_MODE_READ = 0;
constexpr int32_t FS_MODE_WRITE = 1;
constexpr int32_t FS_MODE_READ_WRITE = 2;
constexpr int32_t FS_MODE_FORCE_READ = 8;

// Origins of reads, writes and seeks.
constexpr int32_t FS_FROM_START = 0;
constexpr int32_t FS_FROM_CURRENT = 1;
constexpr int32_t FS_FROM_END = 2;

// File kinds (fs_file_kind); they are also the FileType system function's.
constexpr int32_t FS_FILE_NONE = 0;  // missing, a drive root, or a name too long
constexpr int32_t FS_FILE_FOLDER = 1;
constexpr int32_t FS_FILE_PIECE = 2;
constexpr int32_t FS_FILE_PACKAGED_PIECE = 3;
constexpr int32_t FS_FILE_MODEL = 4;
constexpr int32_t FS_FILE_SOUND = 5;
constexpr int32_t FS_FILE_MOVIE = 6;
constexpr int32_t FS_FILE_CODE_LIBRARY = 8;
constexpr int32_t FS_FILE_TEXT = 9;
constexpr int32_t FS_FILE_PROGRAM = 10;
constexpr int32_t FS_FILE_OTHER = 11;
constexpr int32_t FS_FILE_LIBRARY = 12;
constexpr int32_t FS_FILE_PACKAGED_LIBRARY = 13;

// Answer of fs_file_in_use when a running instance has the file open.
constexpr int32_t FS_IN_USE = 32;

// One entry of the open-file table. The disk fields are valid for kinds 0
// and 0x8000, the memory fields for kind 0x10000.
struct OpenFileEntry {
  uint32_t handle;
  uint32_t kind;
  // Disk files.
  uint8_t fixed;          // 1 unless the file's drive is removable
  uint16_t reopen_error;  // why the last reopen of a parked file failed
  char path[128];         // the full path, cut to 127 characters
  uint16_t mode;          // the effective open mode, used again to reopen
  int32_t parked_size;    // size noted at parking, or -1
  int32_t parked_time;    // low 32 bits of the last-write time noted at parking, or -1
  // A read or write at an absolute position leaves the host's position
  // alone and notes here where it would be (in position); a relative
  // operation first puts the host there.
  uint8_t position_deferred;
  // Memory-based files.
  MemHandle block;
  int32_t length;
  int32_t position;  // also a disk file's deferred position
  int32_t capacity;  // the block is never made smaller than this
};

// The progress record of fs_copy_contents: callers put it first in a record
// of their own. report is called with the record and the per-mille done; a
// non-zero answer cancels the copy.
struct FsProgress;
using FsProgressProc = int32_t (*)(FsProgress* progress, int32_t per_mille);
struct FsProgress {
  FsProgressProc report;
};

// The table: made at start-up (1 on success), freed at shutdown (open disk
// files are closed).
int32_t fs_init_table();
void fs_free_table();

// Open files.
OpenFileRef fs_open_file(SpecRoot* spec, int32_t mode);  // (0, 0) on failure
// A disk file is closed and its entry removed; a parked one loses its entry;
// a memory-based file is left for fs_take_memory_block. 0 or the error.
ErrorCode fs_close_file(OpenFileRef ref);
// Bytes moved, or -1.
int32_t fs_read_at(OpenFileRef ref, void* buffer, int32_t count, int32_t origin, int32_t offset);
int32_t fs_write_at(OpenFileRef ref, const void* buffer, int32_t count, int32_t origin, int32_t offset);
int32_t fs_seek(OpenFileRef ref, int32_t offset, int32_t origin);  // the new position, or -1
int32_t fs_set_size(OpenFileRef ref, int32_t length);              // the length, or -1
// Length in bytes; the noted size of a parked file; -1 for an unknown ref.
int32_t fs_get_open_size(OpenFileRef ref);
// Writes a disk file's host buffers out; 0 or the host's error.
ErrorCode fs_flush(OpenFileRef ref);
// Last-write time as a Windows file time; 1 on success, 0 for parked and
// memory-based files and on failure.
int32_t fs_get_file_time(OpenFileRef ref, uint64_t* file_time);
int32_t fs_set_file_time(OpenFileRef ref, uint64_t file_time);
// Free bytes on the file's volume (for a memory-based file: the memory
// available); -1 with error 160 for an unknown ref.
int32_t fs_open_free_space(OpenFileRef ref);
// A new spec naming the open disk file (the caller frees it); null for a
// memory-based file, an unknown ref, or a path too long for the table to
// have kept whole.
SpecRoot* fs_open_file_spec(OpenFileRef ref);
// Hands out a memory file's block and length and removes its entry; 2 when
// the ref is no memory file with an entry.
ErrorCode fs_take_memory_block(OpenFileRef ref, MemHandle* block, int32_t* length);
// Copies the source's bytes into the target (at the same offsets, or at its
// end when appending), parking floppy files between blocks. Both refs come
// back, parked or not, for the caller to close. 0 or an error, also set as
// the last error.
ErrorCode fs_copy_contents(OpenFileRef* source, OpenFileRef* target, int32_t append, FsProgress* progress);
// Parking (floppy drives A and B with settings Preferences / "CloseFiles"
// not 0): the ref of the parked file, or the ref unchanged.
OpenFileRef fs_park(OpenFileRef ref);
// Reopens a parked file, asking for its disk while it cannot be reopened
// unchanged; (0, 0) when that is given up. Other refs come back unchanged.
OpenFileRef fs_unpark(OpenFileRef ref);
// 1 when the ref is not parked, or the parked file still has its noted size
// and write time.
int32_t fs_parked_unchanged(OpenFileRef ref);

// Files by spec.
int32_t fs_get_file_size(SpecRoot* spec);  // -1 when it cannot be opened
int32_t fs_file_exists(SpecRoot* spec);    // 1 when a file or folder matches (patterns too)
ErrorCode fs_create_file(SpecRoot* spec);  // creates or empties it, with its folders
ErrorCode fs_create_file_in_place(SpecRoot* spec);  // the same where its folder exists already
ErrorCode fs_delete_file(SpecRoot* spec);  // an empty folder is removed too
ErrorCode fs_move_file(SpecRoot* spec, SpecRoot* target);
// Puts the first file in place of the target's file in one step (the
// target need not exist; both in one folder or volume). The first file, when
// open, keeps its handle and is known under the target's path afterwards.
ErrorCode fs_replace_file(SpecRoot* spec, SpecRoot* target);
// 1 when the named file is the open disk file itself (the host's file
// identity decides, not the path text); 0 otherwise or when either cannot
// be had.
int32_t fs_is_open_file(SpecRoot* spec, OpenFileRef ref);
// A new empty file with a unique name in the folder of the named file, with
// the mode of a new file of the author's (0666 under the umask); 0
// with the new file's name record in *out (the caller frees it), or an
// error.
ErrorCode fs_make_temp_beside(SpecRoot* spec, SpecRoot** out);
// Creates every missing folder of the file spec's folder; 0 only when the whole
// folder exists afterwards.
ErrorCode fs_create_folders(SpecRoot* spec);
// One folder search at a time. 0, or 2 when nothing matches; the pattern is
// the file spec's file name, or "*.*" without one.
ErrorCode fs_find_first(SpecRoot* spec);
ErrorCode fs_find_first_pattern(SpecRoot* spec, const char* pattern);
// 1 with spec set to the next match and *folder_flag 16 for a folder (else
// 0); 0 when the search is over.
int32_t fs_find_next(SpecRoot* spec, int32_t* folder_flag);
int32_t fs_file_kind(SpecRoot* spec);
// 1 with a new spec in *out naming where the file was found: the current
// piece's folder, the program folder, the Windows folder, the System folder.
int32_t fs_search_file(SpecRoot* spec, SpecRoot** out);
// The same along a text of folders separated by ';'; the found folder is
// made absolute against the current piece's folder.
int32_t fs_search_folder_list(SpecRoot* spec, const char* list, SpecRoot** out);
// 32 when a running instance (this one included) has the file open for
// writing, or open at all with count_read_only; else 0; 1118 when the name
// does not fit its volume. An instance that does not answer holds the
// question until it answers or the author chooses: with chose_read_only
// given (an opening that may be read-only) to open the file read-only, then
// 0 with *chose_read_only set to 1; otherwise to cancel, then 32.
int32_t fs_file_in_use(SpecRoot* spec, int32_t count_read_only, int32_t* chose_read_only = nullptr);
// 1 when the file is missing, read-only (error 5) or cannot be written
// because its drive is write-protected; 0 when it can be written.
int32_t fs_write_protected(SpecRoot* spec);
// Before writing on a removable drive: 1005 when its volume cannot be
// queried, 108 when it is write-protected, then (when asked) the folders and
// the file are created; 0 at once on other drives.
ErrorCode fs_prepare_removable_write(SpecRoot* spec, int32_t create_folders, int32_t create_file);
int32_t fs_probe_volume(SpecRoot* spec);  // 1 when the volume's free space can be had
int32_t fs_drive_type(SpecRoot* spec);    // the drive type of its root; 0 without one
// Drive 0 the current one, 1 A:, 2 B:, ...: the file spec's folder becomes that
// drive's current folder (a lone backslash when the drive is not there).
ErrorCode fs_get_drive_folder(int32_t drive, SpecRoot* spec);
ErrorCode fs_set_current_folder(SpecRoot* spec);
// The file spec becomes the program's folder with no file name; -1 when the
// program's path cannot be had.
ErrorCode fs_get_program_folder(SpecRoot* spec);
// A new spec naming the program file; -1 when it cannot be had.
ErrorCode fs_program_file_spec(SpecRoot** out);
int32_t fs_is_memory_spec(SpecRoot* spec);

ErrorCode fs_take_last_error();
ErrorCode fs_set_last_error(ErrorCode code);  // returns code
