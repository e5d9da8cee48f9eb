// File specs: taking Windows-form paths apart and putting them together,
// comparisons, display texts, network and short/long name conversions.
#include "core/fspec.h"

#include <cstring>
#include <vector>

#include "core/fspmgr.h"
#include "core/mem32.h"
#include "core/str.h"
#include "platform/pcp1252.h"
#include "platform/pfile.h"
#include "platform/pfolders.h"
#include "platform/ppath.h"

namespace {

// Paths are kept in 16-bit lengths; longer ones are refused with the
// system's "file name too long".
constexpr size_t kMaxPath = 32767;
constexpr ErrorCode kErrPathTooLong = PFILE_ERR_NAME_TOO_LONG;
constexpr ErrorCode kFspecErrMissing = 2;             // the asked part is missing
constexpr ErrorCode kErrNoTempFolder = PFILE_ERR_PATH_NOT_FOUND;
constexpr const char* kTempPrefix = "untit";
// Answer of a network volume that cannot report its free space: 1 GiB.
constexpr uint32_t kNetFreeClusters = 262144;
// 64 sectors of 64 bytes make a cluster of 4096 bytes, and 262144 such clusters make the 1 GiB.
constexpr uint32_t kNetSectorsPerCluster = 64;
constexpr uint32_t kNetBytesPerSector = 64;

bool fspec_is_sep(char c) { return c == '\\' || c == '/'; }

// A host path as shown (absolute, '/' separated), as opposed to a Windows-form one.
bool fspec_is_host_path(const std::string& path) { return !path.empty() && path[0] == '/' && (path.size() < 2 || path[1] != '/'); }

// A null buffer or a size below 1 is accepted and still gives 0, so the result says that the part
// exists, not that it was written.
ErrorCode copy_out(const std::string& text, char* buffer, int32_t size) {
  if (buffer && size > 0) str_copy(buffer, text.c_str(), size);
  return 0;
}

// "\\server\share\" at the start of text: its length with the separator
// after the share; 0 when text does not begin with a whole network root.
size_t network_root_length(const std::string& text) {
  size_t n = text.size();
  if (n < 2 || !fspec_is_sep(text[0]) || !fspec_is_sep(text[1])) return 0;
  size_t i = 2;
  while (i < n && !fspec_is_sep(text[i])) ++i;
  if (i >= n) return 0;
  ++i;
  while (i < n && !fspec_is_sep(text[i])) ++i;
  // The separator after the share is required: "\\srv\pub" gives 0, while "\\srv\pub\dir" gives
  // 10, the length of "\\srv\pub\".
  if (i >= n) return 0;
  return i + 1;
}

// The text after the last '.' of a name; empty when there is none.
std::string extension_of(const std::string& name) {
  // Only the last dot counts: "a.tar.gz" gives "gz". A name that ends in a dot gives the same
  // empty text as one without a dot.
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

bool has_wildcard(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

// Components of a path for display: a network root or a drive is one
// component; a leading separator gives an empty first component, so that
// joining with '\' ('/' for a host path) gives the path back.
std::vector<std::string> display_components(const std::string& path) {
  std::vector<std::string> parts;
  size_t i = 0, n = path.size();
  if (fspec_is_host_path(path)) {
    // A host path: only '/' separates, a '\' is part of a name.
    while (i < n) {
      size_t start = i;
      while (i < n && path[i] != '/') ++i;
      // The first pass stops at once on the leading '/', and the test for start == 0 lets that
      // empty text through: "/a/b" gives "", "a" and "b".
      if (i > start || start == 0) parts.push_back(path.substr(start, i - start));
      while (i < n && path[i] == '/') ++i;
    }
    return parts;
  }
  size_t root = network_root_length(path);
  if (root) {
    // The separator after the share is left off, because joining puts it back: "\\srv\pub\dir"
    // gives "\\srv\pub" and "dir".
    parts.push_back(path.substr(0, root - 1));
    i = root;
  } else if (n >= 2 && path[1] == ':') {
    parts.push_back(path.substr(0, 2));
    i = 2;
    if (i < n && fspec_is_sep(path[i])) ++i;
  } else if (n >= 1 && fspec_is_sep(path[0])) {
    parts.emplace_back();
    i = 1;
  }
  while (i < n) {
    size_t start = i;
    while (i < n && !fspec_is_sep(path[i])) ++i;
    // A run of separators counts as one, so no empty component arises after the first.
    if (i > start) parts.push_back(path.substr(start, i - start));
    while (i < n && fspec_is_sep(path[i])) ++i;
  }
  return parts;
}

// In Windows menu text a single '&' marks the access key and "&&" shows one '&'. The result grows
// by one character for each '&', which is why display_name has to measure it after shortening.
std::string double_ampersands(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '&') out += '&';
  }
  return out;
}

// The name part of a spec, read whole through slot 12.
bool read_name(FileSpec* spec, std::string* name) {
  std::vector<char> buffer(kMaxPath + 1);
  // Any error counts as a missing name; the callers do not see the code itself.
  if (spec->get_name(buffer.data(), static_cast<int32_t>(buffer.size())) != 0) return false;
  *name = buffer.data();
  return true;
}

}  // namespace

