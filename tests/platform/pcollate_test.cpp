// The fixed collation: alphabetical before case, lower case before upper,
// accents after plain letters, digits and symbols before letters, and
// equality only for identical texts.
#include "platform/pcollate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(PcollateTest, OrdersEnglishTextAlphabeticallyThenByCase) {
  // Each text sorts strictly before the next.
  const std::vector<std::string> ordered = {
      "",        "\t",        " ",      "!",     "-",      "10",      "9",       "a",       "A",
      "\xE1",    "\xC0",      "ab",     "Ab",    "apple",  "Apple",   "apples",  "b",       "Banana",
      "banana2", "co-op",     "coop",   "cote",  "c\xF4te", "C\xF4te", "encyclopaedia", "encyclop\xE6" "dia",
      "resume",  "r\xE9sum\xE9", "R\xE9sum\xE9", "strasse", "stra\xDF" "e", "zebra",   "Zebra",   "\xFE" "orn",
  };
  for (size_t i = 0; i + 1 < ordered.size(); ++i) {
    SCOPED_TRACE("\"" + ordered[i] + "\" < \"" + ordered[i + 1] + "\"");
    EXPECT_LT(pcollate_compare(ordered[i].c_str(), ordered[i + 1].c_str()), 0);
    EXPECT_GT(pcollate_compare(ordered[i + 1].c_str(), ordered[i].c_str()), 0);
  }
}

TEST(PcollateTest, OnlyIdenticalTextsAreEqual) {
  EXPECT_EQ(pcollate_compare("Hello, World", "Hello, World"), 0);
  EXPECT_EQ(pcollate_compare(nullptr, ""), 0);
  EXPECT_NE(pcollate_compare("a", "A"), 0);
  EXPECT_NE(pcollate_compare("\xE6", "ae"), 0);
  EXPECT_NE(pcollate_compare("\xAA" "e", "\xE6"), 0);
  // Every pair of distinct single bytes is ordered one way.
  for (int a = 1; a < 256; ++a) {
    for (int b = 1; b < 256; ++b) {
      char x[2] = {static_cast<char>(a), 0}, y[2] = {static_cast<char>(b), 0};
      int ab = pcollate_compare(x, y), ba = pcollate_compare(y, x);
      ASSERT_EQ(a == b, ab == 0) << a << " " << b;
      ASSERT_EQ(ab < 0, ba > 0) << a << " " << b;
    }
  }
}

}  // namespace
