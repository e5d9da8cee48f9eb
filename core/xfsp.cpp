// File locations, location lists and their stored forms.
#include "core/xfsp.h"

#include <cstring>
#include <new>

#include "core/aprintf.h"
#include "core/fspec.h"
#include "core/fspmgr.h"
#include "core/mem32.h"
#include "core/str.h"
#include "platform/pcp1252.h"

namespace {

// Stored-list constants.
constexpr uint32_t kListVersion = 1;
constexpr int32_t kListHeaderSize = 8;  // version and count
constexpr int32_t kOldEntries = 3;      // the older form has kinds 0, 1 and 2
// A path of the other platform is made from at most this many characters.
constexpr size_t kForeignPathMax = 260;
// Older file references of this platform: where the four texts of a path lie.
constexpr int32_t kOldTextOffsets[4] = {0, 4, 139, 134};
// Older file references of the other platform.
constexpr int32_t kOldForeignSize = 74;
constexpr int32_t kOldForeignNameLength = 6;
constexpr int32_t kOldForeignValue = 70;

// Each byte is widened to unsigned before the shift; as a plain int, a top byte of 0x80 or more
// would be shifted into the sign bit.
uint32_t get_le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t get_le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t get_be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         static_cast<uint32_t>(p[3]);
}
uint16_t get_be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
// Writes the lowest byte first: 0x01020304 becomes 04 03 02 01. put_be32 writes the same value as
// 01 02 03 04.
void put_le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put_be32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
void put_be16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// Answers 0 even when there is no buffer to fill, so the display_text methods can return its
// result directly.
ErrorCode write_text(const std::string& text, char* buffer, int32_t size) {
  if (buffer && size > 0) str_copy(buffer, text.c_str(), size);
  return 0;
}

// A new disk spec set from the path by the full-path steps; none when the
// path is empty or cannot be set.
FileSpec* spec_from_text(const std::string& text) {
  if (text.empty()) return nullptr;
  DiskFileSpec* spec = fspmgr_new_disk_spec();
  if (!spec) return nullptr;
  if (spec->set_full_path(text.c_str()) != 0) {
    fspmgr_release_spec(spec);
    return nullptr;
  }
  return spec;
}

// An empty text still gives a location, one without text; null means that memory ran out. The
// caller owns the result.
FileLocation* path_location(const std::string& text) {
  FileLocation* location = xfsp_new_location(XFSP_KIND_PATH);
  if (location && location->path()->set(text.c_str()) != 0) {
    delete location;
    return nullptr;
  }
  return location;
}

// Fills the primary text alone. The secondary one stays empty, as a new location has it.
FileLocation* alias_location(const std::string& primary) {
  FileLocation* location = xfsp_new_location(XFSP_KIND_ALIAS);
  if (location && location->path()->set(primary.c_str()) != 0) {
    delete location;
    return nullptr;
  }
  return location;
}

// The cast relies on xfsp_new_location making a ForeignFileLocation for this kind. The path is
// rewritten by set_from_path, not stored as given.
FileLocation* foreign_location(const std::string& path) {
  auto* location = static_cast<ForeignFileLocation*>(xfsp_new_location(XFSP_KIND_FOREIGN));
  if (location && location->set_from_path(path) != 0) {
    delete location;
    return nullptr;
  }
  return location;
}

// Reads the entries of a stored list from offset on: each a u32 size and
// that many bytes, the one at index i loaded as kind i. Every size is
// checked against the bytes that remain.
ErrorCode load_entries(FileSpecList* list, const uint8_t* data, int32_t size, int32_t offset, uint32_t count,
                       bool old_form) {
  // The count comes from the data and is not checked by itself, but each round needs at least four
  // more bytes, so a count that is too large ends in an error at the end of the data.
  for (uint32_t i = 0; i < count; ++i) {
    if (size - offset < 4) return ERR_NULL_FILE_SPEC;
    uint32_t entry_size = get_le32(data + offset);
    offset += 4;
    // Compared as unsigned before the cast to int32_t: a size of 0xFFFFFFFF would otherwise turn
    // into -1 and pass as an empty entry.
    if (entry_size > static_cast<uint32_t>(size - offset)) return ERR_NULL_FILE_SPEC;
    auto n = static_cast<int32_t>(entry_size);
    // A size of 0 stands for an empty slot. The index still advances, so with sizes 0 and 5 the
    // five bytes are loaded as kind 1 and slot 0 gets no location.
    if (n > 0) {
      FileLocation* location = xfsp_new_location(static_cast<int32_t>(i));
      if (!location) return ERR_OUT_OF_MEMORY;
      ErrorCode error = old_form ? location->load_old(data + offset, n) : location->load(data + offset, n);
      if (error != 0) {
        // The list does not have the location yet, so it is deleted here. Once xfsp_list_set_entry
        // is called, that function deletes it on failure.
        delete location;
        return error;
      }
      if (ErrorCode put = xfsp_list_set_entry(list, static_cast<int32_t>(i), location)) return put;
    }
    offset += n;
  }
  return 0;
}

}  // namespace