// Shortens a path by leaving out components in the middle. With room 20,
// "C:\one\two\three\file.txt" (25 characters) takes "file.txt" for 8, then "C:" for 2 + 5, which
// leaves 5. "three" would cost 6, so the walk stops and the result is "C:\...\file.txt", 15
// characters.
std::string fspec_shorten_path(const std::string& path, int32_t room) {
  if (room < 0) room = 0;
  if (path.size() <= static_cast<size_t>(room)) return path;
  std::vector<std::string> parts = display_components(path);
  if (parts.empty()) return path;
  size_t k = parts.size();
  std::vector<bool> chosen(k, false);
  // Chosen alternately from the end and from the front: the last, the first,
  // the second-to-last, the second... The first costs its length, the second
  // its length and "\...\", every further one its length and a separator.
  int64_t left = room;
  size_t count = 0, lo = 0, hi = k - 1;
  bool from_end = true;
  while (lo <= hi && hi < k) {
    size_t index = from_end ? hi : lo;
    int64_t cost = static_cast<int64_t>(parts[index].size()) + (count == 0 ? 0 : count == 1 ? 5 : 1);
    // The walk ends at the first component that does not fit, even if a shorter one would follow.
    // This keeps the chosen ones in one run at the front and one at the end.
    if (cost > left) break;
    left -= cost;
    chosen[index] = true;
    ++count;
    if (from_end) {
      // hi is unsigned, so the walk ends here before the decrement could wrap it around.
      if (hi == 0) break;
      --hi;
    } else {
      ++lo;
    }
    from_end = !from_end;
  }
  // With fewer than two components chosen, the last one is returned whole even when it is longer
  // than room. The result can therefore exceed room, and callers must cut it themselves.
  if (count < 2) return parts[k - 1];
  std::string out;
  bool any = false, elided = false;
  // A separator goes between components unless the text already ends in
  // one; after the empty first component of a rooted path the text is still
  // empty and the root separator is due.
  const char sep = fspec_is_host_path(path) ? '/' : '\\';
  auto separate = [&out, &any, sep] {
    if (any && (out.empty() || out.back() != sep)) out += sep;
  };
  for (size_t i = 0; i < k; ++i) {
    if (chosen[i]) {
      separate();
      out += parts[i];
      // What was not chosen is one unbroken stretch, so a single "..." stands for all of it.
      any = true;
    } else if (!elided) {
      separate();
      out += "...";
      out += sep;
      any = true;
      elided = true;
    }
  }
  return out;
}

// --- FileSpec: the operations every file spec shares --------------------

ErrorCode FileSpec::set_folder_block(MemHandle block) {
  // A null block leaves the folder as it is and counts as success.
  if (!block) return 0;
  size_t size = pmem_size(block);
  PmemLock lock(block);
  if (!lock) return 0;
  const char* data = reinterpret_cast<const char*>(lock.data());
  // The text in the block need not be terminated: strnlen stops at the block's size.
  std::string text(data, strnlen(data, size));
  return set_folder(text.c_str());
}

// On success the caller gets the block and its handle; on failure both outputs are 0. The size
// given back is that of the whole block, not the length of the text in it.
ErrorCode FileSpec::folder_block(MemHandle* out, int32_t* size) {
  *out = 0;
  *size = 0;
  // The block is zeroed because the result of get_folder is not looked at: without a folder the
  // block reads as an empty string.
  MemHandle block = mem32_alloc(FSPEC_FOLDER_BLOCK_SIZE, MEM32_MOVABLE | MEM32_ZEROINIT);
  if (!block) return ERR_OUT_OF_MEMORY;
  {
    PmemLock lock(block);
    get_folder(reinterpret_cast<char*>(lock.data()), FSPEC_FOLDER_BLOCK_SIZE);
  }
  *out = block;
  *size = FSPEC_FOLDER_BLOCK_SIZE;
  return 0;
}

