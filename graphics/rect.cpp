// Rectangle operations. Rectangles come from stored bounds, so every sum or
// difference of coordinates is taken in 64 bits and a result beyond the i32
// range is held at its limit. Mapping truncates toward zero at each
// division, as the frames of stored pictures expect.
#include "graphics/rect.h"

#include <algorithm>
#include <utility>

namespace {

// Edges of the target frame with the signed target size (tw, th) and source size (sw, sh), as
// rect_map and rect_map_point use them. frame_of builds it so that sw and sh are never 0 and can
// be divided by.
struct Frame {
  int64_t left, top, right, bottom;
  int64_t tw, th, sw, sh;
};

Frame frame_of(const Rect& from, const Rect& to, int32_t flips) {
  Frame f{to.left, to.top, to.right, to.bottom, 0, 0, 0, 0};
  // A flip swaps the target's edges, which makes its size negative and runs the mapping backwards.
  // From 0..10 to 0..100 flipped, left is 100 and tw is -100, so x = 2 maps to 100 - 20 = 80.
  if (flips & RECT_FLIP_HORIZONTAL) std::swap(f.left, f.right);
  if (flips & RECT_FLIP_VERTICAL) std::swap(f.top, f.bottom);
  f.tw = f.right - f.left;
  f.th = f.bottom - f.top;
  f.sw = static_cast<int64_t>(from.right) - from.left;
  f.sh = static_cast<int64_t>(from.bottom) - from.top;
  // A source without width gets divisor 1. If the target has no width either, tw becomes 1 too, so
  // offsets carry over unscaled instead of collapsing to 0.
  if (f.sw == 0) {
    f.sw = 1;
    if (f.tw == 0) f.tw = 1;
  }
  if (f.sh == 0) {
    f.sh = 1;
    if (f.th == 0) f.th = 1;
  }
  return f;
}

int32_t rect_clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

void rect_from_points(int32_t x1, int32_t y1, int32_t x2, int32_t y2, Rect* out) {
  *out = {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

void rect_normalise(Rect* rect) {
  if (rect->left > rect->right) std::swap(rect->left, rect->right);
  if (rect->top > rect->bottom) std::swap(rect->top, rect->bottom);
}

// The sum is halved toward zero, so edges -3 and 0 give -1.
void rect_get_center(const Rect& rect, Point* out) {
  *out = {static_cast<int32_t>((static_cast<int64_t>(rect.left) + rect.right) / 2),
          static_cast<int32_t>((static_cast<int64_t>(rect.top) + rect.bottom) / 2)};
}

// Shifts both edges of an axis by the same amount, so the size is kept unless an edge is held at
// the i32 limit.
void rect_center_on_point(Point point, Rect* rect) {
  Point c;
  rect_get_center(*rect, &c);
  int64_t dx = static_cast<int64_t>(point.x) - c.x;
  int64_t dy = static_cast<int64_t>(point.y) - c.y;
  *rect = {rect_clamp32(rect->left + dx), rect_clamp32(rect->top + dy), rect_clamp32(rect->right + dx), rect_clamp32(rect->bottom + dy)};
}

void rect_move_to(int32_t x, int32_t y, Rect* rect) {
  int64_t width = static_cast<int64_t>(rect->right) - rect->left;
  int64_t height = static_cast<int64_t>(rect->bottom) - rect->top;
  *rect = {x, y, rect_clamp32(x + width), rect_clamp32(y + height)};
}

// Corrects only overhang on the right and bottom; a rect sticking out solely at the left or top
// stays put.
void rect_offset_into(Rect* rect, const Rect& bounds) {
  if (rect->right > bounds.right) {
    int64_t excess = static_cast<int64_t>(rect->right) - bounds.right;
    // The left bound wins when the rect is too wide. In bounds 0..100, 90..120 moves to 70..100,
    // but 30..150 stops at 0..120 and keeps its width.
    int64_t dx = std::max<int64_t>(rect->left - excess, bounds.left) - rect->left;
    rect->left = rect_clamp32(rect->left + dx);
    rect->right = rect_clamp32(rect->right + dx);
  }
  if (rect->bottom > bounds.bottom) {
    int64_t excess = static_cast<int64_t>(rect->bottom) - bounds.bottom;
    int64_t dy = std::max<int64_t>(rect->top - excess, bounds.top) - rect->top;
    rect->top = rect_clamp32(rect->top + dy);
    rect->bottom = rect_clamp32(rect->bottom + dy);
  }
}

// Inverted rectangles count as empty too.
int rect_is_empty(const Rect& rect) { return rect.left >= rect.right || rect.top >= rect.bottom ? 1 : 0; }

int rect_is_inside(const Rect& inner, const Rect& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
                 inner.bottom <= outer.bottom
             ? 1
             : 0;
}

// The comparisons include equality, so 0..10 and 10..20 count as touching although right edges are
// exclusive.
int rect_overlaps_or_touches(const Rect& a, const Rect& b) {
  return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom ? 1 : 0;
}

void rect_clamp_into(const Rect& bounds, Rect* rect) {
  // std::clamp is undefined when its upper limit is below the lower one, so inverted bounds
  // collapse to their left or top edge.
  rect->left = std::clamp(rect->left, bounds.left, std::max(bounds.left, bounds.right));
  rect->right = std::clamp(rect->right, bounds.left, std::max(bounds.left, bounds.right));
  rect->top = std::clamp(rect->top, bounds.top, std::max(bounds.top, bounds.bottom));
  rect->bottom = std::clamp(rect->bottom, bounds.top, std::max(bounds.top, bounds.bottom));
}

void rect_map(const Rect& rect, const Rect& from, const Rect& to, int32_t flips, Rect* out) {
  Frame f = frame_of(from, to, flips);
  // Each edge is measured from the matching edge of from, so a rect equal to from lands exactly on
  // to despite truncation. From 0..3 to 0..10, left 1 gives 3 and right 2 gives 10 - 3 = 7.
  Rect r{rect_clamp32(f.left + (static_cast<int64_t>(rect.left) - from.left) * f.tw / f.sw),
         rect_clamp32(f.top + f.th * (static_cast<int64_t>(rect.top) - from.top) / f.sh),
         rect_clamp32(f.right + f.tw * (static_cast<int64_t>(rect.right) - from.right) / f.sw),
         rect_clamp32(f.bottom + f.th * (static_cast<int64_t>(rect.bottom) - from.bottom) / f.sh)};
  // A flipped mapping leaves the edges in reverse order; callers get them sorted.
  rect_normalise(&r);
  *out = r;
}

// Measures from the left and top only, so a point can differ from the right or bottom edge
// rect_map gives: x = 2 from 0..3 to 0..10 gives 6 here, 7 there.
void rect_map_point(Point point, const Rect& from, const Rect& to, int32_t flips, Point* out) {
  Frame f = frame_of(from, to, flips);
  *out = {rect_clamp32(f.left + (static_cast<int64_t>(point.x) - from.left) * f.tw / f.sw),
          rect_clamp32(f.top + f.th * (static_cast<int64_t>(point.y) - from.top) / f.sh)};
}

int32_t rect_opposite_handle(int32_t handle) {
  // Opposite handles are four codes apart: 3 pairs with 7 and 8 with 4.
  if (handle >= 1 && handle <= 4) return handle + 4;
  if (handle >= 5 && handle <= 8) return handle - 4;
  return 0;
}

void rect_handle_anchor(const Rect& rect, int32_t handle, Point* out) {
  switch (handle) {
    case 1: *out = {rect.left, rect.top}; break;
    // Side handles anchor one axis only. The other gets 0, which rect_flip_flags takes as no
    // anchor and skips.
    case 2: *out = {0, rect.top}; break;
    case 3: *out = {rect.right, rect.top}; break;
    case 4: *out = {rect.right, 0}; break;
    case 5: *out = {rect.right, rect.bottom}; break;
    case 6: *out = {0, rect.bottom}; break;
    case 7: *out = {rect.left, rect.bottom}; break;
    case 8: *out = {rect.left, 0}; break;
    default: *out = {0, 0}; break;
  }
}

// handle names the side the anchor is on, not the dragged one. With a left-side anchor at x = 50,
// dragging to 30 crosses it and flips horizontally; dragging to 70 does not.
int32_t rect_flip_flags(int32_t anchor_x, int32_t anchor_y, int32_t handle, int32_t dragged_x, int32_t dragged_y) {
  int32_t flags = 0;
  if (anchor_x != 0) {
    bool left_side = handle == 1 || handle == 7 || handle == 8;
    bool right_side = handle == 3 || handle == 4 || handle == 5;
    // On equality a right-side anchor flips and a left-side one does not; vertically, it is the
    // top side that flips.
    if ((dragged_x < anchor_x && left_side) || (dragged_x >= anchor_x && right_side)) flags |= RECT_FLIP_HORIZONTAL;
  }
  if (anchor_y != 0) {
    bool bottom_side = handle == 5 || handle == 6 || handle == 7;
    bool top_side = handle == 1 || handle == 2 || handle == 3;
    if ((anchor_y < dragged_y && bottom_side) || (dragged_y <= anchor_y && top_side)) flags |= RECT_FLIP_VERTICAL;
  }
  return flags;
}

// Gives the handle of the starting corner. Equal coordinates count as right and down, so a drag
// without movement gives 1.
int32_t rect_handle_from_drag(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  bool right = x2 >= x1;
  bool down = y2 >= y1;
  if (right) return down ? 1 : 7;
  return down ? 3 : 5;
}

void rect_union(Rect* into, const Rect& r) {
  // Without this, an all-zero r would stretch the union to the origin.
  if (rect_is_empty(r)) return;
  if (rect_is_empty(*into)) {
    *into = r;
    return;
  }
  into->left = std::min(into->left, r.left);
  into->top = std::min(into->top, r.top);
  into->right = std::max(into->right, r.right);
  into->bottom = std::max(into->bottom, r.bottom);
}

Rect rect_restored(const Rect& rect) {
  for (const int32_t v : {rect.left, rect.top, rect.right, rect.bottom}) {
    // One coordinate out of range drops the whole rect rather than clamping it. Edge order is not
    // checked, so an inverted rect within range comes back as it is.
    if (v < RECT_STORED_MIN || v > RECT_STORED_MAX) return Rect{0, 0, 0, 0};
  }
  return rect;
}
