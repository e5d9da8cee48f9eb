// Device-independent bitmaps at the device. A picture is checked whole
// before anything is drawn: header sizes against the info span, the colour
// table against the info span, uncoded rows against the bits span, and each
// run-length code against the stream and the picture's rows.
#include "platform/pdib.h"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstring>
#include <new>
#include <unordered_map>

#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pdc.h"
#include "platform/pfill.h"
#include "platform/ppal.h"

namespace {

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
void pdib_put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void pdib_put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

struct Layout {
  PDibHeader h{};
  int32_t width = 0;
  int32_t rows = 0;
  bool top_down = false;
  uint32_t bits = 0;
  size_t table_count = 0;
  size_t entry_size = 4;
  std::array<uint32_t, 3> masks{};
  uint64_t stride = 0;
};

bool parse(std::span<const uint8_t> info, uint32_t usage, Layout* l) {
  if (!pdib_read_header(info, &l->h)) return false;
  const PDibHeader& h = l->h;
  if (h.size < PDIB_HEADER_SIZE || h.size > info.size() || h.planes != 1) return false;
  if (h.width <= 0 || h.width > PBMP_MAX_SIDE || h.height == 0 || h.height < -PBMP_MAX_SIDE ||
      h.height > PBMP_MAX_SIDE) {
    return false;
  }
  l->width = h.width;
  l->rows = h.height < 0 ? -h.height : h.height;
  l->top_down = h.height < 0;
  if (static_cast<int64_t>(l->width) * l->rows > PBMP_MAX_PIXELS) return false;
  l->bits = h.bit_count;
  switch (l->bits) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return false;
  }
  switch (h.compression) {
    case PDIB_RGB: break;
    case PDIB_RLE8: if (l->bits != 8 || l->top_down) return false; break;
    case PDIB_RLE4: if (l->bits != 4 || l->top_down) return false; break;
    case PDIB_BITFIELDS: if (l->bits != 16 && l->bits != 32) return false; break;
    default: return false;
  }
  if (usage != PDIB_RGB_COLORS && usage != PDIB_PAL_COLORS) return false;
  l->stride = pdib_row_stride(l->width, l->bits);
  if (l->bits <= 8) {
    size_t most = size_t{1} << l->bits;
    l->table_count = h.clr_used == 0 || h.clr_used > most ? most : h.clr_used;
    l->entry_size = usage == PDIB_PAL_COLORS ? 2 : 4;
    if (h.size + l->table_count * l->entry_size > info.size()) return false;
  } else if (h.compression == PDIB_BITFIELDS) {
    // The masks follow a 40-byte header, and sit at the same place inside
    // the longer headers.
    if (PDIB_HEADER_SIZE + 12 > info.size()) return false;
    for (size_t i = 0; i < 3; ++i) {
      l->masks[i] = get32(info.data() + PDIB_HEADER_SIZE + 4 * i);
      if (l->masks[i] == 0) return false;
    }
  } else if (l->bits == 16) {
    l->masks = {0x7C00, 0x03E0, 0x001F};
  } else {
    l->masks = {0xFF0000, 0x00FF00, 0x0000FF};
  }
  return true;
}

uint32_t channel(uint32_t value, uint32_t mask) {
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  uint64_t m = mask >> shift;
  uint64_t v = (value & mask) >> shift;
  return static_cast<uint32_t>((v * 255 + m / 2) / m);
}

// The pixel of each colour index of a picture of up to 8 bits.
std::array<uint32_t, 256> pdib_picture_lut(const Layout& l, std::span<const uint8_t> info, uint32_t usage,
                                           const PgdiDc& dc, const PgdiBitmap& surface) {
  std::array<uint32_t, 256> lut;
  lut.fill(ppal_color_to_pixel(dc, surface, 0, true));
  const uint8_t* table = info.data() + l.h.size;
  if (surface.bits == 32 && usage != PDIB_PAL_COLORS) {
    // Colours from the table as they are: a 32-bit pixel is the colour
    // with red, green and blue from the top down, which is a table entry
    // (blue, green, red, unused) read as a little-endian word less its top
    // byte.
    for (size_t i = 0; i < l.table_count; ++i) lut[i] = get32(table + 4 * i) & 0xFFFFFF;
  } else {
    for (size_t i = 0; i < l.table_count; ++i) {
      ColorRef c = usage == PDIB_PAL_COLORS
                       ? PGDI_PALETTE_INDEX_FLAG | get16(table + 2 * i)
                       : pgdi_rgb(table[4 * i + 2], table[4 * i + 1], table[4 * i]);
      lut[i] = ppal_color_to_pixel(dc, surface, c, true);
    }
  }
  return lut;
}

