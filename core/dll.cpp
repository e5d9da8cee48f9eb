// Dynamic libraries found by spec, checked, loaded and counted.
// Invariant: the loader only ever sees the absolute path of a file that was
// found to exist in one of the places the program searches.
#include "core/dll.h"

#include <new>
#include <string>
#include <vector>

#include "core/fs.h"
#include "core/fspglue.h"
#include "core/ini.h"

namespace {

// Resolves a file spec to an existing absolute path, loads that file and counts the procs taken
// from it. Both load functions search through find_library; dll_load_library also checks the
// file's header and returns a bare module, while dll_library_load fills a DllLibrary. Failures to
// find, recognise or load a file go into one shared error word, which a success does not clear.
uint16_t g_dll_last_error = 0;

constexpr int32_t kDllPathLimit = 32768;

bool dll_is_sep(char c) { return c == '\\' || c == '/'; }

bool is_absolute(const std::string& path) {
  if (path.size() >= 2 && dll_is_sep(path[0]) && dll_is_sep(path[1])) return true;
  // "C:\lib" passes but "C:lib" does not, because the latter depends on the drive's current
  // folder.
  return path.size() >= 3 && path[1] == ':' && dll_is_sep(path[2]);
}

std::string dll_text_of(SpecRoot* spec, ErrorCode (*get)(SpecRoot*, char*, int32_t)) {
  std::string buffer(kDllPathLimit, '\0');
  if (!spec || get(spec, buffer.data(), kDllPathLimit) != 0) return {};
  buffer.resize(buffer.find('\0'));
  return buffer;
}

// The folder a standard-folder setter gives, with its final separator.
std::string standard_folder(ErrorCode (*set_folder)(SpecRoot*)) {
  SpecRoot* spec = fspglue_new_spec();
  std::string folder;
  if (spec && set_folder(spec) == 0) folder = dll_text_of(spec, fspglue_get_folder);
  // The spec only carries the folder from the setter to its text, so it is freed on success and
  // failure alike. An empty result makes find_library skip this folder.
  if (spec) fspglue_free_spec(spec);
  return folder;
}

// A new spec of the file the file spec names, where it exists: an absolute path
// as it is, any other under the program folder, then the System folder.
// Null when it is found nowhere.
SpecRoot* find_library(SpecRoot* spec) {
  std::string path = dll_text_of(spec, fspglue_get_full_path);
  if (path.empty()) return nullptr;
  std::vector<std::string> candidates;
  if (is_absolute(path)) {
    candidates.push_back(path);
  } else {
    while (path.size() > 1 && path[0] == '.' && dll_is_sep(path[1])) path.erase(0, 2);
    // The program folder comes first, so a file there wins over one of the same name in the System
    // folder. By now ".\a.dll" has become "a.dll"; a path still starting with a separator gets no
    // candidate.
    for (auto set_folder : {ini_get_program_folder, ini_get_system_folder}) {
      std::string folder = standard_folder(set_folder);
      if (!folder.empty() && !dll_is_sep(path[0])) candidates.push_back(folder + path);
    }
  }
  for (const std::string& candidate : candidates) {
    SpecRoot* found = nullptr;
    // The resolved path is tested again for being absolute because it is the one handed to the
    // loader. The first match goes to the caller, who must free it; rejected specs are freed here.
    if (fspglue_new_spec_from_path(candidate.c_str(), &found) == 0 && fs_file_exists(found) &&
        is_absolute(dll_text_of(found, fspglue_get_full_path))) {
      return found;
    }
    if (found) fspglue_free_spec(found);
  }
  return nullptr;
}

}  // namespace

uint16_t dll_last_error() { return g_dll_last_error; }

int32_t dll_is_pe_file(SpecRoot* spec) {
  OpenFileRef ref = fs_open_file(spec, FS_MODE_READ);
  if (ref.handle == 0 && ref.kind == 0) {
    g_dll_last_error = DLL_ERR_NOT_LIBRARY;
    return 0;
  }
  std::vector<uint8_t> header(pdll_header_size());
  int32_t got = fs_read_at(ref, header.data(), static_cast<int32_t>(header.size()), FS_FROM_START, 0);
  fs_close_file(ref);
  // The negative test must come before the cast, which would turn a failed read into a huge
  // length. A short read passes on only the bytes received.
  if (got < 0 || !pdll_is_library_header(header.data(), static_cast<size_t>(got))) {
    g_dll_last_error = DLL_ERR_NOT_LIBRARY;
    return 0;
  }
  return 1;
}

PdllModule dll_load_library(SpecRoot* spec) {
  SpecRoot* found = find_library(spec);
  if (!found) {
    g_dll_last_error = DLL_ERR_MISSING;
    return 0;
  }
  PdllModule module = 0;
  // When the header check refuses the file it has already set the error word, so the 0 returned
  // below comes with its reason.
  if (dll_is_pe_file(found)) {
    if (int error = pdll_load(dll_text_of(found, fspglue_get_full_path).c_str(), &module)) {
      g_dll_last_error = static_cast<uint16_t>(error);
    }
  }
  fspglue_free_spec(found);
  return module;
}

void dll_free_library(PdllModule module) { pdll_free(module); }

void dll_library_init(DllLibrary* library) {
  if (!library) return;
  library->use_count = 0;
  library->module = 0;
}

int32_t dll_library_load(DllLibrary* library, SpecRoot* spec) {
  if (!library) return DLL_ERR_NOT_LIBRARY;
  // A module still held from an earlier load is freed first; otherwise its handle would be
  // overwritten and lost.
  dll_library_unload(library);
  SpecRoot* found = find_library(spec);
  if (!found) {
    g_dll_last_error = DLL_ERR_MISSING;
    return DLL_ERR_MISSING;
  }
  int error = pdll_load(dll_text_of(found, fspglue_get_full_path).c_str(), &library->module);
  fspglue_free_spec(found);
  if (error) {
    // Any loader error becomes DLL_ERR_NOT_LIBRARY here, whereas dll_load_library keeps the
    // loader's own number.
    g_dll_last_error = DLL_ERR_NOT_LIBRARY;
    return DLL_ERR_NOT_LIBRARY;
  }
  return 0;
}

void dll_library_unload(DllLibrary* library) {
  if (!library || !library->module) return;
  pdll_free(library->module);
  // Clearing the module makes a second unload do nothing. The use count is left alone.
  library->module = 0;
}

DllProc* dll_library_get_proc(DllLibrary* library, const char* name) {
  if (!library || !library->module) return nullptr;
  void* address = pdll_symbol(library->module, name);
  if (!address) return nullptr;
  auto* proc = new (std::nothrow) DllProc;
  if (!proc) return nullptr;
  dll_proc_init(proc);
  proc->address = address;
  proc->library = library;
  // The count rises only once the proc exists, so a missing name or failed allocation leaves it
  // unchanged.
  ++library->use_count;
  return proc;
}

void dll_proc_init(DllProc* proc) {
  if (!proc) return;
  proc->flags = 0;
  proc->address = nullptr;
  proc->library = nullptr;
}

void* dll_proc_address(const DllProc* proc) { return proc ? proc->address : nullptr; }

void dll_proc_release(DllProc* proc) {
  if (!proc) return;
  // The library pointer is saved because the proc holding it is deleted next.
  DllLibrary* library = proc->library;
  delete proc;
  if (!library) return;
  // The comparison sees the count before it is lowered: going from 2 to 1 keeps the library, going
  // from 1 to 0 unloads and deletes it. The library pointer must not be used after that.
  if (library->use_count-- == 1) {
    dll_library_unload(library);
    delete library;
  }
}
