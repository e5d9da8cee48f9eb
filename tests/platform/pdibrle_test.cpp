// The run-length decoder against a plain pixel-at-a-time decoder: every
// byte of the rows (skipped pixels, padding), the coverage, the answer and
// the end offset must agree, for hand-made streams at the edges the word
// stores take and for many random ones, whole and damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/pdib.h"

namespace {

struct RleDecoded {
  bool ok = false;
  size_t end = 0;
  std::vector<uint8_t> rows;
  std::vector<uint8_t> written;
};

void rle_set_pixel(std::vector<uint8_t>& rows, bool rle4, size_t stride, int64_t x, int64_t y, uint8_t v) {
  uint8_t* row = rows.data() + static_cast<size_t>(y) * stride;
  if (!rle4) {
    row[x] = v;
    return;
  }
  uint8_t& b = row[x / 2];
  b = static_cast<uint8_t>((x & 1) ? (b & 0xF0) | (v & 0x0F) : (b & 0x0F) | (v << 4));
}

// The stream read one command and one pixel at a time.
RleDecoded rle_reference(const std::vector<uint8_t>& c, bool rle4, int32_t width, int32_t rows, size_t stride,
                         std::vector<uint8_t> out, bool cover) {
  RleDecoded r;
  r.rows = std::move(out);
  if (cover) r.written.assign(static_cast<size_t>(width) * static_cast<size_t>(rows), 0);
  int64_t x = 0, y = 0;
  size_t i = 0;
  auto put = [&](int64_t k, uint8_t v) {
    if (x + k >= width) return;
    rle_set_pixel(r.rows, rle4, stride, x + k, y, v);
    if (cover) r.written[static_cast<size_t>(y * width + x + k)] = 1;
  };
  for (;;) {
    if (c.size() - i < 2) return r;
    uint8_t count = c[i], value = c[i + 1];
    i += 2;
    if (count) {
      if (y >= rows) return r;
      for (int64_t k = 0; k < count; ++k) put(k, rle4 ? ((k & 1) ? value & 0x0F : value >> 4) : value);
      x += count;
    } else if (value == 0) {
      x = 0;
      if (++y > rows) return r;
    } else if (value == 1) {
      r.ok = true;
      r.end = i;
      return r;
    } else if (value == 2) {
      if (c.size() - i < 2) return r;
      x += c[i];
      y += c[i + 1];
      i += 2;
      if (y > rows) return r;
    } else {
      size_t bytes = rle4 ? (value + 1u) / 2 : value;
      size_t padded = bytes + (bytes & 1);
      if (c.size() - i < padded || y >= rows) return r;
      for (int64_t k = 0; k < value; ++k) {
        uint8_t b = c[i + static_cast<size_t>(rle4 ? k / 2 : k)];
        put(k, rle4 ? ((k & 1) ? b & 0x0F : b >> 4) : b);
      }
      x += value;
      i += padded;
    }
  }
}

RleDecoded rle_decode(const std::vector<uint8_t>& c, bool rle4, int32_t width, int32_t rows, size_t stride,
                      std::vector<uint8_t> out, bool cover) {
  RleDecoded r;
  r.rows = std::move(out);
  if (cover) r.written.assign(static_cast<size_t>(width) * static_cast<size_t>(rows), 0);
  // The stream in a buffer of its own size, so that the sanitizer build sees
  // any read past it.
  std::vector<uint8_t> coded(c);
  r.ok = pdib_rle_decode(coded, rle4, width, rows, r.rows, stride, cover ? r.written.data() : nullptr, &r.end);
  if (!r.ok) r.end = 0;
  return r;
}

// Decodes with both decoders into rows of a fill that differs byte by byte
// (skipped pixels and padding must keep it) and compares.
void rle_expect_same(const std::vector<uint8_t>& coded, bool rle4, int32_t width, int32_t rows, size_t stride,
                     uint32_t seed, const std::string& name) {
  SCOPED_TRACE(name);
  std::vector<uint8_t> fill(stride * static_cast<size_t>(rows));
  for (size_t k = 0; k < fill.size(); ++k) fill[k] = static_cast<uint8_t>(k * 131 + seed * 7 + 0x5A);
  for (bool cover : {false, true}) {
    RleDecoded want = rle_reference(coded, rle4, width, rows, stride, fill, cover);
    RleDecoded got = rle_decode(coded, rle4, width, rows, stride, fill, cover);
    EXPECT_EQ(got.ok, want.ok) << "coverage " << cover;
    if (want.ok) {
      EXPECT_EQ(got.end, want.end) << "coverage " << cover;
    }
    EXPECT_EQ(got.rows, want.rows) << "coverage " << cover;
    EXPECT_EQ(got.written, want.written) << "coverage " << cover;
  }
}

size_t rle_stride(int32_t width, bool rle4) { return static_cast<size_t>(pdib_row_stride(width, rle4 ? 4 : 8)); }

// Runs of the given counts, each with a value of its own.
std::vector<uint8_t> rle_runs(std::initializer_list<uint8_t> counts) {
  std::vector<uint8_t> c;
  uint8_t v = 0x21;
  for (uint8_t n : counts) {
    c.push_back(n);
    c.push_back(v);
    v = static_cast<uint8_t>(v * 5 + 0x13);
  }
  return c;
}

std::vector<uint8_t> rle_join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> c;
  for (const auto& p : parts) c.insert(c.end(), p.begin(), p.end());
  return c;
}

