// The math functions, called through the system-function table so that
// their arguments go through the signature's conversions: integer and real
// results of ABS, INT, Sign and MOD (the most negative integer included),
// Round's half-away-from-zero rounding, the real functions and their
// quiet NaN domain errors, and Random's exact sequence, ranges and result
// types.
#include "script/sfmath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "script/ev_sfunc.h"

namespace {

constexpr FunctionId kAbs = 31000, kInt = 31001, kAtan = 31002, kCos = 31003, kSin = 31004, kTan = 31005,
                     kExp = 31006, kLn = 31007, kExp10 = 31008, kLog10 = 31009, kSign = 31010, kSqrt = 31011,
                     kRound = 31013, kMod = 31014, kRandom = 31042, kAsin = 31094, kAcos = 31095;

const double kPi = std::acos(-1.0);
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// One argument before conversion: a text, an integer or a real.
struct Arg {
  enum { Text, Integer, Real } kind;
  std::string text;
  int32_t n = 0;
  double x = 0;
};
Arg T(const char* s) { return {Arg::Text, s}; }
Arg SFMATH_I(int32_t n) { return {Arg::Integer, "", n}; }
Arg SFMATH_R(double x) { return {Arg::Real, "", 0, x}; }

std::string describe(const std::vector<Arg>& args) {
  std::string out;
  for (const Arg& a : args) {
    if (!out.empty()) out += ", ";
    if (a.kind == Arg::Text) out += '"' + a.text + '"';
    if (a.kind == Arg::Integer) out += std::to_string(a.n);
    if (a.kind == Arg::Real) out += std::to_string(a.x) + "r";
  }
  return "(" + out + ")";
}

// Calls the function as the evaluator does and returns the result.
ScriptValue call(FunctionId id, const std::vector<Arg>& args) {
  std::vector<ScriptValue> values(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i].kind == Arg::Text) eval_make_string(&values[i], args[i].text.c_str());
    if (args[i].kind == Arg::Integer) eval_make_integer(args[i].n, &values[i]);
    if (args[i].kind == Arg::Real) eval_make_real(args[i].x, &values[i]);
  }
  ScriptValue out;
  ev_sfunc_call(0, id, static_cast<int32_t>(values.size()), values.data(), &out);
  for (ScriptValue& v : values) eval_free_value(&v);
  return out;
}

