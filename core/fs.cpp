// The file layer: the open-file table over host files and memory blocks,
// parking of floppy files, copying, and the questions about files by spec.
//
// Invariants: every ref is looked up in the table before anything is done
// with it, and only an entry of kind 0 hands its handle word to the host; a
// memory file's length never exceeds its block and its position never
// exceeds its length; a parked entry holds a path that reopens the very file
// it was (a path cut to the entry's field is never parked).
#include "core/fs.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/curpiece.h"
#include "core/fspec.h"
#include "core/fspglue.h"
#include "core/hooks.h"
#include "core/ini.h"
#include "core/mem32.h"
#include "core/syserror.h"
#include "core/wbs.h"
#include "platform/pcp1252.h"
#include "platform/pfile.h"
#include "platform/phostfile.h"
#include "platform/pres.h"
#include "resources/strids.h"

// fs_find_entry compares the first 8 bytes of an entry in one go, so a field put ahead of these
// two, or between them, would make refs miss their entries. The build stops instead.
static_assert(offsetof(OpenFileEntry, handle) == 0 && offsetof(OpenFileEntry, kind) == 4,
              "entries are looked up by the pair of their first two words");

namespace {

// The pair (handle word, kind word) compared as 8 bytes.
constexpr uint32_t kPairKey = wbs_key_spec(8, 0);
// Paths of the system are shorter than this (file specs keep 16-bit lengths).
constexpr int32_t kFsPathLimit = 32768;
// The field's size with its closing zero. A stored path of kPathField - 1 characters fills the
// field and may have been cut, so fs_park and fs_open_file_spec treat that length as unusable.
constexpr int32_t kPathField = static_cast<int32_t>(sizeof(OpenFileEntry{}.path));
constexpr int kOpenAttempts = 3;
// The copy buffer: as large as the source within these bounds.
constexpr int32_t kFsCopyBufferMax = 131072;
// Also the least that copy_contents accepts from the allocator when a block of the wanted size
// cannot be had.
constexpr int32_t kFsCopyBufferMin = 4096;
// Sizes and positions leave this layer as int32_t with -1 for failure, so a host value above this
// is refused or noted as -1, not truncated.
constexpr int32_t kMaxInt32 = 2147483647;

// Strings of the piece extensions in the string table.

// Host error numbers used here beside the program's own.
constexpr ErrorCode kFsErrFileNotFound = 2;
constexpr ErrorCode kFsErrPathNotFound = 3;
constexpr ErrorCode kErrAccessDenied = 5;
constexpr ErrorCode kErrInvalidHandle = 6;
constexpr ErrorCode kErrWriteProtect = 19;
constexpr ErrorCode kErrFileTooLarge = 223;
// The file on the disk is not the one that was parked (another disk, or the
// file was changed meanwhile).
constexpr ErrorCode kErrFileInvalid = 1006;

// Entries are numbered from 1, which leaves 0 free to mean "not found" in the functions that
// return an entry number.
DynArray g_table;
// A memory file has no host handle, so its handle word comes from this counter. fs_free_table does
// not reset it, which keeps refs from a freed table from matching the first entries of the next
// one.
uint32_t g_next_serial = 1;
// Set through fs_fail and kept until it is taken or overwritten. Most successful calls leave an
// older error standing, so it says something only after a call that reported failure.
ErrorCode g_fs_last_error = 0;
int32_t g_close_files = -1;  // settings Preferences / "CloseFiles"; -1 until read

// There is one search at a time. The result in pending is already fetched but not yet delivered,
// and over means that nothing is pending. A null spec means no search is set up, while a set spec
// with over true is a finished search still to be released.
struct Search {
  SpecRoot* spec = nullptr;  // the searching copy
  PfileSearch handle = 0;
  PfileFindData pending;
  bool over = true;
};
Search g_search;

// Returns the code it records, so that a caller can do both in one return statement. A code of 0
// clears the recorded error.
ErrorCode fs_fail(ErrorCode code) {
  g_fs_last_error = code;
  return code;
}

// Kinds that fit in 16 bits belong to disk files, open or parked; larger values mark memory files.
bool is_memory_kind(uint32_t kind) { return kind > 0xFFFF; }
// The memory test comes first because the parked bit means something only in a 16-bit kind; a
// memory kind may have the same bit set by its value.
bool is_parked_kind(uint32_t kind) { return !is_memory_kind(kind) && (kind & FS_REF_PARKED) != 0; }
// Failed opens answer with this pair. An open disk file has kind 0, so a host handle 0 would look
// just like it, which is why open_host does not let handle 0 out.
bool is_none(OpenFileRef ref) { return ref.handle == 0 && ref.kind == 0; }

// Creates the table on first use, so opening a file needs no earlier call to fs_init_table.
bool ensure_table() { return g_table.block != 0 || fs_init_table() != 0; }

// Gives the entry's number and fills out with a copy of it. Changes to the copy reach the table
// only through store_entry.
uint32_t fs_find_entry(OpenFileRef ref, OpenFileEntry* out) {
  if (!g_table.block) return 0;
  OpenFileEntry key{};
  key.handle = ref.handle;
  key.kind = ref.kind;
  return wbs_find(&g_table, &key, out, kPairKey);
}

// The other half of fs_find_entry: writes the changed copy back over the entry. A number without
// an element is ignored.
void store_entry(uint32_t n, const OpenFileEntry& entry) {
  wbs_lock(&g_table);
  if (void* slot = wbs_element_ptr(&g_table, n)) std::memcpy(slot, &entry, sizeof entry);
  wbs_unlock(&g_table);
}

bool fs_is_sep(char c) { return c == '\\' || c == '/'; }

// The file spec's full path, once the name is known to fit its volume.
ErrorCode fs_spec_path(SpecRoot* spec, std::string* path) {
  // Errors are returned but not recorded here, since some callers, such as fs_file_exists, take
  // most of them as a plain "no". The caller's path is written only on success.
  if (!spec) return ERR_NULL_FILE_SPEC;
  if (!fspglue_name_fits_volume(spec)) return ERR_NAME_TOO_LONG;
  std::string buffer(kFsPathLimit, '\0');
  if (ErrorCode error = fspglue_get_full_path(spec, buffer.data(), kFsPathLimit)) return error;
  // Cuts the string at the closing zero. Left at the buffer's length it would fail the comparisons
  // made on it later, such as the test for a three-character drive root in fs_file_kind.
  buffer.resize(std::strlen(buffer.c_str()));
  *path = std::move(buffer);
  return 0;
}

// A failure gives the empty string, which the callers handle like a file spec without a folder.
std::string spec_folder(SpecRoot* spec) {
  std::string buffer(kFsPathLimit, '\0');
  if (fspglue_get_folder(spec, buffer.data(), kFsPathLimit) != 0) return {};
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

std::string spec_name(SpecRoot* spec) {
  std::string buffer(kFsPathLimit, '\0');
  if (fspglue_get_file_name(spec, buffer.data(), kFsPathLimit) != 0) return {};
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

// A path whose attributes cannot be read counts as no folder, so a missing folder and an
// unreachable one look the same here.
bool is_folder(const std::string& path) {
  uint32_t attributes = 0;
  return pfile_get_attributes(path.c_str(), &attributes) == 0 && (attributes & PFILE_ATTR_DIRECTORY);
}

// Opens a host file with the access of an effective mode (0 read, 1 write,
// 2 read and write), trying three times. A handle 0 is never kept: the file
// is opened once more while 0 is held, then 0 is closed.
ErrorCode open_host(const char* path, int32_t mode, PhostFile* out) {
  // Anything but 0 and 1 opens for both directions; fs_open_file has already turned mode 3 into 2
  // for this reason.
  uint32_t access = mode == 0   ? PHOSTFILE_READ
                    : mode == 1 ? PHOSTFILE_WRITE
                                : PHOSTFILE_READ | PHOSTFILE_WRITE;
  PhostFile file = -1;
  ErrorCode error = 0;
  // The attempts follow each other without a pause, and the error of the last one is the one
  // reported.
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    error = phostfile_open(path, access, &file);
    if (!error) break;
  }
  if (error) return error;
  if (file == 0) {
    PhostFile again = -1;
    // Handle 0 is still open during this second open, so the host has to give another value.
    // Closing it first could bring 0 straight back.
    error = phostfile_open(path, access, &again);
    // Closed before the second open's result is looked at, so a failure there leaves no handle
    // behind.
    phostfile_close(0);
    if (error) return error;
    file = again;
  }
  *out = file;
  return 0;
}

// Size and low 32 bits of the last-write time of an open host file; -1 for
// what cannot be read.
void note_file(PhostFile file, int32_t* size, int32_t* time) {
  // A file larger than an int32_t can hold is noted as -1 too, just like one whose size cannot be
  // read.
  int64_t bytes = 0;
  *size = phostfile_size(file, &bytes) == 0 && bytes <= kMaxInt32 ? static_cast<int32_t>(bytes) : -1;
  uint64_t file_time = 0;
  *time = phostfile_get_time(file, &file_time) == 0 ? static_cast<int32_t>(static_cast<uint32_t>(file_time)) : -1;
}

// Reopens a parked entry's file with its mode; a file that no longer has its
// noted size and write time is not the one that was parked.
ErrorCode reopen_parked(const OpenFileEntry& entry, PhostFile* out) {
  PhostFile file = -1;
  if (ErrorCode error = open_host(entry.path, entry.mode, &file)) return error;
  // With no noted size there is nothing to compare, and the file is accepted as it is.
  if (entry.parked_size != -1) {
    int32_t size = 0, time = 0;
    note_file(file, &size, &time);
    if (size != entry.parked_size || time != entry.parked_time) {
      // fs_unpark may come here again and again while the user changes disks; without this close
      // each wrong disk would cost a host handle.
      phostfile_close(file);
      return kErrFileInvalid;
    }
  }
  *out = file;
  return 0;
}

bool close_files_setting() {
  // Read once and kept, with 1 as the default. fs_free_table sets it back to -1, so the next table
  // reads the setting anew.
  if (g_close_files < 0) g_close_files = ini_get_int("Preferences", "CloseFiles", 1);
  return g_close_files != 0;
}

// Memory files: the new position for a seek, or -1 with error 160.
int32_t memory_seek(OpenFileEntry* entry, int32_t offset, int32_t origin) {
  // An unknown origin gives the base -1, which the test below turns into the same error as a
  // position out of range.
  int64_t base = origin == FS_FROM_START     ? 0
                 : origin == FS_FROM_CURRENT ? entry->position
                 : origin == FS_FROM_END     ? entry->length
                                             : -1;
  // The sum is made in 64 bits, so a large offset cannot wrap round into the valid range.
  int64_t position = base + offset;
  // A position equal to the length is allowed, since that is where appending starts. With length
  // 100 and position 40, an offset of -50 from the current position gives -10 and is refused,
  // while 60 gives 100 and passes.
  if (base < 0 || position < 0 || position > entry->length) {
    fs_fail(ERR_INVALID_ARGUMENT);
    return -1;
  }
  // Only the caller's copy is changed; the caller stores the entry once the whole operation has
  // succeeded.
  entry->position = static_cast<int32_t>(position);
  return entry->position;
}

// Looks a ref up for an operation on an open disk file or a memory file:
// the entry's position, or 0 with the error set (160 unknown, 6 parked).
uint32_t entry_for_io(OpenFileRef ref, OpenFileEntry* entry) {
  uint32_t n = fs_find_entry(ref, entry);
  if (!n) {
    fs_fail(ERR_INVALID_ARGUMENT);
    return 0;
  }
  // A parked entry's handle word is only a lookup key and no longer a host handle, so it must not
  // reach the host. The file has to go through fs_unpark first.
  if (is_parked_kind(entry->kind)) {
    fs_fail(kErrInvalidHandle);
    return 0;
  }
  return n;
}

// Seeks the host file and brings the 64-bit result down to this layer's int32_t, with -1 and a
// recorded error for failure.
int32_t disk_seek(PhostFile file, int32_t offset, int32_t origin) {
  int64_t position = 0;
  if (ErrorCode error = phostfile_seek(file, offset, origin, &position)) {
    fs_fail(error);
    return -1;
  }
  if (position > kMaxInt32) {
    fs_fail(kErrFileTooLarge);
    return -1;
  }
  return static_cast<int32_t>(position);
}

// Puts the host's position of a disk file where the last positioned read
// or write left it, before anything that starts from the host's position.
bool settle_position(uint32_t n, OpenFileEntry* entry) {
  // While the flag is set, the entry and not the host knows the file's position. A seek, read or
  // write relative to the current position would start from the wrong place without this step.
  if (!entry->position_deferred) return true;
  if (disk_seek(static_cast<PhostFile>(entry->handle), entry->position, FS_FROM_START) < 0) return false;
  // The cleared flag must reach the table. If it stayed set, the next relative operation would
  // seek back to this old position and undo whatever movement had happened since.
  entry->position_deferred = 0;
  store_entry(n, *entry);
  return true;
}

// After a positioned read or write of done bytes at offset.
void defer_position(uint32_t n, OpenFileEntry* entry, int32_t offset, uint32_t done) {
  // The sum is capped so that it still fits the field: offset 2147483000 with 1000 bytes done
  // would be 2147484000 and is stored as 2147483647.
  entry->position = static_cast<int32_t>(std::min<int64_t>(int64_t{offset} + done, kMaxInt32));
  entry->position_deferred = 1;
  store_entry(n, *entry);
}

// Releases whatever the search still holds and resets it, so a second call finds nothing to do.
void end_search() {
  if (g_search.handle) pfile_find_close(g_search.handle);
  if (g_search.spec) fspglue_free_spec(g_search.spec);
  g_search = Search{};
}

// Each file is unparked only for its own read or write and parked again at once, so two floppy
// files never need to be open together and the disks can be changed between blocks. Parking and
// unparking change refs, so the caller's refs are updated through the pointers and stay usable
// after an error.
ErrorCode copy_contents(OpenFileRef* source, OpenFileRef* target, int32_t append, FsProgress* progress) {
  *source = fs_park(*source);
  *target = fs_park(*target);
  int32_t length = fs_get_open_size(*source);
  // A parked file whose size could not be noted answers -1 without recording an error, hence the
  // fallback code.
  if (length < 0) return g_fs_last_error ? g_fs_last_error : ERR_INVALID_ARGUMENT;
  // A source of 1000 bytes asks for 4096, one of 50000 for exactly that, and one of 1000000 for
  // 131072.
  int32_t wanted = std::clamp(length, kFsCopyBufferMin, kFsCopyBufferMax);
  MemHandle block = mem32_alloc_best(kFsCopyBufferMin, wanted);
  if (!block) return ERR_OUT_OF_MEMORY;
  // The allocator may give less than was wanted, so the block is asked for its real size.
  int32_t buffer_size = std::min(wanted, mem32_size(block));
  ErrorCode error = 0;
  {
    // The lock lives in this inner block so that it is released before the buffer is freed below.
    PmemLock lock(block);
    unsigned char* buffer = lock.data();
    int32_t offset = 0;
    // Per-mille done; reported twice per block, after reading and after
    // writing. A non-zero answer cancels.
    auto cancelled = [&](int32_t done) {
      if (!progress || !progress->report) return false;
      // The product needs 64 bits: 3000000 bytes done times 1000 no longer fits in 32. With 131072
      // of 500000 bytes done the result is 262.
      int64_t per_mille = length > 0 ? int64_t{done} * 1000 / length : 1000;
      return progress->report(progress, static_cast<int32_t>(per_mille)) != 0;
    };
    while (offset < length && !error) {
      // The last block takes what is left: 300000 bytes with a full buffer go as 131072, 131072
      // and 37856.
      int32_t count = std::min(buffer_size, length - offset);
      OpenFileRef open = fs_unpark(*source);
      if (is_none(open)) {
        error = g_fs_last_error ? g_fs_last_error : kFsErrFileNotFound;
        break;
      }
      // The read names its offset because a file reopened by fs_unpark starts at its beginning,
      // not where the previous block ended.
      int32_t got = fs_read_at(open, buffer, count, FS_FROM_START, offset);
      *source = fs_park(open);
      // The source has been parked again before this test, so leaving the loop here still gives
      // the caller a current ref. The length was taken once at the start, so a source that has
      // shrunk since then ends up here as a short read.
      if (got != count) {
        error = got < 0 && g_fs_last_error ? g_fs_last_error : ERR_SHORT_READ;
        break;
      }
      if (cancelled(offset + got)) {
        error = ERR_USER_CANCELLED;
        break;
      }
      open = fs_unpark(*target);
      if (is_none(open)) {
        error = g_fs_last_error ? g_fs_last_error : kFsErrFileNotFound;
        break;
      }
      // When appending, each block goes to the target's present end. The offset counts source
      // bytes and would overwrite what the target held before.
      int32_t put = append ? fs_write_at(open, buffer, got, FS_FROM_END, 0)
                           : fs_write_at(open, buffer, got, FS_FROM_START, offset);
      *target = fs_park(open);
      if (put != got) {
        error = put < 0 && g_fs_last_error ? g_fs_last_error : ERR_DISK_FULL;
        break;
      }
      if (cancelled(offset + got)) {
        error = ERR_USER_CANCELLED;
        break;
      }
      offset += got;
    }
  }
  mem32_free(block);
  // An overwritten target may have been longer: 100 bytes copied over a file of 250 would leave
  // 150 old bytes behind. For an empty source the loop does not run, and this step alone empties
  // the target.
  if (!error && !append) {
    OpenFileRef open = fs_unpark(*target);
    if (is_none(open)) return g_fs_last_error ? g_fs_last_error : kFsErrFileNotFound;
    if (fs_set_size(open, length) < 0) error = g_fs_last_error;
    *target = fs_park(open);
  }
  return error;
}

// The nearest folder of the file spec's folder that exists ("" when none does).
std::string nearest_existing_folder(SpecRoot* spec) {
  std::string folder = spec_folder(spec);
  while (!folder.empty()) {
    if (is_folder(folder)) return folder;
    while (!folder.empty() && fs_is_sep(folder.back())) folder.pop_back();
    while (!folder.empty() && !fs_is_sep(folder.back()) && folder.back() != ':') folder.pop_back();
  }
  return {};
}

// The host reports a write-protected target in more than one way, so access denied counts here
// along with the write-protect codes.
bool is_write_protect_error(ErrorCode error) {
  return error == kErrAccessDenied || error == kErrWriteProtect || error == ERR_WRITE_PROTECTED;
}

// The extension as the file kinds compare it: the text after the last '.'
// of the name, its first three characters, upper-cased.
std::string kind_extension(const std::string& name) {
  // "photo.jpeg" gives "JPE", and a name that has no dot or ends in one gives the empty string.
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  std::string extension = name.substr(dot + 1, 3);
  for (char& c : extension) c = static_cast<char>(pcp1252_upper(static_cast<unsigned char>(c)));
  return extension;
}

// The string is not shortened, so an extension of more than three characters in the string table
// could not match what kind_extension returns.
std::string upper_string(uint16_t id) {
  const char* text = pres_find_string(id);
  std::string upper = text ? text : "";
  for (char& c : upper) c = static_cast<char>(pcp1252_upper(static_cast<unsigned char>(c)));
  return upper;
}

// Shows the Change Disk dialog for a parked entry; its answer. A dialog that
// cannot be shown is an internal error.
int32_t ask_for_disk(const OpenFileEntry& entry) {
  // The dialog gets a copy of the entry in a block of its own, which is freed as soon as it
  // closes. Nothing it writes there reaches the table.
  MemHandle block = pmem_alloc(sizeof entry, PMEM_MOVABLE);
  int32_t answer = -1;
  if (block) {
    if (PmemLock lock(block); lock) std::memcpy(lock.data(), &entry, sizeof entry);
    answer = core_hooks.ask_change_disk(block);
    pmem_free(block);
  }
  // The answer is also still -1 when the block could not be allocated, so that case is reported in
  // the same way.
  if (answer == -1) syserror_internal_error("%s, %d", "fs_w", 2221);
  return answer;
}

}  // namespace

// Taking the error clears it, so a second call in a row gives 0.
ErrorCode fs_take_last_error() {
  ErrorCode error = g_fs_last_error;
  g_fs_last_error = 0;
  return error;
}

ErrorCode fs_set_last_error(ErrorCode code) { return g_fs_last_error = code; }

int32_t fs_init_table() {
  if (g_table.block) return 1;
  return wbs_create(&g_table, sizeof(OpenFileEntry), nullptr) ? 1 : 0;
}

// Only open disk files need closing: a parked one has no host handle, and the blocks of memory
// files are not freed here. Every ref given out before this call stops being found.
void fs_free_table() {
  end_search();
  if (g_table.block) {
    OpenFileEntry entry{};
    for (uint32_t n = 1; n <= wbs_count(&g_table); ++n) {
      if (wbs_get(&g_table, n, &entry) && entry.kind == FS_REF_DISK) phostfile_close(static_cast<PhostFile>(entry.handle));
    }
    wbs_free(&g_table);
  }
  g_table = DynArray{};
  g_close_files = -1;
}

// Turns a file spec into a table entry and returns the entry's first two words as the ref. Opening
// the same memory spec twice gives two entries on one block, each with its own length and
// position.
OpenFileRef fs_open_file(SpecRoot* spec, int32_t mode) {
  if (!spec) {
    fs_fail(ERR_NULL_FILE_SPEC);
    return {};
  }
  if (!ensure_table()) {
    fs_fail(ERR_OUT_OF_MEMORY);
    return {};
  }
  OpenFileEntry entry{};
  if (fspglue_is_memory_spec(spec)) {
    MemHandle block = 0;
    int32_t length = 0, capacity = 0;
    fspglue_get_memory_block(spec, &block, &length, &capacity);
    // A memory spec has no block until fs_create_file gives it one, so a missing block is reported
    // like a missing file.
    if (!block || !pmem_is_valid(block)) {
      fs_fail(kFsErrFileNotFound);
      return {};
    }
    entry.handle = g_next_serial++;
    // After the largest value the counter wraps to 0, which is skipped.
    if (g_next_serial == 0) g_next_serial = 1;
    entry.kind = FS_REF_MEMORY;
    entry.block = block;
    // The file spec's length is believed only as far as the block reaches.
    entry.length = std::clamp<int64_t>(length, 0, static_cast<int64_t>(pmem_size(block)));
    entry.capacity = std::max(capacity, 0);
    if (!wbs_append(&g_table, &entry)) {
      fs_fail(ERR_OUT_OF_MEMORY);
      return {};
    }
    return {entry.handle, entry.kind};
  }
  std::string path;
  if (ErrorCode error = fs_spec_path(spec, &path)) {
    fs_fail(error);
    return {};
  }
  // The force-read flag wins over the access bits. Without it the low two bits count, and the
  // value 3 is treated as 2, both for the open and for the mode noted for reopening.
  int32_t effective = (mode & FS_MODE_FORCE_READ) ? FS_MODE_READ : (mode & 3);
  PhostFile file = -1;
  if (ErrorCode error = open_host(path.c_str(), effective == 3 ? 2 : effective, &file)) {
    fs_fail(error);
    return {};
  }
  entry.handle = static_cast<uint32_t>(file);
  entry.kind = FS_REF_DISK;
  // A drive whose type cannot be found out counts as fixed too, so its files are not parked.
  entry.fixed = fs_drive_type(spec) != PHOSTFILE_DRIVE_REMOVABLE ? 1 : 0;
  // The entry starts out zeroed and the last byte is not written, so even a path that is cut stays
  // terminated.
  std::strncpy(entry.path, path.c_str(), kPathField - 1);
  entry.mode = static_cast<uint16_t>(effective == 3 ? 2 : effective);
  entry.parked_size = -1;
  entry.parked_time = -1;
  if (!wbs_append(&g_table, &entry)) {
    // Without an entry no ref could ever close this handle, so it is closed here.
    phostfile_close(file);
    fs_fail(ERR_OUT_OF_MEMORY);
    return {};
  }
  return {entry.handle, entry.kind};
}

// Closing a memory file leaves its entry in the table, because the entry holds the length that was
// written. fs_take_memory_block is what removes it.
ErrorCode fs_close_file(OpenFileRef ref) {
  OpenFileEntry entry{};
  uint32_t n = fs_find_entry(ref, &entry);
  if (!n) return fs_fail(ERR_INVALID_ARGUMENT);
  if (is_memory_kind(entry.kind)) {
    g_fs_last_error = 0;
    return 0;
  }
  // The entry goes before the host is asked to close, so a failing close leaves no ref to a handle
  // that may be gone.
  wbs_delete(&g_table, n);
  if (is_parked_kind(entry.kind)) return 0;
  if (ErrorCode error = phostfile_close(static_cast<PhostFile>(entry.handle))) return fs_fail(error);
  return 0;
}

// Returns the new position from the start of the file, or -1 with the error recorded. A memory
// file cannot be moved past its length, while for a disk file the host decides.
int32_t fs_seek(OpenFileRef ref, int32_t offset, int32_t origin) {
  OpenFileEntry entry{};
  uint32_t n = entry_for_io(ref, &entry);
  if (!n) return -1;
  if (is_memory_kind(entry.kind)) {
    int32_t position = memory_seek(&entry, offset, origin);
    if (position >= 0) store_entry(n, entry);
    return position;
  }
  // Must come before the seek, since an origin of "current" starts from the host's own position.
  if (!settle_position(n, &entry)) return -1;
  return disk_seek(static_cast<PhostFile>(entry.handle), offset, origin);
}

// Returns the bytes read, which can be fewer than asked for near the end of the file, or -1 with
// the error recorded. A caller that needs the full count has to compare.
int32_t fs_read_at(OpenFileRef ref, void* buffer, int32_t count, int32_t origin, int32_t offset) {
  OpenFileEntry entry{};
  uint32_t n = entry_for_io(ref, &entry);
  if (!n) return -1;
  if (count < 0 || (!buffer && count > 0)) {
    fs_fail(ERR_INVALID_ARGUMENT);
    return -1;
  }
  if (is_memory_kind(entry.kind)) {
    if (memory_seek(&entry, offset, origin) < 0) return -1;
    // The block's present size is asked again in case it has become smaller than the noted length.
    // With length 100, position 90 and a count of 50, 10 bytes are available and 10 are moved.
    int64_t available = std::min<int64_t>(entry.length, static_cast<int64_t>(pmem_size(entry.block))) - entry.position;
    int32_t moved = static_cast<int32_t>(std::clamp<int64_t>(available, 0, count));
    // Nothing is locked or copied for an empty read, so a null buffer with a count of 0 is fine.
    if (moved > 0) {
      PmemLock lock(entry.block);
      if (!lock) {
        fs_fail(ERR_INVALID_ARGUMENT);
        return -1;
      }
      std::memcpy(buffer, lock.data() + entry.position, static_cast<size_t>(moved));
    }
    entry.position += moved;
    store_entry(n, entry);
    return moved;
  }
  auto file = static_cast<PhostFile>(entry.handle);
  uint32_t done = 0;
  // From the start: one host call at the position.
  if (origin == FS_FROM_START && offset >= 0) {
    if (ErrorCode error = phostfile_read_at(file, buffer, static_cast<uint32_t>(count), offset, &done)) {
      fs_fail(error);
      return -1;
    }
    // This path does not rely on where the host's position ends up, so the entry records where the
    // read stopped and the seek is saved until something needs it.
    defer_position(n, &entry, offset, done);
    return static_cast<int32_t>(done);
  }
  // Every other origin works from the host's position, so the deferred one is settled first;
  // otherwise "current" would mean a place from before the last positioned read.
  if (!settle_position(n, &entry) || disk_seek(file, offset, origin) < 0) return -1;
  if (ErrorCode error = phostfile_read(file, buffer, static_cast<uint32_t>(count), &done)) {
    fs_fail(error);
    return -1;
  }
  return static_cast<int32_t>(done);
}

// Returns the bytes written or -1. In a memory file writing can start at the end at the latest, so
// it leaves no gap, and the block grows as needed.
int32_t fs_write_at(OpenFileRef ref, const void* buffer, int32_t count, int32_t origin, int32_t offset) {
  OpenFileEntry entry{};
  uint32_t n = entry_for_io(ref, &entry);
  if (!n) return -1;
  if (count < 0 || (!buffer && count > 0)) {
    fs_fail(ERR_INVALID_ARGUMENT);
    return -1;
  }
  if (is_memory_kind(entry.kind)) {
    if (memory_seek(&entry, offset, origin) < 0) return -1;
    int64_t end = int64_t{entry.position} + count;
    if (end > kMaxInt32) {
      fs_fail(ERR_DISK_FULL);
      return -1;
    }
    // The block grows just to the end of this write. The same handle is used afterwards, so the
    // code relies on a resize leaving it valid.
    if (end > static_cast<int64_t>(pmem_size(entry.block)) &&
        !pmem_resize(entry.block, static_cast<size_t>(end), PMEM_ZEROINIT)) {
      fs_fail(ERR_DISK_FULL);
      return -1;
    }
    if (count > 0) {
      PmemLock lock(entry.block);
      if (!lock) {
        fs_fail(ERR_DISK_FULL);
        return -1;
      }
      std::memcpy(lock.data() + entry.position, buffer, static_cast<size_t>(count));
    }
    entry.position = static_cast<int32_t>(end);
    // Overwriting the middle leaves the length alone: with length 100, 20 bytes at position 90
    // make it 110, but 20 bytes at position 10 keep it at 100.
    entry.length = std::max(entry.length, entry.position);
    store_entry(n, entry);
    return count;
  }
  auto file = static_cast<PhostFile>(entry.handle);
  uint32_t done = 0;
  if (origin == FS_FROM_START && offset >= 0) {
    if (ErrorCode error = phostfile_write_at(file, buffer, static_cast<uint32_t>(count), offset, &done)) {
      fs_fail(error);
      return -1;
    }
    // As in fs_read_at, the entry and not the host now holds the position, until settle_position
    // is called.
    defer_position(n, &entry, offset, done);
    return static_cast<int32_t>(done);
  }
  // Appending comes this way, because the end of the file is known only to the host.
  if (!settle_position(n, &entry) || disk_seek(file, offset, origin) < 0) return -1;
  if (ErrorCode error = phostfile_write(file, buffer, static_cast<uint32_t>(count), &done)) {
    fs_fail(error);
    return -1;
  }
  return static_cast<int32_t>(done);
}

int32_t fs_set_size(OpenFileRef ref, int32_t length) {
  OpenFileEntry entry{};
  uint32_t n = entry_for_io(ref, &entry);
  if (!n) return -1;
  if (length < 0) {
    fs_fail(ERR_INVALID_ARGUMENT);
    return -1;
  }
  if (is_memory_kind(entry.kind)) {
    size_t block_size = pmem_size(entry.block);
    if (static_cast<size_t>(length) > block_size) {
      // The file spec's capacity is taken in one step to save later resizes: with a block of 4096
      // and a capacity of 8192, length 5000 resizes to 8192, while length 10000 resizes to 10000.
      size_t wanted = static_cast<size_t>(std::max(entry.capacity, length));
      if (!pmem_resize(entry.block, wanted, PMEM_ZEROINIT)) {
        fs_fail(ERR_DISK_FULL);
        return -1;
      }
    }
    if (length > entry.length) {
      // Bytes the file had before it was cut are not brought back.
      PmemLock lock(entry.block);
      if (lock) std::memset(lock.data() + entry.length, 0, static_cast<size_t>(length - entry.length));
    }
    entry.length = length;
    // Cutting the file must pull the position back with it, since a memory file's position may not
    // lie beyond its length.
    entry.position = std::min(entry.position, length);
    store_entry(n, entry);
    return length;
  }
  auto file = static_cast<PhostFile>(entry.handle);
  int64_t size = 0;
  if (ErrorCode error = phostfile_size(file, &size)) {
    fs_fail(error);
    return -1;
  }
  // A file that already has the length is left alone, its position included.
  if (size == length) return length;
  if (ErrorCode error = phostfile_set_size(file, length)) {
    fs_fail(error);
    return -1;
  }
  // The file's position is its new end, as after a seek there; the host's
  // is put there only when a relative operation needs it.
  entry.position = length;
  entry.position_deferred = 1;
  store_entry(n, entry);
  return length;
}

int32_t fs_get_open_size(OpenFileRef ref) {
  OpenFileEntry entry{};
  if (!fs_find_entry(ref, &entry)) {
    fs_fail(ERR_INVALID_ARGUMENT);
    return -1;
  }
  if (is_memory_kind(entry.kind)) return entry.length;
  // The size noted when the file was parked answers without asking for the disk. It can be -1, and
  // then no error is recorded.
  if (is_parked_kind(entry.kind)) return entry.parked_size;
  int64_t size = 0;
  if (ErrorCode error = phostfile_size(static_cast<PhostFile>(entry.handle), &size)) {
    fs_fail(error);
    return -1;
  }
  if (size > kMaxInt32) {
    fs_fail(kErrFileTooLarge);
    return -1;
  }
  return static_cast<int32_t>(size);
}

ErrorCode fs_flush(OpenFileRef ref) {
  OpenFileEntry entry{};
  if (!fs_find_entry(ref, &entry)) return fs_fail(ERR_INVALID_ARGUMENT);
  if (entry.kind != FS_REF_DISK) return 0;  // nothing of a parked or memory file is held by the host
  if (ErrorCode error = phostfile_flush(static_cast<PhostFile>(entry.handle))) return fs_fail(error);
  return 0;
}

int32_t fs_get_file_time(OpenFileRef ref, uint64_t* file_time) {
  OpenFileEntry entry{};
  if (!fs_find_entry(ref, &entry)) {
    fs_fail(ERR_INVALID_ARGUMENT);
    return 0;
  }
  // A parked or memory file and a null pointer give 0 without recording an error, so 0 alone does
  // not mean that the host failed.
  if (entry.kind != FS_REF_DISK || !file_time) return 0;
  if (ErrorCode error = phostfile_get_time(static_cast<PhostFile>(entry.handle), file_time)) {
    fs_fail(error);
    return 0;
  }
  return 1;
}

int32_t fs_set_file_time(OpenFileRef ref, uint64_t file_time) {
  OpenFileEntry entry{};
  if (!fs_find_entry(ref, &entry)) {
    fs_fail(ERR_INVALID_ARGUMENT);
    return 0;
  }
  if (entry.kind != FS_REF_DISK) return 0;
  if (ErrorCode error = phostfile_set_time(static_cast<PhostFile>(entry.handle), file_time)) {
    fs_fail(error);
    return 0;
  }
  return 1;
}

int32_t fs_open_free_space(OpenFileRef ref) {
  OpenFileEntry entry{};
  if (!fs_find_entry(ref, &entry)) {
    fs_fail(ERR_INVALID_ARGUMENT);
    return -1;
  }
  // A memory file grows into memory.
  if (is_memory_kind(entry.kind)) return static_cast<int32_t>(std::min<uint64_t>(mem32_avail_memory(), kMaxInt32));
  // The volume is asked through the entry's path and not its handle, so this works for a parked
  // file as well. The answer stays 0 when no file spec can be made from the path.
  SpecRoot* spec = nullptr;
  int32_t bytes = 0;
  if (fspglue_new_spec_from_path(entry.path, &spec) == 0) bytes = fspglue_free_disk_bytes(spec);
  if (spec) fspglue_free_spec(spec);
  return bytes;
}

// The caller owns the file spec and has to free it. Memory files have no path and give null.
SpecRoot* fs_open_file_spec(OpenFileRef ref) {
  OpenFileEntry entry{};
  if (!fs_find_entry(ref, &entry) || is_memory_kind(entry.kind)) return nullptr;
  if (static_cast<int32_t>(std::strlen(entry.path)) >= kPathField - 1) return nullptr;
  SpecRoot* spec = nullptr;
  // A failing call may still have handed out a file spec, which is freed here.
  if (fspglue_new_spec_from_path(entry.path, &spec) != 0 && spec) {
    fspglue_free_spec(spec);
    spec = nullptr;
  }
  return spec;
}

// Takes the block and its length out of the table; from then on the ref is unknown. Either pointer
// may be null when the caller does not want that value.
ErrorCode fs_take_memory_block(OpenFileRef ref, MemHandle* block, int32_t* length) {
  OpenFileEntry entry{};
  uint32_t n = fs_find_entry(ref, &entry);
  if (!n || !is_memory_kind(entry.kind)) return fs_fail(kFsErrFileNotFound);
  if (block) *block = entry.block;
  if (length) *length = entry.length;
  wbs_delete(&g_table, n);
  return 0;
}

// Closes a floppy file but keeps its entry, so that the disk may be changed. The ref changes when
// the file is parked, so callers must go on with the returned one; a file that does not qualify
// gets its ref back as it was.
OpenFileRef fs_park(OpenFileRef ref) {
  OpenFileEntry entry{};
  uint32_t n = fs_find_entry(ref, &entry);
  if (!n || entry.kind != FS_REF_DISK || entry.fixed) return ref;
  unsigned char drive = pcp1252_upper(static_cast<unsigned char>(entry.path[0]));
  if (drive != 'A' && drive != 'B') return ref;
  // A path cut to the entry's field would reopen another file, or none.
  if (static_cast<int32_t>(std::strlen(entry.path)) >= kPathField - 1) return ref;
  // Asked last, so the settings are read only once a file could really be parked.
  if (!close_files_setting()) return ref;
  auto file = static_cast<PhostFile>(entry.handle);
  // Size and time have to be read while the handle is still open; reopen_parked compares them
  // later to recognize the file.
  note_file(file, &entry.parked_size, &entry.parked_time);
  phostfile_close(file);
  // The key: the old handle value, raised until no other parked entry has it.
  uint32_t key = entry.handle;
  // Once closed, a handle value can be given out again by the host, and a second file parked with
  // it would share the first one's ref.
  OpenFileEntry other{};
  for (uint32_t i = 1; i <= wbs_count(&g_table); ++i) {
    if (i != n && wbs_get(&g_table, i, &other) && other.kind == FS_REF_PARKED && other.handle == key) {
      ++key;
      // A raised key may collide with an entry already passed. With parked keys 8 and 7 in that
      // order, an old handle 7 becomes 8 at the second entry, and only the new round finds the
      // first entry and raises it to 9.
      i = 0;  // compare again from the first entry
    }
  }
  entry.handle = key;
  entry.kind = FS_REF_PARKED;
  entry.position_deferred = 0;  // a reopened file starts at its beginning
  store_entry(n, entry);
  return {entry.handle, entry.kind};
}

// Reopens a parked file and returns its new ref, asking for the disk until the right file is found
// or the user gives up. The former position is not restored, so callers should read and write at
// explicit offsets.
OpenFileRef fs_unpark(OpenFileRef ref) {
  OpenFileEntry entry{};
  uint32_t n = fs_find_entry(ref, &entry);
  if (!n || entry.kind != FS_REF_PARKED) return ref;
  for (;;) {
    PhostFile file = -1;
    ErrorCode error = reopen_parked(entry, &file);
    if (!error) {
      entry.handle = static_cast<uint32_t>(file);
      entry.kind = FS_REF_DISK;
      entry.reopen_error = 0;
      store_entry(n, entry);
      return {entry.handle, entry.kind};
    }
    // The dialog receives a copy of the entry, so the reason for the failure has to be in it
    // before the dialog is shown.
    entry.reopen_error = static_cast<uint16_t>(error);
    store_entry(n, entry);
    fs_fail(error);
    // The field keeps only the low 16 bits. An error such as 65536 becomes 0 there, which means
    // "no error", so the call ends without asking.
    if (entry.reopen_error == 0) return {};
    // Ask for the disk, and try again when the dialog closes.
    if (ask_for_disk(entry) == CORE_CHANGE_DISK_GIVE_UP) {
      // Replaces the reopen error recorded above, so the caller sees a cancel and not the last
      // disk error.
      fs_fail(ERR_USER_CANCELLED);
      return {};
    }
  }
}

// Looks at the file on the disk without unparking it: it is opened for reading only, compared and
// closed, and the entry stays as it was. A ref that is not parked counts as unchanged without a
// look at the table.
int32_t fs_parked_unchanged(OpenFileRef ref) {
  if (!is_parked_kind(ref.kind)) return 1;
  OpenFileEntry entry{};
  if (!fs_find_entry(ref, &entry)) {
    fs_fail(ERR_INVALID_ARGUMENT);
    return 0;
  }
  PhostFile file = -1;
  if (ErrorCode error = open_host(entry.path, FS_MODE_READ, &file)) {
    fs_fail(error);
    return 0;
  }
  int32_t size = 0, time = 0;
  note_file(file, &size, &time);
  phostfile_close(file);
  return size == entry.parked_size && time == entry.parked_time ? 1 : 0;
}

ErrorCode fs_copy_contents(OpenFileRef* source, OpenFileRef* target, int32_t append, FsProgress* progress) {
  if (!source || !target) return fs_fail(ERR_INVALID_ARGUMENT);
  // The result goes through fs_fail even when it is 0, so a successful copy clears any older
  // error.
  return fs_fail(copy_contents(source, target, append, progress));
}

int32_t fs_get_file_size(SpecRoot* spec) {
  OpenFileRef ref = fs_open_file(spec, FS_MODE_READ);
  if (is_none(ref)) return -1;
  int32_t size = fs_get_open_size(ref);
  fs_close_file(ref);
  return size;
}

int32_t fs_file_exists(SpecRoot* spec) {
  if (fspglue_is_memory_spec(spec)) {
    MemHandle block = 0;
    int32_t length = 0, capacity = 0;
    fspglue_get_memory_block(spec, &block, &length, &capacity);
    // A memory file exists as soon as it has a block, even with length 0.
    return block != 0 ? 1 : 0;
  }
  std::string path;
  if (ErrorCode error = fs_spec_path(spec, &path)) {
    // Only a name that is too long is recorded for the caller; any other path error simply means
    // that there is no such file.
    if (error == ERR_NAME_TOO_LONG) fs_fail(error);
    return 0;
  }
  PfileFindData data;
  return pfile_find_name(path.c_str(), &data) == 0 ? 1 : 0;
}

ErrorCode fs_create_file(SpecRoot* spec) {
  if (!spec) return fs_fail(ERR_NULL_FILE_SPEC);
  if (fspglue_is_memory_spec(spec)) {
    MemHandle old_block = 0;
    int32_t length = 0, capacity = 0;
    fspglue_get_memory_block(spec, &old_block, &length, &capacity);
    // The new block is zeroed and the file spec gets length 0 with it, so the file starts empty
    // while its capacity is kept.
    MemHandle block = mem32_alloc(std::max(capacity, 0), MEM32_MOVABLE | MEM32_ZEROINIT);
    if (!block) return fs_fail(ERR_DISK_FULL);
    fspglue_set_memory_block(spec, block, 0, capacity);
    return 0;
  }
  // fs_create_folders has recorded its error already, so it is passed on as it is.
  if (ErrorCode error = fs_create_folders(spec)) return error;
  return fs_create_file_in_place(spec);
}

ErrorCode fs_create_file_in_place(SpecRoot* spec) {
  if (!spec) return fs_fail(ERR_NULL_FILE_SPEC);
  // This does not go round in circles, because fs_create_file finishes memory specs itself before
  // it would come back here.
  if (fspglue_is_memory_spec(spec)) return fs_create_file(spec);
  std::string path;
  if (ErrorCode error = fs_spec_path(spec, &path)) return fs_fail(error);
  PhostFile file = -1;
  // The handle serves only to make the file and is closed at once; a caller who wants to use the
  // file opens it with fs_open_file.
  if (ErrorCode error = phostfile_create(path.c_str(), &file)) return fs_fail(error);
  if (ErrorCode error = phostfile_close(file)) return fs_fail(error);
  return 0;
}

ErrorCode fs_delete_file(SpecRoot* spec) {
  if (fspglue_is_memory_spec(spec)) return 0;
  std::string path;
  if (ErrorCode error = fs_spec_path(spec, &path)) return fs_fail(error);
  if (ErrorCode error = phostfile_delete(path.c_str())) return fs_fail(error);
  return 0;
}

// Works on the disk only. Table entries for the moved file keep their old path, unlike in
// fs_replace_file.
ErrorCode fs_move_file(SpecRoot* spec, SpecRoot* target) {
  std::string from, to;
  if (ErrorCode error = fs_spec_path(spec, &from)) return fs_fail(error);
  if (ErrorCode error = fs_spec_path(target, &to)) return fs_fail(error);
  if (ErrorCode error = phostfile_move(from.c_str(), to.c_str())) return fs_fail(error);
  return 0;
}

ErrorCode fs_replace_file(SpecRoot* spec, SpecRoot* target) {
  std::string from, to;
  if (ErrorCode error = fs_spec_path(spec, &from)) return fs_fail(error);
  if (ErrorCode error = fs_spec_path(target, &to)) return fs_fail(error);
  if (ErrorCode error = phostfile_replace(from.c_str(), to.c_str())) return fs_fail(error);
  // Open entries of the moved file now answer to the new path.
  for (uint32_t n = 1; g_table.block && n <= wbs_count(&g_table); ++n) {
    OpenFileEntry entry{};
    if (!wbs_get(&g_table, n, &entry) || is_memory_kind(entry.kind)) continue;
    // Parked entries are included, and they need it most, since their path is what reopens them.
    // The comparison is exact, so an entry opened under another spelling of the path is not
    // changed.
    if (from != entry.path) continue;
    // A longer path is cut to the field but stays terminated, and its length then keeps fs_park
    // from using it.
    std::snprintf(entry.path, sizeof entry.path, "%s", to.c_str());
    store_entry(n, entry);
  }
  return 0;
}

int32_t fs_is_open_file(SpecRoot* spec, OpenFileRef ref) {
  OpenFileEntry entry{};
  std::string path;
  if (!spec || !fs_find_entry(ref, &entry) || entry.kind != FS_REF_DISK || fs_spec_path(spec, &path) != 0) return 0;
  // Comparing what the host says about the files themselves, not their paths, lets two spellings
  // of one path match.
  PhostfileIdentity a{}, b{};
  if (phostfile_identity(path.c_str(), &a) != 0) return 0;
  if (phostfile_identity_of(static_cast<PhostFile>(entry.handle), &b) != 0) return 0;
  return a == b ? 1 : 0;
}

// On success the file already exists on the disk, and the caller owns both it and the file spec.
ErrorCode fs_make_temp_beside(SpecRoot* spec, SpecRoot** out) {
  *out = nullptr;
  if (!spec || fspglue_is_memory_spec(spec)) return fs_fail(ERR_NULL_FILE_SPEC);
  std::string folder = spec_folder(spec);
  std::string path;
  if (int error = pfile_make_author_file(folder.c_str(), "kv", &path)) return fs_fail(error);
  if (ErrorCode error = fspglue_new_spec_from_path(path.c_str(), out)) {
    if (*out) fspglue_free_spec(*out);
    *out = nullptr;
    // Nobody else knows the new file's name at this point, so it is removed again.
    phostfile_delete(path.c_str());
    return fs_fail(error);
  }
  return 0;
}

ErrorCode fs_create_folders(SpecRoot* spec) {
  if (!spec) return fs_fail(ERR_NULL_FILE_SPEC);
  if (fspglue_is_memory_spec(spec)) return 0;
  if (!fspglue_name_fits_volume(spec)) return fs_fail(ERR_NAME_TOO_LONG);
  if (!fs_probe_volume(spec)) return fs_fail(ERR_VOLUME_QUERY);
  std::string folder = spec_folder(spec);
  if (folder.empty()) return 0;
  // Without a drive the scan begins after the root, which is not a folder that can be made. The
  // loop still starts at 1 at the earliest, because it looks at the character before each
  // separator.
  size_t start = fspglue_has_drive(spec) ? 0 : static_cast<size_t>(std::max(fspglue_root_length(spec), 0));
  // Each level in turn, from the outermost: a separator after ':' ends the
  // drive, one after '.' a "." or ".." component, neither a folder to make.
  for (size_t i = std::max<size_t>(start, 1); i < folder.size(); ++i) {
    if (!fs_is_sep(folder[i]) || folder[i - 1] == ':' || folder[i - 1] == '.' || fs_is_sep(folder[i - 1])) continue;
    std::string level = folder.substr(0, i);
    if (is_folder(level)) continue;
    ErrorCode error = phostfile_make_folder(level.c_str());
    if (error == PHOSTFILE_ERR_ALREADY_EXISTS) error = kFsErrPathNotFound;  // a file stands in the way
    if (error) return fs_fail(error);
  }
  // Looks once more at the whole folder, which also catches a last component that the loop passed
  // over.
  return is_folder(folder) ? 0 : fs_fail(kFsErrPathNotFound);
}

// The file spec's own name serves as the pattern, and an empty one finds everything. A null file
// spec is left for fs_find_first_pattern to refuse.
ErrorCode fs_find_first(SpecRoot* spec) {
  std::string name = spec ? spec_name(spec) : std::string();
  return fs_find_first_pattern(spec, name.empty() ? "*.*" : name.c_str());
}

ErrorCode fs_find_first_pattern(SpecRoot* spec, const char* pattern) {
  end_search();
  if (!spec) return fs_fail(ERR_NULL_FILE_SPEC);
  // The search keeps a copy of its own, so the caller may reuse its file spec for the results of
  // fs_find_next.
  g_search.spec = fspglue_copy_spec(spec);
  if (!g_search.spec) return fs_fail(ERR_OUT_OF_MEMORY);
  std::string path;
  if (fspglue_set_file_name(g_search.spec, pattern ? pattern : "*.*") != 0 || fs_spec_path(g_search.spec, &path) != 0 ||
      pfile_find_first(path.c_str(), &g_search.handle, &g_search.pending) != 0) {
    // With the handle at 0 nothing is left to close, and with over set the next call of
    // fs_find_next releases the copy and reports the end.
    g_search.handle = 0;
    g_search.over = true;
    return fs_fail(kFsErrFileNotFound);
  }
  g_search.over = false;
  return 0;
}

// Delivers the result fetched earlier and then reads one ahead, so the end is known one call
// before it is reported. Returns 1 with the file spec filled in, or 0 when the search is over.
int32_t fs_find_next(SpecRoot* spec, int32_t* folder_flag) {
  if (folder_flag) *folder_flag = 0;
  if (!g_search.spec) return 0;
  if (g_search.over) {
    end_search();
    return 0;
  }
  if (fspglue_set_file_name(g_search.spec, g_search.pending.name.c_str()) != 0 ||
      !fspglue_assign_spec(spec, g_search.spec)) {
    end_search();
    return 0;
  }
  // The flag is the attribute bit itself, so callers should test it for non-zero and not for 1.
  if (folder_flag) *folder_flag = static_cast<int32_t>(g_search.pending.attributes & PFILE_ATTR_DIRECTORY);
  if (pfile_find_next(g_search.handle, &g_search.pending) != 0) {
    // The host's search is closed as soon as it runs dry, even if the caller never makes the last
    // call.
    pfile_find_close(g_search.handle);
    g_search.handle = 0;
    g_search.over = true;
  }
  return 1;
}

int32_t fs_file_kind(SpecRoot* spec) {
  if (!spec || fspglue_is_memory_spec(spec)) return FS_FILE_NONE;
  std::string path;
  if (ErrorCode error = fs_spec_path(spec, &path)) {
    if (error == ERR_NAME_TOO_LONG) fs_fail(error);
    return FS_FILE_NONE;
  }
  if (path.size() == 3 && path[1] == ':' && fs_is_sep(path[2])) return FS_FILE_NONE;
  uint32_t attributes = 0;
  if (pfile_get_attributes(path.c_str(), &attributes) != 0) return FS_FILE_NONE;
  if (attributes & PFILE_ATTR_DIRECTORY) return FS_FILE_FOLDER;
  std::string extension = kind_extension(spec_name(spec));
  if (extension.empty()) return FS_FILE_OTHER;
  // The two extensions from the string table are tested before the fixed list and win over an
  // equal entry there.
  if (extension == upper_string(STR_PIECE_EXTENSION)) return FS_FILE_PIECE;
  if (extension == upper_string(STR_PACKAGED_PIECE_EXTENSION)) return FS_FILE_PACKAGED_PIECE;
  // Entries must be in upper case and at most three characters long to match what kind_extension
  // returns.
  static const struct {
    const char* extension;
    int32_t kind;
  } kKinds[] = {
      {"MOD", FS_FILE_MODEL},  {"PCM", FS_FILE_SOUND},   {"WAV", FS_FILE_SOUND},   {"AIF", FS_FILE_SOUND},
      {"MVE", FS_FILE_MOVIE},  {"AVI", FS_FILE_MOVIE},   {"MOV", FS_FILE_MOVIE},   {"SCF", FS_FILE_MOVIE},
      {"FLC", FS_FILE_MOVIE},  {"FLI", FS_FILE_MOVIE},   {"CEL", FS_FILE_MOVIE},   {"MPG", FS_FILE_MOVIE},
      {"UCD", FS_FILE_CODE_LIBRARY}, {"U32", FS_FILE_CODE_LIBRARY}, {"DLL", FS_FILE_CODE_LIBRARY},
      {"TXT", FS_FILE_TEXT},   {"BAT", FS_FILE_PROGRAM}, {"COM", FS_FILE_PROGRAM}, {"EXE", FS_FILE_PROGRAM},
      {"PIF", FS_FILE_PROGRAM}, {"KPL", FS_FILE_LIBRARY}, {"KL3", FS_FILE_LIBRARY},
      {"KPR", FS_FILE_PACKAGED_LIBRARY},
  };
  for (const auto& entry : kKinds) {
    if (extension == entry.extension) return entry.kind;
  }
  return FS_FILE_OTHER;
}

// Looks in the current piece's folder first, then in the folders of the program, Windows and the
// system; the first hit wins. The caller owns the file spec it gets.
int32_t fs_search_file(SpecRoot* spec, SpecRoot** out) {
  if (out) *out = nullptr;
  if (!spec || !out) return 0;
  SpecRoot* copy = fspglue_copy_spec(spec);
  if (!copy) return 0;
  if (SpecRoot* piece = curpiece_spec()) {
    std::string folder = spec_folder(piece);
    if (!folder.empty() && fspglue_set_folder(copy, folder.c_str()) == 0 && fs_file_exists(copy)) {
      *out = copy;
      return 1;
    }
  }
  // Each function only puts its folder into the copy, so the file name stays the same from one try
  // to the next.
  ErrorCode (*const kFolders[])(SpecRoot*) = {ini_get_program_folder, ini_get_windows_folder, ini_get_system_folder};
  for (auto set_folder : kFolders) {
    if (set_folder(copy) == 0 && fs_file_exists(copy)) {
      *out = copy;
      return 1;
    }
  }
  fspglue_free_spec(copy);
  return 0;
}

// Tries the folders of a list separated by semicolons in their order. The caller owns the file
// spec it gets.
int32_t fs_search_folder_list(SpecRoot* spec, const char* list, SpecRoot** out) {
  if (out) *out = nullptr;
  if (!spec || !out || !list || fspglue_is_memory_spec(spec)) return 0;
  SpecRoot* copy = fspglue_copy_spec(spec);
  if (!copy) return 0;
  std::string text = list;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    std::string folder = text.substr(start, end - start);
    // For "A;B" the starts are 0, 2 and 4. The last lies beyond the text's length of 3 and ends
    // the loop, even when the final part has no semicolon after it.
    start = end + 1;
    if (folder.empty() || fspglue_set_folder(copy, folder.c_str()) != 0 || !fs_file_exists(copy)) continue;
    // The file has been found by now, so this only settles a relative folder against the piece's
    // own. The casts rely on neither file spec being a memory one: the copy was tested at the top,
    // the piece just here.
    if (SpecRoot* piece = curpiece_spec(); piece && piece->kind() != FSPEC_KIND_MEMORY) {
      static_cast<FileSpec*>(copy)->resolve_relative_folder(static_cast<FileSpec*>(piece));
    }
    *out = copy;
    return 1;
  }
  fspglue_free_spec(copy);
  return 0;
}

