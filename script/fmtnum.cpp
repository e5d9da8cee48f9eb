// Number formatting under a NumberFormat word; see fmtnum.h.
//
// The digit conversion is a fixed-point one: round(|value| x 10^d) computed
// exactly on a small big integer (the double is m x 2^e with m below 2^53),
// giving a digit string without leading zeros and the position p of the
// decimal point within it (p = digits - d, negative for small values).
#include "script/fmtnum.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/pintl.h"

namespace {

// Significant digits kept once decimals are cut (a double holds 15 safely).
constexpr int kSignificant = 15;
// The largest p + d (+ 2 for a sign and a point) the format accepts at all.
constexpr int kMaxDigitsAndMarks = 90;

using Big = std::vector<uint32_t>;  // little-endian 32-bit limbs

void big_mul_small(Big& n, uint32_t factor) {
  uint64_t carry = 0;
  for (uint32_t& limb : n) {
    uint64_t t = static_cast<uint64_t>(limb) * factor + carry;
    limb = static_cast<uint32_t>(t);
    carry = t >> 32;
  }
  if (carry) n.push_back(static_cast<uint32_t>(carry));
}

void big_shift_left(Big& n, int bits) {
  int limbs = bits / 32;
  int rest = bits % 32;
  if (rest) {
    uint32_t carry = 0;
    for (uint32_t& limb : n) {
      uint32_t next = limb >> (32 - rest);
      limb = (limb << rest) | carry;
      carry = next;
    }
    if (carry) n.push_back(carry);
  }
  n.insert(n.begin(), static_cast<size_t>(limbs), 0u);
}

bool big_bit(const Big& n, int bit) {
  size_t limb = static_cast<size_t>(bit / 32);
  return limb < n.size() && ((n[limb] >> (bit % 32)) & 1u);
}

// n = floor(n / 2^bits).
void big_shift_right(Big& n, int bits) {
  size_t limbs = static_cast<size_t>(bits / 32);
  int rest = bits % 32;
  if (limbs >= n.size()) {
    n.clear();
    return;
  }
  n.erase(n.begin(), n.begin() + static_cast<std::ptrdiff_t>(limbs));
  if (rest) {
    for (size_t i = 0; i < n.size(); ++i) {
      uint32_t high = i + 1 < n.size() ? n[i + 1] << (32 - rest) : 0;
      n[i] = (n[i] >> rest) | high;
    }
  }
  while (!n.empty() && n.back() == 0) n.pop_back();
}

void big_add_one(Big& n) {
  for (uint32_t& limb : n) {
    if (++limb != 0) return;
  }
  n.push_back(1);
}

// Decimal digits of n, none for zero.
std::string big_to_decimal(Big n) {
  while (!n.empty() && n.back() == 0) n.pop_back();
  std::string reversed;
  while (!n.empty()) {
    uint64_t remainder = 0;
    for (size_t i = n.size(); i-- > 0;) {
      uint64_t t = (remainder << 32) | n[i];
      n[i] = static_cast<uint32_t>(t / 1000000000u);
      remainder = t % 1000000000u;
    }
    while (!n.empty() && n.back() == 0) n.pop_back();
    for (int k = 0; k < 9; ++k) {
      if (n.empty() && remainder == 0) break;
      reversed.push_back(static_cast<char>('0' + remainder % 10));
      remainder /= 10;
    }
  }
  return std::string(reversed.rbegin(), reversed.rend());
}

// Fixed-point conversion of a finite magnitude with d decimals: the digits
// of round(magnitude x 10^d) (half away from zero; truncated with
// truncate) and the point position.
void fixed_digits(double magnitude, int d, std::string* digits, int* point, bool truncate = false) {
  int exponent = 0;
  double fraction = std::frexp(magnitude, &exponent);  // magnitude = fraction x 2^exponent
  uint64_t mantissa = static_cast<uint64_t>(std::ldexp(fraction, 53));
  int e = exponent - 53;
  Big n{static_cast<uint32_t>(mantissa), static_cast<uint32_t>(mantissa >> 32)};
  for (int i = 0; i < d; ++i) big_mul_small(n, 10);
  if (e >= 0) {
    big_shift_left(n, e);
  } else {
    bool round_up = !truncate && big_bit(n, -e - 1);
    big_shift_right(n, -e);
    if (round_up) big_add_one(n);
  }
  *digits = big_to_decimal(n);
  *point = static_cast<int>(digits->size()) - d;
}

// Rounds an integer's digits (half away from zero) to kSignificant
// significant digits, the rest becoming zeros. A digit string already this
// short is left alone.
void round_significant(std::string* digits) {
  if (digits->size() <= static_cast<size_t>(kSignificant)) return;
  bool up = (*digits)[kSignificant] >= '5';
  size_t zeros = digits->size() - kSignificant;
  digits->resize(kSignificant);
  for (size_t i = digits->size(); up && i-- > 0;) {
    char& c = (*digits)[i];
    up = c == '9';
    c = up ? '0' : static_cast<char>(c + 1);
  }
  if (up) digits->insert(0, 1, '1');
  digits->append(zeros, '0');
}

void put_hash(bool negative, char* text) { std::strcpy(text, negative ? "-#" : "#"); }

}  // namespace

