#include "core/ufixed.h"

#include <cmath>

uint32_t ufixed_from_double(double value) {
  if (!std::isfinite(value)) return 0;
  // The integer part and the fraction are scaled apart, so that large reals
  // keep their fraction; only the low 16 bits of the integer part survive the
  // shift, which keeps the arithmetic inside 64 bits for any magnitude.
  double whole = std::trunc(value);
  double fraction = value - whole;
  auto whole_bits = static_cast<int64_t>(std::fmod(whole, 65536.0));
  auto fraction_bits = static_cast<int64_t>(std::trunc(fraction * 65536.0));
  return static_cast<uint32_t>(static_cast<uint64_t>(whole_bits * 65536 + fraction_bits));
}

double ufixed_to_double(uint32_t value) { return static_cast<double>(value) / 65536.0; }
