// Block transfers. One engine serves every call: the source is first put in
// the destination's pixel format (or read in place when the formats agree),
// then each destination pixel inside the visible rectangles takes
// rop(pattern, source, destination). Column and row maps computed once per
// call turn a stretch into table look-ups.
#include "platform/pblt.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/pdc.h"
#include "platform/ppal.h"
#include "platform/prgn.h"

namespace {

inline uint8_t table_of(uint32_t rop) { return static_cast<uint8_t>(rop >> 16); }

constexpr uint32_t rop_eval(uint8_t t, uint32_t p, uint32_t s, uint32_t d) {
  uint32_t r = 0;
  if (t & 0x01) r |= ~p & ~s & ~d;
  if (t & 0x02) r |= ~p & ~s & d;
  if (t & 0x04) r |= ~p & s & ~d;
  if (t & 0x08) r |= ~p & s & d;
  if (t & 0x10) r |= p & ~s & ~d;
  if (t & 0x20) r |= p & ~s & d;
  if (t & 0x40) r |= p & s & ~d;
  if (t & 0x80) r |= p & s & d;
  return r;
}

// The same with the table known at compile time, on one pixel or on a
// vector of them (the bitwise operators act on every lane): only the
// table's own terms are left.
template <uint8_t T, typename V>
inline V rop_of(V p, V s, V d) {
  V r{};
  if constexpr ((T & 0x01) != 0) r |= ~p & ~s & ~d;
  if constexpr ((T & 0x02) != 0) r |= ~p & ~s & d;
  if constexpr ((T & 0x04) != 0) r |= ~p & s & ~d;
  if constexpr ((T & 0x08) != 0) r |= ~p & s & d;
  if constexpr ((T & 0x10) != 0) r |= p & ~s & ~d;
  if constexpr ((T & 0x20) != 0) r |= p & ~s & d;
  if constexpr ((T & 0x40) != 0) r |= p & s & ~d;
  if constexpr ((T & 0x80) != 0) r |= p & s & d;
  return r;
}

constexpr bool table_uses_source(uint8_t t) { return ((t >> 2) ^ t) & 0x33; }
constexpr bool table_uses_pattern(uint8_t t) { return ((t >> 4) ^ t) & 0x0F; }

// Four pixels in one vector register (a GCC and Clang extension).
using Pixels4 = uint32_t __attribute__((vector_size(16)));

// One row of n pixels for each operation, reduced to the operation's own
// few instructions and taken four pixels at a time on vectors, two vectors a
// step. s is read only by operations that use
// the source, p (the brush's pixels laid out along the row) only by those
// that use the pattern.
using RowFn = void (*)(uint32_t* d, const uint32_t* s, const uint32_t* p, int32_t n, uint32_t mask);
template <uint8_t T>
void rop_row(uint32_t* d, const uint32_t* s, const uint32_t* p, int32_t n, uint32_t mask) {
  constexpr bool kSource = table_uses_source(T);
  constexpr bool kPattern = table_uses_pattern(T);
  // Only an operation that sets bits where every input is 0 can pass the
  // depth; the others keep pixels within it.
  constexpr bool kMask = T & 1;
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    Pixels4 d0, d1, s0{}, s1{}, p0{}, p1{};
    std::memcpy(&d0, d + i, sizeof d0);
    std::memcpy(&d1, d + i + 4, sizeof d1);
    if constexpr (kSource) {
      std::memcpy(&s0, s + i, sizeof s0);
      std::memcpy(&s1, s + i + 4, sizeof s1);
    }
    if constexpr (kPattern) {
      std::memcpy(&p0, p + i, sizeof p0);
      std::memcpy(&p1, p + i + 4, sizeof p1);
    }
    Pixels4 r0 = rop_of<T>(p0, s0, d0);
    Pixels4 r1 = rop_of<T>(p1, s1, d1);
    if constexpr (kMask) {
      r0 &= mask;
      r1 &= mask;
    }
    std::memcpy(d + i, &r0, sizeof r0);
    std::memcpy(d + i + 4, &r1, sizeof r1);
  }
  for (; i < n; ++i) {
    uint32_t r = rop_of<T, uint32_t>(kPattern ? p[i] : 0, kSource ? s[i] : 0, d[i]);
    d[i] = kMask ? r & mask : r;
  }
}
template <size_t... I>
constexpr std::array<RowFn, 256> make_rows(std::index_sequence<I...>) {
  return {&rop_row<static_cast<uint8_t>(I)>...};
}
constexpr std::array<RowFn, 256> kRows = make_rows(std::make_index_sequence<256>{});