// The picture in the destination's pixel format, rows top first, with the
// coverage of a run-length picture (empty: every pixel exists).
bool build_pixels(const Layout& l, std::span<const uint8_t> info, std::span<const uint8_t> bits, uint32_t usage,
                  const PgdiDc& dc, const PgdiBitmap& surface, std::vector<uint32_t>& out,
                  std::vector<uint8_t>& coverage) {
  const size_t w = static_cast<size_t>(l.width);
  const size_t rows = static_cast<size_t>(l.rows);
  try {
    out.assign(w * rows, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (l.bits <= 8) {
    const std::array<uint32_t, 256> lut = pdib_picture_lut(l, info, usage, dc, surface);
    std::vector<uint8_t> decoded;
    std::span<const uint8_t> rowsrc = bits;
    if (l.h.compression == PDIB_RLE8 || l.h.compression == PDIB_RLE4) {
      try {
        decoded.assign(l.stride * rows, 0);
        coverage.assign(w * rows, 0);
      } catch (const std::bad_alloc&) {
        return false;
      }
      size_t end = 0;
      if (!pdib_rle_decode(bits, l.h.compression == PDIB_RLE4, l.width, l.rows, decoded, l.stride, coverage.data(),
                           &end)) {
        return false;
      }
      // Coverage is in stored order; turn it top first.
      for (size_t r = 0; r < rows / 2; ++r) {
        std::swap_ranges(coverage.begin() + static_cast<ptrdiff_t>(r * w),
                         coverage.begin() + static_cast<ptrdiff_t>((r + 1) * w),
                         coverage.begin() + static_cast<ptrdiff_t>((rows - 1 - r) * w));
      }
      rowsrc = decoded;
    } else if (l.stride * rows > bits.size()) {
      return false;
    }
    // One loop per depth: the depth is not decided again for every pixel.
    auto each_row = [&](auto index_of) {
      for (size_t r = 0; r < rows; ++r) {
        const uint8_t* src = rowsrc.data() + r * l.stride;
        uint32_t* dst = out.data() + (l.top_down ? r : rows - 1 - r) * w;
        for (size_t x = 0; x < w; ++x) dst[x] = lut[index_of(src, x)];
      }
    };
    if (l.bits == 8) {
      each_row([](const uint8_t* src, size_t x) -> uint32_t { return src[x]; });
    } else if (l.bits == 4) {
      each_row([](const uint8_t* src, size_t x) -> uint32_t {
        return (x & 1) ? src[x / 2] & 0x0F : src[x / 2] >> 4;
      });
    } else {
      each_row([](const uint8_t* src, size_t x) -> uint32_t { return (src[x / 8] >> (7 - (x & 7))) & 1; });
    }
    return true;
  }
  if (l.stride * rows > bits.size()) return false;
  std::unordered_map<ColorRef, uint32_t> cache;
  for (size_t r = 0; r < rows; ++r) {
    const uint8_t* src = bits.data() + r * l.stride;
    uint32_t* dst = out.data() + (l.top_down ? r : rows - 1 - r) * w;
    for (size_t x = 0; x < w; ++x) {
      ColorRef c;
      if (l.bits == 24) {
        c = pgdi_rgb(src[3 * x + 2], src[3 * x + 1], src[3 * x]);
      } else {
        uint32_t v = l.bits == 16 ? get16(src + 2 * x) : get32(src + 4 * x);
        c = pgdi_rgb(channel(v, l.masks[0]), channel(v, l.masks[1]), channel(v, l.masks[2]));
      }
      if (surface.bits == 32) {
        dst[x] = (pgdi_red(c) << 16) | (pgdi_green(c) << 8) | pgdi_blue(c);
        continue;
      }
      auto it = cache.find(c);
      if (it == cache.end()) it = cache.emplace(c, ppal_color_to_pixel(dc, surface, c, true)).first;
      dst[x] = it->second;
    }
  }
  return true;
}

// A plain run-length coder for the device's own output: runs of equal
// pixels, literal blocks of three or more, an end of line after each row but
// the last and the end code.
bool encode_rle(const std::vector<uint8_t>& indexes, size_t width, size_t rows, bool rle4, std::vector<uint8_t>& out) {
  out.clear();
  for (size_t r = 0; r < rows; ++r) {
    const uint8_t* row = indexes.data() + r * width;
    size_t x = 0;
    while (x < width) {
      size_t run = 1;
      size_t limit = rle4 ? 254 : 255;
      while (x + run < width && run < limit && row[x + run] == row[x]) ++run;
      if (run >= 2 || width - x < 3) {
        size_t n = run >= 2 ? run : 1;
        out.push_back(static_cast<uint8_t>(n));
        out.push_back(rle4 ? static_cast<uint8_t>((row[x] << 4) | row[x]) : row[x]);
        x += n;
        continue;
      }
      size_t n = 1;
      while (x + n < width && n < limit && (x + n + 1 >= width || row[x + n] != row[x + n + 1])) ++n;
      if (n < 3) {
        out.push_back(1);
        out.push_back(rle4 ? static_cast<uint8_t>((row[x] << 4) | row[x]) : row[x]);
        ++x;
        continue;
      }
      out.push_back(0);
      out.push_back(static_cast<uint8_t>(n));
      size_t bytes = 0;
      if (rle4) {
        for (size_t k = 0; k < n; k += 2) {
          uint8_t hi = row[x + k];
          uint8_t lo = k + 1 < n ? row[x + k + 1] : 0;
          out.push_back(static_cast<uint8_t>((hi << 4) | lo));
          ++bytes;
        }
      } else {
        out.insert(out.end(), row + x, row + x + n);
        bytes = n;
      }
      if (bytes & 1) out.push_back(0);
      x += n;
    }
    if (r + 1 < rows) {
      out.push_back(0);
      out.push_back(0);
    }
  }
  out.push_back(0);
  out.push_back(1);
  return true;
}

}  // namespace

bool pdib_read_header(std::span<const uint8_t> bytes, PDibHeader* header) {
  if (bytes.size() < PDIB_HEADER_SIZE || !header) return false;
  const uint8_t* p = bytes.data();
  header->size = get32(p);
  header->width = static_cast<int32_t>(get32(p + 4));
  header->height = static_cast<int32_t>(get32(p + 8));
  header->planes = get16(p + 12);
  header->bit_count = get16(p + 14);
  header->compression = get32(p + 16);
  header->size_image = get32(p + 20);
  header->x_pels_per_meter = static_cast<int32_t>(get32(p + 24));
  header->y_pels_per_meter = static_cast<int32_t>(get32(p + 28));
  header->clr_used = get32(p + 32);
  header->clr_important = get32(p + 36);
  return true;
}

bool pdib_write_header(const PDibHeader& h, std::span<uint8_t> bytes) {
  if (bytes.size() < PDIB_HEADER_SIZE) return false;
  uint8_t* p = bytes.data();
  pdib_put32(p, h.size);
  pdib_put32(p + 4, static_cast<uint32_t>(h.width));
  pdib_put32(p + 8, static_cast<uint32_t>(h.height));
  pdib_put16(p + 12, h.planes);
  pdib_put16(p + 14, h.bit_count);
  pdib_put32(p + 16, h.compression);
  pdib_put32(p + 20, h.size_image);
  pdib_put32(p + 24, static_cast<uint32_t>(h.x_pels_per_meter));
  pdib_put32(p + 28, static_cast<uint32_t>(h.y_pels_per_meter));
  pdib_put32(p + 32, h.clr_used);
  pdib_put32(p + 36, h.clr_important);
  return true;
}

uint64_t pdib_row_stride(int64_t width, uint32_t bits) {
  if (width < 0) width = -width;
  return (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
}

namespace {

#if defined(__SSE2__)
// Run K of eight (its value over the low or high eight bytes of `pair`
// for even or odd K) as one whole-word store of Word bytes at its start.
template <size_t Word, int K>
inline void pdib_rle_put_run(uint8_t* at, __m128i start, __m128i pair) {
  uint8_t* to = at + static_cast<size_t>(_mm_extract_epi16(start, K));
  if constexpr (Word == 8) {
    if constexpr (K & 1) {
      _mm_storeh_pi(reinterpret_cast<__m64*>(to), _mm_castsi128_ps(pair));
    } else {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(to), pair);
    }
  } else {
    const __m128i one = (K & 1) ? _mm_unpackhi_epi64(pair, pair) : _mm_unpacklo_epi64(pair, pair);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), one);
    if constexpr (Word == 32) _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), one);
  }
}

// Eight 4-bit runs into scratch pixels of a byte each, given their counts
// (all 1 to Word) and the two pixels that alternate over each as 16-bit
// lanes, each run with one whole-word store of Word bytes at its start, in
// order: a run's word covers its pixels and up to Word - 1 pixels past
// them, which the next run's word (starting inside it, ending past it)
// writes again. The excess of the last word stays: the scratch holds Word
// bytes past the row's end. `room` counts the pixels from `at` to the
// row's end. Answers the pixels written, or 0 (nothing written) when they
// do not fit.
template <size_t Word>
size_t pdib_rle4_scratch_runs8_wide(uint8_t* at, size_t room, __m128i counts, __m128i pattern) {
  // Start of each run: the counts before it summed.
  __m128i sum = _mm_add_epi16(counts, _mm_slli_si128(counts, 2));
  sum = _mm_add_epi16(sum, _mm_slli_si128(sum, 4));
  sum = _mm_add_epi16(sum, _mm_slli_si128(sum, 8));
  const size_t total = static_cast<size_t>(_mm_extract_epi16(sum, 7));
  if (total > room) return 0;
  const __m128i start = _mm_slli_si128(sum, 2);
  // Each pattern over eight bytes, two runs to a register: the 16-bit
  // lanes doubled, then doubled again.
  const __m128i lo4 = _mm_unpacklo_epi16(pattern, pattern);
  const __m128i hi4 = _mm_unpackhi_epi16(pattern, pattern);
  const __m128i w01 = _mm_unpacklo_epi32(lo4, lo4);
  const __m128i w23 = _mm_unpackhi_epi32(lo4, lo4);
  const __m128i w45 = _mm_unpacklo_epi32(hi4, hi4);
  const __m128i w67 = _mm_unpackhi_epi32(hi4, hi4);
  pdib_rle_put_run<Word, 0>(at, start, w01);
  pdib_rle_put_run<Word, 1>(at, start, w01);
  pdib_rle_put_run<Word, 2>(at, start, w23);
  pdib_rle_put_run<Word, 3>(at, start, w23);
  pdib_rle_put_run<Word, 4>(at, start, w45);
  pdib_rle_put_run<Word, 5>(at, start, w45);
  pdib_rle_put_run<Word, 6>(at, start, w67);
  pdib_rle_put_run<Word, 7>(at, start, w67);
  return total;
}

