/*
 * Builds one executable by copying a runtime program and a store end to end and closing them with
 * a trailer, and finds the store again from that trailer. Writing carries one running position
 * through both copies to the trailer, so the parts lie without gaps. Reading relies on this and
 * accepts only numbers that fill the file exactly. Both directions share the same little-endian
 * helpers, and input files are opened through one helper that also gives their size.
 */
#include "piece/pkgexe.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/pfile.h"
#include "platform/pfolders.h"
#include "platform/phostfile.h"
#include "platform/ppath.h"

namespace {

constexpr uint32_t kPkgexeChunk = 64 * 1024;
constexpr int64_t kPkgexeMagicSize = 8;
constexpr char kPkgexeRuntimeName[] = "kvrun";
constexpr char kPkgexeTempPrefix[] = ".kvpkg";

// Shifts rather than a memory copy fix the byte order whatever the host's: 0x0102 is stored as 02
// 01 and six zero bytes.
void pkgexe_put64(uint8_t* p, uint64_t value) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t pkgexe_get64(const uint8_t* p) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | p[i];
  return value;
}

// On success the caller owns the handle and must close it. On failure nothing stays open and *file
// is -1; a null or empty path counts as a missing file.
ErrorCode pkgexe_open_read(const char* host_path, PhostFile* file, int64_t* size) {
  *file = -1;
  if (!host_path || !*host_path) return ERR_FILE_NOT_FOUND;
  if (ErrorCode error = phostfile_open(ppath_from_host(host_path).c_str(), PHOSTFILE_READ, file)) return error;
  if (ErrorCode error = phostfile_size(*file, size)) {
    phostfile_close(*file);
    *file = -1;
    return error;
  }
  return ERR_NONE;
}

// Appends the whole of the file at host_path to out, whose end is *position.
ErrorCode pkgexe_append(PhostFile out, int64_t* position, const char* host_path, int64_t* copied) {
  PhostFile in = -1;
  int64_t size = 0;
  if (ErrorCode error = pkgexe_open_read(host_path, &in, &size)) return error;
  std::vector<uint8_t> buffer(kPkgexeChunk);
  ErrorCode error = ERR_NONE;
  int64_t done_total = 0;
  while (done_total < size && !error) {
    // The last block is cut to what remains: 150000 bytes go as 65536, 65536 and 18928. An empty
    // file copies nothing and succeeds.
    const auto want = static_cast<uint32_t>(std::min<int64_t>(kPkgexeChunk, size - done_total));
    uint32_t got = 0;
    error = phostfile_read_at(in, buffer.data(), want, done_total, &got);
    // The size was taken at opening, so a file that has shrunk since then ends in this error
    // instead of padding the package with stale buffer bytes.
    if (!error && got != want) error = ERR_SHORT_READ;
    uint32_t wrote = 0;
    if (!error) error = phostfile_write_at(out, buffer.data(), want, *position, &wrote);
    if (!error && wrote != want) error = ERR_DISK_FULL;
    done_total += want;
    *position += want;
  }
  phostfile_close(in);
  *copied = done_total;
  return error;
}

}  // namespace

ErrorCode pkgexe_locate(const char* host_path, int64_t* offset, int64_t* length) {
  *offset = 0;
  *length = 0;
  PhostFile file = -1;
  int64_t size = 0;
  if (ErrorCode error = pkgexe_open_read(host_path, &file, &size)) return error;
  uint8_t trailer[PKGEXE_TRAILER_SIZE];
  ErrorCode error = ERR_NONE;
  if (size < PKGEXE_TRAILER_SIZE) {
    error = ERR_WRONG_KIND;
  } else {
    uint32_t got = 0;
    error = phostfile_read_at(file, trailer, sizeof trailer, size - PKGEXE_TRAILER_SIZE, &got);
    if (!error && got != sizeof trailer) error = ERR_SHORT_READ;
  }
  phostfile_close(file);
  if (error) return error;
  // The length is given explicitly because PKGEXE_MAGIC also has a terminating zero, which the
  // trailer does not hold.
  if (std::memcmp(trailer + 16, PKGEXE_MAGIC, kPkgexeMagicSize) != 0) return ERR_WRONG_KIND;
  // Compared without sums so that no hostile number can overflow.
  const uint64_t at = pkgexe_get64(trailer);
  const uint64_t count = pkgexe_get64(trailer + 8);
  const auto room = static_cast<uint64_t>(size - PKGEXE_TRAILER_SIZE);
  // Testing count first keeps room - count from wrapping below zero. In a file of 1124 bytes room
  // is 1100, so a store of 100 bytes must start at exactly 1000.
  if (count > room || at != room - count) return ERR_WRONG_KIND;
  *offset = static_cast<int64_t>(at);
  *length = static_cast<int64_t>(count);
  return ERR_NONE;
}

ErrorCode pkgexe_write(const char* target, const char* runtime_host_path, const char* store_host_path) {
  if (!target || !*target) return ERR_PATH_NOT_FOUND;
  const std::string folder = ppath_from_host(pfile_parent_of(target));
  std::string temp;
  if (ErrorCode error = pfile_make_program_file(folder.c_str(), kPkgexeTempPrefix, &temp)) return error;
  PhostFile out = -1;
  ErrorCode error = phostfile_open(temp.c_str(), PHOSTFILE_READ | PHOSTFILE_WRITE, &out);
  int64_t position = 0;
  int64_t runtime_size = 0;
  int64_t store_size = 0;
  if (!error) error = pkgexe_append(out, &position, runtime_host_path, &runtime_size);
  if (!error) error = pkgexe_append(out, &position, store_host_path, &store_size);
  if (!error) {
    uint8_t trailer[PKGEXE_TRAILER_SIZE];
    pkgexe_put64(trailer, static_cast<uint64_t>(runtime_size));
    pkgexe_put64(trailer + 8, static_cast<uint64_t>(store_size));
    std::memcpy(trailer + 16, PKGEXE_MAGIC, kPkgexeMagicSize);
    uint32_t wrote = 0;
    error = phostfile_write_at(out, trailer, sizeof trailer, position, &wrote);
    if (!error && wrote != sizeof trailer) error = ERR_DISK_FULL;
  }
  // Flushing and closing come before the replace, and an error from either stops it, so target is
  // touched only once the new file is complete.
  if (!error) error = phostfile_flush(out);
  if (out >= 0) {
    const ErrorCode closed = phostfile_close(out);
    // An earlier error is kept, since it tells the cause better than a failed close.
    if (!error) error = closed;
  }
  if (!error) error = phostfile_replace(temp.c_str(), ppath_from_host(target).c_str());
  // Also reached when the replace itself fails, so the temporary file is not left behind.
  if (error) phostfile_delete(temp.c_str());
  return error;
}

std::string pkgexe_runtime_path() {
  const std::string folder = pfolders_program_dir();
  if (folder.empty()) return {};
  const std::string path = folder + "/" + kPkgexeRuntimeName;
  PhostFile file = -1;
  int64_t size = 0;
  // Opening the file proves that it exists and can be read; any failure gives the empty string.
  if (pkgexe_open_read(path.c_str(), &file, &size) != ERR_NONE) return {};
  phostfile_close(file);
  return path;
}
