// The unsupported-function handler and the reading of real literals; see
// evstub.h.
#include "script/evstub.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// Real literals longer than this are read from their first 99 characters.
constexpr size_t kRealTextLimit = 99;

bool evstub_is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

int32_t evstub_unsupported(int32_t, ScriptValue*) { return 0; }

double evstub_text_to_real(const char* text) {
  if (!text) return 0.0;
  size_t length = strnlen(text, kRealTextLimit);
  const char* p = text;
  const char* end = text + length;
  while (p < end && evstub_is_blank(*p)) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  double value = 0.0;
  // from_chars never consults the host locale, so "." is always the point.
  auto result = std::from_chars(p, end, value, std::chars_format::general);
  if (result.ec == std::errc::invalid_argument) return 0.0;
  if (result.ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: infinity or 0, as the standard
    // conversion gives.
    const char* exponent = p;
    while (exponent < result.ptr && *exponent != 'e' && *exponent != 'E') ++exponent;
    bool tiny;
    if (exponent < result.ptr) {
      tiny = exponent + 1 < result.ptr && exponent[1] == '-';
    } else {
      tiny = true;
      for (const char* q = p; q < result.ptr && *q != '.'; ++q) tiny = tiny && *q == '0';
    }
    value = tiny ? 0.0 : HUGE_VAL;
  }
  return negative ? -value : value;
}