// Eight 4-bit runs at p (p[0] to p[15] readable) into scratch pixels, where
// they are all runs of at most 32 pixels (see pdib_rle4_scratch_runs8_wide).
// Answers the pixels written or 0.
inline size_t pdib_rle4_scratch_runs8(const uint8_t* p, uint8_t* at, size_t room) {
  const __m128i cmds = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i counts = _mm_and_si128(cmds, _mm_set1_epi16(0xFF));
  if (_mm_movemask_epi8(_mm_cmpeq_epi16(counts, _mm_setzero_si128()))) return 0;
  // The first pixel in the low byte of each lane, the second in the high
  // one: the value's high nibble then its low one.
  const __m128i values = _mm_srli_epi16(cmds, 8);
  const __m128i pattern =
      _mm_or_si128(_mm_srli_epi16(values, 4), _mm_slli_epi16(_mm_and_si128(values, _mm_set1_epi16(0x0F)), 8));
  if (!_mm_movemask_epi8(_mm_cmpgt_epi16(counts, _mm_set1_epi16(8))))
    return pdib_rle4_scratch_runs8_wide<8>(at, room, counts, pattern);
  if (!_mm_movemask_epi8(_mm_cmpgt_epi16(counts, _mm_set1_epi16(16))))
    return pdib_rle4_scratch_runs8_wide<16>(at, room, counts, pattern);
  if (!_mm_movemask_epi8(_mm_cmpgt_epi16(counts, _mm_set1_epi16(32))))
    return pdib_rle4_scratch_runs8_wide<32>(at, room, counts, pattern);
  return 0;
}

// Eight 4-bit runs at once into scratch where they go (see
// pdib_rle4_scratch_runs8): tried while eight commands can be read; after
// eight that did not go, the eight commands from there take the one-by-one
// way before the next try.
struct PdibRle4Eights {
  const uint8_t* stop8;   // p < stop8: p[0] to p[15] can be read
  const uint8_t* single;  // commands before this go one by one
  PdibRle4Eights(const uint8_t* c, size_t n, const uint8_t* p) : stop8(n >= 16 ? c + n - 15 : c), single(p) {}
  // Eight runs at p into pixels + px when they go; p, px and room move on.
  bool take(const uint8_t*& p, uint8_t* pixels, size_t& px, size_t& room) {
    if (p < single || p >= stop8) return false;
    if (size_t done = pdib_rle4_scratch_runs8(p, pixels + px, room)) {
      px += done;
      room -= done;
      p += 16;
      return true;
    }
    single = p + 16;
    return false;
  }
};

// Runs K to K + 3 of sixteen (see pdib_rle_byte_runs16_wide): each byte
// over a whole register from its 32-bit lane of quads[K / 4], stored at o,
// which moves on by the run's length.
template <size_t Word, int K>
[[gnu::always_inline]] inline void pdib_rle_put_byte_runs(uint8_t*& o, const __m128i (&quads)[4],
                                                          const uint8_t (&length)[16]) {
  auto put = [&](__m128i one, size_t bytes) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), one);
    if constexpr (Word == 32) _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), one);
    o += bytes;
  };
  put(_mm_shuffle_epi32(quads[K / 4], 0x00), length[K]);
  put(_mm_shuffle_epi32(quads[K / 4], 0x55), length[K + 1]);
  put(_mm_shuffle_epi32(quads[K / 4], 0xAA), length[K + 2]);
  put(_mm_shuffle_epi32(quads[K / 4], 0xFF), length[K + 3]);
}

// Sixteen runs straight into bytes from `at` to `after`: run k is byte k
// of `lengths` bytes long (0 for a lane past the runs), its byte is byte k
// of `values`. Each run is one whole-word store of Word bytes at its start,
// in order, each covering what the one before wrote past its run. The
// Word bytes at `after` hold every excess of the words (the stores of
// empty lanes included): they are read before the stores and put back
// after them, so the caller makes sure they are in the buffer.
template <size_t Word>
[[gnu::always_inline]] inline uint8_t* pdib_rle_byte_runs16_wide(uint8_t* at, uint8_t* after, __m128i values,
                                                                 __m128i lengths) {
  const __m128i kept0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(after));
  __m128i kept1 = _mm_setzero_si128();
  if constexpr (Word == 32) kept1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(after + 16));
  // Each run's byte four times in a 32-bit lane (run k in lane k % 4 of
  // quads[k / 4]), then over a whole register.
  const __m128i lo = _mm_unpacklo_epi8(values, values);
  const __m128i hi = _mm_unpackhi_epi8(values, values);
  const __m128i quads[4] = {_mm_unpacklo_epi16(lo, lo), _mm_unpackhi_epi16(lo, lo), _mm_unpacklo_epi16(hi, hi),
                            _mm_unpackhi_epi16(hi, hi)};
  // The lengths read back one at a time from memory: a load each, where
  // taking each out of its register costs two operations. The empty asm
  // keeps the compiler from turning the loads back into such extracts.
  alignas(16) uint8_t length[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(length), lengths);
  asm("" : "+m"(length));
  uint8_t* o = at;
  pdib_rle_put_byte_runs<Word, 0>(o, quads, length);
  pdib_rle_put_byte_runs<Word, 4>(o, quads, length);
  pdib_rle_put_byte_runs<Word, 8>(o, quads, length);
  pdib_rle_put_byte_runs<Word, 12>(o, quads, length);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(after), kept0);
  if constexpr (Word == 32) _mm_storeu_si128(reinterpret_cast<__m128i*>(after + 16), kept1);
  return after;
}

// Where the fast loops write: the position and its row, which they move on
// to the next row at an end of line while one follows (the general loop
// takes an end of line after the last row).
struct PdibRlePosition {
  uint8_t* row;   // row y's first byte
  size_t reach;   // bytes from `row` to the buffer's end
  size_t stride;  // bytes from a row to the next
  int64_t x, y, rows;
  bool row_follows() const { return y + 1 < rows; }
  void next_row() {
    row += stride;
    reach -= stride;
    x = 0;
    ++y;
  }
};

