// Host files, folder searches, volumes and temporary files behind
// Windows-form paths. Invariant: every failure answers a Windows error
// number, never a raw errno.
#include "platform/pfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include "platform/pcp1252.h"
#include "platform/ppath.h"

namespace {

// An open folder search. pfile_find_first collects and sorts the whole result, so later changes in
// the folder do not alter it. next is the index of the match pfile_find_next hands out; it starts
// at 1 because the first match has already been returned.
struct Search {
  std::vector<PfileFindData> matches;
  size_t next = 0;
};

// An entry stays until pfile_find_close erases it, even after its last match has been handed out.
std::map<PfileSearch, Search> g_searches;
// Handle 0 means no search, so counting starts at 1 and skips 0 when the 32-bit counter wraps.
PfileSearch g_next_search = 1;

// When set, these figures answer a volume query before its root is even looked at.
std::optional<PfileVolumeFigures> g_volume;
// kHost reads TMPDIR at each query, kSet uses g_temp_folder, and kUnknown makes pfile_temp_folder
// answer false.
enum class TempMode { kHost, kSet, kUnknown };
TempMode g_temp_mode = TempMode::kHost;
std::string g_temp_folder;

bool pfile_is_sep(char c) { return c == '\\' || c == '/'; }

// An empty folder or "." is left out, so a bare name stays relative without a "./" prefix; a
// folder ending in a slash, such as "/", gets no second one.
std::string pfile_join(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder == ".") return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// 100-nanosecond units since 1601-01-01 UTC, as phostfile gives file times.
uint64_t pfile_file_time(const struct timespec& t) {
  constexpr int64_t kSecondsFrom1601To1970 = 11644473600;
  int64_t seconds = static_cast<int64_t>(t.tv_sec) + kSecondsFrom1601To1970;
  // Times before 1601 are clamped to 0. The start of 1970 gives 11644473600 * 10000000 =
  // 116444736000000000; nanoseconds count in whole hundreds, so 250 ns add 2 units.
  return seconds < 0 ? 0 : static_cast<uint64_t>(seconds) * 10000000 + static_cast<uint64_t>(t.tv_nsec) / 100;
}

uint32_t attributes_of(const struct stat& st) {
  uint32_t attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= PFILE_ATTR_DIRECTORY;
  // Read-only follows the owner's write bit alone, not whether this process may write the file.
  if (!(st.st_mode & S_IWUSR)) attributes |= PFILE_ATTR_READONLY;
  return attributes ? attributes : PFILE_ATTR_NORMAL;
}

// Wildcard match without regard to case: '*' any run, '?' one character.
bool match(const char* pattern, const char* name) {
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    // star and resume remember the latest '*', which first stands for an empty run. On a later
    // mismatch the run grows by one character and matching restarts after the star: "*b" against
    // "aab" tries the runs "" and "a", then matches with "aa". Only the latest star needs to be
    // retried.
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' ||
               (*pattern && pcp1252_upper(static_cast<unsigned char>(*pattern)) ==
                                pcp1252_upper(static_cast<unsigned char>(*name)))) {
      ++pattern;
      ++name;
    } else if (star) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == 0;
}

// With the pattern "read.*" the name "read" fails the plain match for want of a dot, then passes
// when "read" alone is compared. "*.*" is accepted at once, since the plain match would demand a
// dot.
bool match_name(const std::string& pattern, const std::string& name) {
  if (pattern == "*.*" || match(pattern.c_str(), name.c_str())) return true;
  // "name.*" also finds "name", which has an empty extension.
  return pattern.size() > 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0 &&
         name.find('.') == std::string::npos && match(pattern.substr(0, pattern.size() - 2).c_str(), name.c_str());
}

// What a search reports of the entry at the host path, named name.
PfileFindData pfile_entry_data(const std::string& host, std::string name) {
  PfileFindData data{};
  data.name = std::move(name);
  struct stat st;
  if (stat(host.c_str(), &st) == 0) {
    data.attributes = attributes_of(st);
    data.size = static_cast<uint64_t>(st.st_size);
    data.write_time = pfile_file_time(st.st_mtim);
  } else {
    data.attributes = PFILE_ATTR_NORMAL;  // a dangling link
  }
  return data;
}

int volume_host(const char* root, std::string* host) {
  if (!root || !*root) {
    *host = ".";
    return 0;
  }
  return ppath_to_host(root, host);
}

}  // namespace

