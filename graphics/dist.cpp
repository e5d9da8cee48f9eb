// Point distances, computed in 64 bits so that no pair of i32 points
// overflows.
#include "graphics/dist.h"

#include <algorithm>
#include <cmath>

namespace {

// dx^2 + dy^2, saturating at the largest u64 (each square fits: |d| < 2^32).
uint64_t squared(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // Widening comes before the subtraction: from -2147483648 to 2147483647 the difference is
  // 4294967295, which 32 signed bits cannot hold.
  int64_t dx = static_cast<int64_t>(x2) - x1;
  int64_t dy = static_cast<int64_t>(y2) - y1;
  uint64_t ax = static_cast<uint64_t>(dx < 0 ? -dx : dx);
  uint64_t ay = static_cast<uint64_t>(dy < 0 ? -dy : dy);
  uint64_t sx = ax * ax;
  uint64_t sy = ay * ay;
  // Tests the room left before adding, because an unsigned sum would wrap to a small value
  // unnoticed.
  return sx > UINT64_MAX - sy ? UINT64_MAX : sx + sy;
}

uint64_t isqrt64(uint64_t n) {
  // A double holds 53 significant bits, so for large n the estimate can be off, and the loops
  // below correct it. The cap keeps root * root within 64 bits.
  uint64_t root = std::min<uint64_t>(static_cast<uint64_t>(std::sqrt(static_cast<double>(n))), 0xFFFFFFFFull);
  while (root * root > n) --root;
  while (root < 0xFFFFFFFFull && (root + 1) * (root + 1) <= n) ++root;
  return root;
}

int32_t truncate_to_i32(double v) {
  // Only NaN differs from itself; it must go before the cast, which is undefined for it.
  if (!(v == v)) return 0;
  return static_cast<int32_t>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

}  // namespace

int32_t dist_distance(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  uint64_t s = squared(x1, y1, x2, y2);
  if (s == 0) return 0;
  // Points (0, 0) and (3, 4) give 25, then 5; opposite corners of the range exceed INT32_MAX and
  // are capped.
  return static_cast<int32_t>(std::min<uint64_t>(isqrt64(s), INT32_MAX));
}

int32_t dist_distance_squared(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return static_cast<int32_t>(std::min<uint64_t>(squared(x1, y1, x2, y2), INT32_MAX));
}

void dist_foot_on_line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t px, int32_t py, Point* out) {
  if (y1 == y2) {
    *out = {px, y1};
    return;
  }
  // A vertical line has no finite slope, so it must leave before the division.
  if (x1 == x2) {
    *out = {x1, py};
    return;
  }
  double m = (static_cast<double>(y2) - y1) / (static_cast<double>(x2) - x1);
  // For the line (0, 0) to (2, 2) and the point (4, 0), m is 1, x is (0 + 0 + 4) / 2 = 2 and y is
  // 2.
  double x = (m * m * x1 + m * (static_cast<double>(py) - y1) + px) / (m * m + 1.0);
  double y = m * (x - x1) + y1;
  *out = {truncate_to_i32(x), truncate_to_i32(y)};
}
