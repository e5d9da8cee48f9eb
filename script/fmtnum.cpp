// Number formatting under a NumberFormat word; see fmtnum.h.
//
// The digit conversion is a fixed-point one: round(|value| x 10^d) computed
// exactly, in 128 bits when that suffices and else on a small fixed-size
// big integer (the double is m x 2^e with m below 2^53), without heap memory,
// giving a digit string without leading zeros and the position p of the
// decimal point within it (p = digits - d, negative for small values).
#include "script/fmtnum.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <algorithm>

#include "platform/pintl.h"

namespace {

// Significant digits kept once decimals are cut (a double holds 15 safely).
constexpr int kSignificant = 15;
// The largest p + d (+ 2 for a sign and a point) the format accepts at all.
constexpr int kMaxDigitsAndMarks = 90;

// A digit string without heap memory: a double below 2^1024 has at most 309
// integer digits, and at most 31 decimals are asked for; leading zeros and
// a rounding carry add a few more.
struct Digits {
  static constexpr int kCapacity = 420;
  char c[kCapacity];
  int n = 0;

  void insert_zeros_front(int count) {
    std::memmove(c + count, c, static_cast<size_t>(n));
    std::memset(c, '0', static_cast<size_t>(count));
    n += count;
  }
};

// A fixed-size unsigned big integer, little-endian 32-bit limbs: the
// mantissa (53 bits) times 10^31 times 2^971 stays below 1130 bits.
struct Big {
  static constexpr int kLimbs = 40;
  uint32_t limb[kLimbs];
  int size = 0;  // limbs in use; the top one is not zero

