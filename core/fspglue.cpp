// File-spec entry points: null checks and dispatch to the file-spec family.
#include "core/fspglue.h"

#include <algorithm>
#include <new>
#include <string>

#include "core/fspec.h"
#include "core/fspmgr.h"
#include "core/mem32.h"
#include "core/str.h"
#include "core/xfsp.h"
#include "platform/pcp1252.h"
#include "platform/ppath.h"

namespace {

// Turns calls from outside the family into calls on the spec objects: an entry point narrows the
// SpecRoot to the kind it needs with as_file, as_disk or as_memory, gives its fixed answer when
// that yields null, and otherwise forwards to the object. Because a spec of the wrong kind narrows
// to null, it takes the same path as a missing one. Creating, copying, assigning and releasing go
// to the manager, which knows whether a spec lives in its pool. The location-list functions at the
// end work on FileSpecList objects and do not need the manager.
constexpr ErrorCode kFspglueErrMissing = 2;
constexpr int32_t kMaxBytes = 2147483647;  // free-space answers are capped here

// Tests kind() before the static_cast, since a MemoryFileSpec derives from SpecRoot directly and
// has none of FileSpec's slots; casting one would call through the wrong table.
FileSpec* as_file(SpecRoot* spec) {
  return spec && spec->kind() != FSPEC_KIND_MEMORY ? static_cast<FileSpec*>(spec) : nullptr;
}

DiskFileSpec* as_disk(SpecRoot* spec) {
  return spec && spec->kind() == FSPEC_KIND_DISK ? static_cast<DiskFileSpec*>(spec) : nullptr;
}

MemoryFileSpec* as_memory(SpecRoot* spec) {
  return spec && spec->kind() == FSPEC_KIND_MEMORY ? static_cast<MemoryFileSpec*>(spec) : nullptr;
}

// Unpacks from the low byte up and stops at the first zero byte, so 0x00747874 gives "txt" and
// code 0 gives an empty string. Four non-zero bytes give four characters.
std::string code_text(TypeCode code) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    char c = static_cast<char>((code >> (8 * i)) & 0xFF);
    if (!c) break;
    text += c;
  }
  return text;
}

void empty_buffer(char* buffer, int32_t size) {
  if (buffer && size > 0) buffer[0] = 0;
}

}  // namespace

int fspglue_init_manager() { return fspmgr_create(); }
void fspglue_free_manager() { fspmgr_destroy(); }
void fspglue_mark_network_stale() { fspmgr_mark_network_stale(); }

SpecRoot* fspglue_spec_ref(SpecRoot* spec) { return spec; }

SpecRoot* fspglue_new_spec() { return fspmgr_new_disk_spec(); }

// The error code is dropped here; a null result is the caller's only sign of failure.
SpecRoot* fspglue_new_temp_spec() {
  ErrorCode error = 0;
  return fspmgr_new_temp_spec(&error);
}

SpecRoot* fspglue_new_memory_spec(MemHandle block, int32_t length, int32_t capacity) {
  MemoryFileSpec* spec = fspmgr_new_memory_spec();
  if (!spec) return nullptr;
  spec->block = block;
  spec->length = length;
  spec->capacity = capacity;
  return spec;
}

// Two failures look different to the caller: out of memory leaves the out spec null, while a
// rejected path leaves a spec there that still has to be released.
ErrorCode fspglue_new_spec_from_path(const char* path, SpecRoot** out) {
  *out = nullptr;
  DiskFileSpec* spec = fspmgr_new_disk_spec();
  if (!spec) return ERR_OUT_OF_MEMORY;
  *out = spec;
  return spec->set_full_path(path);
}

ErrorCode fspglue_new_spec_from_folder(const char* path, SpecRoot** out) {
  *out = nullptr;
  DiskFileSpec* spec = fspmgr_new_disk_spec();
  if (!spec) return ERR_OUT_OF_MEMORY;
  *out = spec;
  return spec->set_folder(path);
}