// Where runs written straight into a row's bytes may end: at or before the
// row's end, with the words after them (see pdib_rle_byte_runs16_wide)
// inside the buffer. Where the next row's bytes follow the row's last byte
// (rows without padding), runs may go on past an end of line at the row's
// end, up to the next row's end.
struct PdibRleBounds {
  const uint8_t* row_end;
  const uint8_t* buffer_end;
  const uint8_t* short_end;       // both hold for 16-byte words where the runs end at or before this
  const uint8_t* next_row_end;    // null where runs do not go on into the next row
  const uint8_t* next_short_end;  // short_end over both rows
  // The row of `at`, of which row_bytes take runs whole.
  PdibRleBounds(const PdibRlePosition& at, size_t row_bytes)
      : row_end(at.row + row_bytes), buffer_end(at.row + at.reach),
        short_end(pdib_rle_short_end(at.row, row_bytes, at.reach)),
        next_row_end(row_bytes == at.stride && at.row_follows() ? row_end + row_bytes : nullptr),
        next_short_end(pdib_rle_short_end(at.row, 2 * row_bytes, at.reach)) {}

 private:
  static const uint8_t* pdib_rle_short_end(const uint8_t* row, size_t bytes, size_t reach) {
    return reach >= 16 ? row + std::min(bytes, reach - 16) : row;
  }
};

// The sum of the bytes that _mm_sad_epu8 added up in its two halves.
inline size_t pdib_rle_sad_total(__m128i sums) {
  return static_cast<size_t>(_mm_cvtsi128_si32(sums)) + static_cast<size_t>(_mm_extract_epi16(sums, 4));
}

// The runs that lead the sixteen commands at p (p[0] to p[31] readable),
// straight into bytes at `at` (see pdib_rle_byte_runs16_wide): runs of 1
// to 32 bytes, a run's count giving its bytes (Shift 0) or, for 4-bit runs
// from an even pixel, twice its bytes (Shift 1: an even count, whose pixel
// pairs are the value's byte). Answers where they end and sets `taken` to
// their number, or answers null (nothing written) when no run leads or
// they do not fit. Where the bounds let runs go on into the next row and
// the sixteen commands are runs and one end of line at the row's end, all
// sixteen are taken and `crossed` is set: the runs after the end of line
// are the next row's first (`crossed` means nothing when null is answered).
template <int Shift>
[[gnu::always_inline]] inline uint8_t* pdib_rle_byte_runs16(const uint8_t* p, uint8_t* at, const PdibRleBounds& bounds,
                                                            size_t& taken, bool& crossed) {
  const __m128i cmds0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i cmds1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  const __m128i low = _mm_set1_epi16(0xFF);
  const __m128i counts = _mm_packus_epi16(_mm_and_si128(cmds0, low), _mm_and_si128(cmds1, low));
  const __m128i values = _mm_packus_epi16(_mm_srli_epi16(cmds0, 8), _mm_srli_epi16(cmds1, 8));
  // A run's count less its least is below 32 << Shift, and even for Shift 1.
  const __m128i over = _mm_sub_epi8(counts, _mm_set1_epi8(1 << Shift));
  const __m128i zero = _mm_setzero_si128();
  const unsigned runs = static_cast<unsigned>(_mm_movemask_epi8(
      _mm_cmpeq_epi8(_mm_and_si128(over, _mm_set1_epi8(static_cast<char>(Shift ? 0xC1 : 0xE0))), zero)));
  __m128i lengths = counts;
  if constexpr (Shift == 1) lengths = _mm_and_si128(_mm_srli_epi16(counts, 1), _mm_set1_epi8(0x7F));
  taken = 16;
  crossed = false;
  const uint8_t* row_end = bounds.row_end;
  const uint8_t* short_end = bounds.short_end;
  if (runs != 0xFFFFu) {
    taken = static_cast<size_t>(__builtin_ctz(~runs));
    // The lanes from the first that is no run count for nothing.
    const __m128i lanes = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i leading = _mm_and_si128(lengths, _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(taken)), lanes));
    // An end of line (count and value 0) counts for no bytes: where it is
    // the one command that is no run and the runs before it end at the
    // row's end, the runs after it go on in the next row's first bytes.
    const unsigned others = ~runs & 0xFFFFu;
    if (bounds.next_row_end && (others & (others - 1)) == 0 &&
        (static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(counts, values), zero))) & others)) {
      if (at + pdib_rle_sad_total(_mm_sad_epu8(leading, zero)) == row_end) {
        crossed = true;
        taken = 16;
        row_end = bounds.next_row_end;
        short_end = bounds.next_short_end;
      }
    }
    if (!crossed) {
      if (taken == 0) return nullptr;
      lengths = leading;
    }
  }
  const bool wide = _mm_movemask_epi8(_mm_cmpgt_epi8(lengths, _mm_set1_epi8(16)));
  uint8_t* const after = at + pdib_rle_sad_total(_mm_sad_epu8(lengths, zero));
  if (!wide) {
    if (after > short_end) return nullptr;
    return pdib_rle_byte_runs16_wide<16>(at, after, values, lengths);
  }
  if (after > row_end || bounds.buffer_end - after < 32) return nullptr;
  return pdib_rle_byte_runs16_wide<32>(at, after, values, lengths);
}

// The widest row (in pixels) that 4-bit runs and literal blocks are decoded
// for through scratch pixels; wider rows take them byte by byte.
constexpr size_t PDIB_RLE4_SCRATCH_WIDTH = 4096;

// Scratch pixels [a, e) (a byte each, 0 to 15) into the row's nibbles, high
// nibble first; the other nibbles of the end bytes keep their values.
void pdib_rle4_pack(const uint8_t* pixels, size_t a, size_t e, uint8_t* row) {
  if (a >= e) return;
  if (a & 1) {
    row[a / 2] = static_cast<uint8_t>((row[a / 2] & 0xF0) | pixels[a]);
    ++a;
  }
  size_t j = a / 2;
  const size_t whole = e / 2;  // bytes j to whole - 1 take both their pixels
  const __m128i low = _mm_set1_epi16(0xFF);
  for (; j + 16 <= whole; j += 16) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 2 * j));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 2 * j + 16));
    const __m128i b0 = _mm_and_si128(_mm_or_si128(_mm_slli_epi16(first, 4), _mm_srli_epi16(first, 8)), low);
    const __m128i b1 = _mm_and_si128(_mm_or_si128(_mm_slli_epi16(second, 4), _mm_srli_epi16(second, 8)), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + j), _mm_packus_epi16(b0, b1));
  }
  for (; j < whole; ++j) row[j] = static_cast<uint8_t>((pixels[2 * j] << 4) | pixels[2 * j + 1]);
  if (e & 1) row[e / 2] = static_cast<uint8_t>((row[e / 2] & 0x0F) | (pixels[e - 1] << 4));
}