// The brush phase of a device coordinate: taken in 64 bits, since the
// brush origin may be anywhere.
inline size_t phase(int32_t v, int32_t origin) { return static_cast<size_t>((static_cast<int64_t>(v) - origin) & 7); }

uint32_t depth_mask(const PgdiBitmap& b) { return b.bits == 32 ? 0xFFFFFFu : (1u << b.bits) - 1; }

bool is_mono_device(const PgdiBitmap& b) { return b.bits == 1 && b.color_table.empty(); }

// Source pixels in the destination's format over [ox, ox + width) x
// [oy, oy + height) of the source's coordinates.
struct SourceView {
  const uint32_t* pixels = nullptr;
  const uint8_t* coverage = nullptr;
  size_t stride = 0;
  int32_t ox = 0;
  int32_t oy = 0;
  int32_t width = 0;
  int32_t height = 0;
};

struct Transfer {
  GdiId dc_id = 0;
  PgdiDc* dc = nullptr;
  PgdiBitmap* surface = nullptr;
  PRect dest{};  // device coordinates, normalised
  bool flip_x = false;
  bool flip_y = false;
  int64_t sx = 0;  // source rectangle, normalised (64 bits: x + width of
  int64_t sy = 0;  // coordinates near the i32 limits does not wrap)
  int64_t sw = 0;
  int64_t sh = 0;
  uint8_t table = 0;
  bool use_source = false;
  bool use_pattern = false;
  std::array<uint32_t, 64> pattern{};
};

// Maps the destination offsets o0 .. o1-1 of a side n pixels long to source
// ranges [first, last) inside [lo, hi), first[i] for offset o0 + i; first =
// -1 marks an offset with no source pixel. Offset i of n takes the source
// pixels from s0 + i x sn / n: the product is split as i x (sn / n) + i x
// (sn % n) / n, each part within 64 bits for sides up to 2^32.
void map_axis(int64_t n, int64_t o0, int64_t o1, bool flip, int64_t s0, int64_t sn, int64_t lo, int64_t hi,
              std::vector<int32_t>& first, std::vector<int32_t>& last) {
  const size_t count = static_cast<size_t>(o1 - o0);
  first.resize(count);
  last.resize(count);
  const uint64_t whole = static_cast<uint64_t>(sn / n);
  const uint64_t rest = static_cast<uint64_t>(sn % n);
  auto step = [&](int64_t k) {
    uint64_t u = static_cast<uint64_t>(k);
    // Sides that divide evenly (a copy at the same size) need no division.
    uint64_t part = rest == 0 ? 0 : u * rest / static_cast<uint64_t>(n);
    return s0 + static_cast<int64_t>(u * whole + part);
  };
  for (size_t i = 0; i < count; ++i) {
    int64_t off = o0 + static_cast<int64_t>(i);
    int64_t rel = flip ? n - 1 - off : off;
    int64_t a = step(rel);
    int64_t b = step(rel + 1);
    if (b <= a) b = a + 1;
    a = std::max(a, lo);
    b = std::min(b, hi);
    first[i] = a < b ? static_cast<int32_t>(a) : -1;
    last[i] = static_cast<int32_t>(std::max(b, lo));
  }
}

uint32_t average(const SourceView& v, int32_t x0, int32_t x1, int32_t y0, int32_t y1, bool* any) {
  uint64_t r = 0, g = 0, b = 0, n = 0;
  for (int32_t y = y0; y < y1; ++y) {
    size_t row = static_cast<size_t>(y - v.oy) * v.stride;
    for (int32_t x = x0; x < x1; ++x) {
      size_t at = row + static_cast<size_t>(x - v.ox);
      if (v.coverage && !v.coverage[at]) continue;
      uint32_t p = v.pixels[at];
      r += (p >> 16) & 0xFF;
      g += (p >> 8) & 0xFF;
      b += p & 0xFF;
      ++n;
    }
  }
  *any = n != 0;
  if (!n) return 0;
  return static_cast<uint32_t>(((r / n) << 16) | ((g / n) << 8) | (b / n));
}

