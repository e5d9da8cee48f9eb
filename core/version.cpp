// File stamps: where a store's stamp lies, writing it, and the verdict on a
// stamp that is read (intact, kind, byte order, format generation).
//
// Invariant: a position taken from a file (the DOS header's word) is used
// only when the whole stamp area and header fit in 32-bit positions.
#include "core/version.h"

#include <cstring>

#include "core/rmfmt.h"
#include "core/swap.h"
#include "core/syserror.h"
#include "platform/pres.h"

namespace {

// The version resource: type 260, id 1; its first u32 is the version word.
constexpr uint16_t kResTypeVersion = 260;
constexpr uint16_t kResIdVersion = 1;
// Line reported by the internal-error box when the resource is missing.
constexpr int kLineMissingVersion = 557;

constexpr int32_t kDosHeaderSize = 64;
constexpr int32_t kDosStampWord = 32;  // where the packaging writer puts the stamp position
// The stamp, its reserved bytes and the header must fit below 2^31.
constexpr uint32_t kMaxStampPosition = 0x7FFFFFFFu - RMFMT_STAMP_AREA - RMFMT_HEADER_SIZE;

// The texts with which files of an old format begin.
constexpr uint32_t kOldFormatWord1 = version_kind("Copy");
constexpr uint32_t kOldFormatWord2 = version_kind("righ");

uint32_t g_program_version = 0;
bool g_program_version_read = false;

// The shared body of the current and previous-generation handlers.
ErrorCode stamp_handler(int32_t mode, OpenFileRef file, int32_t* base, uint32_t kind, int32_t* generation,
                        int32_t own_generation) {
  *generation = own_generation;
  bool has_file = file.handle != 0 || file.kind != 0;
  uint32_t position = 0;
  if (has_file) {
    if (mode == VERSION_MODE_CREATE) {
      int32_t size = fs_get_open_size(file);
      if (size < 0) {
        ErrorCode error = fs_take_last_error();
        return error ? error : ERR_FILE_DAMAGED;
      }
      position = static_cast<uint32_t>(size);
    } else {
      position = version_exe_offset(file);
    }
  }
  if (position > kMaxStampPosition) return ERR_FILE_DAMAGED;
  *base = static_cast<int32_t>(position) + RMFMT_STAMP_AREA;
  if (!has_file) return 0;
  uint32_t version = version_get_program();
  return version_check_stamp(mode, file, static_cast<int32_t>(position), &kind, &version, own_generation,
                             generation);
}

}  // namespace

uint32_t version_get_program() {
  if (!g_program_version_read) {
    size_t size = 0;
    const uint8_t* image = pres_find_resource(kResTypeVersion, kResIdVersion, &size);
    if (!image || size < 4) syserror_internal_error("%s, %d", "version", kLineMissingVersion);
    g_program_version = rmfmt_get32(image);
    g_program_version_read = true;
  }
  return g_program_version;
}

uint32_t version_exe_offset(OpenFileRef file) {
  uint8_t header[kDosHeaderSize];
  if (fs_read_at(file, header, kDosHeaderSize, FS_FROM_START, 0) != kDosHeaderSize) {
    fs_take_last_error();
    return 0;
  }
  if (header[0] != 'M' || header[1] != 'Z') return 0;
  return rmfmt_get32(header + kDosStampWord);
}

uint32_t version_exe_offset(SpecRoot* spec) {
  if (!spec) return 0;
  OpenFileRef file = fs_open_file(spec, FS_MODE_READ);
  if (file.handle == 0 && file.kind == 0) {
    fs_take_last_error();
    return 0;
  }
  uint32_t position = version_exe_offset(file);
  fs_close_file(file);
  return position;
}

ErrorCode version_check_range(int32_t stored, int32_t expected, int32_t program) {
  if (stored < 0) {
    if (stored > expected) return swap_is_enabled() ? ERR_OLD_FORMAT_UNCONVERTIBLE : ERR_FORMAT_TOO_OLD;
    if (stored < program) return ERR_FORMAT_TOO_NEW;
    return 0;
  }
  if (expected < 0 || expected > stored) return ERR_FORMAT_TOO_OLD;
  if (expected < stored) return ERR_FILE_DAMAGED;
  return 0;
}