// Reads the whole name and cuts it in place at the last dot: "a.tar.gz" gives "a.tar", and ".cfg"
// gives an empty text with result 0.
ErrorCode FileSpec::get_base_name(char* buffer, int32_t size) {
  ErrorCode error = get_name(buffer, size);
  if (error != 0) {
    if (buffer && size > 0) buffer[0] = 0;
    return error;
  }
  if (buffer && size > 0) {
    if (char* dot = std::strrchr(buffer, '.')) *dot = 0;
  }
  return 0;
}

ErrorCode FileSpec::set_extension(const char* extension) {
  std::string ext = extension ? extension : "";
  std::string name;
  if (!read_name(this, &name)) {
    if (ext.empty()) return kFspecErrMissing;
    // Without a name the extension becomes the name: "txt" gives ".txt".
    return set_name(("." + ext).c_str());
  }
  size_t dot = name.rfind('.');
  // The old extension goes together with its dot, so an empty new one turns "a.txt" into "a".
  if (dot != std::string::npos) name.resize(dot);
  // A name and its extension keep within 259 characters.
  size_t n = ext.size();
  if (n + 1 < 260) {
    if (name.size() > 259 - n) name.resize(259 - n);
    if (!ext.empty()) name += "." + ext;
  }
  return set_name(name.c_str());
}

// Only a missing name is an error. A name without an extension gives an empty text and 0.
ErrorCode FileSpec::get_extension(char* buffer, int32_t size) {
  std::string name;
  if (!read_name(this, &name)) {
    if (buffer && size > 0) buffer[0] = 0;
    return kFspecErrMissing;
  }
  return copy_out(extension_of(name), buffer, size);
}

// --- DiskFileSpec --------------------------------------------------------

void DiskFileSpec::reset() {
  path_.free();
  flags = 0;
  drive_length = 0;
  folder_length = 0;
  name_offset = 0;
  name_length = 0;
  option_word = 0;
  // Both conversions of set_full_path are on after a reset, so a caller that wants a path kept as
  // given must clear these two after resetting, not before.
  network_option = 1;
  long_name_option = 1;
}

std::string DiskFileSpec::folder_text() const {
  // The folder length includes the closing separator, so folder and name can be joined without
  // adding one.
  if (!(flags & FSPEC_HAS_FOLDER) || folder_length <= 0) return {};
  return path_.text().substr(0, static_cast<size_t>(folder_length));
}

std::string DiskFileSpec::name_text() const {
  if (!(flags & FSPEC_HAS_NAME) || name_offset < 0 || name_length <= 0) return {};
  std::string path = path_.text();
  // set_raw_path can change the text without moving the offset. substr throws when it starts past
  // the end, so such an offset gives an empty name instead.
  if (static_cast<size_t>(name_offset) >= path.size()) return {};
  return path.substr(static_cast<size_t>(name_offset), static_cast<size_t>(name_length));
}

// Splits the text and sets all fields from it: "C:\dir\a.txt" gives drive_length 2, folder_length
// 7 (the drive and the last separator included), name_offset 7 and name_length 5. The disk is not
// consulted.
ErrorCode DiskFileSpec::parse(const std::string& text) {
  // This limit is also the largest int16_t, so the casts below lose nothing. A refusal here leaves
  // the spec as it was.
  if (text.size() > kMaxPath) return kErrPathTooLong;
  uint8_t new_flags = 0;
  size_t prefix = 0, name_start = 0;
  size_t last_sep = text.find_last_of("\\/");
  bool drive = text.size() > 1 && text[1] == ':';
  if (last_sep != std::string::npos) {
    new_flags |= FSPEC_HAS_FOLDER;
    if (drive) new_flags |= FSPEC_HAS_DRIVE;
    prefix = name_start = last_sep + 1;
  } else if (drive) {
    new_flags |= FSPEC_HAS_DRIVE;
    // A drive without a separator has no folder: in "C:a.txt" the name starts right after the
    // colon.
    prefix = name_start = 2;
  } else {
    size_t colon = text.rfind(':');
    name_start = colon == std::string::npos ? 0 : colon + 1;  // the text before it is dropped
  }
  std::string name = text.substr(name_start);
  if (!name.empty()) {
    new_flags |= FSPEC_HAS_NAME;
    // Any dot counts, also a leading or a closing one.
    if (name.find('.') != std::string::npos) new_flags |= FSPEC_HAS_EXTENSION;
  }
  std::string path = text.substr(0, prefix) + name;
  if (ErrorCode error = path_.set(path.c_str())) {
    // The fields must not describe a text that could not be stored, so a failed set leaves an
    // empty spec.
    path_.free();
    flags = 0;
    drive_length = folder_length = name_offset = name_length = 0;
    return error;
  }
  flags = new_flags;
  drive_length = (new_flags & FSPEC_HAS_DRIVE) ? 2 : 0;
  folder_length = (new_flags & FSPEC_HAS_FOLDER) ? static_cast<int16_t>(prefix) : 0;
  name_offset = static_cast<int16_t>(prefix);
  name_length = static_cast<int16_t>(name.size());
  return 0;
}

