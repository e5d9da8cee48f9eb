// Motion paths: geometry, measuring, following, hit testing and drawing.
// The point block is read into a vector of records and written back whole,
// so no field of the 2-byte-aligned stored records is ever bound by
// reference.
#include "graphics/curve.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/swap.h"
#include "graphics/curs.h"
#include "graphics/dist.h"
#include "graphics/sym.h"
#include "platform/pdc.h"
#include "platform/pshape.h"

namespace {

// Shifts the radius in x 0x8000 / sin e: the chord of an arc of half-angle e
// is 2 r sin e.
constexpr int64_t kHalfChordScale = 0x8000;
constexpr int32_t kInt16Max = 32767;
constexpr int32_t kInt16Min = -32768;
// Larger than any squared distance that counts as near.
constexpr int32_t kFarAway = 0x40000000;
// Compared with squared distances by a strict less-than, so a vertex is hit at less than 5 units
// and a segment, with 9, at less than 3.
constexpr int32_t kVertexHit = 25;
constexpr int32_t kSegmentHit = 9;

using Points = std::vector<PathPoint>;

// Narrows to 32 bits by saturating, so an angle or coordinate that grew too large in 64-bit
// arithmetic stops at the limit instead of wrapping to the other sign.
int32_t curve_clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
// The stored length is 16 bits wide: a longer segment counts as 32767, and the path's total is
// summed from these clamped values.
int16_t clamp_length(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, 0, kInt16Max)); }
bool fits16(int64_t v) { return v >= kInt16Min && v <= kInt16Max; }

// v / 65536, halves away from zero.
int64_t round_fixed(int64_t v) { return v >= 0 ? (v + 0x8000) >> 16 : -((-v + 0x8000) >> 16); }

// Returns a private copy, so changes reach the path only through curve_store or a new block. A
// null path, a zero count, a missing block or a failed lock all give an empty vector.
Points curve_load(const MotionPath* path) {
  Points points;
  if (!path || path->count == 0 || !path->points) return points;
  PmemLock lock(path->points);
  if (!lock) return points;
  const size_t available = pmem_size(path->points) / CURVE_POINT_SIZE;
  // The count is held to what the block really contains. The result can therefore be shorter than
  // path->count, which is why callers test a position against p.size() again after valid_position.
  points.resize(std::min<size_t>(path->count, available));
  if (!points.empty()) std::memcpy(points.data(), lock.data(), points.size() * CURVE_POINT_SIZE);
  return points;
}

// Overwrites in place and does not resize: records beyond the block's present size are dropped,
// and neither count nor dirty is touched. Callers set those themselves.
void curve_store(MotionPath* path, const Points& points) {
  PmemLock lock(path->points);
  if (!lock) return;
  const size_t n = std::min(points.size(), pmem_size(path->points) / CURVE_POINT_SIZE);
  if (n) std::memcpy(lock.data(), points.data(), n * CURVE_POINT_SIZE);
}

// The caller owns the block returned. A size of 0 still allocates an empty block, and data is then
// not read, so it may be null.
MemHandle curve_copy_block(const void* data, size_t size) {
  MemHandle h = pmem_alloc(size, PMEM_MOVABLE);
  if (!h) return 0;
  if (size) {
    PmemLock lock(h);
    std::memcpy(lock.data(), data, size);
  }
  return h;
}

int32_t distance(const PathPoint& a, const PathPoint& b) { return dist_distance(a.x, a.y, b.x, b.y); }

// Angle 0 points towards larger y and a quarter turn towards larger x: with r = 100, angle 0 gives
// (cx, cy + 100) and FIXED_HALF_PI gives (cx + 100, cy). The cosine is taken as the sine a quarter
// turn further on.
Point on_circle(int32_t cx, int32_t cy, int32_t r, Fixed angle) {
  return {curve_clamp32(cx + round_fixed(static_cast<int64_t>(r) * fixed_sin(angle))),
          curve_clamp32(cy + round_fixed(static_cast<int64_t>(r) * fixed_sin(curve_clamp32(int64_t{angle} + FIXED_HALF_PI))))};
}

