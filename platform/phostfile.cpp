// Open host files and file operations behind Windows-form paths.
// Invariants: every failure answers a Windows error number, never a raw
// errno; nothing is changed on a drive that a test made write-protected.
#include "platform/phostfile.h"

#include "platform/pfolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <string_view>

#include "platform/pcp1252.h"
#include "platform/pfile.h"
#include "platform/pjournal.h"
#include "platform/ppath.h"

namespace {

// Settings that stand in for the host's answer on one drive letter. A non-zero type is answered by
// phostfile_drive_type without a look at the host; write_protected is tested where paths are
// resolved, before anything is changed.
struct DriveOverride {
  int type = 0;  // 0: the default (fixed)
  bool write_protected = false;
};
// Indexed by phostfile_letter_index, so slot 0 is A and slot 25 is Z. Its answer of -1 must be
// filtered out before indexing.
std::array<DriveOverride, 26> g_phostfile_drives;
// Set by both setters and cleared by phostfile_reset_drives alone, so it stays true even when a
// setter puts a default back. While it is false, write_protected answers without working out a
// drive.
bool g_any_override = false;

// The planned failures of one operation. With error 5, skip 2 and count 1, the first two calls
// succeed, the third answers 5 and the fourth succeeds again.
struct Injected {
  int error = 0;
  int count = 0;
  int skip = 0;  // calls that succeed before the failures
};
// Must cover the values of PhostfileOp, because they are cast to an index into both arrays below
// with no range check.
constexpr size_t kOpCount = 5;
std::array<Injected, kOpCount> g_injected;
std::array<int64_t, kOpCount> g_calls{};
// The highest end position in bytes that a write or a size change may reach, tested per file and
// not summed over files. Negative means no limit.
int64_t g_size_limit = -1;

// Counts a call of the operation and answers its injected error, used up one
// call at a time; 0 when none.
int injected(PhostfileOp op) {
  // Counted before the slot is looked at, so calls that end in an injected error are in the total
  // too.
  ++g_calls[static_cast<size_t>(op)];
  Injected& slot = g_injected[static_cast<size_t>(op)];
  if (slot.count <= 0) return 0;
  if (slot.skip > 0) {
    --slot.skip;
    return 0;
  }
  --slot.count;
  return slot.error;
}

// Seconds from 1601-01-01 to 1970-01-01, and file-time units per second.
constexpr int64_t kEpochDifference = 11644473600;
constexpr int64_t kUnitsPerSecond = 10000000;

bool phostfile_is_sep(char c) { return c == '\\' || c == '/'; }

// The cast keeps bytes above 0x7F from turning negative where char is signed. 'c' and 'C' both
// give 2; accented letters fall outside A to Z and give -1.
int phostfile_letter_index(char c) {
  unsigned char u = pcp1252_upper(static_cast<unsigned char>(c));
  return u >= 'A' && u <= 'Z' ? u - 'A' : -1;
}

// A null path counts as an empty one. The result is 0 or an error number that callers hand on
// unchanged.
int host_of(const char* path, std::string* host) { return ppath_to_host(path ? path : "", host); }

// The drive letter that holds a path: its own, or that of the host folder it
// lies in; -1 for none.
int drive_of(const char* path, const std::string& host) {
  // A letter in the path itself decides without a look at the host. Testing path[0] first keeps
  // path[1] inside the string when it is empty.
  if (path && path[0] && path[1] == ':') return phostfile_letter_index(path[0]);
  std::string absolute = host;
  // A relative host path is completed with the current folder first, because the letter is read
  // from the first two characters of the full Windows form.
  if (absolute.empty() || absolute[0] != '/') {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return -1;
    absolute = std::string(cwd) + "/" + host;
  }
  std::string windows = ppath_from_host(absolute);
  return windows.size() >= 2 && windows[1] == ':' ? phostfile_letter_index(windows[0]) : -1;
}

// A path whose drive cannot be found counts as unprotected.
bool write_protected(const char* path, const std::string& host) {
  if (!g_any_override) return false;
  int drive = drive_of(path, host);
  return drive >= 0 && g_phostfile_drives[drive].write_protected;
}

// Only the owner's write bit stands for the read-only attribute. A file without it is refused even
// if the process could write to it by other rights, such as those of root.
bool read_only(const struct stat& st) { return !(st.st_mode & S_IWUSR); }

// Times before 1601 become 0, since the result is unsigned. The start of 1970 gives
// 116444736000000000; nanoseconds are cut to whole units, so 250 ns adds 2.
uint64_t to_file_time(const struct timespec& t) {
  int64_t seconds = static_cast<int64_t>(t.tv_sec) + kEpochDifference;
  if (seconds < 0) return 0;
  return static_cast<uint64_t>(seconds) * kUnitsPerSecond + static_cast<uint64_t>(t.tv_nsec) / 100;
}

// The reverse of to_file_time: 116444736012345678 gives 1 second and 234567800 ns after the start
// of 1970. Times before 1970 get negative seconds with a nanosecond part that is still positive or
// zero, as timespec requires.
struct timespec from_file_time(uint64_t file_time) {
  struct timespec t{};
  t.tv_sec = static_cast<time_t>(static_cast<int64_t>(file_time / kUnitsPerSecond) - kEpochDifference);
  t.tv_nsec = static_cast<long>(file_time % kUnitsPerSecond) * 100;
  return t;
}

// Copies a regular file to a new file on another volume, keeping its
// last-write time; the target is removed again when the copy fails.
int copy_file(const std::string& from, const std::string& to) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return pfile_error_for_path(errno, from);
  struct stat st;
  if (fstat(in, &st) != 0) {
    int error = pfile_error_from_errno(errno);
    close(in);
    return error;
  }
  // O_EXCL makes the open fail if the target has appeared since the caller looked, so the removal
  // after a failed copy concerns a file made here and not somebody else's.
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
  if (out < 0) {
    int error = pfile_error_for_path(errno, to);
    close(in);
    return error;
  }
  int error = 0;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = pfile_error_from_errno(errno);
    if (n <= 0) break;
    // One write may take less than it was given. If 40000 of 65536 bytes are taken, the next round
    // starts at 40000 with the remaining 25536.
    for (ssize_t at = 0; at < n && !error;) {
      ssize_t w = write(out, buffer + at, static_cast<size_t>(n - at));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) error = pfile_error_from_errno(errno);
      else at += w;
    }
    if (error) break;
  }
  if (!error) {
    // Set after the last write, because writing moves the last-write time to the present.
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    futimens(out, times);
  }
  // Closing can report a write that failed late, so it counts as a failure of the copy, but it
  // does not replace an earlier error.
  if (close(out) != 0 && !error) error = pfile_error_from_errno(errno);
  close(in);
  if (error) unlink(to.c_str());
  return error;
}