int32_t fs_file_in_use(SpecRoot* spec, int32_t count_read_only, int32_t* chose_read_only) {
  if (chose_read_only) *chose_read_only = 0;
  std::string path;
  if (ErrorCode error = fs_spec_path(spec, &path)) {
    fs_fail(error);
    // Any other path error is recorded but answers 0, the same as a file not in use.
    return error == ERR_NAME_TOO_LONG ? ERR_NAME_TOO_LONG : 0;
  }
  // The last argument says whether the caller can receive a read-only choice at all; without a
  // place for it the choice is not asked for.
  const int32_t answer =
      core_hooks.file_in_use_elsewhere(path.c_str(), count_read_only != 0 ? 2 : 0, chose_read_only ? 1 : 0);
  if (answer == CORE_IN_USE_READ_ONLY_CHOSEN && chose_read_only) {
    *chose_read_only = 1;
    return 0;
  }
  return answer ? FS_IN_USE : 0;
}

// Answers 1 also when the path or the attributes cannot be had, so a file that does not exist
// counts as protected. The recorded error tells the cases apart.
int32_t fs_write_protected(SpecRoot* spec) {
  if (fspglue_is_memory_spec(spec)) return 0;
  std::string path;
  if (ErrorCode error = fs_spec_path(spec, &path)) {
    fs_fail(error);
    return 1;
  }
  uint32_t attributes = 0;
  if (ErrorCode error = pfile_get_attributes(path.c_str(), &attributes)) {
    fs_fail(error);
    return 1;
  }
  if (attributes & PFILE_ATTR_READONLY) {
    fs_fail(kErrAccessDenied);
    return 1;
  }
  // The file itself is asked, so nothing is ever created to find out.
  ErrorCode error = phostfile_probe_writable(path.c_str());
  // Other errors from the probe do not count as protection and leave the answer at 0.
  if (is_write_protect_error(error)) {
    fs_fail(error);
    return 1;
  }
  return 0;
}