// Leaves the centre, radius, start angle and sweep as they were, so readers must test straight
// before using any of them.
void make_straight(PathPoint* p, const PathPoint& next) {
  p->straight = 1;
  p->length = clamp_length(distance(*p, next));
}

// An arc of the segment from p to next with p's tangent and chord already
// set; straight when the arc cannot be represented.
void make_arc_or_line(PathPoint* p, const PathPoint& next) {
  // e is the angle from the chord to the tangent, half of what the arc turns. It is kept
  // unnormalized for the sweep below; d is the same angle brought near 0 for the straightness test
  // only.
  const int64_t e = int64_t{p->tangent} - p->chord;
  const Fixed d = fixed_normalize_angle(curve_clamp32(e), 0);
  const Fixed sin_e = fixed_sin(curve_clamp32(e));
  // A nearly flat arc would need a huge radius, and a zero sine would divide by zero in the next
  // step.
  if (std::abs(d) <= CURVE_STRAIGHT_LIMIT || sin_e == 0) {
    make_straight(p, next);
    return;
  }
  // The signed radius; its sign tells on which side of the path the centre lies. For a start at
  // (0, 0), chord angle 0, distance 100 and tangent 30 degrees, the sine is 0x8000 and a = 100.
  // The centre is then (-87, 50), the start angle 120 degrees, the sweep -60 degrees and the
  // length 105.
  const int64_t a = static_cast<int64_t>(distance(*p, next)) * kHalfChordScale / sin_e;
  const Fixed cos_t = fixed_sin(curve_clamp32(int64_t{p->tangent} + FIXED_HALF_PI));
  const Fixed sin_t = fixed_sin(p->tangent);
  const int64_t cx = p->x - round_fixed(a * cos_t);
  const int64_t cy = p->y + round_fixed(a * sin_t);
  // The record holds radius and centre in 16 bits. -32768 fits as a itself but its absolute value,
  // the radius, would not, hence the separate test.
  if (!fits16(a) || a == kInt16Min || !fits16(cx) || !fits16(cy)) {
    make_straight(p, next);
    return;
  }
  // The correction is two full turns because the sweep is twice e: it amounts to moving e by one
  // turn, which keeps the sweep's sign in step with that of a. For e = 270 degrees, -540 becomes
  // 180, the same as for e = -90; adding a single turn would give -180 and run the arc the wrong
  // way.
  int64_t sweep = -2 * e;
  if (sweep > FIXED_TWO_PI) sweep -= 2 * FIXED_TWO_PI;
  if (sweep < -FIXED_TWO_PI) sweep += 2 * FIXED_TWO_PI;
  const int64_t radius = a < 0 ? -a : a;
  p->straight = 0;
  p->radius = static_cast<int16_t>(radius);
  p->center_x = static_cast<int16_t>(cx);
  p->center_y = static_cast<int16_t>(cy);
  p->start_angle = curve_clamp32(int64_t{p->tangent} + (a > 0 ? FIXED_HALF_PI : -FIXED_HALF_PI));
  p->sweep = curve_clamp32(sweep);
  // Angles are radians in 16.16 fixed point, so radius times sweep is the arc length after
  // rounding away the fraction.
  p->length = clamp_length((radius * (sweep < 0 ? -sweep : sweep) + 0x8000) >> 16);
}

// The start tangent of a run of n segments from the sums over its chords
// c_k (k from 0): a = sum (-1)^k (c_k >> 6), b = sum (-1)^k k (c_k >> 6).
// Counting segments j from the last one, sign s_j (+1 for j = 1 when n is
// odd, alternating) equals (-1)^k, and the weight 4j - 2 is 4n - 2 - 4k.
int64_t start_tangent(int64_t n, int64_t a, int64_t b, int64_t first_chord) {
  // A single segment starts along its own chord and so comes out straight. For longer runs the
  // result makes the alternating sum of tangent minus chord zero, which, rounding aside, gives
  // these differences the least sum of squares. Chords of 0 and 90 degrees give -45, then 45 at
  // the joint: both arcs turn by 90 degrees.
  if (n == 1) return first_chord;
  return ((4 * n - 2) * a - 4 * b) / n * 32;
}

