// Indent clamps of the styled-text editor. Sums are taken in 64 bits so
// that no pixel value of a stored paragraph can overflow them.
#include "editors/ed.h"

#include <algorithm>

namespace {
int32_t narrow(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
}  // namespace

int32_t ed_clamp_first_indent(int32_t left, int32_t right, int32_t first, int32_t edge, int32_t) {
  int64_t v = std::min<int64_t>(first, int64_t{right} - left - 20);
  return narrow(std::max<int64_t>(v, int64_t{edge} - left));
}

int32_t ed_clamp_left_margin(int32_t left, int32_t right, int32_t first, int32_t edge, int32_t width) {
  int64_t bound = std::max<int64_t>(0, int64_t{right} - std::max(first, 0) - 20);
  int64_t v = std::min<int64_t>(left, bound);
  v = std::max<int64_t>(v, int64_t{edge} - std::min(first, 0));
  return narrow(std::min<int64_t>(v, width));
}

int32_t ed_clamp_right_margin(int32_t left, int32_t right, int32_t first, int32_t edge, int32_t width) {
  int64_t v = std::max<int64_t>({int64_t{left} + std::max(first, 0) + 20, right, edge});
  return narrow(std::min<int64_t>(v, width));
}
