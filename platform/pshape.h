// The shape rasteriser of the drawing device layer: lines from the current
// position, polylines, rectangles, rounded rectangles, ellipses, arcs, pies
// and polygons, drawn with the device context's pen (ppen.h), brush
// (pbrush.h) and binary mix (pdc.h) inside its clip region.
//
// Pixel rules, in device pixels named by their top-left corners:
// - A figure is a set of pixels and each pixel of it is mixed exactly once:
//   a wide pen that overlaps itself never mixes a pixel twice, and the brush
//   fills the figure's inside less what the pen paints, before the pen
//   paints the outline. So a figure drawn twice with the exclusive-or mix
//   leaves the surface as it was.
// - Lines: a line from (x1, y1) to (x2, y2) with major distance M and minor
//   distance m takes pixel i (0 to M) i units along the major axis and
//   round(i * m / M) units along the minor one, halves rounded away from the
//   start. A line to a point leaves that point out, and so does every
//   segment of a polyline (its last point stays undrawn).
// - Rectangles, ellipses, rounded rectangles, arcs and pies take the
//   normalised rectangle with exclusive right and bottom. With a pen the
//   figure covers the pixels from (left, top) through (right - 1,
//   bottom - 1), and its one-pixel outline is made of the figure's pixels
//   that have a side neighbour outside it (the pen's width spreads it as
//   ppen.h says). Without a pen the fill leaves out the last column and row:
//   it covers the figure of (left, top, right - 1, bottom - 1). A rectangle
//   with no pixels draws nothing.
// - The ellipse of a box of pixels is the midpoint ellipse through the
//   centres of the outermost pixels: a pixel belongs to it when the midpoint
//   between it and its neighbour toward the centre, along its row or along
//   its column, lies on or inside that ideal ellipse. So the ellipse has
//   pixels in every row and every column of its box and touches all four
//   sides.
// - A rounded rectangle's corners are the quarters of the ellipse of the
//   corner width and height (cut to the rectangle's size).
// - Arcs and pies run counterclockwise as seen on the screen, from the ray
//   through the start point to the ray through the end point, both rays
//   leaving the ellipse's centre; equal directions (or a point at the
//   centre) give the whole ellipse. An arc is the ellipse's outline within
//   those angles, drawn with the pen only; a pie is the ellipse within them,
//   outlined along its arc and its two edges.
// - Polygons: pixel (x, y) is filled when the point (x, y) is inside by the
//   device context's fill mode; an edge counts on the rows from its upper end
//   to just above its lower end, and a pixel at or right of its crossing lies
//   beyond it. So left and top edges fill and right and bottom edges do not;
//   the pen draws every edge, the closing one included, with both ends.
//
// - Brushes paint as pblt.h says: a monochrome pattern in the text colour
//   (0 bits) and the background colour (1 bits), both always, whatever the
//   background mode (which concerns text only); brush origin in device
//   coordinates.
//
// Work is bounded by what the clip region shows, not by a figure's size;
// figures more than 2^30 pixels wide or tall are refused.
#pragma once

#include <cstdint>

#include "platform/pgdi.h"

// Moves the current position (logical coordinates); previous may be null.
bool pshape_move_to(GdiId dc, int32_t x, int32_t y, PPoint* previous);
// A line from the current position to (x, y), which becomes the current
// position.
bool pshape_line_to(GdiId dc, int32_t x, int32_t y);
// Segments between consecutive points; false for fewer than 2 points.
bool pshape_polyline(GdiId dc, const PPoint* points, int32_t count);
// The closed polygon of the points; false for fewer than 2 points.
bool pshape_polygon(GdiId dc, const PPoint* points, int32_t count);

bool pshape_rectangle(GdiId dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
bool pshape_ellipse(GdiId dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
bool pshape_round_rect(GdiId dc, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t corner_width,
                       int32_t corner_height);
bool pshape_arc(GdiId dc, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t x_start, int32_t y_start,
                int32_t x_end, int32_t y_end);
bool pshape_pie(GdiId dc, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t x_start, int32_t y_start,
                int32_t x_end, int32_t y_end);

// Rectangles, ellipses, rounded rectangles and single lines drawn with no
// pen or a one-pixel pen take shorter paths, and small curves and lines
// 64-bit arithmetic, that draw the same pixels; off, every figure takes the
// general path (for tests that compare the two).
void pshape_set_fast_paths(bool on);

// The binary mix (PDC_R2_*) of a pen or brush pixel value with a
// destination pixel value, bit by bit (unused high bits are the caller's to
// mask).
uint32_t pshape_mix(int32_t mix, uint32_t pen, uint32_t dest);

// The integer square root (floor) of a 128-bit value: the exact arithmetic
// of curves and arrowheads needs products beyond 64 bits.
__extension__ typedef unsigned __int128 PshapeUWide;
PshapeUWide pshape_isqrt(PshapeUWide n);
