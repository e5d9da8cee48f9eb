// Open host files and the file operations of the file layer, named by
// Windows-form paths (see ppath) and answering Windows error numbers.
//
// A file handle is the host's descriptor number. Like a Windows handle it is
// never negative, but it can be 0 when the process has no standard input: the
// caller decides whether to keep such a handle. File times are Windows file
// times: 100-nanosecond units since 1601-01-01 UTC. A file whose attributes say
// read-only (no owner write permission) cannot be opened for writing, replaced
// or deleted, as on Windows, whatever the process's rights.
//
// Drive type and write protection are properties of drive letters. Every
// drive is fixed and writable unless a test says otherwise, so that the
// removable-drive paths of the system (parking files, write protection) can be
// tested on a machine that has no floppy drive. Host critical-error boxes do
// not exist here: a missing volume is always just an error number.
#pragma once

#include <cstdint>
#include <string>

// Windows error numbers answered here beside those of pfile.h.
constexpr int PHOSTFILE_ERR_INVALID_HANDLE = 6;
constexpr int PHOSTFILE_ERR_NEGATIVE_SEEK = 131;
constexpr int PHOSTFILE_ERR_ALREADY_EXISTS = 183;

// Access of an open.
constexpr uint32_t PHOSTFILE_READ = 1;
constexpr uint32_t PHOSTFILE_WRITE = 2;

// Seek origins, as the file layer numbers them.
constexpr int PHOSTFILE_FROM_START = 0;
constexpr int PHOSTFILE_FROM_CURRENT = 1;
constexpr int PHOSTFILE_FROM_END = 2;

// Windows drive types.
constexpr int PHOSTFILE_DRIVE_UNKNOWN = 0;
constexpr int PHOSTFILE_DRIVE_NO_ROOT = 1;
constexpr int PHOSTFILE_DRIVE_REMOVABLE = 2;
constexpr int PHOSTFILE_DRIVE_FIXED = 3;
constexpr int PHOSTFILE_DRIVE_REMOTE = 4;
constexpr int PHOSTFILE_DRIVE_CDROM = 5;

using PhostFile = int32_t;

// Opens an existing file; 0 or an error.
int phostfile_open(const char* path, uint32_t access, PhostFile* out);
// Creates the file, or empties an existing one, open for reading and writing.
int phostfile_create(const char* path, PhostFile* out);
int phostfile_close(PhostFile file);

// Reads or writes at the file's position; *done is the count moved.
int phostfile_read(PhostFile file, void* buffer, uint32_t count, uint32_t* done);
int phostfile_write(PhostFile file, const void* buffer, uint32_t count, uint32_t* done);
// Reads or writes at an absolute position in one host call each, leaving
// the file's position as it was; *done is the count moved.
int phostfile_read_at(PhostFile file, void* buffer, uint32_t count, int64_t position, uint32_t* done);
int phostfile_write_at(PhostFile file, const void* buffer, uint32_t count, int64_t position, uint32_t* done);
// 0 with the new position, or an error (131 for a position below 0).
int phostfile_seek(PhostFile file, int64_t offset, int origin, int64_t* position);
int phostfile_size(PhostFile file, int64_t* size);
// Places the end of the file at its position.
int phostfile_set_end(PhostFile file);
// Makes the file length bytes long (cut, or grown with zeros) in one host
// call; the file's position stays.
int phostfile_set_size(PhostFile file, int64_t length);
// Writes the host's buffers of the file out to its disk.
int phostfile_flush(PhostFile file);
// The last-write time, in 100 ns units; a time read from a file and set back
// on it gives it its exact former time, finer parts included.
int phostfile_get_time(PhostFile file, uint64_t* file_time);
int phostfile_set_time(PhostFile file, uint64_t file_time);

// Deletes a file, or a folder when it is empty.
int phostfile_delete(const char* path);
// Renames or moves a file or folder; 183 when the target exists. A file is
// also moved to another volume; a folder only within its volume.
int phostfile_move(const char* from, const char* to);
// Puts the file at from in place of the file at to in one step (to need not
// exist): a reader sees the old file or the new one, never a mix. Both
// names must lie on one volume.
int phostfile_replace(const char* from, const char* to);
// The identity of a file on the host (its volume and file number): two
// paths, or a path and an open handle, name the same file exactly when
// their identities are equal, whatever their spelling or links.
struct PhostfileIdentity {
  uint64_t volume;
  uint64_t file;
  bool operator==(const PhostfileIdentity&) const = default;
};
int phostfile_identity(const char* path, PhostfileIdentity* out);
int phostfile_identity_of(PhostFile file, PhostfileIdentity* out);
// Makes one folder whose parent exists.
int phostfile_make_folder(const char* path);
// 0 when the file or folder at path could be written now (nothing is
// created or changed to find out), else why not: 5 no permission, 19 the
// drive is write-protected, or the error of looking it up.
int phostfile_probe_writable(const char* path);

// The process's current folder (Windows form, no final separator).
int phostfile_set_current_folder(const char* path);
int phostfile_get_current_folder(std::string* folder);
// The running program's file (Windows form); false when it cannot be had.
bool phostfile_program_file(std::string* path);

// The drive type of a root ("X:\" or "\\server\share\"): 1 when the drive
// does not exist; 3 (fixed) unless a test set the letter's type.
int phostfile_drive_type(const char* root);

// Test overrides of a drive letter: its type (0 goes back to the default)
// and whether it is write-protected (every change on it then fails with 19).
void phostfile_set_drive_type(char letter, int type);
void phostfile_set_write_protected(char letter, bool protect);
// Forgets every override.
void phostfile_reset_drives();

// Test hook: the next count calls of an operation fail with error before
// the host is asked (count 0 ends it), as a failing disk would.
enum class PhostfileOp { kOpen, kRead, kWrite, kFlush, kSetSize };
void phostfile_inject_error(PhostfileOp op, int error, int count);
// The same after the next skip calls of the operation have succeeded.
void phostfile_inject_error_after(PhostfileOp op, int error, int skip, int count);
// Test hook: the calls of an operation so far (a size change counts as
// kSetSize), so that a test sees what a piece of work asks of the host.
int64_t phostfile_calls(PhostfileOp op);
// Test hook: a volume with room for files of at most limit bytes: a write or
// a size change that would make a file longer fails with 112 (disk full),
// changing nothing. -1 ends it.
void phostfile_set_size_limit(int64_t limit);