char fmtnum_thousands_char(NumberFormat format) {
  switch (format & FMTNUM_THOUSANDS_MASK) {
    case 0x1000: return '.';
    case 0x2000:
    case 0x3000: return ',';
    default: return pintl_thousands_char();
  }
}

char fmtnum_decimal_char(NumberFormat format) {
  switch (format & FMTNUM_POINT_MASK) {
    case 0x100:
    case 0x300: return '.';
    case 0x200: return ',';
    default: return pintl_decimal_char();
  }
}

char* fmtnum_format_real(double value, NumberFormat format, char* text) {
  bool negative = std::signbit(value);
  if (!std::isfinite(value)) {
    put_hash(negative, text);
    return text;
  }
  int d = (format & FMTNUM_FIXED) ? static_cast<int>(format & FMTNUM_DECIMALS_MASK) : 0;
  double magnitude = std::fabs(value);
  std::string digits;
  int p = 0;
  fixed_digits(magnitude, d, &digits, &p);
  if (d + p > kSignificant) {
    int cut = kSignificant - p;
    d = cut > 0 ? cut : 0;
    fixed_digits(magnitude, d, &digits, &p);
  }
  if (p > kSignificant) {
    // No decimals are left; the integer keeps 15 significant digits. The
    // exact integer part rounded at its 16th digit rounds the value itself.
    fixed_digits(magnitude, 0, &digits, &p, true);
    round_significant(&digits);
    p = static_cast<int>(digits.size());
  }
  if (d + p + 2 > kMaxDigitsAndMarks) {
    put_hash(negative, text);
    return text;
  }
  if (p < 0) {
    digits.insert(0, static_cast<size_t>(-p), '0');
    p = 0;
  }
  if (format & FMTNUM_LEADING_ZEROS) {
    int field = static_cast<int>((format & FMTNUM_FIELD_MASK) >> FMTNUM_FIELD_SHIFT);
    int n = field + 1 - p;
    if (n > 0) {
      digits.insert(0, static_cast<size_t>(n), '0');
      p += n;
    }
  }

  char thousands = fmtnum_thousands_char(format);
  char point = fmtnum_decimal_char(format);
  std::string out;
  if (negative) out.push_back('-');
  bool integer_written = false;
  if (digits.empty()) {
    out.push_back('0');
    integer_written = true;
  } else if (p > 0) {
    bool group = (format & FMTNUM_GROUP) && thousands != 0;
    int first = p % 3 == 0 ? 3 : p % 3;
    for (int i = 0; i < p; ++i) {
      if (group && i > 0 && (i - first) % 3 == 0) out.push_back(thousands);
      out.push_back(digits[static_cast<size_t>(i)]);
    }
    integer_written = true;
  }
  if (d >= 1) {
    std::string decimals = digits.substr(static_cast<size_t>(p), static_cast<size_t>(d));
    if (!(format & FMTNUM_KEEP_ZEROS)) {
      size_t end = decimals.find_last_not_of('0');
      decimals.resize(end == std::string::npos ? 0 : end + 1);
    }
    if (!decimals.empty()) {
      if (point != 0) out.push_back(point);
      out += decimals;
    } else if (!integer_written) {
      out.push_back('0');
    }
  } else if (!integer_written) {
    out.push_back('0');
  }
  // No negative zero: a "-" followed only by zeros and separators goes.
  if (negative) {
    bool all_zero = true;
    for (size_t i = 1; i < out.size() && all_zero; ++i) {
      char c = out[i];
      all_zero = c == '0' || (c == thousands && c != 0) || (c == point && c != 0);
    }
    if (all_zero) out.erase(0, 1);
  }
  if (out.size() >= static_cast<size_t>(FMTNUM_TEXT_SIZE)) {
    put_hash(negative, text);
    return text;
  }
  std::memcpy(text, out.c_str(), out.size() + 1);
  return text;
}

char* fmtnum_format_integer(int32_t value, NumberFormat format, char* text) {
  return fmtnum_format_real(static_cast<double>(value), format, text);
}

int32_t fmtnum_preview(NumberFormat format, char* text, int32_t size) {
  if (!text || size < 1) return 0;
  char buffer[FMTNUM_TEXT_SIZE + 3];
  int32_t field = static_cast<int32_t>((format & FMTNUM_FIELD_MASK) >> FMTNUM_FIELD_SHIFT);
  bool dots = false;
  if ((format & FMTNUM_LEADING_ZEROS) && field > 9) {
    format = (format & ~FMTNUM_FIELD_MASK) | (9u << FMTNUM_FIELD_SHIFT);
    dots = true;
  }
  std::strcpy(buffer, dots ? "..." : "");
  fmtnum_format_real(99998.7654321111, format, buffer + std::strlen(buffer));
  int32_t length = static_cast<int32_t>(std::strlen(buffer));
  if (length > size - 1) length = size - 1;
  std::memcpy(text, buffer, static_cast<size_t>(length));
  text[length] = 0;
  return length;
}
