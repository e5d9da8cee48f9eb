// Windows-form paths mapped to host paths through the drive map.
// Invariant: C: always maps to the host root "/", so every absolute host path
// has a Windows form and every drive-letter path of C: a host form.
#include "platform/ppath.h"

#include <dirent.h>
#include <sys/stat.h>

#include <array>
#include <optional>
#include <vector>

#include "platform/pcp1252.h"
#include "platform/pnetdrv.h"
#include "platform/pprofile.h"

namespace {

std::array<std::optional<std::string>, 26> g_ppath_drives = [] {
  std::array<std::optional<std::string>, 26> drives;
  drives['C' - 'A'] = "/";
  return drives;
}();

bool ppath_is_sep(char c) { return c == '\\' || c == '/'; }

int ppath_letter_index(char c) {
  unsigned char u = pcp1252_upper(static_cast<unsigned char>(c));
  return u >= 'A' && u <= 'Z' ? u - 'A' : -1;
}

std::string ppath_join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

bool host_exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The on-disk name in folder equal to the Windows-1252 name without regard to
// case; empty when none.
std::string find_nocase(const std::string& folder, std::string_view name) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return {};
  std::string found;
  while (dirent* entry = readdir(dir)) {
    std::string on_disk = entry->d_name;
    if (pcp1252_equal_nocase(pcp1252_from_utf8(on_disk), name)) {
      found = on_disk;
      break;
    }
  }
  closedir(dir);
  return found;
}

// Appends the components of rest (Windows separators) to base, each looked
// up as the header says.
std::string resolve(std::string base, std::string_view rest) {
  bool looking = true;  // once a component is missing, later ones are too
  size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && ppath_is_sep(rest[i])) ++i;
    size_t start = i;
    while (i < rest.size() && !ppath_is_sep(rest[i])) ++i;
    if (start == i) break;
    std::string_view component = rest.substr(start, i - start);
    std::string utf8 = pcp1252_to_utf8(component);
    std::string candidate = ppath_join(base, utf8);
    if (looking && component != "." && component != ".." && !host_exists(candidate)) {
      std::string on_disk = find_nocase(base, component);
      if (on_disk.empty()) {
        looking = false;
      } else {
        candidate = ppath_join(base, on_disk);
      }
    }
    base = std::move(candidate);
  }
  if (!rest.empty() && ppath_is_sep(rest.back()) && !base.empty() && base.back() != '/') base += '/';
  return base;
}

}  // namespace

int ppath_to_host(std::string_view path, std::string* host) {
  host->clear();
  if (path.empty()) return PPATH_ERR_PATH_NOT_FOUND;
  if (path.size() >= 2 && ppath_is_sep(path[0]) && ppath_is_sep(path[1])) {
    // \\server\share\rest: find the mapped drive of \\server\share.
    size_t i = 2;
    while (i < path.size() && !ppath_is_sep(path[i])) ++i;
    if (i < path.size()) ++i;
    while (i < path.size() && !ppath_is_sep(path[i])) ++i;
    std::string root(path.substr(0, i));
    for (char& c : root) {
      if (c == '/') c = '\\';
    }
    std::vector<PnetDrive> drives;
    pnetdrv_enumerate(&drives);
    for (const PnetDrive& drive : drives) {
      std::string remote = drive.remote;
      for (char& c : remote) {
        if (c == '/') c = '\\';
      }
      while (remote.size() > 2 && remote.back() == '\\') remote.pop_back();
      int letter = drive.local.empty() ? -1 : ppath_letter_index(drive.local[0]);
      if (letter < 0 || !pcp1252_equal_nocase(remote, root)) continue;
      if (!g_ppath_drives[letter]) return PPATH_ERR_BAD_NET_PATH;
      *host = resolve(*g_ppath_drives[letter], path.substr(i));
      return 0;
    }
    return PPATH_ERR_BAD_NET_PATH;
  }
  if (path.size() >= 2 && path[1] == ':') {
    int letter = ppath_letter_index(path[0]);
    if (letter < 0 || !g_ppath_drives[letter]) return PPATH_ERR_PATH_NOT_FOUND;
    std::string_view rest = path.substr(2);
    // "C:name" is relative to the current folder of drive C:, which is the
    // process's current folder; other letters have theirs at their root.
    bool relative = rest.empty() || !ppath_is_sep(rest[0]);
    *host = resolve(relative && letter == 'C' - 'A' ? std::string() : *g_ppath_drives[letter], rest);
    if (host->empty()) *host = ".";
    return 0;
  }
  if (!path.empty() && ppath_is_sep(path[0])) {
    *host = resolve(*g_ppath_drives['C' - 'A'], path);  // root of the current drive
    return 0;
  }
  *host = resolve(std::string(), path);
  return 0;
}

std::string ppath_from_host(std::string_view host) {
  std::string text = pcp1252_from_utf8(host);
  if (text.empty() || text[0] != '/') {
    for (char& c : text) {
      if (c == '/') c = '\\';
    }
    return text;
  }
  // The drive whose folder is the longest prefix of the path, at a
  // component boundary.
  int best = -1;
  size_t best_length = 0;
  for (int i = 0; i < 26; ++i) {
    if (!g_ppath_drives[i]) continue;
    std::string folder = pcp1252_from_utf8(*g_ppath_drives[i]);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    size_t n = folder.size();
    bool under = folder == "/" || (text.compare(0, n, folder) == 0 && (text.size() == n || text[n] == '/'));
    if (under && (best < 0 || n > best_length)) {
      best = i;
      best_length = n;
    }
  }
  std::string rest = best_length == 1 ? text.substr(1) : text.substr(best_length);
  while (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
  std::string out;
  out += static_cast<char>('A' + best);
  out += ":\\";
  for (char c : rest) out += c == '/' ? '\\' : c;
  return out;
}

std::string ppath_to_display(std::string_view path) {
  std::string host;
  if (ppath_to_host(path, &host) != 0) return std::string(path);
  return pcp1252_from_utf8(host);
}

void ppath_set_drive(char letter, const char* host_folder) {
  int i = ppath_letter_index(letter);
  if (i < 0 || i == 'C' - 'A') return;  // C: is always the host root
  if (host_folder && host_folder[0] == '/') {
    g_ppath_drives[i] = host_folder;
  } else {
    g_ppath_drives[i].reset();
  }
}

void ppath_reset_drives() {
  for (auto& drive : g_ppath_drives) drive.reset();
  g_ppath_drives['C' - 'A'] = "/";
}

void ppath_load_drive_map(const char* profile_path) {
  if (!profile_path) return;
  char key[2] = {0, 0};
  char value[1024];
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    key[0] = letter;
    int32_t n = pprofile_get_string(profile_path, "Drives", key, "", value, sizeof value);
    if (n > 0 && value[0] == '/') ppath_set_drive(letter, pcp1252_to_utf8(value).c_str());
  }
}
