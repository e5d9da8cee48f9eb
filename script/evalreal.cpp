// The 80-bit extended reals of older files, turned into doubles. See
// evalreal.h.
//
// The rounding is done on the integers of the two formats, without the
// host's long double: the extended value is mantissa x 2^e exactly; it is
// normalised so the mantissa's top bit is set, cut to the 53 bits (or
// fewer, for a subnormal result) that the double can hold, and rounded to
// nearest with ties to even on the bits cut off. Invariant: every input,
// unnormal and pseudo-denormal encodings included, gives the double
// nearest to the value its bits denote (NaN for NaN encodings).
#include "script/evalreal.h"

#include <bit>
#include <cstring>
#include <vector>

#include "script/evalrun.h"

namespace {

constexpr int32_t kExtendedBias = 16383;
constexpr int32_t kExtendedMaxExponent = 0x7FFF;
constexpr int32_t kDoubleMaxExponent = 1023;
// The exponent of the smallest subnormal double's quantum.
constexpr int32_t kDoubleMinQuantum = -1074;
constexpr uint64_t kDoubleSignBit = 0x8000000000000000ull;
constexpr uint64_t kDoubleInfinity = 0x7FF0000000000000ull;
constexpr uint64_t kDoubleQuietBit = 0x0008000000000000ull;
constexpr size_t kExtendedSize = 10;
constexpr uint16_t kEvalrealOpPushReal = 1;

double from_bits(uint64_t bits) {
  double x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

}  // namespace

double evalreal_extended_to_double(const uint8_t* extended) {
  uint64_t mantissa = 0;
  for (int i = 7; i >= 0; --i) mantissa = (mantissa << 8) | extended[i];
  uint16_t top = static_cast<uint16_t>(extended[8] | (extended[9] << 8));
  uint64_t sign = (top & 0x8000) ? kDoubleSignBit : 0;
  int32_t exponent = top & 0x7FFF;

  if (exponent == kExtendedMaxExponent) {
    uint64_t fraction = mantissa & 0x7FFFFFFFFFFFFFFFull;
    if (fraction == 0) return from_bits(sign | kDoubleInfinity);
    // A NaN keeps its sign and the top of its payload, and stays quiet.
    return from_bits(sign | kDoubleInfinity | kDoubleQuietBit | (fraction >> 11));
  }
  if (mantissa == 0) return from_bits(sign);

  // value = mantissa x 2^scale; a zero exponent field means 1 - bias.
  int32_t scale = (exponent == 0 ? 1 : exponent) - kExtendedBias - 63;
  int shift_in = std::countl_zero(mantissa);
  mantissa <<= shift_in;
  scale -= shift_in;
  int32_t magnitude = scale + 63;  // the value lies in [2^magnitude, 2^(magnitude+1))
  if (magnitude > kDoubleMaxExponent) return from_bits(sign | kDoubleInfinity);

  // The quantum (weight of the last kept bit) of the result.
  int32_t quantum = magnitude - 52;
  if (quantum < kDoubleMinQuantum) quantum = kDoubleMinQuantum;
  int32_t cut = quantum - scale;  // bits cut off the mantissa, at least 11
  uint64_t kept;
  bool round_up;
  if (cut >= 64) {
    kept = 0;
    // Only exactly 2^63 cut 64 bits is a tie, and 0 is even.
    round_up = cut == 64 && mantissa > 0x8000000000000000ull;
  } else {
    kept = mantissa >> cut;
    uint64_t rest = mantissa & ((uint64_t{1} << cut) - 1);
    uint64_t half = uint64_t{1} << (cut - 1);
    round_up = rest > half || (rest == half && (kept & 1));
  }
  kept += round_up ? 1 : 0;
  // kept x 2^quantum as bits: the exponent field counts from the subnormal
  // quantum, and a carry out of the significand lands in it by itself.
  uint64_t bits = kept + (static_cast<uint64_t>(quantum - kDoubleMinQuantum) << 52);
  if (bits >= kDoubleInfinity) bits = kDoubleInfinity;
  return from_bits(sign | bits);
}

bool eval_reals_in_block(MemHandle block) {
  uint8_t* data = block ? static_cast<uint8_t*>(pmem_lock(block)) : nullptr;
  if (!data) return false;
  size_t size = pmem_size(block);
  bool converted = false;
  if (eval_check_block(data, size) == 0) {
    size_t operands_end = 4 * static_cast<size_t>(data[2] | (data[3] << 8));
    size_t tokens = static_cast<size_t>(data[4] | (data[5] << 8));
    size_t code_end = tokens ? tokens : static_cast<size_t>(data[0] | (data[1] << 8));
    // Each literal once, even when several instructions name it.
    std::vector<bool> done(operands_end, false);
    for (size_t at = operands_end; at + 4 <= code_end; at += 4) {
      uint16_t op = static_cast<uint16_t>(data[at] | (data[at + 1] << 8));
      size_t operand = static_cast<size_t>(data[at + 2] | (data[at + 3] << 8));
      if (op != kEvalrealOpPushReal || operand + kExtendedSize > operands_end || done[operand]) continue;
      done[operand] = true;
      double x = evalreal_extended_to_double(data + operand);
      std::memcpy(data + operand, &x, sizeof x);
      data[operand + 8] = 0;
      data[operand + 9] = 0;
      converted = true;
    }
  }
  pmem_unlock(block);
  return converted;
}

bool eval_real_value_from_extended(ScriptValue* value) {
  if (!value || value->type != EVAL_TYPE_REAL) return false;
  uint8_t extended[kExtendedSize];
  std::memcpy(extended, value->u.bytes, kExtendedSize);
  double x = evalreal_extended_to_double(extended);
  std::memset(value->u.bytes, 0, sizeof value->u.bytes);
  std::memcpy(value->u.bytes, &x, sizeof x);
  return true;
}
