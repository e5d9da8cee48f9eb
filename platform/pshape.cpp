// The shape rasteriser. A figure is first turned into row spans over a
// window: the bounding box of what the clip region shows, widened by enough
// for the pen to reach in from outside. Spans that the window cuts off, and
// outline pixels that such cuts create, stay outside the visible area by
// more than the pen's reach. Then every span is mixed into the surface once,
// inside the visible rectangles only.
//
// All geometry is exact integer arithmetic (128 bits where products of
// coordinates meet), so the same figure gives the same pixels everywhere.
#include "platform/pshape.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <utility>
#include <vector>

#include "platform/pblt.h"
#include "platform/pdc.h"
#include "platform/ppal.h"
#include "platform/ppen.h"

namespace {

__extension__ typedef __int128 Wide;

bool g_fast_paths = true;

constexpr int64_t kMaxExtent = int64_t{1} << 30;
// Pens are no wider than this: four times the largest surface's side, far
// more than any figure can use, while it keeps the work window bounded.
constexpr int64_t kMaxPen = int64_t{1} << 17;
constexpr Wide kUnbounded = Wide{1} << 100;

Wide pshape_floor_div(Wide num, Wide den) {
  if (den < 0) {
    num = -num;
    den = -den;
  }
  Wide q = num / den;
  if (num % den != 0 && num < 0) --q;
  return q;
}

Wide ceil_div(Wide num, Wide den) { return -pshape_floor_div(-num, den); }


struct PshapeSpan {
  int64_t x0;  // first pixel
  int64_t x1;  // one past the last
};
using Row = std::vector<PshapeSpan>;

// Pixels by row over the window [left, right) x [top, bottom). Rows are
// sorted and disjoint once tidied.
struct Pixels {
  int64_t left = 0;
  int64_t top = 0;
  int64_t right = 0;
  int64_t bottom = 0;
  std::vector<Row> rows;
};

Pixels empty_like(const Pixels& p) {
  Pixels out;
  out.left = p.left;
  out.top = p.top;
  out.right = p.right;
  out.bottom = p.bottom;
  out.rows.resize(p.rows.size());
  return out;
}

void add_span(Pixels& p, int64_t y, int64_t x0, int64_t x1) {
  if (y < p.top || y >= p.bottom) return;
  x0 = std::max(x0, p.left);
  x1 = std::min(x1, p.right);
  if (x0 >= x1) return;
  p.rows[static_cast<size_t>(y - p.top)].push_back({x0, x1});
}

void tidy_row(Row& row) {
  if (row.size() < 2) return;
  std::sort(row.begin(), row.end(), [](const PshapeSpan& a, const PshapeSpan& b) { return a.x0 < b.x0; });
  size_t kept = 0;
  for (size_t i = 1; i < row.size(); ++i) {
    if (row[i].x0 <= row[kept].x1) {
      row[kept].x1 = std::max(row[kept].x1, row[i].x1);
    } else {
      row[++kept] = row[i];
    }
  }
  row.resize(kept + 1);
}

void tidy(Pixels& p) {
  for (Row& row : p.rows) tidy_row(row);
}

Row unite(const Row& a, const Row& b) {
  Row out;
  out.reserve(a.size() + b.size());
  std::merge(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out),
             [](const PshapeSpan& s, const PshapeSpan& t) { return s.x0 < t.x0; });
  tidy_row(out);
  return out;
}

Row intersect(const Row& a, const Row& b) {
  Row out;
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    int64_t x0 = std::max(a[i].x0, b[j].x0);
    int64_t x1 = std::min(a[i].x1, b[j].x1);
    if (x0 < x1) out.push_back({x0, x1});
    if (a[i].x1 < b[j].x1) {
      ++i;
    } else {
      ++j;
    }
  }
  return out;
}

Row subtract(const Row& a, const Row& b) {
  Row out;
  size_t j = 0;
  for (PshapeSpan s : a) {
    while (j < b.size() && b[j].x1 <= s.x0) ++j;
    int64_t x = s.x0;
    for (size_t k = j; k < b.size() && b[k].x0 < s.x1; ++k) {
      if (b[k].x0 > x) out.push_back({x, b[k].x0});
      x = std::max(x, b[k].x1);
    }
    if (x < s.x1) out.push_back({x, s.x1});
  }
  return out;
}

Pixels minus(const Pixels& a, const Pixels& b) {
  Pixels out = empty_like(a);
  for (size_t i = 0; i < a.rows.size(); ++i) out.rows[i] = subtract(a.rows[i], b.rows[i]);
  return out;
}

// The pixels of a solid with a side neighbour outside it.
Pixels outline_of(const Pixels& solid) {
  Pixels out = empty_like(solid);
  const Row none;
  size_t n = solid.rows.size();
  for (size_t i = 0; i < n; ++i) {
    const Row& above = i > 0 ? solid.rows[i - 1] : none;
    const Row& below = i + 1 < n ? solid.rows[i + 1] : none;
    Row inner;
    for (PshapeSpan s : solid.rows[i]) {
      if (s.x1 - s.x0 > 2) inner.push_back({s.x0 + 1, s.x1 - 1});
    }
    out.rows[i] = subtract(solid.rows[i], intersect(intersect(inner, above), below));
  }
  return out;
}