uint32_t combine(const SourceView& v, int32_t x0, int32_t x1, int32_t y0, int32_t y1, int32_t mode, bool* any) {
  if (mode == PDC_HALFTONE) return average(v, x0, x1, y0, y1, any);
  bool found = false;
  uint32_t acc = 0;
  for (int32_t y = y0; y < y1; ++y) {
    size_t row = static_cast<size_t>(y - v.oy) * v.stride;
    for (int32_t x = x0; x < x1; ++x) {
      size_t at = row + static_cast<size_t>(x - v.ox);
      if (v.coverage && !v.coverage[at]) continue;
      uint32_t p = v.pixels[at];
      if (!found) {
        acc = p;
        found = true;
        if (mode == PDC_COLORONCOLOR) {
          *any = true;
          return acc;
        }
      } else if (mode == PDC_BLACKONWHITE) {
        acc &= p;
      } else {
        acc |= p;
      }
    }
  }
  *any = found;
  return acc;
}

// The engine: every visible destination pixel of t.dest.
bool run(const Transfer& t, const SourceView& v) {
  PgdiBitmap& surface = *t.surface;
  const PgdiDc& dc = *t.dc;
  int64_t dw = static_cast<int64_t>(t.dest.right) - t.dest.left;
  int64_t dh = static_cast<int64_t>(t.dest.bottom) - t.dest.top;
  if (dw <= 0 || dh <= 0) return true;
  std::vector<PRect> visible = pdc_visible_rects(dc, surface);
  // The part of the destination that can change: the maps cover only it, so
  // a destination far larger than the surface costs nothing more.
  PRect area{0, 0, 0, 0};
  bool any_visible = false;
  for (const PRect& rect : visible) {
    PRect r;
    if (!prgn_intersect(rect, t.dest, &r)) continue;
    area = any_visible ? PRect{std::min(area.left, r.left), std::min(area.top, r.top), std::max(area.right, r.right),
                               std::max(area.bottom, r.bottom)}
                       : r;
    any_visible = true;
  }
  if (!any_visible) return true;
  uint32_t mask = depth_mask(surface);
  int32_t mode = dc.stretch_mode;
  if (mode == PDC_HALFTONE && surface.bits != 32) mode = PDC_COLORONCOLOR;
  std::vector<int32_t> col_first, col_last, row_first, row_last;
  bool plain = true;    // every destination pixel takes exactly one source pixel, same offsets
  bool single = false;  // every destination pixel takes one source pixel
  if (t.use_source) {
    map_axis(dw, static_cast<int64_t>(area.left) - t.dest.left, static_cast<int64_t>(area.right) - t.dest.left, t.flip_x, t.sx, t.sw, v.ox, v.ox + v.width,
             col_first, col_last);
    map_axis(dh, static_cast<int64_t>(area.top) - t.dest.top, static_cast<int64_t>(area.bottom) - t.dest.top, t.flip_y, t.sy, t.sh, v.oy, v.oy + v.height,
             row_first, row_last);
    plain = dw == t.sw && dh == t.sh && !t.flip_x && !t.flip_y;
    // Single samples: every destination pixel takes one source pixel
    // (enlarging, or shrinking by dropping pixels).
    single = !v.coverage;
    for (size_t i = 0; single && i < col_first.size(); ++i) {
      single = col_first[i] < 0 || col_last[i] - col_first[i] == 1 || mode == PDC_COLORONCOLOR;
    }
    for (size_t i = 0; single && i < row_first.size(); ++i) {
      single = row_first[i] < 0 || row_last[i] - row_first[i] == 1 || mode == PDC_COLORONCOLOR;
    }
  }
  const int32_t aw = area.right - area.left;
  std::vector<uint32_t> gathered;
  if (single && !plain) gathered.resize(static_cast<size_t>(aw));
  int32_t gathered_row = -1, gathered_x0 = 0, gathered_x1 = 0;
  const uint32_t* pattern = t.pattern.data();
  int32_t org_x = dc.brush_org.x;
  int32_t org_y = dc.brush_org.y;
  // The brush's eight rows laid out across the area, so that a row loop
  // reads the pattern as a plain array.
  std::vector<uint32_t> brush_lines;
  if (t.use_pattern) {
    brush_lines.resize(8 * static_cast<size_t>(aw));
    for (size_t k = 0; k < 8; ++k) {
      uint32_t* line = brush_lines.data() + k * static_cast<size_t>(aw);
      for (int32_t j = 0; j < aw; ++j) line[j] = pattern[k * 8 + phase(area.left + j, org_x)];
    }
  }
  const RowFn row_fn = kRows[t.table];
  // A pattern of one value is stored with the C library's wide fill, which
  // writes without reading.
  static_assert(sizeof(wchar_t) == sizeof(uint32_t));
  const bool one_value = t.use_pattern && std::all_of(t.pattern.begin(), t.pattern.end(),
                                                       [&t](uint32_t value) { return value == t.pattern[0]; });
  for (const PRect& rect : visible) {
    PRect r;
    if (!prgn_intersect(rect, t.dest, &r)) continue;
    for (int32_t y = r.top; y < r.bottom; ++y) {
      uint32_t* drow = surface.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(surface.width);
      const uint32_t* prow = pattern + phase(y, org_y) * 8;
      const uint32_t* pline = t.use_pattern ? brush_lines.data() + phase(y, org_y) * static_cast<size_t>(aw) : nullptr;
      auto brush_at = [&](int32_t x) { return pline ? pline + (x - area.left) : nullptr; };
      if (!t.use_source) {
        if (t.table == 0xF0 && one_value) {
          std::wmemset(reinterpret_cast<wchar_t*>(drow + r.left), static_cast<wchar_t>(pattern[0]),
                       static_cast<size_t>(r.right - r.left));
        } else if (t.table == 0xF0) {
          // The pattern copied as it is: its pixels lie within the depth.
          std::copy_n(brush_at(r.left), r.right - r.left, drow + r.left);
        } else {
          row_fn(drow + r.left, nullptr, brush_at(r.left), r.right - r.left, mask);
        }
        continue;
      }
      size_t ri = static_cast<size_t>(y - area.top);
      int32_t sy0 = row_first[ri];
      if (sy0 < 0) continue;
      int32_t sy1 = row_last[ri];
      if (plain && !v.coverage) {
        // One source pixel each, at a fixed offset: the common blit.
        const uint32_t* srow = v.pixels + static_cast<size_t>(sy0 - v.oy) * v.stride;
        int32_t x0 = r.left, x1 = r.right;
        while (x0 < x1 && col_first[static_cast<size_t>(x0 - area.left)] < 0) ++x0;
        while (x1 > x0 && col_first[static_cast<size_t>(x1 - 1 - area.left)] < 0) --x1;
        if (x0 >= x1) continue;
        const uint32_t* s = srow + (col_first[static_cast<size_t>(x0 - area.left)] - v.ox);
        if (t.table == 0xCC) {
          std::copy(s, s + (x1 - x0), drow + x0);
        } else {
          row_fn(drow + x0, s, brush_at(x0), x1 - x0, mask);
        }
        continue;
      }
      if (single) {
        int32_t x0 = r.left, x1 = r.right;
        while (x0 < x1 && col_first[static_cast<size_t>(x0 - area.left)] < 0) ++x0;
        while (x1 > x0 && col_first[static_cast<size_t>(x1 - 1 - area.left)] < 0) --x1;
        if (x0 >= x1) continue;
        // Rows that repeat a source row (enlarging) reuse its gathered
        // pixels.
        if (sy0 != gathered_row || x0 != gathered_x0 || x1 != gathered_x1) {
          const uint32_t* srow = v.pixels + static_cast<size_t>(sy0 - v.oy) * v.stride;
          for (int32_t x = x0; x < x1; ++x) {
            gathered[static_cast<size_t>(x - x0)] = srow[col_first[static_cast<size_t>(x - area.left)] - v.ox];
          }
          gathered_row = sy0;
          gathered_x0 = x0;
          gathered_x1 = x1;
        }
        if (t.table == 0xCC) {
          std::copy(gathered.data(), gathered.data() + (x1 - x0), drow + x0);
        } else {
          row_fn(drow + x0, gathered.data(), brush_at(x0), x1 - x0, mask);
        }
        continue;
      }
      for (int32_t x = r.left; x < r.right; ++x) {
        size_t ci = static_cast<size_t>(x - area.left);
        int32_t sx0 = col_first[ci];
        if (sx0 < 0) continue;
        int32_t sx1 = col_last[ci];
        uint32_t s;
        if (sx1 - sx0 == 1 && sy1 - sy0 == 1) {
          size_t at = static_cast<size_t>(sy0 - v.oy) * v.stride + static_cast<size_t>(sx0 - v.ox);
          if (v.coverage && !v.coverage[at]) continue;
          s = v.pixels[at];
        } else {
          bool any = false;
          s = combine(v, sx0, sx1, sy0, sy1, mode, &any);
          if (!any) continue;
        }
        drow[x] = rop_eval(t.table, prow[phase(x, org_x)], s, drow[x]) & mask;
      }
    }
  }
  return true;
}

