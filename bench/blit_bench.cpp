// The cost of blitting, stretching and run-length decoding a 640 x 480
// picture, each beside a plain memcpy of the same bytes, so that every
// operation reads as one ratio to memory bandwidth (bytes_per_second of the
// operation against that of BM_Memcpy32 or BM_Memcpy8). The decoders also
// print x_memcpy: their time over a memcpy of the same decoded bytes,
// measured in the same run (target: at most 10).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "bench_hooks.h"
#include "bench_memcpy.h"
#include "graphics/dib.h"
#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pdc.h"

namespace {

// Times 640 x 480 pictures being copied, combined, scaled and decoded from run-length code, with
// two bare memcpy loops as the yardstick. The blit and stretch benchmarks each build their own
// bitmaps and device contexts, so no pixel state passes from one to the next. The decoder
// benchmarks share one routine that draws a test picture, encodes it once outside the timed loop
// and then only decodes.
constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;

struct Surfaces {
  GdiId src_bmp, dst_bmp, src, dst;
  Surfaces(int32_t bits, int32_t dst_w, int32_t dst_h) {
    pgdi_set_screen_depth(32);
    src_bmp = pbmp_create(kWidth, kHeight, bits);
    dst_bmp = pbmp_create(dst_w, dst_h, bits);
    src = pdc_create_memory(0);
    dst = pdc_create_memory(0);
    pdc_select_bitmap(src, src_bmp);
    pdc_select_bitmap(dst, dst_bmp);
    PgdiBitmap* b = pgdi_bitmap(src_bmp);
    // The multiplier scatters neighbouring indexes over the colour range, and the mask clears the
    // top byte: pixel 1 becomes 0x3779B1.
    for (size_t i = 0; i < b->pixels.size(); ++i) b->pixels[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
  }
  // The device contexts go first, so that neither bitmap is deleted while still selected into one.
  ~Surfaces() {
    pdc_delete(src);
    pdc_delete(dst);
    pgdi_delete_object(src_bmp);
    pgdi_delete_object(dst_bmp);
  }
};

void BM_Memcpy32(benchmark::State& state) {
  std::vector<uint32_t> a(kWidth * kHeight, 1), b(kWidth * kHeight);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size() * 4);
    benchmark::DoNotOptimize(b.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(a.size() * 4));
}
BENCHMARK(BM_Memcpy32);

void BM_BlitCopy(benchmark::State& state) {
  Surfaces s(32, kWidth, kHeight);
  for (auto _ : state) pblt_bitblt(s.dst, 0, 0, kWidth, kHeight, s.src, 0, 0, PBLT_SRCCOPY);
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 4);
}
BENCHMARK(BM_BlitCopy);

// The source is XORed into the destination, so each pass must also read the destination, and every
// second pass restores its former contents.
void BM_BlitInvert(benchmark::State& state) {
  Surfaces s(32, kWidth, kHeight);
  for (auto _ : state) pblt_bitblt(s.dst, 0, 0, kWidth, kHeight, s.src, 0, 0, PBLT_SRCINVERT);
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 4);
}
BENCHMARK(BM_BlitInvert);

void BM_StretchHalf(benchmark::State& state) {
  Surfaces s(32, kWidth / 2, kHeight / 2);
  pdc_set_stretch_mode(s.dst, PDC_COLORONCOLOR);
  for (auto _ : state) pblt_stretchblt(s.dst, 0, 0, kWidth / 2, kHeight / 2, s.src, 0, 0, kWidth, kHeight, PBLT_SRCCOPY);
  // Counts the source's 1,228,800 bytes, though only a quarter as many are written.
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 4);
}
BENCHMARK(BM_StretchHalf);

void BM_StretchDouble(benchmark::State& state) {
  Surfaces s(32, kWidth * 2, kHeight * 2);
  for (auto _ : state) pblt_stretchblt(s.dst, 0, 0, kWidth * 2, kHeight * 2, s.src, 0, 0, kWidth, kHeight, PBLT_SRCCOPY);
  // Source bytes again: each pass writes four times this amount.
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 4);
}
BENCHMARK(BM_StretchDouble);

void BM_Memcpy8(benchmark::State& state) {
  std::vector<uint8_t> a(kWidth * kHeight, 1), b(kWidth * kHeight);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::DoNotOptimize(b.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(a.size()));
}
BENCHMARK(BM_Memcpy8);

// Horizontal bands with some noise (runs and literal blocks), coded at the
// depth and decoded again and again.
void decode_bands(benchmark::State& state, uint16_t bits) {
  const size_t stride = static_cast<size_t>(pdib_row_stride(kWidth, bits));
  std::vector<uint8_t> rows(stride * kHeight);
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      // Hits one pixel in 23 along a row, at x = 0, 23, 46 in row 0 and from x = 13 in row 1, so
      // no run gets longer than 22 pixels.
      bool noise = (x * 7 + y) % 23 == 0;
      uint8_t v = static_cast<uint8_t>((x / 40 + y / 30) % 16 + (noise ? 100 : 0));
      uint8_t* row = rows.data() + static_cast<size_t>(y) * stride;
      if (bits == 8) {
        row[x] = v;
      } else {
        // The noise is added before the modulo here, because the value must fit four bits: 14 + 5
        // becomes 3.
        v = static_cast<uint8_t>((x / 40 + y / 30 + (noise ? 5 : 0)) % 16);
        uint8_t& b = row[x / 2];
        // Even x fills the high nibble and odd x the low one, each keeping its neighbour: 3 then
        // 10 gives 0x3A.
        b = static_cast<uint8_t>((x & 1) ? (b & 0xF0) | v : (b & 0x0F) | (v << 4));
      }
    }
  }
  uint32_t colors = bits == 8 ? 256 : 16;
  PDibHeader h{40, kWidth, kHeight, 1, bits, 0, 0, 0, 0, colors, colors};
  std::vector<uint8_t> coded(rows.size() * 3);
  int32_t length = dib_encode_rle(h, rows, {}, coded);
  // Cuts the buffer to what the encoder wrote, so the decoder is not handed the unused tail.
  coded.resize(static_cast<size_t>(length));
  // The header described uncompressed rows for the encoder; from here it must name RLE8 (1) or
  // RLE4 (2) for the decoder.
  h.compression = bits == 8 ? 1 : 2;
  std::vector<uint8_t> out(rows.size());
  // Measured before the clock starts, so the baseline's own copies don't count as decoding time.
  const double copy = bench_memcpy_seconds(rows.size());
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    dib_decode(coded, out, h);
    benchmark::DoNotOptimize(out.data());
  }
  const double each = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                      static_cast<double>(state.iterations());
  state.counters["x_memcpy"] = each / copy;
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(rows.size()));
  state.counters["coded_bytes"] = static_cast<double>(length);
}

void BM_DecodeRle8(benchmark::State& state) { decode_bands(state, 8); }
BENCHMARK(BM_DecodeRle8);

void BM_DecodeRle4(benchmark::State& state) { decode_bands(state, 4); }
BENCHMARK(BM_DecodeRle4);

}  // namespace