// The pixels a pen of width w paints along a one-pixel outline: each pixel
// spreads to the w x w square from (x - w / 2, y - w / 2). The rows are
// united w at a time from running unions over blocks of w rows, so the cost
// does not grow with the width.
Pixels spread(const Pixels& in, int64_t w) {
  if (w <= 1) return in;
  const int64_t before = w / 2;
  const int64_t after = (w + 1) / 2 - 1;
  const size_t n = in.rows.size();
  Pixels wide = empty_like(in);
  for (size_t i = 0; i < n; ++i) {
    for (PshapeSpan s : in.rows[i]) {
      int64_t x0 = std::max(s.x0 - before, in.left);
      int64_t x1 = std::min(s.x1 + after, in.right);
      if (x0 < x1) wide.rows[i].push_back({x0, x1});
    }
    tidy_row(wide.rows[i]);
  }
  // Output row i gathers input rows i - after .. i + before: in the shifted
  // sequence g[t] = wide[t - after] that is g[i .. i + w - 1].
  const size_t block = static_cast<size_t>(w);
  const size_t total = n + block - 1;
  const Row none;
  auto g = [&](size_t t) -> const Row& {
    return t >= static_cast<size_t>(after) && t - static_cast<size_t>(after) < n
               ? wide.rows[t - static_cast<size_t>(after)]
               : none;
  };
  std::vector<Row> prefix(total), suffix(total);
  for (size_t t = 0; t < total; ++t) prefix[t] = t % block == 0 ? g(t) : unite(prefix[t - 1], g(t));
  for (size_t t = total; t-- > 0;) {
    suffix[t] = (t % block == block - 1 || t == total - 1) ? g(t) : unite(g(t), suffix[t + 1]);
  }
  Pixels out = empty_like(in);
  for (size_t i = 0; i < n; ++i) out.rows[i] = unite(suffix[i], prefix[i + block - 1]);
  return out;
}

// Calls plot(x, y) for each pixel of the line from a to b (see the header),
// the end point included or not; only the steps near the window are walked.
// The steps of one line are distinct pixels.
template <typename Plot>
void walk_line(const Pixels& p, int64_t ax, int64_t ay, int64_t bx, int64_t by, bool include_end, Plot plot) {
  const int64_t dx = bx - ax;
  const int64_t dy = by - ay;
  const int64_t adx = std::llabs(dx);
  const int64_t ady = std::llabs(dy);
  const bool x_major = adx >= ady;
  const int64_t major = std::max(adx, ady);
  const int64_t minor = std::min(adx, ady);
  const int64_t last = include_end ? major : major - 1;
  if (last < 0) return;
  const int64_t step_major = (x_major ? dx : dy) < 0 ? -1 : 1;
  const int64_t step_minor = (x_major ? dy : dx) < 0 ? -1 : 1;
  const int64_t start_major = x_major ? ax : ay;
  const int64_t start_minor = x_major ? ay : ax;
  const int64_t lo = (x_major ? p.left : p.top) - 1;
  const int64_t hi = x_major ? p.right : p.bottom;
  int64_t first = step_major > 0 ? lo - start_major : start_major - hi;
  int64_t stop = step_major > 0 ? hi - start_major : start_major - lo;
  first = std::max<int64_t>(first, 0);
  stop = std::min(stop, last);
  if (first > stop) return;
  if (!g_fast_paths) {
    for (int64_t i = first; i <= stop; ++i) {
      int64_t off = major != 0 ? static_cast<int64_t>((Wide{2} * i * minor + major) / (Wide{2} * major)) : 0;
      int64_t along = start_major + step_major * i;
      int64_t across = start_minor + step_minor * off;
      plot(x_major ? along : across, x_major ? across : along);
    }
    return;
  }
  // The offset of step i is floor((2 i minor + major) / (2 major)): one
  // division for the first step walked, then the remainder grows by
  // 2 minor a step, at most one denominator, so each step adds 0 or 1.
  // Remainder and denominator stay below 2^35.
  const int64_t den = major != 0 ? 2 * major : 1;
  const Wide num = Wide{2} * first * minor + major;
  int64_t off = major != 0 ? static_cast<int64_t>(num / den) : 0;
  int64_t rem = major != 0 ? static_cast<int64_t>(num % den) : 0;
  const int64_t grow = 2 * minor;
  for (int64_t i = first; i <= stop; ++i) {
    int64_t along = start_major + step_major * i;
    int64_t across = start_minor + step_minor * off;
    plot(x_major ? along : across, x_major ? across : along);
    rem += grow;
    if (rem >= den) {
      rem -= den;
      ++off;
    }
  }
}

void add_line(Pixels& p, int64_t ax, int64_t ay, int64_t bx, int64_t by, bool include_end) {
  walk_line(p, ax, ay, bx, by, include_end, [&p](int64_t x, int64_t y) { add_span(p, y, x, x + 1); });
}

// The drawing target: device context, surface and what can be drawn.
struct Target {
  GdiId id = 0;
  PgdiDc* dc = nullptr;
  PgdiBitmap* surface = nullptr;
  std::vector<PRect> visible;
  PRect box{0, 0, 0, 0};  // bounding box of visible
};

bool open_target(GdiId id, Target* t) {
  t->id = id;
  t->dc = pgdi_dc(id);
  t->surface = pdc_surface(id);
  if (!t->dc || !t->surface) return false;
  t->visible = pdc_visible_rects(*t->dc, *t->surface);
  for (size_t i = 0; i < t->visible.size(); ++i) {
    const PRect& r = t->visible[i];
    t->box = i == 0 ? r
                    : PRect{std::min(t->box.left, r.left), std::min(t->box.top, r.top),
                            std::max(t->box.right, r.right), std::max(t->box.bottom, r.bottom)};
  }
  return true;
}

// The window's bounds with no rows yet.
Pixels window_bounds(const Target& t, int64_t margin) {
  Pixels p;
  p.left = t.box.left - margin;
  p.top = t.box.top - margin;
  p.right = t.box.right + margin;
  p.bottom = t.box.bottom + margin;
  return p;
}

Pixels window_of(const Target& t, int64_t margin) {
  Pixels p = window_bounds(t, margin);
  p.rows.resize(static_cast<size_t>(p.bottom - p.top));
  return p;
}

// The pen's width in device pixels; 0 for the null pen.
int64_t pen_width(const Target& t) {
  const PgdiPen* pen = pgdi_pen(t.dc->pen);
  if (!pen || pen->style == PPEN_NULL) return 0;
  int64_t w = pen->width;
  const PgdiDc& dc = *t.dc;
  if ((dc.map_mode == PDC_MM_ISOTROPIC || dc.map_mode == PDC_MM_ANISOTROPIC) && dc.window_ext.x != 0) {
    w = std::llabs(w * dc.viewport_ext.x / dc.window_ext.x);
  }
  return std::clamp<int64_t>(w, 1, kMaxPen);
}

