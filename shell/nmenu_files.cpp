// Recent files of the File menu: read from and written back to the
// settings whole, so the settings are the list.
#include <string>
#include <vector>

#include "core/fspglue.h"
#include "core/ini.h"
#include "shell/nmenu.h"

namespace {

constexpr char kNmenuFilesSection[] = "RecentFileList";
constexpr int32_t kNmenuPathBytes = 261;  // full paths of up to 260 characters

std::string nmenu_file_key(int k) { return "File" + std::to_string(k); }

}  // namespace


void nmenu_update_recent_files(SpecRoot* spec) {
  std::vector<SpecRoot*> files;
  if (spec) {
    if (SpecRoot* copy = fspglue_copy_spec(spec)) files.push_back(copy);
  }
  for (int k = 1; k <= NMENU_MAX_RECENT_FILES && static_cast<int>(files.size()) < NMENU_MAX_RECENT_FILES; ++k) {
    char path[kNmenuPathBytes] = {};
    ini_get_string(path, sizeof path, kNmenuFilesSection, nmenu_file_key(k).c_str(), "");
    if (!path[0]) continue;
    SpecRoot* listed = nullptr;
    fspglue_new_spec_from_path(path, &listed);
    if (!listed) continue;
    bool listed_already = false;
    for (SpecRoot* file : files) listed_already = listed_already || fspglue_same_file(file, listed);
    if (listed_already) {
      fspglue_free_spec(listed);
    } else {
      files.push_back(listed);
    }
  }
  for (int k = 1; k <= NMENU_MAX_RECENT_FILES; ++k) {
    char path[kNmenuPathBytes] = {};
    if (k <= static_cast<int>(files.size())) fspglue_get_full_path(files[static_cast<size_t>(k - 1)], path, sizeof path);
    ini_put_string(kNmenuFilesSection, nmenu_file_key(k).c_str(), path);
  }
  for (SpecRoot* file : files) fspglue_free_spec(file);
}

int32_t nmenu_open_recent_file(uint32_t) { return 0; }