  void trim() {
    while (size > 0 && limb[size - 1] == 0) --size;
  }
};

void big_mul_small(Big& n, uint32_t factor) {
  uint64_t carry = 0;
  for (int i = 0; i < n.size; ++i) {
    uint64_t t = static_cast<uint64_t>(n.limb[i]) * factor + carry;
    n.limb[i] = static_cast<uint32_t>(t);
    carry = t >> 32;
  }
  if (carry) n.limb[n.size++] = static_cast<uint32_t>(carry);
}

void big_shift_left(Big& n, int bits) {
  int limbs = bits / 32;
  int rest = bits % 32;
  if (rest) {
    uint32_t carry = 0;
    for (int i = 0; i < n.size; ++i) {
      uint32_t next = n.limb[i] >> (32 - rest);
      n.limb[i] = (n.limb[i] << rest) | carry;
      carry = next;
    }
    if (carry) n.limb[n.size++] = carry;
  }
  if (limbs && n.size) {
    std::memmove(n.limb + limbs, n.limb, static_cast<size_t>(n.size) * sizeof(uint32_t));
    std::memset(n.limb, 0, static_cast<size_t>(limbs) * sizeof(uint32_t));
    n.size += limbs;
  }
}

bool big_bit(const Big& n, int bit) {
  int limb = bit / 32;
  return limb < n.size && ((n.limb[limb] >> (bit % 32)) & 1u);
}

// n = floor(n / 2^bits).
void big_shift_right(Big& n, int bits) {
  int limbs = bits / 32;
  int rest = bits % 32;
  if (limbs >= n.size) {
    n.size = 0;
    return;
  }
  std::memmove(n.limb, n.limb + limbs, static_cast<size_t>(n.size - limbs) * sizeof(uint32_t));
  n.size -= limbs;
  if (rest) {
    for (int i = 0; i < n.size; ++i) {
      uint32_t high = i + 1 < n.size ? n.limb[i + 1] << (32 - rest) : 0;
      n.limb[i] = (n.limb[i] >> rest) | high;
    }
  }
  n.trim();
}

void big_add_one(Big& n) {
  for (int i = 0; i < n.size; ++i) {
    if (++n.limb[i] != 0) return;
  }
  n.limb[n.size++] = 1;
}

// Decimal digits of n (consumed), none for zero.
void big_to_decimal(Big& n, Digits* out) {
  n.trim();
  char reversed[Digits::kCapacity];
  int count = 0;
  while (n.size > 0) {
    uint64_t remainder = 0;
    for (int i = n.size; i-- > 0;) {
      uint64_t t = (remainder << 32) | n.limb[i];
      n.limb[i] = static_cast<uint32_t>(t / 1000000000u);
      remainder = t % 1000000000u;
    }
    n.trim();
    for (int k = 0; k < 9; ++k) {
      if (n.size == 0 && remainder == 0) break;
      reversed[count++] = static_cast<char>('0' + remainder % 10);
      remainder /= 10;
    }
  }
  for (int i = 0; i < count; ++i) out->c[i] = reversed[count - 1 - i];
  out->n = count;
}

__extension__ typedef unsigned __int128 U128;  // the compiler's 128-bit integer

// Decimal digits of a 128-bit value, none for zero.
void u128_to_decimal(U128 v, Digits* out) {
  char reversed[40];
  int count = 0;
  if (static_cast<uint64_t>(v) == v) {
    // The common case in 64 bits: a 128-bit division is a library call.
    for (uint64_t small = static_cast<uint64_t>(v); small; small /= 10)
      reversed[count++] = static_cast<char>('0' + static_cast<int>(small % 10));
    v = 0;
  }
  while (v) {
    reversed[count++] = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  }
  for (int i = 0; i < count; ++i) out->c[i] = reversed[count - 1 - i];
  out->n = count;
}

// Fixed-point conversion of a finite magnitude with d decimals: the digits
// of round(magnitude x 10^d) (half away from zero; truncated with
// truncate) and the point position.
void fixed_digits(double magnitude, int d, Digits* digits, int* point, bool truncate = false) {
  int exponent = 0;
  double fraction = std::frexp(magnitude, &exponent);  // magnitude = fraction x 2^exponent
  uint64_t mantissa = static_cast<uint64_t>(std::ldexp(fraction, 53));
  int e = exponent - 53;
  if (d <= 19 && e < 0 && e > -128) {
    // Common values: mantissa x 10^d stays below 2^117, so 128 bits hold
    // every step exactly.
    U128 n = mantissa;
    for (int i = 0; i < d; ++i) n *= 10;
    int shift = -e;
    bool round_up = !truncate && ((n >> (shift - 1)) & 1);
    n = shift < 128 ? n >> shift : 0;
    if (round_up) ++n;
    u128_to_decimal(n, digits);
  } else {
    Big n;
    n.limb[0] = static_cast<uint32_t>(mantissa);
    n.limb[1] = static_cast<uint32_t>(mantissa >> 32);
    n.size = 2;
    n.trim();
    for (int i = 0; i < d; ++i) big_mul_small(n, 10);
    if (e >= 0) {
      big_shift_left(n, e);
    } else {
      bool round_up = !truncate && big_bit(n, -e - 1);
      big_shift_right(n, -e);
      if (round_up) big_add_one(n);
    }
    big_to_decimal(n, digits);
  }
  *point = digits->n - d;
}

// Rounds an integer's digits (half away from zero) to kSignificant
// significant digits, the rest becoming zeros. A digit string already this
// short is left alone.
void round_significant(Digits* digits) {
  if (digits->n <= kSignificant) return;
  bool up = digits->c[kSignificant] >= '5';
  int zeros = digits->n - kSignificant;
  digits->n = kSignificant;
  for (int i = digits->n; up && i-- > 0;) {
    char& c = digits->c[i];
    up = c == '9';
    c = up ? '0' : static_cast<char>(c + 1);
  }
  if (up) {
    digits->insert_zeros_front(1);
    digits->c[0] = '1';
  }
  std::memset(digits->c + digits->n, '0', static_cast<size_t>(zeros));
  digits->n += zeros;
}

void put_hash(bool negative, char* text) { std::strcpy(text, negative ? "-#" : "#"); }

// Writes the number whose digits, with the point p digits from their start
// and d decimals asked for, are given: leading zeros, grouping, the point
// and the decimals by the format.
char* lay_out(bool negative, Digits& digits, int p, int d, NumberFormat format, char* text) {
  if (d + p + 2 > kMaxDigitsAndMarks) {
    put_hash(negative, text);
    return text;
  }
  if (p < 0) {
    digits.insert_zeros_front(-p);
    p = 0;
  }
  if (format & FMTNUM_LEADING_ZEROS) {
    int field = static_cast<int>((format & FMTNUM_FIELD_MASK) >> FMTNUM_FIELD_SHIFT);
    int n = field + 1 - p;
    if (n > 0) {
      digits.insert_zeros_front(n);
      p += n;
    }
  }

  char thousands = fmtnum_thousands_char(format);
  char point = fmtnum_decimal_char(format);
  // A sign, p digits with a separator per three, a point and d decimals:
  // within 2 x kMaxDigitsAndMarks.
  char out[2 * kMaxDigitsAndMarks];
  int length = 0;
  if (negative) out[length++] = '-';
  bool integer_written = false;
  if (digits.n == 0) {
    out[length++] = '0';
    integer_written = true;
  } else if (p > 0) {
    bool group = (format & FMTNUM_GROUP) && thousands != 0;
    int first = p % 3 == 0 ? 3 : p % 3;
    for (int i = 0; i < p; ++i) {
      if (group && i > 0 && (i - first) % 3 == 0) out[length++] = thousands;
      out[length++] = digits.c[i];
    }
    integer_written = true;
  }
  if (d >= 1) {
    const char* decimals = digits.c + p;
    int count = std::max(0, std::min(d, digits.n - p));
    if (!(format & FMTNUM_KEEP_ZEROS)) {
      while (count > 0 && decimals[count - 1] == '0') --count;
    }
    if (count > 0) {
      if (point != 0) out[length++] = point;
      std::memcpy(out + length, decimals, static_cast<size_t>(count));
      length += count;
    } else if (!integer_written) {
      out[length++] = '0';
    }
  } else if (!integer_written) {
    out[length++] = '0';
  }
  // No negative zero: a "-" followed only by zeros and separators goes.
  int start = 0;
  if (negative) {
    bool all_zero = true;
    for (int i = 1; i < length && all_zero; ++i) {
      char c = out[i];
      all_zero = c == '0' || (c == thousands && c != 0) || (c == point && c != 0);
    }
    if (all_zero) start = 1;
  }
  if (length - start >= FMTNUM_TEXT_SIZE) {
    put_hash(negative, text);
    return text;
  }
  std::memcpy(text, out + start, static_cast<size_t>(length - start));
  text[length - start] = 0;
  return text;
}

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
  double magnitude = std::fabs(value);
  // A whole number in the integers' range has the integer's text (a
  // negative zero loses its sign either way), found without the exact
  // expansion of the double.
  if (magnitude < 2147483648.0 && value == std::trunc(value)) {
    return fmtnum_format_integer(static_cast<int32_t>(value), format, text);
  }
  int d = (format & FMTNUM_FIXED) ? static_cast<int>(format & FMTNUM_DECIMALS_MASK) : 0;
  Digits digits;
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
    p = digits.n;
  }
  return lay_out(negative, digits, p, d, format, text);
}