// Parses the path, then maps a drive to its network path, then looks up long names, in that order
// because each step works on the text the one before it left. The errors of both conversions are
// dropped: the path of a file that does not exist yet simply stays as parsed.
ErrorCode DiskFileSpec::set_full_path(const char* path) {
  if (ErrorCode error = parse(path ? path : "")) return error;
  if (network_option && (flags & FSPEC_HAS_DRIVE) && (flags & FSPEC_HAS_FOLDER)) map_to_network();
  if (long_name_option && (flags & FSPEC_HAS_NAME)) convert_names(true);
  return 0;
}

// Only the text changes; the flags, lengths and offset still describe the earlier path.
ErrorCode DiskFileSpec::set_raw_path(const char* path) { return path_.set(path); }

ErrorCode DiskFileSpec::copy_from(const DiskFileSpec& other) {
  if (&other == this) return 0;
  // The text is copied first, the one step that can fail, so the fields below are not touched on
  // an error.
  if (ErrorCode error = path_.assign(other.path_)) return error;
  flags = other.flags;
  drive_length = other.drive_length;
  folder_length = other.folder_length;
  name_offset = other.name_offset;
  name_length = other.name_length;
  option_word = other.option_word;
  network_option = other.network_option;
  long_name_option = other.long_name_option;
  return 0;
}

// Callers check for a drive first, since the first character is taken as its letter. With Z:
// mapped to "\\srv\pub", "Z:\dir\a.txt" becomes "\\srv\pub\dir\a.txt". A drive that is not mapped
// keeps its path and gives 0.
ErrorCode DiskFileSpec::map_to_network() {
  if (ErrorCode error = fspmgr_refresh_drives()) return error;
  std::string path = path_.text();
  if (path.empty()) return 0;
  unsigned char letter = pcp1252_upper(static_cast<unsigned char>(path[0]));
  std::string local, remote;
  // The walk takes no handle, so its position is kept outside this object. It is started anew
  // right before the loop, and the loop body must not start another one and then go on.
  fspmgr_start_drive_walk();
  while (fspmgr_next_drive(&local, &remote)) {
    if (local.empty() || remote.empty() || pcp1252_upper(static_cast<unsigned char>(local[0])) != letter) continue;
    size_t sep = path.find_first_of("\\/");
    std::string rest = sep == std::string::npos ? std::string() : path.substr(sep + 1);
    // parse is used rather than set_full_path, which would call this method again.
    return parse(remote + "\\" + rest);
  }
  return 0;
}

ErrorCode DiskFileSpec::to_drive_letter_form() {
  // Must come before set_folder below, which would otherwise map the drive letter straight back to
  // the network path. The option stays off afterwards.
  network_option = 0;
  if (flags & FSPEC_HAS_DRIVE) return 0;
  if (ErrorCode error = fspmgr_refresh_drives()) return error;
  std::string folder = folder_text();
  std::string local, remote;
  fspmgr_start_drive_walk();
  while (fspmgr_next_drive(&local, &remote)) {
    size_t n = remote.size();
    // The folder must hold the whole share: the character after the network
    // path is a separator.
    if (local.empty() || n == 0 || folder.size() <= n || !fspec_is_sep(folder[n]) ||
        pcp1252_compare_nocase_n(folder.c_str(), remote.c_str(), n) != 0) {
      continue;
    }
    // For the share "\\srv\pub" n is 9, and "\\srv\pub\dir\" becomes "Z:\dir\". "\\srv\pub2\" has
    // a '2' at that place and is passed over. set_folder keeps the name.
    std::string drive_folder = std::string(1, local[0]) + ":\\" + folder.substr(n + 1);
    return set_folder(drive_folder.c_str());
  }
  return 0;  // no mapped drive holds it: the network path stays
}