// --- HandleString ----------------------------------------------------------

HandleString::~HandleString() { free(); }

Serializable* HandleString::clone() const {
  auto* copy = new (std::nothrow) HandleString;
  if (copy && copy->assign(*this) != 0) {
    delete copy;
    return nullptr;
  }
  return copy;
}

ErrorCode HandleString::load(const uint8_t* data, int32_t size) {
  // No data is a valid empty text, not an error.
  if (size <= 0 || !data) return set(nullptr);
  // The terminator must lie within size, because set measures the text with strlen and would read
  // past the data without one. Bytes after the first zero are ignored. When none is found, the
  // text held before is kept.
  const void* zero = std::memchr(data, 0, static_cast<size_t>(size));
  if (!zero) return ERR_NULL_FILE_SPEC;  // the text runs past its size
  return set(reinterpret_cast<const char*>(data));
}

int32_t HandleString::stored_size() const { return length() + 1; }

void HandleString::store(uint8_t* buffer) const {
  if (!has_text()) return;
  std::string t = text();
  std::memcpy(buffer, t.c_str(), t.size() + 1);
}

ErrorCode HandleString::load_old(const uint8_t* data, int32_t size) { return load(data, size); }

ErrorCode HandleString::set(const char* text) { return set(text, text ? std::strlen(text) : 0); }

// The old block is freed before the new text is copied, so text must not point into this string's
// own block; append and replace build a separate std::string for that reason. After a failure the
// string is empty.
ErrorCode HandleString::set(const char* text, size_t length) {
  free();
  if (!text) return 0;
  // The size with its terminator has to fit the int32_t size_, so the longest text is INT32_MAX -
  // 1 characters.
  if (length >= INT32_MAX) return ERR_OUT_OF_MEMORY;
  MemHandle block = mem32_alloc(static_cast<int32_t>(length + 1), MEM32_MOVABLE);
  if (!block) return ERR_OUT_OF_MEMORY;
  auto* data = static_cast<char*>(pmem_address(block));
  std::memcpy(data, text, length);
  data[length] = 0;
  block_ = block;
  size_ = static_cast<int32_t>(length + 1);
  return 0;
}

ErrorCode HandleString::assign(const HandleString& other) {
  if (&other == this) return 0;
  MemHandle copy = 0;
  // Duplicated before the old block is freed, so that running out of memory leaves this string as
  // it was.
  if (other.block_ && !(copy = mem32_duplicate(other.block_))) return ERR_OUT_OF_MEMORY;
  free();
  block_ = copy;
  size_ = copy ? other.size_ : 0;
  return 0;
}

// Ends all locks that are still held before giving the block back. Pointers obtained from lock are
// invalid afterwards.
void HandleString::free() {
  if (block_) {
    while (pmem_lock_count(block_) > 0) pmem_unlock(block_);
    mem32_free(block_);
  }
  block_ = 0;
  locked_ = nullptr;
  size_ = 0;
}

char* HandleString::lock() {
  if (!block_) {
    // A string without a block gets a single zero byte, so the caller has a valid empty text to
    // read. size_ stays 0, and has_text still answers false.
    block_ = mem32_alloc(1, MEM32_MOVABLE | MEM32_ZEROINIT);
    if (!block_) return nullptr;
  }
  auto* data = static_cast<char*>(pmem_lock(block_));
  if (!data) return nullptr;
  // The last byte of the block is forced to zero, so reading the locked text as a C string stops
  // inside the block.
  data[pmem_size(block_) - 1] = 0;
  locked_ = data;
  return data;
}

