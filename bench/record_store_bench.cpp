// The record store against the disk: 60,000 records of 64 bytes to 4 KB
// written through into one store and saved, then read back through a cold
// record cache; beside it the same bytes written by a plain sequential file
// write with one flush, and read back sequentially. The counter "x_plain"
// is the store's time over the plain file's for the same work.
//
// Growth: a store of 6,000 and one of 60,000 such records (written through,
// not saved), every second record rewritten twice with new sizes, so that
// the file fills with holes. "us_per_record" is the processor time of one
// rewrite ("wall_us_per_record" the time on the clock, which the disk's
// load sways); "x_small" (on the large store) is its per-record cost over
// the small store's, which must stay within 1.5.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <map>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_hooks.h"
#include "core/fs.h"
#include "core/fspglue.h"
#include "core/mem32.h"
#include "core/record.h"
#include "core/rmhnd.h"
#include "core/rmlru.h"
#include "core/version.h"
#include "platform/ppath.h"

namespace {

namespace stdfs = std::filesystem;

constexpr int kRecords = 60000;
constexpr int32_t kSlot = 1;

struct Setup {
  stdfs::path folder;
  std::vector<int32_t> sizes;
  std::vector<uint8_t> bytes;  // the data of every record, end to end
  int64_t total = 0;
  double plain_write = 0;
  double plain_read = 0;

  Setup() {
    std::random_device seed;
    folder = stdfs::temp_directory_path() / ("korvana-bench-" + std::to_string(seed()));
    stdfs::create_directories(folder);
    fspglue_init_manager();
    fs_init_table();
    mem32_set_budget(uint64_t{1} << 34);
    record_init_cache();
    std::mt19937 random(1996);
    for (int i = 0; i < kRecords; ++i) {
      sizes.push_back(64 + static_cast<int32_t>(random() % (4096 - 64 + 1)));
      total += sizes.back();
    }
    bytes.resize(static_cast<size_t>(total));
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(random());
  }
  ~Setup() {
    rmhnd_close_all();
    std::error_code ignored;
    stdfs::remove_all(folder, ignored);
  }
  SpecRoot* spec(const std::string& name) const {
    SpecRoot* out = nullptr;
    fspglue_new_spec_from_path(ppath_from_host((folder / name).string()).c_str(), &out);
    return out;
  }
};

Setup& setup() {
  static Setup instance;
  return instance;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PlainWriteAndFlush(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) {
    stdfs::remove(s.folder / "plain.bin");
    SpecRoot* spec = s.spec("plain.bin");
    fs_create_file(spec);
    OpenFileRef file = fs_open_file(spec, FS_MODE_READ_WRITE);
    auto start = std::chrono::steady_clock::now();
    int64_t at = 0;
    for (int i = 0; i < kRecords; ++i) {
      fs_write_at(file, s.bytes.data() + at, s.sizes[static_cast<size_t>(i)], FS_FROM_START, static_cast<int32_t>(at));
      at += s.sizes[static_cast<size_t>(i)];
    }
    fs_flush(file);
    s.plain_write = seconds_since(start);
    state.SetIterationTime(s.plain_write);
    fs_close_file(file);
    fspglue_free_spec(spec);
  }
  state.SetBytesProcessed(s.total);
}

void BM_PlainRead(benchmark::State& state) {
  Setup& s = setup();
  std::vector<uint8_t> buffer(4096);
  for (auto _ : state) {
    SpecRoot* spec = s.spec("plain.bin");
    OpenFileRef file = fs_open_file(spec, FS_MODE_READ);
    auto start = std::chrono::steady_clock::now();
    int64_t at = 0;
    uint64_t sum = 0;
    for (int i = 0; i < kRecords; ++i) {
      fs_read_at(file, buffer.data(), s.sizes[static_cast<size_t>(i)], FS_FROM_START, static_cast<int32_t>(at));
      sum += buffer[0];
      at += s.sizes[static_cast<size_t>(i)];
    }
    benchmark::DoNotOptimize(sum);
    s.plain_read = seconds_since(start);
    state.SetIterationTime(s.plain_read);
    fs_close_file(file);
    fspglue_free_spec(spec);
  }
  state.SetBytesProcessed(s.total);
}

void BM_StoreWriteAndSave(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) {
    rmhnd_close_file(kSlot);
    stdfs::remove(s.folder / "store.kv3");
    SpecRoot* spec = s.spec("store.kv3");
    auto start = std::chrono::steady_clock::now();
    ErrorCode error = rmhnd_open_file(spec, kSlot, RMHND_OPEN_WRITABLE | RMHND_OPEN_WRITE_THROUGH,
                                      version_stamp_handler, VERSION_KIND_PIECE, 1);
    int64_t at = 0;
    for (int i = 0; i < kRecords && !error; ++i) {
      int32_t size = s.sizes[static_cast<size_t>(i)];
      MemHandle block = mem32_new_copy(s.bytes.data() + at, size);
      RecordKey key = rmfmt_key(kSlot, static_cast<uint32_t>(i + 1));
      error = record_write(key, block, size);
      record_release(key, 0);
      at += size;
    }
    if (!error) error = rmhnd_flush(kSlot, 0);
    double elapsed = seconds_since(start);
    state.SetIterationTime(elapsed);
    fspglue_free_spec(spec);
    if (error) state.SkipWithError(("store error " + std::to_string(error)).c_str());
    if (s.plain_write > 0) state.counters["x_plain"] = elapsed / s.plain_write;
  }
  state.SetBytesProcessed(s.total);
}