// Replaces each component after the root by its long or short name as found on disk. The new path
// is built in out and parsed only at the end, so a component that is not found leaves the spec
// unchanged.
ErrorCode DiskFileSpec::convert_names(bool to_long) {
  std::string path = path_.text();
  size_t root = 0;
  // "C:\" is a root of 3 characters. "C:dir" depends on the current folder of the drive and has no
  // root here.
  if ((flags & FSPEC_HAS_DRIVE) && path.size() > 2 && fspec_is_sep(path[2])) {
    root = 3;
  } else {
    root = network_root_length(path);
  }
  if (root == 0) return 0;  // no root: the path stays as it is
  std::string out = path.substr(0, root);
  size_t i = root, n = path.size();
  while (i < n) {
    size_t start = i;
    while (i < n && !fspec_is_sep(path[i])) ++i;
    std::string component = path.substr(start, i - start);
    if (!component.empty()) {
      // These two are steps in the path, not names to look up, so they are copied as they stand.
      if (component == "." || component == "..") {
        out += component;
      } else {
        // A pattern names no one file: it is never replaced by a match.
        if (has_wildcard(component)) return PFILE_ERR_FILE_NOT_FOUND;
        PfileFindData found;
        // The lookup uses the part converted so far plus the next component, so parents are
        // already in their new form.
        if (int error = pfile_find_name((out + component).c_str(), &found)) return error;
        if (to_long) {
          out += found.name;
        } else {
          // An entry without a separate short name keeps the component as it was written.
          out += found.short_name.empty() ? component : found.short_name;
        }
      }
    }
    // Separators are copied one at a time, so doubled ones and the kind of slash survive.
    if (i < n) out += path[i++];
  }
  if (ErrorCode error = parse(out)) return error;
  // After a change to short names the option goes off, so that a later set_full_path does not look
  // up long names again.
  long_name_option = to_long ? 1 : 0;
  return 0;
}

ErrorCode DiskFileSpec::set_temporary_file() {
  // The old path is given up and both options return to their defaults, even if a later step
  // fails.
  reset();
  std::string folder;
  if (!pfile_temp_folder(&folder)) return kErrNoTempFolder;
  std::string path;
  if (int error = pfile_make_temp_file(folder.c_str(), kTempPrefix, &path)) return error;
  return set_full_path(path.c_str());
}

ErrorCode DiskFileSpec::set_from_list(FileSpecList* list, int32_t* changed) {
  if (changed) *changed = 0;
  if (!list) return ERR_NULL_FILE_SPEC;
  int32_t list_changed = 0;
  FileSpec* made = xfsp_list_get_spec(list, &list_changed);
  if (changed) *changed = list_changed;
  // When the list yields no spec, this one keeps its path and the result is 0.
  if (!made) return 0;
  ErrorCode error = 0;
  std::string path = static_cast<DiskFileSpec*>(made)->path_text();
  if (!path.empty()) error = set_full_path(path.c_str());
  // The spec from the list is released only after its path has been used, and also when
  // set_full_path failed.
  fspmgr_release_spec(made);
  return error;
}

ErrorCode DiskFileSpec::set_folder(const char* path) {
  std::string text = path ? path : "";
  // Without a closing separator the last component would be parsed as a name: "C:\dir" would give
  // the folder "C:\" and the name "dir".
  if (!text.empty() && !fspec_is_sep(text.back())) text += '\\';
  // The folder is parsed in a spec of its own, so a failure leaves this one as it was. A null or
  // empty path takes drive and folder away and keeps the name.
  DiskFileSpec folder_spec;
  folder_spec.network_option = network_option;
  folder_spec.long_name_option = long_name_option;
  if (ErrorCode error = folder_spec.set_full_path(text.c_str())) return error;
  std::string folder = folder_spec.folder_text();
  std::string name = name_text();
  // Checked before anything is stored, because the joined length must fit the 16-bit fields.
  if (folder.size() + name.size() > kMaxPath) return kErrPathTooLong;
  if (ErrorCode error = path_.set((folder + name).c_str())) return error;
  // Only the drive and folder flags are replaced; those of the name and extension still hold,
  // since the name is kept.
  flags = static_cast<uint8_t>(flags & ~(FSPEC_HAS_DRIVE | FSPEC_HAS_FOLDER));
  flags |= folder_spec.flags & FSPEC_HAS_DRIVE;
  if (!folder.empty()) flags |= FSPEC_HAS_FOLDER;
  drive_length = folder_spec.drive_length;
  folder_length = static_cast<int16_t>(folder.size());
  name_offset = static_cast<int16_t>(folder.size());
  name_length = static_cast<int16_t>(name.size());
  if (network_option && (flags & FSPEC_HAS_DRIVE) && (flags & FSPEC_HAS_FOLDER)) map_to_network();
  return 0;
}

