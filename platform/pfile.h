// Files, folder searches, volumes and temporary files of the host, named by
// Windows-form paths (see ppath) and answering Windows error numbers.
//
// Host errno values become the Windows numbers the system shows and compares
// (pfile_error_from_errno). A folder search reports each match's on-disk name
// as its long name and an empty short name: the host has no 8.3 names.
// Volume figures come from the host unless a test sets them, so that free
// space and name-length limits can be tested without the machine's disks.
#pragma once

#include <cstdint>
#include <string>

// Windows error numbers used by the file services.
constexpr int PFILE_ERR_FILE_NOT_FOUND = 2;
constexpr int PFILE_ERR_PATH_NOT_FOUND = 3;
constexpr int PFILE_ERR_TOO_MANY_OPEN = 4;
constexpr int PFILE_ERR_ACCESS_DENIED = 5;
constexpr int PFILE_ERR_NOT_ENOUGH_MEMORY = 8;
constexpr int PFILE_ERR_NOT_SAME_DEVICE = 17;
constexpr int PFILE_ERR_NO_MORE_FILES = 18;
constexpr int PFILE_ERR_WRITE_PROTECT = 19;
constexpr int PFILE_ERR_GEN_FAILURE = 31;
constexpr int PFILE_ERR_SHARING = 32;
constexpr int PFILE_ERR_NOT_SUPPORTED = 50;
constexpr int PFILE_ERR_FILE_EXISTS = 80;
constexpr int PFILE_ERR_INVALID_PARAMETER = 87;
constexpr int PFILE_ERR_DISK_FULL = 112;
constexpr int PFILE_ERR_DIR_NOT_EMPTY = 145;
constexpr int PFILE_ERR_NAME_TOO_LONG = 206;
constexpr int PFILE_ERR_IO_DEVICE = 1117;

// File attributes, with their Windows values.
constexpr uint32_t PFILE_ATTR_READONLY = 0x01;
constexpr uint32_t PFILE_ATTR_DIRECTORY = 0x10;
constexpr uint32_t PFILE_ATTR_NORMAL = 0x80;

int pfile_error_from_errno(int error);
// The same for a failure on a host path: a missing file is "file not found"
// (2) when its folder exists, else "path not found" (3), as Windows tells
// the two apart.
int pfile_error_for_path(int error, const std::string& host);
// The folder that holds a host path ("." for a bare name, "/" at the root).
std::string pfile_parent_of(const std::string& host);

// Attributes of the file or folder at path; 0 or an error.
int pfile_get_attributes(const char* path, uint32_t* attributes);
// Creates an empty file when none is there (an existing one is left as it
// is); 0 or an error.
int pfile_create_empty(const char* path);

// Folder search. The pattern's last component may hold '*' and '?' and is
// matched without regard to case ("*.*" matches every name; "name.*" also
// matches "name"); a name written exactly as on disk comes first. "." and
// ".." are not reported.
struct PfileFindData {
  uint32_t attributes;
  uint64_t size;
  uint64_t write_time;     // last write, as a Windows file time (0 for a dangling link)
  std::string name;        // the on-disk name, Windows-1252
  std::string short_name;  // always empty
};
using PfileSearch = uint32_t;  // 0: none

// 0 with the first match and a search to continue with; 2 when nothing
// matches (no search is left open), 3 when the folder is missing.
int pfile_find_first(const char* pattern, PfileSearch* search, PfileFindData* data);
// The first match of pfile_find_first, with no search left open; a name
// without '*' and '?' that is on disk as written is found without reading
// the folder. 0, 2 or 3 as pfile_find_first.
int pfile_find_name(const char* path, PfileFindData* data);
// 0 with the next match, or 18 when there is none.
int pfile_find_next(PfileSearch search, PfileFindData* data);
void pfile_find_close(PfileSearch search);

// Volumes. A root is "X:\", "\\server\share\" or "" for the current drive.
struct PfileFreeSpace {
  uint32_t free_clusters;
  uint32_t sectors_per_cluster;
  uint32_t bytes_per_sector;
};
int pfile_free_space(const char* root, PfileFreeSpace* out);
// The longest file-name component the volume takes.
int pfile_max_name_length(const char* root, uint32_t* out);

// Test override of every volume's figures; null goes back to the host's.
struct PfileVolumeFigures {
  int free_space_error;  // 0, or the error of the free-space query
  PfileFreeSpace free_space;
  int volume_error;  // 0, or the error of the volume query
  uint32_t max_name_length;
};
void pfile_set_volume_figures(const PfileVolumeFigures* figures);

// The temporary folder, Windows form with a final '\'; false when it is not
// known.
bool pfile_temp_folder(std::string* folder);
// Test override: a host folder, "" for a machine whose temporary folder is not
// known, or null for the host's ($TMPDIR, else /tmp).
void pfile_set_temp_folder(const char* host_folder);
// Makes a new, uniquely named, empty file in folder whose name begins with
// prefix; 0 with its Windows-form path, or an error.
int pfile_make_temp_file(const char* folder, const char* prefix, std::string* path);
// The same for a file that becomes one of the author's (a save writes it and
// then gives it the saved file's name): its mode is 0666 under the umask.
int pfile_make_author_file(const char* folder, const char* prefix, std::string* path);
// The same for a program the author delivers: 0777 under the umask, so that
// it can be run as made.
int pfile_make_program_file(const char* folder, const char* prefix, std::string* path);