int pfile_error_from_errno(int error) {
  switch (error) {
    case 0: return 0;
    // ENOENT does not tell a missing file from a missing folder; pfile_error_for_path looks at the
    // parent to do so.
    case ENOENT: return PFILE_ERR_FILE_NOT_FOUND;
    case ENOTDIR: return PFILE_ERR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE: return PFILE_ERR_TOO_MANY_OPEN;
    case EACCES:
    case EPERM:
    case EISDIR: return PFILE_ERR_ACCESS_DENIED;
    case ENOMEM: return PFILE_ERR_NOT_ENOUGH_MEMORY;
    case EXDEV: return PFILE_ERR_NOT_SAME_DEVICE;
    case EROFS: return PFILE_ERR_WRITE_PROTECT;
    case EBUSY:
    case ETXTBSY: return PFILE_ERR_SHARING;
    case ENOTSUP: return PFILE_ERR_NOT_SUPPORTED;
    case EEXIST: return PFILE_ERR_FILE_EXISTS;
    case EINVAL: return PFILE_ERR_INVALID_PARAMETER;
    case ENOSPC:
    case EDQUOT: return PFILE_ERR_DISK_FULL;
    case ENOTEMPTY: return PFILE_ERR_DIR_NOT_EMPTY;
    case ENAMETOOLONG: return PFILE_ERR_NAME_TOO_LONG;
    case EIO: return PFILE_ERR_IO_DEVICE;
    default: return PFILE_ERR_GEN_FAILURE;
  }
}

int pfile_get_attributes(const char* path, uint32_t* attributes) {
  std::string host;
  if (int error = ppath_to_host(path ? path : "", &host)) return error;
  struct stat st;
  // errno is read before the call is entered, because the stat of the parent inside it can
  // overwrite errno.
  if (stat(host.c_str(), &st) != 0) return pfile_error_for_path(errno, host);
  *attributes = attributes_of(st);
  return 0;
}

int pfile_create_empty(const char* path) {
  std::string host;
  if (int error = ppath_to_host(path ? path : "", &host)) return error;
  // Without O_TRUNC or O_EXCL an existing file is opened and keeps its contents; one that may not
  // be written still answers an error.
  int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return pfile_error_for_path(errno, host);
  close(fd);
  return 0;
}

int pfile_find_first(const char* pattern, PfileSearch* search, PfileFindData* data) {
  *search = 0;
  std::string text = pattern ? pattern : "";
  size_t cut = 0;
  // cut ends up just after the last separator of either kind: "C:\docs\*.txt" splits into
  // "C:\docs\" and "*.txt".
  for (size_t i = 0; i < text.size(); ++i) {
    if (pfile_is_sep(text[i])) cut = i + 1;
  }
  // A drive without a separator belongs to the folder part too: "C:*.txt" splits into "C:" and
  // "*.txt".
  if (cut == 0 && text.size() >= 2 && text[1] == ':') cut = 2;
  std::string folder = text.substr(0, cut);
  std::string name_pattern = text.substr(cut);
  if (name_pattern.empty()) return PFILE_ERR_FILE_NOT_FOUND;
  std::string host = ".";
  if (!folder.empty()) {
    if (int error = ppath_to_host(folder, &host)) return error;
  }
  DIR* dir = opendir(host.c_str());
  if (!dir) {
    int error = errno;
    // A missing folder has to answer 3 here; the plain mapping would turn ENOENT into 2, which
    // means that nothing matched.
    return error == ENOENT || error == ENOTDIR ? PFILE_ERR_PATH_NOT_FOUND : pfile_error_from_errno(error);
  }
  Search found;
  while (dirent* entry = readdir(dir)) {
    std::string on_disk = entry->d_name;
    if (on_disk == "." || on_disk == "..") continue;
    // The converted name is matched and reported, but the host path is built from the on-disk
    // bytes, since conversion to Windows-1252 can lose characters.
    std::string name = pcp1252_from_utf8(on_disk);
    if (!match_name(name_pattern, name)) continue;
    found.matches.push_back(pfile_entry_data(pfile_join(host, on_disk), std::move(name)));
  }
  closedir(dir);
  if (found.matches.empty()) return PFILE_ERR_FILE_NOT_FOUND;
  // Matching ignores case, so several names may fit: a search for "Readme" among "README" and
  // "Readme" gives "Readme" first, although "README" is lower in byte order.
  std::stable_sort(found.matches.begin(), found.matches.end(), [&](const PfileFindData& a, const PfileFindData& b) {
    bool exact_a = a.name == name_pattern, exact_b = b.name == name_pattern;
    if (exact_a != exact_b) return exact_a;
    return a.name < b.name;
  });
  *data = found.matches[0];
  found.next = 1;
  *search = g_next_search++;
  if (g_next_search == 0) g_next_search = 1;
  g_searches[*search] = std::move(found);
  return 0;
}