void HandleString::unlock() {
  if (!block_) return;
  pmem_unlock(block_);
  // Locks nest, so the kept address is dropped when the last one ends.
  if (pmem_lock_count(block_) == 0) locked_ = nullptr;
}

// size_ counts the terminator: a text of "" has size_ 1 and counts as no text.
bool HandleString::has_text() const { return block_ && size_ > 1; }

int32_t HandleString::length() const { return size_ > 1 ? size_ - 1 : 0; }

ErrorCode HandleString::append(const char* text, int32_t n) {
  // Refused while locked, since set frees the block and the lock holder's pointer would dangle.
  if (block_ && pmem_lock_count(block_) > 0) return ERR_OUT_OF_MEMORY;
  if (!text || n <= 1) return 0;
  // n counts a terminator, so n = 4 takes at most three characters, and fewer when a zero comes
  // first.
  size_t add = strnlen(text, static_cast<size_t>(n - 1));
  return set((this->text() + std::string(text, add)).c_str());
}

// Puts text in place of *length characters from start. In "C:\old\f", start 3 and length 3 with
// "new1" give "C:\new1\f"; *length becomes 4 and *difference 1. A null text deletes the range, and
// a start equal to the text's length appends.
ErrorCode HandleString::replace(int32_t start, int32_t* length, const char* text, int32_t* difference) {
  std::string current = this->text();
  if (start < 0 || static_cast<size_t>(start) > current.size() || !length || *length < 0) {
    return ERR_INVALID_ARGUMENT;
  }
  // A length that reaches past the end is cut to what is there, so a large value replaces
  // everything from start on.
  size_t old_length = std::min(static_cast<size_t>(*length), current.size() - static_cast<size_t>(start));
  std::string insert = text ? text : "";
  std::string result = current.substr(0, static_cast<size_t>(start)) + insert +
                       current.substr(static_cast<size_t>(start) + old_length);
  if (ErrorCode error = set(result.c_str())) return error;
  *length = static_cast<int32_t>(insert.size());
  if (difference) *difference = static_cast<int32_t>(result.size()) - static_cast<int32_t>(current.size());
  return 0;
}

bool HandleString::equal(const HandleString* other) const {
  if (other == this) return true;
  // A missing string equals one without text.
  if (!other) return !has_text();
  return pcp1252_equal_nocase(text(), other->text());
}

std::string HandleString::text() const {
  if (!block_ || size_ <= 1) return {};
  const char* data = static_cast<const char*>(pmem_address(block_));
  if (!data) return {};
  // Reading stops at the first zero and never goes beyond size_ - 1 or the block's real size, so a
  // text shortened while locked comes back at its new length.
  size_t limit = std::min(static_cast<size_t>(size_ - 1), pmem_size(block_));
  return std::string(data, strnlen(data, limit));
}

// --- FileLocation ------------------------------------------------------------

ErrorCode FileLocation::clear() {
  path_.free();
  return 0;
}

FileLocation* FileLocation::convert(int32_t) const { return nullptr; }

ErrorCode FileLocation::display_text(char* buffer, int32_t size, int32_t) const {
  return write_text(std::string(), buffer, size);
}

// --- PathFileLocation ----------------------------------------------------------

Serializable* PathFileLocation::clone() const { return path_location(path_.text()); }

ErrorCode PathFileLocation::load(const uint8_t* data, int32_t size) { return path_.load(data, size); }

// 0 without text, so the list writes an empty slot and loading makes no location for it. This
// agrees with store, which then writes nothing.
int32_t PathFileLocation::stored_size() const { return path_.has_text() ? path_.length() + 1 : 0; }

void PathFileLocation::store(uint8_t* buffer) const { path_.store(buffer); }

ErrorCode PathFileLocation::load_old(const uint8_t* data, int32_t size) { return path_.load_old(data, size); }

// Converting gives a new location owned by the caller and leaves this one unchanged. An empty path
// still converts to an alias, but not to the foreign kind.
FileLocation* PathFileLocation::convert(int32_t kind) const {
  if (kind == XFSP_KIND_ALIAS) return alias_location(path_.text());
  if (kind == XFSP_KIND_FOREIGN && path_.has_text()) return foreign_location(path_.text());
  return nullptr;
}

