// Drawing primitives of the presentation and the toolbox: rectangles, ovals,
// rounded rectangles, arcs, pies, polygons and lines with arrowheads, drawn
// in one of five modes from a GraphicStyle, and the areas that lines and
// point lists cover.
//
// How a mode draws: Matted (0) and Opaque (4) paint the fill pattern in its
// two colours and the outline in the line colour; Inverse (2) inverts with
// the exclusive-or mix, so drawing a shape twice restores the screen;
// Transparent (1) paints the pattern's 0 bits in the fill colour and leaves
// the screen under its 1 bits when the fill background is white; Erase (3)
// paints in the erase colour what the pattern's 0 bits cover. Transparent
// and Erase fills take two passes (OR, then AND).
//
// Invariant: rectangles, ovals, rounded rectangles and pies are inset for
// the pen (by the pen height), so nothing they draw lies outside the
// rectangle given (right and bottom exclusive) when the pen is as high as it
// is wide.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "graphics/rect.h"
#include "platform/pgdi.h"

// Drawing modes (GraphicStyle::mode).
constexpr uint8_t GFXUTIL_MODE_MATTED = 0;
constexpr uint8_t GFXUTIL_MODE_TRANSPARENT = 1;
constexpr uint8_t GFXUTIL_MODE_INVERSE = 2;
constexpr uint8_t GFXUTIL_MODE_ERASE = 3;
constexpr uint8_t GFXUTIL_MODE_OPAQUE = 4;

// Arrowheads of a line (GraphicStyle::arrows).
constexpr uint8_t GFXUTIL_ARROW_START = 1;
constexpr uint8_t GFXUTIL_ARROW_END = 2;

// The stored style of a shape: 48 bytes, little-endian, the layout of the
// style records kept with graphic objects and passed in display messages.
// Patterns are one byte a row, top row first, most significant bit leftmost;
// a 0 bit paints the foreground colour, a 1 bit the background colour.
// Colours are 0x00BBGGRR.
#pragma pack(push, 1)
struct GraphicStyle {
  uint8_t mode;              // GFXUTIL_MODE_*
  uint8_t shape_flags;       // belongs to the graphic object owning the style
  uint8_t line_kind;         // 0 ordinary, 1 the second kind; not read here
  uint8_t arrows;            // GFXUTIL_ARROW_* bits
  int16_t fill_on;
  uint32_t fill_color;       // foreground
  uint32_t fill_back_color;  // background
  uint32_t reserved;
  uint8_t fill_pattern[8];
  int16_t line_on;
  int16_t pen_width;
  int16_t pen_height;
  uint32_t line_color;
  uint32_t line_back_color;
  uint8_t line_pattern[8];
};
#pragma pack(pop)
static_assert(sizeof(GraphicStyle) == 48, "the stored style is 48 bytes");
static_assert(std::endian::native == std::endian::little, "the stored style is read in place");
static_assert(offsetof(GraphicStyle, fill_on) == 4 && offsetof(GraphicStyle, fill_color) == 6 &&
                  offsetof(GraphicStyle, fill_back_color) == 10 && offsetof(GraphicStyle, reserved) == 14 &&
                  offsetof(GraphicStyle, fill_pattern) == 18 && offsetof(GraphicStyle, line_on) == 26 &&
                  offsetof(GraphicStyle, pen_width) == 28 && offsetof(GraphicStyle, pen_height) == 30 &&
                  offsetof(GraphicStyle, line_color) == 32 && offsetof(GraphicStyle, line_back_color) == 36 &&
                  offsetof(GraphicStyle, line_pattern) == 40,
              "stored style offsets");

// The solid (all 0x00), empty (all 0xFF) and 50 % grey patterns.
extern const uint8_t GFXUTIL_PATTERN_SOLID[8];
extern const uint8_t GFXUTIL_PATTERN_EMPTY[8];
extern const uint8_t GFXUTIL_PATTERN_GREY[8];

// Opaque, flags 1, fill on in black on white with the solid pattern, line on
// with a 1 x 1 pen in black on white with the solid pattern.
void gfxutil_init_style(GraphicStyle* style);

// Each shape takes the device context, the style, the shape and the erase
// colour (the presentation background, which Erase paints).
void gfxutil_draw_rect(GdiId dc, const GraphicStyle& style, int32_t left, int32_t top, int32_t right, int32_t bottom,
                       ColorRef erase_color);
void gfxutil_draw_ellipse(GdiId dc, const GraphicStyle& style, int32_t left, int32_t top, int32_t right,
                          int32_t bottom, ColorRef erase_color);
void gfxutil_draw_round_rect(GdiId dc, const GraphicStyle& style, int32_t left, int32_t top, int32_t right,
                             int32_t bottom, int32_t corner_width, int32_t corner_height, ColorRef erase_color);
// Arcs and pies run counterclockwise from the ray through start to the ray
// through end, both from the centre of the oval of bounds.
void gfxutil_draw_arc(GdiId dc, const GraphicStyle& style, const Rect& bounds, Point start, Point end,
                      ColorRef erase_color);
void gfxutil_draw_pie(GdiId dc, const GraphicStyle& style, const Rect& bounds, Point start, Point end,
                      ColorRef erase_color);
// Closed when the first and last points are equal or the line is off; an
// open polyline otherwise (filled as if closed when the fill is on).
void gfxutil_draw_polygon(GdiId dc, const GraphicStyle& style, const Point* points, int32_t count,
                          ColorRef erase_color);
// Both end points are drawn; arrowheads as the style's arrows say, when the
// line is long enough for them.
void gfxutil_draw_line(GdiId dc, const GraphicStyle& style, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                       ColorRef erase_color);

// The area a line covers: the rectangle of its ends grown by width / 2 (and
// 1 more at the right and bottom for an odd width); with arrowheads
// (arrows != 0) grown further by ((width == 1 ? 0 : width) * 5 + 20) / 4.
void gfxutil_line_bounds(Rect* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t pen_width,
                         int32_t arrows);
// The smallest rectangle of the points, 1 more at the right and bottom for
// an odd width, grown by width / 2. The all-zero rectangle for no points.
void gfxutil_points_bounds(Rect* out, const Point* points, int32_t count, int32_t pen_width);

// A brush from a monochrome 8 x 8 pattern (0 bits in the dc's text colour,
// 1 bits in its background colour); the caller deletes it.
GdiId gfxutil_make_pattern_brush(const uint8_t pattern[8]);

// A Bresenham stepper over one line: the error term starts at half the
// major distance; each step moves one unit along the major axis, adds the
// minor distance to the error and, when the error exceeds the major
// distance, takes the major distance off it and moves one unit along the
// minor axis too.
struct GfxStepper {
  Point at;
  int64_t major;  // distances
  int64_t minor;
  int32_t major_dx;  // unit moves
  int32_t major_dy;
  int32_t minor_dx;
  int32_t minor_dy;
  int64_t error;
  int64_t steps;  // taken so far
};
void gfxutil_step_begin(GfxStepper* stepper, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// One step: the new point, and whether the end has not yet been passed.
bool gfxutil_step(GfxStepper* stepper, Point* out);