ErrorCode fspglue_new_spec_from_list(FileSpecList* list, SpecRoot** out, int32_t* changed) {
  *out = nullptr;
  // Cleared before anything can fail, so the caller reads 0 even when no spec could be made.
  if (changed) *changed = 0;
  DiskFileSpec* spec = fspmgr_new_disk_spec();
  if (!spec) return ERR_OUT_OF_MEMORY;
  *out = spec;
  return spec->set_from_list(list, changed);
}

SpecRoot* fspglue_copy_spec(SpecRoot* spec) { return fspmgr_copy_spec(spec); }

int32_t fspglue_assign_spec(SpecRoot* target, SpecRoot* source) { return fspmgr_assign_spec(target, source); }

ErrorCode fspglue_free_spec(SpecRoot* spec) {
  fspmgr_release_spec(spec);
  return 0;
}

// Needs a disk spec because set_raw_path is not part of the FileSpec interface. It does not take
// the text apart, so the part lengths and flags are not worked out from the new path.
ErrorCode fspglue_set_raw_path(SpecRoot* spec, const char* path) {
  DiskFileSpec* disk = as_disk(spec);
  return disk ? disk->set_raw_path(path) : ERR_NULL_FILE_SPEC;
}

ErrorCode fspglue_set_spec_from_list(FileSpecList* list, SpecRoot* spec, int32_t* changed) {
  if (changed) *changed = 0;
  FileSpec* file = as_file(spec);
  return file ? file->set_from_list(list, changed) : ERR_NULL_FILE_SPEC;
}

ErrorCode fspglue_set_folder(SpecRoot* spec, const char* path) {
  FileSpec* file = as_file(spec);
  return file ? file->set_folder(path) : ERR_NULL_FILE_SPEC;
}

ErrorCode fspglue_set_folder_handle(SpecRoot* spec, MemHandle block) {
  FileSpec* file = as_file(spec);
  return file ? file->set_folder_block(block) : ERR_NULL_FILE_SPEC;
}

ErrorCode fspglue_get_folder(SpecRoot* spec, char* buffer, int32_t size) {
  FileSpec* file = as_file(spec);
  return file ? file->get_folder(buffer, size) : ERR_NULL_FILE_SPEC;
}

// The outputs are cleared here only for a null or memory spec; otherwise folder_block is
// responsible for filling them.
ErrorCode fspglue_get_folder_handle(SpecRoot* spec, MemHandle* out_block, int32_t* out_size) {
  FileSpec* file = as_file(spec);
  if (!file) {
    *out_block = 0;
    *out_size = 0;
    return ERR_NULL_FILE_SPEC;
  }
  return file->folder_block(out_block, out_size);
}

ErrorCode fspglue_get_drive_root(SpecRoot* spec, char* buffer, int32_t size) {
  FileSpec* file = as_file(spec);
  return file ? file->get_drive_root(buffer, size) : ERR_NULL_FILE_SPEC;
}

ErrorCode fspglue_set_file_name(SpecRoot* spec, const char* name) {
  FileSpec* file = as_file(spec);
  return file ? file->set_name(name) : ERR_NULL_FILE_SPEC;
}

ErrorCode fspglue_get_file_name(SpecRoot* spec, char* buffer, int32_t size) {
  FileSpec* file = as_file(spec);
  return file ? file->get_name(buffer, size) : ERR_NULL_FILE_SPEC;
}

ErrorCode fspglue_get_base_name(SpecRoot* spec, char* buffer, int32_t size) {
  FileSpec* file = as_file(spec);
  return file ? file->get_base_name(buffer, size) : ERR_NULL_FILE_SPEC;
}

ErrorCode fspglue_set_extension(SpecRoot* spec, TypeCode code) {
  FileSpec* file = as_file(spec);
  return file ? file->set_extension(code_text(code).c_str()) : ERR_NULL_FILE_SPEC;
}