// The name part of a Windows-form path, in host text.
std::string last_component(std::string_view path) {
  size_t cut = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    // A colon cuts only as the second character: "C:name" gives "name", and "C:\dir\name" is cut
    // after its last separator and gives "name" as well.
    if (phostfile_is_sep(path[i]) || (i == 1 && path[i] == ':')) cut = i + 1;
  }
  return pcp1252_to_utf8(path.substr(cut));
}

}  // namespace

int phostfile_open(const char* path, uint32_t access, PhostFile* out) {
  *out = -1;
  // Comes before the path is resolved, so an injected error is answered even for a file that does
  // not exist.
  if (int error = injected(PhostfileOp::kOpen)) return error;
  std::string host;
  if (int error = host_of(path, &host)) return error;
  bool writing = (access & PHOSTFILE_WRITE) != 0;
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return pfile_error_for_path(errno, host);
  // Folders and devices are not files of the system.
  if (!S_ISREG(st.st_mode)) return PFILE_ERR_ACCESS_DENIED;
  // Tested before the read-only attribute, so a read-only file on a protected drive answers the
  // write-protect error.
  if (writing && write_protected(path, host)) return PFILE_ERR_WRITE_PROTECT;
  if (writing && read_only(st)) return PFILE_ERR_ACCESS_DENIED;
  // Access bits with neither reading nor writing open the file for reading.
  int flags = !writing ? O_RDONLY : (access & PHOSTFILE_READ) ? O_RDWR : O_WRONLY;
  int fd = open(host.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return pfile_error_for_path(errno, host);
  *out = fd;
  return 0;
}

// Makes a new file or empties an existing one, and opens it for both reading and writing. It does
// not go through injected, so it is neither counted nor made to fail there.
int phostfile_create(const char* path, PhostFile* out) {
  *out = -1;
  std::string host;
  if (int error = host_of(path, &host)) return error;
  if (write_protected(path, host)) return PFILE_ERR_WRITE_PROTECT;
  struct stat st;
  // Must come before the open, whose O_TRUNC would already have emptied a file that is to be
  // refused. If stat fails, the open below finds out whether the name can be made.
  if (stat(host.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || read_only(st))) return PFILE_ERR_ACCESS_DENIED;
  int fd = open(host.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return pfile_error_for_path(errno, host);
  // The truncation happened inside open and not through pjournal_set_size, so the journal is told
  // here, once the open has succeeded.
  if (pjournal_active()) pjournal_forget(fd);
  *out = fd;
  return 0;
}

// The first test catches the -1 that a failed open or create leaves. EINTR counts as closed: Linux
// has released the descriptor by then, and a second close could hit a file opened meanwhile under
// the same number.
int phostfile_close(PhostFile file) {
  if (file < 0) return PHOSTFILE_ERR_INVALID_HANDLE;
  if (close(file) != 0 && errno != EINTR) return pfile_error_from_errno(errno);
  return 0;
}

// Reads on until count bytes have arrived or the file ends, so success with a smaller done means
// the end of the file. After an error, done still tells how many bytes arrived before it.
int phostfile_read(PhostFile file, void* buffer, uint32_t count, uint32_t* done) {
  *done = 0;
  if (int error = injected(PhostfileOp::kRead)) return error;
  auto* bytes = static_cast<char*>(buffer);
  while (*done < count) {
    ssize_t n = read(file, bytes + *done, count - *done);
    if (n < 0 && errno == EINTR) continue;
    // A handle without read access gives EBADF, which Windows calls access denied.
    if (n < 0) return errno == EBADF ? PFILE_ERR_ACCESS_DENIED : pfile_error_from_errno(errno);
    if (n == 0) break;
    *done += static_cast<uint32_t>(n);
  }
  return 0;
}

int phostfile_write(PhostFile file, const void* buffer, uint32_t count, uint32_t* done) {
  *done = 0;
  if (int error = injected(PhostfileOp::kWrite)) return error;
  // The whole write is refused before a byte is written. With a limit of 1000 and the position at
  // 900, 100 bytes pass and 200 bytes answer disk full. The sum is made in 64 bits so that it
  // cannot wrap at 32.
  if (g_size_limit >= 0 && lseek(file, 0, SEEK_CUR) + int64_t{count} > g_size_limit) return PFILE_ERR_DISK_FULL;
  // The journal hears of the change while the file still holds its old content; if it answers an
  // error, the file is left as it was.
  if (pjournal_active()) {
    if (int error = pjournal_write(file, buffer, count)) return error;
  }
  const auto* bytes = static_cast<const char*>(buffer);
  while (*done < count) {
    ssize_t n = write(file, bytes + *done, count - *done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == EBADF ? PFILE_ERR_ACCESS_DENIED : pfile_error_from_errno(errno);
    // A write that takes nothing and reports no error would keep this loop running for ever, so it
    // is answered as a full disk.
    if (n == 0) return PFILE_ERR_DISK_FULL;
    *done += static_cast<uint32_t>(n);
  }
  return 0;
}

// Works like phostfile_read but at a given position; pread leaves the handle's own position where
// it was, so calls of the two kinds can be mixed.
int phostfile_read_at(PhostFile file, void* buffer, uint32_t count, int64_t position, uint32_t* done) {
  *done = 0;
  if (int error = injected(PhostfileOp::kRead)) return error;
  if (position < 0) return PHOSTFILE_ERR_NEGATIVE_SEEK;
  auto* bytes = static_cast<char*>(buffer);
  while (*done < count) {
    ssize_t n = pread(file, bytes + *done, count - *done, static_cast<off_t>(position + *done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == EBADF ? PFILE_ERR_ACCESS_DENIED : pfile_error_from_errno(errno);
    if (n == 0) break;
    *done += static_cast<uint32_t>(n);
  }
  return 0;
}

int phostfile_write_at(PhostFile file, const void* buffer, uint32_t count, int64_t position, uint32_t* done) {
  *done = 0;
  if (int error = injected(PhostfileOp::kWrite)) return error;
  if (position < 0) return PHOSTFILE_ERR_NEGATIVE_SEEK;
  // The limit is measured from the given position, not from the handle's own, which pwrite neither
  // uses nor moves.
  if (g_size_limit >= 0 && position + count > g_size_limit) return PFILE_ERR_DISK_FULL;
  if (pjournal_active()) {
    if (int error = pjournal_write_at(file, buffer, count, position)) return error;
  }
  const auto* bytes = static_cast<const char*>(buffer);
  while (*done < count) {
    ssize_t n = pwrite(file, bytes + *done, count - *done, static_cast<off_t>(position + *done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == EBADF ? PFILE_ERR_ACCESS_DENIED : pfile_error_from_errno(errno);
    if (n == 0) return PFILE_ERR_DISK_FULL;
    *done += static_cast<uint32_t>(n);
  }
  return 0;
}

int phostfile_seek(PhostFile file, int64_t offset, int origin, int64_t* position) {
  int whence = origin == PHOSTFILE_FROM_CURRENT ? SEEK_CUR : origin == PHOSTFILE_FROM_END ? SEEK_END : SEEK_SET;
  // Relies on the three origin constants being consecutive, with the start lowest and the end
  // highest. An unknown origin has been given SEEK_SET above, but is turned away here before that
  // is used.
  if (origin < PHOSTFILE_FROM_START || origin > PHOSTFILE_FROM_END) return PFILE_ERR_INVALID_PARAMETER;
  off_t at = lseek(file, static_cast<off_t>(offset), whence);
  if (at < 0) {
    if (errno == EBADF) return PHOSTFILE_ERR_INVALID_HANDLE;
    // lseek answers EINVAL when the new position would lie before the start of the file. A
    // position beyond the end is allowed and does not make the file longer by itself.
    return errno == EINVAL ? PHOSTFILE_ERR_NEGATIVE_SEEK : pfile_error_from_errno(errno);
  }
  *position = at;
  return 0;
}

int phostfile_size(PhostFile file, int64_t* size) {
  struct stat st;
  if (fstat(file, &st) != 0) return errno == EBADF ? PHOSTFILE_ERR_INVALID_HANDLE : pfile_error_from_errno(errno);
  *size = st.st_size;
  return 0;
}

// Takes the current position as the new length. Going through phostfile_set_size applies the
// injected errors, the size limit and the journal here too.
int phostfile_set_end(PhostFile file) {
  off_t at = lseek(file, 0, SEEK_CUR);
  if (at < 0) return errno == EBADF ? PHOSTFILE_ERR_INVALID_HANDLE : pfile_error_from_errno(errno);
  return phostfile_set_size(file, at);
}

int phostfile_set_size(PhostFile file, int64_t length) {
  if (int error = injected(PhostfileOp::kSetSize)) return error;
  if (length < 0) return PFILE_ERR_INVALID_PARAMETER;
  // The limit stops growth, not shrinking. With a limit of 1000, a file of 5000 bytes may be cut
  // to 3000, but setting it to 6000 answers disk full.
  if (g_size_limit >= 0 && length > g_size_limit) {
    struct stat st;
    if (fstat(file, &st) != 0 || length > st.st_size) return PFILE_ERR_DISK_FULL;
  }
  if (pjournal_active()) {
    if (int error = pjournal_set_size(file, length)) return error;
  }
  // Cuts the file or extends it with zero bytes; the handle's position does not move.
  if (ftruncate(file, static_cast<off_t>(length)) != 0) {
    // A handle open for reading only may not change the file.
    return errno == EBADF || errno == EINVAL ? PFILE_ERR_ACCESS_DENIED : pfile_error_from_errno(errno);
  }
  return 0;
}

int phostfile_flush(PhostFile file) {
  if (int error = injected(PhostfileOp::kFlush)) return error;
  if (pjournal_active()) return pjournal_flush(file);  // the journal decides what is durable
  if (fsync(file) != 0) return errno == EBADF ? PHOSTFILE_ERR_INVALID_HANDLE : pfile_error_from_errno(errno);
  return 0;
}

namespace {

// The exact last-write times read of each file (by device, inode and the
// time in 100 ns units): a time read and set back is set back to the
// nanosecond, though the caller holds it in 100 ns units only, and however
// often the file's time was read in between.
struct PhostfileTimeKey {
  // Device and inode name the file itself, so a time read through one handle is found again
  // through another, or after the file was renamed.
  dev_t device;
  ino_t inode;
  uint64_t file_time;
  bool operator<(const PhostfileTimeKey& other) const {
    if (device != other.device) return device < other.device;
    return inode != other.inode ? inode < other.inode : file_time < other.file_time;
  }
};
// Guards g_phostfile_times; reading and setting times both hold it while they use the map.
std::mutex g_phostfile_times_lock;
std::map<PhostfileTimeKey, struct timespec> g_phostfile_times;
// Bounds the map. Losing an entry costs only the part of a time below 100 ns.
constexpr size_t kPhostfileTimesKept = 256;

}  // namespace

int phostfile_get_time(PhostFile file, uint64_t* file_time) {
  struct stat st;
  if (fstat(file, &st) != 0) return errno == EBADF ? PHOSTFILE_ERR_INVALID_HANDLE : pfile_error_from_errno(errno);
  *file_time = to_file_time(st.st_mtim);
  std::lock_guard<std::mutex> hold(g_phostfile_times_lock);
  // Emptied before the insertion, so the time just read is always in the map.
  if (g_phostfile_times.size() >= kPhostfileTimesKept) g_phostfile_times.clear();
  // Two exact times within the same 100 ns share a key, and the one read last is kept.
  g_phostfile_times[{st.st_dev, st.st_ino, *file_time}] = st.st_mtim;
  return 0;
}

int phostfile_set_time(PhostFile file, uint64_t file_time) {
  int flags = fcntl(file, F_GETFL);
  if (flags < 0) return PHOSTFILE_ERR_INVALID_HANDLE;
  // As on Windows, a handle must be open for writing to change the times.
  if ((flags & O_ACCMODE) == O_RDONLY) return PFILE_ERR_ACCESS_DENIED;
  struct timespec times[2];
  // UTIME_OMIT leaves the access time untouched; the seconds beside it are then ignored.
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = from_file_time(file_time);
  struct stat st;
  // A failure here is not answered: the converted time stays in use, and futimens reports a bad
  // handle itself.
  if (fstat(file, &st) == 0) {
    std::lock_guard<std::mutex> hold(g_phostfile_times_lock);
    auto found = g_phostfile_times.find({st.st_dev, st.st_ino, file_time});
    // A fraction of 123456789 ns is read as 1234567 units and would convert back to 123456700 ns;
    // the kept value restores the last 89.
    if (found != g_phostfile_times.end()) times[1] = found->second;
  }
  if (futimens(file, times) != 0) return pfile_error_from_errno(errno);
  return 0;
}

int phostfile_delete(const char* path) {
  std::string host;
  if (int error = host_of(path, &host)) return error;
  struct stat st;
  // lstat looks at a symbolic link itself and not at what it leads to, and unlink likewise removes
  // the link.
  if (lstat(host.c_str(), &st) != 0) return pfile_error_for_path(errno, host);
  if (write_protected(path, host)) return PFILE_ERR_WRITE_PROTECT;
  if (S_ISDIR(st.st_mode)) {
    // rmdir removes an empty folder only, so the contents of a folder are not lost here.
    if (rmdir(host.c_str()) != 0) return pfile_error_from_errno(errno);
    return 0;
  }
  if (S_ISREG(st.st_mode) && read_only(st)) return PFILE_ERR_ACCESS_DENIED;
  // The journal is told while the path still leads to the file.
  if (pjournal_active()) pjournal_forget_path(host.c_str());
  if (unlink(host.c_str()) != 0) return pfile_error_for_path(errno, host);
  return 0;
}

// Renames a file or folder but does not replace an existing target; phostfile_replace does that.
// Across volumes, a regular file is copied and the source then deleted.
int phostfile_move(const char* from, const char* to) {
  std::string source, target;
  if (int error = host_of(from, &source)) return error;
  if (int error = host_of(to, &target)) return error;
  struct stat st;
  if (lstat(source.c_str(), &st) != 0) return pfile_error_for_path(errno, source);
  if (write_protected(from, source) || write_protected(to, target)) return PFILE_ERR_WRITE_PROTECT;
  // A name that differs only in case finds the source itself: the move then
  // changes the case of the name.
  if (target == source) target = pfile_parent_of(source) + "/" + last_component(to ? to : "");
  struct stat existing;
  // If the target still equals the source, the file is moved onto itself. The test would find the
  // source and refuse, so it is skipped, and rename then succeeds without a change.
  if (target != source && lstat(target.c_str(), &existing) == 0) return PHOSTFILE_ERR_ALREADY_EXISTS;
  if (rename(source.c_str(), target.c_str()) == 0) return 0;
  // Saved at once, because later library calls may overwrite errno.
  int error = errno;
  if (error != EXDEV) return pfile_error_for_path(error, target);
  // rename cannot cross file systems, and the copy handles regular files only, so folders and
  // links are refused here.
  if (!S_ISREG(st.st_mode)) return PFILE_ERR_NOT_SAME_DEVICE;
  if (int copy_error = copy_file(source, target)) return copy_error;
  // The source goes only after the copy is complete, so a failed copy leaves it in place.
  if (unlink(source.c_str()) != 0) return pfile_error_for_path(errno, source);
  return 0;
}

// Puts the source in the target's place in one step: other openers of the target's name find the
// old file or the new one, with no gap between. There is no copy to fall back on across volumes.
int phostfile_replace(const char* from, const char* to) {
  std::string source, target;
  if (int error = host_of(from, &source)) return error;
  if (int error = host_of(to, &target)) return error;
  if (write_protected(from, source) || write_protected(to, target)) return PFILE_ERR_WRITE_PROTECT;
  if (pjournal_active()) {
    // Asked before the rename, so an error from the journal leaves both names as they were.
    if (int error = pjournal_rename()) return error;
    pjournal_forget_path(target.c_str());  // the file in the target's place is gone
  }
  if (rename(source.c_str(), target.c_str()) != 0) return pfile_error_for_path(errno, target);
  if (!pjournal_active()) {
    // The new name is durable once its folder is.
    int folder = open(pfile_parent_of(target).c_str(), O_RDONLY | O_DIRECTORY);
    // The rename has already taken effect, so a folder that cannot be opened does not turn the
    // result into a failure.
    if (folder >= 0) {
      fsync(folder);
      close(folder);
    }
  }
  return 0;
}

// Two paths name the same file when both numbers agree, whatever their spelling. stat follows
// links, so a link answers the identity of its target.
int phostfile_identity(const char* path, PhostfileIdentity* out) {
  std::string host;
  if (int error = host_of(path, &host)) return error;
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return pfile_error_for_path(errno, host);
  *out = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return 0;
}

// Answers the same pair for an open handle, so it can be compared with that of a path.
int phostfile_identity_of(PhostFile file, PhostfileIdentity* out) {
  struct stat st;
  if (fstat(file, &st) != 0) return errno == EBADF ? PHOSTFILE_ERR_INVALID_HANDLE : pfile_error_from_errno(errno);
  *out = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return 0;
}

int phostfile_make_folder(const char* path) {
  std::string host;
  if (int error = host_of(path, &host)) return error;
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  struct stat st;
  // Anything under the name counts, whether file, folder or link, and is answered ahead of write
  // protection.
  if (lstat(host.c_str(), &st) == 0) return PHOSTFILE_ERR_ALREADY_EXISTS;
  if (write_protected(path, host)) return PFILE_ERR_WRITE_PROTECT;
  if (mkdir(host.c_str(), 0777) != 0) {
    // EEXIST can still come up when the name is taken between the test above and mkdir. ENOENT
    // means that the parent folder is missing, since mkdir makes one level only.
    return errno == EEXIST ? PHOSTFILE_ERR_ALREADY_EXISTS
                           : errno == ENOENT ? PFILE_ERR_PATH_NOT_FOUND : pfile_error_from_errno(errno);
  }
  return 0;
}

// Tells by its result whether a file can be written, or a file made in a folder, without opening
// or changing anything.
int phostfile_probe_writable(const char* path) {
  std::string host;
  if (int error = host_of(path, &host)) return error;
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return pfile_error_for_path(errno, host);
  if (write_protected(path, host)) return PFILE_ERR_WRITE_PROTECT;
  if (S_ISREG(st.st_mode) && read_only(st)) return PFILE_ERR_ACCESS_DENIED;
  // A folder must also be searchable for a file to be made in it.
  int mode = S_ISDIR(st.st_mode) ? W_OK | X_OK : W_OK;
  // Asks the host as well, since mode bits alone do not show a read-only mount, for example.
  if (access(host.c_str(), mode) != 0) {
    return errno == EACCES || errno == EPERM ? PFILE_ERR_ACCESS_DENIED : pfile_error_from_errno(errno);
  }
  return 0;
}

// The current folder belongs to the whole process, so this changes how relative paths resolve in
// other threads too, including the drive that drive_of finds for them.
int phostfile_set_current_folder(const char* path) {
  std::string host;
  if (int error = host_of(path, &host)) return error;
  if (chdir(host.c_str()) != 0) return errno == ENOENT ? PFILE_ERR_PATH_NOT_FOUND : pfile_error_from_errno(errno);
  return 0;
}

int phostfile_get_current_folder(std::string* folder) {
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return pfile_error_from_errno(errno);
  *folder = ppath_from_host(cwd);
  while (folder->size() > 3 && folder->back() == '\\') folder->pop_back();
  return 0;
}

bool phostfile_program_file(std::string* path) {
  std::string exe = pfolders_program_file();
  if (exe.empty()) return false;
  *path = ppath_from_host(exe);
  return true;
}

// An override is answered first, even for a letter that has no folder on the host. Otherwise the
// drive is fixed if its root is an existing folder.
int phostfile_drive_type(const char* root) {
  std::string text = root ? root : "";
  if (text.size() >= 2 && text[1] == ':') {
    int drive = phostfile_letter_index(text[0]);
    if (drive < 0) return PHOSTFILE_DRIVE_NO_ROOT;
    if (g_phostfile_drives[drive].type) return g_phostfile_drives[drive].type;
    // Only the root matters: "c:\games\x" is tested as "c:\".
    text = text.substr(0, 2) + "\\";
  }
  std::string host;
  // An empty or null root means the current folder.
  if (ppath_to_host(text.empty() ? "." : text, &host) != 0) return PHOSTFILE_DRIVE_NO_ROOT;
  struct stat st;
  if (stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return PHOSTFILE_DRIVE_NO_ROOT;
  return PHOSTFILE_DRIVE_FIXED;
}

// A type of 0 brings back the host's answer. Characters that are not drive letters are ignored.
void phostfile_set_drive_type(char letter, int type) {
  int drive = phostfile_letter_index(letter);
  if (drive < 0) return;
  g_phostfile_drives[drive].type = type;
  g_any_override = true;
}

void phostfile_set_write_protected(char letter, bool protect) {
  int drive = phostfile_letter_index(letter);
  if (drive < 0) return;
  g_phostfile_drives[drive].write_protected = protect;
  g_any_override = true;
}

// Clears the drive settings only; injected errors, call counts and the size limit stay as they
// are.
void phostfile_reset_drives() {
  g_phostfile_drives = {};
  g_any_override = false;
}

// Replaces what was planned for the operation. The skip stays 0, so failures begin with the next
// call; a count of 0 cancels them.
void phostfile_inject_error(PhostfileOp op, int error, int count) {
  g_injected[static_cast<size_t>(op)] = Injected{error, count};
}

void phostfile_inject_error_after(PhostfileOp op, int error, int skip, int count) {
  g_injected[static_cast<size_t>(op)] = Injected{error, count, skip};
}

int64_t phostfile_calls(PhostfileOp op) { return g_calls[static_cast<size_t>(op)]; }

void phostfile_set_size_limit(int64_t limit) { g_size_limit = limit; }
