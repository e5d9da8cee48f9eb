/*
 * Keeps three separators in static buffers; the first getter call fills in the US defaults if
 * nothing was set before.
 */
#include "platform/pintl.h"

#include <cstring>

namespace {

// A setting keeps at most this many characters; WIN.INI values are short.
constexpr size_t kMaxSetting = 7;

struct Separator {
  char chars[kMaxSetting + 2];
  // A decimal of "," is stored as ",."; longer values are cut to 7 characters so the US character
  // and terminator still fit.
  void set(const char* value, char us) {
    size_t n = value ? std::strlen(value) : 0;
    if (n > kMaxSetting) n = kMaxSetting;
    if (n) std::memcpy(chars, value, n);
    chars[n] = us;
    chars[n + 1] = 0;
  }
};

Separator g_decimal, g_thousands, g_list;
bool g_ready = false;

void ensure() {
  if (!g_ready) pintl_reset();
}

}  // namespace

// Null or empty becomes the US character, so the first character is never the terminator.
void pintl_set_separators(const char* decimal, const char* thousands, const char* list) {
  g_decimal.set(decimal && *decimal ? decimal : ".", '.');
  g_thousands.set(thousands && *thousands ? thousands : ",", ',');
  g_list.set(list && *list ? list : ",", ',');
  g_ready = true;
}

void pintl_reset() { pintl_set_separators(".", ",", ","); }

char pintl_decimal_char() { ensure(); return g_decimal.chars[0]; }
char pintl_thousands_char() { ensure(); return g_thousands.chars[0]; }
char pintl_list_char() { ensure(); return g_list.chars[0]; }
// The pointer stays valid, but a later set changes the text behind it.
const char* pintl_decimal_chars() { ensure(); return g_decimal.chars; }
const char* pintl_thousands_chars() { ensure(); return g_thousands.chars; }
const char* pintl_list_chars() { ensure(); return g_list.chars; }
