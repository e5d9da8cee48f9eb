// Dialog-font metrics: fixed base units and estimated text widths.
#include "platform/ptext.h"

#include <cstring>

namespace {
// The dialog font's letters average about 5.5 pixels; the base unit rounds
// that average up, as the system does.
constexpr int32_t kBaseUnitX = 6;
constexpr int32_t kBaseUnitY = 13;
constexpr int32_t kHalfPixelsPerCharacter = 11;
}  // namespace

PTextBaseUnits ptext_dialog_base_units() { return {kBaseUnitX, kBaseUnitY}; }

int32_t ptext_measure_dialog_text(const char* text, int32_t length) {
  if (!text) return 0;
  size_t n = std::strlen(text);
  if (length >= 0 && static_cast<size_t>(length) < n) n = static_cast<size_t>(length);
  return static_cast<int32_t>((n * kHalfPixelsPerCharacter + 1) / 2);
}
