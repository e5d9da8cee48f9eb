// File names of the run and the records folder; see exfsp.h.
#include "engine/exfsp.h"

#include <string>

#include "core/fspglue.h"
#include "core/ini.h"
#include "core/str.h"
#include "engine/hooks.h"
#include "platform/pres.h"

namespace {

constexpr uint16_t kRecordsFolderName = 1507;  // "KV3_DATA\"
constexpr size_t kRecordsPathLimit = 251;
constexpr int32_t kPathSize = 260;
constexpr char kRecordsKey[] = "RecordsLocation";
constexpr char kDirectorySection[] = "Directory";

std::string with_backslash(std::string folder) {
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
  return folder;
}

}  // namespace

ErrorCode exfsp_file_name(SpecRoot* spec, char* buffer, int32_t size) {
  return fspglue_get_file_name(spec, buffer, size);
}

ErrorCode exfsp_records_location(char* buffer, int32_t size) {
  if (size > 0) buffer[0] = 0;
  char value[kPathSize] = "";
  char base[kPathSize] = "";
  SpecRoot* piece = engine_hooks.open_current_piece()->spec;
  if (piece && fspglue_get_base_name(piece, base, sizeof base) == 0 && base[0]) {
    ini_get_string(value, sizeof value, base, kRecordsKey, "");
  }
  if (!value[0]) ini_get_string(value, sizeof value, kDirectorySection, kRecordsKey, "");
  std::string folder = value;
  if (folder.empty()) {
    SpecRoot* windows = fspglue_new_spec();
    char path[kPathSize] = "";
    if (windows && ini_get_windows_folder(windows) == 0) fspglue_get_folder(windows, path, sizeof path);
    if (windows) fspglue_free_spec(windows);
    if (!path[0]) return 2;
    folder = with_backslash(path);
    const char* name = pres_find_string(kRecordsFolderName);
    if (name && folder.size() + std::string(name).size() < kRecordsPathLimit) folder += name;
  }
  folder = with_backslash(folder);
  if (static_cast<int64_t>(folder.size()) + 1 > size) return 2;
  str_copy(buffer, folder.c_str(), size);
  return 0;
}