ErrorCode DiskFileSpec::get_folder(char* buffer, int32_t size) {
  if (!(flags & FSPEC_HAS_FOLDER)) {
    if (buffer && size > 0) buffer[0] = 0;
    return kFspecErrMissing;
  }
  return copy_out(folder_text(), buffer, size);
}

// A drive gives "C:\" even when the path has no folder, and a network path gives "\\srv\pub\". A
// relative folder has no root: the text is empty but the result is 0.
ErrorCode DiskFileSpec::get_drive_root(char* buffer, int32_t size) {
  std::string path = path_.text();
  if ((flags & FSPEC_HAS_DRIVE) && !path.empty()) return copy_out(path.substr(0, 1) + ":\\", buffer, size);
  if (!(flags & FSPEC_HAS_FOLDER)) {
    if (buffer && size > 0) buffer[0] = 0;
    return kFspecErrMissing;
  }
  std::string folder = folder_text();
  return copy_out(folder.substr(0, network_root_length(folder)), buffer, size);
}

ErrorCode DiskFileSpec::set_name(const char* name) {
  DiskFileSpec name_spec;
  // Parsing drops any drive or folder in front of the given name: "x\b.txt" sets "b.txt".
  if (ErrorCode error = name_spec.parse(name ? name : "")) return error;
  std::string new_name = name_spec.name_text();
  std::string path = path_.text();
  // The name starts after the folder, else after the drive, else at 0: "C:a.txt" with the new name
  // "b.txt" gives "C:b.txt".
  size_t prefix = (flags & FSPEC_HAS_FOLDER)  ? static_cast<size_t>(folder_length)
                  : (flags & FSPEC_HAS_DRIVE) ? static_cast<size_t>(drive_length)
                                              : 0;
  if (prefix > path.size()) prefix = path.size();
  if (prefix + new_name.size() > kMaxPath) return kErrPathTooLong;
  if (ErrorCode error = path_.set((path.substr(0, prefix) + new_name).c_str())) return error;
  name_offset = static_cast<int16_t>(prefix);
  name_length = static_cast<int16_t>(new_name.size());
  // The extension flag follows the new name, so that it never claims an
  // extension the name does not have, nor misses one it has.
  flags = static_cast<uint8_t>(flags & ~(FSPEC_HAS_NAME | FSPEC_HAS_EXTENSION));
  if (!new_name.empty()) flags |= FSPEC_HAS_NAME;
  if (new_name.find('.') != std::string::npos) flags |= FSPEC_HAS_EXTENSION;
  return 0;
}

ErrorCode DiskFileSpec::get_name(char* buffer, int32_t size) {
  if (!(flags & FSPEC_HAS_NAME)) {
    if (buffer && size > 0) buffer[0] = 0;
    return kFspecErrMissing;
  }
  return copy_out(name_text(), buffer, size);
}

// The flag set here is provisional: once the base method reaches set_name, the flag is set again
// from the new name.
ErrorCode DiskFileSpec::set_extension(const char* extension) {
  if (extension && *extension) {
    flags |= FSPEC_HAS_EXTENSION;
  } else {
    flags = static_cast<uint8_t>(flags & ~FSPEC_HAS_EXTENSION);
  }
  return FileSpec::set_extension(extension);
}

// Compares texts only and does not ask the disk: a short and a long form of the same path count as
// different files. A null spec equals one without drive, folder and name.
int32_t DiskFileSpec::same_file(FileSpec* other) {
  if (!other) return (flags & (FSPEC_HAS_DRIVE | FSPEC_HAS_FOLDER | FSPEC_HAS_NAME)) == 0 ? 1 : 0;
  if (other == this) return 1;
  if (other->kind() != FSPEC_KIND_DISK) return 0;
  auto* o = static_cast<DiskFileSpec*>(other);
  return flags == o->flags && drive_length == o->drive_length && folder_length == o->folder_length &&
                 name_length == o->name_length && name_offset == o->name_offset &&
                 pcp1252_equal_nocase(path_.text(), o->path_.text())
             ? 1
             : 0;
}

