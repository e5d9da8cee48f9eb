// The files of a learner's run; see runfile.h.
#include "shell/runfile.h"

#include <algorithm>
#include <vector>

#include "core/fspglue.h"
#include "engine/exfsp.h"
#include "engine/exrec.h"
#include "piece/pkgexe.h"
#include "platform/pfile.h"
#include "platform/pfolders.h"
#include "platform/phostfile.h"
#include "platform/ppath.h"

namespace {

constexpr uint32_t kRunfileChunk = 64 * 1024;
constexpr char kRunfilePrefix[] = "kvrun";
constexpr int32_t kRunfilePathSize = 1024;

// Copies length bytes at offset of the file at host path from into the
// existing file to (Windows form).
ErrorCode runfile_copy_part(const std::string& from, int64_t offset, int64_t length, const std::string& to) {
  PhostFile in = -1;
  PhostFile out = -1;
  ErrorCode error = phostfile_open(ppath_from_host(from).c_str(), PHOSTFILE_READ, &in);
  if (!error) error = phostfile_open(to.c_str(), PHOSTFILE_WRITE, &out);
  std::vector<uint8_t> buffer(kRunfileChunk);
  for (int64_t done = 0; !error && done < length;) {
    const auto want = static_cast<uint32_t>(std::min<int64_t>(kRunfileChunk, length - done));
    uint32_t moved = 0;
    error = phostfile_read_at(in, buffer.data(), want, offset + done, &moved);
    if (!error && moved != want) error = ERR_SHORT_READ;
    if (!error) error = phostfile_write_at(out, buffer.data(), want, done, &moved);
    if (!error && moved != want) error = ERR_DISK_FULL;
    done += want;
  }
  if (in >= 0) phostfile_close(in);
  if (out >= 0) {
    const ErrorCode closed = phostfile_close(out);
    if (!error) error = closed;
  }
  return error;
}

}  // namespace

ErrorCode runfile_open(const std::string& file, RunfilePiece* out) {
  *out = RunfilePiece{};
  if (!file.empty()) {
    out->path = file;
    out->name = file;
    return ERR_NONE;
  }
  const std::string program = pfolders_program_file();
  if (program.empty()) return ERR_FILE_NOT_FOUND;
  int64_t offset = 0;
  int64_t length = 0;
  if (ErrorCode error = pkgexe_locate(program.c_str(), &offset, &length)) return error;
  std::string folder;
  if (!pfile_temp_folder(&folder)) return ERR_PATH_NOT_FOUND;
  std::string copy;
  if (ErrorCode error = pfile_make_temp_file(folder.c_str(), kRunfilePrefix, &copy)) return error;
  if (ErrorCode error = runfile_copy_part(program, offset, length, copy)) {
    phostfile_delete(copy.c_str());
    return error;
  }
  std::string host;
  ppath_to_host(copy, &host);
  out->path = host;
  out->private_copy = copy;
  out->name = program;
  return ERR_NONE;
}

void runfile_close(RunfilePiece* piece) {
  if (!piece->private_copy.empty()) phostfile_delete(piece->private_copy.c_str());
  piece->private_copy.clear();
}

ErrorCode runfile_use_learner_folder(const std::string& folder) {
  // Each missing folder of the path is made in turn, from the top.
  for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string part = ppath_from_host(folder.substr(0, slash));
    PhostfileIdentity identity{};
    if (phostfile_identity(part.c_str(), &identity) != 0) {
      if (ErrorCode error = phostfile_make_folder(part.c_str())) return error;
    }
    if (slash == std::string::npos) break;
  }
  exfsp_set_learner_folder(ppath_from_host(folder));
  return ERR_NONE;
}

std::string runfile_records_path(const std::string& folder, const std::string& name) {
  const size_t slash = name.rfind('/');
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  SpecRoot* spec = nullptr;
  if (fspglue_new_spec_from_path(ppath_from_host(folder + "/" + base).c_str(), &spec) != 0 || !spec) return {};
  exrec_set_piece_file_type(spec);
  char path[kRunfilePathSize] = "";
  const ErrorCode error = fspglue_get_full_path(spec, path, sizeof path);
  fspglue_free_spec(spec);
  std::string host;
  if (error || ppath_to_host(path, &host) != 0) return {};
  return host;
}