// x + extent of a logical coordinate, held at the i32 limits.
int32_t far_edge(int32_t x, int32_t extent) {
  return static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(x) + extent, INT32_MIN, INT32_MAX));
}

// Sets up the destination side from the logical corners a and b; false for
// an unknown device context.
bool begin(Transfer& t, GdiId dst, PPoint a, PPoint b, uint32_t rop, bool* dest_flip_x, bool* dest_flip_y) {
  t.dc_id = dst;
  t.dc = pgdi_dc(dst);
  t.surface = pdc_surface(dst);
  if (!t.dc || !t.surface) return false;
  pdc_lp_to_dp(dst, &a, 1);
  pdc_lp_to_dp(dst, &b, 1);
  *dest_flip_x = b.x < a.x;
  *dest_flip_y = b.y < a.y;
  t.dest = {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
  t.table = table_of(rop);
  t.use_source = pblt_rop_uses_source(rop);
  t.use_pattern = pblt_rop_uses_pattern(rop);
  if (t.use_pattern) t.pattern = pblt_brush_pixels(*t.dc, *t.surface, pgdi_brush(t.dc->brush));
  return true;
}

bool begin(Transfer& t, GdiId dst, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t rop,
           bool* dest_flip_x, bool* dest_flip_y) {
  return begin(t, dst, {x, y}, {far_edge(x, width), far_edge(y, height)}, rop, dest_flip_x, dest_flip_y);
}

// The source rectangle [sx, sx + sw) normalised, with whether it was mirrored.
void set_source_rect(Transfer& t, int64_t sx, int64_t sy, int64_t sw, int64_t sh, bool dflip_x, bool dflip_y) {
  bool sflip_x = sw < 0;
  bool sflip_y = sh < 0;
  t.sx = sflip_x ? sx + sw : sx;
  t.sy = sflip_y ? sy + sh : sy;
  t.sw = sflip_x ? -sw : sw;
  t.sh = sflip_y ? -sh : sh;
  t.flip_x = sflip_x != dflip_x;
  t.flip_y = sflip_y != dflip_y;
}

// Puts the needed part of a device source into the destination's format.
bool convert_source(const Transfer& t, const PgdiDc& sdc, const PgdiBitmap& ssurf, const PRect& need,
                    std::vector<uint32_t>& buffer, SourceView* view) {
  const PgdiDc& ddc = *t.dc;
  const PgdiBitmap& dsurf = *t.surface;
  int32_t w = need.right - need.left;
  int32_t h = need.bottom - need.top;
  view->ox = need.left;
  view->oy = need.top;
  view->width = w;
  view->height = h;
  const bool same_surface = &ssurf == &dsurf;
  const bool same_format = ssurf.bits == dsurf.bits && ssurf.color_table == dsurf.color_table;
  if (same_format && !same_surface) {
    view->pixels = ssurf.pixels.data() + static_cast<size_t>(need.top) * static_cast<size_t>(ssurf.width) +
                   static_cast<size_t>(need.left);
    view->stride = static_cast<size_t>(ssurf.width);
    return true;
  }
  try {
    buffer.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
  } catch (const std::bad_alloc&) {
    return false;
  }
  view->pixels = buffer.data();
  view->stride = static_cast<size_t>(w);
  auto for_each = [&](auto convert) {
    for (int32_t y = 0; y < h; ++y) {
      const uint32_t* s = ssurf.pixels.data() + static_cast<size_t>(need.top + y) * static_cast<size_t>(ssurf.width) +
                          static_cast<size_t>(need.left);
      uint32_t* d = buffer.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
      for (int32_t x = 0; x < w; ++x) d[x] = convert(s[x]);
    }
  };
  if (same_format) {
    for_each([](uint32_t p) { return p; });
  } else if (is_mono_device(ssurf)) {
    uint32_t fore = ppal_color_to_pixel(ddc, dsurf, ddc.text_color, false);
    uint32_t back = ppal_color_to_pixel(ddc, dsurf, ddc.bk_color, false);
    for_each([&](uint32_t p) { return (p & 1) ? back : fore; });
  } else if (is_mono_device(dsurf)) {
    uint32_t key = ppal_color_to_pixel(sdc, ssurf, sdc.bk_color, false);
    for_each([&](uint32_t p) { return p == key ? 1u : 0u; });
  } else if (ssurf.bits <= 8) {
    std::array<uint32_t, 256> lut{};
    for (uint32_t i = 0; i < (1u << ssurf.bits); ++i) {
      lut[i] = ppal_color_to_pixel(ddc, dsurf, ppal_pixel_to_color(ssurf, i), true);
    }
    for_each([&](uint32_t p) { return lut[p & 0xFF]; });
  } else {
    std::unordered_map<uint32_t, uint32_t> cache;
    for_each([&](uint32_t p) {
      auto it = cache.find(p);
      if (it != cache.end()) return it->second;
      uint32_t q = ppal_color_to_pixel(ddc, dsurf, ppal_pixel_to_color(ssurf, p), true);
      cache.emplace(p, q);
      return q;
    });
  }
  return true;
}

}  // namespace