ErrorCode fs_prepare_removable_write(SpecRoot* spec, int32_t create_folders, int32_t create_file) {
  if (!spec) return fs_fail(ERR_NULL_FILE_SPEC);
  if (fs_drive_type(spec) != PHOSTFILE_DRIVE_REMOVABLE) return 0;
  if (!fs_probe_volume(spec)) return fs_fail(ERR_VOLUME_QUERY);
  // The folder the file goes into (as far as it exists yet) must take it.
  std::string folder = nearest_existing_folder(spec);
  // Tested before anything is made, so a protected disk is reported as such and not as a failure
  // to create a folder.
  if (!folder.empty() && is_write_protect_error(phostfile_probe_writable(folder.c_str()))) {
    return fs_fail(ERR_WRITE_PROTECTED);
  }
  if (create_folders) {
    if (ErrorCode error = fs_create_folders(spec)) return error;
  }
  // fs_create_file makes missing folders itself, so asking for the file alone creates them as
  // well.
  if (create_file) {
    if (ErrorCode error = fs_create_file(spec)) return error;
  }
  return 0;
}

// A volume that reports a cluster size is there and can be read; 0 means that it did not answer.
int32_t fs_probe_volume(SpecRoot* spec) {
  if (!spec || fspglue_is_memory_spec(spec)) return 0;
  return fspglue_cluster_bytes(spec) != 0 ? 1 : 0;
}

