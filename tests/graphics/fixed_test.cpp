/*
 * Checks the 16.16 fixed-point helpers, where 0x10000 is 1.0 and angles are radians in the same
 * format, so 411776 is a full turn. One test compares a table of edge cases exactly; the other
 * sweeps the sine against the floating-point one.
 */
#include "graphics/fixed.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(FixedTest, ValuesAtTheirEdges) {
  // The calls run while the table is built, and the name identifies a failing row. Angles are
  // measured from +y towards +x. Division takes its sign from the dividend when the divisor is 0.
  // Its lower limit is 0x80000000, while multiplication and conversion from a real stop at
  // -0x7FFFFFFF. The largest root is 46340, as 46341 squared exceeds 0x7FFFFFFF.
  struct Case {
    const char* name;
    Fixed got;
    Fixed expected;
  } cases[] = {
      {"sin 0", fixed_sin(0), 0},
      {"sin pi/2", fixed_sin(102944), 0x10000},
      {"sin pi", fixed_sin(205888), 0},
      {"sin -pi/2", fixed_sin(-102944), -0x10000},
      {"sin 0.5", fixed_sin(32768), 31419},
      {"sin 2 pi + 0.5", fixed_sin(411776 + 32768), 31419},
      {"sin -0.5", fixed_sin(-32768), -31419},
      {"angle +y", fixed_angle(0, 0, 0, 10), 0},
      {"angle +x", fixed_angle(0, 0, 10, 0), 102943},
      {"angle -y", fixed_angle(0, 0, 0, -10), 205887},
      {"angle -x", fixed_angle(5, 5, -5, 5), -102943},
      {"normalize a turn", fixed_normalize_angle(411776, 0), 0},
      {"normalize negative", fixed_normalize_angle(-300000, 0), 111776},
      {"normalize within", fixed_normalize_angle(205888, 0), 205888},
      {"normalize extreme", fixed_normalize_angle(0x7FFFFFFF, 0), 0x7FFFFFFF - 5215 * 411776},
      {"divide by 0", fixed_divide(0x10000, 0), 0x7FFFFFFF},
      {"divide -1 by 0", fixed_divide(-1, 0), static_cast<Fixed>(0x80000000)},
      {"divide exact", fixed_divide(3, 2), 98304},
      {"divide exact negative", fixed_divide(-3, 2), -98304},
      {"divide -32768 by -1", fixed_divide(-32768, -1), 0x7FFFFFFF},
      {"divide -32768 by 1", fixed_divide(-32768, 1), static_cast<Fixed>(0x80000000)},
      {"divide -32768 by 2", fixed_divide(-32768, 2), -0x40000000},
      {"divide 32767 by -1", fixed_divide(32767, -1), -0x7FFF0000},
      {"divide reduced", fixed_divide(0x100000, 0x20000), (0x100000 * 256) / (0x20000 >> 8)},
      {"divide large", fixed_divide(0x40000000, 0x20000), 0x40000000 / 2},
      {"divide small divisor", fixed_divide(0x100000, 0x80), 0x7FFFFFFF},
      {"divide small divisor negative", fixed_divide(-0x100000, 0x80), -0x7FFFFFFF},
      {"multiply saturates", fixed_multiply(0x7FFFFFFF, 0x20000), 0x7FFFFFFF},
      {"multiply saturates negative", fixed_multiply(static_cast<Fixed>(0x80000000), 0x20000), -0x7FFFFFFF},
      {"multiply -1 x 1", fixed_multiply(-0x10000, 0x10000), -0x10000},
      {"multiply truncates toward zero", fixed_multiply(-1, 0x8000), 0},
      {"from 40000", fixed_from_real(40000.0), 0x7FFFFFFF},
      {"from -40000", fixed_from_real(-40000.0), static_cast<Fixed>(0x80000001)},
      {"from -1.5", fixed_from_real(-1.5), -98304},
      {"from nan", fixed_from_real(std::nan("")), 0},
      {"isqrt 99", fixed_isqrt(99), 9},
      {"isqrt 100", fixed_isqrt(100), 10},
      {"isqrt 0", fixed_isqrt(0), 0},
      {"isqrt -4", fixed_isqrt(-4), 0},
      {"isqrt max", fixed_isqrt(0x7FFFFFFF), 46340},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
}

TEST(FixedTest, SineStaysCloseAndSymmetric) {
  // The sweep covers two turns each way. 997 doesn't divide a turn, so each turn is sampled at
  // other angles.
  for (Fixed a = -411776 * 2; a <= 411776 * 2; a += 997) {
    double expected = std::sin(a / 65536.0) * 65536.0;
    // The tolerance of 80 is about 0.0012. Symmetry, in contrast, must be exact.
    EXPECT_NEAR(fixed_sin(a), expected, 80) << a;
    EXPECT_EQ(fixed_sin(-a), -fixed_sin(a)) << a;
  }
}

}  // namespace
