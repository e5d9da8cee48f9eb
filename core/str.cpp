// Small string helpers (see str.h).
//
// Invariants: a buffer with a size is only read and written below that
// size, and a string inside such a buffer is measured with a bound, so an
// unterminated buffer is cut at size - 1 rather than overrun. Characters are
// Windows-1252 bytes compared as unsigned values; no host locale is used.
#include "core/str.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/mem32.h"
#include "platform/pintl.h"
#include "platform/pres.h"

namespace {

// String-table text that ends a shortened string.
constexpr int kEllipsisId = 6710;
// Longest ellipsis text used; the rest of a longer one is ignored.
constexpr int kMaxEllipsis = 7;
// str_quote works within this many bytes, whatever size it is given.
constexpr int kMaxQuoteSize = 512;
// str_to_long reads a number only from the first this many characters.
constexpr int kMaxNumberText = 255;

const char* or_empty(const char* s) { return s ? s : ""; }

// Length of the string in a buffer of size (>= 1) bytes, without writing:
// size when the buffer holds no terminator.
size_t read_length(const char* s, int size) {
  const void* zero = std::memchr(s, 0, static_cast<size_t>(size));
  return zero ? static_cast<size_t>(static_cast<const char*>(zero) - s) : static_cast<size_t>(size);
}

// Length of the string in a buffer of size (>= 1) bytes. An unterminated
// buffer is terminated at size - 1 first, so the answer is always below size.
int str_bounded_length(char* s, int size) {
  size_t n = read_length(s, size);
  if (n == static_cast<size_t>(size)) s[--n] = 0;
  return static_cast<int>(n);
}

bool is_blank(char c) { return c == '\t' || c == '\r' || c == '\n' || c == ' '; }
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Value of c as a digit in radices up to 36; 36 or more when it is none.
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 36;
}

// Index of c in set, or -1 (the zero is never in a set).
int index_in(const char* set, char c) {
  if (!c || !set) return -1;
  const char* hit = std::strchr(set, c);
  return hit ? static_cast<int>(hit - set) : -1;
}

// The replacement at index i, or c itself when the replacement set is
// shorter than the character set.
char replacement_at(const char* replacements, int i, char c) {
  if (!replacements) return c;
  size_t n = std::strlen(replacements);
  return static_cast<size_t>(i) < n ? replacements[i] : c;
}

}  // namespace

int str_load_string(char* buffer, int size, int base, int index) {
  if (!buffer || size < 1) return 0;
  uint16_t id = static_cast<uint16_t>(static_cast<uint32_t>(base) + static_cast<uint32_t>(index));
  return str_copy(buffer, pres_find_string(id), size);
}

char* str_append(char* buffer, const char* string, int size) {
  if (!buffer || size < 1) return buffer;
  int length = str_bounded_length(buffer, size);
  str_copy(buffer + length, string, size - length);
  return buffer;
}

char* str_ncopy(char* destination, const char* source, int size) {
  if (!destination || size < 1) return destination;
  int n = str_copy(destination, source, size);
  std::memset(destination + n, 0, static_cast<size_t>(size - n));
  return destination;
}

int str_copy(char* destination, const char* source, int size) {
  if (!destination || size < 1) return 0;
  source = or_empty(source);
  int n = 0;
  while (n < size - 1 && source[n]) {
    destination[n] = source[n];
    ++n;
  }
  destination[n] = 0;
  return n;
}

char* str_copy_to(char* destination, const char* source, int size) {
  if (!destination || size < 1 || destination == source) return destination;
  source = or_empty(source);
  size_t n = 0;
  while (n < static_cast<size_t>(size - 1) && source[n]) ++n;
  std::memmove(destination, source, n);
  destination[n] = 0;
  return destination;
}

bool str_same_first_char(const char* a, const char* b) { return a && b && a[0] && a[0] == b[0]; }

bool str_has_first_char(const char* string, const char* set) {
  return string && index_in(set, string[0]) >= 0;
}

unsigned str_first_byte(const char* string) { return string ? static_cast<unsigned char>(string[0]) : 0; }

MemHandle str_to_hand(const char* string) {
  string = or_empty(string);
  size_t n = std::strlen(string) + 1;
  if (n > static_cast<size_t>(INT32_MAX)) return 0;
  return mem32_new_copy(string, static_cast<int32_t>(n));
}

MemHandle str_new_hand(const void* data, int length) {
  if (length < 0 || (length > 0 && !data)) return 0;
  size_t n = static_cast<size_t>(length);
  MemHandle block = pmem_alloc(n + 1, PMEM_MOVABLE);
  if (!block) return 0;
  char* bytes = static_cast<char*>(pmem_address(block));
  if (n) std::memcpy(bytes, data, n);
  bytes[n] = 0;
  return block;
}