int32_t DiskFileSpec::same_folder(FileSpec* other) {
  if (!other) return (flags & FSPEC_HAS_FOLDER) ? 0 : 1;
  if (other == this) return 1;
  if (other->kind() != FSPEC_KIND_DISK) return 0;
  auto* o = static_cast<DiskFileSpec*>(other);
  // The folder text is compared with regard to case.
  return (flags & FSPEC_HAS_FOLDER) == (o->flags & FSPEC_HAS_FOLDER) && drive_length == o->drive_length &&
                 folder_length == o->folder_length && folder_text() == o->folder_text()
             ? 1
             : 0;
}

int32_t DiskFileSpec::same_name(FileSpec* other) {
  if (!other) return (flags & FSPEC_HAS_NAME) ? 0 : 1;
  if (other == this) return 1;
  if (other->kind() != FSPEC_KIND_DISK) return 0;
  auto* o = static_cast<DiskFileSpec*>(other);
  return (flags & FSPEC_HAS_NAME) == (o->flags & FSPEC_HAS_NAME) && name_length == o->name_length &&
                 pcp1252_equal_nocase(name_text(), o->name_text())
             ? 1
             : 0;
}

int32_t DiskFileSpec::same_extension(FileSpec* other) {
  if (!other) return (flags & FSPEC_HAS_EXTENSION) ? 0 : 1;
  if (other == this) return 1;
  if (other->kind() != FSPEC_KIND_DISK) return 0;
  auto* o = static_cast<DiskFileSpec*>(other);
  if ((flags & FSPEC_HAS_EXTENSION) != (o->flags & FSPEC_HAS_EXTENSION)) return 0;
  // The extension has no stored length, so both texts are cut out of the names: "a.txt" and
  // "b.TXT" match, and so do two names without an extension.
  return pcp1252_equal_nocase(extension_of(name_text()), extension_of(o->name_text())) ? 1 : 0;
}

// Completes a relative folder from another spec. With "C:\dir\" there, "sub\" becomes
// "C:\dir\sub\", while "\sub\" takes only the drive and becomes "C:\sub\".
ErrorCode DiskFileSpec::resolve_relative_folder(FileSpec* other) {
  if (!(flags & FSPEC_HAS_FOLDER)) return 0;
  std::string folder = folder_text();
  if (network_root_length(folder) || (folder.size() >= 2 && fspec_is_sep(folder[0]) && fspec_is_sep(folder[1])) ||
      (folder.size() > 1 && folder[1] == ':')) {
    return 0;  // already absolute
  }
  // A spec of another kind gives the same error as a null one, but only when this folder really
  // needs completing.
  if (!other || other->kind() != FSPEC_KIND_DISK) return ERR_NULL_FILE_SPEC;
  auto* o = static_cast<DiskFileSpec*>(other);
  std::string resolved;
  if (!fspec_is_sep(folder[0])) {
    resolved = o->folder_text() + folder;
  } else if (o->flags & FSPEC_HAS_DRIVE) {
    resolved = o->path_.text().substr(0, 2) + folder;
  } else {
    // A folder that starts at the root needs a drive; when the other spec has none, it stays as it
    // is.
    return 0;
  }
  return set_folder(resolved.c_str());
}

// The outputs are set to 0 first, so they hold no old values after a failure. The free bytes are
// the product of the three, which can exceed 32 bits.
ErrorCode DiskFileSpec::free_space(uint32_t* clusters, uint32_t* sectors_per_cluster, uint32_t* bytes_per_sector) {
  *clusters = *sectors_per_cluster = *bytes_per_sector = 0;
  std::string root;
  if (flags & FSPEC_HAS_FOLDER) {
    char buffer[kMaxPath + 1];
    get_drive_root(buffer, sizeof buffer);
    root = buffer;
  } else {
    // The drive that holds the System folder.
    DiskFileSpec system;
    // Both options are off so that the folder keeps its drive letter and is not mapped to a
    // network path.
    system.network_option = 0;
    system.long_name_option = 0;
    std::string folder = ppath_from_host(pfolders_system_dir());
    if (system.set_folder(folder.c_str()) == 0) {
      char buffer[kMaxPath + 1];
      system.get_drive_root(buffer, sizeof buffer);
      root = buffer;
    }
  }
  PfileFreeSpace space;
  int error = pfile_free_space(root.c_str(), &space);
  // This answer is not passed on as a failure: the fixed figures are given with result 0. Any
  // other error leaves the outputs at 0.
  if (error == PFILE_ERR_NOT_SUPPORTED) {
    space = PfileFreeSpace{kNetFreeClusters, kNetSectorsPerCluster, kNetBytesPerSector};
  } else if (error != 0) {
    return kFspecErrMissing;
  }
  *clusters = space.free_clusters;
  *sectors_per_cluster = space.sectors_per_cluster;
  *bytes_per_sector = space.bytes_per_sector;
  return 0;
}

