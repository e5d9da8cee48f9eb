// Motion paths: a chain of points joined by straight lines or by smooth
// curves made of circular arcs. The engine places an object at a fraction
// of a path's length or tracks a dragged object along it; the authoring
// side edits the points (curveobj). Geometry is integer pixels and 16.16
// fixed-point radians (fixed.h): angle 0 points down the y axis, pi/2 along
// the x axis, and the point at angle g on a circle of centre c and radius r
// is (cx + r sin g, cy + r cos g).
//
// Stored point (PathPoint, 32 bytes, little-endian; Motion icons keep an
// array of them as a property):
//    0 i16 x               2 i16 y
//    4 i16 kind: 0 corner (the segment from it is straight), else curve
//    6 i16 straight flag   8 i32 tangent angle   12 i32 chord angle
//   16 i16 arc centre x   18 i16 arc centre y   20 i16 arc radius
//   22 i32 arc start angle (the point as seen from the centre)
//   26 i32 arc sweep      30 i16 length of the segment to the next point
// Fields from offset 6 on are computed; the last point's are unused.
//
// Invariants: the computed fields are brought up to date only when the path
// is dirty (curve_update_lengths); the total length is the sum of the
// stored segment lengths. Products of a fraction and the total length and
// the 16.16 scalings are taken in 64 bits, since a path may be longer than
// 32767. A segment whose arc cannot be represented (the tangent a half turn
// from the chord, or a radius or centre outside 16 bits) is made straight,
// and a segment length beyond 16 bits is held at 32767.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/fixed.h"
#include "graphics/rect.h"
#include "platform/pgdi.h"
#include "platform/pmem.h"

#pragma pack(push, 2)
struct PathPoint {
  int16_t x;
  int16_t y;
  int16_t kind;
  int16_t straight;
  int32_t tangent;
  int32_t chord;
  int16_t center_x;
  int16_t center_y;
  int16_t radius;
  int32_t start_angle;
  int32_t sweep;
  int16_t length;
};

// In memory only; 16 bytes so that the path-editing object keeps its size.
struct MotionPath {
  uint16_t count;
  uint16_t reserved;
  int32_t total_length;
  uint16_t current;  // 1-based, 0 for none
  uint16_t dirty;
  MemHandle points;  // count x 32 bytes
};
#pragma pack(pop)
static_assert(sizeof(PathPoint) == 32, "a stored path point is 32 bytes");
static_assert(offsetof(PathPoint, tangent) == 8 && offsetof(PathPoint, chord) == 12 &&
                  offsetof(PathPoint, center_x) == 16 && offsetof(PathPoint, radius) == 20 &&
                  offsetof(PathPoint, start_angle) == 22 && offsetof(PathPoint, sweep) == 26 &&
                  offsetof(PathPoint, length) == 30,
              "stored path point offsets");
static_assert(sizeof(MotionPath) == 16, "a path record is 16 bytes");

constexpr int32_t CURVE_POINT_SIZE = 32;
constexpr int16_t CURVE_CORNER = 0;
constexpr int16_t CURVE_SMOOTH = 1;
// |tangent - chord| at or below this (about 3 degrees) gives a straight line.
constexpr Fixed CURVE_STRAIGHT_LIMIT = 3428;

// Where a point lies against a segment or the path.
constexpr int32_t CURVE_BEFORE = 0;
constexpr int32_t CURVE_WITHIN = 1;
constexpr int32_t CURVE_AFTER = 2;
// Answers of curve_hit.
constexpr int32_t CURVE_HIT_POINT = 0;
constexpr int32_t CURVE_HIT_SEGMENT = 1;
constexpr int32_t CURVE_HIT_NONE = 2;

// Handle symbols (resource bitmaps): normal, current and dragged.
constexpr int32_t CURVE_SYMBOL_SMOOTH = 45;
constexpr int32_t CURVE_SYMBOL_CORNER = 48;
constexpr int32_t CURVE_SYMBOL_CURRENT = 1;
constexpr int32_t CURVE_SYMBOL_DRAGGED = 2;
// Half the side of the box kept around every point.
constexpr int32_t CURVE_HANDLE_HALF = 10;

