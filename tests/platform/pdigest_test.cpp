/*
 * Checks pdigest_sha256_hex against fixed SHA-256 digests written as 64 lower-case hex characters.
 * The first test feeds short texts, one of them with a zero byte inside; the second feeds
 * generated bytes whose lengths lie about multiples of 64, then a million letters. The length is
 * passed beside the bytes in each call, so a zero byte is data and ends nothing.
 */
#include "platform/pdigest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PdigestTest, Sha256OfKnownTexts) {
  struct Case {
    std::string text;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string("a\0b", 3), nullptr},
  };
  for (const Case& c : cases) {
    const std::string hex = pdigest_sha256_hex(c.text.data(), c.text.size());
    ASSERT_EQ(hex.size(), 64u);
    // The text with a zero byte inside lists no digest, so here just the 64 characters are
    // checked; the comparison after the loop shows that the byte behind the zero counts.
    if (c.digest) {
      EXPECT_EQ(hex, c.digest) << c.text;
    }
  }
  // Bytes after a zero count.
  EXPECT_NE(pdigest_sha256_hex("a\0b", 3), pdigest_sha256_hex("a\0c", 3));
}

// Lengths about the block's edges, where the padding takes one block or
// two, and a long text of many blocks.
TEST(PdigestTest, Sha256AboutTheBlockEdges) {
  struct Case {
    size_t length;
    const char* digest;
  };
  const Case cases[] = {
      {55, "e7313d333c272e639f790978283f9eb392e843d0f29b7016828bb1daa4aac70b"},
      {56, "4324d65f3c103567f5589c710bc08f8523f929a9272e3af36fc968e52abc6c27"},
      {63, "81c80242132f230c3bd41b3e63bbcff16107339549214a99614ff26664625055"},
      {64, "39e3d7b6b5d075d37d053ad89b24b41bef4f3c29760c84447cab3f3be1882241"},
      {65, "aacca6ff74fdbb296d165a45cecfa04e5127bc008770fbbdd48006f2d2fae95e"},
      {119, "9ce7368e4daf32341631b492e80359dc9f594b48453cd0dd5bf0b19279cc177e"},
      {120, "7836b787757e95e58b3ca5aec90b1b004e8deba1e50e9675af9cabf1a13a04b5"},
  };
  for (const Case& c : cases) {
    std::string bytes;
    // Byte i is 7i + 3 modulo 256: 3, 10, 17 and so on, wrapping from 255 to 6 at i = 37.
    for (size_t i = 0; i < c.length; ++i) bytes += static_cast<char>((i * 7 + 3) & 255);
    EXPECT_EQ(pdigest_sha256_hex(bytes.data(), bytes.size()), c.digest) << c.length;
  }
  const std::string million(1000000, 'a');
  EXPECT_EQ(pdigest_sha256_hex(million.data(), million.size()),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

}  // namespace
