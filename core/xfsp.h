// File locations and location lists: how a course file refers to another
// file so that it can be found again from another machine, from a network
// path or from the other platform.
//
// A FileSpecList holds up to one location per kind at the position of its
// kind: 0 a plain path, 1 the primary alias (a path and its short
// drive-letter form), 2 a file of the other platform; other kinds are kept
// as unknown bytes and written back unchanged. Stored form (current):
//   u32 version 1, u32 count n, then n times u32 size s and s bytes
// (s = 0 for a missing entry). The older form is three entries of the same
// shape with no version or count. Words are little-endian; the numbers of a
// foreign location are big-endian.
//
// Invariants: loading never reads past the stored bytes (every size is
// checked against what remains); a list that fails to load keeps none of its
// entries; storing writes exactly xfsp_list_stored_size bytes.
#pragma once

#include <cstdint>
#include <string>

#include "core/errcode.h"
#include "core/list.h"
#include "platform/pmem.h"

class FileSpec;

// The stored-object interface; operations in the order of their slots.
class Serializable : public PtrListItem {
 public:
  virtual Serializable* clone() const { return nullptr; }       // slot 0
  virtual int32_t query(int32_t) { return 0; }                  // slot 1
  virtual ErrorCode load(const uint8_t* data, int32_t size) = 0;  // slot 2
  virtual int32_t stored_size() const = 0;                      // slot 3
  // Writes stored_size() bytes into a buffer at least that large.
  virtual void store(uint8_t* buffer) const = 0;                // slot 4
  virtual ErrorCode load_old(const uint8_t* data, int32_t size) = 0;  // slot 5
};

// A NUL-terminated text in a movable block; no block is the empty text.
// size_ counts the bytes in use with the terminating zero.
class HandleString final : public Serializable {
 public:
  HandleString() = default;
  ~HandleString() override;
  HandleString(const HandleString&) = delete;
  HandleString& operator=(const HandleString&) = delete;

  Serializable* clone() const override;
  // Refuses with 8004 a text with no terminating zero within size bytes.
  ErrorCode load(const uint8_t* data, int32_t size) override;
  int32_t stored_size() const override;  // length + 1
  void store(uint8_t* buffer) const override;  // nothing for no text
  ErrorCode load_old(const uint8_t* data, int32_t size) override;

  ErrorCode set(const char* text);  // null: the empty string; 8 when out of memory
  ErrorCode set(const char* text, size_t length);
  ErrorCode assign(const HandleString& other);
  void free();
  // Makes a one-byte block when there is none, zeroes the block's last byte
  // and returns its address; nested with unlock.
  char* lock();
  void unlock();
  bool has_text() const;
  int32_t length() const;
  // Appends the first n - 1 characters of text; 8 while locked or out of memory.
  ErrorCode append(const char* text, int32_t n);
  // Replaces *length characters from start by text; *length becomes the new
  // text's length and *difference the change of the string's length.
  ErrorCode replace(int32_t start, int32_t* length, const char* text, int32_t* difference);
  // Same object, or equal texts without regard to case; a null other is the
  // empty string.
  bool equal(const HandleString* other) const;
  std::string text() const;

 private:
  MemHandle block_ = 0;
  char* locked_ = nullptr;
  int32_t size_ = 0;
};

// Location kinds, which are also the positions in a list.
constexpr int32_t XFSP_KIND_PATH = 0;
constexpr int32_t XFSP_KIND_ALIAS = 1;
constexpr int32_t XFSP_KIND_FOREIGN = 2;

class FileLocation : public Serializable {
 public:
  virtual ErrorCode clear();                                  // slot 6
  virtual HandleString* path() { return &path_; }             // slot 7
  virtual FileLocation* convert(int32_t kind) const;          // slot 8
  virtual ErrorCode display_text(char* buffer, int32_t size, int32_t mode) const;  // slot 9
  virtual FileSpec* make_disk_spec() const { return nullptr; }  // slot 10
  virtual HandleString* alternate_path() { return &path_; }   // slot 11

 protected:
  HandleString path_;
};

class PathFileLocation final : public FileLocation {
 public:
  Serializable* clone() const override;
  ErrorCode load(const uint8_t* data, int32_t size) override;
  int32_t stored_size() const override;  // 0 for an empty path
  void store(uint8_t* buffer) const override;
  ErrorCode load_old(const uint8_t* data, int32_t size) override;
  FileLocation* convert(int32_t kind) const override;
  ErrorCode display_text(char* buffer, int32_t size, int32_t mode) const override;
  FileSpec* make_disk_spec() const override;
};

class AliasFileLocation final : public FileLocation {
 public:
  Serializable* clone() const override;
  // u32 primary size p, p bytes, u32 secondary size q, q bytes (a single
  // zero byte when q is 0). 5000 when p exceeds the entry, 8004 when the
  // secondary runs past it.
  ErrorCode load(const uint8_t* data, int32_t size) override;
  int32_t stored_size() const override;  // 0 without primary text
  void store(uint8_t* buffer) const override;
  ErrorCode load_old(const uint8_t* data, int32_t size) override;  // the primary text alone
  ErrorCode clear() override;
  FileLocation* convert(int32_t kind) const override;
  ErrorCode display_text(char* buffer, int32_t size, int32_t mode) const override;
  FileSpec* make_disk_spec() const override;
  HandleString* alternate_path() override { return &secondary_; }
  HandleString* secondary() { return &secondary_; }