ErrorCode PathFileLocation::display_text(char* buffer, int32_t size, int32_t) const {
  return write_text(path_.text(), buffer, size);
}

FileSpec* PathFileLocation::make_disk_spec() const { return spec_from_text(path_.text()); }

// --- AliasFileLocation ---------------------------------------------------------

Serializable* AliasFileLocation::clone() const {
  auto* copy = new (std::nothrow) AliasFileLocation;
  // Both texts must be copied; when either copy fails, the half-filled clone is deleted and null
  // is returned.
  if (copy && (copy->path_.assign(path_) != 0 || copy->secondary_.assign(secondary_) != 0)) {
    delete copy;
    return nullptr;
  }
  return copy;
}

ErrorCode AliasFileLocation::clear() {
  path_.free();
  secondary_.free();
  return 0;
}

// The layout is a size word and the primary text, then a size word and the secondary text. Each
// size is checked against the bytes left before it is used, and a failure leaves both texts empty.
ErrorCode AliasFileLocation::load(const uint8_t* data, int32_t size) {
  clear();
  if (!data || size < 4) return ERR_NULL_FILE_SPEC;
  uint32_t primary_size = get_le32(data);
  // size is at least 4 here, so the subtraction cannot go below zero and the unsigned comparison
  // holds.
  if (primary_size > static_cast<uint32_t>(size - 4)) return ERR_FILE_DAMAGED;
  int32_t offset = 4;
  if (ErrorCode error = path_.load(data + offset, static_cast<int32_t>(primary_size))) return error;
  offset += static_cast<int32_t>(primary_size);
  if (size - offset < 4) {
    clear();
    return ERR_NULL_FILE_SPEC;
  }
  uint32_t secondary_size = get_le32(data + offset);
  offset += 4;
  if (secondary_size > static_cast<uint32_t>(size - offset)) {
    clear();
    return ERR_NULL_FILE_SPEC;
  }
  if (secondary_size > 0) {
    if (ErrorCode error = secondary_.load(data + offset, static_cast<int32_t>(secondary_size))) {
      clear();
      return error;
    }
  }
  return 0;
}

// The 8 covers the two size words, and each text adds its terminator. A primary of four characters
// with no secondary takes 4 + 1 + 0 + 1 + 8 = 14 bytes, which is what store writes: 4 + 5 + 4 + 1.
int32_t AliasFileLocation::stored_size() const {
  if (!path_.has_text()) return 0;
  return path_.length() + 1 + secondary_.length() + 1 + 8;
}

void AliasFileLocation::store(uint8_t* buffer) const {
  if (!path_.has_text()) return;
  int32_t primary_size = path_.length() + 1;
  put_le32(buffer, static_cast<uint32_t>(primary_size));
  path_.store(buffer + 4);
  uint8_t* p = buffer + 4 + primary_size;
  // An empty secondary has a size word of 0 and still leaves its zero byte.
  put_le32(p, secondary_.has_text() ? static_cast<uint32_t>(secondary_.length() + 1) : 0);
  if (secondary_.has_text()) {
    secondary_.store(p + 4);
  } else {
    p[4] = 0;
  }
}

// The older form is a single text, so the secondary stays empty.
ErrorCode AliasFileLocation::load_old(const uint8_t* data, int32_t size) {
  clear();
  return path_.load_old(data, size);
}

FileLocation* AliasFileLocation::convert(int32_t kind) const {
  // A path is taken from the secondary text first, while the foreign kind below and make_disk_spec
  // prefer the primary one.
  if (kind == XFSP_KIND_PATH) return path_location(secondary_.has_text() ? secondary_.text() : path_.text());
  if (kind == XFSP_KIND_FOREIGN) {
    std::string from = path_.has_text() ? path_.text() : secondary_.text();
    return from.empty() ? nullptr : foreign_location(from);
  }
  return nullptr;
}

ErrorCode AliasFileLocation::display_text(char* buffer, int32_t size, int32_t) const {
  if (!path_.has_text()) return write_text(std::string(), buffer, size);
  std::string primary = path_.text(), secondary = secondary_.text();
  aprintf_format(buffer, size, "%s (%s)", primary.c_str(), secondary.c_str());
  return 0;
}