using Pattern = std::array<uint32_t, 64>;

Pattern pen_pattern(const Target& t) {
  Pattern p;
  const PgdiPen* pen = pgdi_pen(t.dc->pen);
  p.fill(ppal_color_to_pixel(*t.dc, *t.surface, pen ? pen->color : 0, false));
  return p;
}

const PgdiBrush* fill_brush(const Target& t) {
  const PgdiBrush* brush = pgdi_brush(t.dc->brush);
  return brush && brush->style != PgdiBrushStyle::kNull ? brush : nullptr;
}

// The binary mix of table (the mix code less one) on one pixel value.
constexpr uint32_t mix_bits(uint32_t table, uint32_t pen, uint32_t dest) {
  uint32_t r = 0;
  if (table & 1) r |= ~pen & ~dest;
  if (table & 2) r |= ~pen & dest;
  if (table & 4) r |= pen & ~dest;
  if (table & 8) r |= pen & dest;
  return r;
}

// Mixes d[0, n) with the pattern row pat, already turned so that pat[k]
// falls on d[k + 8j]. Eight pixels at a time so that the loop vectorises.
template <uint32_t Table>
void mix_row(uint32_t* d, int64_t n, const uint32_t* pat, uint32_t mask) {
  int64_t x = 0;
  for (; x + 8 <= n; x += 8) {
    for (int k = 0; k < 8; ++k) d[x + k] = mix_bits(Table, pat[k], d[x + k]) & mask;
  }
  for (int k = 0; x < n; ++x, ++k) d[x] = mix_bits(Table, pat[k], d[x]) & mask;
}

// The copy mix: pat holds the row's pixel values from its first pixel on,
// repeating every eight, for at least 23 pixels, so that a block of sixteen
// may start at any phase. Every store is a fixed-size copy that the compiler
// turns into vector or word stores: whole blocks of sixteen, then one block
// that ends at the row's end and overlaps the last whole one; a row shorter
// than sixteen takes two overlapping copies of the widest size that fits.
// Pixel k always receives pat[k & 7], so an overlap rewrites the same values.
template <int N>
inline void copy_block(uint32_t* d, const uint32_t* pat, int64_t at) {
  std::memcpy(d + at, pat + (at & 7), N * sizeof(uint32_t));
}

// A row of one value: from 16 pixels on, the C library's wide-character
// fill stores whole vector registers of the machine's widest kind, twice
// to four times what the copies above can. Shorter rows, mostly the ends
// of outlines, are quicker stored a pixel at a time.
static_assert(sizeof(wchar_t) == sizeof(uint32_t));
void fill_row(uint32_t* d, int64_t n, uint32_t value) {
  if (n >= 16) {
    std::wmemset(reinterpret_cast<wchar_t*>(d), static_cast<wchar_t>(value), static_cast<size_t>(n));
    return;
  }
  for (int64_t x = 0; x < n; ++x) d[x] = value;
}

void copy_row(uint32_t* d, int64_t n, const uint32_t* pat) {
  if (n >= 16) {
    int64_t x = 0;
    for (; x + 16 <= n; x += 16) copy_block<16>(d, pat, x);
    if (x < n) copy_block<16>(d, pat, n - 16);
  } else if (n >= 8) {
    copy_block<8>(d, pat, 0);
    copy_block<8>(d, pat, n - 8);
  } else if (n >= 4) {
    copy_block<4>(d, pat, 0);
    copy_block<4>(d, pat, n - 4);
  } else if (n >= 2) {
    copy_block<2>(d, pat, 0);
    copy_block<2>(d, pat, n - 2);
  } else if (n == 1) {
    d[0] = pat[0];
  }
}

using MixRow = void (*)(uint32_t*, int64_t, const uint32_t*, uint32_t);

template <size_t... I>
constexpr std::array<MixRow, sizeof...(I)> mix_rows(std::index_sequence<I...>) {
  return {&mix_row<static_cast<uint32_t>(I)>...};
}
constexpr std::array<MixRow, 16> kMixRows = mix_rows(std::make_index_sequence<16>{});

// Mixes a pattern into row spans of the surface with the context's mix.
class Painter {
 public:
  Painter(const Target& t, const Pattern& pattern)
      : surface_(*t.surface),
        pattern_(pattern),
        mask_(surface_.bits == 32 ? 0xFFFFFFu : (1u << surface_.bits) - 1),
        table_(static_cast<uint32_t>(t.dc->mix - 1) & 15),
        org_x_(t.dc->brush_org.x),
        org_y_(t.dc->brush_org.y) {
    // The copy mix of a pattern of one value stores that value everywhere,
    // and needs nothing more.
    solid_ = table_ == PDC_R2_COPYPEN - 1 &&
             std::all_of(pattern.begin(), pattern.end(), [&pattern](uint32_t v) { return v == pattern[0]; });
    value_ = pattern[0] & mask_;
    if (solid_) return;
    // Each pattern row four times over (masked for the copy mix, which
    // stores it as it is), so that a row starting at any phase reads the
    // 23 values copy_row needs in a line.
    const uint32_t keep = table_ == PDC_R2_COPYPEN - 1 ? mask_ : ~0u;
    for (size_t r = 0; r < 8; ++r) {
      uint32_t* line = turned_[r];
      for (size_t k = 0; k < 8; ++k) line[k] = pattern[r * 8 + k] & keep;
      for (size_t k = 8; k < kTurned; k += 8) std::memcpy(line + k, line, 8 * sizeof(uint32_t));
    }
  }

  // Whether every pixel painted takes value() as it is.
  bool solid() const { return solid_ && g_fast_paths; }
  uint32_t value() const { return value_; }

