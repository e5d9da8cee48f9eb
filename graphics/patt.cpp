// Fill patterns, read from the compiled-in RCDATA resource 1000.
#include "graphics/patt.h"

#include <cstring>

#include "platform/pres.h"

namespace {

// Looks patterns up in one table of 8-byte entries, by number or by content, and both ways reach
// it through the same size-checked resource lookup.
constexpr uint16_t kResTypeRcData = 10;
constexpr uint16_t kPatternResource = 1000;

const uint8_t* patterns() {
  size_t size = 0;
  const uint8_t* data = pres_find_resource(kResTypeRcData, kPatternResource, &size);
  return data && size >= PATT_COUNT * 8 ? data : nullptr;
}

}  // namespace

bool patt_get_pattern(int32_t entry, uint8_t out[8]) {
  const uint8_t* all = patterns();
  if (!all || entry < 0 || entry >= PATT_COUNT) return false;
  std::memcpy(out, all + entry * 8, 8);
  return true;
}

int32_t patt_find_pattern(const uint8_t pattern[8]) {
  const uint8_t* all = patterns();
  if (!all) return 0;
  // Of two equal entries the higher number wins, and adding 1 keeps 0 free to mean no match.
  for (int32_t entry = PATT_COUNT - 1; entry >= 1; --entry) {
    if (std::memcmp(all + entry * 8, pattern, 8) == 0) return entry + 1;
  }
  return 0;
}