ErrorCode fspglue_get_extension(SpecRoot* spec, TypeCode* out_code) {
  *out_code = 0;
  FileSpec* file = as_file(spec);
  if (!file) return ERR_NULL_FILE_SPEC;
  // The extension is fetched whole and then packed, which keeps its first three characters: "html"
  // comes back as the code for "htm". The code stays 0 when the fetch fails.
  char extension[260];
  if (ErrorCode error = file->get_extension(extension, sizeof extension)) return error;
  fspglue_pack_type_code(out_code, extension);
  return 0;
}

ErrorCode fspglue_get_full_path(SpecRoot* spec, char* buffer, int32_t size) {
  DiskFileSpec* disk = as_disk(spec);
  // A spec that is not a disk spec is turned into an empty path, so it shares the branch below
  // with a disk spec that has no path yet: empty buffer, error 2.
  std::string path = disk ? disk->path_text() : std::string();
  if (path.empty()) {
    empty_buffer(buffer, size);
    return kFspglueErrMissing;
  }
  if (buffer && size > 0) str_copy(buffer, path.c_str(), size);
  return 0;
}

std::string fspglue_get_host_path(SpecRoot* spec) {
  DiskFileSpec* disk = as_disk(spec);
  std::string host;
  // The null test must come first, as the conversion reads the path through disk.
  if (!disk || ppath_to_host(disk->path_text(), &host) != 0) return {};
  return host;
}

ErrorCode fspglue_get_short_path(SpecRoot* spec, char* buffer, int32_t size) {
  DiskFileSpec* disk = as_disk(spec);
  if (!disk) {
    empty_buffer(buffer, size);
    return kFspglueErrMissing;
  }
  // Works on a private copy, so the caller's spec keeps its network path and long names.
  DiskFileSpec copy;
  if (ErrorCode error = copy.copy_from(*disk)) return error;
  // Short names are tried only once the drive-letter step has succeeded. A failure of either step
  // is not reported: the buffer gets whatever path the copy then holds, and the result is still 0.
  if (copy.to_drive_letter_form() == 0) copy.convert_names(false);
  if (buffer && size > 0) str_copy(buffer, copy.path_text().c_str(), size);
  return 0;
}

ErrorCode fspglue_convert_forms(SpecRoot* spec, int32_t drive_based, int32_t short_names) {
  DiskFileSpec* disk = as_disk(spec);
  if (!disk) return ERR_NULL_FILE_SPEC;
  // The result of this step is ignored, so short names are still tried when the path has no
  // drive-letter form; only the result of the short-name step reaches the caller.
  if (drive_based) disk->to_drive_letter_form();
  return short_names ? disk->convert_names(false) : 0;
}

ErrorCode fspglue_get_display_name(SpecRoot* spec, char* buffer, int32_t size, int32_t mode) {
  return spec ? spec->display_name(buffer, size, mode) : ERR_NULL_FILE_SPEC;
}

ErrorCode fspglue_set_drive(SpecRoot* spec, char letter) {
  DiskFileSpec* disk = as_disk(spec);
  if (!disk) return 0;
  // Sets the path to just the drive, such as "D:", through the full parse, so the folder and name
  // held before are replaced rather than moved to the new drive.
  const char path[3] = {letter, ':', 0};
  return disk->set_full_path(path);
}

int32_t fspglue_has_drive(SpecRoot* spec) {
  DiskFileSpec* disk = as_disk(spec);
  return disk && (disk->flags & FSPEC_HAS_DRIVE) ? 1 : 0;
}

int32_t fspglue_root_length(SpecRoot* spec) {
  DiskFileSpec* disk = as_disk(spec);
  return disk ? disk->root_length() : 0;
}

ErrorCode fspglue_set_file_type(SpecRoot* spec, TypeCode) { return spec ? 0 : ERR_NULL_FILE_SPEC; }

