#include "platform/pfill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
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

// The fills that may write past their bytes: the first n bytes are right
// and nothing from `room` on changes, for every length and room around the
// word sizes; a copy's source is read only as far as it may be.
TEST(PfillTest, FillsAndCopiesOverStayInTheirRoom) {
  constexpr size_t kGuard = 24;
  for (size_t n = 1; n <= 40; ++n) {
    for (size_t room : {n, n + 1, size_t{8}, size_t{15}, size_t{16}, size_t{17}, n + 16, size_t{48}}) {
      if (room < n) continue;
      SCOPED_TRACE("length " + std::to_string(n) + " room " + std::to_string(room));
      std::vector<uint8_t> buffer(room + 2 * kGuard, 0xA5);
      uint8_t* at = buffer.data() + kGuard;
      pfill_bytes_over(at, 0x3C, n, room);
      for (size_t k = 0; k < n; ++k) EXPECT_EQ(at[k], 0x3C) << k;
      for (size_t k = 0; k < kGuard; ++k) {
        EXPECT_EQ(buffer[k], 0xA5);
        EXPECT_EQ(at[room + k], 0xA5);
      }
      std::fill(buffer.begin(), buffer.end(), 0xA5);
      // The source ends where it may be read: a read past it shows under
      // the sanitizer build.
      for (size_t readable : {n, std::max(n, size_t{16}), n + 16}) {
        std::vector<uint8_t> source(readable);
        for (size_t k = 0; k < readable; ++k) source[k] = static_cast<uint8_t>(k * 7 + 1);
        pfill_copy_over(at, source.data(), n, room, readable);
        for (size_t k = 0; k < n; ++k) EXPECT_EQ(at[k], source[k]) << k;
        for (size_t k = 0; k < kGuard; ++k) EXPECT_EQ(at[room + k], 0xA5);
      }
    }
  }
}

}  // namespace