TEST(SfmathTest, IntegerResultsStayIntegersAndRealsStayReals) {
  const struct {
    FunctionId id;
    std::vector<Arg> args;
    int16_t type;
    double value;
  } cases[] = {
      {kAbs, {SFMATH_I(-3)}, EVAL_TYPE_INTEGER, 3},
      {kAbs, {SFMATH_I(4)}, EVAL_TYPE_INTEGER, 4},
      {kAbs, {SFMATH_R(-2.5)}, EVAL_TYPE_REAL, 2.5},
      {kAbs, {SFMATH_I(INT32_MIN)}, EVAL_TYPE_INTEGER, INT32_MIN},  // no positive counterpart: stays
      {kAbs, {T("-7")}, EVAL_TYPE_INTEGER, 7},               // N reads a short text without a point as an integer
      {kAbs, {T("-1.5")}, EVAL_TYPE_REAL, 1.5},
      {kInt, {SFMATH_R(-2.7)}, EVAL_TYPE_INTEGER, -2},
      {kInt, {SFMATH_R(2.7)}, EVAL_TYPE_INTEGER, 2},
      {kInt, {SFMATH_I(-9)}, EVAL_TYPE_INTEGER, -9},
      {kInt, {SFMATH_R(1e12)}, EVAL_TYPE_INTEGER, INT32_MAX},  // beyond 32 bits: saturated
      {kInt, {SFMATH_R(-1e12)}, EVAL_TYPE_INTEGER, INT32_MIN},
      {kInt, {SFMATH_R(kNaN)}, EVAL_TYPE_INTEGER, 0},
      {kSign, {SFMATH_I(-12)}, EVAL_TYPE_INTEGER, -1},
      {kSign, {SFMATH_I(0)}, EVAL_TYPE_INTEGER, 0},
      {kSign, {SFMATH_R(0.001)}, EVAL_TYPE_INTEGER, 1},
      {kSign, {SFMATH_R(-0.0)}, EVAL_TYPE_INTEGER, 0},
      {kSign, {SFMATH_I(INT32_MIN)}, EVAL_TYPE_INTEGER, -1},
      {kMod, {SFMATH_I(7), SFMATH_I(-3)}, EVAL_TYPE_INTEGER, 1},
      {kMod, {SFMATH_I(-7), SFMATH_I(3)}, EVAL_TYPE_INTEGER, -1},
      {kMod, {SFMATH_I(7), SFMATH_I(0)}, EVAL_TYPE_INTEGER, 0},
      {kMod, {SFMATH_I(INT32_MIN), SFMATH_I(-1)}, EVAL_TYPE_INTEGER, 0},
      {kMod, {SFMATH_R(7.5), SFMATH_I(2)}, EVAL_TYPE_REAL, 1.5},
      {kMod, {SFMATH_R(-7.5), SFMATH_I(2)}, EVAL_TYPE_REAL, -1.5},
      {kMod, {SFMATH_I(7), SFMATH_R(2.0)}, EVAL_TYPE_REAL, 1.0},
      {kMod, {T("17"), T("5")}, EVAL_TYPE_INTEGER, 2},
      {kRound, {SFMATH_R(2.5)}, EVAL_TYPE_REAL, 3.0},
      {kRound, {SFMATH_R(-2.5)}, EVAL_TYPE_REAL, -3.0},
      {kRound, {SFMATH_R(2.4999)}, EVAL_TYPE_REAL, 2.0},
      {kRound, {SFMATH_R(3.14159), SFMATH_I(2)}, EVAL_TYPE_REAL, 3.14},
      {kRound, {SFMATH_R(-3.14159), SFMATH_I(3)}, EVAL_TYPE_REAL, -3.142},
      {kRound, {SFMATH_I(1250), SFMATH_I(-2)}, EVAL_TYPE_REAL, 1300.0},
      {kRound, {T("2.567")}, EVAL_TYPE_REAL, 3.0},
      {kRound, {SFMATH_R(2.567), T("1")}, EVAL_TYPE_REAL, 2.6},
      // Adding 0.5 in floating point would round these to their neighbours.
      {kRound, {SFMATH_R(0.49999999999999994)}, EVAL_TYPE_REAL, 0.0},
      {kRound, {SFMATH_R(4503599627370497.0)}, EVAL_TYPE_REAL, 4503599627370497.0},
      // A scale beyond the doubles leaves the value as it is.
      {kRound, {SFMATH_R(1e300), SFMATH_I(20)}, EVAL_TYPE_REAL, 1e300},
      {kRound, {SFMATH_R(1.5), SFMATH_I(400)}, EVAL_TYPE_REAL, 1.5},
      {kRound, {SFMATH_R(123.0), SFMATH_I(-400)}, EVAL_TYPE_REAL, 0.0},
      {kSqrt, {SFMATH_I(-9)}, EVAL_TYPE_REAL, 3.0},
      {kSqrt, {T("16")}, EVAL_TYPE_REAL, 4.0},
      {kSin, {SFMATH_I(0)}, EVAL_TYPE_REAL, 0.0},
      {kCos, {SFMATH_I(0)}, EVAL_TYPE_REAL, 1.0},
      {kTan, {SFMATH_R(kPi / 4)}, EVAL_TYPE_REAL, 1.0},
      {kAtan, {SFMATH_I(1)}, EVAL_TYPE_REAL, kPi / 4},
      {kAsin, {SFMATH_I(1)}, EVAL_TYPE_REAL, kPi / 2},
      {kAcos, {SFMATH_I(-1)}, EVAL_TYPE_REAL, kPi},
      {kExp, {SFMATH_I(1)}, EVAL_TYPE_REAL, std::exp(1.0)},
      {kExp10, {SFMATH_I(3)}, EVAL_TYPE_REAL, 1000.0},
      {kExp10, {SFMATH_R(-2)}, EVAL_TYPE_REAL, 0.01},
      {kLn, {SFMATH_R(std::exp(2.0))}, EVAL_TYPE_REAL, 2.0},
      {kLog10, {T("1000")}, EVAL_TYPE_REAL, 3.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + describe(c.args));
    ScriptValue out = call(c.id, c.args);
    ASSERT_EQ(out.type, c.type);
    if (c.type == EVAL_TYPE_INTEGER) {
      EXPECT_EQ(out.u.integer, static_cast<int32_t>(c.value));
    } else {
      EXPECT_NEAR(out.u.real, c.value, 1e-12 * std::max(1.0, std::fabs(c.value)));
    }
  }
}

