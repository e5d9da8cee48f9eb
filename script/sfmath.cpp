// The math family of system functions and the random generator; see
// sfmath.h.
//
// The floating-point environment is left as the host starts it (every
// exception masked), so the library's domain and pole errors just give
// NaN or an infinity; nothing here looks at errno.
#include "script/sfmath.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/pclock.h"
#include "script/sfarg.h"

namespace {

// Each draw yields bits 16 to 30 of the new seed.
constexpr uint32_t kRandomMultiplier = 214013;
constexpr uint32_t kRandomIncrement = 2531011;
constexpr uint32_t kRandomMask = 0x7FFF;
constexpr double kRandomMax = 32767.0;      // the largest draw
constexpr double kRandomSpan = 32768.0;     // the number of possible draws

// A double at or beyond 2^52 has no fractional bits left: it is integral,
// and adding 0.5 to it could only round it to a neighbour.
constexpr double kIntegralFrom = 4503599627370496.0;

// Random answers an integer only below this magnitude.
constexpr double kIntegerLimit = 2147483647.0;

uint32_t g_seed = 0;
bool g_seeded = false;

uint32_t draw() {
  if (!g_seeded) sfmath_seed_random(pclock_tick_ms());
  g_seed = g_seed * kRandomMultiplier + kRandomIncrement;  // unsigned: wraps mod 2^32
  return (g_seed >> 16) & kRandomMask;
}

// Arguments after their conversion: an integer or a real; anything else, and
// an argument that is not there, reads as 0.
bool is_integer(int32_t count, const ScriptValue* first, int32_t index) {
  return index >= count || first[index].type != EVAL_TYPE_REAL;
}

int32_t integer_arg(int32_t count, const ScriptValue* first, int32_t index) {
  if (index >= count) return 0;
  return first[index].type == EVAL_TYPE_INTEGER ? first[index].u.integer : 0;
}

double real_arg(int32_t count, const ScriptValue* first, int32_t index) {
  if (index >= count) return 0.0;
  if (first[index].type == EVAL_TYPE_REAL) return first[index].u.real;
  if (first[index].type == EVAL_TYPE_INTEGER) return first[index].u.integer;
  return 0.0;
}

// x rounded half away from zero to places decimals (places < 0 rounds to
// tens, hundreds, ...). std::round is the exact form of "add 0.5 away from
// zero and truncate": that sum itself rounds for values such as
// 0.49999999999999994 or odd values beyond 2^52, and would move them.
double round_to(double x, bool with_places, int32_t places) {
  if (!std::isfinite(x)) return x;
  if (!with_places || places == 0) return std::round(x);
  // Powers of ten are exact up to 10^22, so the scale is applied by a
  // multiplication or a division by an exact power, never by 10^-n.
  double power = std::pow(10.0, std::fabs(static_cast<double>(places)));
  double scaled = places > 0 ? x * power : x / power;
  if (!std::isfinite(scaled) || std::fabs(scaled) >= kIntegralFrom) return x;  // no digit to drop
  double rounded = std::round(scaled);
  if (rounded == 0.0) return rounded;
  return places > 0 ? rounded / power : rounded * power;
}

}  // namespace

int32_t sfmath_next_random() { return static_cast<int32_t>(draw()); }

void sfmath_seed_random(uint32_t seed) {
  g_seed = seed;
  g_seeded = true;
}

ScriptValue* sfmath_abs(ScriptValue* result, int32_t count, ScriptValue* first) {
  if (is_integer(count, first, 0)) {
    int32_t n = integer_arg(count, first, 0);
    // The most negative integer has no positive counterpart and stays.
    eval_make_integer(n < 0 && n != INT32_MIN ? -n : n, result);
  } else {
    eval_make_real(std::fabs(real_arg(count, first, 0)), result);
  }
  return result;
}

int32_t sfmath_int(int32_t count, ScriptValue* first) {
  if (is_integer(count, first, 0)) return integer_arg(count, first, 0);
  return sfarg_truncate(real_arg(count, first, 0));
}