// 4-bit runs of even counts from an even pixel px, whose pixel pairs are
// their value's byte, straight into the row's bytes: those that lead each
// sixteen commands at a time (see pdib_rle_byte_runs16), one by one
// otherwise. Stops at the first command that is no such run, or that
// passes the row's end, and answers it; px and room (the pixels left in
// the row) move on past what was written. Sixteen commands that go on into
// the next row move `position` on to it, px and room then counting there.
const uint8_t* pdib_rle4_byte_commands(const uint8_t* p, const uint8_t* last, PdibRle4Eights& eights,
                                       PdibRlePosition& position, size_t& px, size_t& room) {
  const uint8_t* const stop16 = last - p >= 32 ? last - 31 : p;  // p < stop16: p[0] to p[31] can be read
  uint8_t* at = position.row + px / 2;
  const size_t width = px + room;
  PdibRleBounds bounds(position, width / 2);
  for (;;) {
    if (p >= eights.single) {
      size_t taken = 0;
      while (p < stop16) {
        bool crossed = false;
        uint8_t* const end = pdib_rle_byte_runs16<1>(p, at, bounds, taken, crossed);
        if (!end) {
          if (taken != 0) eights.single = p + 16;  // runs that did not fit
          break;
        }
        at = end;
        p += 2 * taken;
        if (crossed) {
          position.next_row();
          bounds = PdibRleBounds(position, width / 2);
        }
        if (taken < 16) break;
      }
    }
    if (p >= last) break;
    const size_t bytes = p[0] / 2u;
    // An odd count, an escape (count 0, wrapping round) or a run past the row's end.
    if ((p[0] & 1) || bytes - 1 >= static_cast<size_t>(bounds.row_end - at)) break;
    pfill_bytes(at, p[1], bytes);
    at += bytes;
    p += 2;
  }
  px = 2 * static_cast<size_t>(at - position.row);
  room = width - px;
  return p;
}

// The 4-bit runs and literal blocks of rle_fast_commands for rows of at
// most PDIB_RLE4_SCRATCH_WIDTH pixels: decoded as a byte per pixel into scratch,
// eight short runs at a time where they come so, then packed into the
// row's nibbles from where they start to where they end. Stores may pass
// the pixels written in the scratch: nothing reads it past them.
size_t pdib_rle4_fast_commands(const uint8_t* c, size_t n, size_t i, int64_t width, PdibRlePosition& at) {
  if (n < 2 || i > n - 2 || at.x >= width) return i;
  // Indexed by the pixel's place in the row; room for the words past its end.
  alignas(16) uint8_t pixels[PDIB_RLE4_SCRATCH_WIDTH + 64];
  const uint8_t* p = c + i;
  const uint8_t* const last = c + n - 1;  // p < last: a command's two bytes can be read
  PdibRle4Eights eights(c, n, p);
  uint8_t* row = at.row;
  const size_t x0 = static_cast<size_t>(at.x);
  size_t px = x0;
  size_t room = static_cast<size_t>(width) - px;
  size_t packed = x0;  // scratch pixels from here to px are not in the row yet
  while (p < last) {
    if (!(px & 1)) {
      const size_t from = px;
      p = pdib_rle4_byte_commands(p, last, eights, at, px, room);
      if (px != from || at.row != row) {
        // The scratch pixels before the runs go into the row they were in.
        pdib_rle4_pack(pixels, packed, from, row);
        packed = px;
        row = at.row;
      }
      if (p >= last) break;
    }
    if (p[0] == 0 && p[1] == 0 && at.row_follows()) {  // an end of line
      pdib_rle4_pack(pixels, packed, px, row);
      at.next_row();
      row = at.row;
      px = packed = 0;
      room = static_cast<size_t>(width);
      p += 2;
      continue;
    }
    if (eights.take(p, pixels, px, room)) continue;
    const size_t count = p[0];
    const uint8_t value = p[1];
    if (count - 1 >= room) {  // an escape (count 0, wrapping round) or a run past the row's end
      if (count != 0 || value < 3) break;
      const size_t bytes = (value + 1u) / 2;
      const size_t padded = bytes + (bytes & 1);
      if (static_cast<size_t>(last - p) - 1 < padded || value > room) break;
      // An odd count's last byte gives one pixel too many: scratch past it.
      for (size_t k = 0; k < bytes; ++k) {
        pixels[px + 2 * k] = p[2 + k] >> 4;
        pixels[px + 2 * k + 1] = p[2 + k] & 0x0F;
      }
      px += value;
      room -= value;
      p += 2 + padded;
      continue;
    }
    const uint64_t pattern = ((value >> 4) | ((value & 0x0Fu) << 8)) * 0x0001000100010001ull;
    for (size_t k = 0; k < count; k += 16) {
      pfill_store64(pixels + px + k, pattern);
      pfill_store64(pixels + px + k + 8, pattern);
    }
    px += count;
    room -= count;
    p += 2;
  }
  pdib_rle4_pack(pixels, packed, px, row);
  at.x = static_cast<int64_t>(px);
  return static_cast<size_t>(p - c);
}
#endif

// The commands that make up most of a picture, in a tight loop: runs (both
// depths) and 8-bit literal blocks that end at or before the last pixel of
// the row, with no coverage to keep. Answers the offset of the first
// command it leaves (an end of line after the last row, a move, a block
// that passes the row's end or the stream's, the last command of the
// stream); the general loop takes that one. `at` moves on past what was
// written, and to the next row at an end of line.
//
// An 8-bit command may store whole words past its own pixels where the
// next command is a run on the same row that writes those pixels over
// anyway (its count is peeked; it is always carried out, here or by the
// general loop). The stores stay inside the row's pixels, so padding and
// pixels that a move or an end of line passes over keep their values. Rows
// of 4-bit pixels take this way only where pdib_rle4_fast_commands does not.
template <bool Rle4>
size_t rle_fast_commands(const uint8_t* c, size_t n, size_t i, int64_t width, PdibRlePosition& at) {
  // Each step reads its command and the next one's count.
  if (n < 4 || i > n - 4 || at.x >= width) return i;
  const uint8_t* p = c + i;
  const uint8_t* const stop = c + n - 3;  // p < stop: p[0] to p[3] can be read
  uint8_t* row = at.row;
  size_t px = static_cast<size_t>(at.x);
  size_t room = static_cast<size_t>(width) - px;
#if defined(__SSE2__)
  const uint8_t* const stop16 = n >= 32 ? c + n - 31 : c;  // p < stop16: p[0] to p[31] can be read
  const uint8_t* single = p;                                // commands before this go one by one
  PdibRleBounds bounds(at, static_cast<size_t>(width));
#endif
  while (p < stop) {
#if defined(__SSE2__)
    if (!Rle4 && p >= single && p < stop16) {
      // The runs that lead the next sixteen commands; after runs that did
      // not fit, the sixteen commands from there go one by one.
      size_t taken = 0;
      bool crossed = false;
      if (uint8_t* end = pdib_rle_byte_runs16<0>(p, row + px, bounds, taken, crossed)) {
        if (crossed) {
          at.next_row();
          row = at.row;
          bounds = PdibRleBounds(at, static_cast<size_t>(width));
        }
        px = static_cast<size_t>(end - row);
        room = static_cast<size_t>(width) - px;
        p += 2 * taken;
        continue;
      }
      if (taken != 0) single = p + 32;
    }
#endif
    const size_t count = p[0];
    const uint8_t value = p[1];
    if (count - 1 >= room) {  // an escape (count 0, wrapping round) or a run past the row's end
      if (count == 0 && value == 0 && at.row_follows()) {  // an end of line
        at.next_row();
        row = at.row;
#if defined(__SSE2__)
        bounds = PdibRleBounds(at, static_cast<size_t>(width));
#endif
        px = 0;
        room = static_cast<size_t>(width);
        p += 2;
        continue;
      }
      if (Rle4 || count != 0 || value < 3) break;
      const size_t padded = value + (value & 1u);
      const size_t after = static_cast<size_t>(c + n - p) - 2;  // bytes after the escape
      if (after < padded || value > room) break;
      const uint8_t* q = p + 2 + padded;  // the next command, a run if both its bytes are there
      const size_t next = after - padded >= 2 ? *q : 0;
      pfill_copy_over(row + px, p + 2, value, value + std::min(next, room - value), after);
      px += value;
      room -= value;
      p = q;
      continue;
    }
    if constexpr (Rle4) {
      // Pixel k of the run is the high nibble of value for even k, the low
      // one for odd k. From an odd position the first pixel completes its
      // byte and the pairs after it are the value's nibbles swapped.
      uint8_t* b = row + px / 2;
      size_t k = count;
      uint8_t pair = value;
      if (px & 1) {
        *b = static_cast<uint8_t>((*b & 0xF0) | (value >> 4));
        ++b;
        --k;
        pair = static_cast<uint8_t>((value << 4) | (value >> 4));
      }
      pfill_bytes(b, pair, k / 2);
      if (k & 1) b[k / 2] = static_cast<uint8_t>((b[k / 2] & 0x0F) | (pair & 0xF0));
    } else {
      // Pixels from px that may be written: this run's and those of the
      // next run (none for an escape).
      pfill_bytes_over(row + px, value, count, count + std::min<size_t>(p[2], room - count));
    }
    px += count;
    room -= count;
    p += 2;
  }
  at.x = static_cast<int64_t>(px);
  return static_cast<size_t>(p - c);
}

}  // namespace

