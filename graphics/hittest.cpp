// Hit tests. Centres are kept doubled (left + right) so that no division
// rounds them, and products of coordinates are formed in 128 bits.
#include "graphics/hittest.h"

#include <algorithm>

namespace {

__extension__ typedef __int128 HittestWide;

HittestWide magnitude(HittestWide v) { return v < 0 ? -v : v; }

// Whether the point at doubled offsets (dx, dy) from an oval's centre lies in
// the oval of doubled radii (a, b), that is of width a and height b.
bool in_oval(HittestWide dx, HittestWide dy, HittestWide a, HittestWide b) {
  if (a < 0 || b < 0) return false;
  if (magnitude(dx) > a || magnitude(dy) > b) return false;
  // Past 2^30 the values are halved together, keeping the products in range;
  // no oval of real coordinates comes near it.
  while (a > (HittestWide{1} << 30) || b > (HittestWide{1} << 30)) {
    a /= 2;
    b /= 2;
    dx /= 2;
    dy /= 2;
  }
  return dx * dx * b * b + dy * dy * a * a <= a * a * b * b;
}

Rect normalised(const Rect& r) {
  Rect out;
  rect_from_points(r.left, r.top, r.right, r.bottom, &out);
  return out;
}

int32_t hittest_clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

bool hittest_rects_touch(const Rect& a, const Rect& b) {
  if (b.left == 0 && b.top == 0 && b.right == 0 && b.bottom == 0) return true;
  return rect_overlaps_or_touches(a, b) != 0;
}

bool hittest_rect(const Rect& hit, const Rect& rect, int32_t pen_width, int32_t pen_height, bool filled) {
  const Rect r = normalised(rect);
  if (!hittest_rects_touch(hit, r)) return false;
  if (filled) return true;
  const int64_t in_x = int64_t{hit.right} - hit.left + pen_width;
  const int64_t in_y = int64_t{hit.bottom} - hit.top + pen_height;
  // An inner rectangle that comes out inverted still bounds the band of
  // centres whose square reaches it, so its edges are compared as they are.
  const Rect inner{hittest_clamp32(r.left + in_x), hittest_clamp32(r.top + in_y), hittest_clamp32(r.right - in_x), hittest_clamp32(r.bottom - in_y)};
  return !hittest_rects_touch(hit, inner);
}

bool hittest_ellipse(const Rect& hit, const Rect& rect, int32_t pen_width, int32_t pen_height, bool filled) {
  const Rect r = normalised(rect);
  const HittestWide hw = HittestWide{hit.right} - hit.left;
  const HittestWide hh = HittestWide{hit.bottom} - hit.top;
  const HittestWide dx = (HittestWide{hit.left} + hit.right) - (HittestWide{r.left} + r.right);
  const HittestWide dy = (HittestWide{hit.top} + hit.bottom) - (HittestWide{r.top} + r.bottom);
  const HittestWide a = HittestWide{r.right} - r.left;
  const HittestWide b = HittestWide{r.bottom} - r.top;
  if (!in_oval(dx, dy, a + 2 * hw, b + 2 * hh)) return false;
  if (filled) return true;
  const HittestWide ia = a - 2 * (hw + pen_width);
  const HittestWide ib = b - 2 * (hh + pen_height);
  if (ia <= 0 || ib <= 0) return true;  // no inside left to miss
  return !in_oval(dx, dy, ia, ib);
}

bool hittest_segment(const Rect& hit, Point p1, Point p2, int32_t pen_width) {
  const int64_t tolerance = int64_t{hit.right} - hit.left + pen_width / 2;
  const Rect box{hittest_clamp32(int64_t{std::min(p1.x, p2.x)} - tolerance), hittest_clamp32(int64_t{std::min(p1.y, p2.y)} - tolerance),
                 hittest_clamp32(int64_t{std::max(p1.x, p2.x)} + tolerance), hittest_clamp32(int64_t{std::max(p1.y, p2.y)} + tolerance)};
  if (!hittest_rects_touch(hit, box)) return false;
  HittestWide dx = HittestWide{p2.x} - p1.x;
  HittestWide dy = HittestWide{p2.y} - p1.y;
  HittestWide x1 = p1.x, y1 = p1.y;
  HittestWide cx2 = HittestWide{hit.left} + hit.right;  // doubled centre
  HittestWide cy2 = HittestWide{hit.top} + hit.bottom;
  if (magnitude(dx) < magnitude(dy)) {
    std::swap(dx, dy);
    std::swap(x1, y1);
    std::swap(cx2, cy2);
  }
  if (dx == 0) return true;  // a single point: its box decides
  // The line's height at the centre, y1 + dy (cx - x1) / dx, lies within the
  // tolerance of the centre's: the slope lies between the slopes from the
  // start moved by -tolerance and +tolerance to the centre.
  const HittestWide offset = (2 * y1 - cy2) * dx + dy * (cx2 - 2 * x1);
  return magnitude(offset) <= 2 * HittestWide{tolerance} * magnitude(dx);
}

bool hittest_polygon(const Rect& hit, int32_t count, const Point* points, const Rect& bounds, int32_t pen_width,
                     int32_t /*pen_height*/, bool closed, int32_t* edge) {
  if (edge) *edge = -1;
  if (!points || count <= 0) return false;
  if (!hittest_rects_touch(hit, bounds)) return false;
  const int32_t edges = closed ? count : count - 1;
  for (int32_t i = 0; i < edges; ++i) {
    const Point& a = points[i];
    const Point& b = points[(i + 1) % count];
    if (a.x == b.x && a.y == b.y) continue;
    if (hittest_segment(hit, a, b, pen_width)) {
      if (edge) *edge = i;
      return true;
    }
  }
  if (!closed) return false;
  // Crossings of the ray from the centre to the right. An edge counts when
  // its ends lie on different sides of the ray's line, a point on the line
  // counting as below it, and it crosses right of the centre: so a vertex on
  // the ray is counted once where the outline passes through it and not at
  // all (or twice) where it only touches, and edges along the ray never.
  const HittestWide cx2 = HittestWide{hit.left} + hit.right;
  const HittestWide cy2 = HittestWide{hit.top} + hit.bottom;
  bool inside = false;
  for (int32_t i = 0; i < count; ++i) {
    const Point& a = points[i];
    const Point& b = points[(i + 1) % count];
    const HittestWide ay = 2 * HittestWide{a.y}, by = 2 * HittestWide{b.y};
    if ((ay < cy2) == (by < cy2)) continue;
    const HittestWide ax = 2 * HittestWide{a.x}, bx = 2 * HittestWide{b.x};
    const HittestWide den = by - ay;
    const HittestWide num = (ax - cx2) * den + (cy2 - ay) * (bx - ax);
    if ((num > 0) == (den > 0) && num != 0) inside = !inside;
  }
  return inside;
}

bool hittest_line(const Rect& hit, Point p1, Point p2, int32_t pen_width) {
  return hittest_segment(hit, p1, p2, pen_width);
}

bool hittest_oval(const Rect& hit, const Rect& rect, int32_t pen_width, int32_t pen_height, bool filled) {
  return hittest_ellipse(hit, rect, pen_width, pen_height, filled);
}