// Gives 0 when there is no drive root to ask about. fs_open_file counts that as fixed, and
// fs_prepare_removable_write then has nothing to do.
int32_t fs_drive_type(SpecRoot* spec) {
  char root[FSPEC_FOLDER_BLOCK_SIZE] = {};
  if (!spec || fspglue_get_drive_root(spec, root, sizeof root) != 0 || !root[0]) return 0;
  return phostfile_drive_type(root);
}

ErrorCode fs_get_drive_folder(int32_t drive, SpecRoot* spec) {
  if (!spec) return ERR_NULL_FILE_SPEC;
  std::string current;
  unsigned char current_drive = 0;
  if (phostfile_get_current_folder(&current) == 0 && current.size() >= 2 && current[1] == ':') {
    current_drive = pcp1252_upper(static_cast<unsigned char>(current[0]));
  }
  std::string folder = "\\";
  if (current_drive && (drive == 0 || drive == current_drive - 'A' + 1)) {
    folder = current;
    if (folder.back() != '\\') folder += '\\';
  } else if (drive >= 1 && drive <= 26) {
    // Every other drive's current folder is its root.
    std::string root = std::string(1, static_cast<char>('A' + drive - 1)) + ":\\";
    // A drive without a root keeps the plain "\" set above.
    if (phostfile_drive_type(root.c_str()) > PHOSTFILE_DRIVE_NO_ROOT) folder = root;
  }
  return fspglue_set_folder(spec, folder.c_str());
}