bool pdib_rle_decode(std::span<const uint8_t> coded, bool rle4, int32_t width, int32_t rows, std::span<uint8_t> out,
                     size_t stride, uint8_t* written, size_t* end) {
  if (width <= 0 || rows <= 0) return false;
  const uint64_t row_bytes = rle4 ? (static_cast<uint64_t>(width) + 1) / 2 : static_cast<uint64_t>(width);
  if (stride < row_bytes || static_cast<uint64_t>(stride) * static_cast<uint64_t>(rows) > out.size()) return false;
  const size_t n = coded.size();
  const uint8_t* c = coded.data();
  int64_t x = 0;
  int64_t y = 0;
  size_t i = 0;
  // Four-bit pixels: a run alternates the two nibbles of its byte, a literal
  // block takes the nibbles of its bytes in order, high first. Both write
  // whole bytes where the pixel pairs line up with the row's bytes.
  auto nibbles = [&](int64_t px, int64_t count, const uint8_t* src, uint8_t run) {
    uint8_t* row = out.data() + static_cast<size_t>(y) * stride;
    auto nib = [&](int64_t k) -> uint8_t {
      uint8_t b = src ? src[k / 2] : run;
      return (k & 1) ? b & 0x0F : b >> 4;
    };
    int64_t k = 0;
    if (px & 1) {
      uint8_t& b = row[px / 2];
      b = static_cast<uint8_t>((b & 0xF0) | nib(0));
      k = 1;
    }
    uint8_t* at = row + (px + k) / 2;
    int64_t pairs = (count - k) / 2;
    if (!src) {
      uint8_t pair = static_cast<uint8_t>((nib(k) << 4) | nib(k + 1));
      pfill_bytes(at, pair, static_cast<size_t>(pairs));
    } else if (k == 0) {
      pfill_copy(at, src, static_cast<size_t>(pairs));
    } else {
      for (int64_t j = 0; j < pairs; ++j) at[j] = static_cast<uint8_t>((src[j] << 4) | (src[j + 1] >> 4));
    }
    k += 2 * pairs;
    if (k < count) {
      uint8_t& b = row[(px + k) / 2];
      b = static_cast<uint8_t>((b & 0x0F) | (nib(k) << 4));
    }
  };
  auto mark = [&](int64_t count) {
    if (written && count > 0) {
      std::memset(written + static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x), 1,
                  static_cast<size_t>(count));
    }
  };
  // Pixels of a run or literal block that pass the row's last pixel are
  // dropped: common writers code each row over its padded width. The
  // position still moves on by the whole count, and later pixels of that
  // row are dropped too.
  auto inside = [&](int64_t count) { return std::clamp<int64_t>(width - x, 0, count); };
  for (;;) {
    if (!written && y < rows) {
      PdibRlePosition at{out.data() + static_cast<size_t>(y) * stride, out.size() - static_cast<size_t>(y) * stride,
                         stride, x, y, rows};
#if defined(__SSE2__)
      if (rle4 && static_cast<size_t>(width) <= PDIB_RLE4_SCRATCH_WIDTH) {
        i = pdib_rle4_fast_commands(c, n, i, width, at);
      } else
#endif
        i = rle4 ? rle_fast_commands<true>(c, n, i, width, at) : rle_fast_commands<false>(c, n, i, width, at);
      x = at.x;
      y = at.y;
    }
    if (n - i < 2) return false;
    uint8_t count = c[i];
    uint8_t value = c[i + 1];
    i += 2;
    if (count > 0) {
      if (y >= rows) return false;
      int64_t kept = inside(count);
      if (kept > 0) {
        if (rle4) {
          nibbles(x, kept, nullptr, value);
        } else {
          pfill_bytes(out.data() + static_cast<size_t>(y) * stride + static_cast<size_t>(x), value,
                      static_cast<size_t>(kept));
        }
        mark(kept);
      }
      x += count;
      continue;
    }
    switch (value) {
      case 0:  // end of line
        x = 0;
        ++y;
        if (y > rows) return false;
        break;
      case 1:  // end of picture
        if (end) *end = i;
        return true;
      case 2: {  // move right and on
        if (n - i < 2) return false;
        x += c[i];
        y += c[i + 1];
        i += 2;
        if (y > rows) return false;
        break;
      }
      default: {  // literal pixels, padded to an even byte count
        size_t bytes = rle4 ? (static_cast<size_t>(value) + 1) / 2 : value;
        size_t padded = bytes + (bytes & 1);
        if (n - i < padded) return false;
        if (y >= rows) return false;
        int64_t kept = inside(value);
        if (kept > 0) {
          if (rle4) {
            nibbles(x, kept, c + i, 0);
          } else {
            pfill_copy(out.data() + static_cast<size_t>(y) * stride + static_cast<size_t>(x), c + i,
                       static_cast<size_t>(kept));
          }
          mark(kept);
        }
        x += value;
        i += padded;
        break;
      }
    }
  }
}