int32_t sfmath_sign(int32_t count, ScriptValue* first) {
  double x = real_arg(count, first, 0);  // exact for every integer
  if (x > 0) return 1;
  if (x < 0) return -1;
  return 0;  // zero of either sign, and NaN
}

double sfmath_round(int32_t count, ScriptValue* first) {
  return round_to(real_arg(count, first, 0), count >= 2, integer_arg(count, first, 1));
}

ScriptValue* sfmath_mod(ScriptValue* result, int32_t count, ScriptValue* first) {
  if (is_integer(count, first, 0) && is_integer(count, first, 1)) {
    int32_t a = integer_arg(count, first, 0);
    int32_t b = integer_arg(count, first, 1);
    // By 0 the remainder is 0; by -1 it is always 0, and computing it would
    // overflow for the most negative integer.
    eval_make_integer(b == 0 || b == -1 ? 0 : a % b, result);
  } else {
    eval_make_real(std::fmod(real_arg(count, first, 0), real_arg(count, first, 1)), result);
  }
  return result;
}

double sfmath_sqrt(int32_t count, ScriptValue* first) { return std::sqrt(std::fabs(real_arg(count, first, 0))); }
double sfmath_sin(int32_t count, ScriptValue* first) { return std::sin(real_arg(count, first, 0)); }
double sfmath_cos(int32_t count, ScriptValue* first) { return std::cos(real_arg(count, first, 0)); }
double sfmath_tan(int32_t count, ScriptValue* first) { return std::tan(real_arg(count, first, 0)); }
double sfmath_atan(int32_t count, ScriptValue* first) { return std::atan(real_arg(count, first, 0)); }
double sfmath_asin(int32_t count, ScriptValue* first) { return std::asin(real_arg(count, first, 0)); }
double sfmath_acos(int32_t count, ScriptValue* first) { return std::acos(real_arg(count, first, 0)); }
double sfmath_exp(int32_t count, ScriptValue* first) { return std::exp(real_arg(count, first, 0)); }
double sfmath_exp10(int32_t count, ScriptValue* first) { return std::pow(10.0, real_arg(count, first, 0)); }
double sfmath_ln(int32_t count, ScriptValue* first) { return std::log(real_arg(count, first, 0)); }
double sfmath_log10(int32_t count, ScriptValue* first) { return std::log10(real_arg(count, first, 0)); }

ScriptValue* sfmath_random(ScriptValue* result, int32_t count, ScriptValue* first) {
  double low = real_arg(count, first, 0);
  double high = real_arg(count, first, 1);
  if (high < low) std::swap(low, high);
  double step = std::fabs(real_arg(count, first, 2));
  double r = draw();
  // Ends so far apart that their difference overflows still give values
  // inside the range: the sums are then formed without the difference.
  bool wide = std::isfinite(low) && std::isfinite(high) && !std::isfinite(high - low);
  if (step == 0.0) {
    // Any real in the range, both ends included: always a real.
    double t = r / kRandomMax;
    eval_make_real(wide ? std::clamp((low - low * t) + high * t, low, high) : low + (high - low) * t, result);
    return result;
  }
  // One of low, low + step, ..., top, each about equally likely. The
  // counts stay doubles: a range of more than 2^31 steps is fine.
  double value;
  double steps = std::trunc(wide ? high / step - low / step : (high - low) / step);
  if (std::isfinite(low) && std::isfinite(high) && std::isinf(steps)) {
    // A step finer than a double can tell apart over the range: every
    // value is on its grid.
    double t = r / kRandomSpan;
    value = std::clamp((low - low * t) + high * t, low, high);
  } else if (wide) {
    // k x step alone may overflow: the sum is formed in steps.
    value = (low / step + std::trunc((steps + 1) * (r / kRandomSpan))) * step;
  } else {
    double top = low + steps * step;
    double k = std::trunc((top - low + step) * (r / kRandomSpan) / step);
    value = low + k * step;
  }
  if (std::isfinite(value) && std::fabs(value) < kIntegerLimit && value == std::trunc(value)) {
    eval_make_integer(static_cast<int32_t>(value), result);
  } else {
    eval_make_real(value, result);
  }
  return result;
}