  // Pixels [x0, x1) of rows [y0, y1), which the caller has clipped to the
  // surface: one pattern set-up for the whole rectangle.
  void rect(int64_t y0, int64_t y1, int64_t x0, int64_t x1) const {
    if (x0 >= x1 || y0 >= y1) return;
    if (!g_fast_paths) {
      for (int64_t y = y0; y < y1; ++y) row(y, x0, x1);
      return;
    }
    const size_t width = static_cast<size_t>(surface_.width);
    uint32_t* d = surface_.pixels.data() + static_cast<size_t>(y0) * width + static_cast<size_t>(x0);
    const size_t phase = static_cast<size_t>((x0 - org_x_) & 7);
    const int64_t n = x1 - x0;
    size_t r = static_cast<size_t>((y0 - org_y_) & 7);
    const bool copy = table_ == PDC_R2_COPYPEN - 1;
    const MixRow mix = kMixRows[table_];
    if (solid_) {
      for (int64_t y = y0; y < y1; ++y, d += width) fill_row(d, n, value_);
      return;
    }
    for (int64_t y = y0; y < y1; ++y, d += width, r = (r + 1) & 7) {
      if (copy) {
        copy_row(d, n, &turned_[r][phase]);
      } else {
        mix(d, n, &turned_[r][phase], mask_);
      }
    }
  }

  // Pixels [x0, x1) of row y, which the caller has clipped to the surface.
  void row(int64_t y, int64_t x0, int64_t x1) const {
    if (x0 >= x1) return;
    uint32_t* d = surface_.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(surface_.width) +
                  static_cast<size_t>(x0);
    const size_t r = static_cast<size_t>((y - org_y_) & 7);
    if (!g_fast_paths) {
      const uint32_t* prow = pattern_.data() + r * 8;
      for (int64_t x = x0; x < x1; ++x, ++d) *d = mix_bits(table_, prow[(x - org_x_) & 7], *d) & mask_;
      return;
    }
    const size_t phase = static_cast<size_t>((x0 - org_x_) & 7);
    const int64_t n = x1 - x0;
    if (solid_) {
      fill_row(d, n, value_);
    } else if (table_ == PDC_R2_COPYPEN - 1) {
      copy_row(d, n, &turned_[r][phase]);
    } else {
      kMixRows[table_](d, n, &turned_[r][phase], mask_);
    }
  }

 private:
  static constexpr size_t kTurned = 32;
  PgdiBitmap& surface_;
  const Pattern& pattern_;
  uint32_t mask_;
  uint32_t table_;
  int64_t org_x_;
  int64_t org_y_;
  bool solid_ = false;
  uint32_t value_ = 0;
  uint32_t turned_[8][kTurned];
};

void paint(const Target& t, const Pixels& p, const Pattern& pattern) {
  const Painter painter(t, pattern);
  for (const PRect& r : t.visible) {
    int64_t y0 = std::max<int64_t>(r.top, p.top);
    int64_t y1 = std::min<int64_t>(r.bottom, p.bottom);
    for (int64_t y = y0; y < y1; ++y) {
      for (PshapeSpan s : p.rows[static_cast<size_t>(y - p.top)]) {
        painter.row(y, std::max<int64_t>(s.x0, r.left), std::min<int64_t>(s.x1, r.right));
      }
    }
  }
}

// Pixels [x0, x1) of row y wherever the target shows them.
void paint_visible(const Target& t, const Painter& painter, int64_t y, int64_t x0, int64_t x1) {
  for (const PRect& r : t.visible) {
    if (y < r.top || y >= r.bottom) continue;
    painter.row(y, std::max<int64_t>(x0, r.left), std::min<int64_t>(x1, r.right));
  }
}

// Strokes with the pen and fills with the brush (inside less the stroke).
void draw_figure(const Target& t, const Pixels* inside, const Pixels* outline, int64_t w) {
  Pixels stroke;
  if (outline && w > 0) stroke = spread(*outline, w);
  const PgdiBrush* brush = fill_brush(t);
  if (inside && brush) {
    Pattern pattern = pblt_brush_pixels(*t.dc, *t.surface, brush);
    paint(t, outline && w > 0 ? minus(*inside, stroke) : *inside, pattern);
  }
  if (outline && w > 0) paint(t, stroke, pen_pattern(t));
}

// ---- Ellipses, rounded rectangles and sectors ----

// Ellipses with both doubled radii below this take 64-bit arithmetic.
constexpr int64_t kNarrowRadius = int64_t{1} << 15;

// floor(sqrt(q)) for q below 2^52: the double holds q exactly, and the
// root of a q that is no square lies more than 2^-27 from any integer, far
// beyond the rounding of the double's root, so truncation is exact.
uint64_t isqrt_narrow(uint64_t q) { return static_cast<uint64_t>(std::sqrt(static_cast<double>(q))); }

// The span [*from, *to] on row y of the ellipse of the pixel box
// [x0, x1] x [y0, y1] (see the header). In doubled units about the centre,
// a = x1 - x0 and b = y1 - y0 are the radii to the outermost pixel centres
// and a pixel sits at (X, Y) with X of a's parity; it belongs when
// F(max(|X| - 1, 0), |Y|) <= 0 or F(|X|, max(|Y| - 1, 0)) <= 0, with
// F(u, v) = u^2 b^2 + v^2 a^2 - a^2 b^2.
bool ellipse_span(int64_t x0, int64_t x1, int64_t y0, int64_t y1, int64_t y, int64_t* from, int64_t* to) {
  if (y < y0 || y > y1) return false;
  const int64_t a = x1 - x0;
  const int64_t b = y1 - y0;
  if (b == 0) {
    *from = x0;
    *to = x1;
    return true;
  }
  const int64_t yy = std::llabs(2 * y - y0 - y1);
  const int64_t inner = yy > 0 ? yy - 1 : 0;
  int64_t bound = 0;
  if (g_fast_paths && a < kNarrowRadius && b < kNarrowRadius) {
    // The products stay below 2^60 and the quotients below 2^30.
    const uint64_t a2 = static_cast<uint64_t>(a * a);
    const uint64_t b2 = static_cast<uint64_t>(b * b);
    uint64_t q = a2 * (b2 - static_cast<uint64_t>(yy * yy)) / b2;
    bound = 1 + static_cast<int64_t>(isqrt_narrow(q));
    q = a2 * (b2 - static_cast<uint64_t>(inner * inner)) / b2;
    bound = std::max(bound, static_cast<int64_t>(isqrt_narrow(q)));
  } else {
    const Wide a2 = Wide{a} * a;
    const Wide b2 = Wide{b} * b;
    // Along the row: (X - 1)^2 <= a^2 (b^2 - Y^2) / b^2.
    uint64_t q = static_cast<uint64_t>(a2 * (b2 - Wide{yy} * yy) / b2);
    bound = 1 + static_cast<int64_t>(pshape_isqrt(q));
    // Along the column: X^2 <= a^2 (b^2 - (Y - 1)^2) / b^2.
    q = static_cast<uint64_t>(a2 * (b2 - Wide{inner} * inner) / b2);
    bound = std::max(bound, static_cast<int64_t>(pshape_isqrt(q)));
  }
  bound = std::min(bound, a);
  if ((bound ^ a) & 1) --bound;
  *from = (x0 + x1 - bound) / 2;
  *to = (x0 + x1 + bound) / 2;
  return true;
}