TEST(SfmathTest, DomainErrorsGiveNaNQuietly) {
  const struct {
    FunctionId id;
    std::vector<Arg> args;
  } cases[] = {
      {kAsin, {SFMATH_I(2)}}, {kAcos, {SFMATH_R(-1.5)}}, {kLn, {SFMATH_I(-1)}}, {kLog10, {SFMATH_R(-0.5)}}, {kMod, {SFMATH_R(7.5), SFMATH_R(0.0)}},
      {kMod, {SFMATH_R(7.5), SFMATH_I(0)}}, {kMod, {SFMATH_R(kNaN), SFMATH_I(2)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + describe(c.args));
    ScriptValue out = call(c.id, c.args);
    ASSERT_EQ(out.type, EVAL_TYPE_REAL);
    EXPECT_TRUE(std::isnan(out.u.real)) << out.u.real;
  }
  // Poles and overflow give infinities, also without any message.
  EXPECT_EQ(call(kLn, {SFMATH_I(0)}).u.real, -std::numeric_limits<double>::infinity());
  EXPECT_EQ(call(kExp, {SFMATH_I(1000)}).u.real, std::numeric_limits<double>::infinity());
}

TEST(SfmathTest, MissingArgumentsReadAsZero) {
  // Only a call made outside the parser can come short; it must not read
  // past the arguments it has.
  ScriptValue out;
  ev_sfunc_call(0, kMod, 0, nullptr, &out);
  EXPECT_EQ(out.type, EVAL_TYPE_INTEGER);
  EXPECT_EQ(out.u.integer, 0);
  ev_sfunc_call(0, kAbs, 0, nullptr, &out);
  EXPECT_EQ(out.type, EVAL_TYPE_INTEGER);
  EXPECT_EQ(out.u.integer, 0);
  ev_sfunc_call(0, kCos, 0, nullptr, &out);
  EXPECT_EQ(out.u.real, 1.0);
}

TEST(SfmathRandomTest, DrawsFollowTheSeed) {
  // With a step of 1 over 0 ... 32767 the value is the draw itself.
  sfmath_seed_random(1);
  std::vector<int32_t> draws;
  for (int i = 0; i < 5; ++i) {
    ScriptValue out = call(kRandom, {SFMATH_I(0), SFMATH_I(32767), SFMATH_I(1)});
    ASSERT_EQ(out.type, EVAL_TYPE_INTEGER);
    draws.push_back(out.u.integer);
  }
  EXPECT_EQ(draws, (std::vector<int32_t>{41, 18467, 6334, 26500, 19169}));

  // The same seed gives the same sequence again; the draws use the top bits
  // of a seed that has wrapped.
  sfmath_seed_random(0xFFFFFFFFu);
  ScriptValue first = call(kRandom, {SFMATH_I(0), SFMATH_I(32767), SFMATH_I(1)});
  sfmath_seed_random(0xFFFFFFFFu);
  ScriptValue again = call(kRandom, {SFMATH_I(0), SFMATH_I(32767), SFMATH_I(1)});
  uint32_t seed = 0xFFFFFFFFu * 214013u + 2531011u;
  EXPECT_EQ(first.u.integer, static_cast<int32_t>((seed >> 16) & 0x7FFF));
  EXPECT_EQ(again.u.integer, first.u.integer);
}

TEST(SfmathRandomTest, ValuesStayInRangeWithTheirTypes) {
  struct Case {
    const char* name;
    std::vector<Arg> args;
    std::set<double> integers;  // every value that must come as an integer, and does come
    std::set<double> reals;     // the same for step values that come as reals
    double low, high;           // the range of a step-0 draw
  };
  const Case cases[] = {
      {"1 to 6 by 1", {SFMATH_I(1), SFMATH_I(6), SFMATH_I(1)}, {1, 2, 3, 4, 5, 6}, {}, 0, 0},
      {"6 to 1 by 1: the ends are exchanged", {SFMATH_I(6), SFMATH_I(1), SFMATH_I(1)}, {1, 2, 3, 4, 5, 6}, {}, 0, 0},
      {"a negative step counts as its size", {T("1"), T("6"), T("-2")}, {1, 3, 5}, {}, 0, 0},
      {"0 to 1 by 0.25", {SFMATH_I(0), SFMATH_I(1), SFMATH_R(0.25)}, {0, 1}, {0.25, 0.5, 0.75}, 0, 0},
      {"a step that does not divide the range", {SFMATH_I(0), SFMATH_I(10), SFMATH_I(4)}, {0, 4, 8}, {}, 0, 0},
      {"steps from a fractional start", {SFMATH_R(1.5), SFMATH_R(3.5), SFMATH_I(1)}, {}, {1.5, 2.5, 3.5}, 0, 0},
      {"beyond 32 bits whole values are reals", {SFMATH_R(3e9), SFMATH_R(3e9 + 2), SFMATH_I(1)}, {}, {3e9, 3e9 + 1, 3e9 + 2}, 0, 0},
      {"step 0 gives reals", {SFMATH_I(0), SFMATH_I(1), SFMATH_I(0)}, {}, {}, 0, 1},
      {"step 0 with the ends exchanged", {SFMATH_I(5), SFMATH_I(-5), SFMATH_R(0.0)}, {}, {}, -5, 5},
  };
  sfmath_seed_random(12345);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::set<double> integers, reals;
    bool continuous = c.integers.empty() && c.reals.empty();
    for (int i = 0; i < 3000; ++i) {
      ScriptValue out = call(kRandom, c.args);
      if (continuous) {
        ASSERT_EQ(out.type, EVAL_TYPE_REAL);
        ASSERT_GE(out.u.real, c.low);
        ASSERT_LE(out.u.real, c.high);
        reals.insert(out.u.real);
      } else if (out.type == EVAL_TYPE_INTEGER) {
        integers.insert(out.u.integer);
      } else {
        ASSERT_EQ(out.type, EVAL_TYPE_REAL);
        reals.insert(out.u.real);
      }
    }
    if (continuous) {
      EXPECT_GT(reals.size(), 1000u) << "draws spread over the range";
    } else {
      EXPECT_EQ(integers, c.integers);
      EXPECT_EQ(reals, c.reals);
    }
  }
}