std::array<uint32_t, 64> pblt_brush_pixels(const PgdiDc& dc, const PgdiBitmap& surface, const PgdiBrush* brush) {
  std::array<uint32_t, 64> pattern{};
  if (!brush || brush->style == PgdiBrushStyle::kNull) return pattern;
  if (brush->style == PgdiBrushStyle::kSolid) {
    pattern.fill(ppal_color_to_pixel(dc, surface, brush->color, false));
    return pattern;
  }
  if (brush->mono_pattern) {
    uint32_t fore = ppal_color_to_pixel(dc, surface, dc.text_color, false);
    uint32_t back = ppal_color_to_pixel(dc, surface, dc.bk_color, false);
    for (size_t i = 0; i < 64; ++i) pattern[i] = brush->pattern[i] ? back : fore;
    return pattern;
  }
  for (size_t i = 0; i < 64; ++i) pattern[i] = ppal_color_to_pixel(dc, surface, brush->pattern[i], true);
  return pattern;
}

uint32_t pblt_rop3(uint32_t rop, uint32_t pattern, uint32_t source, uint32_t dest) {
  return rop_eval(table_of(rop), pattern, source, dest);
}

// The table's result changes with S when flipping S (bit 1 of the index)
// changes some bit: compare each entry with its partner two places away.
bool pblt_rop_uses_source(uint32_t rop) {
  uint8_t t = table_of(rop);
  return ((t >> 2) ^ t) & 0x33;
}
bool pblt_rop_uses_pattern(uint32_t rop) {
  uint8_t t = table_of(rop);
  return ((t >> 4) ^ t) & 0x0F;
}
bool pblt_rop_uses_dest(uint32_t rop) {
  uint8_t t = table_of(rop);
  return ((t >> 1) ^ t) & 0x55;
}

