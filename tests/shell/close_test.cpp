// The save question before a modified file closes: Yes saves, No goes on
// without saving, Cancel stops the close; an untitled file (no Save As
// yet) and a failed save stop the close rather than lose the changes.
#include "shell/close.h"

#include <string>

#include "../core/alert_util.h"
#include "../core/ndtest_util.h"
#include "core/message.h"
#include "model/node.h"
#include "platform/pmodal.h"

namespace {

class CloseTest : public ndtest::WorldTest {
 protected:
  void TearDown() override {
    ndworld_close_file(1);
    pmodal_script_clear();
    WorldTest::TearDown();
  }
  // a.kvp saved with no icons, then given one titled "Added" and marked
  // modified.
  void modified_piece() {
    ASSERT_EQ(create(1, "a.kvp"), 0);
    ASSERT_EQ(ndworld_save(1, 0), 0);
    NodeId n = node_create(1, NODE_DISPLAY, "Added", 0);
    ASSERT_NE(n, 0u);
    NodeId root = ndworld_node(1, NODE_ROOT);
    ASSERT_EQ(node_link_at(n, root, 2, node_count_children(root) + 1), 1);
    ndworld_set_dirty(1, 1);
  }
  // Closes world 1 and reports whether the reopened file holds "Added".
  bool reopened_holds_the_change() {
    EXPECT_EQ(ndworld_close_file(1), 0);
    EXPECT_EQ(open(1, "a.kvp"), 0);
    return node_find_by_title(1, "Added", 0, nullptr) != 0;
  }
};

TEST_F(CloseTest, TheAnswerDecidesWhetherTheChangesAreSaved) {
  struct Case {
    const char* label;
    int32_t go_on;
    bool saved;
  };
  for (const Case& c : {Case{"Yes", 1, true}, Case{"No", 1, false}, Case{"Cancel", 0, false}}) {
    SCOPED_TRACE(c.label);
    modified_piece();
    pmodal_script_label(MESSAGE_ALERT_DIALOG, c.label);
    EXPECT_EQ(close_ask_save_changes(1, nullptr, CLOSE_REASON_CLOSE, "a.kvp"), c.go_on);
    EXPECT_EQ(pmodal_script_pending(), 0u);
    EXPECT_EQ(alerttest::last_alert_text(), "Save changes to \"a.kvp\" ?");
    EXPECT_EQ(ndworld_is_dirty(1), c.saved ? 0 : 1);
    EXPECT_EQ(reopened_holds_the_change(), c.saved);
    ndworld_close_file(1);
  }
}

TEST_F(CloseTest, AnUnmodifiedFileIsNotAskedAbout) {
  ASSERT_EQ(create(1, "a.kvp"), 0);
  ndworld_set_dirty(1, 0);
  const size_t asked = pmodal_question_count();
  EXPECT_EQ(close_ask_save_changes(1, nullptr, CLOSE_REASON_CLOSE, "a.kvp"), 1);
  EXPECT_EQ(close_ask_save_changes(0, nullptr, CLOSE_REASON_CLOSE, "none"), 1);
  EXPECT_EQ(pmodal_question_count(), asked);
}

TEST_F(CloseTest, TheReasonAndALongTitleShapeTheQuestion) {
  modified_piece();
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "No");
  const std::string title(50, 'T');
  EXPECT_EQ(close_ask_save_changes(1, nullptr, CLOSE_REASON_REOPEN_READ_ONLY, title.c_str()), 1);
  EXPECT_EQ(alerttest::last_alert_text(), "Save changes to \"" + std::string(40, 'T') + "\" before re-opening as read-only?");
}

TEST_F(CloseTest, YesOnAnUntitledFileKeepsItOpenAndModified) {
  modified_piece();
  ndworld_set_untitled(1, 1);
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Yes");
  EXPECT_EQ(close_ask_save_changes(1, nullptr, CLOSE_REASON_CLOSE, "Untitled"), 0);
  EXPECT_EQ(ndworld_is_dirty(1), 1);
}

}  // namespace
