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
#include "exmod_util.h"
#include "extree_util.h"
#include "graphics/rect.h"
#include "model/node.h"
#include "piece/piecebld.h"

namespace {

constexpr AttrId kExcursTestCursorInArea = 0x10B0520;
constexpr AttrId kExcursTestDoubleClick = 0x10B0780;
constexpr uint16_t kExcursTestActiveIf = 1008;

class ExcursTest : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    ASSERT_EQ(create(1, "areas.kvp"), 0);
    interaction_ = extreetest::append_icon(NODE_INTERACTION, ndworld_node(1, NODE_ROOT));
    for (NodeId& r : responses_) {
      r = extreetest::append_icon(NODE_MAP, interaction_);
      ASSERT_EQ(node_set_response_type(r, 3), 0);
    }
    exmodtest::send(excurs_module_message, EX_MSG_INIT, &block_, 0, 1, 0);
  }
  void TearDown() override {
    exmodtest::send(excurs_module_message, EX_MSG_FREE, nullptr, 0, 0, 0);
    WorldTest::TearDown();
  }
  // The responses' indexes (0-based into responses_) in list order.
  std::vector<int> order() const {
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
  excurs_add_area(responses_[3], 2, 0);
  EXPECT_EQ(order(), (std::vector<int>{1, 3, 0, 2}));
  // Added again: the old entry goes first.
  excurs_add_area(responses_[1], 4, 0);
  EXPECT_EQ(order(), (std::vector<int>{3, 0, 2, 1}));
  excurs_add_area(responses_[2], 0, 0);
  EXPECT_EQ(order(), (std::vector<int>{2, 3, 0, 1}));

  excurs_remove_area(responses_[3]);
  EXPECT_EQ(order(), (std::vector<int>{2, 0, 1}));
  EXPECT_EQ(excurs_has_area(responses_[3]), 0);
  EXPECT_EQ(excurs_get_flags(responses_[3]), 0);
  excurs_remove_area(responses_[3]);  // twice does nothing
  EXPECT_EQ(excurs_has_area(responses_[0]), 1);
}

TEST_F(ExcursTest, FlagsFollowTheActiveIfAndTheSetters) {
  ASSERT_TRUE(piecebld_set_expression(responses_[1], kExcursTestActiveIf, "1 = 2", 0)) << piecebld_last_error();
  ASSERT_TRUE(piecebld_set_expression(responses_[2], kExcursTestActiveIf, "3 > 2", 0)) << piecebld_last_error();
  excurs_add_area(responses_[0], 1, EXCURS_CUSTOM_CURSOR);
  excurs_add_area(responses_[1], 2, EXCURS_IN_AREA);
  excurs_add_area(responses_[2], 3, 0);
  EXPECT_EQ(excurs_get_flags(responses_[0]), EXCURS_CUSTOM_CURSOR | EXCURS_ENABLED | EXCURS_ACTIVE)
      << "no active-if: active";
  EXPECT_EQ(excurs_get_flags(responses_[1]), EXCURS_IN_AREA | EXCURS_ENABLED);
  EXPECT_EQ(excurs_get_flags(responses_[2]), EXCURS_ENABLED | EXCURS_ACTIVE);

  excurs_set_enabled(responses_[0], 0);
  EXPECT_EQ(excurs_get_flags(responses_[0]), EXCURS_CUSTOM_CURSOR | EXCURS_ACTIVE);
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
  Rect rect{1, 2, 3, 4};
  EXPECT_EQ(excurs_get_area(responses_[0], &rect), 0);
  EXPECT_EQ(rect.left | rect.top | rect.right | rect.bottom, 0) << "an absent area reads empty";
  excurs_store_area(responses_[0], Rect{10, 20, 30, 40});
  excurs_store_area(responses_[1], Rect{5, 5, 6, 6});
  excurs_store_area(responses_[0], Rect{11, 21, 31, 41});  // replaces
  ASSERT_EQ(excurs_get_area(responses_[0], &rect), 1);
  EXPECT_EQ(rect.left, 11);
  EXPECT_EQ(rect.bottom, 41);
  excurs_forget_area(responses_[0]);
  EXPECT_EQ(excurs_get_area(responses_[0], &rect), 0);
  ASSERT_EQ(excurs_get_area(responses_[1], &rect), 1);
  EXPECT_EQ(rect.right, 6);
}

TEST_F(ExcursTest, TheModulesMessagesEmptyBothLists) {
  for (uint32_t message : {EX_MSG_FREE, EX_MSG_DISCARD, EX_MSG_INIT}) {
    SCOPED_TRACE(message);
    excurs_add_area(responses_[0], 1, 0);
    excurs_store_area(responses_[0], Rect{1, 1, 2, 2});
    EXPECT_EQ(exmodtest::send(excurs_module_message, message, &block_, 0, 1, 0), 0);
    EXPECT_EQ(excurs_has_area(responses_[0]), 0);
    Rect rect;
    EXPECT_EQ(excurs_get_area(responses_[0], &rect), 0);
  }
  // Other messages keep them.
  excurs_add_area(responses_[0], 1, 0);
  EXPECT_EQ(exmodtest::send(excurs_module_message, EX_MSG_SAVE, &block_, 0, 0, 0), 0);
  EXPECT_EQ(excurs_has_area(responses_[0]), 1);
}

TEST_F(ExcursTest, ClickAreasAndObjectsSetToCursorInAreaMatchByTheCursor) {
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
  const NodeId icon = responses_[0];
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " in area " << c.in_area << " double " << c.double_click);
    ASSERT_EQ(node_set_response_type(icon, c.type), 0);
    node_set_attr(icon, kExcursTestCursorInArea, c.in_area);
    node_set_attr(icon, kExcursTestDoubleClick, c.double_click);
    EXPECT_EQ(excurs_uses_cursor_in_area(icon), c.uses);
  }
}

}  // namespace
