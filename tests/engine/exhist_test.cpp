// The page history: recording, going back, the limit of 100 pages, and its
// saved state and record, which are checked when restored.
#include "engine/exhist.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/rmfmt.h"
#include "engine/exrec.h"

namespace {

class ExhistTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The records are opened before the module starts, and TearDown() goes the other way: discard
    // first, then close.
    ASSERT_EQ(exrec_open(nullptr), 0);
    message_.type = EX_MSG_INIT;
    message_.state = state_;
    ASSERT_EQ(exhist_module_proc(&message_), 0);
    ASSERT_EQ(message_.state_length, EXHIST_STATE_LENGTH);
  }
  void TearDown() override {
    EngineMessage free{};
    free.type = EX_MSG_DISCARD;
    exhist_module_proc(&free);
    exrec_close();
  }
  void visit(std::initializer_list<NodeId> pages) {
    for (NodeId page : pages) exhist_add_page(page, 0);
  }
  // Saves into state_, lets the caller alter the saved bytes, then restores from the same block
  // and returns the module's answer. A null damage gives a plain round trip.
  int32_t save_and_restore(void (*damage)(uint8_t* state)) {
    EngineMessage save{};
    save.type = EX_MSG_SAVE;
    save.state = state_;
    save.state_length = EXHIST_STATE_LENGTH;
    EXPECT_EQ(exhist_module_proc(&save), 0);
    if (damage) damage(state_);
    EngineMessage restore{};
    restore.type = EX_MSG_RESTORE;
    restore.state = state_;
    restore.state_length = EXHIST_STATE_LENGTH;
    return exhist_module_proc(&restore);
  }
  EngineMessage message_{};
  uint8_t state_[EXHIST_STATE_LENGTH] = {};
};

TEST_F(ExhistTest, GoingBackWalksOlderAndANewPageRecordsAfterTheNewest) {
  visit({10, 11, 12});
  EXPECT_EQ(exhist_back(), 11u);
  EXPECT_EQ(exhist_back(), 10u);
  EXPECT_EQ(exhist_back(), 0u) << "the oldest entry has nothing before it";
  // The cursor is on 10 here, yet 13 goes after 12, giving 10, 11, 12, 13. Nothing is cut off, and
  // the next step back from 13 is 12.
  visit({13});
  EXPECT_EQ(exhist_get_recent(1), 13u);
  EXPECT_EQ(exhist_get_recent(2), 12u) << "entries after the cursor stay";
  EXPECT_EQ(exhist_back(), 12u);
}

TEST_F(ExhistTest, TheSamePageTwiceInARowIsRecordedOnce) {
  // The answer is 1 when the page was recorded and 0 when it was not.
  EXPECT_EQ(exhist_add_page(10, 0), 1);
  EXPECT_EQ(exhist_add_page(10, 0), 0);
  EXPECT_EQ(exhist_add_page(11, 1), 0) << "the do-not-record flag";
  EXPECT_EQ(exhist_count(), 1);
}

TEST_F(ExhistTest, After101PagesTheLatest100Remain) {
  for (NodeId page = 1; page <= 101; ++page) exhist_add_page(page, 0);
  EXPECT_EQ(exhist_count(), 100);
  EXPECT_EQ(exhist_get_recent(1), 101u);
  // Page 1 was dropped to make room for page 101, so the oldest entry left is 2. Positions count
  // from 1 at the newest, and those outside 1 to the count answer 0.
  EXPECT_EQ(exhist_get_recent(100), 2u);
  EXPECT_EQ(exhist_get_recent(101), 0u);
  EXPECT_EQ(exhist_get_recent(0), 0u);
  EXPECT_EQ(exhist_get_recent(-1), 0u);
  exhist_purge();
  EXPECT_EQ(exhist_count(), 0);
  EXPECT_EQ(exhist_back(), 0u);
}

TEST_F(ExhistTest, TheHistoryTravelsWithTheRecords) {
  visit({10, 11, 12});
  // Moves the cursor to 11 before saving. After the restore a step back gives 10; a cursor put
  // back on the newest entry would give 11.
  exhist_back();
  ASSERT_EQ(save_and_restore(nullptr), 0);
  EXPECT_EQ(exhist_count(), 3);
  EXPECT_EQ(exhist_get_recent(1), 12u);
  EXPECT_EQ(exhist_back(), 10u) << "the cursor came back too";
}

TEST_F(ExhistTest, DamagedStateAnswers5000AndLeavesNoHistory) {
  using Damage = void (*)(uint8_t*);
  // Each entry spoils one field of a good saved state. The values sit close to the limits where
  // they can: 101 is one above the capacity, and a cursor of 3 is the first past entries 0 to 2.
  // 0xFFFF reads as -1 in a signed 16-bit number.
  const Damage damages[] = {
      [](uint8_t* s) { rmfmt_put32(s + 8, 101); },         // count above the capacity
      [](uint8_t* s) { rmfmt_put32(s + 8, 0xFFFFFFFF); },  // a huge count
      [](uint8_t* s) { rmfmt_put32(s + 4, 4000); },        // another block size
      [](uint8_t* s) { rmfmt_put32(s + 12, 1000); },       // another capacity
      [](uint8_t* s) { rmfmt_put32(s + 16, 3); },          // the cursor past the entries
      [](uint8_t* s) { rmfmt_put16(s + 20, 0xFFFF); },     // a negative record number
  };
  for (Damage damage : damages) {
    visit({10, 11, 12});
    EXPECT_EQ(save_and_restore(damage), EX_ERR_NO_MODULE);
    EXPECT_EQ(exhist_count(), 0);
    // After a refused restore the module keeps no history, so even a new page answers 0 where it
    // would normally answer 1.
    EXPECT_EQ(exhist_add_page(5, 0), 0) << "no history until the run starts fresh";
    // Restarts the records and the module by hand, since the next damage needs a working history
    // to save.
    TearDown();
    SetUp();
  }
}

TEST_F(ExhistTest, AWrongLengthAnswers5001) {
  EngineMessage restore{};
  restore.type = EX_MSG_RESTORE;
  restore.state = state_;
  // One byte short is enough to be refused, with an error of its own and not the one for damaged
  // contents.
  restore.state_length = EXHIST_STATE_LENGTH - 1;
  EXPECT_EQ(exhist_module_proc(&restore), EX_ERR_WRONG_LENGTH);
}

}  // namespace