void BM_StoreColdReadAndSave(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) {
    rmlru_evict_all();
    auto start = std::chrono::steady_clock::now();
    uint64_t sum = 0;
    bool ok = true;
    for (int i = 0; i < kRecords; ++i) {
      RecordKey key = rmfmt_key(kSlot, static_cast<uint32_t>(i + 1));
      MemHandle block = record_load(key);
      if (!block) {
        ok = false;
        break;
      }
      sum += static_cast<const uint8_t*>(pmem_address(block))[0];
      record_release(key, 0);
    }
    ErrorCode error = rmhnd_flush(kSlot, 0);
    benchmark::DoNotOptimize(sum);
    double elapsed = seconds_since(start);
    state.SetIterationTime(elapsed);
    if (!ok || error) state.SkipWithError("a record could not be read back");
    if (s.plain_read > 0) state.counters["x_plain"] = elapsed / s.plain_read;
  }
  state.SetBytesProcessed(s.total);
}

std::map<int64_t, double> g_rewrite_cost;  // per record, by store size

void BM_RewriteHalfTwice(benchmark::State& state) {
  Setup& s = setup();
  const int records = static_cast<int>(state.range(0));
  std::mt19937 random(2718);
  for (auto _ : state) {
    rmhnd_close_file(kSlot);
    stdfs::remove(s.folder / "rewrite.kv3");
    SpecRoot* spec = s.spec("rewrite.kv3");
    ErrorCode error = rmhnd_open_file(spec, kSlot, RMHND_OPEN_WRITABLE | RMHND_OPEN_WRITE_THROUGH,
                                      version_stamp_handler, VERSION_KIND_PIECE, 1);
    fspglue_free_spec(spec);
    auto write = [&](int i, int32_t size) {
      MemHandle block = mem32_new_copy(s.bytes.data(), size);
      RecordKey key = rmfmt_key(kSlot, static_cast<uint32_t>(i + 1));
      if (!error) error = record_write(key, block, size);
      record_release(key, 0);
    };
    for (int i = 0; i < records; ++i) write(i, s.sizes[static_cast<size_t>(i % kRecords)]);
    // The records written so far reach the disk before the clock starts, so
    // that the host's write-back of them is not counted against the rewrites.
    fs_flush(rmhnd_get_handle(kSlot));
    auto start = std::chrono::steady_clock::now();
    std::clock_t cpu_start = std::clock();
    for (int pass = 0; pass < 2; ++pass) {
      for (int i = 0; i < records; i += 2) write(i, 64 + static_cast<int32_t>(random() % (4096 - 64 + 1)));
    }
    double cpu = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
    double elapsed = seconds_since(start);
    state.SetIterationTime(elapsed);
    if (error) state.SkipWithError(("store error " + std::to_string(error)).c_str());
    // Per record (half the records, rewritten twice), in processor time:
    // the disk's own speed, shared with whatever else runs, is not the
    // store's.
    double per_record = cpu / records * 1e6;
    g_rewrite_cost[records] = per_record;
    state.counters["us_per_record"] = per_record;
    state.counters["wall_us_per_record"] = elapsed / records * 1e6;
    state.counters["holes"] = rmhnd_slot(kSlot) ? rmhnd_slot(kSlot)->hole_count : 0;
    if (g_rewrite_cost.size() > 1 && records > g_rewrite_cost.begin()->first) {
      state.counters["x_small"] = per_record / g_rewrite_cost.begin()->second;
    }
    rmhnd_close_file(kSlot);
  }
}

}  // namespace

// The plain file first: the store's ratios are taken against it.
BENCHMARK(BM_PlainWriteAndFlush)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreWriteAndSave)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRead)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreColdReadAndSave)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RewriteHalfTwice)->Arg(6000)->Arg(60000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
