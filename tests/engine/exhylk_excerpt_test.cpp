// The excerpt of text around a match that GetTextContaining and the find
// window show: its width, whole words, never cut into the match.
#include <gtest/gtest.h>

#include <string>

#include "engine/exhylk.h"

namespace {

struct ExcerptCase {
  const char* text;
  int32_t first, last, width;
  const char* excerpt;
  int32_t offset;
};

TEST(ExhylkExcerpt, CutsToWholeWordsAroundTheMatch) {
  const ExcerptCase cases[] = {
      {"the quick brown fox jumps over the lazy dog", 16, 18, 30, "quick brown fox jumps over", 12},
      {"fox", 0, 2, 30, "fox", 0},
      {"one\rtwo\nfox three", 8, 10, 30, "one two fox three", 8},
      {"a verylongwordbefore fox", 21, 23, 10, "fox", 0},
      {"fox", 0, 2, 1, "", 0},          // no room at all
      {"foxes", 0, 4, 3, "fo", 0},      // a match wider than the room is cut to it
      {"", 0, 0, 30, "", 0},
  };
  for (const ExcerptCase& c : cases) {
    int32_t offset = -1;
    const std::string out = exhylk_excerpt(c.text, c.first, c.last, c.width, &offset);
    EXPECT_EQ(out, c.excerpt) << c.text << " width " << c.width;
    EXPECT_EQ(offset, c.offset) << c.text;
    EXPECT_LE(static_cast<int32_t>(out.size()), std::max(c.width - 1, 0));
  }
}

TEST(ExhylkExcerpt, ExtremeWidthsAndPositionsStayInsideTheText) {
  const std::string text = "alpha beta gamma";
  const int32_t widths[] = {INT32_MIN, -1, 0, 2, INT32_MAX};
  const int32_t places[] = {INT32_MIN, -5, 0, 15, 16, INT32_MAX};
  for (int32_t width : widths) {
    for (int32_t first : places) {
      for (int32_t last : places) {
        int32_t offset = 0;
        const std::string out = exhylk_excerpt(text, first, last, width, &offset);
        EXPECT_LE(out.size(), text.size());
        EXPECT_GE(offset, 0);
        EXPECT_LE(static_cast<size_t>(offset), out.size() + 1);
      }
    }
  }
}

TEST(ExhylkConsider, TheRecordsCodesMapToTheSearchsCodes) {
  EXPECT_EQ(exhylk_consider_of_link(0), 2) << "words and keywords";
  EXPECT_EQ(exhylk_consider_of_link(1), 1) << "keywords";
  EXPECT_EQ(exhylk_consider_of_link(2), 0) << "words";
}

}  // namespace