// Angles of arcs and pies, in doubled units about the centre (cx2, cy2).
// cross(u, v) > 0 when v lies counterclockwise of u as seen on the screen
// (y grows downward).
struct Sector {
  bool whole = true;
  Wide cx2 = 0;
  Wide cy2 = 0;
  Wide sx = 0, sy = 0;  // start ray
  Wide ex = 0, ey = 0;  // end ray
  bool convex = true;   // the end lies within half a turn of the start
};

Wide cross(Wide ux, Wide uy, Wide vx, Wide vy) { return uy * vx - ux * vy; }

Sector make_sector(int64_t x0, int64_t x1, int64_t y0, int64_t y1, PPoint start, PPoint end) {
  Sector s;
  s.cx2 = Wide{x0} + x1;
  s.cy2 = Wide{y0} + y1;
  s.sx = Wide{2} * start.x - s.cx2;
  s.sy = Wide{2} * start.y - s.cy2;
  s.ex = Wide{2} * end.x - s.cx2;
  s.ey = Wide{2} * end.y - s.cy2;
  bool zero = (s.sx == 0 && s.sy == 0) || (s.ex == 0 && s.ey == 0);
  Wide c = cross(s.sx, s.sy, s.ex, s.ey);
  Wide dot = s.sx * s.ex + s.sy * s.ey;
  s.whole = zero || (c == 0 && dot > 0);
  s.convex = c >= 0;
  return s;
}

struct Range {
  Wide lo;
  Wide hi;  // inclusive; empty when lo > hi
};

// The X with k * X >= c.
Range at_least(Wide k, Wide c) {
  if (k > 0) return {ceil_div(c, k), kUnbounded};
  if (k < 0) return {-kUnbounded, pshape_floor_div(c, k)};
  return c <= 0 ? Range{-kUnbounded, kUnbounded} : Range{1, 0};
}

Range meet(Range a, Range b) { return {std::max(a.lo, b.lo), std::min(a.hi, b.hi)}; }

// Pixels of row y inside the sector, as spans clipped to [left, right).
Row sector_row(const Sector& s, int64_t y, int64_t left, int64_t right) {
  Row out;
  auto add = [&](Range r) {
    if (r.lo > r.hi) return;
    // X = 2x - cx2.
    Wide x0 = std::max<Wide>(ceil_div(r.lo + s.cx2, 2), left);
    Wide x1 = std::min<Wide>(pshape_floor_div(r.hi + s.cx2, 2) + 1, right);
    if (x0 < x1) out.push_back({static_cast<int64_t>(x0), static_cast<int64_t>(x1)});
  };
  if (s.whole) {
    out.push_back({left, right});
    return out;
  }
  const Wide yy = Wide{2} * y - s.cy2;
  if (s.convex) {
    // cross(start, p) >= 0 and cross(p, end) >= 0.
    add(meet(at_least(s.sy, s.sx * yy), at_least(-s.ey, -s.ex * yy)));
  } else {
    // Not (cross(end, p) > 0 and cross(p, start) > 0).
    Range cut = meet(at_least(s.ey, s.ex * yy + 1), at_least(-s.sy, -s.sx * yy + 1));
    if (cut.lo > cut.hi) {
      add({-kUnbounded, kUnbounded});
    } else {
      add({-kUnbounded, cut.lo - 1});
      add({cut.hi + 1, kUnbounded});
    }
  }
  return out;
}

enum class Figure { kRect, kEllipse, kRoundRect, kArc, kPie };

// A figure's box in device pixels, inclusive, and its corner size.
struct Box {
  Figure kind;
  int64_t x0, x1, y0, y1;
  int64_t corner_w, corner_h;
};

// The span [*from, *to] of the figure's row y (arcs and pies: of their
// ellipse); false when the row has no pixels.
bool box_row(const Box& b, int64_t y, int64_t* from, int64_t* to) {
  *from = b.x0;
  *to = b.x1;
  if (b.kind == Figure::kRect) return true;
  if (b.kind != Figure::kRoundRect) return ellipse_span(b.x0, b.x1, b.y0, b.y1, y, from, to);
  if (b.corner_w <= 0 || b.corner_h <= 0) return true;
  int64_t k = std::min(y - b.y0, b.y1 - y);
  if (k <= (b.corner_h - 1) / 2) {
    int64_t a = 0, c = 0;
    if (ellipse_span(0, b.corner_w - 1, 0, b.corner_h - 1, k, &a, &c)) {
      *from = b.x0 + a;
      *to = b.x1 - a;
    }
  }
  return true;
}

