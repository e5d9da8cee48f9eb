// Rendering frames of a 640 x 480 internal frame movie: a difference frame
// with a tenth of its pixels changed and a key frame, each beside a memcpy
// of one 640 x 480 8-bit frame. The counter x_memcpy is the operation's time
// over the memcpy's (targets: at most 2 for the difference frame, 5 for the
// key frame). The Draw cases add the blit of a shown movie, from its
// screen-format bitmaps and, for comparison, from the rows alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "bench_memcpy.h"
#include "media/fm2.h"
#include "platform/pbmp.h"
#include "platform/pdc.h"
#include "platform/pgdi.h"

namespace {

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;
constexpr size_t kFrame = static_cast<size_t>(kWidth) * kHeight;

struct BenchSource {
  std::vector<std::vector<uint8_t>> frames;
  size_t next = 0;
};

int32_t bench_open(void* c, int32_t* w, int32_t* h, int32_t* count, uint32_t*, std::vector<uint8_t>* table) {
  *w = kWidth;
  *h = kHeight;
  *count = static_cast<int32_t>(static_cast<BenchSource*>(c)->frames.size());
  table->assign(1024, 0);
  for (int i = 0; i < 256; ++i) (*table)[static_cast<size_t>(i) * 4] = static_cast<uint8_t>(i);
  return 0;
}
int32_t bench_next(void* c, Fm2SourceFrame* frame) {
  auto* s = static_cast<BenchSource*>(c);
  if (s->next >= s->frames.size()) return 0;
  *frame = Fm2SourceFrame{};
  frame->bits = s->frames[s->next++];
  return 1;
}
void bench_close(void*) {}

// A picture of short runs of seven pixels; frame 1 changes a band of a
// tenth of the pixels.
std::vector<std::vector<uint8_t>> bench_frames() {
  std::vector<uint8_t> a(kFrame);
  for (size_t i = 0; i < kFrame; ++i) a[i] = static_cast<uint8_t>((i / 7) * 37 % 251);
  std::vector<uint8_t> b = a;
  for (size_t i = kFrame / 2; i < kFrame / 2 + kFrame / 10; ++i) b[i] = static_cast<uint8_t>((i / 5) * 11 % 253);
  return {a, b};
}

// The two frames built (key frames with `full`) and read back as a stored
// movie; false when the build fails.
bool bench_movie(benchmark::State& state, int32_t full, Fm2Movie* movie) {
  BenchSource source{bench_frames(), 0};
  Fm2Built built;
  if (fm2_build_movie(Fm2Source{bench_open, bench_next, bench_close}, &source, FM2_MODE_OPAQUE, full, 0, 0, 0, nullptr,
                      nullptr, &built) != 0) {
    state.SkipWithError("build failed");
    return false;
  }
  std::vector<uint8_t> header(FM2_HEADER_SIZE);
  fm2_write_header(built.header, std::span<uint8_t, FM2_HEADER_SIZE>(header.data(), FM2_HEADER_SIZE));
  fm2_open_movie(header, built.chunks, movie);
  return true;
}

// Times `step` over the benchmark's iterations: the counter x_memcpy is
// its time over one memcpy of a frame.
template <typename Step>
void bench_time(benchmark::State& state, Step step) {
  const double copy = bench_memcpy_seconds(kFrame);
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) step();
  const double each = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                      static_cast<double>(state.iterations());
  state.counters["x_memcpy"] = each / copy;
}

void bench_render(benchmark::State& state, int32_t full) {
  Fm2Movie movie;
  if (!bench_movie(state, full, &movie)) return;
  Fm2Render render;
  fm2_render_init(movie, FM2_MODE_OPAQUE, 0, &render);
  fm2_render_frames(movie, &render, 0);
  bench_time(state, [&] {
    render.last_rendered = 0;  // frame 1 is applied again each time
    fm2_render_frames(movie, &render, 1);
    benchmark::DoNotOptimize(render.frame.data());
  });
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFrame));
}

// Drawing a difference frame as a shown movie does, rendered and blitted
// Opaque onto a 32-bit surface: from the screen-format bitmaps (`shown`),
// or from the rows alone (each blit converting the whole frame).
void bench_draw(benchmark::State& state, bool shown) {
  Fm2Movie movie;
  if (!bench_movie(state, 0, &movie)) return;
  const int32_t depth = pgdi_screen_depth();
  pgdi_set_screen_depth(32);
  Fm2Render render;
  fm2_render_init(movie, FM2_MODE_OPAQUE, 0, &render);
  if (shown && !fm2_prepare_render(movie, 0, &render)) state.SkipWithError("no bitmap");
  const GdiId target = pbmp_create(kWidth, kHeight, 32);
  const GdiId dc = pdc_create_memory(0);
  const GdiId previous = pdc_select_bitmap(dc, target);
  fm2_render_frames(movie, &render, 0);
  bench_time(state, [&] {
    render.last_rendered = 0;  // frame 1 is applied again each time
    fm2_render_frames(movie, &render, 1);
    fm2_blit_frame(dc, movie, render, 0, 0);
  });
  pdc_select_bitmap(dc, previous);
  pdc_delete(dc);
  pgdi_delete_object(target);
  fm2_release_render(&render);
  pgdi_set_screen_depth(depth);
}

void BM_Fm2DrawDifferenceFrame(benchmark::State& state) { bench_draw(state, true); }
BENCHMARK(BM_Fm2DrawDifferenceFrame);

void BM_Fm2DrawDifferenceFrameFromRows(benchmark::State& state) { bench_draw(state, false); }
BENCHMARK(BM_Fm2DrawDifferenceFrameFromRows);

void BM_Fm2DifferenceFrame(benchmark::State& state) { bench_render(state, 0); }
BENCHMARK(BM_Fm2DifferenceFrame);

void BM_Fm2KeyFrame(benchmark::State& state) { bench_render(state, 1); }
BENCHMARK(BM_Fm2KeyFrame);

}  // namespace
