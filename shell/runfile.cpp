// The files of a learner's run; see runfile.h.
#include "shell/runfile.h"

#include <algorithm>
#include <vector>

#include "core/fspglue.h"
#include "engine/exfsp.h"
#include "engine/jmp.h"
#include "engine/exrec.h"
#include "piece/pkgexe.h"
#include "platform/pfile.h"
#include "platform/pfolders.h"
#include "platform/phostfile.h"
#include "platform/ppath.h"
#include "shell/headless.h"
#include "shell/runlib.h"

namespace {

constexpr uint32_t kRunfileChunk = 64 * 1024;
constexpr char kRunfilePrefix[] = "kvrun";
constexpr int32_t kRunfilePathSize = 1024;
// The open mode's bit that resumes the target (7 where a plain jump is 6).
constexpr int32_t kRunfileResumeBit = JMP_OPEN_RESUME ^ JMP_OPEN_JUMP;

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

// The host path made absolute against the current folder, which the
// opening of a piece moves to the piece's folder (a private copy's is the
// temporary folder).
std::string runfile_absolute(const std::string& host) {
  std::string folder;
  std::string current;
  if (host.empty() || host[0] == '/' || phostfile_get_current_folder(&folder) != 0 ||
      ppath_to_host(folder, &current) != 0) {
    return host;
  }
  return current + "/" + host;
}

}  // namespace

ErrorCode runfile_open(const std::string& file, RunfilePiece* out) {
  *out = RunfilePiece{};
  const std::string source = file.empty() ? pfolders_program_file() : file;
  if (source.empty()) return ERR_FILE_NOT_FOUND;
  out->name = runfile_absolute(source);
  int64_t offset = 0;
  int64_t length = 0;
  if (ErrorCode error = pkgexe_locate(source.c_str(), &offset, &length)) {
    // A named file with no package inside is opened as it is.
    if (file.empty()) return error;
    out->path = file;
    return ERR_NONE;
  }
  std::string folder;
  if (!pfile_temp_folder(&folder)) return ERR_PATH_NOT_FOUND;
  std::string copy;
  if (ErrorCode error = pfile_make_temp_file(folder.c_str(), kRunfilePrefix, &copy)) return error;
  if (ErrorCode error = runfile_copy_part(source, offset, length, copy)) {
    phostfile_delete(copy.c_str());
    return error;
  }
  ppath_to_host(copy, &out->path);
  out->private_copy = copy;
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
  const std::string host = fspglue_get_host_path(spec);
  fspglue_free_spec(spec);
  return host;
}

namespace {

struct RunfileJumps {
  HeadlessRun* run = nullptr;
  std::string first_name;
  std::string course_folder;
  std::vector<RunfilePiece> copies;
};

RunfileJumps g_runfile_jumps;

// Nothing of a learner's run is saved into a piece.
int32_t runfile_jump_ask_save(const char*) { return 1; }

// The libraries of a piece reached by a jump are found as the first
// piece's were; data is the target's RunfilePiece.
void runfile_jump_open_libraries(void* data) {
  runlib_open_libraries(static_cast<const RunfilePiece*>(data)->name, g_runfile_jumps.first_name);
}

// The target in place of the current piece; an executable package through
// a private copy, kept until the run ends (a return may open it again).
// The libraries go with the piece that links to them.
int32_t runfile_jump_switch_piece(SpecRoot* target, SpecRoot* records, int32_t flags) {
  RunfilePiece piece;
  const std::string host = fspglue_get_host_path(target);
  if (host.empty()) return ERR_FILE_NOT_FOUND;
  if (ErrorCode error = runfile_open(host, &piece)) return error;
  if (!piece.private_copy.empty()) g_runfile_jumps.copies.push_back(piece);
  runlib_close_libraries();
  return headless_switch(g_runfile_jumps.run, piece.path, records, (flags & kRunfileResumeBit) != 0,
                         runfile_jump_open_libraries, &piece);
}

// A target not found as named is looked for in the course's folder, the
// folder of the first file: its packaged file, then its executable package.
int32_t runfile_jump_choose_file(const char*, SpecRoot* spec) {
  char base[kRunfilePathSize] = "";
  if (!spec || fspglue_get_base_name(spec, base, sizeof base) != 0 || !base[0]) return 0;
  for (const char* extension : {".kpr", ""}) {
    const std::string candidate = g_runfile_jumps.course_folder + "/" + base + extension;
    PhostfileIdentity identity{};
    SpecRoot* found = nullptr;
    if (phostfile_identity(ppath_from_host(candidate).c_str(), &identity) != 0) continue;
    if (fspglue_new_spec_from_path(ppath_from_host(candidate).c_str(), &found) != 0 || !found) continue;
    fspglue_assign_spec(spec, found);
    fspglue_free_spec(found);
    return 1;
  }
  return 0;
}

void runfile_jump_hold_tool_bar(int32_t) {}

constexpr JmpShell kRunfileJmpShell = {
    .ask_save = runfile_jump_ask_save,
    .switch_piece = runfile_jump_switch_piece,
    .choose_file = runfile_jump_choose_file,
    .hold_tool_bar = runfile_jump_hold_tool_bar,
};

}  // namespace

void runfile_install_jumps(HeadlessRun* run, const std::string& first_name) {
  g_runfile_jumps.run = run;
  g_runfile_jumps.first_name = first_name;
  g_runfile_jumps.course_folder = pfile_parent_of(first_name);
  jmp_set_shell(&kRunfileJmpShell);
}

void runfile_end_jumps() {
  for (RunfilePiece& piece : g_runfile_jumps.copies) runfile_close(&piece);
  g_runfile_jumps = RunfileJumps{};
}