// Segments f to l - 1 become arcs of one smooth curve, each arc's end
// tangent mirroring its start tangent about its chord. Each chord is put
// within pi of the end tangent that the run would have if it ended at the
// chord's start; those tangents follow from running sums, so a run costs
// time linear in its length.
void finish_run(Points& p, size_t f, size_t l) {
  // Needs f < l and l a valid index, since the last segment ends at p[l]. Chords are all found
  // first, because the start tangent depends on every one of them.
  const size_t n = l - f;
  std::vector<int64_t> chord(n);
  int64_t sum_a = 0, sum_b = 0, sum_c = 0;
  for (size_t k = 0; k < n; ++k) {
    int64_t reference = 0;
    if (k > 0) {
      const int64_t t0 = start_tangent(static_cast<int64_t>(k), sum_a, sum_b, chord[0]);
      // tangent[k] = (-1)^k (t0 - 2 sum (-1)^j c_j), the end of segment k - 1.
      reference = (k % 2 ? -1 : 1) * (t0 - 2 * sum_c);
    }
    const PathPoint& from = p[f + k];
    const PathPoint& to = p[f + k + 1];
    // Direction angles are only known up to full turns. Choosing the turn nearest the reference
    // keeps a path that winds round from jumping by a whole turn between neighbouring chords,
    // which would spoil the sums.
    chord[k] = fixed_normalize_angle(fixed_angle(from.x, from.y, to.x, to.y), curve_clamp32(reference));
    const int64_t sign = k % 2 ? -1 : 1;
    // The shift by 6 here and the factor 32 in start_tangent together make the division by 2 that
    // the weights need.
    sum_a += sign * (chord[k] >> 6);
    sum_b += sign * static_cast<int64_t>(k) * (chord[k] >> 6);
    sum_c += sign * chord[k];
  }
  int64_t tangent = start_tangent(static_cast<int64_t>(n), sum_a, sum_b, chord[0]);
  for (size_t k = 0; k < n; ++k) {
    PathPoint& point = p[f + k];
    point.tangent = curve_clamp32(tangent);
    point.chord = curve_clamp32(chord[k]);
    make_arc_or_line(&point, p[f + k + 1]);
    // The end tangent of this arc is the start tangent of the next, and that is what makes the
    // joint smooth.
    tangent = 2 * chord[k] - tangent;
  }
}

// A segment is straight only if neither end asks for a curve: for corner, smooth, corner, corner,
// the first two segments become one run and the third stays straight. The last point starts no
// segment and its kind is not looked at.
void compute_geometry(Points& p) {
  if (p.size() < 2) return;
  bool open = false;
  size_t first = 0;
  for (size_t i = 0; i + 1 < p.size(); ++i) {
    if (p[i].kind == CURVE_CORNER) {
      if (open) finish_run(p, first, i);
      open = false;
      p[i].tangent = 0;
      make_straight(&p[i], p[i + 1]);
    } else if (!open) {
      // The run takes in the segment leading to this smooth point. If that segment starts at a
      // corner it was already made straight, and finish_run overwrites it.
      first = i > 0 ? i - 1 : 0;
      open = true;
    }
  }
  if (open) finish_run(p, first, p.size() - 1);
}

int32_t sum_lengths(const Points& p) {
  int64_t total = 0;
  for (size_t i = 0; i + 1 < p.size(); ++i) total += p[i].length;
  return curve_clamp32(total);
}

