// The 80-bit reals of older files: rounding to the nearest double at every
// edge (ties, the largest and smallest doubles, subnormals, overflow,
// infinities, NaN, zeros, unnormal encodings), cross-checked against the
// host's extended type where it is the same format; and the conversion of
// the real literals of a compiled block and of a stored value.
#include "script/evalreal.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "script/evalrun.h"

namespace {

using EvalrealBytes = std::vector<uint8_t>;

EvalrealBytes extended(uint64_t mantissa, uint16_t top) {
  EvalrealBytes b(10);
  for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(mantissa >> (8 * i));
  b[8] = static_cast<uint8_t>(top);
  b[9] = static_cast<uint8_t>(top >> 8);
  return b;
}

uint64_t bits_of(double x) {
  uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

double convert(uint64_t mantissa, uint16_t top) { return evalreal_extended_to_double(extended(mantissa, top).data()); }

constexpr uint16_t kBias = 16383;
constexpr uint64_t kOne = 0x8000000000000000ull;  // the explicit integer bit

TEST(EvalRealTest, RoundsToTheNearestDoubleTiesToEven) {
  const double tiny = std::numeric_limits<double>::denorm_min();
  struct Case {
    const char* name;
    uint64_t mantissa;
    uint16_t top;
    double expected;
  } cases[] = {
      {"1.0", kOne, kBias, 1.0},
      {"-2.5", 0xA000000000000000ull, 0x8000 | (kBias + 1), -2.5},
      {"0.1 rounds up to the double 0.1", 0xCCCCCCCCCCCCCCCDull, kBias - 4, 0.1},
      {"1 + 2^-53 is a tie to the even 1", 0x8000000000000400ull, kBias, 1.0},
      {"1 + 3 x 2^-53 is a tie up to even", 0x8000000000000C00ull, kBias, 1.0 + std::ldexp(1.0, -51)},
      {"just above the tie rounds up", 0x8000000000000401ull, kBias, 1.0 + std::ldexp(1.0, -52)},
      {"largest double", 0xFFFFFFFFFFFFF800ull, kBias + 1023, DBL_MAX},
      {"below the halfway past the largest", 0xFFFFFFFFFFFFFBFFull, kBias + 1023, DBL_MAX},
      {"halfway past the largest overflows", 0xFFFFFFFFFFFFFC00ull, kBias + 1023, HUGE_VAL},
      {"far beyond the double range", kOne, 0x7FFE, HUGE_VAL},
      {"negative overflow", kOne, 0xFFFE, -HUGE_VAL},
      {"smallest normal", kOne, kBias - 1022, DBL_MIN},
      {"smallest subnormal", kOne, kBias - 1074, tiny},
      {"half the smallest subnormal ties to 0", kOne, kBias - 1075, 0.0},
      {"a little more than half", kOne + 1, kBias - 1075, tiny},
      {"three quarters of it", 0xC000000000000000ull, kBias - 1075, tiny},
      {"1.5 subnormal steps tie to 2", 0xC000000000000000ull, kBias - 1074, 2 * tiny},
      {"2.5 subnormal steps tie to 2", 0xA000000000000000ull, kBias - 1073, 2 * tiny},
      {"a subnormal rounding up into the normals", 0xFFFFFFFFFFFFFFFFull, kBias - 1023, DBL_MIN},
      {"an extended denormal is far below", 0x0000000000000001ull, 0, 0.0},
      {"unnormal: integer bit clear", 0x4000000000000000ull, kBias + 1, 1.0},
      {"infinity", kOne, 0x7FFF, HUGE_VAL},
      {"negative infinity", kOne, 0xFFFF, -HUGE_VAL},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bits_of(convert(c.mantissa, c.top)), bits_of(c.expected)) << c.name;
  }
  EXPECT_EQ(bits_of(convert(0, 0)), bits_of(0.0));
  EXPECT_EQ(bits_of(convert(0, 0x8000)), bits_of(-0.0)) << "the sign of zero stays";
  EXPECT_EQ(bits_of(convert(1, 0x8000)), bits_of(-0.0)) << "so does an underflow's";
  EXPECT_TRUE(std::isnan(convert(0xC000000000000000ull, 0x7FFF)));
  EXPECT_TRUE(std::isnan(convert(0x8000000000000001ull, 0xFFFF))) << "a signalling NaN stays a NaN";
  EXPECT_TRUE(std::signbit(convert(0xC000000000000000ull, 0xFFFF)));
}

#if LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384
// Where the host's long double is the same 80-bit format, its conversion to
// double is the reference for many random values around the double range
// (normal encodings: the host takes an unnormal for a NaN, while here it
// reads as the number its bits denote).
TEST(EvalRealTest, AgreesWithTheHostsExtendedType) {
  std::mt19937_64 random(80);
  for (int i = 0; i < 20000; ++i) {
    uint64_t mantissa = random() | kOne;
    if (i % 7 == 0) mantissa >>= random() % 64;  // leading zeros, for extended denormals
    if (i % 5 == 0) mantissa = (mantissa & ~0x7FFull) | (i % 2 ? 0x400 : 0x3FF);  // near ties
    int32_t exponent = i % 7 == 0 ? 0 : static_cast<int32_t>(random() % 2400) - 1200 + kBias;
    uint16_t top = static_cast<uint16_t>(exponent | (random() % 2 ? 0x8000 : 0));
    EvalrealBytes b = extended(mantissa, top);
    long double reference;
    static_assert(sizeof reference >= 10);
    std::memset(&reference, 0, sizeof reference);
    std::memcpy(&reference, b.data(), 10);
    double expected = static_cast<double>(reference);
    ASSERT_EQ(bits_of(evalreal_extended_to_double(b.data())), bits_of(expected))
        << std::hex << mantissa << " " << top;
  }
}
#endif

// A block pushing one real literal (10 bytes of operand) twice and adding.
EvalrealBytes block_with_extended(const EvalrealBytes& value) {
  EvalrealBytes b(6);
  b.insert(b.end(), value.begin(), value.end());
  while (b.size() % 4) b.push_back(0);
  uint16_t n = static_cast<uint16_t>(b.size() / 4);
  for (uint16_t word : {uint16_t{1}, uint16_t{6}, uint16_t{1}, uint16_t{6}, uint16_t{12}, uint16_t{5},
                        uint16_t{0}, uint16_t{0}}) {
    b.push_back(static_cast<uint8_t>(word));
    b.push_back(static_cast<uint8_t>(word >> 8));
  }
  uint16_t tokens = static_cast<uint16_t>(b.size());
  b.push_back(0);
  uint16_t header[3] = {static_cast<uint16_t>(b.size()), n, tokens};
  std::memcpy(b.data(), header, 6);
  return b;
}

TEST(EvalRealTest, RealLiteralsOfABlockAreConvertedOnce) {
  EvalrealBytes bytes = block_with_extended(extended(0xA000000000000000ull, kBias + 1));  // 2.5
  MemHandle block = pmem_alloc(bytes.size(), PMEM_MOVABLE);
  std::memcpy(pmem_address(block), bytes.data(), bytes.size());
  EXPECT_TRUE(eval_reals_in_block(block));
  const uint8_t* p = static_cast<const uint8_t*>(pmem_address(block));
  double x;
  std::memcpy(&x, p + 6, 8);
  EXPECT_EQ(x, 2.5) << "converted once, though two instructions name it";
  EXPECT_EQ(p[14], 0);
  EXPECT_EQ(p[15], 0);
  ScriptValue v;
  ASSERT_EQ(eval_evaluate(0, block, &v, 1), 0);
  EXPECT_EQ(+v.type, EVAL_TYPE_REAL);
  EXPECT_EQ(v.u.real, 5.0);
  pmem_free(block);

  // A damaged block is left alone.
  bytes[0] = 0xFF;
  block = pmem_alloc(bytes.size(), PMEM_MOVABLE);
  std::memcpy(pmem_address(block), bytes.data(), bytes.size());
  EXPECT_FALSE(eval_reals_in_block(block));
  EXPECT_EQ(std::memcmp(pmem_address(block), bytes.data(), bytes.size()), 0);
  pmem_free(block);
  EXPECT_FALSE(eval_reals_in_block(0));
}

TEST(EvalRealTest, AStoredRealValueBecomesADouble) {
  ScriptValue v;
  std::memset(&v, 0xAB, sizeof v);
  v.type = EVAL_TYPE_REAL;
  EvalrealBytes e = extended(0xC000000000000000ull, 0x8000 | kBias);  // -1.5
  std::memcpy(v.u.bytes, e.data(), 10);
  EXPECT_TRUE(eval_real_value_from_extended(&v));
  EXPECT_EQ(v.u.real, -1.5);
  for (int i = 8; i < 14; ++i) EXPECT_EQ(v.u.bytes[i], 0) << i;

  eval_make_string(&v, "text");
  ScriptValue before = v;
  EXPECT_FALSE(eval_real_value_from_extended(&v));
  EXPECT_EQ(std::memcmp(&v, &before, sizeof v), 0);
}

}  // namespace