namespace {

// The source rectangle [sx, sx + sw) x [top, top + sh) of a picture, rows
// counted top first.
struct PdibSource {
  int64_t sx, top, sw, sh;
};

// An uncoded 8-bit picture copied at its own size, the way a display shows
// its pictures: each visible pixel is looked up from the stored index
// straight into the surface, with no picture-sized buffer between. Answers
// false, having drawn nothing, for any other call; the general path then
// draws the same pixels.
bool pdib_copy_indexed_at_size(GdiId dc, const PgdiDc& d, PgdiBitmap& surface, const Layout& l,
                               std::span<const uint8_t> info, std::span<const uint8_t> bits, uint32_t usage,
                               PPoint from, PPoint to, const PdibSource& src, uint32_t rop) {
  if (rop != PBLT_SRCCOPY || l.bits != 8 || l.h.compression != PDIB_RGB) return false;
  if (l.stride * static_cast<uint64_t>(l.rows) > bits.size()) return false;
  PPoint corners[2] = {from, to};
  pdc_lp_to_dp(dc, corners, 2);
  // Device rectangle of the source's own size, neither side mirrored.
  const PRect dest{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
  if (src.sw <= 0 || src.sh <= 0 || int64_t{dest.right} - dest.left != src.sw ||
      int64_t{dest.bottom} - dest.top != src.sh) {
    return false;
  }
  const std::array<uint32_t, 256> lut = pdib_picture_lut(l, info, usage, d, surface);
  // Device pixels whose source lies inside the picture.
  const int64_t inside_left = std::max<int64_t>(dest.left, dest.left - src.sx);
  const int64_t inside_right = std::min<int64_t>(dest.right, dest.left - src.sx + l.width);
  const int64_t inside_top = std::max<int64_t>(dest.top, dest.top - src.top);
  const int64_t inside_bottom = std::min<int64_t>(dest.bottom, dest.top - src.top + l.rows);
  const size_t surface_width = static_cast<size_t>(surface.width);
  for (const PRect& r : pdc_visible_rects(d, surface)) {
    const int64_t x0 = std::max<int64_t>(r.left, inside_left);
    const int64_t x1 = std::min<int64_t>(r.right, inside_right);
    const int64_t y0 = std::max<int64_t>(r.top, inside_top);
    const int64_t y1 = std::min<int64_t>(r.bottom, inside_bottom);
    if (x0 >= x1) continue;
    const size_t n = static_cast<size_t>(x1 - x0);
    const size_t column = static_cast<size_t>(src.sx + (x0 - dest.left));
    for (int64_t y = y0; y < y1; ++y) {
      const int64_t row = src.top + (y - dest.top);  // top first
      const size_t stored = static_cast<size_t>(l.top_down ? row : l.rows - 1 - row);
      const uint8_t* s = bits.data() + stored * l.stride + column;
      uint32_t* p = surface.pixels.data() + static_cast<size_t>(y) * surface_width + static_cast<size_t>(x0);
      size_t i = 0;
      for (; i + 4 <= n; i += 4) {
        // Four pixels looked up before any is stored: a store may not be
        // moved above a later read of the indexes, which it could alias.
        const uint32_t a = lut[s[i]], b = lut[s[i + 1]], c = lut[s[i + 2]], e = lut[s[i + 3]];
        p[i] = a;
        p[i + 1] = b;
        p[i + 2] = c;
        p[i + 3] = e;
      }
      for (; i < n; ++i) p[i] = lut[s[i]];
    }
  }
  return true;
}

}  // namespace

int32_t pdib_stretch_bits(GdiId dc, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sx, int32_t sy,
                          int32_t swidth, int32_t sheight, std::span<const uint8_t> info,
                          std::span<const uint8_t> bits, uint32_t usage, uint32_t rop) {
  const PgdiDc* d = pgdi_dc(dc);
  PgdiBitmap* surface = pdc_surface(dc);
  if (!d || !surface) return PDIB_ERROR;
  Layout l;
  if (!parse(info, usage, &l)) return PDIB_ERROR;
  // A bottom-up picture's source y counts from its bottom row.
  // Taken in 64 bits: coordinates near the i32 limits do not wrap round.
  int64_t top = l.top_down ? int64_t{sy} : int64_t{l.rows} - sy - sheight;
  int64_t lo = std::max<int64_t>(std::min(top, top + sheight), 0);
  int64_t hi = std::min<int64_t>(std::max(top, top + sheight), l.rows);
  int64_t left = std::max<int64_t>(std::min<int64_t>(sx, int64_t{sx} + swidth), 0);
  int64_t right = std::min<int64_t>(std::max<int64_t>(sx, int64_t{sx} + swidth), l.width);
  int32_t top32 = static_cast<int32_t>(std::clamp<int64_t>(top, INT32_MIN, INT32_MAX));
  auto far = [](int32_t v, int32_t extent) {
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{v} + extent, INT32_MIN, INT32_MAX));
  };
  if (lo < hi && left < right &&
      pdib_copy_indexed_at_size(dc, *d, *surface, l, info, bits, usage, {x, y}, {far(x, width), far(y, height)},
                                {sx, top32, swidth, sheight}, rop)) {
    return static_cast<int32_t>(hi - lo);
  }
  std::vector<uint32_t> pixels;
  std::vector<uint8_t> coverage;
  if (!build_pixels(l, info, bits, usage, *d, *surface, pixels, coverage)) return PDIB_ERROR;
  if (lo >= hi || left >= right) return 0;
  PbltPixels src{pixels.data(), coverage.empty() ? nullptr : coverage.data(), l.width, l.rows};
  if (!pblt_stretch_pixels(dc, x, y, width, height, src, sx, top32, swidth, sheight, rop)) return PDIB_ERROR;
  return static_cast<int32_t>(hi - lo);
}

