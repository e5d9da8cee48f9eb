// Points and rectangles of the presentation: i32 coordinates, right and
// bottom exclusive, the all-zero rectangle standing for no area; mapping a
// rectangle from one frame onto another (with flips) and the eight
// resize-handle codes, clockwise from the top-left corner (1 top-left,
// 2 top middle, 3 top-right, 4 right middle, 5 bottom-right, 6 bottom
// middle, 7 bottom-left, 8 left middle; 0 none).
#pragma once

#include <cstdint>

struct Point {
  int32_t x;
  int32_t y;
};

struct Rect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};
static_assert(sizeof(Rect) == 16, "a Rect is four i32");

// Flip flags of rect_map.
constexpr int32_t RECT_FLIP_HORIZONTAL = 1;
constexpr int32_t RECT_FLIP_VERTICAL = 2;

void rect_from_points(int32_t x1, int32_t y1, int32_t x2, int32_t y2, Rect* out);
void rect_normalise(Rect* rect);
void rect_get_center(const Rect& rect, Point* out);
void rect_center_on_point(Point point, Rect* rect);
void rect_move_to(int32_t x, int32_t y, Rect* rect);
void rect_offset_into(Rect* rect, const Rect& bounds);
int rect_is_empty(const Rect& rect);
int rect_is_inside(const Rect& inner, const Rect& outer);
int rect_overlaps_or_touches(const Rect& a, const Rect& b);
void rect_clamp_into(const Rect& bounds, Rect* rect);
void rect_map(const Rect& rect, const Rect& from, const Rect& to, int32_t flips, Rect* out);
void rect_map_point(Point point, const Rect& from, const Rect& to, int32_t flips, Point* out);
int32_t rect_opposite_handle(int32_t handle);
void rect_handle_anchor(const Rect& rect, int32_t handle, Point* out);
int32_t rect_flip_flags(int32_t anchor_x, int32_t anchor_y, int32_t handle, int32_t dragged_x, int32_t dragged_y);
int32_t rect_handle_from_drag(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Grows into to cover r; an empty r adds nothing and an empty into takes r.
void rect_union(Rect* into, const Rect& r);
// The signed 16-bit range that every rectangle a piece or packed text
// stores keeps to.
constexpr int32_t RECT_STORED_MIN = -32768;
constexpr int32_t RECT_STORED_MAX = 32767;
// A rectangle read back from saved data: itself when every coordinate lies
// in the stored range, else the empty rectangle, so that whatever combines
// its coordinates stays within 32 bits.
Rect rect_restored(const Rect& rect);