char* fmtnum_format_integer(int32_t value, NumberFormat format, char* text) {
  // The same text as the value formatted as a real: the digits of the
  // magnitude followed by d zero decimals (none at all for 0), at most 10
  // integer digits, so only the decimals are ever cut to 15 digits.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  if (format == FMTNUM_DEFAULT_INTEGER || format == FMTNUM_DEFAULT_REAL) {
    char room[FMTNUM_TEXT_SIZE];
    size_t length;
    const char* digits = fmtnum_default_integer_text(value, room, &length);
    std::memcpy(text, digits, length + 1);
    return text;
  }
  int d = (format & FMTNUM_FIXED) ? static_cast<int>(format & FMTNUM_DECIMALS_MASK) : 0;
  Digits digits;
  char reversed[10];
  int count = 0;
  for (uint32_t m = magnitude; m; m /= 10) reversed[count++] = static_cast<char>('0' + m % 10);
  if (count > 0 && count + d > kSignificant) d = kSignificant - count;
  for (int i = 0; i < count; ++i) digits.c[i] = reversed[count - 1 - i];
  if (count > 0) std::memset(digits.c + count, '0', static_cast<size_t>(d));
  digits.n = count > 0 ? count + d : 0;
  return lay_out(value < 0, digits, count > 0 ? count : -d, d, format, text);
}

const char* fmtnum_default_integer_text(int32_t value, char* room, size_t* length) {
  // Plain digits after an optional sign: what the layout of
  // fmtnum_format_integer makes of the default formats (the default real's
  // decimals are all zeros here, and it drops them with its point), written
  // backwards from the end of the room.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  char* const end = room + FMTNUM_TEXT_SIZE - 1;
  char* at = end;
  *at = 0;
  do {
    *--at = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  if (value < 0) *--at = '-';
  *length = static_cast<size_t>(end - at);
  return at;
}

const char* fmtnum_default_real_text(double value, char* room, size_t* length) {
  // A whole number in the integers' range has the integer's text, as in
  // fmtnum_format_real (a negative zero included; a non-number and an
  // infinity fail the range test; inside it the conversion truncates as
  // std::trunc does).
  if (std::fabs(value) < 2147483648.0) {
    const auto whole = static_cast<int32_t>(value);
    if (static_cast<double>(whole) == value) return fmtnum_default_integer_text(whole, room, length);
  }
  fmtnum_format_real(value, FMTNUM_DEFAULT_REAL, room);
  *length = std::strlen(room);
  return room;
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