 private:
  HandleString secondary_;
};

class ForeignFileLocation final : public FileLocation {
 public:
  static constexpr int32_t kNameSize = 64;  // 63 characters and a zero
  static constexpr int32_t kReferenceSize = 76;

  Serializable* clone() const override;
  ErrorCode load(const uint8_t* data, int32_t size) override;
  int32_t stored_size() const override;
  void store(uint8_t* buffer) const override;
  ErrorCode load_old(const uint8_t* data, int32_t size) override;
  ErrorCode clear() override;
  FileLocation* convert(int32_t kind) const override;
  ErrorCode display_text(char* buffer, int32_t size, int32_t mode) const override;
  // The path text of this platform: "Volume:Folder:File" gives
  // "\\Volume\Folder\File"; without text, the name.
  std::string converted_text() const;
  // Sets the path from a path of this platform ("C:\docs\a.txt" gives
  // "docs:a.txt").
  ErrorCode set_from_path(const std::string& path);

  uint32_t additional = 0;
  uint16_t volume = 0;
  uint32_t folder_id = 0;
  char name[kNameSize] = {};
};

class UnknownFileLocation final : public FileLocation {
 public:
  ~UnknownFileLocation() override;
  Serializable* clone() const override;
  ErrorCode load(const uint8_t* data, int32_t size) override;
  int32_t stored_size() const override;
  void store(uint8_t* buffer) const override;
  ErrorCode load_old(const uint8_t* data, int32_t size) override;
  ErrorCode clear() override;
  FileLocation* convert(int32_t) const override { return nullptr; }
  ErrorCode display_text(char* buffer, int32_t size, int32_t mode) const override;

 private:
  MemHandle bytes_ = 0;
  int32_t count_ = 0;
};

class FileSpecList final : public Serializable {
 public:
  FileSpecList();
  ~FileSpecList() override;
  FileSpecList(const FileSpecList&) = delete;
  FileSpecList& operator=(const FileSpecList&) = delete;

  Serializable* clone() const override;
  ErrorCode load(const uint8_t* data, int32_t size) override;      // xfsp_list_load
  int32_t stored_size() const override;                            // xfsp_list_stored_size
  void store(uint8_t* buffer) const override;                      // xfsp_list_store
  ErrorCode load_old(const uint8_t* data, int32_t size) override;  // xfsp_list_load_old

  PtrList entries;
  int32_t changed = 0;  // 1 after loading the older form
};

// A new location of the kind (other kinds: unknown), cleared; none when out
// of memory.
FileLocation* xfsp_new_location(int32_t kind);

void xfsp_list_clear(FileSpecList* list);
// Loads a stored list, telling the older form from the current one; the list
// is emptied first and left empty when loading fails. 8004 for sizes beyond
// the stored bytes (a list shorter than its 8-byte header included), 8 when
// a location cannot be made, else the error of the entry that failed.
ErrorCode xfsp_list_load(FileSpecList* list, const uint8_t* data, int32_t size);
ErrorCode xfsp_list_load_old(FileSpecList* list, const uint8_t* data, int32_t size);
int32_t xfsp_list_stored_size(const FileSpecList* list);
void xfsp_list_store(const FileSpecList* list, uint8_t* buffer);
void xfsp_list_destruct(FileSpecList* list);

FileLocation* xfsp_list_entry(const FileSpecList* list, int32_t position);
// Puts the location at the position, destroying one that was there; 8 when
// the position stays empty (a null location, or no room).
ErrorCode xfsp_list_set_entry(FileSpecList* list, int32_t position, FileLocation* location);
ErrorCode xfsp_list_set_primary(FileSpecList* list, FileLocation* location);
// Entry 1 becomes the file spec's location record.
ErrorCode xfsp_list_set_primary_spec(FileSpecList* list, FileSpec* spec);
// Entry 1 as above and entry 0 its conversion to a path.
ErrorCode fsp_list_from_spec(FileSpecList* list, FileSpec* spec);
// Hands out the changed flag and clears it; a new disk spec from entry 1,
// else entry 0 as an alias, else entry 2 as an alias; none when no entry
// yields one.
FileSpec* xfsp_list_get_spec(FileSpecList* list, int32_t* changed);
// The display text of entry 1; nothing is written when there is none.
ErrorCode xfsp_list_display_text(const FileSpecList* list, char* buffer, int32_t size, int32_t mode);

// Locations made from the records of older files. The path is the four
// texts at offsets 0, 4, 139 and 134 of the record joined in this order, each
// ending at its zero or at the record's end; kind 0 gives a path location,
// kind 1 an alias whose primary is the path. None when out of memory.
FileLocation* xfsp_location_from_old_ref(const uint8_t* record, int32_t size, int32_t kind);
// A foreign location from a 74-byte file reference of the other platform
// (u16 volume at 0, u32 folder id at 2, name length at 6 and up to 63
// characters after it, u32 at 70); none for a shorter record or when volume,
// folder id and name length are all 0.
FileLocation* xfsp_foreign_from_old_ref(const uint8_t* record, int32_t size);
