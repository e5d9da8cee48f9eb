// Windows-1252 <-> UTF-8 and the fixed Windows-1252 case tables.
#include "platform/pcp1252.h"

#include <cstdint>

namespace {

// Unicode of bytes 0x80-0x9F; the rest of the code page is Latin-1.
constexpr uint16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

char from_code_point(uint32_t cp) {
  // ASCII and 0xA0 to 0xFF have the same number in both. The rest is looked up backwards in kHigh:
  // U+20AC sits at index 0 and gives 0x80. U+0081 is in the table as itself, but U+0080 is not and
  // becomes '?'.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
  for (int i = 0; i < 32; ++i) {
    if (kHigh[i] == cp) return static_cast<char>(0x80 + i);
  }
  return '?';
}

void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    // Three bytes are enough, since the largest value in kHigh is 0x2122. The euro sign, 0x20AC,
    // becomes E2 82 AC.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::string pcp1252_to_utf8(std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size());
  for (char ch : ansi) {
    auto c = static_cast<unsigned char>(ch);
    append_utf8(out, c >= 0x80 && c < 0xA0 ? kHigh[c - 0x80] : c);
  }
  return out;
}

std::string pcp1252_from_utf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    auto c = static_cast<unsigned char>(utf8[i]);
    size_t extra = 0;
    uint32_t cp = 0;
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      out += '?';  // a stray continuation byte or an invalid lead byte
      ++i;
      continue;
    }
    size_t j = 1;
    for (; j <= extra && i + j < utf8.size(); ++j) {
      auto cc = static_cast<unsigned char>(utf8[i + j]);
      // The byte that breaks a sequence is not consumed: E2 82 41 gives one '?' for the first two
      // bytes, then 'A' is read as a fresh start.
      if ((cc & 0xC0) != 0x80) break;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (j != extra + 1) {
      out += '?';  // truncated sequence: consume what was read
      i += j;
      continue;
    }
    // A well-formed character outside the code page costs one '?', however many bytes it took.
    out += from_code_point(cp);
    i += extra + 1;
  }
  return out;
}

unsigned char pcp1252_upper(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 0x20);
  // 0xF7 is the division sign, not a letter. 0xDF, the sharp s, lies below the range and stays as
  // it is, which is also why 0xFF cannot use the offset: it would land on 0xDF.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 0x20);
  switch (c) {
    case 0x9A: return 0x8A;  // s caron
    case 0x9C: return 0x8C;  // oe
    case 0x9E: return 0x8E;  // z caron
    case 0xFF: return 0x9F;  // y diaeresis
    default: return c;
  }
}

unsigned char pcp1252_lower(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 0x20);
  // Mirrors pcp1252_upper: 0xD7 is the multiplication sign, and the range ends before 0xDF.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 0x20);
  switch (c) {
    case 0x8A: return 0x9A;
    case 0x8C: return 0x9C;
    case 0x8E: return 0x9E;
    case 0x9F: return 0xFF;
    default: return c;
  }
}

int pcp1252_compare_nocase_n(const char* a, const char* b, size_t n) {
  if (!a) a = "";
  if (!b) b = "";
  for (size_t i = 0; i < n; ++i) {
    int ca = pcp1252_upper(static_cast<unsigned char>(a[i]));
    int cb = pcp1252_upper(static_cast<unsigned char>(b[i]));
    // Orders by upper-case byte values, so '_' (0x5F) comes after every ASCII letter. When one
    // text ends first, its 0 differs from the other's byte, and the loop stops before reading past
    // the end.
    if (ca != cb) return ca - cb;
    if (ca == 0) return 0;
  }
  return 0;
}

// With SIZE_MAX as the limit, only a difference or the terminators end the comparison.
int pcp1252_compare_nocase(const char* a, const char* b) { return pcp1252_compare_nocase_n(a, b, SIZE_MAX); }

bool pcp1252_equal_nocase(std::string_view a, std::string_view b) {
  // Case mapping is byte for byte, so texts of unequal length cannot match. Zero bytes inside a
  // view are compared like others, unlike in the functions above.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (pcp1252_upper(static_cast<unsigned char>(a[i])) != pcp1252_upper(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}
