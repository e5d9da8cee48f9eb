// The executable package: the runtime program with a packaged store after it,
// found again by a trailer at the file's end.
//
// The file is the runtime program's bytes, then the store (the same bytes a
// packaged file holds), then 24 bytes:
//   offset 0: uint64 little-endian, the store's offset from the file's start
//   offset 8: uint64 little-endian, the store's length in bytes
//   offset 16: the 8 ASCII bytes "KVRUNPK1"
// so that offset + length + 24 is the file's size. A trailer that is absent,
// or whose numbers do not fit the file, means there is no package inside.
// Paths here are host paths.
#pragma once

#include <cstdint>
#include <string>

#include "core/errcode.h"

constexpr int64_t PKGEXE_TRAILER_SIZE = 24;
constexpr char PKGEXE_MAGIC[] = "KVRUNPK1";

// Where the packaged store lies inside the file at host_path, by its trailer:
// 0, or ERR_WRONG_KIND when the file holds no package, or the error of reading it.
ErrorCode pkgexe_locate(const char* host_path, int64_t* offset, int64_t* length);
// Writes the executable package at target: the runtime program at
// runtime_host_path, then the store file at store_host_path, then the
// trailer. Made whole or not at all: written to a new file beside target
// (mode 0777 under the umask), flushed, and put in its place. 0 or an error.
ErrorCode pkgexe_write(const char* target, const char* runtime_host_path, const char* store_host_path);
// The runtime program beside the running program ("kvrun" in its folder),
// or "" when there is none.
std::string pkgexe_runtime_path();