// Rectangles, ellipses and rounded rectangles have one span per row, so
// with no pen or a one-pixel pen they need no span lists: a row's inside is
// what its neighbours above and below cover too, less its two end pixels,
// and its outline is the rest. The pixels are those of the general path;
// each is mixed once, so the order in which rows and visible rectangles are
// taken does not change them.
//
// A row's paint: the stroke over [from, lo) and [hi, to), the fill over
// [lo, hi).
struct PshapeRowPaint {
  int64_t from = 0;
  int64_t lo = 0;
  int64_t hi = 0;
  int64_t to = 0;
};

// The rows of a rectangle are alike, so it is painted as whole rectangles:
// the top and bottom rows and the two side columns with the pen, the rest
// with the brush, each cut to every visible rectangle.
void pshape_draw_rect_spans(const Target& t, const Box& b, int64_t w, const Painter& fill, const Painter& stroke,
                            bool brush) {
  auto each_visible = [&t](const Painter& painter, int64_t x0, int64_t x1, int64_t y0, int64_t y1) {
    if (x0 >= x1 || y0 >= y1) return;
    for (const PRect& r : t.visible) {
      painter.rect(std::max<int64_t>(y0, r.top), std::min<int64_t>(y1, r.bottom), std::max<int64_t>(x0, r.left),
                   std::min<int64_t>(x1, r.right));
    }
  };
  if (w == 0) {
    each_visible(fill, b.x0, b.x1 + 1, b.y0, b.y1 + 1);
    return;
  }
  if (b.y1 - b.y0 < 2 || b.x1 - b.x0 < 2) {
    // No row has an inside: every pixel is the pen's.
    each_visible(stroke, b.x0, b.x1 + 1, b.y0, b.y1 + 1);
    return;
  }
  each_visible(stroke, b.x0, b.x1 + 1, b.y0, b.y0 + 1);
  each_visible(stroke, b.x0, b.x0 + 1, b.y0 + 1, b.y1);
  if (brush) each_visible(fill, b.x0 + 1, b.x1, b.y0 + 1, b.y1);
  each_visible(stroke, b.x1, b.x1 + 1, b.y0 + 1, b.y1);
  each_visible(stroke, b.x0, b.x1 + 1, b.y1, b.y1 + 1);
}

void draw_single_spans(const Target& t, const Box& b, int64_t w) {
  const PgdiBrush* brush = fill_brush(t);
  if (!brush && w == 0) return;
  const Pattern brush_pattern = brush ? pblt_brush_pixels(*t.dc, *t.surface, brush) : Pattern{};
  const Pattern pen = w > 0 ? pen_pattern(t) : Pattern{};
  const Painter fill(t, brush_pattern);
  const Painter stroke(t, pen);
  const int64_t first = std::max<int64_t>(b.y0, t.box.top);
  const int64_t last = std::min<int64_t>(b.y1, int64_t{t.box.bottom} - 1);
  if (first > last) return;
  if (b.kind == Figure::kRect || (b.kind == Figure::kRoundRect && (b.corner_w <= 0 || b.corner_h <= 0))) {
    pshape_draw_rect_spans(t, b, w, fill, stroke, brush != nullptr);
    return;
  }
  struct RowSpan {
    bool any = false;
    int64_t from = 0;
    int64_t to = 0;
  };
  // The spans of rows [top, bottom] within the figure, the rows painted and
  // one more on each side for the pen. A row and its mirror about the
  // middle have the same span, so each pair is worked out once.
  const int64_t top = std::max(b.y0, first - 1);
  const int64_t bottom = std::min(b.y1, last + 1);
  // Every entry of both is written below before it is read, so they are
  // only sized, not cleared.
  static thread_local std::vector<RowSpan> spans;
  static thread_local std::vector<PshapeRowPaint> paints;
  spans.resize(static_cast<size_t>(bottom - top + 1));
  for (int64_t y = top; y <= bottom; ++y) {
    RowSpan& r = spans[static_cast<size_t>(y - top)];
    const int64_t mirror = b.y0 + b.y1 - y;
    if (mirror < y && mirror >= top) {
      r = spans[static_cast<size_t>(mirror - top)];
    } else {
      r.any = box_row(b, y, &r.from, &r.to);
    }
  }
  auto row_at = [&](int64_t y) { return y < top || y > bottom ? RowSpan{} : spans[static_cast<size_t>(y - top)]; };
  paints.resize(static_cast<size_t>(last - first + 1));
  for (int64_t y = first; y <= last; ++y) {
    const RowSpan cur = row_at(y);
    PshapeRowPaint& p = paints[static_cast<size_t>(y - first)];
    if (!cur.any) {
      p = PshapeRowPaint{};
      continue;
    }
    p.from = cur.from;
    p.to = cur.to + 1;
    if (w == 0) {
      p.lo = p.from;
      p.hi = p.to;
      continue;
    }
    const RowSpan prev = row_at(y - 1);
    const RowSpan below = row_at(y + 1);
    int64_t lo = cur.from + 1, hi = cur.to - 1;  // the inside, inclusive
    if (prev.any && below.any) {
      lo = std::max({lo, prev.from, below.from});
      hi = std::min({hi, prev.to, below.to});
    } else {
      lo = 1;
      hi = 0;
    }
    if (lo > hi) {
      p.lo = p.hi = p.to;
    } else {
      p.lo = lo;
      p.hi = hi + 1;
    }
  }
  // Each visible rectangle takes only the rows that cross it.
  if ((!brush || fill.solid()) && (w == 0 || stroke.solid())) {
    // Values stored as they are: the row's place is found once for its
    // three parts.
    const size_t width = static_cast<size_t>(t.surface->width);
    const uint32_t inside = fill.value();
    const uint32_t edge = stroke.value();
    for (const PRect& r : t.visible) {
      const int64_t y0 = std::max<int64_t>(first, r.top);
      const int64_t y1 = std::min<int64_t>(last + 1, r.bottom);
      if (y0 >= y1) continue;
      uint32_t* row = t.surface->pixels.data() + static_cast<size_t>(y0) * width;
      for (int64_t y = y0; y < y1; ++y, row += width) {
        const PshapeRowPaint& p = paints[static_cast<size_t>(y - first)];
        if (p.from >= p.to) continue;
        auto put = [&r, row](uint32_t value, int64_t x0, int64_t x1) {
          x0 = std::max<int64_t>(x0, r.left);
          x1 = std::min<int64_t>(x1, r.right);
          if (x0 < x1) fill_row(row + x0, x1 - x0, value);
        };
        if (brush) put(inside, p.lo, p.hi);
        if (w > 0) {
          put(edge, p.from, p.lo);
          put(edge, p.hi, p.to);
        }
      }
    }
    return;
  }
  for (const PRect& r : t.visible) {
    const int64_t y0 = std::max<int64_t>(first, r.top);
    const int64_t y1 = std::min<int64_t>(last + 1, r.bottom);
    for (int64_t y = y0; y < y1; ++y) {
      const PshapeRowPaint& p = paints[static_cast<size_t>(y - first)];
      if (p.from >= p.to) continue;
      auto clipped = [&r, y](const Painter& painter, int64_t x0, int64_t x1) {
        painter.row(y, std::max<int64_t>(x0, r.left), std::min<int64_t>(x1, r.right));
      };
      if (brush) clipped(fill, p.lo, p.hi);
      if (w > 0) {
        clipped(stroke, p.from, p.lo);
        clipped(stroke, p.hi, p.to);
      }
    }
  }
}