// The nearest point of segment i to (x, y): CURVE_BEFORE at its start,
// CURVE_WITHIN inside, CURVE_AFTER at its end.
int32_t nearest_on_segment(const Points& p, size_t i, int32_t x, int32_t y, Point* out) {
  const PathPoint& a = p[i];
  const PathPoint& b = p[i + 1];
  if (a.straight) {
    Point foot{};
    dist_foot_on_line(a.x, a.y, b.x, b.y, x, y, &foot);
    // The foot is rounded to whole coordinates, so it may lie just off the line. One unit of slack
    // keeps it within, above all for horizontal and vertical segments, whose box has no thickness.
    const int32_t left = std::min<int32_t>(a.x, b.x) - 1, right = std::max<int32_t>(a.x, b.x) + 1;
    const int32_t top = std::min<int32_t>(a.y, b.y) - 1, bottom = std::max<int32_t>(a.y, b.y) + 1;
    if (foot.x >= left && foot.x <= right && foot.y >= top && foot.y <= bottom) {
      *out = foot;
      return CURVE_WITHIN;
    }
    if (dist_distance_squared(x, y, a.x, a.y) < dist_distance_squared(x, y, b.x, b.y)) {
      *out = {a.x, a.y};
      return CURVE_BEFORE;
    }
    *out = {b.x, b.y};
    return CURVE_AFTER;
  }
  const int64_t start = a.start_angle;
  const int64_t sweep = a.sweep;
  // Measuring angles around the middle of the arc splits the uncovered part of the circle evenly
  // between the two ends. For start 0 and sweep 90 degrees, a point at 300 degrees becomes -60 and
  // goes to the start, while one at 200 goes to the end.
  const Fixed middle = curve_clamp32(start + sweep / 2);
  const int64_t angle = fixed_normalize_angle(fixed_angle(a.center_x, a.center_y, x, y), middle);
  const int64_t u = angle - start;
  int32_t where = CURVE_WITHIN;
  int64_t at = angle;
  if (!((sweep >= 0 && u >= 0 && u <= sweep) || (sweep < 0 && u <= 0 && u >= sweep))) {
    // Lying on the far side of the start, against the direction of the sweep, means before it;
    // this holds for both signs of sweep.
    if ((sweep < 0) != (u < 0)) {
      where = CURVE_BEFORE;
      at = start;
    } else {
      where = CURVE_AFTER;
      at = start + sweep;
    }
  }
  *out = on_circle(a.center_x, a.center_y, a.radius, curve_clamp32(at));
  return where;
}

// Returns the segment number counted from 1, or 0 with the query point itself in out when nothing
// is nearer than kFarAway. On a tie the earlier segment wins.
int32_t nearest_on_path(const Points& p, int32_t x, int32_t y, Point* out) {
  int32_t best = kFarAway;
  int32_t index = 0;
  *out = {x, y};
  for (size_t i = 0; i + 1 < p.size(); ++i) {
    Point at{};
    nearest_on_segment(p, i, x, y, &at);
    const int32_t d = dist_distance_squared(x, y, at.x, at.y);
    if (d < best) {
      best = d;
      index = static_cast<int32_t>(i + 1);
      *out = at;
    }
  }
  return index;
}

// Numbered from 1 like the positions of the public functions, 0 for none; of coinciding points the
// first is found.
int32_t nearest_vertex(const Points& p, int32_t x, int32_t y) {
  int32_t best = kFarAway;
  int32_t index = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const int32_t d = dist_distance_squared(x, y, p[i].x, p[i].y);
    if (d < best) {
      best = d;
      index = static_cast<int32_t>(i + 1);
    }
  }
  return index;
}

bool valid_position(const MotionPath* path, int32_t position) {
  return path && position >= 1 && position <= path->count;
}

Rect curve_grown(Rect r, int32_t by) { return {r.left - by, r.top - by, r.right + by, r.bottom + by}; }

}  // namespace

int32_t curve_init(MotionPath* path) {
  *path = MotionPath{};
  // An empty path still owns a block, of size 0, so a zero handle here means that memory ran out.
  path->points = pmem_alloc(0, PMEM_MOVABLE);
  return path->points ? 1 : 0;
}

// Clearing the handle keeps a second call from freeing the same block again.
void curve_free(MotionPath* path) {
  if (path->points) pmem_free(path->points);
  path->points = 0;
  path->count = 0;
}

