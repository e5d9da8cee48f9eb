// The program's formatted output (see aprintf.h for the conversions).
//
// Invariants: every write goes through Output::put, which never passes
// size - 1 characters, and the buffer is terminated once at the end; the
// format is read one character at a time and never beyond its terminator;
// arguments are only read through arg(), which answers "missing" for an
// index outside the list.
#include "core/aprintf.h"

#include <cstdint>

namespace {

// Widths and argument numbers beyond this are treated as this: no buffer is
// that large, and it keeps the decimal parse from overflowing.
constexpr int kMaxNumber = 1 << 20;

struct Output {
  char* buffer;
  int limit;  // characters that fit before the terminator
  int length = 0;

  bool full() const { return length >= limit; }
  void put(char c) {
    if (length < limit) buffer[length++] = c;
  }
  void put_text(const char* text) {
    for (; *text && !full(); ++text) put(*text);
  }
  void put_repeated(char c, int count) {
    for (int i = 0; i < count && !full(); ++i) put(c);
  }
};

// Digits of value in the given radix (upper-case), most significant first;
// returns how many. 20 places hold any 64-bit value in decimal.
int to_digits(uint64_t value, unsigned radix, char (&digits)[20]) {
  char reversed[20];
  int n = 0;
  do {
    reversed[n++] = "0123456789ABCDEF"[value % radix];
    value /= radix;
  } while (value != 0);
  for (int i = 0; i < n; ++i) digits[i] = reversed[n - 1 - i];
  return n;
}

// A number conversion: sign, prefix, then the fill that brings the digits up
// to the width, then the digits.
void put_number(Output& out, uint64_t magnitude, bool negative, unsigned radix, const char* prefix,
                int width, bool zero_fill) {
  char digits[20];
  int n = to_digits(magnitude, radix, digits);
  if (negative) out.put('-');
  out.put_text(prefix);
  if (width > n) out.put_repeated(zero_fill ? '0' : ' ', width - n);
  for (int i = 0; i < n; ++i) out.put(digits[i]);
}

void put_hex8(Output& out, uint32_t value) {
  for (int shift = 28; shift >= 0; shift -= 4) out.put("0123456789ABCDEF"[(value >> shift) & 0xF]);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads a decimal number at p (none: 0), saturating at kMaxNumber.
int read_number(const char*& p) {
  int value = 0;
  while (is_digit(*p)) {
    if (value < kMaxNumber) value = value * 10 + (*p - '0');
    ++p;
  }
  return value < kMaxNumber ? value : kMaxNumber;
}

struct Args {
  const FmtArg* list;
  int count;

  const FmtArg* arg(int index) const {
    return (list && index >= 0 && index < count) ? &list[index] : nullptr;
  }
  // The argument as a 32-bit word; a string reads as 0.
  static uint32_t word(const FmtArg& a) { return a.kind == FmtArg::Kind::kWord ? a.word : 0; }
};

}  // namespace

int aprintf_vformat(char* buffer, int size, const char* format, const FmtArg* args, int count) {
  if (!buffer || size < 1) return 0;
  Output out{buffer, size - 1};
  const Args in{args, count};
  const char* p = format ? format : "";

  bool positional = false;
  if (p[0] == '%' && p[1] == '$') {
    positional = true;
    p += 2;
  }

  int next = 0;  // 0-based index of the argument the next conversion takes
  while (*p && !out.full()) {
    if (*p != '%') {
      out.put(*p++);
      continue;
    }
    const char* start = p++;  // the '%'

    bool alternate = false, zero_fill = false, has_position = false;
    int position = 0, width = 0;
    if (*p == '#') {
      alternate = true;
      ++p;
    }
    if (*p == '0') {
      zero_fill = true;
      ++p;
    }
    int number = read_number(p);
    if (*p == '$') {
      ++p;
      has_position = true;
      position = number;
      if (*p == '0') {
        zero_fill = true;
        ++p;
      }
      width = read_number(p);
    } else {
      width = number;
    }
    if (*p == 'l' || *p == 'L') ++p;
    const char conversion = *p;

    switch (conversion) {
      case '%': case 'c': case 'C': case 'd': case 'D': case 'u': case 'U': case 'x': case 'X':
      case 's': case 'S': case 'P': case 'k': case 'K': case 'p':
        break;
      default:
        // Not a conversion: the '%' is plain text, and so is what follows it.
        out.put('%');
        p = start + 1;
        continue;
    }
    ++p;  // past the conversion letter

    if (has_position) {
      next = (position > 1 ? position : 1) - 1;
    } else if (positional) {
      next = 1;
    }

    switch (conversion) {
      case '%':
        out.put('%');
        break;
      case 'c':
      case 'C': {
        const FmtArg* a = in.arg(next++);
        // A zero character would end the text early while the count went on.
        char c = a ? static_cast<char>(Args::word(*a) & 0xFF) : 0;
        if (c) out.put(c);
        break;
      }
      case 'd':
      case 'D': {
        const FmtArg* a = in.arg(next++);
        if (!a) break;
        uint32_t w = Args::word(*a);
        bool negative = static_cast<int32_t>(w) < 0;
        put_number(out, negative ? 0u - w : w, negative, 10, "", width, zero_fill);
        break;
      }
      case 'u':
      case 'U': {
        const FmtArg* a = in.arg(next++);
        if (a) put_number(out, Args::word(*a), false, 10, "", width, zero_fill);
        break;
      }
      case 'x':
      case 'X': {
        const FmtArg* a = in.arg(next++);
        if (a) put_number(out, Args::word(*a), false, 16, alternate ? "0x" : "", width, zero_fill);
        break;
      }
      case 's':
      case 'S':
      case 'P': {
        const FmtArg* a = in.arg(next++);
        if (!a) break;
        const char* text = a->kind == FmtArg::Kind::kText ? a->text : nullptr;
        out.put_text(text ? text : "(null)");
        break;
      }
      case 'k':
      case 'K': {
        const FmtArg* a = in.arg(next++);
        if (!a) break;
        // Rounded up in 64 bits: a count near 4 GB must not wrap to 0 K.
        put_number(out, (static_cast<uint64_t>(Args::word(*a)) + 1023) / 1024, false, 10, "", 0, false);
        if (alternate) out.put('K');
        break;
      }
      case 'p': {
        const FmtArg* first = in.arg(next);
        const FmtArg* second = in.arg(next + 1);
        next += 2;
        if (!first || !second) break;
        put_hex8(out, Args::word(*second));
        out.put(':');
        put_hex8(out, Args::word(*first));
        break;
      }
      default:
        break;
    }
  }

  buffer[out.length] = 0;
  return out.length;
}
