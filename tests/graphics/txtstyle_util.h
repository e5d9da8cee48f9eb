// A stored text-style table as the other platform writes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace txtstyletest {

using Bytes = std::vector<uint8_t>;

// The low byte comes first, and the cast to int16_t makes the result signed, so the bytes FF FF
// read as -1.
inline int16_t at16(const Bytes& b, size_t at) { return static_cast<int16_t>(b[at] | (b[at + 1] << 8)); }
inline int32_t at32(const Bytes& b, size_t at) {
  return static_cast<int32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24));
}

// The bytes the other platform writes for a record of this platform.
inline Bytes other_platform(const Bytes& mine) {
  Bytes b = mine;
  auto s16 = [&](size_t at) { std::swap(b[at], b[at + 1]); };
  auto s32 = [&](size_t at) {
    std::swap(b[at], b[at + 3]);
    std::swap(b[at + 1], b[at + 2]);
  };
  // Counts and offsets are read from mine, because the swaps below turn the same fields round in
  // b.
  const int32_t count = at16(mine, 2);
  const int32_t font_at = at32(mine, 6), names = at32(mine, 10), fonts = at32(mine, 14);
  for (size_t at : {0, 2, 4, 18}) s16(at);
  for (size_t at : {6, 10, 14}) s32(at);
  size_t at = 24;
  for (int32_t i = 0; i < count; ++i) {
    // n sits inside the record, at its byte 30, and sets the record's length: 84 bytes and one
    // word per unit of n, so n = 3 puts the next record 90 bytes on.
    const int32_t n = at16(mine, at + 2 + 28);
    s16(at);
    for (size_t k : {0, 4, 8}) s32(at + 2 + k);
    for (size_t k = 12; k <= 38; k += 2) {
      if (k != 16) s16(at + 2 + k);  // bytes 16 and 17 stay
    }
    for (int32_t k = 0; k < n; ++k) s16(at + 84 + 2 * static_cast<size_t>(k));
    at += 84 + 2 * static_cast<size_t>(n);
  }
  if (fonts > 0) {
    // Two words lead the font block and entries of 62 bytes follow, so entry 1 starts at font_at +
    // 66.
    const int32_t n = at16(mine, static_cast<size_t>(font_at));
    s16(static_cast<size_t>(font_at));
    s16(static_cast<size_t>(font_at) + 2);
    const size_t words[] = {0, 2, 4, 6, 12, 14, 16, 18, 20, 22, 26, 32, 34, 36, 38, 40, 42, 44, 46, 50, 52, 54, 56, 58};
    for (int32_t k = 0; k < n; ++k) {
      const size_t e = static_cast<size_t>(font_at) + 4 + 62 * static_cast<size_t>(k);
      s16(e);
      for (size_t w : words) s16(e + 2 + w);
    }
  }
  if (names > 0) {
    // fonts is the byte length of the font block, so the names start right behind it.
    s16(static_cast<size_t>(font_at + fonts));
    s16(static_cast<size_t>(font_at + fonts) + 2);
  }
  return b;
}

}  // namespace txtstyletest
