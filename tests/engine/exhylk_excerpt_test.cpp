// The excerpt of text around a match that GetTextContaining and the find
// window show: its width, whole words, never cut into the match.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>

#include "core/rmfmt.h"
#include "engine/exhylk.h"
#include "engine/exrec.h"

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
    const std::string out = exhylk_make_excerpt(c.text, c.first, c.last, c.width, &offset);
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
        const std::string out = exhylk_make_excerpt(text, first, last, width, &offset);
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

namespace {

// Module 21's state: the found pages and the windows' places travel with
// the records; damaged state answers 5000 and leaves an empty list.
class ExhylkStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(exrec_open(nullptr), 0);
    EngineMessage init{};
    init.type = EX_MSG_INIT;
    init.state = state_;
    ASSERT_EQ(exhylk_module_proc(&init), 0);
    ASSERT_EQ(init.state_length, EXHYLK_STATE_LENGTH);
  }
  void TearDown() override {
    EngineMessage discard{};
    discard.type = EX_MSG_DISCARD;
    exhylk_module_proc(&discard);
    exrec_close();
  }
  int32_t save_and_restore(void (*damage)(uint8_t*)) {
    for (int32_t n = 1; n <= 3; ++n) {
      const FoundEntry e{static_cast<uint32_t>(n), static_cast<uint32_t>(10 + n), 0, n, n + 2, 2};
      exhylk_collect_found(&e, nullptr);
    }
    EngineMessage save{};
    save.type = EX_MSG_SAVE;
    save.state = state_;
    save.state_length = EXHYLK_STATE_LENGTH;
    EXPECT_EQ(exhylk_module_proc(&save), 0);
    if (damage) damage(state_);
    EngineMessage restore{};
    restore.type = EX_MSG_RESTORE;
    restore.state = state_;
    restore.state_length = EXHYLK_STATE_LENGTH;
    return exhylk_module_proc(&restore);
  }
  uint8_t state_[EXHYLK_STATE_LENGTH] = {};
};

TEST_F(ExhylkStateTest, FoundPagesComeBackWithTheRecords) {
  ASSERT_EQ(save_and_restore(nullptr), 0);
  ASSERT_EQ(exhylk_found_count(), 3);
  FoundEntry e{};
  ASSERT_EQ(exhylk_get_found(3, &e), 1);
  // The entry is packed: its fields are read by value.
  const uint32_t page = e.page, icon = e.icon;
  const int32_t last = e.last;
  EXPECT_EQ(page, 3u);
  EXPECT_EQ(icon, 13u);
  EXPECT_EQ(last, 5);
}

TEST_F(ExhylkStateTest, DamagedFoundPagesAnswer5000) {
  using Damage = void (*)(uint8_t*);
  const Damage damages[] = {
      [](uint8_t* s) { rmfmt_put32(s + 48 + 8, 4); },           // count beyond the byte size
      [](uint8_t* s) { rmfmt_put32(s + 48 + 8, 0xFFFFFFFF); },  // a huge count
      [](uint8_t* s) { rmfmt_put32(s + 48 + 4, 21); },          // a size that is no whole entry
      [](uint8_t* s) {                                          // more entries than the record holds
        rmfmt_put32(s + 48 + 4, 22 * 1000);
        rmfmt_put32(s + 48 + 8, 1000);
      },
      [](uint8_t* s) { rmfmt_put16(s + 48 + 12, 0); },  // entries without a record
      [](uint8_t* s) { rmfmt_put32(s + 48 + 18, 7); },  // a highlight flag that is no flag
  };
  for (Damage damage : damages) {
    EXPECT_EQ(save_and_restore(damage), EX_ERR_NO_MODULE);
    EXPECT_EQ(exhylk_found_count(), 0);
    TearDown();
    SetUp();
  }
}

}  // namespace
