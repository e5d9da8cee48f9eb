// The baseline of the benchmarks' x_memcpy counters: one memcpy of the
// bytes an operation produces, timed in the same run as the operation.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

// Seconds for one memcpy of `bytes` bytes, the mean of a few hundred.
inline double bench_memcpy_seconds(size_t bytes) {
  std::vector<uint8_t> a(bytes, 1), b(bytes);
  const int reps = 200;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < reps; ++i) {
    std::memcpy(b.data(), a.data(), bytes);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / reps;
}
