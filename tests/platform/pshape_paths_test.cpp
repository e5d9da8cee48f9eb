// The shorter drawing paths (one-span figures, single thin lines, 64-bit
// curve and line arithmetic, row mixers) against the general rasteriser,
// pixel by pixel, over shapes, pens, brushes, mixes, clips and depths.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>
#include <vector>

#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pbrush.h"
#include "platform/pdc.h"
#include "platform/pgdi.h"
#include "platform/ppen.h"
#include "platform/prgn.h"
#include "platform/pshape.h"

namespace {

constexpr int32_t kW = 37;
constexpr int32_t kH = 29;

enum class Kind { kRect, kEllipse, kRoundRect, kLine };

struct Shape {
  const char* name;
  Kind kind;
  int32_t left, top, right, bottom;
  int32_t corner_w = 0, corner_h = 0;
};

const Shape kShapes[] = {
    {"rect", Kind::kRect, 3, 4, 30, 22},
    {"rect reversed", Kind::kRect, 30, 22, 3, 4},
    {"rect empty", Kind::kRect, 5, 5, 5, 12},
    {"rect one pixel", Kind::kRect, 6, 7, 7, 8},
    {"rect two by two", Kind::kRect, 6, 7, 8, 9},
    {"rect one row", Kind::kRect, 2, 9, 33, 10},
    {"rect three rows", Kind::kRect, 2, 9, 33, 12},
    // Rows of one colour are stored whole from sixteen pixels on, shorter
    // ones a pixel at a time: rows on both sides of that length.
    {"rect rows of 15 and 16", Kind::kRect, 2, 4, 18, 10},
    {"rect rows of 16 and 17", Kind::kRect, 2, 4, 19, 10},
    {"rect past every side", Kind::kRect, -10, -10, kW + 10, kH + 10},
    {"rect int32 limits", Kind::kRect, INT32_MIN / 2, INT32_MIN / 2, INT32_MAX / 2, INT32_MAX / 2},
    {"rect off the surface", Kind::kRect, INT32_MAX - 40, INT32_MAX - 40, INT32_MAX, INT32_MAX},
    {"ellipse", Kind::kEllipse, 2, 3, 33, 26},
    {"ellipse odd", Kind::kEllipse, 4, 2, 13, 25},
    {"ellipse one pixel", Kind::kEllipse, 9, 9, 10, 10},
    {"ellipse two pixels", Kind::kEllipse, 9, 9, 11, 10},
    {"ellipse three by two", Kind::kEllipse, 9, 9, 12, 11},
    {"ellipse flat", Kind::kEllipse, -40, 12, 80, 15},
    {"ellipse tall", Kind::kEllipse, 15, -50, 19, 70},
    {"ellipse near 2^15", Kind::kEllipse, -32730, 2, 33, 32000},
    {"ellipse beyond 2^15", Kind::kEllipse, -40000, -40000, 30, 27},
    {"ellipse near 2^30", Kind::kEllipse, -(1 << 29), -(1 << 29), (1 << 29), 20},
    {"ellipse too big", Kind::kEllipse, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
    {"round rect", Kind::kRoundRect, 2, 3, 33, 26, 9, 7},
    {"round rect big corners", Kind::kRoundRect, 2, 3, 33, 26, 100, 100},
    {"round rect no corners", Kind::kRoundRect, 2, 3, 33, 26, 0, 5},
    {"round rect small", Kind::kRoundRect, 5, 5, 8, 9, 2, 2},
    {"line shallow", Kind::kLine, 1, 2, 35, 13},
    {"line steep back", Kind::kLine, 30, 27, 22, 1},
    {"line one step", Kind::kLine, 8, 8, 9, 8},
    {"line to itself", Kind::kLine, 8, 8, 8, 8},
    {"line diagonal", Kind::kLine, 0, 0, 28, 28},
    {"line long", Kind::kLine, -(1 << 29), -(1 << 29) + 3, (1 << 29) - 1, (1 << 29)},
    {"line int32 limits", Kind::kLine, INT32_MIN, INT32_MIN + 7, INT32_MAX, INT32_MAX - 3},
};

enum class Clip { kNone, kRect, kRects };
enum class Brush { kNone, kSolid, kPattern };

struct PshapePathsPicture {
  GdiId bitmap = 0;
  GdiId dc = 0;
};

// A fixed mixture of pixel values of the depth, so that every mix shows;
// rows top first, as a surface keeps them.
const std::vector<uint32_t>& pshape_paths_mixture(int32_t bits) {
  static std::map<int32_t, std::vector<uint32_t>> made;
  std::vector<uint32_t>& pixels = made[bits];
  if (pixels.empty()) {
    const uint32_t mask = bits == 32 ? 0xFFFFFFu : (1u << bits) - 1;
    for (int32_t y = 0; y < kH; ++y) {
      for (int32_t x = 0; x < kW; ++x) pixels.push_back((static_cast<uint32_t>(x * 2654435761u) ^ (y * 40503u)) & mask);
    }
  }
  return pixels;
}

// The surfaces the cases are drawn on, one for each path and depth, made
// once and given the mixture again before each case: the cases draw tens of
// thousands of times, and a surface made for each would be most of the time.
class PshapePathsSurfaces {
 public:
  PshapePathsSurfaces() = default;
  PshapePathsSurfaces(const PshapePathsSurfaces&) = delete;
  PshapePathsSurfaces& operator=(const PshapePathsSurfaces&) = delete;
  ~PshapePathsSurfaces() {
    for (const auto& [key, p] : made_) {
      pdc_delete(p.dc);
      pgdi_delete_object(p.bitmap);
    }
  }

  // Draws the case on the path's surface and answers its pixels.
  const std::vector<uint32_t>& draw(bool fast, int32_t bits, const Shape& s, int32_t pen, Brush brush, int32_t mix,
                                    Clip clip, PPoint brush_org = {3, 5}) {
    pshape_set_fast_paths(fast);
    const PshapePathsPicture& p = surface(fast, bits);
    pgdi_bitmap(p.bitmap)->pixels = pshape_paths_mixture(bits);
    std::vector<GdiId> objects;
    if (pen == 0) {
      pdc_select_pen(p.dc, pgdi_stock(PgdiStock::kNullPen));
    } else {
      objects.push_back(ppen_create(PPEN_SOLID, pen, 0x3366CC));
      pdc_select_pen(p.dc, objects.back());
    }
    if (brush == Brush::kNone) {
      pdc_select_brush(p.dc, pgdi_stock(PgdiStock::kNullBrush));
    } else {
      const uint8_t rows[8] = {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81};
      objects.push_back(brush == Brush::kSolid ? pbrush_create_solid(0x12AB34) : pbrush_create_pattern_bytes(rows));
      pdc_select_brush(p.dc, objects.back());
    }
    pdc_set_text_color(p.dc, 0x0000FF);
    pdc_set_bk_color(p.dc, 0x00FF00);
    pdc_set_brush_org(p.dc, brush_org.x, brush_org.y);
    pdc_set_mix(p.dc, mix);
    if (clip == Clip::kNone) {
      pdc_select_clip_region(p.dc, 0);
    } else {
      std::vector<PRect> rects{{4, 3, 20, 17}};
      if (clip == Clip::kRects) rects = {{0, 0, 11, 6}, {13, 2, 36, 6}, {5, 6, 30, 19}, {1, 22, 37, 28}};
      GdiId region = prgn_create_from_rects(rects);
      pdc_select_clip_region(p.dc, region);
      pgdi_delete_object(region);
    }
    switch (s.kind) {
      case Kind::kRect: pshape_rectangle(p.dc, s.left, s.top, s.right, s.bottom); break;
      case Kind::kEllipse: pshape_ellipse(p.dc, s.left, s.top, s.right, s.bottom); break;
      case Kind::kRoundRect:
        pshape_round_rect(p.dc, s.left, s.top, s.right, s.bottom, s.corner_w, s.corner_h);
        break;
      case Kind::kLine:
        pshape_move_to(p.dc, s.left, s.top, nullptr);
        pshape_line_to(p.dc, s.right, s.bottom);
        break;
    }
    pdc_select_pen(p.dc, pgdi_stock(PgdiStock::kNullPen));
    pdc_select_brush(p.dc, pgdi_stock(PgdiStock::kNullBrush));
    for (GdiId o : objects) pgdi_delete_object(o);
    pshape_set_fast_paths(true);
    return pgdi_bitmap(p.bitmap)->pixels;
  }

 private:
  const PshapePathsPicture& surface(bool fast, int32_t bits) {
    PshapePathsPicture& p = made_[{fast, bits}];
    if (!p.bitmap) {
      p.bitmap = pbmp_create(kW, kH, bits);
      p.dc = pdc_create_memory(0);
      pdc_select_bitmap(p.dc, p.bitmap);
    }
    return p;
  }

  std::map<std::pair<bool, int32_t>, PshapePathsPicture> made_;
};

TEST(ShapePaths, ShortPathsDrawTheGeneralPathsPixels) {
  pgdi_set_screen_depth(32);
  const int64_t live = pgdi_live_objects();
  int32_t differing = 0;
  {
    PshapePathsSurfaces surfaces;
    for (int32_t bits : {32, 8, 4}) {
      for (const Shape& s : kShapes) {
        for (int32_t pen : {0, 1, 3}) {
          for (Brush brush : {Brush::kNone, Brush::kSolid, Brush::kPattern}) {
            for (Clip clip : {Clip::kNone, Clip::kRect, Clip::kRects}) {
              for (int32_t mix = PDC_R2_BLACK; mix <= PDC_R2_WHITE; ++mix) {
                // Wide pens and the mixes other than copy and exclusive-or
                // need fewer combinations to show their rows.
                if (pen == 3 && brush == Brush::kPattern) continue;
                if (mix != PDC_R2_COPYPEN && mix != PDC_R2_XORPEN && (clip != Clip::kRects || pen == 3)) continue;
                const std::vector<uint32_t>& fast = surfaces.draw(true, bits, s, pen, brush, mix, clip);
                const std::vector<uint32_t>& general = surfaces.draw(false, bits, s, pen, brush, mix, clip);
                if (fast == general) continue;
                size_t i = 0;
                while (fast[i] == general[i]) ++i;
                ADD_FAILURE() << s.name << " depth " << bits << " pen " << pen << " brush " << static_cast<int>(brush)
                              << " clip " << static_cast<int>(clip) << " mix " << mix << ": pixel (" << i % kW << ", "
                              << i / kW << ") is " << fast[i] << ", not " << general[i];
                if (++differing > 20) return;
              }
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(pgdi_live_objects(), live);
}

// The copy mix stores whole blocks that start at the row's brush phase; a
// row may start and end at any phase of the pattern, including origins
// that are not a multiple of the pattern's width and origins left of the
// surface. Rows of every length from 1 to the surface's width occur.
TEST(ShapePaths, PatternRowsMatchAtEveryBrushOrigin) {
  pgdi_set_screen_depth(32);
  const PPoint kOrigins[] = {{0, 0}, {1, 0}, {7, 3}, {8, 8}, {-3, -11}, {5, 6}};
  const Shape kRows[] = {
      {"rect", Kind::kRect, 3, 4, 30, 22},
      {"rect full width", Kind::kRect, 0, 0, kW, kH},
      {"ellipse", Kind::kEllipse, 0, 0, kW, kH},
      {"ellipse odd", Kind::kEllipse, 4, 2, 13, 25},
  };
  // With a one-pixel pen a rectangle is painted as whole rectangles (rows
  // and columns of the pen, the inside with the brush), each starting at
  // its own phase; the clip's bands begin and end inside the figures.
  PshapePathsSurfaces surfaces;
  for (PPoint origin : kOrigins) {
    for (const Shape& s : kRows) {
      for (Clip clip : {Clip::kNone, Clip::kRects}) {
        for (int32_t pen : {0, 1}) {
          for (int32_t mix : {PDC_R2_COPYPEN, PDC_R2_XORPEN}) {
            const std::vector<uint32_t>& fast = surfaces.draw(true, 32, s, pen, Brush::kPattern, mix, clip, origin);
            const std::vector<uint32_t>& general = surfaces.draw(false, 32, s, pen, Brush::kPattern, mix, clip, origin);
            EXPECT_EQ(fast, general) << s.name << " origin (" << origin.x << ", " << origin.y << ") clip "
                                     << static_cast<int>(clip) << " pen " << pen << " mix " << mix;
          }
        }
      }
    }
  }
}

}  // namespace
