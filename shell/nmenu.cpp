// Recent files: read from and written back to the settings whole, so the
// settings are the list.
#include "shell/nmenu.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "core/fspglue.h"
#include "core/ini.h"
#include "shell/menucls.h"

namespace {

constexpr char kSection[] = "RecentFileList";
constexpr int kMaxFiles = 6;
constexpr int32_t kPathBytes = 261;  // full paths of up to 260 characters

std::string key_of(int k) { return "File" + std::to_string(k); }

}  // namespace

void nmenu_mark_for_update() {}

void nmenu_update_recent_files(SpecRoot* spec) {
  std::vector<SpecRoot*> files;
  if (spec) {
    if (SpecRoot* copy = fspglue_copy_spec(spec)) files.push_back(copy);
  }
  for (int k = 1; k <= kMaxFiles && static_cast<int>(files.size()) < kMaxFiles; ++k) {
    char path[kPathBytes] = {};
    ini_get_string(path, sizeof path, kSection, key_of(k).c_str(), "");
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
  for (int k = 1; k <= kMaxFiles; ++k) {
    char path[kPathBytes] = {};
    if (k <= static_cast<int>(files.size())) fspglue_get_full_path(files[static_cast<size_t>(k - 1)], path, sizeof path);
    ini_put_string(kSection, key_of(k).c_str(), path);
  }
  for (SpecRoot* file : files) fspglue_free_spec(file);
}

namespace {
std::vector<uint32_t> g_nmenu_greyed;
}  // namespace

int32_t nmenu_is_command_enabled(uint32_t command) {
  return std::find(g_nmenu_greyed.begin(), g_nmenu_greyed.end(), command) == g_nmenu_greyed.end() ? 1 : 0;
}

void nmenu_set_command_enabled(uint32_t command, int32_t enabled) {
  std::erase(g_nmenu_greyed, command);
  if (!enabled) g_nmenu_greyed.push_back(command);
}

namespace {
bool g_nmenu_updating = false;  // an update is running
}  // namespace

int32_t nmenu_build_menus() {
  if (menucls_manager()) return 1;
  MenuManager* manager = new (std::nothrow) MenuManager();
  if (!manager) return 0;
  manager->init();
  return manager->bar ? 1 : 0;
}

void nmenu_shutdown() { delete menucls_manager(); }

void nmenu_compute_state() {
  if (MenuManager* manager = menucls_manager(); manager && manager->bar) manager->bar->compute_state();
}

void nmenu_update() {
  MenuManager* manager = menucls_manager();
  if (!manager || !manager->bar || g_nmenu_updating) return;
  // An internal error unwinds through here: the guard is lifted with it.
  struct Guard {
    Guard() { g_nmenu_updating = true; }
    ~Guard() { g_nmenu_updating = false; }
  } guard;
  manager->bar->update();
}