char* str_quote(char* string, int size) {
  if (!string || size < 1) return string;
  size = std::min(size, kMaxQuoteSize);
  int length = str_bounded_length(string, size);
  const std::string source(string, static_cast<size_t>(length));

  // Room for the text between the quotes: size less two quotes and the zero.
  const int room = size - 3;
  if (room < 0) {
    string[0] = 0;
    return string;
  }
  std::string body;
  for (char c : source) {
    int need = (c == '"' || c == '\\') ? 2 : 1;
    if (static_cast<int>(body.size()) + need > room) break;
    if (need == 2) body += '\\';
    body += c;
  }
  string[0] = '"';
  std::memcpy(string + 1, body.data(), body.size());
  string[body.size() + 1] = '"';
  string[body.size() + 2] = 0;
  return string;
}

char* str_escape(char* string, int size, const char* characters, const char* replacements, int* count,
                 bool quote) {
  if (!string) {
    if (count) *count = 0;
    return string;
  }
  if (count) {
    // Only reads: a size, when given, bounds the string without terminating it.
    size_t length = size > 0 ? read_length(string, size) : std::strlen(string);
    int added = 0;
    for (size_t i = 0; i < length; ++i) added += index_in(characters, string[i]) >= 0 ? 1 : 0;
    *count = added + (quote ? 2 : 0);
    return string;
  }
  if (size < 1) return string;
  int length = str_bounded_length(string, size);
  const std::string source(string, static_cast<size_t>(length));

  const int room = size - 1;
  std::string out;
  for (char c : source) {
    int i = index_in(characters, c);
    int need = i >= 0 ? 2 : 1;
    if (static_cast<int>(out.size()) + need > room) break;
    if (i >= 0) {
      out += '\\';
      out += replacement_at(replacements, i, c);
    } else {
      out += c;
    }
  }
  if (quote && static_cast<int>(out.size()) + 2 <= room) out = '"' + out + '"';
  std::memcpy(string, out.data(), out.size());
  string[out.size()] = 0;
  return string;
}

char* str_unescape(char* string, const char* characters, const char* replacements, bool quote) {
  if (!string) return string;
  size_t length = std::strlen(string);
  size_t read = 0, write = 0;
  if (quote && length > 0 && string[0] == '"') read = 1;
  while (read < length) {
    char c = string[read];
    if (quote && c == '"' && read == length - 1) break;  // the closing quote
    int i = c == '\\' ? index_in(characters, string[read + 1]) : -1;
    if (i >= 0) {
      string[write++] = replacement_at(replacements, i, string[read + 1]);
      read += 2;
    } else {
      string[write++] = c;
      ++read;
    }
  }
  string[write] = 0;
  return string;
}

int str_compare_n(const char* a, const char* b, int n) {
  a = or_empty(a);
  b = or_empty(b);
  for (int i = 0; i < n; ++i) {
    int ca = static_cast<unsigned char>(a[i]);
    int cb = static_cast<unsigned char>(b[i]);
    if (ca != cb) return ca - cb;
    if (!ca) break;
  }
  return 0;
}