bool draw_box(GdiId id, Figure kind, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t corner_w,
              int32_t corner_h, PPoint start, PPoint end) {
  Target t;
  if (!open_target(id, &t)) return false;
  PPoint p[6] = {{left, top}, {right, bottom}, start, end, {0, 0}, {corner_w, corner_h}};
  pdc_lp_to_dp(id, p, 6);
  int64_t x0 = std::min(p[0].x, p[1].x);
  int64_t y0 = std::min(p[0].y, p[1].y);
  int64_t x1 = int64_t{std::max(p[0].x, p[1].x)} - 1;
  int64_t y1 = int64_t{std::max(p[0].y, p[1].y)} - 1;
  const int64_t w = pen_width(t);
  // Without a pen the figure leaves out its last column and row.
  if (w == 0) {
    --x1;
    --y1;
  }
  if (x1 < x0 || y1 < y0) return true;
  if (x1 - x0 > kMaxExtent || y1 - y0 > kMaxExtent) return false;
  if (t.visible.empty()) return true;
  const int64_t ew = std::min<int64_t>(std::llabs(int64_t{p[5].x} - p[4].x), x1 - x0 + 1);
  const int64_t eh = std::min<int64_t>(std::llabs(int64_t{p[5].y} - p[4].y), y1 - y0 + 1);
  const bool angled = kind == Figure::kArc || kind == Figure::kPie;
  Sector sector = angled ? make_sector(x0, x1, y0, y1, p[2], p[3]) : Sector{};

  const Box box{kind, x0, x1, y0, y1, ew, eh};
  if (g_fast_paths && !angled && w <= 1) {
    draw_single_spans(t, box, w);
    return true;
  }

  Pixels solid = window_of(t, w / 2 + 3);
  int64_t first = std::max(y0, solid.top);
  int64_t last = std::min(y1, solid.bottom - 1);
  for (int64_t y = first; y <= last; ++y) {
    int64_t from = x0, to = x1;
    if (!box_row(box, y, &from, &to)) continue;
    if (kind == Figure::kPie) {
      Row span{{std::max(from, solid.left), std::min(to + 1, solid.right)}};
      if (span[0].x0 >= span[0].x1) continue;
      solid.rows[static_cast<size_t>(y - solid.top)] = intersect(span, sector_row(sector, y, solid.left, solid.right));
    } else {
      add_span(solid, y, from, to + 1);
    }
  }
  if (kind == Figure::kArc) {
    if (w == 0) return true;
    Pixels ring = outline_of(solid);
    for (size_t i = 0; i < ring.rows.size(); ++i) {
      if (ring.rows[i].empty()) continue;
      ring.rows[i] = intersect(ring.rows[i], sector_row(sector, ring.top + static_cast<int64_t>(i), ring.left, ring.right));
    }
    draw_figure(t, nullptr, &ring, w);
    return true;
  }
  if (w == 0) {
    draw_figure(t, &solid, nullptr, 0);
  } else {
    Pixels ring = outline_of(solid);
    draw_figure(t, &solid, &ring, w);
  }
  return true;
}

// Device points of logical ones.
std::vector<PPoint> pshape_to_device(GdiId id, const PPoint* points, int32_t count) {
  std::vector<PPoint> out(points, points + count);
  pdc_lp_to_dp(id, out.data(), count);
  return out;
}

// The polygon's inside by the fill mode (see the header).
void fill_polygon(Pixels& p, const std::vector<PPoint>& pts, int32_t mode) {
  int64_t ymin = pts[0].y, ymax = pts[0].y;
  for (const PPoint& q : pts) {
    ymin = std::min<int64_t>(ymin, q.y);
    ymax = std::max<int64_t>(ymax, q.y);
  }
  struct Crossing {
    int64_t x;
    int32_t dir;
  };
  // Edges by their first row; the active ones are those the row crosses.
  struct Edge {
    PPoint a;
    PPoint b;
    int64_t top;
    int64_t bottom;  // exclusive
  };
  std::vector<Edge> edges;
  const size_t n = pts.size();
  for (size_t i = 0; i < n; ++i) {
    const PPoint& a = pts[i];
    const PPoint& b = pts[(i + 1) % n];
    if (a.y == b.y) continue;
    edges.push_back({a, b, std::min(a.y, b.y), std::max(a.y, b.y)});
  }
  std::sort(edges.begin(), edges.end(), [](const Edge& e, const Edge& f) { return e.top < f.top; });
  std::vector<const Edge*> active;
  size_t next = 0;
  std::vector<Crossing> crossings;
  for (int64_t y = std::max(ymin, p.top); y < std::min(ymax, p.bottom); ++y) {
    while (next < edges.size() && edges[next].top <= y) active.push_back(&edges[next++]);
    active.erase(std::remove_if(active.begin(), active.end(), [y](const Edge* e) { return e->bottom <= y; }),
                 active.end());
    crossings.clear();
    for (const Edge* e : active) {
      const PPoint& a = e->a;
      const PPoint& b = e->b;
      Wide num = Wide{y - a.y} * (int64_t{b.x} - a.x);
      int64_t x = a.x + static_cast<int64_t>(ceil_div(num, int64_t{b.y} - a.y));
      crossings.push_back({x, b.y > a.y ? 1 : -1});
    }
    std::sort(crossings.begin(), crossings.end(), [](const Crossing& c, const Crossing& d) { return c.x < d.x; });
    if (mode == PDC_WINDING) {
      int32_t winding = 0;
      int64_t from = 0;
      for (const Crossing& c : crossings) {
        int32_t before = winding;
        winding += c.dir;
        if (before == 0 && winding != 0) from = c.x;
        if (before != 0 && winding == 0) add_span(p, y, from, c.x);
      }
    } else {
      for (size_t k = 0; k + 1 < crossings.size(); k += 2) add_span(p, y, crossings[k].x, crossings[k + 1].x);
    }
  }
  tidy(p);
}