FileSpec* AliasFileLocation::make_disk_spec() const {
  return spec_from_text(path_.has_text() ? path_.text() : secondary_.text());
}

// --- ForeignFileLocation -------------------------------------------------------

Serializable* ForeignFileLocation::clone() const {
  auto* copy = new (std::nothrow) ForeignFileLocation;
  if (!copy) return nullptr;
  if (copy->path_.assign(path_) != 0) {
    delete copy;
    return nullptr;
  }
  copy->additional = additional;
  copy->volume = volume;
  copy->folder_id = folder_id;
  std::memcpy(copy->name, name, sizeof name);
  return copy;
}

ErrorCode ForeignFileLocation::clear() {
  path_.free();
  additional = 0;
  volume = 0;
  folder_id = 0;
  std::memset(name, 0, sizeof name);
  return 0;
}

ErrorCode ForeignFileLocation::load(const uint8_t* data, int32_t size) {
  clear();
  if (!data || size < 6) return ERR_NULL_FILE_SPEC;
  additional = get_be32(data);
  // The u16 at offset 4 selects the form: 1 means that a path text follows from offset 6, anything
  // else a volume, folder and name reference.
  if (get_be16(data + 4) == 1) return path_.load(data + 6, size - 6);
  if (size < kReferenceSize) {
    clear();
    return ERR_NULL_FILE_SPEC;
  }
  volume = get_be16(data + 6);
  folder_id = get_be32(data + 8);
  const char* stored = reinterpret_cast<const char*>(data + 12);
  // clear has zeroed name and its last byte is not copied over, so name stays terminated even when
  // the stored one fills its field.
  std::memcpy(name, stored, strnlen(stored, kNameSize - 1));
  return 0;
}

// Must choose the form by the same test as store. With the path "A:B" this is 6 + 3 + 1 = 10
// bytes; without a path it is the fixed reference size.
int32_t ForeignFileLocation::stored_size() const { return path_.has_text() ? 6 + path_.length() + 1 : kReferenceSize; }

void ForeignFileLocation::store(uint8_t* buffer) const {
  put_be32(buffer, additional);
  if (path_.has_text()) {
    put_be16(buffer + 4, 1);
    path_.store(buffer + 6);
    return;
  }
  put_be16(buffer + 4, 0);
  put_be16(buffer + 6, volume);
  put_be32(buffer + 8, folder_id);
  // The name field is zeroed first, so the bytes behind a short name are defined in the stored
  // form.
  std::memset(buffer + 12, 0, kNameSize);
  std::memcpy(buffer + 12, name, strnlen(name, kNameSize - 1));
}

ErrorCode ForeignFileLocation::load_old(const uint8_t* data, int32_t size) { return load(data, size); }

// Gives a path with backslashes: "Disk:Dir:File" becomes "\\Disk\Dir\File". A text without a colon
// is returned as it is, and without a path the bare name is used.
std::string ForeignFileLocation::converted_text() const {
  if (!path_.has_text()) return std::string(name, strnlen(name, kNameSize - 1));
  std::string text = path_.text();
  if (text.find(':') == std::string::npos) return text;
  for (char& c : text) {
    if (c == ':') c = '\\';
  }
  return "\\\\" + text;
}

ErrorCode ForeignFileLocation::set_from_path(const std::string& path) {
  std::string text = path.substr(0, kForeignPathMax);
  // Starting at index 1 skips a drive letter or the first of two leading separators, and the loop
  // then skips the separators that follow. "C:\Dir\File" becomes "Dir:File" and "\\Server\Share\F"
  // becomes "Server:Share:F"; the drive letter is not kept.
  size_t i = text.size() > 1 && (text[1] == '\\' || text[1] == '/' || text[1] == ':') ? 1 : 0;
  while (i < text.size() && (text[i] == '\\' || text[i] == '/' || text[i] == ':')) ++i;
  std::string result = text.substr(i);
  for (char& c : result) {
    if (c == '\\' || c == '/') c = ':';
  }
  return path_.set(result.c_str());
}

