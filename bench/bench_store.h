// What the benchmarks that work on pieces share: the file layer, the record
// cache and the world table set up once per program, a temporary folder for
// their files, and opening a fresh piece in it. Everything is taken down
// and the folder removed when the program ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>

#include "core/fs.h"
#include "core/fspglue.h"
#include "core/mem32.h"
#include "core/ndworld.h"
#include "core/record.h"
#include "core/rmhnd.h"
#include "core/version.h"
#include "platform/ppath.h"

// Seconds on the steady clock since start.
inline double bench_seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class BenchStore {
 public:
  explicit BenchStore(const std::string& tag) {
    std::random_device seed;
    folder_ = std::filesystem::temp_directory_path() / ("korvana-" + tag + "-bench-" + std::to_string(seed()));
    std::filesystem::create_directories(folder_);
    fspglue_init_manager();
    fs_init_table();
    mem32_set_budget(uint64_t{1} << 32);
    record_init_cache();
    ndworld_alloc_table();
  }
  ~BenchStore() {
    ndworld_free_table();
    rmhnd_close_all();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  BenchStore(const BenchStore&) = delete;
  BenchStore& operator=(const BenchStore&) = delete;

  const std::filesystem::path& folder() const { return folder_; }

  // A new file name of that name in the folder; the caller frees it.
  SpecRoot* spec(const std::string& file_name) const {
    SpecRoot* out = nullptr;
    fspglue_new_spec_from_path(ppath_from_host((folder_ / file_name).string()).c_str(), &out);
    return out;
  }

  // A new piece in the world, in a file of that name in the folder.
  ErrorCode open_piece(int32_t world, const char* file_name) const {
    SpecRoot* spec = this->spec(file_name);
    ErrorCode error = ndworld_open_file(world, spec, version_stamp_handler, VERSION_KIND_PIECE);
    fspglue_free_spec(spec);
    return error;
  }

 private:
  std::filesystem::path folder_;
};