bool pblt_stretchblt(GdiId dst, int32_t x, int32_t y, int32_t width, int32_t height, GdiId src, int32_t sx,
                     int32_t sy, int32_t swidth, int32_t sheight, uint32_t rop) {
  Transfer t;
  bool fx = false, fy = false;
  if (!begin(t, dst, x, y, width, height, rop, &fx, &fy)) return false;
  SourceView view;
  std::vector<uint32_t> buffer;
  if (t.use_source) {
    const PgdiDc* sdc = pgdi_dc(src);
    const PgdiBitmap* ssurf = pdc_surface(src);
    if (!sdc || !ssurf) return false;
    PPoint a{sx, sy};
    PPoint b{far_edge(sx, swidth), far_edge(sy, sheight)};
    pdc_lp_to_dp(src, &a, 1);
    pdc_lp_to_dp(src, &b, 1);
    set_source_rect(t, a.x, a.y, static_cast<int64_t>(b.x) - a.x, static_cast<int64_t>(b.y) - a.y, fx, fy);
    if (t.sw == 0 || t.sh == 0) return true;
    // The source rectangle lies within the i32 range: both corners came
    // from device points.
    PRect source{static_cast<int32_t>(t.sx), static_cast<int32_t>(t.sy), static_cast<int32_t>(t.sx + t.sw),
                 static_cast<int32_t>(t.sy + t.sh)};
    PRect need;
    if (!prgn_intersect(source, {0, 0, ssurf->width, ssurf->height}, &need)) {
      return true;  // the source lies outside its surface: nothing to copy
    }
    if (!convert_source(t, *sdc, *ssurf, need, buffer, &view)) return false;
  }
  return run(t, view);
}

