// The libraries of a learner's run; see runlib.h.
#include "shell/runlib.h"

#include <vector>

#include "core/fspglue.h"
#include "model/clib.h"
#include "model/cllibs.h"
#include "platform/pfile.h"
#include "platform/pfolders.h"
#include "platform/phostfile.h"
#include "platform/ppath.h"
#include "shell/open.h"

namespace {

// Opens the libraries that the run's piece links to, and closes them again. For each library
// number, the packaged file is looked for in a list of folders, and the location recorded in the
// piece is the fallback. Opening takes two steps: the file is opened as a world, then that world's
// number goes into the library's record so that the piece's links can be resolved. Failures are
// not reported to the caller.
constexpr int32_t kRunlibPiece = 1;
constexpr int32_t kRunlibNameSize = 261;
// clib_count_links: the links that name the library.
constexpr int32_t kRunlibLinksOfLibrary = 3;

// The file location of the package "<library>.kpr" in one of the folders (host
// paths), null when none holds it.
SpecRoot* runlib_find_package(SpecRoot* recorded, const std::vector<std::string>& folders) {
  char name[kRunlibNameSize] = {};
  char base[kRunlibNameSize] = {};
  if (fspglue_get_base_name(recorded, base, sizeof base) != 0 || !base[0]) return nullptr;
  open_make_file_name(recorded, OPEN_TYPE_PACKAGED, name, sizeof name);
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    const std::string candidate = ppath_from_host(folder + "/" + name);
    PhostfileIdentity identity{};
    SpecRoot* found = nullptr;
    if (phostfile_identity(candidate.c_str(), &identity) != 0) continue;
    // The caller owns the returned location and must free it. A file that exists but yields no
    // location lets the search go on to the next folder.
    if (fspglue_new_spec_from_path(candidate.c_str(), &found) == 0 && found) return found;
  }
  return nullptr;
}

// Opens library n read-only from the file location and resolves the piece's links
// to it. Whether it opened.
bool runlib_open(int32_t n, SpecRoot* spec) {
  FileSpecList* locations = fspglue_new_spec_list();
  if (!locations) return false;
  int32_t world = 0;
  const bool opened = fspglue_spec_list_set_primary(locations, spec) == 0 &&
                      open_open_library_world(locations, 0, 0, nullptr, &world, nullptr) == 0;
  fspglue_free_spec_list(locations);
  // The record is looked up only after the file opened, so a failed open leaves it unchanged.
  LibraryRecord* lib = opened ? cllibs_get_library(n) : nullptr;
  if (!lib) return false;
  lib->world = static_cast<uint16_t>(world);
  lib->flags &= static_cast<uint16_t>(~CLLIBS_UNTITLED);
  return clib_open_library(kRunlibPiece, nullptr, n, 0, 0) == 1;
}

}  // namespace

void runlib_open_libraries(const std::string& name, const std::string& started) {
  const std::vector<int32_t> numbers = cllibs_library_numbers();
  const std::vector<std::string> folders = {pfile_parent_of(name), started.empty() ? "" : pfile_parent_of(started),
                                            pfile_parent_of(pfolders_program_file())};
  for (int32_t n : numbers) {
    const LibraryRecord* lib = cllibs_get_library(n);
    // A nonzero world marks a library that is already open, so a repeated call does not open it
    // twice.
    if (!lib || lib->world || (lib->flags & CLLIBS_INTERNAL) ||
        clib_count_links(kRunlibPiece, kRunlibLinksOfLibrary, n) == 0) {
      continue;
    }
    SpecRoot* recorded = cllibs_get_library_spec(n);
    if (!recorded) continue;
    SpecRoot* package = runlib_find_package(recorded, folders);
    // A package that is found but does not open still leaves the recorded location to be tried;
    // the one call covers both cases.
    if (!package || !runlib_open(n, package)) runlib_open(n, recorded);
    if (package) fspglue_free_spec(package);
    fspglue_free_spec(recorded);
  }
}

void runlib_close_libraries() {
  for (int32_t n : cllibs_library_numbers()) clib_close_library(n, 0);
}
