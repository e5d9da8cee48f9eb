// 16.16 fixed-point arithmetic. Intermediate products are taken in 64 bits
// where 32 could overflow; the sine keeps its 32-bit products, which the
// table's ranges keep far from overflow.
#include "graphics/fixed.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// sin(k / 16) for k = 0 to 25, in fixed point.
constexpr int32_t kSineTable[26] = {0,     4093,  8170,  12216, 16213, 20148, 24004, 27766, 31419,
                                    34950, 38344, 41589, 44671, 47579, 50301, 52827, 55146, 57250,
                                    59130, 60780, 62192, 63361, 64283, 64953, 65370, 65532};

// This is 0x7FFFFFFF / 65536, the largest value the format holds, so anything at or beyond it is
// saturated before the scaled product could leave the 32-bit range.
constexpr double kLargest = 32767.99998474121;

// Takes a magnitude of zero or more. The clamp comes before the sign, so a negative result stops
// at -0x7FFFFFFF and not at 0x80000000.
Fixed with_sign(int64_t magnitude, bool negative) {
  if (magnitude > FIXED_MAX) magnitude = FIXED_MAX;
  return static_cast<Fixed>(negative ? -magnitude : magnitude);
}

}  // namespace

Fixed fixed_from_real(double value) {
  // NaN fails both comparisons below and would reach the integer cast, where its conversion is
  // undefined.
  if (std::isnan(value)) return 0;
  if (value >= kLargest) return FIXED_MAX;
  if (value <= -kLargest) return -FIXED_MAX;  // 0x80000001
  return static_cast<Fixed>(std::trunc(value * 65536.0));
}

// Shifting the magnitude and not the signed product truncates towards zero: -1 times 0x8000 gives
// 0, where shifting the negative product would give -1.
Fixed fixed_multiply(Fixed a, Fixed b) {
  int64_t ma = std::llabs(static_cast<int64_t>(a));
  int64_t mb = std::llabs(static_cast<int64_t>(b));
  // |a| x |b| < 2^62: no overflow in 64 bits.
  int64_t product = (ma * mb) >> 16;
  return with_sign(product, (a < 0) != (b < 0));
}

Fixed fixed_divide(Fixed a, Fixed b) {
  if (b == 0) return a >= 0 ? FIXED_MAX : static_cast<Fixed>(INT32_MIN);
  bool negative = (a < 0) != (b < 0);
  if (a >= -32768 && a <= 32767) {
    // Exact: -32768 / 1 is 0x80000000 itself; only -32768 / -1 leaves the
    // 32-bit range and is held at the largest value.
    int64_t q = static_cast<int64_t>(a) * 65536 / b;
    return static_cast<Fixed>(std::clamp<int64_t>(q, INT32_MIN, FIXED_MAX));
  }
  uint64_t ma = static_cast<uint64_t>(std::llabs(static_cast<int64_t>(a)));
  uint64_t mb = static_cast<uint64_t>(std::llabs(static_cast<int64_t>(b)));
  uint64_t q;
  // Larger dividends split the 16-bit scaling between both operands, at the price of the divisor's
  // low bits. For 1.0 / 2.0, 65536 * 256 / (0x20000 >> 8) is 32768, which is 0.5.
  if (ma < (1u << 24)) {
    uint64_t divisor = mb >> 8;
    if (divisor == 0) return with_sign(FIXED_MAX, negative);
    q = (ma * 256) / divisor;
  } else {
    uint64_t divisor = mb >> 16;
    if (divisor == 0) return with_sign(FIXED_MAX, negative);
    q = ma / divisor;
  }
  return with_sign(static_cast<int64_t>(q > static_cast<uint64_t>(FIXED_MAX) ? FIXED_MAX : q), negative);
}

// Finds the root one binary digit at a time, from the largest power of four not above n. For 10,
// bit 4 leaves 6 with root 4, then bit 1 leaves 1 with root 3.
int32_t fixed_isqrt(int32_t n) {
  if (n <= 0) return 0;
  uint32_t value = static_cast<uint32_t>(n);
  uint32_t root = 0;
  uint32_t bit = 1u << 30;
  while (bit > value) bit >>= 2;
  while (bit != 0) {
    if (value >= root + bit) {
      value -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
    bit >>= 2;
  }
  return static_cast<int32_t>(root);
}

Fixed fixed_atan2(int32_t dx, int32_t dy) {
  return fixed_from_real(std::atan2(static_cast<double>(dx), static_cast<double>(dy)));
}

Fixed fixed_angle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // Differences in 64 bits: far-apart points do not wrap round.
  double dx = static_cast<double>(static_cast<int64_t>(x2) - x1);
  double dy = static_cast<double>(static_cast<int64_t>(y2) - y1);
  return fixed_from_real(std::atan2(dx, dy));
}

Fixed fixed_normalize_angle(Fixed angle, Fixed reference) {
  int64_t a = angle;
  int64_t r = reference;
  if (a < r - FIXED_PI) {
    // Adding pi - 1 rounds the turn count up just enough: with reference 0, an angle of -205889
    // gains one turn and becomes 205887.
    a += (r - a + FIXED_PI - 1) / FIXED_TWO_PI * FIXED_TWO_PI;
  } else if (a > r + FIXED_PI) {
    a -= (a - r + FIXED_PI - 1) / FIXED_TWO_PI * FIXED_TWO_PI;
  }
  if (a > FIXED_MAX) a = FIXED_MAX;
  if (a < INT32_MIN) a = INT32_MIN;
  return static_cast<Fixed>(a);
}

Fixed fixed_sin(Fixed angle) {
  int32_t r = angle % FIXED_TWO_PI;
  int32_t s = 1;
  if (r < 0) {
    r = -r;
    s = -1;
  }
  // A half turn only flips the sign of a sine, and the mirror below folds the rest into 0 to pi/2,
  // which keeps the table index at 25 or less.
  if (r > FIXED_PI) {
    s = -s;
    r -= FIXED_PI;
  }
  if (r > FIXED_HALF_PI) r = FIXED_PI - r;
  int32_t m;
  if (r == FIXED_HALF_PI) {
    m = 0x10000;
  } else {
    int32_t i = r >> 12;
    int32_t f = r & 0xFFF;
    int32_t e = kSineTable[i];
    // The slope is read from the same table backwards. Index 0 would reach entry 26, one past the
    // end, so it takes 1.0 instead.
    int32_t c = i == 0 ? 0x10000 : kSineTable[26 - i];
    m = e + ((c * f) >> 16);
    m = m - (((((f * f) >> 10) * m >> 16) * 192) >> 13);
  }
  return s > 0 ? m : -m;
}