FileLocation* ForeignFileLocation::convert(int32_t kind) const {
  if (kind == XFSP_KIND_PATH) return path_location(converted_text());
  if (kind == XFSP_KIND_ALIAS) return alias_location(converted_text());
  return nullptr;
}

ErrorCode ForeignFileLocation::display_text(char* buffer, int32_t size, int32_t) const {
  return write_text(path_.has_text() ? path_.text() : std::string(name, strnlen(name, kNameSize - 1)), buffer, size);
}

// --- UnknownFileLocation -------------------------------------------------------

UnknownFileLocation::~UnknownFileLocation() { mem32_free(bytes_); }

Serializable* UnknownFileLocation::clone() const {
  auto* copy = new (std::nothrow) UnknownFileLocation;
  if (!copy) return nullptr;
  // A location without bytes has nothing to duplicate, so a null result here means that memory ran
  // out.
  if (bytes_ && !(copy->bytes_ = mem32_duplicate(bytes_))) {
    delete copy;
    return nullptr;
  }
  copy->count_ = count_;
  return copy;
}

ErrorCode UnknownFileLocation::clear() {
  path_.free();
  bytes_ = mem32_free(bytes_);
  count_ = 0;
  return 0;
}

// Keeps the bytes uninterpreted, so store writes them back unchanged when the list is saved again.
// No data is accepted and leaves the location empty.
ErrorCode UnknownFileLocation::load(const uint8_t* data, int32_t size) {
  clear();
  if (!data || size <= 0) return 0;
  bytes_ = mem32_new_copy(data, size);
  if (!bytes_) return ERR_OUT_OF_MEMORY;
  count_ = size;
  return 0;
}

int32_t UnknownFileLocation::stored_size() const { return count_; }

void UnknownFileLocation::store(uint8_t* buffer) const {
  if (bytes_ && count_ > 0) std::memcpy(buffer, pmem_address(bytes_), static_cast<size_t>(count_));
}

ErrorCode UnknownFileLocation::load_old(const uint8_t* data, int32_t size) { return load(data, size); }

ErrorCode UnknownFileLocation::display_text(char* buffer, int32_t size, int32_t) const {
  return write_text("Unknown", buffer, size);
}

// --- FileSpecList ----------------------------------------------------------------

FileSpecList::FileSpecList() {
  list_init(&entries, 10, 10, true);
  // The result is not checked here; xfsp_list_set_entry tries again when the list still has no
  // items.
  list_alloc(&entries);
}

FileSpecList::~FileSpecList() { xfsp_list_destruct(this); }

Serializable* FileSpecList::clone() const {
  auto* copy = new (std::nothrow) FileSpecList;
  if (!copy) return nullptr;
  for (int32_t i = 0; i < entries.used; ++i) {
    FileLocation* entry = xfsp_list_entry(this, i);
    if (!entry) continue;
    auto* entry_copy = static_cast<FileLocation*>(entry->clone());
    // xfsp_list_set_entry deletes entry_copy when it fails, so only the new list is left to delete
    // here.
    if (!entry_copy || xfsp_list_set_entry(copy, i, entry_copy) != 0) {
      delete copy;
      return nullptr;
    }
  }
  copy->changed = changed;
  return copy;
}

ErrorCode FileSpecList::load(const uint8_t* data, int32_t size) { return xfsp_list_load(this, data, size); }
int32_t FileSpecList::stored_size() const { return xfsp_list_stored_size(this); }
void FileSpecList::store(uint8_t* buffer) const { xfsp_list_store(this, buffer); }
ErrorCode FileSpecList::load_old(const uint8_t* data, int32_t size) { return xfsp_list_load_old(this, data, size); }

// A kind without a class of its own gets an UnknownFileLocation, so loading a list does not fail
// on it. Null means that memory ran out.
FileLocation* xfsp_new_location(int32_t kind) {
  FileLocation* location = nullptr;
  switch (kind) {
    case XFSP_KIND_PATH: location = new (std::nothrow) PathFileLocation; break;
    case XFSP_KIND_ALIAS: location = new (std::nothrow) AliasFileLocation; break;
    case XFSP_KIND_FOREIGN: location = new (std::nothrow) ForeignFileLocation; break;
    default: location = new (std::nothrow) UnknownFileLocation; break;
  }
  if (location && location->clear() != 0) {
    delete location;
    return nullptr;
  }
  return location;
}