// For a path structure that was copied by value and still shares its block. The old block is
// deliberately not freed, since the handle is still in use by the other structure. If no copy can
// be made, this path ends up empty rather than sharing.
void curve_duplicate_points(MotionPath* path) {
  MemHandle copy = 0;
  if (path->points) {
    PmemLock lock(path->points);
    if (lock) copy = curve_copy_block(lock.data(), pmem_size(path->points));
  }
  path->points = copy;
  if (!copy) path->count = 0;
}

MemHandle curve_get_points(MotionPath* path, int32_t* size) {
  *size = 0;
  if (path->count == 0) return 0;
  // Brings the derived fields up to date first, so that the block handed out can be given to
  // curve_set_points, which does not compute them.
  curve_update_lengths(path);
  const Points p = curve_load(path);
  if (p.empty()) return 0;
  MemHandle copy = curve_copy_block(p.data(), p.size() * CURVE_POINT_SIZE);
  if (copy) *size = static_cast<int32_t>(p.size()) * CURVE_POINT_SIZE;
  return copy;
}

// Takes the records with their stored geometry as they are: dirty is cleared, so arcs are not
// recomputed until the next edit. A trailing partial record is ignored, a size of 0 or less makes
// an empty path, and the count stops at 65535.
int32_t curve_set_points(MotionPath* path, const void* block, int32_t size) {
  const size_t count = size > 0 ? std::min<size_t>(static_cast<size_t>(size) / CURVE_POINT_SIZE, UINT16_MAX) : 0;
  MemHandle copy = curve_copy_block(block, count * CURVE_POINT_SIZE);
  // The old block is released only once the copy exists, so a failure leaves the path unchanged.
  if (!copy) return 0;
  if (path->points) pmem_free(path->points);
  path->points = copy;
  path->count = static_cast<uint16_t>(count);
  path->total_length = sum_lengths(curve_load(path));
  path->dirty = 0;
  return 1;
}

void curve_swap_points(void* block, int32_t size) {
  // x and y, then the centre, are reversed as one 32-bit word each.
  static const uint8_t kTemplate[] = {swapcode::kLong, swapcode::kShort, swapcode::kShort, swapcode::kLong,
                                      swapcode::kLong, swapcode::kLong,  swapcode::kShort, swapcode::kLong,
                                      swapcode::kLong, swapcode::kShort, swapcode::kEnd};
  static_assert(sizeof kTemplate == 11);
  if (!block || size < CURVE_POINT_SIZE) return;
  auto* bytes = static_cast<unsigned char*>(block);
  // The converter hands back the start of the next record; bytes after the last whole record stay
  // as they are.
  for (int32_t n = size / CURVE_POINT_SIZE; n > 0; --n) bytes = swap_by_template(bytes, kTemplate);
}

// The new point takes the given position and pushes the later ones up; count + 1 appends. A full
// path is refused because the count is 16 bits wide.
int32_t curve_insert_point(MotionPath* path, int32_t position, int32_t x, int32_t y, int32_t kind) {
  if (position < 1 || position > path->count + 1 || path->count == UINT16_MAX) return 0;
  Points p = curve_load(path);
  PathPoint point{};
  point.x = static_cast<int16_t>(x);
  point.y = static_cast<int16_t>(y);
  point.kind = static_cast<int16_t>(kind);
  p.insert(p.begin() + (position - 1), point);
  // Built as a new block so that running out of memory leaves the old points and count in place.
  MemHandle block = curve_copy_block(p.data(), p.size() * CURVE_POINT_SIZE);
  if (!block) return 0;
  if (path->points) pmem_free(path->points);
  path->points = block;
  path->count = static_cast<uint16_t>(p.size());
  path->dirty = 1;
  return 1;
}

void curve_delete_point(MotionPath* path, int32_t position) {
  if (!valid_position(path, position)) return;
  Points p = curve_load(path);
  if (static_cast<size_t>(position) > p.size()) return;
  p.erase(p.begin() + (position - 1));
  // The shifted records must be written before the block shrinks by the one record now left over
  // at its end.
  curve_store(path, p);
  pmem_resize(path->points, p.size() * CURVE_POINT_SIZE, PMEM_MOVABLE);
  path->count = static_cast<uint16_t>(p.size());
  // Deleting the last point while it is current selects its predecessor, or 0 when no point
  // remains.
  if (path->current > path->count) path->current = path->count;
  path->dirty = 1;
}

