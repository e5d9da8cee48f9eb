// Hit tests of shapes, for picking graphic objects with the mouse. Each test
// takes a hit square, the rectangle from (x - 3, y - 3) to (x + 3, y + 3)
// around the mouse point (its width and height are "the hit square's size"
// below, its centre the mouse point), and answers whether it hits a
// rectangle, an oval, a segment or a polygon: near its outline, or anywhere
// inside when the shape is filled (closed, for polygons).
//
// All arithmetic is exact integer arithmetic over the whole coordinate
// range: large shapes are tested as precisely as small ones.
#pragma once

#include <cstdint>

#include "graphics/rect.h"

// Whether the rectangles overlap or touch (edges count as inside). The
// all-zero rectangle as b touches everything.
bool hittest_rects_touch(const Rect& a, const Rect& b);
// False when the hit square does not touch the rectangle; true for a filled
// one; otherwise true only when it does not touch the inner rectangle, the
// rectangle moved in on each side by the hit square's size plus the pen size.
bool hittest_rect(const Rect& hit, const Rect& rect, int32_t pen_width, int32_t pen_height, bool filled);
// The hit square's centre must lie in the oval of rect grown on each side by
// the hit square's size; for an unfilled oval also outside the oval shrunk
// on each side by the hit square's size plus the pen size.
bool hittest_ellipse(const Rect& hit, const Rect& rect, int32_t pen_width, int32_t pen_height, bool filled);
// Within the tolerance (the hit square's width plus half the pen width) of
// the segment: the segment's box grown by the tolerance touches the hit
// square, and across the segment's major axis the centre lies within the
// tolerance of the segment's line.
bool hittest_segment(const Rect& hit, Point p1, Point p2, int32_t pen_width);
// False when the hit square does not touch bounds. Then each edge that is
// not a single point (point i to i + 1; a closed polygon also from the last
// point back to the first) is tested with hittest_segment, and the first hit
// gives its number i in *edge (may be null). A closed polygon is also hit
// when the centre lies inside it (an odd number of its edges cross the ray
// from the centre to the right); *edge is then -1, as on a miss.
bool hittest_polygon(const Rect& hit, int32_t count, const Point* points, const Rect& bounds, int32_t pen_width,
                     int32_t pen_height, bool closed, int32_t* edge);
// The names the toolbox's objects test by: a line between its two ends
// (hittest_segment) and an oval in its bounds (hittest_ellipse).
bool hittest_line(const Rect& hit, Point p1, Point p2, int32_t pen_width);
bool hittest_oval(const Rect& hit, const Rect& rect, int32_t pen_width, int32_t pen_height, bool filled);
