// The cost of filling one 16384-byte wave-output buffer, from stored PCM
// chunks and from MACE 3:1 data, each as a ratio to a memcpy of 16384 bytes
// (x_pcm at most 2, x_mace3 at most 8 is the aim).
//
// Each service call refills exactly one buffer: the bench's device lets one
// more buffer's bytes be played before each call and throws the bytes away.
// The stored data is read from 65536-byte chunks, as the sound module reads
// a piece's data chunks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/task.h"
#include "media/waveout.h"
#include "platform/pmem.h"
#include "platform/pwaveout.h"

namespace {

constexpr int32_t kBufferBytes = 16384;
constexpr int32_t kChunkBytes = 65536;
constexpr int32_t kDataBytes = 8 * kChunkBytes;
constexpr int32_t kFillsPerRound = 256;
constexpr int32_t kRounds = 20;

struct WaveoutBenchDevice {
  uint64_t queued = 0;
  uint64_t allowed = 0;
};
WaveoutBenchDevice g_waveout_bench;

int32_t waveout_bench_count() { return 1; }
int32_t waveout_bench_open(const PWaveFormat&) {
  g_waveout_bench = WaveoutBenchDevice{};
  return 0;
}
void waveout_bench_close() {}
int32_t waveout_bench_queue(const uint8_t*, uint32_t length) {
  g_waveout_bench.queued += length;
  return 0;
}
uint64_t waveout_bench_played() { return std::min(g_waveout_bench.queued, g_waveout_bench.allowed); }
void waveout_bench_clear() { g_waveout_bench.allowed = g_waveout_bench.queued; }
int32_t waveout_bench_rate(uint32_t) { return PWAVEOUT_NOT_SUPPORTED; }

const PWaveOutBackend kWaveoutBenchBackend = {
    "bench", waveout_bench_count, waveout_bench_open,  waveout_bench_close,
    waveout_bench_queue, waveout_bench_played, waveout_bench_clear, waveout_bench_rate,
};

// The stored data, in chunks.
std::vector<std::vector<uint8_t>> g_waveout_bench_chunks;

int32_t waveout_bench_reader(int32_t offset, int32_t count, void* destination) {
  auto* out = static_cast<uint8_t*>(destination);
  while (count > 0) {
    const auto& chunk = g_waveout_bench_chunks[static_cast<size_t>(offset / kChunkBytes)];
    const int32_t at = offset % kChunkBytes;
    const int32_t piece = std::min(count, static_cast<int32_t>(chunk.size()) - at);
    std::memcpy(out, chunk.data() + at, static_cast<size_t>(piece));
    out += piece;
    offset += piece;
    count -= piece;
  }
  return 1;
}

MemHandle waveout_bench_header(uint8_t format, uint8_t mace) {
  const MemHandle block = pmem_alloc(48, PMEM_MOVABLE | PMEM_ZEROINIT);
  auto* b = static_cast<uint8_t*>(pmem_lock(block));
  const uint16_t kind = 3;
  const int32_t chunk = kChunkBytes;
  const int32_t length = kDataBytes;
  std::memcpy(b, &kind, 2);
  std::memcpy(b + 2, &chunk, 4);
  std::memcpy(b + 6, &length, 4);
  b[20] = format;
  b[21] = mace;
  b[24] = 1;   // mono
  b[25] = 8;   // bits
  b[26] = 8;
  b[27] = 6;   // 22050 Hz
  pmem_unlock(block);
  return block;
}

// Seconds per buffer fill of the best round; a buffer holds filled bytes.
double waveout_bench_fill(uint8_t format, uint8_t mace, uint64_t filled) {
  if (waveout_start(waveout_bench_header(format, mace), 48, -1, 0x10000) != 0) return 0;
  double best = std::numeric_limits<double>::max();
  for (int32_t round = 0; round < kRounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < kFillsPerRound; ++i) {
      g_waveout_bench.allowed += filled;
      waveout_service();
    }
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                              kFillsPerRound);
  }
  waveout_stop(1);
  return best;
}

double waveout_bench_memcpy() {
  std::vector<uint8_t> a(kBufferBytes, 1), b(kBufferBytes);
  double best = std::numeric_limits<double>::max();
  for (int32_t round = 0; round < kRounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < kFillsPerRound; ++i) {
      a[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
      std::memcpy(b.data(), a.data(), kBufferBytes);
      benchmark::DoNotOptimize(b.data());
    }
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                              kFillsPerRound);
  }
  return best;
}

void BM_WaveoutFillRatios(benchmark::State& state) {
  task_init();
  pwaveout_set_backend(&kWaveoutBenchBackend);
  waveout_set_reader(waveout_bench_reader);
  g_waveout_bench_chunks.assign(kDataBytes / kChunkBytes, std::vector<uint8_t>(kChunkBytes));
  uint32_t seed = 1;
  for (auto& chunk : g_waveout_bench_chunks) {
    for (uint8_t& byte : chunk) {
      seed = seed * 1103515245u + 12345u;
      byte = static_cast<uint8_t>(seed >> 16);
    }
  }
  waveout_init();
  double copy = 0, pcm = 0, mace3 = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    copy = waveout_bench_memcpy();
    pcm = waveout_bench_fill(1, 0, kBufferBytes);
    // Whole groups of 2 input bytes (6 samples): 16380 bytes.
    mace3 = waveout_bench_fill(3, 1, kBufferBytes / 6 * 6);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  waveout_shutdown();
  waveout_set_reader(nullptr);
  pwaveout_set_backend(nullptr);
  task_free();
  state.counters["ns_memcpy"] = copy * 1e9;
  state.counters["ns_pcm"] = pcm * 1e9;
  state.counters["ns_mace3"] = mace3 * 1e9;
  state.counters["x_pcm"] = copy > 0 ? pcm / copy : 0;
  state.counters["x_mace3"] = copy > 0 ? mace3 / copy : 0;
}
BENCHMARK(BM_WaveoutFillRatios)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
