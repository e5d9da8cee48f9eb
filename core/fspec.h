// File specs: names of files that are not open. A disk spec keeps a
// Windows-form path split into drive, folder, name and extension; a memory
// spec names a file held in a movable block. Code outside the file-spec family
// reaches them through the fspglue_ entry points.
//
// Invariants of a DiskFileSpec, after every operation:
// - the path is drive, folder and name put back together: the drive ("X:",
//   flag 1) is the first drive_length characters; drive and folder together
//   (flag 2, final separator included) are the first folder_length; the name
//   (flag 4) is name_length characters from name_offset and ends the path;
// - flag 8 says the name has an extension;
// - paths are shorter than 32768 characters, so the 16-bit fields hold them.
// Specs are released only through the manager (fspmgr_release_spec), which
// knows their concrete kind: the family has no virtual destructor.
#pragma once

#include <cstdint>
#include <string>

#include "core/errcode.h"
#include "core/xfsp.h"
#include "platform/pmem.h"

constexpr int32_t FSPEC_KIND_BASE = 1;
constexpr int32_t FSPEC_KIND_MEMORY = 2;
constexpr int32_t FSPEC_KIND_DISK = 5;

// DiskFileSpec flags.
constexpr uint8_t FSPEC_HAS_DRIVE = 1;
constexpr uint8_t FSPEC_HAS_FOLDER = 2;
constexpr uint8_t FSPEC_HAS_NAME = 4;
constexpr uint8_t FSPEC_HAS_EXTENSION = 8;

// Size of the folder block handed out by FileSpec::folder_block: a full
// path of the system and its zero.
constexpr int32_t FSPEC_FOLDER_BLOCK_SIZE = 261;

// Display modes.
constexpr int32_t FSPEC_DISPLAY_NAME = 0;
constexpr int32_t FSPEC_DISPLAY_MENU_PATH = 1;  // host form, shortened, '&' doubled

class SpecRoot {
 public:
  virtual void reset() = 0;                                                    // slot 0
  virtual int32_t kind() const = 0;                                            // slot 1
  virtual ErrorCode display_name(char* buffer, int32_t size, int32_t mode) = 0;  // slot 2

 protected:
  SpecRoot() = default;
  ~SpecRoot() = default;
};

class FileSpec : public SpecRoot {
 public:
  int32_t kind() const override { return FSPEC_KIND_BASE; }
  virtual ErrorCode set_temporary_file() = 0;                                 // slot 3
  virtual HandleString* path_string() { return &path_; }                      // slot 4
  virtual ErrorCode set_from_list(FileSpecList* list, int32_t* changed) = 0;  // slot 5
  virtual ErrorCode set_folder_block(MemHandle block);                        // slot 6
  virtual ErrorCode set_folder(const char* path) = 0;                         // slot 7
  virtual ErrorCode folder_block(MemHandle* out, int32_t* size);              // slot 8
  virtual ErrorCode get_folder(char* buffer, int32_t size) = 0;               // slot 9
  virtual ErrorCode get_drive_root(char* buffer, int32_t size) = 0;           // slot 10
  virtual ErrorCode set_name(const char* name) = 0;                           // slot 11
  virtual ErrorCode get_name(char* buffer, int32_t size) = 0;                 // slot 12
  virtual ErrorCode get_base_name(char* buffer, int32_t size);                // slot 13
  virtual ErrorCode set_extension(const char* extension);                     // slot 14
  virtual ErrorCode get_extension(char* buffer, int32_t size);                // slot 15
  virtual int32_t same_file(FileSpec* other) = 0;                             // slot 16
  virtual int32_t same_folder(FileSpec* other) = 0;                           // slot 17
  virtual int32_t same_name(FileSpec* other) = 0;                             // slot 18
  virtual int32_t same_extension(FileSpec* other) = 0;                        // slot 19
  virtual int32_t reserved() = 0;                                             // slot 20
  virtual ErrorCode resolve_relative_folder(FileSpec* other) = 0;             // slot 21
  virtual ErrorCode free_space(uint32_t* clusters, uint32_t* sectors_per_cluster,
                               uint32_t* bytes_per_sector) = 0;               // slot 22
  virtual FileLocation* make_location() = 0;                                  // slot 23