bool draw_lines(GdiId id, const std::vector<PPoint>& pts, bool closed) {
  Target t;
  if (!open_target(id, &t)) return false;
  const int64_t w = pen_width(t);
  if (t.visible.empty()) return true;
  if (g_fast_paths && !closed && pts.size() == 2 && w == 1) {
    // One segment of a one-pixel pen: its steps are distinct pixels, so
    // each is mixed once. Steps that follow each other along a row are
    // gathered into one span and mixed together.
    const Pattern pen = pen_pattern(t);
    const Painter stroke(t, pen);
    bool open = false;
    int64_t run_y = 0, run_x0 = 0, run_x1 = 0;  // the span [run_x0, run_x1) of row run_y
    walk_line(window_bounds(t, 3), pts[0].x, pts[0].y, pts[1].x, pts[1].y, false, [&](int64_t x, int64_t y) {
      if (open && y == run_y && (x == run_x1 || x + 1 == run_x0)) {
        run_x0 = std::min(run_x0, x);
        run_x1 = std::max(run_x1, x + 1);
        return;
      }
      if (open) paint_visible(t, stroke, run_y, run_x0, run_x1);
      open = true;
      run_y = y;
      run_x0 = x;
      run_x1 = x + 1;
    });
    if (open) paint_visible(t, stroke, run_y, run_x0, run_x1);
    return true;
  }
  Pixels outline = window_of(t, w / 2 + 3);
  const size_t n = pts.size();
  const size_t edges = closed ? n : n - 1;
  for (size_t i = 0; i < edges; ++i) {
    const PPoint& a = pts[i];
    const PPoint& b = pts[(i + 1) % n];
    add_line(outline, a.x, a.y, b.x, b.y, closed);
  }
  tidy(outline);
  if (!closed) {
    draw_figure(t, nullptr, &outline, w);
    return true;
  }
  Pixels inside = empty_like(outline);
  fill_polygon(inside, pts, t.dc->poly_fill_mode);
  draw_figure(t, &inside, &outline, w);
  return true;
}

}  // namespace

void pshape_set_fast_paths(bool on) { g_fast_paths = on; }

uint32_t pshape_mix(int32_t mix, uint32_t pen, uint32_t dest) {
  return mix_bits(static_cast<uint32_t>(mix - 1) & 15, pen, dest);
}

bool pshape_move_to(GdiId dc, int32_t x, int32_t y, PPoint* previous) {
  PgdiDc* d = pgdi_dc(dc);
  if (!d) return false;
  if (previous) *previous = d->current_position;
  d->current_position = {x, y};
  return true;
}

bool pshape_line_to(GdiId dc, int32_t x, int32_t y) {
  PgdiDc* d = pgdi_dc(dc);
  if (!d) return false;
  PPoint ends[2] = {d->current_position, {x, y}};
  d->current_position = {x, y};
  std::vector<PPoint> pts = pshape_to_device(dc, ends, 2);
  return draw_lines(dc, pts, false);
}

bool pshape_polyline(GdiId dc, const PPoint* points, int32_t count) {
  if (!points || count < 2 || !pgdi_dc(dc)) return false;
  return draw_lines(dc, pshape_to_device(dc, points, count), false);
}

bool pshape_polygon(GdiId dc, const PPoint* points, int32_t count) {
  if (!points || count < 2 || !pgdi_dc(dc)) return false;
  return draw_lines(dc, pshape_to_device(dc, points, count), true);
}

bool pshape_rectangle(GdiId dc, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  return draw_box(dc, Figure::kRect, left, top, right, bottom, 0, 0, {}, {});
}

bool pshape_ellipse(GdiId dc, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  return draw_box(dc, Figure::kEllipse, left, top, right, bottom, 0, 0, {}, {});
}

bool pshape_round_rect(GdiId dc, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t corner_width,
                       int32_t corner_height) {
  return draw_box(dc, Figure::kRoundRect, left, top, right, bottom, corner_width, corner_height, {}, {});
}

bool pshape_arc(GdiId dc, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t x_start, int32_t y_start,
                int32_t x_end, int32_t y_end) {
  return draw_box(dc, Figure::kArc, left, top, right, bottom, 0, 0, {x_start, y_start}, {x_end, y_end});
}

bool pshape_pie(GdiId dc, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t x_start, int32_t y_start,
                int32_t x_end, int32_t y_end) {
  return draw_box(dc, Figure::kPie, left, top, right, bottom, 0, 0, {x_start, y_start}, {x_end, y_end});
}

PshapeUWide pshape_isqrt(PshapeUWide n) {
  PshapeUWide root = 0;
  PshapeUWide bit = PshapeUWide{1} << 126;
  while (bit > n) bit >>= 2;
  while (bit != 0) {
    if (n >= root + bit) {
      n -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
    bit >>= 2;
  }
  return root;
}