TEST(SfmathRandomTest, EndsWithoutARangeGiveTheirOwnNonNumbers) {
  // An infinite end or a NaN: no trap and no undefined conversion; the
  // rule's arithmetic gives the infinity or NaN as a real.
  const double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    std::vector<Arg> args;
    double expected;  // NaN stands for any NaN
  };
  const Case cases[] = {
      {{SFMATH_R(0), SFMATH_R(kInf), SFMATH_I(1)}, kInf},
      {{SFMATH_R(-kInf), SFMATH_R(0), SFMATH_I(0)}, kNaN},
      {{SFMATH_R(kNaN), SFMATH_I(5), SFMATH_I(1)}, kNaN},
      {{SFMATH_I(0), SFMATH_I(10), SFMATH_R(kNaN)}, kNaN},
  };
  sfmath_seed_random(7);  // every draw of these calls is above 0
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c.args));
    ScriptValue out = call(kRandom, c.args);
    ASSERT_EQ(out.type, EVAL_TYPE_REAL);
    if (std::isnan(c.expected))
      EXPECT_TRUE(std::isnan(out.u.real)) << out.u.real;
    else
      EXPECT_EQ(out.u.real, c.expected);
  }
}

TEST(SfmathRandomTest, HugeFiniteRangesStayInsideTheirEnds) {
  // Ends whose difference, or whose count of steps, overflows a double.
  struct Case {
    std::vector<Arg> args;
    double low, high, step;  // step 0: any value; a grid finer than doubles is not checked
    bool grid;
  };
  const Case cases[] = {
      {{SFMATH_R(-1e308), SFMATH_R(1e308), SFMATH_I(0)}, -1e308, 1e308, 0, false},
      {{SFMATH_R(1e308), SFMATH_R(-1e308), SFMATH_R(1e307)}, -1e308, 1e308, 1e307, true},
      {{SFMATH_I(0), SFMATH_R(1e300), SFMATH_R(1e-300)}, 0, 1e300, 1e-300, false},
      {{SFMATH_R(-1.7e308), SFMATH_R(1.7e308), SFMATH_R(-1e306)}, -1.7e308, 1.7e308, 1e306, true},
      {{SFMATH_I(INT32_MIN), SFMATH_I(INT32_MAX), SFMATH_I(1)}, INT32_MIN, INT32_MAX, 1, true},
  };
  sfmath_seed_random(99);
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c.args));
    std::set<double> seen;
    for (int i = 0; i < 2000; ++i) {
      ScriptValue out = call(kRandom, c.args);
      double v;
      if (out.type == EVAL_TYPE_INTEGER) {
        v = out.u.integer;
        // Whole values below the limit come as integers, and only they.
        ASSERT_LT(std::fabs(v), 2147483647.0);
      } else {
        ASSERT_EQ(out.type, EVAL_TYPE_REAL);
        v = out.u.real;
        ASSERT_TRUE(!(std::fabs(v) < 2147483647.0 && v == std::trunc(v))) << v;
      }
      ASSERT_TRUE(std::isfinite(v)) << v;
      ASSERT_GE(v, c.low);
      ASSERT_LE(v, c.high);
      if (c.grid) {
        double k = v / c.step - c.low / c.step;
        ASSERT_NEAR(k, std::round(k), 1e-6 * std::max(1.0, std::fabs(k))) << v;
      }
      seen.insert(v);
    }
    EXPECT_GT(seen.size(), 10u) << "draws spread over the range";
  }
}

}  // namespace
