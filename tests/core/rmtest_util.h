// Shared fixture of the record-store tests: a fresh folder per test, file
// specs by host path, records written and read as byte strings, and files
// read and written whole.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/fs.h"
#include "core/fspglue.h"
#include "core/mem32.h"
#include "core/record.h"
#include "core/rmdir.h"
#include "core/rmfmt.h"
#include "core/rmhnd.h"
#include "core/rmlru.h"
#include "core/version.h"
#include "platform/pmem.h"
#include "platform/ppath.h"

namespace rmtest {

namespace stdfs = std::filesystem;

using Bytes = std::vector<uint8_t>;

// The whole file in one read (empty when it cannot be opened): the files of
// compaction and fuzz tests run to megabytes, which a byte-by-byte stream
// copy takes seconds over under the sanitizers.
inline Bytes read_file(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  Bytes bytes(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

inline void write_file(const stdfs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A spec released at the end of the scope.
class Spec {
 public:
  explicit Spec(const stdfs::path& host) { fspglue_new_spec_from_path(ppath_from_host(host.string()).c_str(), &spec_); }
  ~Spec() { fspglue_free_spec(spec_); }
  Spec(const Spec&) = delete;
  Spec& operator=(const Spec&) = delete;
  operator SpecRoot*() const { return spec_; }

 private:
  SpecRoot* spec_ = nullptr;
};

// Writes a record from a byte string; the block goes to the cache on
// success. Returns the error.
inline ErrorCode put(RecordKey key, const std::string& data) {
  MemHandle block = mem32_new_copy(data.data(), static_cast<int32_t>(data.size()));
  ErrorCode error = record_write(key, block, static_cast<int32_t>(data.size()));
  if (error) {
    pmem_free(block);
  } else {
    record_release(key, 0);
  }
  return error;
}

// The record's bytes ("<missing>" when it does not exist, "<error N>" when
// it cannot be loaded).
inline std::string get(RecordKey key) {
  MemHandle block = record_load(key);
  if (!block) {
    ErrorCode error = record_last_error();
    return error ? "<error " + std::to_string(error) + ">" : "<missing>";
  }
  std::string data(static_cast<const char*>(pmem_address(block)), static_cast<size_t>(record_get_size(key)));
  record_release(key, 0);
  return data;
}

inline RecordDirEntry entry_of(RecordKey key) {
  RecordDirEntry entry{};
  rmdir_get_entry(key, &entry, nullptr);
  return entry;
}

// A store over a memory file holding the bytes; the bytes come back when it
// closes.
class MemoryStore {
 public:
  MemoryStore(const Bytes& bytes, int32_t slot, int32_t flags) : slot_(slot) {
    MemHandle block = mem32_new_copy(bytes.data(), static_cast<int32_t>(bytes.size()));
    spec_ = fspglue_new_memory_spec(block, static_cast<int32_t>(bytes.size()), 0);
    error_ = rmhnd_open_file(spec_, slot, flags, version_stamp_handler, VERSION_KIND_PIECE, 0);
    if (!error_) file_ = rmhnd_get_handle(slot);
  }
  ~MemoryStore() { close(); }
  MemoryStore(const MemoryStore&) = delete;
  MemoryStore& operator=(const MemoryStore&) = delete;

  ErrorCode error() const { return error_; }
  // Closes the store and hands back the file's bytes.
  Bytes close() {
    Bytes bytes;
    if (!spec_) return bytes;
    MemHandle block = 0;
    int32_t length = 0, capacity = 0;
    if (!error_) {
      rmhnd_close_file(slot_);
      fs_take_memory_block(file_, &block, &length);
    } else {
      fspglue_get_memory_block(spec_, &block, &length, &capacity);
    }
    if (block && length > 0) {
      const auto* data = static_cast<const uint8_t*>(pmem_address(block));
      bytes.assign(data, data + std::min<size_t>(static_cast<size_t>(length), pmem_size(block)));
    }
    if (block) pmem_free(block);
    fspglue_free_spec(spec_);
    spec_ = nullptr;
    return bytes;
  }

 private:
  int32_t slot_;
  SpecRoot* spec_ = nullptr;
  OpenFileRef file_{};
  ErrorCode error_ = 0;
};

// A store-test fixture: its own folder, fresh tables and a large budget;
// every store is closed at the end.
class StoreTest : public testing::Test {
 protected:
  void SetUp() override {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    dir_ = stdfs::path(std::getenv("KORVANA_HOME")) / "rm" / (std::string(info->test_suite_name()) + "." + info->name());
    stdfs::remove_all(dir_);
    stdfs::create_directories(dir_);
    fspglue_init_manager();
    fs_init_table();
    mem32_set_budget(uint64_t{1} << 32);
    ASSERT_EQ(record_init_cache(), 1);
    rmlru_set_limit(RMLRU_DEFAULT_LIMIT);
    record_set_last_error(0);
  }
  void TearDown() override {
    rmhnd_close_all();
    rmlru_set_limit(RMLRU_DEFAULT_LIMIT);
    stdfs::remove_all(dir_);
  }

  stdfs::path path(const std::string& name) const { return dir_ / name; }

  // Opens a piece store at the host path (a missing or empty file becomes a
  // new store when writable).
  ErrorCode open_store(const std::string& name, int32_t slot, int32_t flags = RMHND_OPEN_WRITABLE,
                       uint32_t kind = VERSION_KIND_PIECE) {
    Spec spec(path(name));
    return rmhnd_open_file(spec, slot, flags, version_stamp_handler, kind, 1);
  }

  stdfs::path dir_;
};

}  // namespace rmtest