// Allocates again after freeing, so the list can take entries at once. The changed mark is dropped
// too.
void xfsp_list_clear(FileSpecList* list) {
  list_free(&list->entries);
  list_alloc(&list->entries);
  list->changed = 0;
}

ErrorCode xfsp_list_load(FileSpecList* list, const uint8_t* data, int32_t size) {
  xfsp_list_clear(list);
  if (!data || size < kListHeaderSize) return ERR_NULL_FILE_SPEC;
  if (size >= 12) {
    // The older form is recognised by its first three words adding up, with
    // their own 12 bytes, to the whole size.
    uint64_t sum = uint64_t{get_le32(data)} + get_le32(data + 4) + get_le32(data + 8) + 12;
    if (sum == static_cast<uint64_t>(size)) return xfsp_list_load_old(list, data, size);
  }
  // Only the low 16 bits of the first word are compared with the version. Any other value sends
  // the data to the older form's reader.
  if ((get_le32(data) & 0xFFFF) != kListVersion) return xfsp_list_load_old(list, data, size);
  ErrorCode error = load_entries(list, data, size, kListHeaderSize, get_le32(data + 4), false);
  // Entries loaded before the failure are dropped, so a caller never gets a partly filled list.
  if (error != 0) xfsp_list_clear(list);
  return error;
}

ErrorCode xfsp_list_load_old(FileSpecList* list, const uint8_t* data, int32_t size) {
  xfsp_list_clear(list);
  // Three size words are the least the older form can have, even when all its entries are empty: 4
  // × 3 = 12 bytes.
  if (!data || size < 4 * kOldEntries) return ERR_NULL_FILE_SPEC;
  ErrorCode error = load_entries(list, data, size, 0, kOldEntries, true);
  if (error != 0) {
    xfsp_list_clear(list);
    return error;
  }
  // Marks a list read from the older form; xfsp_list_get_spec reports the mark to its caller and
  // resets it.
  list->changed = 1;
  return 0;
}

int32_t xfsp_list_stored_size(const FileSpecList* list) {
  // Summed in 64 bits so that many large entries cannot overflow, then limited to INT32_MAX. An
  // empty slot followed by a five-byte entry takes 8 + 4 + 4 + 5 = 21 bytes.
  int64_t size = kListHeaderSize;
  for (int32_t i = 0; i < list->entries.used; ++i) {
    FileLocation* entry = xfsp_list_entry(list, i);
    size += 4 + (entry ? entry->stored_size() : 0);
  }
  return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
}

// The buffer must hold xfsp_list_stored_size bytes. An entry's kind is not written: its position
// stands for it, so empty slots need their size word of 0 to keep the later ones in place.
void xfsp_list_store(const FileSpecList* list, uint8_t* buffer) {
  put_le32(buffer, kListVersion);
  put_le32(buffer + 4, static_cast<uint32_t>(list->entries.used));
  uint8_t* p = buffer + kListHeaderSize;
  for (int32_t i = 0; i < list->entries.used; ++i) {
    FileLocation* entry = xfsp_list_entry(list, i);
    int32_t size = entry ? entry->stored_size() : 0;
    put_le32(p, static_cast<uint32_t>(size));
    if (size > 0) entry->store(p + 4);
    p += 4 + size;
  }
}

void xfsp_list_destruct(FileSpecList* list) { list_free(&list->entries); }

FileLocation* xfsp_list_entry(const FileSpecList* list, int32_t position) {
  if (!list) return nullptr;
  return static_cast<FileLocation*>(list_get(&list->entries, position));
}

// Takes over location in every case and deletes it when it cannot be stored, so callers must not
// touch it after an error. A null location counts as out of memory, which lets callers pass the
// result of a conversion or a constructor function unchecked.
ErrorCode xfsp_list_set_entry(FileSpecList* list, int32_t position, FileLocation* location) {
  if (!location) return ERR_OUT_OF_MEMORY;
  if (!list->entries.items && list_alloc(&list->entries) != 0) {
    delete location;
    return ERR_OUT_OF_MEMORY;
  }
  if (list_put(&list->entries, position, location) != 0) {
    delete location;
    return ERR_OUT_OF_MEMORY;
  }
  return 0;
}

