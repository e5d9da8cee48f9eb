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
    if (c.digest) {
      EXPECT_EQ(hex, c.digest) << c.text;
    }
  }
  // Bytes after a zero count.
  EXPECT_NE(pdigest_sha256_hex("a\0b", 3), pdigest_sha256_hex("a\0c", 3));
}

}  // namespace