// The caller owns the location returned. Null means that it could not be made or one of its paths
// could not be stored.
FileLocation* DiskFileSpec::make_location() {
  auto* alias = static_cast<AliasFileLocation*>(xfsp_new_location(XFSP_KIND_ALIAS));
  if (!alias) return nullptr;
  if (alias->path()->assign(path_) != 0) {
    delete alias;
    return nullptr;
  }
  // The secondary path: the same file in drive-letter form with short names,
  // as far as those conversions got.
  DiskFileSpec secondary;
  // The conversions change path and options, so they work on a copy and this spec keeps its form.
  if (secondary.copy_from(*this) != 0) {
    delete alias;
    return nullptr;
  }
  // Errors here do not fail the method. Without a matching drive the first call still gives 0, so
  // short names are tried on the network path too.
  if (secondary.to_drive_letter_form() == 0) secondary.convert_names(false);
  if (alias->secondary()->set(secondary.path_text().c_str()) != 0) {
    delete alias;
    return nullptr;
  }
  return alias;
}

// A spec without a name fits any volume. If the limit cannot be read, the answer is 0.
int32_t DiskFileSpec::name_fits_volume() {
  if (!(flags & FSPEC_HAS_NAME)) return 1;
  char root[kMaxPath + 1];
  if (get_drive_root(root, sizeof root) != 0) root[0] = 0;  // the current drive
  uint32_t longest = 0;
  if (pfile_max_name_length(root, &longest) != 0) return 0;
  return static_cast<uint32_t>(name_length) <= longest ? 1 : 0;
}

int32_t DiskFileSpec::root_length() const {
  // Only a network root is measured, so a path with a drive gives 0.
  if (flags & FSPEC_HAS_DRIVE) return 0;
  return static_cast<int32_t>(network_root_length(path_.text()));
}

ErrorCode DiskFileSpec::display_name(char* buffer, int32_t size, int32_t mode) {
  // An unknown mode or a missing buffer gives 0 and writes nothing.
  if (mode < 0 || mode > 4 || !buffer || size < 1) return 0;
  std::string path = path_.text();
  // One character is kept back for the terminator.
  int32_t room = size - 1;
  if (mode >= 2) return copy_out(path, buffer, size);
  if (path.empty()) return copy_out("Unknown", buffer, size);
  if (mode == FSPEC_DISPLAY_NAME) return copy_out(fspec_shorten_path(name_text(), room), buffer, size);
  path = ppath_to_display(path);
  // Menu text: every '&' is doubled, and the path is shortened so that the
  // doubled text still fits.
  int32_t budget = room;
  // With room 12, "C:\R&D\x.txt" fits but doubles to 13 characters. The budget falls to 11, where
  // only "x.txt" is left, and that fits. Each pass lowers the budget by at least 1, and the pass
  // with budget 0 is the last.
  for (;;) {
    std::string text = double_ampersands(fspec_shorten_path(path, budget));
    int64_t excess = static_cast<int64_t>(text.size()) - room;
    if (excess <= 0) return copy_out(text, buffer, size);
    if (budget == 0) {
      // Even the last component alone is too long: cut it, never between
      // the two characters of a doubled '&'.
      size_t cut = static_cast<size_t>(room), amps = 0;
      while (amps < cut && text[cut - amps - 1] == '&') ++amps;
      // An odd number of '&' before the cut means that a pair would be split: "a&&b" cut to 2
      // would end in a lone '&', so only "a" is kept.
      if (amps % 2) --cut;
      return copy_out(text.substr(0, cut), buffer, size);
    }
    budget = static_cast<int32_t>(budget > excess ? budget - excess : 0);
  }
}

// --- MemoryFileSpec ------------------------------------------------------

void MemoryFileSpec::reset() {
  // The handle is only forgotten here, not freed.
  block = 0;
  length = 0;
  capacity = 0;
}

// There is no path to show, so the mode is ignored and the text is fixed.
ErrorCode MemoryFileSpec::display_name(char* buffer, int32_t size, int32_t) {
  return copy_out("Memory Based File", buffer, size);
}
