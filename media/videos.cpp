// Video devices; see videos.h.
#include "media/videos.h"

#include <new>

#include "core/fspglue.h"
#include "platform/pfile.h"
#include "platform/pfolders.h"
#include "platform/ppath.h"

namespace {

std::string g_videos_driver_folder;

}  // namespace

std::string videos_driver_folder() {
  std::string folder = g_videos_driver_folder;
  if (folder.empty()) {
    const std::string host = pfolders_program_dir();
    if (host.empty()) return std::string();
    folder = ppath_from_host(host);
  }
  if (folder.back() != '\\') folder += '\\';
  return folder;
}

void videos_set_driver_folder(const char* folder) { g_videos_driver_folder = folder ? folder : ""; }

int32_t videos_enum_driver_files(const char* pattern, VideosDriverFileFn callback, const char* entry_name,
                                 void* user) {
  const std::string folder = videos_driver_folder();
  if (folder.empty() || !pattern || !callback || !entry_name) return 0;
  PfileSearch search = 0;
  PfileFindData data;
  if (pfile_find_first((folder + pattern).c_str(), &search, &data) != 0) return 0;
  int32_t result = 0;
  do {
    if (data.attributes & PFILE_ATTR_DIRECTORY) continue;
    SpecRoot* spec = nullptr;
    if (fspglue_new_spec_from_path((folder + data.name).c_str(), &spec) != 0 || !spec) {
      result = 8;
      break;
    }
    auto* library = new (std::nothrow) DllLibrary;
    if (!library) {
      fspglue_free_spec(spec);
      result = 8;
      break;
    }
    dll_library_init(library);
    const bool loaded = dll_library_load(library, spec) == 0;
    fspglue_free_spec(spec);
    DllProc* entry = loaded ? dll_library_get_proc(library, entry_name) : nullptr;
    if (!entry) {
      // Nothing holds the library: it goes now.
      dll_library_unload(library);
      delete library;
      continue;
    }
    result = callback(data.name.c_str(), entry, user);
    dll_proc_release(entry);
  } while (result == 0 && pfile_find_next(search, &data) == 0);
  pfile_find_close(search);
  return result;
}

int32_t videos_check_devices(int32_t) { return 1; }

NodeId videos_get_current_icon() { return 0; }

void videos_erase() {}

void videos_play_video_icon(NodeId, int32_t) {}

void videos_trigger_fired(NodeId, uint16_t, const ScriptValue*) {}

void videos_show_controller(NodeId) {}

WindowId videos_stop_player() { return 0; }