bool pblt_bitblt(GdiId dst, int32_t x, int32_t y, int32_t width, int32_t height, GdiId src, int32_t sx,
                 int32_t sy, uint32_t rop) {
  return pblt_stretchblt(dst, x, y, width, height, src, sx, sy, width, height, rop);
}

bool pblt_stretch_pixels(GdiId dst, int32_t x, int32_t y, int32_t width, int32_t height, const PbltPixels& src,
                         int32_t sx, int32_t sy, int32_t swidth, int32_t sheight, uint32_t rop) {
  Transfer t;
  bool fx = false, fy = false;
  if (!src.pixels || src.width <= 0 || src.height <= 0) return false;
  if (!begin(t, dst, x, y, width, height, rop, &fx, &fy)) return false;
  SourceView view;
  view.pixels = src.pixels;
  view.coverage = src.coverage;
  view.stride = static_cast<size_t>(src.width);
  view.width = src.width;
  view.height = src.height;
  set_source_rect(t, sx, sy, swidth, sheight, fx, fy);
  if (t.use_source && (t.sw == 0 || t.sh == 0)) return true;
  return run(t, view);
}

namespace {

// A pattern operation over the logical rectangle with corners a and b.
bool patblt_corners(GdiId dc, PPoint a, PPoint b, uint32_t rop) {
  if (pblt_rop_uses_source(rop)) return false;
  Transfer t;
  bool fx = false, fy = false;
  if (!begin(t, dc, a, b, rop, &fx, &fy)) return false;
  const PgdiBrush* brush = pgdi_brush(t.dc->brush);
  if (t.use_pattern && (!brush || brush->style == PgdiBrushStyle::kNull)) return true;
  return run(t, SourceView{});
}

}  // namespace

bool pblt_patblt(GdiId dc, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t rop) {
  return patblt_corners(dc, {x, y}, {far_edge(x, width), far_edge(y, height)}, rop);
}

bool pblt_fill_rect(GdiId dc, const PRect& rect, GdiId brush) {
  PgdiDc* d = pgdi_dc(dc);
  if (!d || !pgdi_brush(brush)) return false;
  GdiId previous = d->brush;
  d->brush = brush;
  bool ok = patblt_corners(dc, {rect.left, rect.top}, {rect.right, rect.bottom}, PBLT_PATCOPY);
  d->brush = previous;
  return ok;
}