// (0, 0) also stands for a bad position, so a caller that must tell it from a real point has to
// check the position itself.
Point curve_get_point(const MotionPath* path, int32_t position) {
  if (!valid_position(path, position)) return {0, 0};
  const Points p = curve_load(path);
  if (static_cast<size_t>(position) > p.size()) return {0, 0};
  return {p[position - 1].x, p[position - 1].y};
}

void curve_set_point(MotionPath* path, int32_t position, int32_t x, int32_t y) {
  if (!valid_position(path, position)) return;
  Points p = curve_load(path);
  if (static_cast<size_t>(position) > p.size()) return;
  p[position - 1].x = static_cast<int16_t>(x);
  p[position - 1].y = static_cast<int16_t>(y);
  curve_store(path, p);
  // Moving one point can change every arc of its run, so the geometry is only marked stale here
  // and recomputed as a whole by curve_update_lengths.
  path->dirty = 1;
}

int32_t curve_get_kind(const MotionPath* path, int32_t position) {
  if (!valid_position(path, position)) return 0;
  const Points p = curve_load(path);
  return static_cast<size_t>(position) <= p.size() ? p[position - 1].kind : 0;
}

void curve_set_kind(MotionPath* path, int32_t position, int32_t kind) {
  if (!valid_position(path, position)) return;
  Points p = curve_load(path);
  if (static_cast<size_t>(position) > p.size()) return;
  p[position - 1].kind = static_cast<int16_t>(kind);
  curve_store(path, p);
  path->dirty = 1;
}

// Returns 1 when it recomputed, 0 when nothing had changed. The functions that take a const path
// read the stored geometry without refreshing it, so this has to run after an edit and before
// measuring, following, hit testing or drawing.
int32_t curve_update_lengths(MotionPath* path) {
  if (!path->dirty) return 0;
  Points p = curve_load(path);
  compute_geometry(p);
  curve_store(path, p);
  path->total_length = sum_lengths(p);
  path->dirty = 0;
  return 1;
}

Point curve_point_at(const MotionPath* path, Fixed fraction) {
  const Points p = curve_load(path);
  if (p.empty()) return {0, 0};
  if (p.size() == 1 || fraction == 0) return {p[0].x, p[0].y};
  // The fraction becomes a distance from the start. With lengths 100 and 50 and a fraction of 0.8,
  // q is 120, which leaves 20 in the second segment and makes g 0.4.
  int64_t q = round_fixed(static_cast<int64_t>(fraction) * path->total_length);
  size_t i = 0;
  for (; i + 1 < p.size(); ++i) {
    if (q < p[i].length) break;
    q -= p[i].length;
  }
  // A fraction of 1 uses up every segment, and so ends exactly on the last point, free of
  // rounding.
  if (i + 1 >= p.size()) return {p.back().x, p.back().y};
  const PathPoint& a = p[i];
  const PathPoint& b = p[i + 1];
  // Guards the division below; a zero-length segment can only be chosen here when q is negative.
  if (a.length <= 0) return {a.x, a.y};
  const int64_t g = q * FIXED_ONE / a.length;
  if (a.straight) {
    return {curve_clamp32(a.x + round_fixed((int64_t{b.x} - a.x) * g)), curve_clamp32(a.y + round_fixed((int64_t{b.y} - a.y) * g))};
  }
  const Fixed angle = curve_clamp32(int64_t{a.start_angle} + fixed_multiply(curve_clamp32(g), a.sweep));
  return on_circle(a.center_x, a.center_y, a.radius, angle);
}

