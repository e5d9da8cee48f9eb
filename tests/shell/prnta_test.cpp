// The text lines that property dialogs print: the listing keeps them in
// order with their indents and fonts.
#include "shell/prnta.h"

#include <gtest/gtest.h>

#include "flowline/hooks.h"
#include "shell/hookfill.h"

namespace {

TEST(PrntaListing, LinesAndAHeadingReadBackInOrder) {
  prnta_listing_clear();
  prnta_print_bold_line("Decision Options", 0);
  prnta_print_line("Branching: Sequentially", 10);
  prnta_print_line(nullptr, 10);
  struct Case {
    const char* text;
    int32_t indent;
    int32_t font;
  } cases[] = {{"Decision Options", 0, PRNTA_FONT_OPTIONS_BOLD},
               {"Branching: Sequentially", 10, PRNTA_FONT_OPTIONS},
               {"", 10, PRNTA_FONT_OPTIONS}};
  ASSERT_EQ(prnta_listing_count(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    PrntaLine line{};
    ASSERT_TRUE(prnta_listing_line(i, &line)) << i;
    EXPECT_STREQ(line.text, cases[i].text) << i;
    EXPECT_EQ(line.indent, cases[i].indent) << i;
    EXPECT_EQ(line.font, cases[i].font) << i;
  }
  PrntaLine untouched{"x", 7, 7};
  EXPECT_FALSE(prnta_listing_line(3, &untouched));
  EXPECT_FALSE(prnta_listing_line(-1, &untouched));
  EXPECT_STREQ(untouched.text, "x");
  prnta_listing_clear();
  EXPECT_EQ(prnta_listing_count(), 0);
  EXPECT_FALSE(prnta_listing_line(0, &untouched));
}

TEST(PrntaListing, DialogsReachItThroughTheirHookTable) {
  hookfill_upper();
  prnta_listing_clear();
  upper_hooks.prnta_print_bold_line("Wait Options", 0);
  upper_hooks.prnta_print_line("Time Limit: 2", 12);
  PrntaLine line{};
  ASSERT_EQ(prnta_listing_count(), 2);
  ASSERT_TRUE(prnta_listing_line(0, &line));
  EXPECT_STREQ(line.text, "Wait Options");
  EXPECT_EQ(line.font, PRNTA_FONT_OPTIONS_BOLD);
  ASSERT_TRUE(prnta_listing_line(1, &line));
  EXPECT_STREQ(line.text, "Time Limit: 2");
  EXPECT_EQ(line.indent, 12);
  EXPECT_EQ(line.font, PRNTA_FONT_OPTIONS);
  prnta_listing_clear();
}

}  // namespace
