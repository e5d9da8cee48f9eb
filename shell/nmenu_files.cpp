// Recent files of the File menu: read from and written back to the
// settings whole, so the settings are the list. Each rebuild reads
// "RecentFileList", keys "File1" to "File6" (full paths, newest first),
// drops keys that are empty, cannot be file names or repeat a file, leaves
// out a file whose path the settings cannot hold (a line break in a folder's
// name), so that the menu shows only what is kept, writes the keys back
// without gaps, and puts the files into the File menu in
// front of "E&xit": command 116 + k "&k <path>" for the k-th file, then a
// disabled separator 117 + the count when there is any.
#include <cstdio>
#include <string>
#include <vector>

#include "core/fspec.h"
#include "core/fspglue.h"
#include "core/ini.h"
#include "shell/close.h"
#include "shell/menucls.h"
#include "shell/nmenu.h"
#include "shell/open.h"

namespace {

constexpr char kNmenuFilesSection[] = "RecentFileList";
constexpr int32_t kNmenuPathBytes = 261;  // full paths of up to 260 characters
constexpr int16_t kNmenuExit = 116;
// The file's path as the menu shows it: at most 40 characters.
constexpr int32_t kNmenuMenuPathBytes = 41;

std::string nmenu_file_key(int32_t k) { return "File" + std::to_string(k); }

// The key's file as a new spec; null when the key is empty or its text
// cannot name a file (it names no file name, or is not a path).
SpecRoot* nmenu_files_read_key(int32_t k) {
  char path[kNmenuPathBytes] = {};
  ini_get_string(path, sizeof path, kNmenuFilesSection, nmenu_file_key(k).c_str(), "");
  if (!path[0]) return nullptr;
  SpecRoot* spec = nullptr;
  char name[kNmenuPathBytes] = {};
  if (fspglue_new_spec_from_path(path, &spec) || !spec || fspglue_get_file_name(spec, name, sizeof name)) {
    if (spec) fspglue_free_spec(spec);
    return nullptr;
  }
  return spec;
}

// Whether the settings can keep the file's full path.
bool nmenu_files_can_keep(SpecRoot* spec) {
  char path[kNmenuPathBytes] = {};
  fspglue_get_full_path(spec, path, sizeof path);
  return ini_can_store(kNmenuFilesSection, nmenu_file_key(1).c_str(), path) != 0;
}

// The File menu's entries from the list: the old entries (117 to 123) go,
// the new ones stand in front of "E&xit" (at the end when it is missing).
void nmenu_files_show(const std::vector<SpecRoot*>& files) {
  AuthoringPopupMenu* menu = nmenu_find_popup(NMENU_FILE);
  if (!menu) return;
  const auto last = static_cast<int16_t>(CMD_RECENT_FILE_FIRST + NMENU_MAX_RECENT_FILES);
  for (int16_t id = CMD_RECENT_FILE_FIRST; id <= last; ++id) {
    while (MenuItem* old = menu->find_item(id)) menu->remove_and_delete(old);
  }
  MenuItem* exit = menu->find_item(kNmenuExit);
  for (size_t k = 1; k <= files.size(); ++k) {
    char path[kNmenuMenuPathBytes] = {};
    fspglue_get_display_name(files[k - 1], path, sizeof path, FSPEC_DISPLAY_MENU_PATH);
    char text[MENUCLS_TEXT_SIZE] = {};
    std::snprintf(text, sizeof text, "&%d %s", static_cast<int>(k), path);
    nmenu_insert_command(menu, static_cast<int16_t>(kNmenuExit + k), text, 1, 0, exit);
  }
  if (!files.empty()) {
    nmenu_insert_command(menu, static_cast<int16_t>(CMD_RECENT_FILE_FIRST + files.size()), "-", 0, 0, exit);
  }
}

}  // namespace

void nmenu_update_recent_files(SpecRoot* spec) {
  std::vector<SpecRoot*> files;
  if (spec && nmenu_files_can_keep(spec)) {
    if (SpecRoot* copy = fspglue_copy_spec(spec)) files.push_back(copy);
  }
  for (int32_t k = 1; k <= NMENU_MAX_RECENT_FILES && static_cast<int32_t>(files.size()) < NMENU_MAX_RECENT_FILES;
       ++k) {
    SpecRoot* listed = nmenu_files_read_key(k);
    if (!listed) continue;
    bool listed_already = false;
    for (SpecRoot* file : files) listed_already = listed_already || fspglue_same_file(file, listed);
    if (listed_already) {
      fspglue_free_spec(listed);
    } else {
      files.push_back(listed);
    }
  }
  for (int32_t k = 1; k <= NMENU_MAX_RECENT_FILES; ++k) {
    char path[kNmenuPathBytes] = {};
    if (k <= static_cast<int32_t>(files.size())) fspglue_get_full_path(files[static_cast<size_t>(k - 1)], path, sizeof path);
    ini_put_string(kNmenuFilesSection, nmenu_file_key(k).c_str(), path);
  }
  nmenu_files_show(files);
  for (SpecRoot* file : files) fspglue_free_spec(file);
}

int32_t nmenu_open_recent_file(uint32_t id) {
  const int32_t k = static_cast<int32_t>(static_cast<uint16_t>(id)) - kNmenuExit;
  if (k < 1 || k > NMENU_MAX_RECENT_FILES) return 0;
  if (!close_current_piece(0)) return 0;
  SpecRoot* spec = nmenu_files_read_key(k);
  if (!spec) return 0;
  const int32_t opened = open_reopen(spec) ? 1 : 0;
  if (!opened) open_open_file_dialog();
  nmenu_update_recent_files(opened ? spec : nullptr);
  if (spec) fspglue_free_spec(spec);
  return opened;
}