// The reverse of curve_point_at for a point already on the path, such as one found by curve_track.
// Segments count from 1, and 0 is read as 1. A path too short to measure, or a segment out of
// range, gives FIXED_ONE.
Fixed curve_fraction_at(const MotionPath* path, int32_t x, int32_t y, int32_t segment) {
  const Points p = curve_load(path);
  if (segment == 0) segment = 1;
  if (p.size() < 2 || segment < 0 || static_cast<size_t>(segment) >= p.size() || path->total_length <= 0)
    return FIXED_ONE;
  int64_t sum = 0;
  for (int32_t i = 0; i < segment - 1; ++i) sum += p[i].length;
  const PathPoint& a = p[segment - 1];
  if (a.straight) {
    sum += dist_distance(a.x, a.y, x, y);
  } else {
    const int64_t start = a.start_angle;
    const int64_t angle = fixed_normalize_angle(fixed_angle(a.center_x, a.center_y, x, y), a.start_angle);
    const int64_t turned = angle - start;
    // The size of the turn counts, not its sign, since arcs run in both directions.
    sum += (int64_t{a.radius} * (turned < 0 ? -turned : turned) + 0x8000) >> 16;
  }
  // With lengths 100 and 50, a point 20 into segment 2 gives 120 / 150, stored as 52428;
  // curve_point_at turns that back into 120.
  return curve_clamp32(sum * FIXED_ONE / path->total_length);
}

int32_t curve_nearest_vertex(const MotionPath* path, int32_t x, int32_t y) { return nearest_vertex(curve_load(path), x, y); }

int32_t curve_nearest_point(const MotionPath* path, int32_t x, int32_t y, Point* out) {
  const Points p = curve_load(path);
  if (p.empty()) {
    *out = {x, y};
    return 0;
  }
  if (p.size() == 1) {
    *out = {p[0].x, p[0].y};
    return 1;
  }
  return nearest_on_path(p, x, y, out);
}

// Searches outwards from the segment passed in, not over the whole path, so a path that crosses
// itself does not make the point jump to another branch. The segment found is written back, ready
// for the next call.
int32_t curve_track(const MotionPath* path, int32_t x, int32_t y, int32_t* segment, Point* out) {
  const Points p = curve_load(path);
  if (p.size() < 2) {
    *out = {x, y};
    *segment = 1;
    return CURVE_AFTER;
  }
  const int32_t last = static_cast<int32_t>(p.size()) - 1;
  int32_t s = std::clamp(*segment, 1, last);
  int32_t moved = 0;  // +1 forward, -1 back
  for (;;) {
    const int32_t where = nearest_on_segment(p, static_cast<size_t>(s - 1), x, y, out);
    *segment = s;
    if (where == CURVE_WITHIN) return CURVE_WITHIN;
    if (where == CURVE_AFTER) {
      // Having stepped back and now lying past this segment's end, the point is nearest the joint
      // between the two. Stopping with that joint counts as within the path and keeps the loop
      // from going back and forth for ever.
      if (moved < 0) return CURVE_WITHIN;
      if (s == last) return CURVE_AFTER;
      ++s;
      moved = 1;
    } else {
      if (moved > 0) return CURVE_WITHIN;
      if (s == 1) return CURVE_BEFORE;
      --s;
      moved = -1;
    }
  }
}

// Points take precedence over segments, so a vertex can be grabbed although the line through it is
// nearer. The index is a point or a segment number according to the result; on CURVE_HIT_NONE
// neither index nor out is written.
int32_t curve_hit(const MotionPath* path, int32_t x, int32_t y, int32_t* index, Point* out) {
  const Points p = curve_load(path);
  const int32_t vertex = nearest_vertex(p, x, y);
  if (vertex && dist_distance_squared(x, y, p[vertex - 1].x, p[vertex - 1].y) < kVertexHit) {
    *index = vertex;
    *out = {p[vertex - 1].x, p[vertex - 1].y};
    return CURVE_HIT_POINT;
  }
  if (p.size() >= 2) {
    Point at{};
    const int32_t segment = nearest_on_path(p, x, y, &at);
    if (segment && dist_distance_squared(x, y, at.x, at.y) < kSegmentHit) {
      *index = segment;
      *out = at;
      return CURVE_HIT_SEGMENT;
    }
  }
  return CURVE_HIT_NONE;
}