ErrorCode xfsp_list_set_primary(FileSpecList* list, FileLocation* location) {
  return xfsp_list_set_entry(list, XFSP_KIND_ALIAS, location);
}

ErrorCode xfsp_list_set_primary_spec(FileSpecList* list, FileSpec* spec) {
  if (!list || !spec) return ERR_NULL_FILE_SPEC;
  return xfsp_list_set_primary(list, spec->make_location());
}

ErrorCode fsp_list_from_spec(FileSpecList* list, FileSpec* spec) {
  if (ErrorCode error = xfsp_list_set_primary_spec(list, spec)) return error;
  // The path entry is derived from the primary just stored. When the conversion gives null, the
  // error is returned but the primary stays in the list.
  return xfsp_list_set_entry(list, XFSP_KIND_PATH, xfsp_list_entry(list, XFSP_KIND_ALIAS)->convert(XFSP_KIND_PATH));
}

FileSpec* xfsp_list_get_spec(FileSpecList* list, int32_t* changed) {
  // The mark is handed out once: it is reset here even when the caller passes no pointer or no
  // spec can be made.
  if (changed) *changed = list->changed;
  list->changed = 0;
  if (FileLocation* primary = xfsp_list_entry(list, XFSP_KIND_ALIAS)) {
    if (FileSpec* spec = primary->make_disk_spec()) return spec;
  }
  // Without a usable primary, the path and then the foreign entry are tried, each through a
  // temporary alias that is deleted once its spec is made. The alias is not put into the list.
  for (int32_t kind : {XFSP_KIND_PATH, XFSP_KIND_FOREIGN}) {
    FileLocation* entry = xfsp_list_entry(list, kind);
    if (!entry) continue;
    FileLocation* alias = entry->convert(XFSP_KIND_ALIAS);
    if (!alias) continue;
    FileSpec* spec = alias->make_disk_spec();
    delete alias;
    if (spec) return spec;
  }
  return nullptr;
}

ErrorCode xfsp_list_display_text(const FileSpecList* list, char* buffer, int32_t size, int32_t mode) {
  FileLocation* primary = xfsp_list_entry(list, XFSP_KIND_ALIAS);
  // Without a primary the buffer is left untouched and the answer is still 0.
  if (!primary) return 0;
  return primary->display_text(buffer, size, mode);
}

FileLocation* xfsp_location_from_old_ref(const uint8_t* record, int32_t size, int32_t kind) {
  std::string path;
  // The four pieces are joined in the table's order, so the text at 139 comes before the one at
  // 134. Pieces beyond size are skipped, and each read stops at a zero or at the record's end. A
  // null record gives a location without text.
  for (int32_t offset : kOldTextOffsets) {
    if (!record || offset >= size) continue;
    const char* text = reinterpret_cast<const char*>(record + offset);
    path.append(text, strnlen(text, static_cast<size_t>(size - offset)));
  }
  return kind == XFSP_KIND_ALIAS ? alias_location(path) : path_location(path);
}

FileLocation* xfsp_foreign_from_old_ref(const uint8_t* record, int32_t size) {
  if (!record || size < kOldForeignSize) return nullptr;
  // These older records are little-endian, unlike the stored form that ForeignFileLocation::load
  // reads.
  uint16_t volume = get_le16(record);
  uint32_t folder_id = get_le32(record + 2);
  uint8_t name_length = record[kOldForeignNameLength];
  // With all three at zero the record holds no reference, so null is returned as for a record that
  // is too short.
  if (volume == 0 && folder_id == 0 && name_length == 0) return nullptr;
  auto* location = static_cast<ForeignFileLocation*>(xfsp_new_location(XFSP_KIND_FOREIGN));
  if (!location) return nullptr;
  location->volume = volume;
  location->folder_id = folder_id;
  const char* name = reinterpret_cast<const char*>(record + kOldForeignNameLength + 1);
  // The name is a length byte followed by its characters. The length is cut to leave room for the
  // terminator, which is already there because a new location's name is zeroed.
  size_t n = std::min<size_t>(name_length, ForeignFileLocation::kNameSize - 1);
  std::memcpy(location->name, name, strnlen(name, n));
  location->additional = get_le32(record + kOldForeignValue);
  return location;
}