int32_t pdib_get_bits(GdiId dc, GdiId bitmap, uint32_t start, uint32_t lines, std::span<uint8_t> bits,
                      std::span<uint8_t> info, uint32_t usage) {
  const PgdiDc* d = pgdi_dc(dc);
  const PgdiBitmap* b = pgdi_bitmap(bitmap);
  PDibHeader h;
  if (!d || !b || !pdib_read_header(info, &h)) return 0;
  if (h.size < PDIB_HEADER_SIZE || h.size > info.size()) return 0;
  if (usage != PDIB_RGB_COLORS && usage != PDIB_PAL_COLORS) return 0;
  uint32_t depth = h.bit_count;
  if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32) return 0;
  bool rle = h.compression == PDIB_RLE8 || h.compression == PDIB_RLE4;
  if (h.compression != PDIB_RGB && !(h.compression == PDIB_RLE8 && depth == 8) &&
      !(h.compression == PDIB_RLE4 && depth == 4)) {
    return 0;
  }
  if (h.width != b->width || h.height == 0) return 0;
  int32_t rows = h.height < 0 ? -h.height : h.height;
  bool top_down = h.height < 0;
  if (rle && top_down) return 0;
  if (rows > b->height || start >= static_cast<uint32_t>(rows)) return 0;
  lines = std::min(lines, static_cast<uint32_t>(rows) - start);
  if (lines == 0) return 0;

  // The colour table, and the colours the pixels are matched to.
  std::vector<ColorRef> colors;
  if (depth == 1) {
    colors = {0x000000, 0xFFFFFF};
  } else if (depth == 4) {
    colors.assign(PGDI_FIXED_COLORS.begin(), PGDI_FIXED_COLORS.end());
  } else if (depth == 8) {
    const PgdiPalette* p = pgdi_palette(pdc_get_palette(dc));
    colors.assign(256, 0);
    if (p) {
      for (size_t i = 0; i < p->entries.size() && i < 256; ++i) {
        colors[i] = pgdi_rgb(p->entries[i].red, p->entries[i].green, p->entries[i].blue);
      }
    }
  }
  size_t table_count = colors.size();
  if (depth <= 8 && h.clr_used > 0 && h.clr_used < table_count) table_count = h.clr_used;
  size_t entry_size = usage == PDIB_PAL_COLORS ? 2 : 4;
  if (h.size + table_count * entry_size > info.size()) return 0;
  uint8_t* table = info.data() + h.size;
  for (size_t i = 0; i < table_count; ++i) {
    if (usage == PDIB_PAL_COLORS) {
      pdib_put16(table + 2 * i, static_cast<uint16_t>(i));
    } else {
      table[4 * i] = static_cast<uint8_t>(pgdi_blue(colors[i]));
      table[4 * i + 1] = static_cast<uint8_t>(pgdi_green(colors[i]));
      table[4 * i + 2] = static_cast<uint8_t>(pgdi_red(colors[i]));
      table[4 * i + 3] = 0;
    }
  }
  std::span<const ColorRef> match(colors.data(), table_count);

  // The requested rows as colour indexes or colours, in stored order.
  const size_t w = static_cast<size_t>(b->width);
  const uint64_t stride = pdib_row_stride(b->width, depth);
  std::vector<uint8_t> indexes;
  std::vector<uint8_t> plain;
  try {
    if (depth <= 8) indexes.assign(w * lines, 0);
    if (!rle) plain.assign(stride * lines, 0);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  std::unordered_map<ColorRef, uint8_t> nearest;
  const bool mono_source = b->bits == 1 && b->color_table.empty();
  for (uint32_t r = 0; r < lines; ++r) {
    uint32_t stored = start + r;
    // Row 0 of a bottom-up picture is the bitmap's bottom row.
    size_t bitmap_row = top_down ? stored : static_cast<size_t>(b->height) - 1 - stored;
    const uint32_t* src = b->pixels.data() + bitmap_row * w;
    for (size_t xx = 0; xx < w; ++xx) {
      ColorRef c = ppal_pixel_to_color(*b, src[xx]);
      if (depth <= 8) {
        uint8_t index;
        if (depth == 1 && mono_source) {
          index = static_cast<uint8_t>(src[xx] & 1);
        } else {
          auto it = nearest.find(c);
          if (it == nearest.end()) {
            int32_t k = ppal_nearest_of(match, c);
            it = nearest.emplace(c, static_cast<uint8_t>(k < 0 ? 0 : k)).first;
          }
          index = it->second;
        }
        indexes[r * w + xx] = index;
        if (!rle) {
          uint8_t* row = plain.data() + r * stride;
          if (depth == 8) row[xx] = index;
          else if (depth == 4) row[xx / 2] |= static_cast<uint8_t>((xx & 1) ? index : index << 4);
          else row[xx / 8] |= static_cast<uint8_t>(index << (7 - (xx & 7)));
        }
      } else {
        uint8_t* row = plain.data() + r * stride;
        if (depth == 24) {
          row[3 * xx] = static_cast<uint8_t>(pgdi_blue(c));
          row[3 * xx + 1] = static_cast<uint8_t>(pgdi_green(c));
          row[3 * xx + 2] = static_cast<uint8_t>(pgdi_red(c));
        } else if (depth == 32) {
          pdib_put32(row + 4 * xx, (pgdi_red(c) << 16) | (pgdi_green(c) << 8) | pgdi_blue(c));
        } else {
          pdib_put16(row + 2 * xx, static_cast<uint16_t>(((pgdi_red(c) >> 3) << 10) | ((pgdi_green(c) >> 3) << 5) |
                                                    (pgdi_blue(c) >> 3)));
        }
      }
    }
  }
  std::vector<uint8_t> coded;
  if (rle) encode_rle(indexes, w, lines, depth == 4, coded);
  const std::vector<uint8_t>& data = rle ? coded : plain;
  h.size_image = static_cast<uint32_t>(rle ? coded.size() : stride * static_cast<uint64_t>(rows));
  if (depth <= 8) h.clr_used = static_cast<uint32_t>(table_count);
  pdib_write_header(h, info);
  if (bits.empty()) return static_cast<int32_t>(lines);
  if (data.size() > bits.size()) return 0;
  std::copy(data.begin(), data.end(), bits.begin());
  return static_cast<int32_t>(lines);
}

int32_t pdib_get_section_bits(GdiId bitmap, const PDibHeader& header, std::span<uint8_t> bits) {
  const PgdiBitmap* b = pgdi_bitmap(bitmap);
  if (!b || header.compression != PDIB_RGB || header.width != b->width || header.height == 0 ||
      header.height == INT32_MIN) {
    return 0;
  }
  const uint32_t depth = header.bit_count;
  const bool indexed = depth == 1 || depth == 4 || depth == 8;
  if (indexed ? b->bits != depth : (b->bits != 32 || (depth != 16 && depth != 24 && depth != 32))) return 0;
  const int64_t rows = header.height < 0 ? -int64_t{header.height} : header.height;
  if (rows > b->height) return 0;
  const uint64_t stride = pdib_row_stride(header.width, depth);
  if (stride * static_cast<uint64_t>(rows) > bits.size()) return 0;
  const size_t w = static_cast<size_t>(b->width);
  for (int64_t r = 0; r < rows; ++r) {
    // Row r of the surface (top first) goes to stored row r of a top-down
    // picture, to stored row rows - 1 - r of a bottom-up one.
    const int64_t stored = header.height < 0 ? r : rows - 1 - r;
    uint8_t* row = bits.data() + static_cast<size_t>(stored) * stride;
    std::fill(row, row + stride, uint8_t{0});
    const uint32_t* src = b->pixels.data() + static_cast<size_t>(r) * w;
    for (size_t x = 0; x < w; ++x) {
      const uint32_t p = src[x];
      switch (depth) {
        case 1: row[x / 8] |= static_cast<uint8_t>((p & 1) << (7 - (x & 7))); break;
        case 4: row[x / 2] |= static_cast<uint8_t>((x & 1) ? (p & 0xF) : (p & 0xF) << 4); break;
        case 8: row[x] = static_cast<uint8_t>(p); break;
        case 16:
          pdib_put16(row + 2 * x, static_cast<uint16_t>((((p >> 16) & 0xFF) >> 3) << 10 | (((p >> 8) & 0xFF) >> 3) << 5 |
                                                   ((p & 0xFF) >> 3)));
          break;
        case 24:
          row[3 * x] = static_cast<uint8_t>(p);
          row[3 * x + 1] = static_cast<uint8_t>(p >> 8);
          row[3 * x + 2] = static_cast<uint8_t>(p >> 16);
          break;
        default: pdib_put32(row + 4 * x, p & 0x00FFFFFF); break;
      }
    }
  }
  return static_cast<int32_t>(rows);
}