// Tries a direct lookup first and falls back to pfile_find_first for wildcards, for names in
// another case and for failures, so the errors come from one place.
int pfile_find_name(const char* path, PfileFindData* data) {
  const std::string text = path ? path : "";
  size_t cut = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (pfile_is_sep(text[i])) cut = i + 1;
  }
  if (cut == 0 && text.size() >= 2 && text[1] == ':') cut = 2;
  const std::string name = text.substr(cut);
  // A name written exactly as an entry's is the search's first match: it is
  // looked up alone, without reading the whole folder.
  if (!name.empty() && name != "." && name != ".." && name.find_first_of("*?") == std::string::npos) {
    std::string host = ".";
    const std::string utf8 = pcp1252_to_utf8(name);
    struct stat st;
    // The round trip through UTF-8 has to give the name back unchanged, or the entry found could
    // have another reported name. lstat lets a dangling link count as found, as it does in the
    // folder search.
    if ((cut == 0 || ppath_to_host(text.substr(0, cut), &host) == 0) && pcp1252_from_utf8(utf8) == name &&
        lstat(pfile_join(host, utf8).c_str(), &st) == 0) {
      *data = pfile_entry_data(pfile_join(host, utf8), name);
      return 0;
    }
  }
  PfileSearch search = 0;
  const int error = pfile_find_first(path, &search, data);
  if (error == 0) pfile_find_close(search);
  return error;
}

int pfile_find_next(PfileSearch search, PfileFindData* data) {
  auto it = g_searches.find(search);
  // An unknown or closed handle gets the same answer as an exhausted search.
  if (it == g_searches.end() || it->second.next >= it->second.matches.size()) return PFILE_ERR_NO_MORE_FILES;
  *data = it->second.matches[it->second.next++];
  return 0;
}

void pfile_find_close(PfileSearch search) { g_searches.erase(search); }

int pfile_free_space(const char* root, PfileFreeSpace* out) {
  if (g_volume) {
    if (g_volume->free_space_error) return g_volume->free_space_error;
    *out = g_volume->free_space;
    return 0;
  }
  std::string host;
  if (int error = volume_host(root, &host)) return error;
  struct statvfs vfs;
  if (statvfs(host.c_str(), &vfs) != 0) return pfile_error_for_path(errno, host);
  // f_bavail counts in units of f_frsize; f_bsize stands in when that is 0.
  uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
  // A unit of 4096 is told as 8 sectors of 512; one that is no multiple of 512, such as 1000,
  // becomes a single sector of its own size.
  uint64_t sector = unit >= 512 && unit % 512 == 0 ? 512 : (unit ? unit : 512);
  uint64_t per_cluster = unit >= sector ? unit / sector : 1;
  uint64_t clusters = vfs.f_bavail;
  // Clusters are counted in 32 bits: larger volumes report larger clusters.
  while (clusters > UINT32_MAX && per_cluster < 0x80000000u) {
    // Halving the count while doubling the cluster keeps the product: 6000000000 clusters of 8
    // sectors become 3000000000 of 16. An odd count loses its remainder, so the figure rounds
    // down.
    clusters /= 2;
    per_cluster *= 2;
  }
  // The loop also stops when another doubling would not fit in 32 bits; a count still too large is
  // capped here.
  out->free_clusters = static_cast<uint32_t>(std::min<uint64_t>(clusters, UINT32_MAX));
  out->sectors_per_cluster = static_cast<uint32_t>(per_cluster);
  out->bytes_per_sector = static_cast<uint32_t>(sector);
  return 0;
}

