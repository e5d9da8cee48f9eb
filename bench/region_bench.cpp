// Regions at growing sizes: making a region of n update rectangles (the
// clip region of an update list), and combining two such regions in every
// mode, for n = 100, 400 and 1,600. The field grows with n so that the
// rectangles keep one density.
//
// Two layouts. "Rows": rectangles in rows that share their top and bottom,
// as laid-out pieces of a screen are; their band form grows as n does, and
// "ns_per_rect" (time over n) must stay flat. "Scattered": every rectangle at
// its own height; the band form of such a region is itself larger than n
// (each rectangle is cut wherever another one starts or ends across it), so
// the figure that must stay flat is "ns_per_band_rect": the time over the
// rectangles of the operands and the result. The timed loops make and
// combine regions only; the result's list is read once after them, since
// copying it out (into fresh memory each time) is not part of making it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "bench_hooks.h"
#include "platform/prgn.h"

namespace {

enum Layout { kRows = 0, kScattered = 1 };

std::vector<PRect> layout(int64_t n, int64_t kind, uint32_t seed) {
  std::mt19937 random(seed);
  int32_t per_row = static_cast<int32_t>(std::sqrt(static_cast<double>(n)));
  int32_t side = per_row * 60;
  std::vector<PRect> out;
  for (int64_t i = 0; i < n; ++i) {
    int32_t x = static_cast<int32_t>(random() % static_cast<uint32_t>(side));
    int32_t y = kind == kRows ? static_cast<int32_t>(i / per_row) * 60 + static_cast<int32_t>(seed % 2) * 20
                              : static_cast<int32_t>(random() % static_cast<uint32_t>(side));
    int32_t w = 8 + static_cast<int32_t>(random() % 40);
    int32_t h = kind == kRows ? 30 : 8 + static_cast<int32_t>(random() % 30);
    out.push_back({x, y, x + w, y + h});
  }
  return out;
}

void per_rect(benchmark::State& state, double n, const char* name) {
  state.counters[name] = benchmark::Counter(n * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}

void BM_RegionFromRects(benchmark::State& state) {
  std::vector<PRect> rects = layout(state.range(0), state.range(1), 1);
  for (auto _ : state) pgdi_delete_object(prgn_create_from_rects(rects));
  GdiId r = prgn_create_from_rects(rects);
  const size_t made = prgn_get_rects(r).size();
  pgdi_delete_object(r);
  per_rect(state, static_cast<double>(state.range(0)), "ns_per_rect");
  per_rect(state, static_cast<double>(made + rects.size()), "ns_per_band_rect");
  state.counters["band_rects"] = static_cast<double>(made);
}
BENCHMARK(BM_RegionFromRects)->ArgsProduct({{100, 400, 1600}, {kRows, kScattered}});

void BM_RegionCombine(benchmark::State& state) {
  int64_t n = state.range(0);
  int32_t mode = static_cast<int32_t>(state.range(2));
  GdiId a = prgn_create_from_rects(layout(n, state.range(1), 2));
  GdiId b = prgn_create_from_rects(layout(n, state.range(1), 3));
  GdiId d = prgn_create_rect(0, 0, 0, 0);
  for (auto _ : state) benchmark::DoNotOptimize(prgn_combine(d, a, b, mode));
  size_t sizes = prgn_get_rects(a).size() + prgn_get_rects(b).size() + prgn_get_rects(d).size();
  per_rect(state, static_cast<double>(n), "ns_per_rect");
  per_rect(state, static_cast<double>(sizes), "ns_per_band_rect");
  state.counters["band_rects"] = static_cast<double>(sizes);
  pgdi_delete_object(a);
  pgdi_delete_object(b);
  pgdi_delete_object(d);
}
BENCHMARK(BM_RegionCombine)
    ->ArgsProduct({{100, 400, 1600}, {kRows, kScattered}, {PRGN_AND, PRGN_OR, PRGN_XOR, PRGN_DIFF}});

}  // namespace