bool pblt_flood_fill(GdiId dc, int32_t x, int32_t y, ColorRef color, int32_t type) {
  PgdiDc* d = pgdi_dc(dc);
  PgdiBitmap* surface = pdc_surface(dc);
  if (!d || !surface) return false;
  PPoint p{x, y};
  pdc_lp_to_dp(dc, &p, 1);
  std::vector<PRect> visible = pdc_visible_rects(*d, *surface);
  auto inside = [&](int32_t px, int32_t py) {
    for (const PRect& r : visible) {
      if (px >= r.left && px < r.right && py >= r.top && py < r.bottom) return true;
    }
    return false;
  };
  if (!inside(p.x, p.y)) return false;
  const size_t w = static_cast<size_t>(surface->width);
  uint32_t key = ppal_color_to_pixel(*d, *surface, color, false);
  auto fits = [&](size_t at) {
    uint32_t v = surface->pixels[at];
    return type == PBLT_FLOOD_SURFACE ? v == key : v != key;
  };
  size_t start = static_cast<size_t>(p.y) * w + static_cast<size_t>(p.x);
  if (!fits(start)) return false;
  const PgdiBrush* brush = pgdi_brush(d->brush);
  if (!brush || brush->style == PgdiBrushStyle::kNull) return true;
  std::array<uint32_t, 64> pattern = pblt_brush_pixels(*d, *surface, brush);
  // The area is found first and painted afterwards, so that a brush of the
  // fill colour cannot make the walk go round in circles.
  std::vector<uint8_t> seen(surface->pixels.size(), 0);
  std::vector<size_t> stack{start};
  std::vector<size_t> area;
  seen[start] = 1;
  while (!stack.empty()) {
    size_t at = stack.back();
    stack.pop_back();
    area.push_back(at);
    int32_t px = static_cast<int32_t>(at % w);
    int32_t py = static_cast<int32_t>(at / w);
    const int32_t nx[4] = {px - 1, px + 1, px, px};
    const int32_t ny[4] = {py, py, py - 1, py + 1};
    for (int k = 0; k < 4; ++k) {
      if (nx[k] < 0 || ny[k] < 0 || nx[k] >= surface->width || ny[k] >= surface->height) continue;
      size_t n = static_cast<size_t>(ny[k]) * w + static_cast<size_t>(nx[k]);
      if (seen[n] || !inside(nx[k], ny[k]) || !fits(n)) continue;
      seen[n] = 1;
      stack.push_back(n);
    }
  }
  for (size_t at : area) {
    int32_t px = static_cast<int32_t>(at % w);
    int32_t py = static_cast<int32_t>(at / w);
    surface->pixels[at] = pattern[phase(py, d->brush_org.y) * 8 + phase(px, d->brush_org.x)];
  }
  return true;
}

ColorRef pblt_get_pixel(GdiId dc, int32_t x, int32_t y) {
  PgdiDc* d = pgdi_dc(dc);
  PgdiBitmap* surface = pdc_surface(dc);
  if (!d || !surface) return PGDI_INVALID_COLOR;
  PPoint p{x, y};
  pdc_lp_to_dp(dc, &p, 1);
  for (const PRect& r : pdc_visible_rects(*d, *surface)) {
    if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) {
      return ppal_pixel_to_color(*surface, surface->pixels[static_cast<size_t>(p.y) * static_cast<size_t>(surface->width) +
                                                           static_cast<size_t>(p.x)]);
    }
  }
  return PGDI_INVALID_COLOR;
}

ColorRef pblt_set_pixel(GdiId dc, int32_t x, int32_t y, ColorRef color) {
  PgdiDc* d = pgdi_dc(dc);
  PgdiBitmap* surface = pdc_surface(dc);
  if (!d || !surface) return PGDI_INVALID_COLOR;
  PPoint p{x, y};
  pdc_lp_to_dp(dc, &p, 1);
  for (const PRect& r : pdc_visible_rects(*d, *surface)) {
    if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) {
      uint32_t pixel = ppal_color_to_pixel(*d, *surface, color, false);
      surface->pixels[static_cast<size_t>(p.y) * static_cast<size_t>(surface->width) + static_cast<size_t>(p.x)] = pixel;
      return ppal_pixel_to_color(*surface, pixel);
    }
  }
  return PGDI_INVALID_COLOR;
}
