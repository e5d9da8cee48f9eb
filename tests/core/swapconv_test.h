// Building a stored structure twice, as the other platform writes it
// (big-endian, bit fields from the top bit) and as this platform reads it,
// so that a conversion can be checked against the second form.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace swaptest {

using Bytes = std::vector<uint8_t>;

struct Twin {
  Bytes be;  // the other platform's bytes
  Bytes le;  // this platform's bytes

  size_t size() const { return le.size(); }
  void byte(uint8_t b) {
    be.push_back(b);
    le.push_back(b);
  }
  void u16(uint32_t v) {
    be.insert(be.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
    le.insert(le.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
  }
  void u32(uint32_t v) {
    for (int i = 3; i >= 0; --i) be.push_back(static_cast<uint8_t>(v >> (8 * i)));
    for (int i = 0; i < 4; ++i) le.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void real(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    for (int i = 7; i >= 0; --i) be.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    for (int i = 0; i < 8; ++i) le.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  }
  // A 32-bit word of bit fields (width, value) in declaration order: the
  // other platform packs them from the top bit, this one from bit 0.
  void bits(const std::vector<std::pair<int, uint32_t>>& fields) {
    uint32_t top = 0, bottom = 0;
    int used = 0;
    for (auto [width, value] : fields) {
      uint32_t mask = width == 32 ? 0xFFFFFFFFu : (1u << width) - 1;
      top |= (value & mask) << (32 - used - width);
      bottom |= (value & mask) << used;
      used += width;
    }
    for (int i = 3; i >= 0; --i) be.push_back(static_cast<uint8_t>(top >> (8 * i)));
    for (int i = 0; i < 4; ++i) le.push_back(static_cast<uint8_t>(bottom >> (8 * i)));
  }
  void pad_to(size_t n) {
    while (size() < n) byte(0);
  }
  void pad_even() { pad_to((size() + 1) & ~size_t{1}); }
  void append(const Twin& other) {
    be.insert(be.end(), other.be.begin(), other.be.end());
    le.insert(le.end(), other.le.begin(), other.le.end());
  }
};

}  // namespace swaptest