// 1, or 0 when out of memory: an empty point block, every field 0.
int32_t curve_init(MotionPath* path);
// Frees the points; the count becomes 0.
void curve_free(MotionPath* path);
// Gives the path a copy of its point block (after the record was copied by
// value). On failure the count becomes 0 and the path holds no block.
void curve_duplicate_points(MotionPath* path);
// A copy of the point block after bringing the geometry up to date, its
// byte size in *size; 0 for an empty path or when out of memory.
MemHandle curve_get_points(MotionPath* path, int32_t* size);
// Takes a copy of size bytes (count = size / 32); nothing is recomputed,
// the total length is the sum of the stored segment lengths and the path
// is clean. 0 when out of memory (the path is then unchanged).
int32_t curve_set_points(MotionPath* path, const void* block, int32_t size);
// Converts stored points of the other platform in place: every field
// reversed, the coordinates and the centre as whole 32-bit words, which
// turns that platform's (y, x) into (x, y).
void curve_swap_points(void* block, int32_t size);
// Adds the motion paths' converter (property 15: whole 32-byte points only)
// to the byte-order conversion (core/swap).
void curve_add_swap_converter();

// 1-based positions. Insert: 1 to count + 1; 0 beyond that or when memory
// is short. The others ignore positions outside the path (getters answer
// 0); every change marks the path dirty.
int32_t curve_insert_point(MotionPath* path, int32_t position, int32_t x, int32_t y, int32_t kind);
void curve_delete_point(MotionPath* path, int32_t position);
Point curve_get_point(const MotionPath* path, int32_t position);
void curve_set_point(MotionPath* path, int32_t position, int32_t x, int32_t y);
int32_t curve_get_kind(const MotionPath* path, int32_t position);
void curve_set_kind(MotionPath* path, int32_t position, int32_t kind);

// 1 when the path was dirty and its geometry and total length were
// computed, 0 when it was clean.
int32_t curve_update_lengths(MotionPath* path);
// The point at a 16.16 fraction of the total length.
Point curve_point_at(const MotionPath* path, Fixed fraction);
// The 16.16 fraction of the total length at a point lying on the 1-based
// segment (0 counts as 1); 1.0 for fewer than 2 points, a segment beyond
// the path or a path of length 0.
Fixed curve_fraction_at(const MotionPath* path, int32_t x, int32_t y, int32_t segment);
// 1-based index of the nearest point; 0 for an empty path.
int32_t curve_nearest_vertex(const MotionPath* path, int32_t x, int32_t y);
// 1-based segment holding the nearest point of the path, with that point.
int32_t curve_nearest_point(const MotionPath* path, int32_t x, int32_t y, Point* out);
// Follows a dragged position along the path from *segment: CURVE_WITHIN on
// the path, CURVE_BEFORE at its start, CURVE_AFTER at its end.
int32_t curve_track(const MotionPath* path, int32_t x, int32_t y, int32_t* segment, Point* out);
// CURVE_HIT_POINT with the point's index, CURVE_HIT_SEGMENT with the
// segment's, CURVE_HIT_NONE elsewhere.
int32_t curve_hit(const MotionPath* path, int32_t x, int32_t y, int32_t* index, Point* out);
// 0 for an empty path, else 1 with the union of the boxes around the points
// and the extents of the segments.
int32_t curve_get_bounds(const MotionPath* path, Rect* out);
// The segments with the dc's pen, and the point handles (black on white);
// the cursor is hidden one step meanwhile.
void curve_draw_segments(GdiId dc, const MotionPath* path);
void curve_draw_points(GdiId dc, const MotionPath* path);
// The handle symbol of a point of the given kind: CURVE_SYMBOL_SMOOTH or
// CURVE_SYMBOL_CORNER plus 0, CURVE_SYMBOL_CURRENT or CURVE_SYMBOL_DRAGGED.
int32_t curve_symbol(int32_t kind, int32_t variant);
// Draws one handle symbol centred on (x, y), black on white.
void curve_draw_symbol(GdiId dc, int32_t symbol, int32_t x, int32_t y);