int pfile_max_name_length(const char* root, uint32_t* out) {
  if (g_volume) {
    if (g_volume->volume_error) return g_volume->volume_error;
    *out = g_volume->max_name_length;
    return 0;
  }
  std::string host;
  if (int error = volume_host(root, &host)) return error;
  struct statvfs vfs;
  if (statvfs(host.c_str(), &vfs) != 0) return pfile_error_for_path(errno, host);
  *out = static_cast<uint32_t>(std::min<unsigned long>(vfs.f_namemax, UINT32_MAX));
  return 0;
}

void pfile_set_volume_figures(const PfileVolumeFigures* figures) {
  if (figures) {
    g_volume = *figures;
  } else {
    g_volume.reset();
  }
}

bool pfile_temp_folder(std::string* folder) {
  std::string host;
  switch (g_temp_mode) {
    case TempMode::kUnknown: return false;
    case TempMode::kSet: host = g_temp_folder; break;
    case TempMode::kHost: {
      const char* tmp = std::getenv("TMPDIR");
      host = tmp && *tmp ? tmp : "/tmp";
      break;
    }
  }
  *folder = ppath_from_host(host);
  if (folder->empty() || folder->back() != '\\') *folder += '\\';
  return true;
}

void pfile_set_temp_folder(const char* host_folder) {
  if (!host_folder) {
    g_temp_mode = TempMode::kHost;
  } else if (!*host_folder) {
    g_temp_mode = TempMode::kUnknown;
  } else {
    g_temp_mode = TempMode::kSet;
    g_temp_folder = host_folder;
  }
}

int pfile_make_temp_file(const char* folder, const char* prefix, std::string* path) {
  std::string host;
  if (int error = ppath_to_host(folder ? folder : "", &host)) return error;
  std::string name = pfile_join(host, pcp1252_to_utf8(prefix ? prefix : "") + "XXXXXX");
  // mkstemp replaces the six X's in place and creates the file in the same step, so name holds the
  // real path afterwards.
  int fd = mkstemp(name.data());
  if (fd < 0) return errno == ENOENT ? PFILE_ERR_PATH_NOT_FOUND : pfile_error_from_errno(errno);
  close(fd);
  *path = ppath_from_host(name);
  return 0;
}

namespace {

// A new file of a unique name in folder, made with mode under the umask.
int pfile_make_file_with_mode(const char* folder, const char* prefix, mode_t mode, std::string* path) {
  std::string host;
  if (int error = ppath_to_host(folder ? folder : "", &host)) return error;
  const std::string stem = pfile_join(host, pcp1252_to_utf8(prefix ? prefix : ""));
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device seed;
  std::mt19937 pick(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = stem;
    // sizeof counts the closing zero byte; less 1, it leaves the 62 letters and digits at indexes
    // 0 to 61.
    for (int i = 0; i < 6; ++i) name += kLetters[pick() % (sizeof kLetters - 1)];
    // O_EXCL makes creation fail with EEXIST when the name is taken, so an existing file is never
    // opened and the loop draws another name. The umask applies to mode: 0666 under 022 gives
    // 0644.
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return errno == ENOENT ? PFILE_ERR_PATH_NOT_FOUND : pfile_error_from_errno(errno);
    close(fd);
    *path = ppath_from_host(name);
    return 0;
  }
  return PFILE_ERR_FILE_EXISTS;
}

}  // namespace

int pfile_make_author_file(const char* folder, const char* prefix, std::string* path) {
  // Made as any new file of the author's: 0666 under the process's umask.
  return pfile_make_file_with_mode(folder, prefix, 0666, path);
}

int pfile_make_program_file(const char* folder, const char* prefix, std::string* path) {
  return pfile_make_file_with_mode(folder, prefix, 0777, path);
}

// Closing slashes are dropped first, so "/a/b/" gives "/a"; both "/a" and "/" give "/".
std::string pfile_parent_of(const std::string& host) {
  std::string p = host;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  size_t slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : p.substr(0, slash);
}

int pfile_error_for_path(int error, const std::string& host) {
  if (error == ENOENT) {
    struct stat st;
    std::string parent = pfile_parent_of(host);
    // For "/tmp/no/x.txt" the answer is 2 when "/tmp/no" is a folder and 3 when it is missing.
    return stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? PFILE_ERR_FILE_NOT_FOUND
                                                                  : PFILE_ERR_PATH_NOT_FOUND;
  }
  return pfile_error_from_errno(error);
}