int32_t str_to_int(const char* string) {
  const char* p = or_empty(string);
  while (is_blank(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  uint32_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) value = value * 10u + static_cast<uint32_t>(*p - '0');
  return static_cast<int32_t>(negative ? 0u - value : value);
}

int32_t str_to_long(const char* string, const char** end, int radix) {
  const char* s = or_empty(string);
  if (end) *end = string;
  if (radix < 0 || radix == 1 || radix > 36) return 0;

  // Only the first kMaxNumberText characters take part; at() reads the zero
  // for everything after them.
  auto at = [s](int i) { return i < kMaxNumberText ? s[i] : '\0'; };
  int i = 0;
  while (is_space(at(i))) ++i;
  bool negative = false;
  if (at(i) == '+' || at(i) == '-') negative = at(i++) == '-';

  // "0x" counts as a prefix only when a hexadecimal digit follows it;
  // otherwise the number is the "0".
  if ((radix == 0 || radix == 16) && at(i) == '0' && (at(i + 1) == 'x' || at(i + 1) == 'X') &&
      digit_value(at(i + 2)) < 16) {
    i += 2;
    radix = 16;
  } else if (radix == 0) {
    radix = at(i) == '0' ? 8 : 10;
  }

  // Saturation bound of the magnitude: 2^31 for a negative number.
  const uint32_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
  uint32_t magnitude = 0;
  bool overflow = false;
  int first_digit = i;
  for (int d; (d = digit_value(at(i))) < radix; ++i) {
    if (overflow) continue;
    uint32_t u = static_cast<uint32_t>(d);
    if (magnitude > (limit - u) / static_cast<uint32_t>(radix)) {
      overflow = true;
      magnitude = limit;
    } else {
      magnitude = magnitude * static_cast<uint32_t>(radix) + u;
    }
  }
  if (i == first_digit) return 0;  // no digits: nothing was read
  if (end) *end = s + i;
  return static_cast<int32_t>(negative ? 0u - magnitude : magnitude);
}

const char* str_next_line_int(const char* string, int32_t* value) {
  const char* line_feed = string ? std::strchr(string, '\n') : nullptr;
  if (!line_feed) return nullptr;
  const char* p = line_feed + 1;
  const char* end = p;
  int32_t number = str_to_long(p, &end, 10);
  if (value) *value = number;
  if (*end == ' ' || *end == '\t') ++end;
  return end;
}

char* str_strip_thousands(char* string) {
  if (!string) return string;
  const char* thousands = pintl_thousands_chars();
  // The decimal setting is the decimal set less its final US '.'.
  const std::string decimal_setting = [] {
    std::string d = pintl_decimal_chars();
    if (!d.empty()) d.pop_back();
    return d;
  }();
  char* write = string;
  for (const char* read = string; *read; ++read) {
    bool strip = index_in(thousands, *read) >= 0 && decimal_setting.find(*read) == std::string::npos;
    if (!strip) *write++ = *read;
  }
  *write = 0;
  return string;
}

char* str_normalize_number(char* buffer, int size, const char* string) {
  if (!buffer || size < 1) return buffer;
  const char* decimal = pintl_decimal_chars();
  int n = 0;
  for (const char* p = or_empty(string); *p && n < size - 1; ++p) {
    char c = *p;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-') {
      buffer[n++] = c;
    } else if (c == '.' || index_in(decimal, c) >= 0) {
      buffer[n++] = '.';
    }
  }
  buffer[n] = 0;
  return buffer;
}

char* str_cr_to_crlf(char* string, int size) {
  if (!string || size < 1) return string;
  int length = str_bounded_length(string, size);
  for (int i = 0; i < length; ++i) {
    if (string[i] != '\r' || string[i + 1] == '\n') continue;
    if (length + 1 > size - 1) break;  // no room for one more character
    std::memmove(string + i + 2, string + i + 1, static_cast<size_t>(length - i));  // with the zero
    string[i + 1] = '\n';
    ++length;
    ++i;
  }
  return string;
}

char* str_crlf_to_cr(char* string) {
  if (!string) return string;
  char* write = string;
  for (const char* read = string; *read; ++read) {
    *write++ = *read;
    if (read[0] == '\r' && read[1] == '\n') ++read;
  }
  *write = 0;
  return string;
}

int str_count_lines(const char* string) {
  int n = 0;
  for (const char* p = or_empty(string); *p; ++p) n += *p == '\r' ? 1 : 0;
  return n;
}

char* str_replace_char(char* string, char old_char, char new_char) {
  if (!string || !old_char) return string;
  for (char* p = string; *p; ++p) {
    if (*p != old_char) continue;
    *p = new_char;
    if (!new_char) break;
  }
  return string;
}

char* str_truncate_ellipsis(char* string, int length) {
  if (!string) return string;
  static char ellipsis[kMaxEllipsis + 1];
  static const int ellipsis_length = str_load_string(ellipsis, kMaxEllipsis + 1, kEllipsisId, 0);

  length = std::max(length, 0);
  if (std::strlen(string) <= static_cast<size_t>(length)) return string;
  // A length shorter than the ellipsis keeps only its first characters.
  int keep = std::max(length - ellipsis_length, 0);
  std::memcpy(string + keep, ellipsis, static_cast<size_t>(length - keep));
  string[length] = 0;
  return string;
}

char* str_insert(char* string, const char* text, int start, int end, int size) {
  if (!string || size < 1 || start < 0 || start > end || end > size) return nullptr;
  text = or_empty(text);
  int length = str_bounded_length(string, size);
  if (start > length) return nullptr;
  int tail = end >= length ? length : end + 1;  // first character kept after the range
  size_t text_length = std::strlen(text);
  size_t result = static_cast<size_t>(start) + text_length + static_cast<size_t>(length - tail);
  if (result + 1 > static_cast<size_t>(size)) return nullptr;
  std::memmove(string + start + text_length, string + tail, static_cast<size_t>(length - tail) + 1);
  std::memcpy(string + start, text, text_length);
  return string;
}