int32_t curve_get_bounds(const MotionPath* path, Rect* out) {
  const Points p = curve_load(path);
  if (p.empty()) return 0;
  // Every box and extent below has an area, so the union takes them all.
  *out = Rect{};
  for (size_t i = 0; i < p.size(); ++i) {
    const PathPoint& a = p[i];
    rect_union(out, curve_grown(Rect{a.x, a.y, a.x, a.y}, CURVE_HANDLE_HALF));
    if (i + 1 == p.size()) break;
    const PathPoint& b = p[i + 1];
    Rect extent{};
    if (a.straight) {
      extent = {std::min<int32_t>(a.x, b.x), std::min<int32_t>(a.y, b.y), std::max<int32_t>(a.x, b.x),
                std::max<int32_t>(a.y, b.y)};
    } else {
      // Takes the whole circle, not just the part swept, so the bounds may be larger than the
      // drawing. An arc with centre (-87, 50) and radius 100 gives -187 to 13 across, however
      // short its sweep.
      extent = {a.center_x - a.radius, a.center_y - a.radius, a.center_x + a.radius, a.center_y + a.radius};
    }
    rect_union(out, curve_grown(extent, 1));
  }
  return 1;
}

void curve_draw_segments(GdiId dc, const MotionPath* path) {
  const Points p = curve_load(path);
  if (p.size() < 2) return;
  // Comes after the early return because each hide must be matched by the curs_show_step below.
  curs_hide_step();
  for (size_t i = 0; i + 1 < p.size(); ++i) {
    const PathPoint& a = p[i];
    const PathPoint& b = p[i + 1];
    if (a.straight) {
      pshape_move_to(dc, a.x, a.y, nullptr);
      pshape_line_to(dc, b.x, b.y);
      continue;
    }
    // The arc call draws in one direction only, so for a negative sweep the end points are
    // exchanged; otherwise the rest of the circle would appear.
    const int32_t l = a.center_x - a.radius, t = a.center_y - a.radius;
    const int32_t r = a.center_x + a.radius, btm = a.center_y + a.radius;
    // Arcs run counterclockwise on the screen, the way angles grow.
    if (a.sweep >= 0) pshape_arc(dc, l, t, r, btm, a.x, a.y, b.x, b.y);
    else pshape_arc(dc, l, t, r, btm, b.x, b.y, a.x, a.y);
  }
  curs_show_step();
}

// Any kind other than CURVE_CORNER gets the smooth symbol; the variant is an offset from the base
// number.
int32_t curve_symbol(int32_t kind, int32_t variant) {
  return (kind == CURVE_CORNER ? CURVE_SYMBOL_CORNER : CURVE_SYMBOL_SMOOTH) + variant;
}

void curve_draw_symbol(GdiId dc, int32_t symbol, int32_t x, int32_t y) {
  int32_t width = 0, height = 0;
  sym_get_bitmap_size(dc, symbol, &width, &height);
  // The context belongs to the caller, so both colours are saved here and put back after drawing.
  const ColorRef old_text = pdc_set_text_color(dc, 0x000000);
  const ColorRef old_back = pdc_set_bk_color(dc, 0xFFFFFF);
  sym_draw_bitmap(dc, symbol, x - width / 2, y - height / 2, 3);
  pdc_set_text_color(dc, old_text);
  pdc_set_bk_color(dc, old_back);
}

void curve_draw_points(GdiId dc, const MotionPath* path) {
  const Points p = curve_load(path);
  if (p.empty()) return;
  curs_hide_step();
  for (size_t i = 0; i < p.size(); ++i) {
    // current counts from 1, so a value of 0 marks no point.
    const bool current = path->current == i + 1;
    curve_draw_symbol(dc, curve_symbol(p[i].kind, current ? CURVE_SYMBOL_CURRENT : 0), p[i].x, p[i].y);
  }
  curs_show_step();
}

void curve_add_swap_converter() {
  // Reports 0 in every case, also for data shorter than one record, which curve_swap_points leaves
  // untouched.
  swap_add_converter(SWAP_FAMILY_PROPERTY, 15, 15, [](const SwapTarget& t) {
    curve_swap_points(t.data, static_cast<int32_t>(t.length));
    return ErrorCode{0};
  });
}
