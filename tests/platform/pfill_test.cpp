#include "platform/pfill.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Every length the word paths split on (and some either side of each
// boundary), at every offset within a word: exactly the asked bytes change,
// the guard bytes around them keep their values.
TEST(PfillTest, FillsAndCopiesExactlyTheirBytes) {
  constexpr size_t kGuard = 24;
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 40; ++n) lengths.push_back(n);
  for (size_t n : {63u, 64u, 65u, 127u, 254u, 255u}) lengths.push_back(n);
  for (size_t n : lengths) {
    for (size_t offset = 0; offset < 8; ++offset) {
      SCOPED_TRACE("length " + std::to_string(n) + " offset " + std::to_string(offset));
      std::vector<uint8_t> buffer(n + 2 * kGuard, 0xA5);
      std::vector<uint8_t> expected = buffer;
      uint8_t* at = buffer.data() + kGuard - 8 + offset;
      for (size_t k = 0; k < n; ++k) expected[kGuard - 8 + offset + k] = 0x3C;
      pfill_bytes(at, 0x3C, n);
      EXPECT_EQ(buffer, expected);

      std::vector<uint8_t> source(n + 8);
      for (size_t k = 0; k < source.size(); ++k) source[k] = static_cast<uint8_t>(k * 7 + 1);
      const uint8_t* from = source.data() + (7 - offset);
      for (size_t k = 0; k < n; ++k) expected[kGuard - 8 + offset + k] = from[k];
      pfill_copy(at, from, n);
      EXPECT_EQ(buffer, expected);
    }
  }
}

}  // namespace