// Returns the value it was given even when the spec is not a disk spec and nothing was stored.
uint32_t fspglue_set_option(SpecRoot* spec, uint32_t value) {
  if (DiskFileSpec* disk = as_disk(spec)) disk->option_word = value;
  return value;
}

ErrorCode fspglue_refresh_long_names(SpecRoot* spec) {
  DiskFileSpec* disk = as_disk(spec);
  if (!disk) return ERR_NULL_FILE_SPEC;
  // With the long-name option off, the path is left alone and that counts as success.
  return disk->long_name_option ? disk->convert_names(true) : 0;
}

int32_t fspglue_is_memory_spec(SpecRoot* spec) { return as_memory(spec) ? 1 : 0; }

int32_t fspglue_same_file(SpecRoot* spec, SpecRoot* other) {
  FileSpec* file = as_file(spec);
  FileSpec* other_file = as_file(other);
  return file && other_file ? file->same_file(other_file) : 0;
}

int32_t fspglue_same_folder(SpecRoot* spec, SpecRoot* other) {
  FileSpec* file = as_file(spec);
  // The memory test is needed because as_file would turn a memory spec into null. A null other is
  // passed on for the spec's own same_folder to answer, while a memory spec is simply a different
  // folder.
  if (!file || as_memory(other)) return 0;
  return file->same_folder(as_file(other));
}

int32_t fspglue_same_name(SpecRoot* spec, SpecRoot* other) {
  FileSpec* file = as_file(spec);
  if (!file || as_memory(other)) return 0;
  return file->same_name(as_file(other));
}

int32_t fspglue_same_extension(SpecRoot* spec, SpecRoot* other) {
  FileSpec* file = as_file(spec);
  if (!file || as_memory(other)) return 0;
  return file->same_extension(as_file(other));
}

int32_t fspglue_free_disk_bytes(SpecRoot* spec) {
  FileSpec* file = as_file(spec);
  uint32_t clusters = 0, sectors = 0, bytes = 0;
  if (!file || file->free_space(&clusters, &sectors, &bytes) != 0) return 0;
  // Each factor is below 2^32; the product is taken in steps so that it
  // cannot overflow before it is capped.
  uint64_t cluster_size = uint64_t{sectors} * bytes;
  // Must come before the division below, which would otherwise divide by zero.
  if (cluster_size == 0 || clusters == 0) return 0;
  // Compares by dividing, so the full product is computed only when it fits. With 8 sectors of 512
  // bytes a cluster is 4096 bytes and the limit is 524287 clusters: 500000 clusters give
  // 2048000000, while 1000000 clusters give the cap.
  if (cluster_size > static_cast<uint64_t>(kMaxBytes) || clusters > kMaxBytes / cluster_size) return kMaxBytes;
  return static_cast<int32_t>(clusters * cluster_size);
}

int32_t fspglue_cluster_bytes(SpecRoot* spec) {
  FileSpec* file = as_file(spec);
  uint32_t clusters = 0, sectors = 0, bytes = 0;
  if (!file || file->free_space(&clusters, &sectors, &bytes) != 0) return 0;
  return static_cast<int32_t>(std::min<uint64_t>(uint64_t{sectors} * bytes, kMaxBytes));
}

int32_t fspglue_name_fits_volume(SpecRoot* spec) {
  if (as_memory(spec)) return 1;  // a memory file has no name to fit
  DiskFileSpec* disk = as_disk(spec);
  return disk ? disk->name_fits_volume() : 0;
}

// Replaces the handle without freeing the block held before, as the spec does not own it; a caller
// that still needs the old block must fetch it first.
ErrorCode fspglue_set_memory_block(SpecRoot* spec, MemHandle block, int32_t length, int32_t capacity) {
  MemoryFileSpec* memory = as_memory(spec);
  if (!memory) return ERR_NULL_FILE_SPEC;
  memory->block = block;
  memory->length = length;
  memory->capacity = capacity;
  return 0;
}

