// The settings file and the standard folders.
// Invariant: g_settings is a spec naming the settings file, or null; a
// write is attempted without one only while g_first_write_tried is false.
#include "core/ini.h"

#include <string>

#include "core/aprintf.h"
#include "core/fspglue.h"
#include "core/str.h"
#include "platform/pfile.h"
#include "platform/pfolders.h"
#include "platform/ppath.h"
#include "platform/pserial.h"
#include "platform/pprofile.h"

namespace {

constexpr int kSettingsFileString = 1504;  // "KV35.INI"
constexpr int32_t kIniTextSize = 256;         // section and key names of the string table
constexpr int32_t kIniPathSize = 1024;

SpecRoot* g_settings = nullptr;
// Cleared by ini_open alone; ini_close leaves it set, so closing does not grant another attempt.
bool g_first_write_tried = false;

// A new spec naming the settings file; null when none can be made.
SpecRoot* make_settings_spec() {
  SpecRoot* spec = fspglue_new_spec();
  if (!spec) return nullptr;
  char name[kIniTextSize];
  str_load_string(name, sizeof name, kSettingsFileString, 0);
  // The folder is set before the name, and the first failure stops the chain. Either way the spec
  // is freed here, because the caller gets only null.
  if (ini_get_windows_folder(spec) != 0 || fspglue_set_file_name(spec, name) != 0) {
    fspglue_free_spec(spec);
    return nullptr;
  }
  return spec;
}

// Turns a failure into an empty string, so the callers have one type to pass on.
std::string path_of(SpecRoot* spec) {
  char path[kIniPathSize];
  if (fspglue_get_full_path(spec, path, sizeof path) != 0) return {};
  return path;
}

// Builds the path anew at each call. The temporary lives until the end of the calling expression,
// which is long enough for the c_str() uses below but not for keeping the pointer.
std::string settings_path() { return g_settings ? path_of(g_settings) : std::string(); }

// Returns its own copy, so that the _ids functions can hold section, key and default texts side by
// side in one call.
std::string load(int32_t base, int32_t index) {
  char text[kIniTextSize];
  str_load_string(text, sizeof text, base, index);
  return text;
}

// Common part of the three folder getters: the host's form of the path is converted before the
// spec gets it, and an empty host path becomes an error instead of an empty folder.
ErrorCode set_folder_from_host(SpecRoot* spec, const std::string& host) {
  if (!spec) return ERR_NULL_FILE_SPEC;
  if (host.empty()) return PFILE_ERR_PATH_NOT_FOUND;
  return fspglue_set_folder(spec, ppath_from_host(host).c_str());
}

}  // namespace

// Closing first frees the spec of an earlier open. The result is 1 even when the file is missing;
// 0 means only that the spec could not be made.
int ini_open() {
  ini_close();
  g_first_write_tried = false;
  SpecRoot* spec = make_settings_spec();
  if (!spec) return 0;
  std::string path = path_of(spec);
  uint32_t attributes = 0;
  // A directory of that name counts as no settings file. On success g_settings takes over the spec
  // and ini_close frees it; otherwise it is freed at once.
  if (pfile_get_attributes(path.c_str(), &attributes) == 0 && !(attributes & PFILE_ATTR_DIRECTORY)) {
    g_settings = spec;
    ppath_load_drive_map(path.c_str());
    pserial_load_device_map(path.c_str());
  } else {
    fspglue_free_spec(spec);
  }
  return 1;
}

void ini_close() {
  if (g_settings) fspglue_free_spec(g_settings);
  g_settings = nullptr;
}

int32_t ini_get_string(char* buffer, int32_t size, const char* section, const char* key, const char* def) {
  // Without a file the default itself is copied, a null default as an empty text; with no room to
  // write the length is 0.
  if (!g_settings) return buffer && size > 0 ? str_copy(buffer, def ? def : "", size) : 0;
  return pprofile_get_string(settings_path().c_str(), section, key, def, buffer, size);
}

int32_t ini_get_int(const char* section, const char* key, int32_t def) {
  // The cast folds the default into 0 to 65535, so a default of -1 comes back as 65535. With a
  // settings file the default is passed on unchanged.
  if (!g_settings) return static_cast<uint16_t>(def);
  return pprofile_get_int(settings_path().c_str(), section, key, def);
}

int ini_put_string(const char* section, const char* key, const char* value) {
  // Tested before anything else, so that a refused text neither uses up the one creation attempt
  // nor leaves an empty file behind.
  if (!ini_can_store(section, key, value)) return 0;
  if (!g_settings) {
    if (g_first_write_tried) return 0;
    // Set before the attempt, so that a failure counts too: later writes return 0 at once until
    // ini_open clears the flag.
    g_first_write_tried = true;
    SpecRoot* spec = make_settings_spec();
    if (!spec) return 0;
    if (pfile_create_empty(path_of(spec).c_str()) != 0) {
      fspglue_free_spec(spec);
      return 0;
    }
    g_settings = spec;
  }
  return pprofile_write_string(settings_path().c_str(), section, key, value);
}

int ini_can_store(const char* section, const char* key, const char* value) {
  // A null section is refused here, before the texts are tested; null keys and values are passed
  // on, since they mean deletion.
  return section && pprofile_can_store(section, key, value) ? 1 : 0;
}

int ini_section_exists(const char* section) {
  if (!g_settings || !section) return 0;
  char names[4];
  // A null key asks for the names of the section's keys. Only whether the length is above 0
  // matters, so a buffer of four bytes is enough.
  return pprofile_get_string(settings_path().c_str(), section, nullptr, "", names, sizeof names) > 0 ? 1 : 0;
}

int32_t ini_get_string_ids(char* buffer, int32_t size, int32_t base, int32_t section_index, int32_t key_index,
                           int32_t default_index) {
  std::string def = default_index >= 0 ? load(base, default_index) : std::string();
  return ini_get_string(buffer, size, load(base, section_index).c_str(), load(base, key_index).c_str(), def.c_str());
}

int32_t ini_get_int_ids(int32_t base, int32_t section_index, int32_t key_index, int32_t def) {
  return ini_get_int(load(base, section_index).c_str(), load(base, key_index).c_str(), def);
}

int ini_put_string_ids(int32_t base, int32_t section_index, int32_t key_index, const char* value) {
  return ini_put_string(load(base, section_index).c_str(), load(base, key_index).c_str(), value);
}

int ini_put_int_ids(int32_t base, int32_t section_index, int32_t key_index, int32_t value) {
  char text[16];
  // The cast keeps the low 16 bits: -1 is written as "65535" and 65536 as "0". The text has at
  // most five digits, so the buffer cannot overflow.
  aprintf_format(text, sizeof text, "%u", static_cast<uint16_t>(value));
  return ini_put_string_ids(base, section_index, key_index, text);
}

ErrorCode ini_get_program_folder(SpecRoot* spec) { return set_folder_from_host(spec, pfolders_program_dir()); }

ErrorCode ini_get_windows_folder(SpecRoot* spec) { return set_folder_from_host(spec, pfolders_windows_dir()); }

ErrorCode ini_get_system_folder(SpecRoot* spec) { return set_folder_from_host(spec, pfolders_system_dir()); }