 protected:
  FileSpec() = default;
  ~FileSpec() = default;
  HandleString path_;
};

class DiskFileSpec final : public FileSpec {
 public:
  DiskFileSpec() { reset(); }
  ~DiskFileSpec() = default;
  DiskFileSpec(const DiskFileSpec&) = delete;
  DiskFileSpec& operator=(const DiskFileSpec&) = delete;

  void reset() override;
  int32_t kind() const override { return FSPEC_KIND_DISK; }
  ErrorCode display_name(char* buffer, int32_t size, int32_t mode) override;

  ErrorCode set_temporary_file() override;
  ErrorCode set_from_list(FileSpecList* list, int32_t* changed) override;
  ErrorCode set_folder(const char* path) override;
  ErrorCode get_folder(char* buffer, int32_t size) override;
  ErrorCode get_drive_root(char* buffer, int32_t size) override;
  ErrorCode set_name(const char* name) override;
  ErrorCode get_name(char* buffer, int32_t size) override;
  ErrorCode set_extension(const char* extension) override;
  int32_t same_file(FileSpec* other) override;
  int32_t same_folder(FileSpec* other) override;
  int32_t same_name(FileSpec* other) override;
  int32_t same_extension(FileSpec* other) override;
  int32_t reserved() override { return 0; }
  ErrorCode resolve_relative_folder(FileSpec* other) override;
  ErrorCode free_space(uint32_t* clusters, uint32_t* sectors_per_cluster, uint32_t* bytes_per_sector) override;
  FileLocation* make_location() override;

  // Takes a full path apart, then maps a mapped drive to its network path
  // and expands short names as the options say.
  ErrorCode set_full_path(const char* path);
  // Replaces the path text as it stands, without taking it apart.
  ErrorCode set_raw_path(const char* path);
  // Copies every field; the path gets its own block.
  ErrorCode copy_from(const DiskFileSpec& other);
  // A network path on a mapped drive becomes its drive-letter path; turns
  // the network option off.
  ErrorCode to_drive_letter_form();
  // Converts the path component by component to the long (on-disk) or the
  // short names; the path stays as it was when a component is not found.
  ErrorCode convert_names(bool to_long);
  // 1 when the name is no longer than its volume's longest name (or there is
  // no name), 0 otherwise or when the volume cannot be asked.
  int32_t name_fits_volume();
  // Length of the network root ("\\server\share\") at the start of the path;
  // 0 with a drive letter or for any other path.
  int32_t root_length() const;
  std::string path_text() const { return path_.text(); }

  uint8_t flags = 0;
  int16_t drive_length = 0;
  int16_t folder_length = 0;
  int16_t name_offset = 0;
  int16_t name_length = 0;
  uint32_t option_word = 0;
  uint32_t network_option = 1;
  uint32_t long_name_option = 1;

 private:
  // Steps of taking a path apart: the parts are found and the path is put
  // back together; options stay.
  ErrorCode parse(const std::string& text);
  ErrorCode map_to_network();
  std::string folder_text() const;
  std::string name_text() const;
};

class MemoryFileSpec final : public SpecRoot {
 public:
  MemoryFileSpec() = default;
  ~MemoryFileSpec() = default;

  void reset() override;
  int32_t kind() const override { return FSPEC_KIND_MEMORY; }
  ErrorCode display_name(char* buffer, int32_t size, int32_t mode) override;

  // The file spec does not own the block: whoever takes the file's bytes frees it.
  MemHandle block = 0;
  int32_t length = 0;
  int32_t capacity = 0;
};

// Shortens a path to fit room characters (see fspec.cpp); exposed for tests
// of the display texts.
std::string fspec_shorten_path(const std::string& path, int32_t room);