ErrorCode fspglue_get_memory_block(SpecRoot* spec, MemHandle* out_block, int32_t* out_length,
                                   int32_t* out_capacity) {
  MemoryFileSpec* memory = as_memory(spec);
  if (!memory) return ERR_NULL_FILE_SPEC;
  *out_block = memory->block;
  *out_length = memory->length;
  *out_capacity = memory->capacity;
  return 0;
}

FileSpecList* fspglue_new_spec_list() {
  auto* list = new (std::nothrow) FileSpecList;
  // A list without its entry array is unusable, so it is deleted here and callers need to test
  // only for null.
  if (list && !list->entries.items) {
    delete list;
    return nullptr;
  }
  return list;
}

FileSpecList* fspglue_spec_list_from_block(MemHandle block, int32_t size) {
  // A negative size has to be refused before the cast below: as size_t it would be huge, and the
  // minimum would then pick the whole block.
  if (!block || size < 0) return nullptr;
  FileSpecList* list = fspglue_new_spec_list();
  if (!list) return nullptr;
  auto n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(size), pmem_size(block)));
  ErrorCode error;
  {
    // The inner scope ends the lock as soon as the list has been loaded, before the error is
    // handled.
    PmemLock lock(block);
    error = lock ? list->load(lock.data(), n) : ERR_NULL_FILE_SPEC;
  }
  if (error != 0) {
    delete list;
    return nullptr;
  }
  return list;
}

MemHandle fspglue_spec_list_to_block(FileSpecList* list, int32_t* out_size) {
  *out_size = 0;
  if (!list) return 0;
  // The block is allocated at exactly the size the list reports for its stored form, so store must
  // write no more than stored_size says. The caller receives the block and its size, or 0 and 0 on
  // failure.
  int32_t size = list->stored_size();
  MemHandle block = mem32_alloc(size, MEM32_MOVABLE | MEM32_ZEROINIT);
  if (!block) return 0;
  {
    PmemLock lock(block);
    list->store(lock.data());
  }
  *out_size = size;
  return block;
}

ErrorCode fspglue_free_spec_list(FileSpecList* list) {
  delete list;
  return 0;
}

ErrorCode fspglue_spec_list_set_primary(FileSpecList* list, SpecRoot* spec) {
  FileSpec* file = as_file(spec);
  // Only disk-family specs can become the primary entry; a memory spec is answered like a null
  // one.
  if (!list || !file) return ERR_NULL_FILE_SPEC;
  return xfsp_list_set_primary_spec(list, file);
}

ErrorCode fspglue_list_display_name(FileSpecList* list, char* buffer, int32_t size, int32_t mode) {
  if (!list) return ERR_NULL_FILE_SPEC;
  return xfsp_list_display_text(list, buffer, size, mode);
}

TypeCode fspglue_pack_type_code(TypeCode* out, const char* text) {
  TypeCode code = 0;
  // Stops at three characters or the end of the text, so the top byte stays zero: "txt" packs to
  // 0x00747874. The cast through unsigned char keeps characters above 127 from sign-extending into
  // the higher bytes. Null text gives 0.
  for (int i = 0; i < 3 && text && text[i]; ++i) code |= static_cast<TypeCode>(static_cast<unsigned char>(text[i])) << (8 * i);
  if (out) *out = code;
  return code;
}

// Unlike fspglue_pack_type_code this takes a fourth character, so "jpeg" gives 0x4745504A. Codes
// from the two functions therefore differ for longer extensions, and for lower-case ones as well.
TypeCode fspglue_upper_type_code(const char* text) {
  TypeCode code = 0;
  for (int i = 0; i < 4 && text && text[i]; ++i) {
    code |= static_cast<TypeCode>(pcp1252_upper(static_cast<unsigned char>(text[i]))) << (8 * i);
  }
  return code;
}