ErrorCode fs_set_current_folder(SpecRoot* spec) {
  if (!spec) return fs_fail(ERR_NULL_FILE_SPEC);
  std::string folder = spec_folder(spec);
  if (folder.empty()) return fs_fail(kFsErrPathNotFound);
  if (ErrorCode error = phostfile_set_current_folder(folder.c_str())) return fs_fail(error);
  return 0;
}

// The folder keeps its last separator, so C:\APP\X.EXE gives C:\APP\, and the file name is emptied
// for the caller to fill in. Failure is -1 with nothing recorded.
ErrorCode fs_get_program_folder(SpecRoot* spec) {
  std::string program;
  if (!spec || !phostfile_program_file(&program)) return -1;
  size_t cut = program.find_last_of("\\/");
  if (cut == std::string::npos) return -1;
  if (fspglue_set_folder(spec, program.substr(0, cut + 1).c_str()) != 0) return -1;
  fspglue_set_file_name(spec, "");
  return 0;
}

// The caller owns the file spec and has to free it. On failure the result is -1 and no error is
// recorded.
ErrorCode fs_program_file_spec(SpecRoot** out) {
  if (!out) return -1;
  *out = nullptr;
  std::string program;
  if (!phostfile_program_file(&program)) return -1;
  SpecRoot* spec = nullptr;
  if (fspglue_new_spec_from_path(program.c_str(), &spec) != 0) {
    if (spec) fspglue_free_spec(spec);
    return -1;
  }
  *out = spec;
  return 0;
}

int32_t fs_is_memory_spec(SpecRoot* spec) { return fspglue_is_memory_spec(spec); }