const std::vector<uint8_t> kRleEol = {0, 0};
const std::vector<uint8_t> kRleEnd = {0, 1};

// The places where the word stores change course: eight short runs that end
// exactly at the row's end (and at the buffer's end on the last row), words
// that would pass the row's end, a move or an end of line right after runs
// (the pixels passed over keep their values), odd nibble positions, long
// runs and literal blocks beside short runs.
TEST(PdibRleTest, WordStoresKeepEveryOtherPixel) {
  struct Case {
    const char* name;
    int32_t width, rows;
    std::vector<uint8_t> coded;
  };
  const Case cases[] = {
      {"eight runs of 8 fill the row", 64, 1, rle_join({rle_runs({8, 8, 8, 8, 8, 8, 8, 8}), kRleEnd})},
      {"eight runs end at the last row's end", 56, 2,
       rle_join({rle_runs({7, 7, 7, 7, 7, 7, 7, 7}), kRleEol, rle_runs({7, 7, 7, 7, 7, 7, 7, 7}), kRleEnd})},
      {"eight runs of 1 end at the row's end", 8, 1, rle_join({rle_runs({1, 1, 1, 1, 1, 1, 1, 1}), kRleEnd})},
      {"last word would pass the row", 60, 1,
       rle_join({rle_runs({3, 3, 3, 3, 3, 3, 3, 30, 2, 2, 2, 2, 2}), kRleEnd})},
      {"runs of up to 16 then a move", 120, 2,
       rle_join({rle_runs({16, 1, 9, 15, 16, 2, 3, 10}), {0, 2, 5, 1}, rle_runs({4, 4}), kRleEnd})},
      {"runs of up to 32 then an end of line", 300, 2,
       rle_join({rle_runs({32, 1, 17, 31, 2, 20, 9, 1}), kRleEol, rle_runs({32, 32, 32, 32, 32, 32, 32, 32}),
                 kRleEnd})},
      {"a run of 33 among short ones", 300, 1,
       rle_join({rle_runs({5, 33, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}), kRleEnd})},
      {"one short run then a move", 40, 1, rle_join({rle_runs({3}), {0, 2, 4, 0}, rle_runs({3}), kRleEnd})},
      {"short run then an end of line", 40, 2, rle_join({rle_runs({5, 2}), kRleEol, rle_runs({1}), kRleEnd})},
      {"short run then a literal", 40, 1,
       rle_join({rle_runs({2}), {0, 3, 9, 8, 7, 0}, rle_runs({1, 1}), kRleEnd})},
      {"literal then a cut run", 40, 1, {0, 15, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 20}},
      {"literal then runs", 40, 1, rle_join({{0, 5, 1, 2, 3, 4, 5, 0}, rle_runs({2, 9, 1}), kRleEnd})},
      {"run past the row's end", 20, 2, rle_join({rle_runs({7, 7, 9, 3}), kRleEol, rle_runs({30}), kRleEnd})},
      {"runs after the row's end", 16, 1, rle_join({rle_runs({8, 8, 1, 1, 1, 1, 1, 1, 1, 1}), kRleEnd})},
      {"run of 255", 300, 1, rle_join({rle_runs({255, 3, 3}), kRleEnd})},
      {"odd width", 63, 2,
       rle_join({rle_runs({7, 7, 7, 7, 7, 7, 7, 7, 7}), kRleEol, rle_runs({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), kRleEnd})},
      // The widest rows decoded through a byte per pixel, and wider ones.
      {"4096 pixels of short runs", 4096, 1, rle_join({std::vector<uint8_t>(2 * 4096 / 8, 8), kRleEnd})},
      {"4100 pixels of runs and a literal", 4100, 1,
       rle_join({std::vector<uint8_t>(2 * 4092 / 6, 6), {0, 5, 0x12, 0x34, 0x50, 0}, rle_runs({3}), kRleEnd})},
      // Sixteen runs at a time: even counts (whole bytes at 4 bits), those
      // that lead an end of line, a move, an odd run or a literal, the
      // last word reaching into the next row or stopped by the buffer's end.
      {"sixteen runs of 8 fill the row", 128, 2,
       rle_join({std::vector<uint8_t>(32, 8), kRleEol, std::vector<uint8_t>(32, 8), kRleEnd})},
      {"sixteen even runs end at the last row's end", 64, 2,
       rle_join({rle_runs({4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}), kRleEol,
                 rle_runs({2, 6, 4, 4, 2, 6, 4, 4, 2, 6, 4, 4, 2, 6, 4, 4}), kRleEnd})},
      {"twelve even runs then an end of line", 200, 2,
       rle_join({rle_runs({2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24}), kRleEol, rle_runs({6, 6, 6}), kRleEnd})},
      {"even runs end at the row's end then an end of line", 48, 3,
       rle_join(
           {rle_runs({8, 8, 8, 8, 8, 8}), kRleEol, rle_runs({16, 16, 16}), kRleEol, rle_runs({2, 2}), kRleEnd})},
      {"even runs then a move", 200, 2,
       rle_join({rle_runs({6, 6, 6, 6, 6, 6, 6, 6, 6, 6}), {0, 2, 9, 1},
                 rle_runs({4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}), kRleEnd})},
      {"even runs around an odd one", 300, 1,
       rle_join({rle_runs({4, 4, 4, 4, 4, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 1, 8, 8, 8, 8, 8, 8, 8, 8,
                           8, 8, 8, 8, 8, 8, 8, 8, 8}),
                 kRleEnd})},
      {"even runs then a literal", 300, 1,
       rle_join({rle_runs({8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8}), {0, 6, 1, 2, 3, 0},
                 rle_runs({8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8}), kRleEnd})},
      {"runs of 17 to 33 bytes", 1400, 1,
       rle_join({rle_runs({34, 2, 64, 66, 2, 34, 64, 64, 64, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 34, 33, 32, 31, 2, 2, 2,
                           2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 64}),
                 kRleEnd})},
      {"sixteen runs past the row's end", 40, 1,
       rle_join({rle_runs({4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}), kRleEnd})},
      // Ends of line that the fast loops take themselves while a row follows:
      // empty rows, one after an odd pixel or a literal, and one on the last
      // row, after which a run is an error.
      {"rows of runs, each ended", 40, 4,
       rle_join({rle_runs({8, 8, 8, 8, 8}), kRleEol, rle_runs({4, 4, 4, 4, 4, 4, 4, 4, 4, 4}), kRleEol,
                 rle_runs({2, 38}), kRleEol, rle_runs({20, 20}), kRleEol, kRleEnd})},
      {"empty rows between runs", 24, 5,
       rle_join({rle_runs({6, 6}), kRleEol, kRleEol, kRleEol, rle_runs({2, 2, 2, 2, 2, 2}), kRleEnd})},
      {"an end of line after an odd pixel", 30, 3,
       rle_join({rle_runs({4, 3}), kRleEol, rle_runs({5}), kRleEol, rle_runs({6, 6, 6, 6, 6}), kRleEnd})},
      {"an end of line after a literal", 30, 2,
       rle_join({rle_runs({4}), {0, 5, 0x12, 0x34, 0x50, 0}, kRleEol, rle_runs({8, 8}), kRleEnd})},
      {"a run after the last row's end of line", 16, 2,
       rle_join({rle_runs({8, 8}), kRleEol, rle_runs({8, 8}), kRleEol, rle_runs({3}), kRleEnd})},
      {"an end of line past the last row", 16, 1,
       rle_join({rle_runs({16}), kRleEol, kRleEol, kRleEnd})},
      // Sixteen commands that hold an end of line at the row's end: without
      // padding the runs after it go on in the next row's first bytes.
      {"an end of line among sixteen runs", 48, 3,
       rle_join({rle_runs({8, 8, 8, 8, 8, 8}), kRleEol, rle_runs({4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}), kRleEol,
                 rle_runs({2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}), kRleEnd})},
      {"an end of line first and last of sixteen", 32, 4,
       rle_join({rle_runs({2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}), kRleEol,
                 rle_runs({2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}), rle_runs({2}), kRleEol,
                 rle_runs({32}), kRleEol, rle_runs({6, 6}), kRleEnd})},
      {"long runs after an end of line", 64, 2,
       rle_join({rle_runs({20, 20, 24}), kRleEol, rle_runs({30, 2, 32, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}), kRleEnd})},
      {"runs after an end of line pass the next row", 24, 2,
       rle_join({rle_runs({8, 8, 8}), kRleEol, rle_runs({4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}), kRleEnd})},
      {"an end of line short of the row's end", 40, 2,
       rle_join({rle_runs({8, 8, 8, 6}), kRleEol, rle_runs({4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}), kRleEnd})},
      {"two ends of line among sixteen", 16, 4,
       rle_join({rle_runs({8, 8}), kRleEol, rle_runs({8, 8}), kRleEol, rle_runs({4, 4, 4, 4, 4, 4, 4, 4, 4, 4}),
                 kRleEnd})},
      {"an end of line at the last row's end", 16, 2,
       rle_join({rle_runs({8, 8}), kRleEol, rle_runs({8, 8}), kRleEol, rle_runs({2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}),
                 kRleEnd})},
  };
  for (const Case& c : cases) {
    for (bool rle4 : {false, true}) {
      rle_expect_same(c.coded, rle4, c.width, c.rows, rle_stride(c.width, rle4), 1,
                      std::string(c.name) + (rle4 ? " (4 bits)" : " (8 bits)"));
      // Rows exactly as wide as the pixels: the last row ends the buffer.
      if (!rle4 || c.width % 2 == 0) {
        size_t tight = rle4 ? static_cast<size_t>(c.width) / 2 : static_cast<size_t>(c.width);
        rle_expect_same(c.coded, rle4, c.width, c.rows, tight, 2,
                        std::string(c.name) + (rle4 ? " (4 bits, no padding)" : " (8 bits, no padding)"));
      }
    }
  }
}

// A random picture's stream: mostly short runs, some long ones, literal
// blocks, moves and ends of line, at times cut short or with a byte changed.
// With `runs_mostly`, nearly every command is a short run, of an even
// count for the most part, so that long stretches of runs come together.
std::vector<uint8_t> rle_random_stream(std::mt19937& rng, bool rle4, int32_t width, int32_t rows, bool runs_mostly) {
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  std::vector<uint8_t> c;
  const uint32_t commands = 1 + pick(static_cast<uint32_t>(width) * static_cast<uint32_t>(rows) / 3 + 8);
  int32_t y = 0;
  for (uint32_t k = 0; k < commands && y < rows; ++k) {
    uint32_t kind = runs_mostly ? (pick(100) < 96 ? 0 : 70 + pick(30)) : pick(100);
    if (kind < 70 && runs_mostly) {
      uint32_t len = 1 + pick(pick(4) == 0 ? 66 : 24);
      if (pick(12) != 0) len = (len + 1) & ~1u;
      c.push_back(static_cast<uint8_t>(len));
      c.push_back(static_cast<uint8_t>(rng()));
    } else if (kind < 70) {
      uint32_t len = pick(10) == 0 ? 1 + pick(255) : 1 + pick(pick(2) ? 9 : 33);
      c.push_back(static_cast<uint8_t>(len));
      c.push_back(static_cast<uint8_t>(rng()));
    } else if (kind < 82) {
      uint32_t len = 3 + pick(pick(8) == 0 ? 253 : 30);
      c.push_back(0);
      c.push_back(static_cast<uint8_t>(len));
      size_t bytes = rle4 ? (len + 1) / 2 : len;
      for (size_t b = 0; b < bytes + (bytes & 1); ++b) c.push_back(static_cast<uint8_t>(rng()));
    } else if (kind < 92) {
      c.push_back(0);
      c.push_back(0);
      ++y;
    } else {
      uint8_t dy = static_cast<uint8_t>(pick(4) == 0);
      c.insert(c.end(), {0, 2, static_cast<uint8_t>(pick(12)), dy});
      y += dy;
    }
  }
  c.push_back(0);
  c.push_back(1);
  switch (pick(6)) {
    case 0:
      c.resize(pick(static_cast<uint32_t>(c.size())));
      break;
    case 1:
      c[pick(static_cast<uint32_t>(c.size()))] = static_cast<uint8_t>(rng());
      break;
    default:
      break;
  }
  return c;
}

// Rounds of random streams against the pixel-at-a-time decoder: 4 and 8
// bits in turn, a third of the rows `wide` pixels at most and the others
// `narrow`, rows with and without padding.
struct RleRandomRounds {
  uint32_t seed;
  int rounds;
  uint32_t wide, narrow, most_rows;
  bool runs_mostly;
};

void rle_random_rounds(const RleRandomRounds& r) {
  std::mt19937 rng(r.seed);
  for (int round = 0; round < r.rounds; ++round) {
    const bool rle4 = round & 1;
    const int32_t width = static_cast<int32_t>(1 + rng() % (round % 3 == 0 ? r.wide : r.narrow));
    const int32_t rows = static_cast<int32_t>(1 + rng() % r.most_rows);
    std::vector<uint8_t> coded = rle_random_stream(rng, rle4, width, rows, r.runs_mostly);
    size_t stride = rle_stride(width, rle4);
    if (rng() % 3 == 0) stride = rle4 ? (static_cast<size_t>(width) + 1) / 2 : static_cast<size_t>(width);
    rle_expect_same(coded, rle4, width, rows, stride, static_cast<uint32_t>(round),
                    "round " + std::to_string(round) + " width " + std::to_string(width));
    if (::testing::Test::HasFailure()) break;
  }
}

TEST(PdibRleTest, RandomStreamsDecodeAsPixelByPixel) { rle_random_rounds({72, 3000, 400, 70, 5, false}); }

// Long stretches of short runs, which go sixteen at a time, broken by the
// other commands at random places.
TEST(PdibRleTest, RunStretchesDecodeAsPixelByPixel) { rle_random_rounds({1672, 2000, 1000, 300, 4, true}); }

// Rows covered by short runs exactly and ended by an end of line, as most
// writers code a picture, at times with a row left short, a run past the
// row, a literal block or a byte changed; in rows with and without padding.
TEST(PdibRleTest, WholeRowsOfRunsDecodeAsPixelByPixel) {
  std::mt19937 rng(4242);
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  for (int round = 0; round < 1500; ++round) {
    const bool rle4 = round & 1;
    const int32_t width = static_cast<int32_t>(1 + pick(round % 4 == 0 ? 300 : 70));
    const int32_t rows = static_cast<int32_t>(1 + pick(12));
    std::vector<uint8_t> coded;
    for (int32_t y = 0; y < rows; ++y) {
      int32_t left = width - (pick(10) == 0 ? static_cast<int32_t>(pick(4)) : 0);
      while (left > 0) {
        uint32_t count = 1 + pick(pick(6) == 0 ? 40 : 12);
        if (pick(8) != 0) count = (count + 1) & ~1u;
        if (pick(12) != 0 && static_cast<int32_t>(count) > left) count = static_cast<uint32_t>(left);
        if (pick(40) == 0) {
          const uint32_t pixels = 3 + pick(9);
          const size_t bytes = rle4 ? (pixels + 1) / 2 : pixels;
          coded.insert(coded.end(), {0, static_cast<uint8_t>(pixels)});
          for (size_t b = 0; b < bytes + (bytes & 1); ++b) coded.push_back(static_cast<uint8_t>(rng()));
          left -= static_cast<int32_t>(pixels);
          continue;
        }
        coded.push_back(static_cast<uint8_t>(count));
        coded.push_back(static_cast<uint8_t>(rng()));
        left -= static_cast<int32_t>(count);
      }
      coded.insert(coded.end(), kRleEol.begin(), kRleEol.end());
    }
    coded.insert(coded.end(), kRleEnd.begin(), kRleEnd.end());
    if (pick(8) == 0) coded[pick(static_cast<uint32_t>(coded.size()))] = static_cast<uint8_t>(rng());
    size_t stride = rle_stride(width, rle4);
    if (pick(2) == 0) stride = rle4 ? (static_cast<size_t>(width) + 1) / 2 : static_cast<size_t>(width);
    rle_expect_same(coded, rle4, width, rows, stride, static_cast<uint32_t>(round),
                    "round " + std::to_string(round) + " width " + std::to_string(width));
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace
