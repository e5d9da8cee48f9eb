// The file family of system functions; see sffile.h.
#include "script/sffile.h"

#include <string>

#include "core/errcode.h"
#include "core/fs.h"
#include "core/fspglue.h"
#include "script/ev_sfunc.h"
#include "script/hooks.h"
#include "script/sfarg.h"
#include "script/sysvar.h"

namespace {

constexpr int16_t kSffileIoStatus = 8316;
constexpr int32_t kSffilePathSize = 1024;
constexpr ErrorCode kNothingMatches = 2;

// Sets IOStatus for the calling icon and answers the code.
ErrorCode sffile_report(ErrorCode code) {
  ScriptValue value;
  eval_make_integer(code, &value);
  sysvar_set_value(ev_sfunc_get_calling_icon(), kSffileIoStatus, 0, &value);
  return code;
}

// The last error of the file layer, or fallback when it has none.
ErrorCode layer_error(ErrorCode fallback) {
  ErrorCode code = fs_take_last_error();
  return code ? code : fallback;
}

// A file spec released when it goes out of scope.
class Spec {
 public:
  Spec() = default;
  Spec(const Spec&) = delete;
  Spec& operator=(const Spec&) = delete;
  ~Spec() {
    if (spec_) fspglue_free_spec(spec_);
  }
  // 0, or the code IOStatus takes: the file spec's error, 8 when no file
  // spec could be made, 1118 when the name does not fit its volume.
  ErrorCode from_path(const std::string& path, bool as_folder = false) {
    ErrorCode error = as_folder ? fspglue_new_spec_from_folder(path.c_str(), &spec_)
                                : fspglue_new_spec_from_path(path.c_str(), &spec_);
    if (!spec_) return ERR_OUT_OF_MEMORY;
    if (error) return error;
    if (!fspglue_name_fits_volume(spec_)) return ERR_NAME_TOO_LONG;
    return 0;
  }
  SpecRoot* get() const { return spec_; }

 private:
  SpecRoot* spec_ = nullptr;
};

// An open file closed when it goes out of scope.
class OpenFile {
 public:
  explicit OpenFile(OpenFileRef ref) : ref_(ref) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() { close(); }
  bool is_open() const { return ref_.handle != 0 || ref_.kind != 0; }
  OpenFileRef ref() const { return ref_; }
  ErrorCode close() {
    if (!is_open()) return 0;
    ErrorCode error = fs_close_file(ref_);
    ref_ = {};
    return error;
  }

 private:
  OpenFileRef ref_;
};

// A name without any folder separator names a file of the records folder.
ErrorCode resolve(const std::string& name, std::string* path) {
  *path = name;
  if (name.find('\\') != std::string::npos || name.find('/') != std::string::npos) return 0;
  char folder[kSffilePathSize] = "";
  if (script_hooks.exfsp_records_location(folder, sizeof folder) != 0) return 0;  // left to the entry points
  *path = folder + name;
  return 0;
}

std::string without_line_feeds(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;  // the pair becomes its return
  }
  return out;
}

std::string with_line_feeds(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    out += c;
    if (c == '\r') out += '\n';
  }
  return out;
}

ErrorCode write_text(const std::string& name, const std::string& text, bool append) {
  Spec spec;
  if (ErrorCode error = spec.from_path(name)) return error;
  if (ErrorCode error = fs_prepare_removable_write(spec.get(), append ? 0 : 1, 0)) return error;
  fs_take_last_error();
  int32_t position = 0;
  if (append) {
    OpenFile existing(fs_open_file(spec.get(), FS_MODE_READ_WRITE));
    if (!existing.is_open()) {
      ErrorCode error = layer_error(kNothingMatches);
      // Only a missing file is made; one that is there but cannot be
      // opened (protected, in use) keeps its contents.
      if (fs_file_exists(spec.get())) return error;
      if (ErrorCode created = fs_create_file_in_place(spec.get())) return created;
    } else {
      int32_t size = fs_get_open_size(existing.ref());
      if (size < 0) return layer_error(ERR_INVALID_ARGUMENT);
      position = size;
      uint8_t last = 0;
      if (size > 0) {
        if (fs_read_at(existing.ref(), &last, 1, FS_FROM_START, size - 1) != 1) return layer_error(ERR_INVALID_ARGUMENT);
        if (last == SFFILE_END_OF_TEXT) position = size - 1;
      }
      if (ErrorCode error = existing.close()) return error;
    }
  } else {
    // Emptied in place: an existing file keeps its permissions, and one
    // that may not be written is refused rather than replaced.
    if (ErrorCode error = fs_create_file(spec.get())) return error;
  }
  OpenFile opened(fs_open_file(spec.get(), FS_MODE_READ_WRITE));
  if (!opened.is_open()) return layer_error(kNothingMatches);
  std::string bytes = with_line_feeds(text);
  if (bytes.size() > static_cast<size_t>(INT32_MAX - position)) return ERR_DISK_FULL;
  auto length = static_cast<int32_t>(bytes.size());
  if (length > 0 && fs_write_at(opened.ref(), bytes.data(), length, FS_FROM_START, position) != length) {
    return layer_error(ERR_DISK_FULL);
  }
  return opened.close();
}

}  // namespace

int32_t sffile_file_type(int32_t count, ScriptValue* first) {
  std::string name = sfarg_text(count, first, 0);
  if (static_cast<int64_t>(name.size()) >= SFFILE_NAME_LIMIT) return FS_FILE_NONE;
  Spec spec;
  if (spec.from_path(name)) return FS_FILE_NONE;
  int32_t kind = fs_file_kind(spec.get());
  fs_take_last_error();
  return kind;
}

MemHandle sffile_read_ext_file(int32_t count, ScriptValue* first) {
  sffile_report(0);
  Spec spec;
  if (ErrorCode error = spec.from_path(sfarg_text(count, first, 0))) {
    sffile_report(error);
    return 0;
  }
  fs_take_last_error();
  int32_t size = fs_get_file_size(spec.get());
  if (size < 0) {
    sffile_report(layer_error(kNothingMatches));
    return 0;
  }
  if (size > SFFILE_READ_LIMIT) size = SFFILE_READ_LIMIT;
  OpenFile file(fs_open_file(spec.get(), FS_MODE_READ));
  if (!file.is_open()) {
    sffile_report(layer_error(kNothingMatches));
    return 0;
  }
  std::string bytes(static_cast<size_t>(size), '\0');
  int32_t done = size > 0 ? fs_read_at(file.ref(), bytes.data(), size, FS_FROM_START, 0) : 0;
  if (done < 0) {
    sffile_report(layer_error(ERR_INVALID_ARGUMENT));
    return 0;
  }
  bytes.resize(static_cast<size_t>(done));
  bytes.resize(bytes.find('\0') == std::string::npos ? bytes.size() : bytes.find('\0'));
  std::string text = without_line_feeds(bytes);
  MemHandle block = sfarg_new_text(text);
  if (!block && !text.empty()) sffile_report(ERR_OUT_OF_MEMORY);
  return block;
}

int32_t sffile_write_ext_file(int32_t count, ScriptValue* first) {
  return sffile_report(write_text(sfarg_text(count, first, 0), sfarg_text(count, first, 1), false));
}

int32_t sffile_append_ext_file(int32_t count, ScriptValue* first) {
  return sffile_report(write_text(sfarg_text(count, first, 0), sfarg_text(count, first, 1), true));
}

int32_t sffile_delete_file(int32_t count, ScriptValue* first) {
  sffile_report(0);
  std::string path;
  resolve(sfarg_text(count, first, 0), &path);
  Spec spec;
  if (ErrorCode error = spec.from_path(path)) return sffile_report(error);
  fs_take_last_error();
  return sffile_report(fs_delete_file(spec.get()));
}

MemHandle sffile_catalog(int32_t count, ScriptValue* first) {
  bool files = true;
  bool folders = true;
  if (count >= 2) {
    std::string options = sfarg_text(count, first, 1);
    files = options.find_first_of("fF") != std::string::npos;
    folders = options.find_first_of("dD") != std::string::npos;
  }
  sffile_report(0);
  Spec spec;
  if (ErrorCode error = spec.from_path(sfarg_text(count, first, 0))) {
    sffile_report(error);
    return 0;
  }
  if (!fs_probe_volume(spec.get())) {
    sffile_report(ERR_VOLUME_QUERY);
    return 0;
  }
  // A whole folder that is there but empty is listed as empty: the host's
  // search, unlike some, gives no "." entries that would make it a match.
  char pattern[kSffilePathSize] = "";
  fspglue_get_file_name(spec.get(), pattern, sizeof pattern);
  bool existing_folder = pattern[0] == 0 && fs_file_kind(spec.get()) == FS_FILE_FOLDER;
  fs_take_last_error();
  if (ErrorCode error = fs_find_first(spec.get())) {
    if (error != kNothingMatches || !existing_folder) sffile_report(error);
    return 0;
  }
  std::string names;
  int32_t folder_flag = 0;
  while (fs_find_next(spec.get(), &folder_flag)) {
    bool is_folder = folder_flag != 0;
    if (is_folder ? !folders : !files) continue;
    char name[kSffilePathSize] = "";
    if (script_hooks.exfsp_spec_name_text(spec.get(), name, sizeof name) != 0 || name[0] == '.' || name[0] == 0) continue;
    names += name;
    names += '\r';
  }
  if (!names.empty()) names.pop_back();
  MemHandle block = sfarg_new_text(names);
  if (!block && !names.empty()) sffile_report(ERR_OUT_OF_MEMORY);
  return block;
}

int32_t sffile_create_folder(int32_t count, ScriptValue* first) {
  std::string path;
  resolve(sfarg_text(count, first, 0), &path);
  Spec spec;
  if (ErrorCode error = spec.from_path(path, true)) return sffile_report(error);
  fs_take_last_error();
  return sffile_report(fs_create_folders(spec.get()));
}

int32_t sffile_rename_file(int32_t count, ScriptValue* first) {
  Spec from;
  Spec to;
  if (ErrorCode error = from.from_path(sfarg_text(count, first, 0))) return sffile_report(error);
  if (ErrorCode error = to.from_path(sfarg_text(count, first, 1))) return sffile_report(error);
  if (ErrorCode error = fs_prepare_removable_write(to.get(), 0, 0)) return sffile_report(error);
  // Only the new name's file name counts: the file stays in its folder.
  char name[kSffilePathSize] = "";
  if (ErrorCode error = fspglue_get_file_name(to.get(), name, sizeof name)) return sffile_report(error);
  SpecRoot* target = fspglue_copy_spec(from.get());
  if (!target) return sffile_report(ERR_OUT_OF_MEMORY);
  ErrorCode error = fspglue_set_file_name(target, name);
  fs_take_last_error();
  if (!error) error = fs_move_file(from.get(), target);
  fspglue_free_spec(target);
  return sffile_report(error);
}
