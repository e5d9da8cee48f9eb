// Saving the user records of a run: a run whose modules hold 1 MB of their
// own records (256 records of 4 KB, every one changed since the last save)
// is saved with ex_save_records(1): the modules' blocks, record 1 with its
// stamp, and the flush of the store to disk. The store writes records
// through, so the timed work is the modules' writing of their records and
// the save ("save_ms" the save alone). Beside it the same bytes are written
// by a plain sequential file write with one flush. The counter "x_plain" is
// the run's time over the plain write's, which must stay within 1.5.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_hooks.h"
#include "bench_store.h"
#include "core/fs.h"
#include "core/fspglue.h"
#include "engine/ex.h"
#include "engine/exrec.h"
#include "engine/task.h"

namespace {

namespace stdfs = std::filesystem;

constexpr int32_t kExsaveRecords = 256;
constexpr int32_t kExsaveRecordSize = 4096;

struct ExsaveSetup {
  BenchStore store{"exsave"};
  std::vector<uint8_t> bytes;
  double plain = 0;

  ExsaveSetup() {
    task_init();
    std::mt19937 random(1991);
    bytes.resize(static_cast<size_t>(kExsaveRecords) * kExsaveRecordSize);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  }
  ~ExsaveSetup() {
    ex_stop_run();
    task_free();
  }
  SpecRoot* spec(const std::string& name) const { return store.spec(name); }
};

ExsaveSetup& exsave_setup() {
  static ExsaveSetup instance;
  return instance;
}


void BM_PlainWriteAndFlush(benchmark::State& state) {
  ExsaveSetup& s = exsave_setup();
  for (auto _ : state) {
    stdfs::remove(s.store.folder() / "plain.bin");
    SpecRoot* spec = s.spec("plain.bin");
    fs_create_file(spec);
    OpenFileRef file = fs_open_file(spec, FS_MODE_READ_WRITE);
    auto start = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < kExsaveRecords; ++i) {
      fs_write_at(file, s.bytes.data() + static_cast<size_t>(i) * kExsaveRecordSize, kExsaveRecordSize, FS_FROM_START,
                  i * kExsaveRecordSize);
    }
    fs_flush(file);
    s.plain = bench_seconds_since(start);
    state.SetIterationTime(s.plain);
    fs_close_file(file);
    fspglue_free_spec(spec);
  }
  state.SetBytesProcessed(static_cast<int64_t>(s.bytes.size()));
}

void BM_SaveRecordsOfARun(benchmark::State& state) {
  ExsaveSetup& s = exsave_setup();
  SpecRoot* spec = s.spec("run.rec");
  ErrorCode error = ex_create_records(spec);
  uint8_t round = 0;
  for (auto _ : state) {
    // The modules change every record of theirs between two saves; the
    // store writes them through, so their writing is timed with the save.
    ++round;
    auto start = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < kExsaveRecords && !error; ++i) {
      uint8_t* record = s.bytes.data() + static_cast<size_t>(i) * kExsaveRecordSize;
      record[0] = round;
      error = exrec_write(2 + i, record, kExsaveRecordSize);
    }
    const auto saving = std::chrono::steady_clock::now();
    if (!error) error = ex_save_records(1);
    const double elapsed = bench_seconds_since(start);
    state.SetIterationTime(elapsed);
    if (error) {
      state.SkipWithError(("save error " + std::to_string(error)).c_str());
      break;
    }
    state.counters["save_ms"] = bench_seconds_since(saving) * 1000;
    if (s.plain > 0) state.counters["x_plain"] = elapsed / s.plain;
  }
  ex_stop_run();
  fspglue_free_spec(spec);
  state.SetBytesProcessed(static_cast<int64_t>(s.bytes.size()));
}

BENCHMARK(BM_PlainWriteAndFlush)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveRecordsOfARun)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
