// Cursor areas: the ordered list (positions, re-adding, the enabled and
// active flags from the active-if), the calculated areas by response, the
// module's messages emptying both, and which responses match by the cursor
// in their area.
#include "engine/excurs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "../core/ndtest_util.h"
#include "core/nodeprop.h"
#include "exmod_util.h"
#include "extree_util.h"
#include "core/rmfmt.h"
#include "engine/exrec.h"
#include "graphics/rect.h"
#include "model/node.h"
#include "piece/piecebld.h"

namespace {

// Drives the cursor-area module through its message procedure and its own functions, against one
// interaction with four responses. Two lists are under test: the ordered cursor areas, which give
// a response a position and flags, and the calculated rectangles, looked up by response. Both are
// state inside the module that outlives a single call, so the fixture sends the init message
// before a test and the free message after it. A save writes the lists to user records and notes
// them in block_; the restore tests read those records back, as saved or rewritten with damage.
class ExcursTest : public ndtest::WorldTest {
 protected:
  // The records are opened before the init message and stay open for the whole test, because save
  // and restore go through them. Response type 3 is the click area that the last test checks.
  void SetUp() override {
    WorldTest::SetUp();
    ASSERT_EQ(create(1, "areas.kvp"), 0);
    interaction_ = extreetest::append_icon(NODE_INTERACTION, ndworld_node(1, NODE_ROOT));
    for (NodeId& r : responses_) {
      r = extreetest::append_icon(NODE_MAP, interaction_);
      ASSERT_EQ(node_set_response_type(r, 3), 0);
    }
    ASSERT_EQ(exrec_open(nullptr), ERR_NONE);
    ASSERT_EQ(exmodtest::send(excurs_module_message, EX_MSG_INIT, &block_, 0, 1, EXCURS_STATE_LENGTH), 0);
  }
  // Undone in reverse order: the module is freed while the records are still open, and the world
  // goes last because the module's entries name its nodes.
  void TearDown() override {
    exmodtest::send(excurs_module_message, EX_MSG_FREE, nullptr, 0, 0, 0);
    exrec_close();
    WorldTest::TearDown();
  }
  int32_t restore() { return exmodtest::send(excurs_module_message, EX_MSG_RESTORE, &block_, EXCURS_STATE_LENGTH, 0, 0); }
  int32_t save() { return exmodtest::send(excurs_module_message, EX_MSG_SAVE, &block_, EXCURS_STATE_LENGTH, 0, 0); }
  // Rewrites the record of a list (0 cursor areas, 1 calculated areas)
  // after a save.
  void rewrite(int list, const std::vector<uint8_t>& bytes) {
    // The state block holds 12 bytes per list: the entry count at 0, the entry size at 4 and the
    // 16-bit record number at 8. For list 1 the number is therefore read at 12 + 8 = 20.
    const int32_t record = rmfmt_get16(block_.data() + 12 * list + 8);
    ASSERT_EQ(exrec_write(record, bytes.data(), static_cast<int32_t>(bytes.size())), ERR_NONE);
  }
  // The responses' indexes (0-based into responses_) in list order.
  std::vector<int> order() const {
    // Pairs of position and index, so that sorting gives list order. Position 0 means the response
    // has no entry and is left out. After the first three adds of the next test the pairs are (2,
    // 0), (1, 1), (3, 2), which sort to the indexes 1, 0, 2.
    std::vector<std::pair<int32_t, int>> at;
    for (int i = 0; i < 4; ++i) {
      if (int32_t p = excurs_get_position(responses_[i])) at.emplace_back(p, i);
    }
    std::sort(at.begin(), at.end());
    std::vector<int> out;
    for (size_t n = 0; n < at.size(); ++n) {
      EXPECT_EQ(at[n].first, static_cast<int32_t>(n + 1)) << "positions run 1, 2, ...";
      out.push_back(at[n].second);
    }
    return out;
  }