ErrorCode version_check_stamp(int32_t mode, OpenFileRef file, int32_t position, uint32_t* kind, uint32_t* version,
                              int32_t expected, int32_t* generation) {
  uint8_t bytes[RMFMT_STAMP_SIZE];
  if (mode == VERSION_MODE_WRITE || mode == VERSION_MODE_CREATE) {
    if (*kind == VERSION_KIND_ANY) return 0;
    FileStamp stamp{*kind, ~*kind, *version, *generation};
    rmfmt_write_stamp(stamp, bytes);
    if (fs_write_at(file, bytes, RMFMT_STAMP_SIZE, FS_FROM_START, position) != RMFMT_STAMP_SIZE) {
      fs_take_last_error();
      return ERR_DISK_FULL;
    }
    return 0;
  }

  if (fs_read_at(file, bytes, RMFMT_STAMP_SIZE, FS_FROM_START, position) != RMFMT_STAMP_SIZE) {
    fs_take_last_error();
    return ERR_FILE_DAMAGED;
  }
  FileStamp stamp;
  rmfmt_read_stamp(bytes, &stamp);
  if (stamp.kind_complement != ~stamp.kind) {
    if (stamp.kind == kOldFormatWord1 && stamp.kind_complement == kOldFormatWord2) return ERR_OLD_FORMAT_UNCONVERTIBLE;
    return ERR_FILE_DAMAGED;
  }
  auto accept = [&](const FileStamp& s) {
    *kind = s.kind;
    *version = s.version;
    *generation = s.generation;
  };
  if (*kind == VERSION_KIND_ANY) {
    accept(stamp);
    return 0;
  }
  if (stamp.kind == *kind) {
    if (ErrorCode error = version_check_range(stamp.generation, expected, *generation)) return error;
    accept(stamp);
    return 0;
  }
  if ((stamp.kind & 0xFFFFFF00u) == (*kind & 0xFFFFFF00u)) {
    // The same kind written on the other platform: its numbers are
    // big-endian.
    if (swap_is_enabled()) {
      swap_record(bytes, RMFMT_SWAP_STAMP);
      if (fs_write_at(file, bytes, RMFMT_STAMP_SIZE, FS_FROM_START, position) != RMFMT_STAMP_SIZE) {
        fs_take_last_error();
        return ERR_DISK_FULL;
      }
      FileStamp converted;
      rmfmt_read_stamp(bytes, &converted);
      if (ErrorCode error = version_check_range(converted.generation, expected, *generation)) return error;
      accept(converted);
      return 0;
    }
    uint8_t copy[RMFMT_STAMP_SIZE];
    std::memcpy(copy, bytes, sizeof copy);
    swap_set_enabled(true);
    swap_record(copy, RMFMT_SWAP_STAMP);
    FileStamp converted;
    rmfmt_read_stamp(copy, &converted);
    ErrorCode error = version_check_range(converted.generation, expected, *generation);
    swap_set_enabled(false);
    return error ? error : ERR_OTHER_BYTE_ORDER;
  }
  return ERR_WRONG_KIND;
}

ErrorCode version_stamp_handler(int32_t mode, OpenFileRef file, int32_t* base, uint32_t kind, int32_t* generation) {
  int32_t own = kind == VERSION_KIND_USER_RECORDS ? VERSION_GENERATION_RECORDS : VERSION_GENERATION;
  return stamp_handler(mode, file, base, kind, generation, own);
}

ErrorCode version_stamp_handler_v30(int32_t mode, OpenFileRef file, int32_t* base, uint32_t kind,
                                    int32_t* generation) {
  int32_t own = kind == VERSION_KIND_USER_RECORDS ? VERSION_GENERATION_V30_RECORDS : VERSION_GENERATION_V30;
  return stamp_handler(mode, file, base, kind, generation, own);
}

ErrorCode version_stamp_handler_old(int32_t, OpenFileRef file, int32_t* base, uint32_t kind, int32_t* generation) {
  *generation = VERSION_GENERATION_OLD;
  *base = RMFMT_STAMP_AREA;
  if (file.handle == 0 && file.kind == 0) return 0;
  // Old files hold generation 3, or -1 in the negative style; each is
  // checked against itself.
  uint8_t bytes[RMFMT_STAMP_SIZE];
  if (fs_read_at(file, bytes, RMFMT_STAMP_SIZE, FS_FROM_START, 0) != RMFMT_STAMP_SIZE) {
    fs_take_last_error();
    return ERR_FILE_DAMAGED;
  }
  int32_t stored = static_cast<int32_t>(rmfmt_get32(bytes + 12));
  int32_t expected = stored < 0 ? VERSION_GENERATION_OLD_NEGATIVE : VERSION_GENERATION_OLD;
  uint32_t version = 0;
  *generation = expected;
  return version_check_stamp(VERSION_MODE_CHECK, file, 0, &kind, &version, expected, generation);
}

ErrorCode version_stamp_handler_plain(int32_t mode, OpenFileRef file, int32_t* base, uint32_t kind,
                                      int32_t* generation) {
  return version_stamp_handler_old(mode, file, base, kind, generation);
}
