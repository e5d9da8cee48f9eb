// Drawing primitives. Each shape maps its style onto a pen, a brush, the
// dc's text and background colours (which colour a pattern brush) and a
// binary mix, draws once or twice through the device layer, and then puts
// the stock black pen and white brush back before deleting what it made
// (solid brushes and pens are kept and changed in place, see make_brush).
//
// The device layer mixes every pixel of a figure once, its fill and its
// outline together, so an Inverse oval or rounded rectangle is drawn in one
// pass like the other shapes: its outline is inverted once without its fill
// being drawn apart (which, inset by a pixel, would both leave gaps and
// invert some outline pixels twice).
//
// Arrowhead geometry is computed exactly in integers from the line's
// direction (sin a = dy / length, cos a = dx / length), so that a drawing is
// the same on every machine.
#include "graphics/gfxutil.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/pbrush.h"
#include "platform/pdc.h"
#include "platform/ppal.h"
#include "platform/ppen.h"
#include "platform/pshape.h"

const uint8_t GFXUTIL_PATTERN_SOLID[8] = {0, 0, 0, 0, 0, 0, 0, 0};
const uint8_t GFXUTIL_PATTERN_EMPTY[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const uint8_t GFXUTIL_PATTERN_GREY[8] = {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA};

namespace {

__extension__ typedef __int128 GfxutilWide;
__extension__ typedef unsigned __int128 UWide;

constexpr ColorRef kGfxutilWhite = 0xFFFFFF;
constexpr ColorRef kGfxutilBlack = 0x000000;

bool all_bytes(const uint8_t pattern[8], uint8_t value) {
  for (int i = 0; i < 8; ++i) {
    if (pattern[i] != value) return false;
  }
  return true;
}

// Colours go to the system palette-relative, so that they map onto the
// presentation palette.
ColorRef to_system(ColorRef color) { return (color & 0xFFFFFF) | PGDI_PALETTE_RGB_FLAG; }

bool has_pen(const GraphicStyle& s) { return s.line_on != 0 && s.pen_width > 0 && s.pen_height > 0; }

ColorRef pen_color(const GraphicStyle& s, ColorRef erase, bool white_line) {
  if (s.mode == GFXUTIL_MODE_ERASE) return erase;
  if (s.mode == GFXUTIL_MODE_INVERSE || all_bytes(s.line_pattern, 0xFF) || white_line) return kGfxutilWhite;
  return s.line_color;
}

// The solid brushes and the pens of the shapes and lines are not made for
// each draw: one of each is kept for the whole run and given the draw's
// colour (and width) before it is selected. Every draw selects the stock
// objects back before it returns, so no device context holds them between
// draws. An id that no longer names its object (the table was emptied) is
// made again.
GdiId g_gfxutil_brush = 0;
GdiId g_gfxutil_pen = 0;

GdiId kept_solid_brush(ColorRef color) {
  if (!pbrush_set_solid(g_gfxutil_brush, color)) {
    g_gfxutil_brush = pbrush_create_solid(color);
    pgdi_keep(g_gfxutil_brush);
  }
  return g_gfxutil_brush;
}

GdiId kept_pen(int32_t width, ColorRef color) {
  if (!ppen_set(g_gfxutil_pen, PPEN_SOLID, width, color)) {
    g_gfxutil_pen = ppen_create(PPEN_SOLID, width, color);
    pgdi_keep(g_gfxutil_pen);
  }
  return g_gfxutil_pen;
}

// The fill's brush; *made tells whether it is a new one that the caller
// deletes.
GdiId make_brush(GdiId dc, const GraphicStyle& s, bool* made) {
  *made = false;
  if ((s.mode == GFXUTIL_MODE_MATTED || s.mode == GFXUTIL_MODE_OPAQUE) && all_bytes(s.fill_pattern, 0x00)) {
    ColorRef color = to_system(s.fill_color);
    if (pdc_get_caps(dc).palette_device) color = to_system(ppal_get_nearest_color(dc, color));
    return kept_solid_brush(color);
  }
  *made = true;
  return gfxutil_make_pattern_brush(s.fill_pattern);
}

// The colours of a pattern brush's 0 and 1 bits for the one pass or the
// first of two.
void set_brush_colors(GdiId dc, const GraphicStyle& s, ColorRef erase) {
  ColorRef fore = kGfxutilWhite;
  ColorRef back = kGfxutilBlack;
  if (s.mode == GFXUTIL_MODE_MATTED || s.mode == GFXUTIL_MODE_OPAQUE) {
    fore = s.fill_color;
    back = s.fill_back_color;
  } else if (s.mode == GFXUTIL_MODE_ERASE) {
    fore = erase;
  } else if (s.mode == GFXUTIL_MODE_TRANSPARENT && (s.fill_back_color & 0xFFFFFF) != kGfxutilWhite) {
    back = s.fill_back_color;
  }
  pdc_set_text_color(dc, to_system(fore));
  pdc_set_bk_color(dc, to_system(back));
}

// Selects the kept pen, set for the pass (the null pen when the style has
// none).
void select_pen(GdiId dc, const GraphicStyle& s, ColorRef erase, bool white_line) {
  GdiId pen = has_pen(s) ? kept_pen(s.pen_width, to_system(pen_color(s, erase, white_line))) : 0;
  pdc_select_pen(dc, pen ? pen : pgdi_stock(PgdiStock::kNullPen));
}

// Draws a shape in the style's mode: once, or in two passes for
// Transparent and Erase with the fill on (or when the caller asks).
template <class Shape>
void draw_styled(GdiId dc, const GraphicStyle& s, ColorRef erase, bool two_pass_anyway, Shape shape) {
  if (!pgdi_dc(dc)) return;
  const bool fill = s.fill_on != 0;
  const bool two_pass =
      (s.mode == GFXUTIL_MODE_TRANSPARENT || s.mode == GFXUTIL_MODE_ERASE) && (fill || two_pass_anyway);
  bool made = false;
  GdiId brush = fill ? make_brush(dc, s, &made) : 0;
  if (fill) set_brush_colors(dc, s, erase);
  pdc_select_brush(dc, brush ? brush : pgdi_stock(PgdiStock::kNullBrush));
  if (!two_pass) {
    if (s.mode == GFXUTIL_MODE_INVERSE) {
      pdc_set_mix(dc, PDC_R2_XORPEN);
    } else if (s.mode <= GFXUTIL_MODE_OPAQUE) {
      pdc_set_mix(dc, PDC_R2_COPYPEN);
    }
    select_pen(dc, s, erase, false);
    shape();
  } else {
    // First pass: OR whitens what the shape covers (the pattern's 0 bits and
    // the outline); the second ANDs the colours in, and the 1 bits of the
    // pattern (white) leave the screen as it was.
    pdc_set_mix(dc, PDC_R2_MERGEPEN);
    select_pen(dc, s, erase, true);
    shape();
    if (fill && s.mode == GFXUTIL_MODE_ERASE) {
      pdc_set_text_color(dc, to_system(erase));
      pdc_set_bk_color(dc, to_system(kGfxutilWhite));
    } else if (fill) {
      pdc_set_text_color(dc, to_system(s.fill_color));
      pdc_set_bk_color(dc, to_system(s.fill_back_color));
    }
    pdc_set_mix(dc, PDC_R2_MASKPEN);
    select_pen(dc, s, erase, false);
    shape();
  }
  pdc_select_pen(dc, pgdi_stock(PgdiStock::kBlackPen));
  pdc_select_brush(dc, pgdi_stock(PgdiStock::kWhiteBrush));
  if (made) pgdi_delete_object(brush);
}

int32_t gfxutil_clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The rectangle normalised and adjusted for the pen height h (0 when the
// line is off): with h even the right and bottom edges move out by 1, then
// every side moves in by h / 2. The outline then lies inside the rectangle
// given, since a figure with a pen covers up to right - 1 and bottom - 1 and
// one without a pen up to right - 2 and bottom - 2.
Rect pen_inset(const GraphicStyle& s, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  int64_t l = std::min(left, right), r = std::max(left, right);
  int64_t t = std::min(top, bottom), b = std::max(top, bottom);
  const int64_t h = s.line_on != 0 && s.pen_height > 0 ? s.pen_height : 0;
  if (h % 2 == 0) {
    ++r;
    ++b;
  }
  return {gfxutil_clamp32(l + h / 2), gfxutil_clamp32(t + h / 2), gfxutil_clamp32(r - h / 2), gfxutil_clamp32(b - h / 2)};
}

std::vector<PPoint> to_points(const Point* points, int32_t count) {
  std::vector<PPoint> out;
  out.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) out.push_back({points[i].x, points[i].y});
  return out;
}

// ---- Exact arrowhead arithmetic ----


// round(sqrt(d)); no tie can occur for an integer d.
int64_t round_sqrt(GfxutilWide d) {
  GfxutilWide n = static_cast<GfxutilWide>(pshape_isqrt(static_cast<UWide>(d)));
  return static_cast<int64_t>(d - n * n > n ? n + 1 : n);
}

// floor(|t| / sqrt(d)) for d > 0.
GfxutilWide floor_ratio(GfxutilWide t, GfxutilWide d) {
  if (t < 0) t = -t;
  return static_cast<GfxutilWide>(pshape_isqrt(static_cast<UWide>(t * t / d)));
}

// round(t / sqrt(d)), halves away from zero.
int64_t round_ratio(GfxutilWide t, GfxutilWide d) {
  GfxutilWide q = floor_ratio(t, d);
  GfxutilWide m = t < 0 ? -t : t;
  if ((2 * q + 1) * (2 * q + 1) * d <= 4 * m * m) ++q;
  return static_cast<int64_t>(t < 0 ? -q : q);
}

// trunc((p cos e + q sin e) / sqrt(d)) for an angle e just above 0: the
// 1.57079635 of the arrowhead's half-width direction is a hair more than a
// right angle, which decides the result only when p / sqrt(d) is a whole
// number: then the sign of q moves it, and with q = 0 the cosine below 1
// pulls it toward zero.
int64_t trunc_turned(GfxutilWide p, GfxutilWide q, GfxutilWide d) {
  GfxutilWide n = floor_ratio(p, d);
  GfxutilWide magnitude = p < 0 ? -p : p;
  const bool whole = n * n * d == magnitude * magnitude;
  GfxutilWide value = p < 0 ? -n : n;
  if (whole && value != 0) {
    if (q == 0 || (value > 0) != (q > 0)) value += value > 0 ? -1 : 1;
  }
  return static_cast<int64_t>(value);
}

// The arrow size for a pen width.
int32_t arrow_size(int32_t width) {
  if (width == 1) return 10;
  if (width == 2) return 13;
  return 5 * width / 2 + 9;
}

void draw_arrowhead(GdiId dc, const GraphicStyle& line, const Point tip[3], ColorRef erase) {
  GraphicStyle head = line;
  head.mode = line.mode == GFXUTIL_MODE_TRANSPARENT ? GFXUTIL_MODE_OPAQUE : line.mode;
  head.fill_on = 1;
  head.fill_color = line.line_color;
  head.fill_back_color = kGfxutilBlack;
  std::copy(GFXUTIL_PATTERN_SOLID, GFXUTIL_PATTERN_SOLID + 8, head.fill_pattern);
  head.line_on = 0;
  const Point polygon[4] = {tip[0], tip[1], tip[2], tip[0]};
  gfxutil_draw_polygon(dc, head, polygon, 4, erase);
}

// Paints the pixels from (x0, y0) through (x1, y1) in the colour with the
// dc's mix: a rectangle without a pen, which leaves out its last column and
// row, so it is given one more of each.
void fill_block(GdiId dc, ColorRef color, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  GdiId brush = kept_solid_brush(color);
  pdc_select_brush(dc, brush ? brush : pgdi_stock(PgdiStock::kNullBrush));
  pdc_select_pen(dc, pgdi_stock(PgdiStock::kNullPen));
  pshape_rectangle(dc, gfxutil_clamp32(x0), gfxutil_clamp32(y0), gfxutil_clamp32(x1 + 2), gfxutil_clamp32(y1 + 2));
  pdc_select_pen(dc, pgdi_stock(PgdiStock::kBlackPen));
  pdc_select_brush(dc, pgdi_stock(PgdiStock::kWhiteBrush));
}

}  // namespace

void gfxutil_init_style(GraphicStyle* style) {
  if (!style) return;
  *style = GraphicStyle{};
  style->mode = GFXUTIL_MODE_OPAQUE;
  style->shape_flags = 1;
  style->fill_on = 1;
  style->fill_color = kGfxutilBlack;
  style->fill_back_color = kGfxutilWhite;
  style->line_on = 1;
  style->pen_width = 1;
  style->pen_height = 1;
  style->line_color = kGfxutilBlack;
  style->line_back_color = kGfxutilWhite;
  std::copy(GFXUTIL_PATTERN_SOLID, GFXUTIL_PATTERN_SOLID + 8, style->fill_pattern);
  std::copy(GFXUTIL_PATTERN_SOLID, GFXUTIL_PATTERN_SOLID + 8, style->line_pattern);
}

void gfxutil_draw_rect(GdiId dc, const GraphicStyle& style, int32_t left, int32_t top, int32_t right, int32_t bottom,
                       ColorRef erase_color) {
  Rect r = pen_inset(style, left, top, right, bottom);
  draw_styled(dc, style, erase_color, false, [&] { pshape_rectangle(dc, r.left, r.top, r.right, r.bottom); });
}

void gfxutil_draw_ellipse(GdiId dc, const GraphicStyle& style, int32_t left, int32_t top, int32_t right,
                          int32_t bottom, ColorRef erase_color) {
  Rect r = pen_inset(style, left, top, right, bottom);
  draw_styled(dc, style, erase_color, false, [&] { pshape_ellipse(dc, r.left, r.top, r.right, r.bottom); });
}

void gfxutil_draw_round_rect(GdiId dc, const GraphicStyle& style, int32_t left, int32_t top, int32_t right,
                             int32_t bottom, int32_t corner_width, int32_t corner_height, ColorRef erase_color) {
  Rect r = pen_inset(style, left, top, right, bottom);
  draw_styled(dc, style, erase_color, false, [&] {
    pshape_round_rect(dc, r.left, r.top, r.right, r.bottom, corner_width, corner_height);
  });
}

void gfxutil_draw_arc(GdiId dc, const GraphicStyle& style, const Rect& bounds, Point start, Point end,
                      ColorRef erase_color) {
  if (style.fill_on != 0) {
    GraphicStyle pie = style;
    pie.line_on = 0;
    gfxutil_draw_pie(dc, pie, bounds, start, end, erase_color);
  }
  GraphicStyle arc = style;
  arc.fill_on = 0;
  Rect r;
  rect_from_points(bounds.left, bounds.top, bounds.right, bounds.bottom, &r);
  draw_styled(dc, arc, erase_color, false,
              [&] { pshape_arc(dc, r.left, r.top, r.right, r.bottom, start.x, start.y, end.x, end.y); });
}

void gfxutil_draw_pie(GdiId dc, const GraphicStyle& style, const Rect& bounds, Point start, Point end,
                      ColorRef erase_color) {
  Rect r = pen_inset(style, bounds.left, bounds.top, bounds.right, bounds.bottom);
  draw_styled(dc, style, erase_color, false,
              [&] { pshape_pie(dc, r.left, r.top, r.right, r.bottom, start.x, start.y, end.x, end.y); });
}

void gfxutil_draw_polygon(GdiId dc, const GraphicStyle& style, const Point* points, int32_t count,
                          ColorRef erase_color) {
  if (!points || count <= 0) return;
  std::vector<PPoint> pts = to_points(points, count);
  const int32_t n = count;
  auto polygon = [&] { pshape_polygon(dc, pts.data(), n); };
  const bool closed = (points[0].x == points[count - 1].x && points[0].y == points[count - 1].y) || style.line_on == 0;
  if (closed) {
    draw_styled(dc, style, erase_color, false, polygon);
    return;
  }
  if (style.fill_on != 0) {
    GraphicStyle fill_only = style;
    fill_only.line_on = 0;
    draw_styled(dc, fill_only, erase_color, false, polygon);
  }
  GraphicStyle line_only = style;
  line_only.fill_on = 0;
  const bool two_pass = style.mode == GFXUTIL_MODE_TRANSPARENT || style.mode == GFXUTIL_MODE_ERASE;
  draw_styled(dc, line_only, erase_color, two_pass, [&] { pshape_polyline(dc, pts.data(), n); });
}

void gfxutil_draw_line(GdiId dc, const GraphicStyle& style, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                       ColorRef erase_color) {
  if (!has_pen(style) || !pgdi_dc(dc)) return;
  const int32_t w = style.pen_width;
  const int32_t h = style.pen_height;
  int64_t sx = x1, sy = y1, ex = x2, ey = y2;

  const int64_t dx = int64_t{x2} - x1;
  const int64_t dy = int64_t{y2} - y1;
  const GfxutilWide d = GfxutilWide{dx} * dx + GfxutilWide{dy} * dy;
  const int32_t arrows = style.arrows & (GFXUTIL_ARROW_START | GFXUTIL_ARROW_END);
  if (arrows != 0 && d > 0) {
    const int64_t length = round_sqrt(d);
    const int32_t v = arrow_size(w);
    const bool both = arrows == (GFXUTIL_ARROW_START | GFXUTIL_ARROW_END);
    if (both ? 2 * int64_t{v} < length : v < length) {
      const GfxutilWide reach = v + 1;
      const int64_t a = round_ratio(reach * dy, d);  // w sin a
      const int64_t c = round_ratio(reach * dx, d);  // w cos a
      const GfxutilWide half = reach * 4067366 / 10000000;
      const int64_t e = trunc_turned(half * dy, -half * dx, d);
      const int64_t f = trunc_turned(-half * dx, -half * dy, d);
      const int32_t steps = 7 * v / 10;
      if (arrows & GFXUTIL_ARROW_START) {
        const Point tip[3] = {{x1, y1},
                              {gfxutil_clamp32(x1 + c - e), gfxutil_clamp32(y1 + a - f)},
                              {gfxutil_clamp32(x1 + c + e), gfxutil_clamp32(y1 + a + f)}};
        draw_arrowhead(dc, style, tip, erase_color);
        GfxStepper stepper;
        gfxutil_step_begin(&stepper, x1, y1, x2, y2);
        Point at{x1, y1};
        for (int32_t i = 0; i < steps; ++i) gfxutil_step(&stepper, &at);
        sx = at.x;
        sy = at.y;
      }
      if (arrows & GFXUTIL_ARROW_END) {
        const Point tip[3] = {{x2, y2},
                              {gfxutil_clamp32(x2 - c + e), gfxutil_clamp32(y2 - a + f)},
                              {gfxutil_clamp32(x2 - c - e), gfxutil_clamp32(y2 - a - f)}};
        draw_arrowhead(dc, style, tip, erase_color);
        GfxStepper stepper;
        gfxutil_step_begin(&stepper, x2, y2, x1, y1);
        Point at{x2, y2};
        for (int32_t i = 0; i < steps; ++i) gfxutil_step(&stepper, &at);
        ex = at.x;
        ey = at.y;
      }
    }
  }

  const ColorRef color = to_system(pen_color(style, erase_color, false));
  if (style.mode == GFXUTIL_MODE_INVERSE) {
    pdc_set_mix(dc, PDC_R2_XORPEN);
  } else if (style.mode <= GFXUTIL_MODE_OPAQUE) {
    pdc_set_mix(dc, PDC_R2_COPYPEN);
  }
  if (sx == ex || sy == ey) {
    fill_block(dc, color, std::min(sx, ex) - w / 2, std::min(sy, ey) - h / 2, std::max(sx, ex) + (w + 1) / 2 - 1,
               std::max(sy, ey) + (h + 1) / 2 - 1);
    return;
  }
  if (w == 1) {
    // The device's line leaves out its end point, which is drawn after it.
    GdiId pen = kept_pen(1, color);
    pdc_select_pen(dc, pen ? pen : pgdi_stock(PgdiStock::kNullPen));
    pshape_move_to(dc, gfxutil_clamp32(sx), gfxutil_clamp32(sy), nullptr);
    pshape_line_to(dc, gfxutil_clamp32(ex), gfxutil_clamp32(ey));
    pdc_select_pen(dc, pgdi_stock(PgdiStock::kBlackPen));
    fill_block(dc, color, ex, ey - h / 2, ex, ey + (h + 1) / 2 - 1);
    return;
  }
  // The hexagon a w x h pen sweeps from the left end to the right end.
  if (sx > ex) {
    std::swap(sx, ex);
    std::swap(sy, ey);
  }
  const int32_t px = gfxutil_clamp32(sx - w / 2), py = gfxutil_clamp32(sy - h / 2);
  const int32_t qx = gfxutil_clamp32(ex - w / 2), qy = gfxutil_clamp32(ey - h / 2);
  PPoint hexagon[6];
  if (ey > sy) {
    hexagon[0] = {px, py};
    hexagon[1] = {px + w, py};
    hexagon[2] = {qx + w, qy};
    hexagon[3] = {qx + w, qy + h};
    hexagon[4] = {qx, qy + h};
    hexagon[5] = {px, py + h};
  } else {
    hexagon[0] = {px, py + h};
    hexagon[1] = {px, py};
    hexagon[2] = {qx, qy};
    hexagon[3] = {qx + w, qy};
    hexagon[4] = {qx + w, qy + h};
    hexagon[5] = {px + w, py + h};
  }
  GdiId brush = kept_solid_brush(color);
  pdc_select_brush(dc, brush ? brush : pgdi_stock(PgdiStock::kNullBrush));
  pdc_select_pen(dc, pgdi_stock(PgdiStock::kNullPen));
  pshape_polygon(dc, hexagon, 6);
  pdc_select_pen(dc, pgdi_stock(PgdiStock::kBlackPen));
  pdc_select_brush(dc, pgdi_stock(PgdiStock::kWhiteBrush));
}

void gfxutil_line_bounds(Rect* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t pen_width,
                         int32_t arrows) {
  if (!out) return;
  int64_t grow = pen_width / 2;
  if (arrows != 0) grow += (int64_t{pen_width == 1 ? 0 : pen_width} * 5 + 20) / 4;
  const int64_t odd = pen_width % 2 != 0 ? 1 : 0;
  *out = {gfxutil_clamp32(int64_t{std::min(x1, x2)} - grow), gfxutil_clamp32(int64_t{std::min(y1, y2)} - grow),
          gfxutil_clamp32(int64_t{std::max(x1, x2)} + grow + odd), gfxutil_clamp32(int64_t{std::max(y1, y2)} + grow + odd)};
}

void gfxutil_points_bounds(Rect* out, const Point* points, int32_t count, int32_t pen_width) {
  if (!out) return;
  if (!points || count <= 0) {
    *out = {0, 0, 0, 0};
    return;
  }
  int64_t l = points[0].x, t = points[0].y, r = points[0].x, b = points[0].y;
  for (int32_t i = 1; i < count; ++i) {
    l = std::min<int64_t>(l, points[i].x);
    t = std::min<int64_t>(t, points[i].y);
    r = std::max<int64_t>(r, points[i].x);
    b = std::max<int64_t>(b, points[i].y);
  }
  if (pen_width % 2 != 0) {
    ++r;
    ++b;
  }
  const int64_t grow = pen_width / 2;
  *out = {gfxutil_clamp32(l - grow), gfxutil_clamp32(t - grow), gfxutil_clamp32(r + grow), gfxutil_clamp32(b + grow)};
}

GdiId gfxutil_make_pattern_brush(const uint8_t pattern[8]) { return pbrush_create_pattern_bytes(pattern); }

void gfxutil_step_begin(GfxStepper* stepper, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (!stepper) return;
  const int64_t dx = int64_t{x2} - x1;
  const int64_t dy = int64_t{y2} - y1;
  const int32_t sx = dx < 0 ? -1 : (dx > 0 ? 1 : 0);
  const int32_t sy = dy < 0 ? -1 : (dy > 0 ? 1 : 0);
  const int64_t adx = std::llabs(dx), ady = std::llabs(dy);
  GfxStepper s{};
  s.at = {x1, y1};
  if (adx >= ady) {
    s.major = adx;
    s.minor = ady;
    s.major_dx = sx;
    s.minor_dy = sy;
  } else {
    s.major = ady;
    s.minor = adx;
    s.major_dy = sy;
    s.minor_dx = sx;
  }
  s.error = s.major / 2;
  *stepper = s;
}

bool gfxutil_step(GfxStepper* stepper, Point* out) {
  if (!stepper) return false;
  GfxStepper& s = *stepper;
  s.at.x = gfxutil_clamp32(int64_t{s.at.x} + s.major_dx);
  s.at.y = gfxutil_clamp32(int64_t{s.at.y} + s.major_dy);
  s.error += s.minor;
  if (s.error > s.major) {
    s.error -= s.major;
    s.at.x = gfxutil_clamp32(int64_t{s.at.x} + s.minor_dx);
    s.at.y = gfxutil_clamp32(int64_t{s.at.y} + s.minor_dy);
  }
  ++s.steps;
  if (out) *out = s.at;
  return s.steps <= s.major;
}