  exmodtest::Block block_{};
  NodeId interaction_ = 0;
  NodeId responses_[4] = {};
};

TEST_F(ExcursTest, AreasStandAtTheirPositionsOncePerResponse) {
  excurs_add_area(responses_[0], 1, 0);
  excurs_add_area(responses_[1], 1, 0);  // in front
  excurs_add_area(responses_[2], 9, 0);  // beyond the end: appended
  EXPECT_EQ(order(), (std::vector<int>{1, 0, 2}));
  // Goes in before the entry that holds position 2, so 1, 0, 2 becomes 1, 3, 0, 2.
  excurs_add_area(responses_[3], 2, 0);
  EXPECT_EQ(order(), (std::vector<int>{1, 3, 0, 2}));
  // Added again: the old entry goes first.
  excurs_add_area(responses_[1], 4, 0);
  // Taking response 1 out leaves 3, 0, 2, so position 4 is the end of the shortened list.
  EXPECT_EQ(order(), (std::vector<int>{3, 0, 2, 1}));
  // A position below 1 counts as the front; the response's old entry at the third place is gone as
  // well.
  excurs_add_area(responses_[2], 0, 0);
  EXPECT_EQ(order(), (std::vector<int>{2, 3, 0, 1}));

  // The entries behind the removed one move up, and order() fails if a gap stays in the positions.
  excurs_remove_area(responses_[3]);
  EXPECT_EQ(order(), (std::vector<int>{2, 0, 1}));
  EXPECT_EQ(excurs_has_area(responses_[3]), 0);
  EXPECT_EQ(excurs_get_flags(responses_[3]), 0);
  excurs_remove_area(responses_[3]);  // twice does nothing
  EXPECT_EQ(excurs_has_area(responses_[0]), 1);
}

// Adding an area keeps the caller's flag, sets the enabled bit and evaluates the active-if for the
// active bit. Response 1 has a false condition and so starts enabled but not active.
TEST_F(ExcursTest, FlagsFollowTheActiveIfAndTheSetters) {
  ASSERT_TRUE(piecebld_set_expression(responses_[1], NODE_PROP_ACTIVE_IF, "1 = 2", 0)) << piecebld_last_error();
  ASSERT_TRUE(piecebld_set_expression(responses_[2], NODE_PROP_ACTIVE_IF, "3 > 2", 0)) << piecebld_last_error();
  excurs_add_area(responses_[0], 1, EXCURS_CUSTOM_CURSOR);
  excurs_add_area(responses_[1], 2, EXCURS_IN_AREA);
  excurs_add_area(responses_[2], 3, 0);
  EXPECT_EQ(excurs_get_flags(responses_[0]), EXCURS_CUSTOM_CURSOR | EXCURS_ENABLED | EXCURS_ACTIVE)
      << "no active-if: active";
  EXPECT_EQ(excurs_get_flags(responses_[1]), EXCURS_IN_AREA | EXCURS_ENABLED);
  EXPECT_EQ(excurs_get_flags(responses_[2]), EXCURS_ENABLED | EXCURS_ACTIVE);

  excurs_set_enabled(responses_[0], 0);
  EXPECT_EQ(excurs_get_flags(responses_[0]), EXCURS_CUSTOM_CURSOR | EXCURS_ACTIVE);
  // The setter overrides the condition: response 1 becomes active although its active-if is still
  // false. Its other two bits stay as they were.
  excurs_set_active(responses_[1], 1);
  EXPECT_EQ(excurs_get_flags(responses_[1]), EXCURS_IN_AREA | EXCURS_ENABLED | EXCURS_ACTIVE);
  excurs_set_active(responses_[2], 0);
  excurs_set_enabled(responses_[2], 1);
  EXPECT_EQ(excurs_get_flags(responses_[2]), EXCURS_ENABLED);
  // Without an entry nothing is made.
  excurs_set_enabled(responses_[3], 1);
  EXPECT_EQ(excurs_has_area(responses_[3]), 0);
}

TEST_F(ExcursTest, CalculatedAreasAreKeptByResponse) {
  // Filled with non-zero numbers beforehand, so that the zero check below proves that a failed
  // lookup clears the rectangle instead of leaving it alone.
  Rect rect{1, 2, 3, 4};
  EXPECT_EQ(excurs_get_area(responses_[0], &rect), 0);
  EXPECT_EQ(rect.left | rect.top | rect.right | rect.bottom, 0) << "an absent area reads empty";
  excurs_store_area(responses_[0], Rect{10, 20, 30, 40});
  excurs_store_area(responses_[1], Rect{5, 5, 6, 6});
  excurs_store_area(responses_[0], Rect{11, 21, 31, 41});  // replaces
  ASSERT_EQ(excurs_get_area(responses_[0], &rect), 1);
  EXPECT_EQ(rect.left, 11);
  EXPECT_EQ(rect.bottom, 41);
  // Forgetting is by response: the entry of response 1 must still be found afterwards.
  excurs_forget_area(responses_[0]);
  EXPECT_EQ(excurs_get_area(responses_[0], &rect), 0);
  ASSERT_EQ(excurs_get_area(responses_[1], &rect), 1);
  EXPECT_EQ(rect.right, 6);
}

TEST_F(ExcursTest, TheModulesMessagesEmptyBothLists) {
  // Both lists are filled again on each pass, since the message before has emptied them. The init
  // message comes last, which leaves the module initialised for the save below.
  for (uint32_t message : {EX_MSG_FREE, EX_MSG_DISCARD, EX_MSG_INIT}) {
    SCOPED_TRACE(message);
    excurs_add_area(responses_[0], 1, 0);
    excurs_store_area(responses_[0], Rect{1, 1, 2, 2});
    EXPECT_EQ(exmodtest::send(excurs_module_message, message, &block_, 0, 1, EXCURS_STATE_LENGTH), 0);
    EXPECT_EQ(excurs_has_area(responses_[0]), 0);
    Rect rect;
    EXPECT_EQ(excurs_get_area(responses_[0], &rect), 0);
  }
  // Other messages keep them.
  excurs_add_area(responses_[0], 1, 0);
  EXPECT_EQ(save(), 0);
  EXPECT_EQ(excurs_has_area(responses_[0]), 1);
}

TEST_F(ExcursTest, BothListsComeBackFromTheUserRecords) {
  // Neither list is filled in the order of the responses. The cursor areas must come back in their
  // own order, 2 then 0, while the rectangles are found by response whatever the order of storing.
  excurs_add_area(responses_[2], 1, EXCURS_IN_AREA);
  excurs_add_area(responses_[0], 2, EXCURS_CUSTOM_CURSOR);
  excurs_store_area(responses_[3], Rect{1, 2, 3, 4});
  excurs_store_area(responses_[1], Rect{-5, -6, 7, 8});
  ASSERT_EQ(save(), 0);
  EXPECT_EQ(rmfmt_get32(block_.data()), 2u);
  // A cursor-area entry is 10 bytes: flags in 2, the response in 4 and the interaction in 4. A
  // calculated one is 20: the response in 4 and four coordinates of 4.
  EXPECT_EQ(rmfmt_get32(block_.data() + 4), 10u);
  EXPECT_EQ(rmfmt_get32(block_.data() + 12), 2u);
  EXPECT_EQ(rmfmt_get32(block_.data() + 16), 20u);
  // Empties the lists in memory, so that what the restore shows can come from the records alone.
  exmodtest::send(excurs_module_message, EX_MSG_FREE, nullptr, 0, 0, 0);
  ASSERT_EQ(restore(), 0);
  EXPECT_EQ(order(), (std::vector<int>{2, 0}));
  EXPECT_EQ(excurs_get_flags(responses_[0]), EXCURS_CUSTOM_CURSOR | EXCURS_ENABLED | EXCURS_ACTIVE);
  Rect rect{};
  ASSERT_EQ(excurs_get_area(responses_[1], &rect), 1);
  // The negative coordinate must keep its sign through the 32-bit field of the record.
  EXPECT_EQ(rect.left, -5);
  EXPECT_EQ(rect.bottom, 8);
  ASSERT_EQ(excurs_get_area(responses_[3], &rect), 1);
  EXPECT_EQ(rect.top, 2);
}

TEST_F(ExcursTest, DamagedListsAreRefused) {
  // Two entries in each list make the saved counts agree with the two-entry records written below,
  // so a refusal comes from the damage and not from the count.
  excurs_add_area(responses_[0], 1, 0);
  excurs_add_area(responses_[1], 2, 0);
  excurs_store_area(responses_[0], Rect{1, 2, 3, 4});
  excurs_store_area(responses_[1], Rect{1, 2, 3, 4});
  ASSERT_EQ(save(), 0);
  const std::vector<uint8_t> good_areas = [&] {
    std::vector<uint8_t> b(20);
    for (int n = 0; n < 2; ++n) {
      rmfmt_put16(b.data() + 10 * n, EXCURS_ENABLED);
      rmfmt_put32(b.data() + 10 * n + 2, responses_[n]);
      rmfmt_put32(b.data() + 10 * n + 6, interaction_);
    }
    return b;
  }();
  struct Case {
    const char* what;
    int list;
    size_t at;   // byte to change in a copy of the good records (areas list) ...
    uint32_t value;
    int width;   // ... as 2 or 4 bytes; 0: cut the record to at bytes
  };
  // Offsets follow the entry sizes of 10 and 20. Offset 12 is the second area's response (10 + 2),
  // and cuts at 15 and 30 fall inside the second entry. In the calculated list, offset 4 is the
  // first coordinate, where 9 lies past the 2, 3 and 4 that follow it.
  const Case cases[] = {
      {"unknown flag", 0, 0, 0x10, 2},
      {"no such response", 0, 2, 0xFFFFFFu, 4},
      {"not the response's interaction", 0, 6, 0, 4},
      {"the same response twice", 0, 12, 0, 4},
      {"areas cut short", 0, 15, 0, 0},
      {"calculated areas out of order", 1, 0, 0, 4},
      {"calculated area upside down", 1, 4, 9, 4},
      {"calculated areas cut short", 1, 30, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for each case, with the coordinates 1, 2, 3, 4 in both entries, so that damage
    // does not carry over to the next case.
    std::vector<uint8_t> calculated(40);
    for (int n = 0; n < 2; ++n) {
      rmfmt_put32(calculated.data() + 20 * n, responses_[n]);
      for (int k = 0; k < 4; ++k) rmfmt_put32(calculated.data() + 20 * n + 4 + 4 * k, static_cast<uint32_t>(k + 1));
    }
    std::vector<uint8_t> areas = good_areas;
    std::vector<uint8_t>& bytes = c.list == 0 ? areas : calculated;
    if (c.width == 0) bytes.resize(c.at);
    if (c.width == 2) rmfmt_put16(bytes.data() + c.at, static_cast<uint16_t>(c.value));
    if (c.width == 4) {
      // Offsets 2 and 12 of the areas name responses: the same response
      // twice copies the first; 0 at offset 0 of the calculated list puts
      // the second response's entry ahead of the first's.
      const uint32_t value = c.list == 0 && c.at == 12 ? responses_[0]
                             : c.list == 1 && c.at == 0 ? responses_[1]
                                                        : c.value;
      rmfmt_put32(bytes.data() + c.at, value);
      // Completes the swap: both responses still occur once, and just their order is wrong.
      if (c.list == 1 && c.at == 0) rmfmt_put32(bytes.data() + 20, responses_[0]);
    }
    // Both records are written although one of them is damaged, which puts back whatever the case
    // before had spoiled.
    rewrite(0, areas);
    rewrite(1, calculated);
    EXPECT_EQ(restore(), ERR_FILE_DAMAGED);
    // Holds for damage in the calculated list too: one bad list leaves the cursor areas empty as
    // well. In the first case the areas added above are still in memory, so a refused restore must
    // also drop what was there.
    EXPECT_EQ(excurs_has_area(responses_[0]), 0);
  }
  // A state block of the wrong length is told apart from damaged contents by its own error code.
  EXPECT_EQ(exmodtest::send(excurs_module_message, EX_MSG_RESTORE, &block_, 6, 0, 0), EX_ERR_WRONG_LENGTH);
}

TEST_F(ExcursTest, ClickAreasAndObjectsSetToCursorInAreaMatchByTheCursor) {
  // For types 3 and 11 the answer is 1 when the in-area setting is on and the double-click setting
  // is off; the other types listed give 0.
  struct Case {
    int32_t type;
    int16_t in_area;
    int16_t double_click;
    int32_t uses;
  } cases[] = {
      {3, 1, 0, 1}, {11, 1, 0, 1},  // click area, click object
      {3, 1, 1, 0}, {11, 1, 1, 0},  // set to a double-click
      {3, 0, 0, 0}, {11, 0, 1, 0},
      {7, 1, 0, 0},  // a push button's bit 5 is its area flag
      {6, 0, 0, 0},
  };
  // One icon serves all rows. Type and both settings are written for each row, so nothing of the
  // row before can decide the answer.
  const NodeId icon = responses_[0];
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " in area " << c.in_area << " double " << c.double_click);
    ASSERT_EQ(node_set_response_type(icon, c.type), 0);
    node_set_attr(icon, NODE_ATTR_CURSOR_IN_AREA, c.in_area);
    node_set_attr(icon, NODE_ATTR_DOUBLE_CLICK, c.double_click);
    EXPECT_EQ(excurs_uses_cursor_in_area(icon), c.uses);
  }
}

}  // namespace
