// Selection, hit testing, the keys and the title editor of map windows:
// the hit parts as a table, selecting and deselecting all, a set that
// cannot grow, Backspace before and after typing, Tab and Shift+Tab at the
// ends of a column, a refused title, and alert 3 before a copy.
#include "flowline/maputil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/ndworld.h"
#include "core/noderec.h"
#include "core/message.h"
#include "tests/core/alert_util.h"
#include "core/set.h"
#include "graphics/slb.h"
#include "flowline/map2.h"
#include "flowline/mark.h"
#include "graphics/fontstk.h"
#include "model/node.h"
#include "piece/piecebld.h"
#include "platform/pmem.h"
#include "platform/pmodal.h"
#include "platform/ptext.h"
#include "platform/pwin.h"
#include "desk/te.h"
#include "desk/winda.h"
#include "desk/wnd.h"
#include "tests/flowline/maptest_util.h"

namespace {

// Checks how a map window answers points, keys and title edits, using the small piece that build()
// lays out. Selecting a single icon also opens its title for editing, so selection and editor are
// tested together, and the editor's used mark decides which of them gets a delete key. Alerts are
// answered from a script that has to be filled before the call that raises them. The forced memory
// failure must be switched off again before the set can grow.
class MaputilSelTest : public maptest::MapPieceTest {
 protected:
  // The tests count on this order and size. Intro, the interaction, Last and Book are four icons
  // on the flowline; six responses and one page make 11. Six responses are one more than the five
  // that are shown, and the 26-letter title is long enough to be cut in alert 3.
  void build(NodeId root) override {
    ASSERT_NE(piecebld_add(root, NODE_DISPLAY, "Intro"), 0u);
    const NodeId ask = piecebld_add(root, NODE_INTERACTION, "Abcdefghijklmnopqrstuvwxyz");
    for (int32_t r = 1; r <= 6; ++r) {
      ASSERT_NE(piecebld_attach(ask, NODE_CALC, ("R" + std::to_string(r)).c_str(), 3), 0u);
    }
    ASSERT_NE(piecebld_add(root, NODE_CALC, "Last"), 0u);
    const NodeId book = piecebld_add(root, NODE_FRAMEWORK, "Book");
    ASSERT_NE(piecebld_add(book, NODE_DISPLAY, "Page"), 0u);
  }

  std::vector<NodeId> selected() const {
    std::vector<NodeId> out(64);
    out.resize(static_cast<size_t>(maputil_get_selection(1, out.data(), 64)));
    return out;
  }
};

// Glyphs on the flowline are centred on x = 24 and branch n stands 26 * n further right, so R1 is
// at 50 and R2 at 76. Heights are offsets from the icon's top.
TEST_F(MaputilSelTest, HitPartsAsATable) {
  const NodeId intro = icon("Intro"), ask = icon("Abcdefghijklmnopqrstuvwxyz");
  const int32_t it = top_of(intro), at = top_of(ask);
  const NodeId r1 = icon("R1"), r2 = icon("R2");
  const PRect title = map2_title_rect(intro, 24, it, false);
  const PRect column = map2_get_column_rect(root_icon(), 2);
  const MemHandle list = map2_place_icon_title_list(ask, at, column);
  ASSERT_NE(list, 0u);
  const Rect line = slb_get_row_rect(list, 0);
  const Rect whole = slb_get_rect(list);
  struct Case {
    const char* what;
    PPoint point;
    int32_t part;
    NodeId icon;
  };
  // Many cases stand on either side of an edge. A flowline glyph reaches 9 pixels sideways, so x =
  // 15 hits and x = 14 does not. A connector reaches 6 pixels sideways and covers at + 7 to at +
  // 15; at + 6 hits nothing and at + 16 belongs to the response column. In a title-list line the
  // judgement mark ends at offset 20 and the title begins at 21. The scroll bar answers with the
  // interaction, not with a response.
  const Case cases[] = {
      {"glyph, left edge", {24 - 9, it}, MAP2_HIT_GLYPH, intro},
      {"glyph, right edge", {24 + 9, it}, MAP2_HIT_GLYPH, intro},
      {"left of the glyph", {24 - 10, it}, MAP2_HIT_NOTHING, 0},
      {"title box", {title.left + 1, title.top + 1}, MAP2_HIT_TITLE, intro},
      {"branch 1's glyph", {24 + 26, at + 24}, MAP2_HIT_GLYPH, r1},
      {"branch 2's glyph", {24 + 52, at + 24}, MAP2_HIT_GLYPH, r2},
      {"connector top", {24 + 26 - 6, at + 7}, MAP2_HIT_CONNECTOR, r1},
      {"above the connector", {24 + 26, at + 6}, MAP2_HIT_NOTHING, 0},
      {"connector bottom", {24 + 26 + 6, at + 15}, MAP2_HIT_CONNECTOR, r1},
      {"outside the narrowed glyph", {24 + 26 - 7, at + 10}, MAP2_HIT_NOTHING, 0},
      {"response column", {24 + 26, at + 16}, MAP2_HIT_RESPONSE_COLUMN, r1},
      {"judgement mark", {line.left + 20, (line.top + line.bottom) / 2}, MAP2_HIT_JUDGEMENT, r1},
      {"title-list line", {line.left + 21, (line.top + line.bottom) / 2}, MAP2_HIT_TITLE, r1},
      {"title-list scroll bar", {whole.right - 2, line.top + 1}, MAP2_HIT_TITLE_LIST, ask},
  };
  for (const Case& c : cases) {
    const Map2Hit hit = map2_hit_test(window_, c.point);
    EXPECT_EQ(hit.part, c.part) << c.what;
    EXPECT_EQ(hit.icon, c.icon) << c.what;
  }
  // A branch scrolled out is never hit; the column shows the next one.
  map2_set_first_shown_branch(ask, 1);
  // The first shown branch counts from 0, so 1 skips R1 and puts R2 at x = 50.
  EXPECT_EQ(map2_hit_test(window_, {24 + 26, at + 24}).icon, r2);
  for (int32_t y = at; y < at + 60; ++y) {
    for (int32_t x = 0; x < 190; ++x) {
      const Map2Hit hit = map2_hit_test(window_, {x, y});
      ASSERT_FALSE(hit.icon == r1 && hit.part == MAP2_HIT_GLYPH) << x << ", " << y;
    }
  }
  // The flags, and the divider handle of a framework's window.
  mark_set(MARK_START_FLAG, static_cast<uint16_t>(ndworld_node_index(root_icon())), 5, 2);  // after Book
  WindowId flag_window = 0;
  PPoint flag{};
  bool branch = false;
  ASSERT_TRUE(mark_get_location(MARK_START_FLAG, &flag_window, &flag, &branch));
  EXPECT_EQ(map2_hit_test(window_, flag).part, MAP2_HIT_START_FLAG);
  const WindowId book = wind_a_open(WND_KIND_MAP, static_cast<int32_t>(icon("Book")), nullptr);
  ASSERT_NE(book, 0u);
  const int32_t right = map2_get_column_rect(icon("Book"), 4).right;
  const int32_t divider = map2_get_divider(icon("Book"));
  // The handle is 16 pixels wide and 7 high: right - 16 to right - 1 across, divider - 3 to
  // divider + 3 down. Two opposite corners hit, and one pixel further left or down misses.
  EXPECT_EQ(map2_hit_test(book, {right - 1, divider + 3}).part, MAP2_HIT_DIVIDER);
  EXPECT_EQ(map2_hit_test(book, {right - 16, divider - 3}).part, MAP2_HIT_DIVIDER);
  EXPECT_NE(map2_hit_test(book, {right - 17, divider}).part, MAP2_HIT_DIVIDER);
  EXPECT_NE(map2_hit_test(book, {right - 1, divider + 4}).part, MAP2_HIT_DIVIDER);
}

TEST_F(MaputilSelTest, SelectAllAndDeselectAllCoverTheColumnsWithTheirBranches) {
  ASSERT_TRUE(maputil_select_all(window_));
  EXPECT_EQ(selected().size(), 11u) << "4 icons on the flowline, 6 responses and a page";
  EXPECT_TRUE(maputil_is_icon_selected(icon("R6")));
  EXPECT_TRUE(maputil_is_icon_selected(icon("Page"))) << "pages are shown as the framework's branches";
  EXPECT_EQ(maputil_get_single_selected(window_), 0u);
  maputil_deselect_all(window_);
  EXPECT_TRUE(selected().empty());
  maputil_select_only(icon("Last"));
  EXPECT_EQ(maputil_get_single_selected(window_), icon("Last"));
  EXPECT_EQ(map2_get_single_selected(), icon("Last"));
  EXPECT_EQ(maputil_title_edit_icon(), icon("Last")) << "a single selected icon has its title open";
  maputil_toggle_selection(icon("Last"));
  EXPECT_FALSE(map2_has_selection());
  // Icons of other worlds have no set.
  EXPECT_FALSE(maputil_set_selected(ndworld_node(7, 5), true));
  EXPECT_FALSE(maputil_is_icon_selected(ndworld_node(7, 5)));
}

TEST_F(MaputilSelTest, ASetThatCannotGrowIsRefusedWithAnAlertAndLeftAsItWas) {
  maputil_set_selected(icon("Intro"), true);
  // Fill the set's block so that the next keys need a bigger one.
  const MemHandle set = maputil_get_selection_set(1);
  // Keys are added until the bytes in use equal the block's size. With room left, some icons could
  // get in before the failure; one key more would already enlarge the block.
  for (uint16_t key = 1000; set_byte_size(set) < pmem_size(set); ++key) ASSERT_TRUE(set_add(set, key));
  const uint32_t before = set_count(maputil_get_selection_set(1));
  pmodal_script_answer(MESSAGE_ALERT_DIALOG, 1);  // alert 22
  pmem_fail_after(0);
  EXPECT_FALSE(maputil_select_all(window_));
  pmem_fail_after(-1);
  // An answer leaves the script when a dialog takes it, so none pending proves that the alert came
  // up.
  EXPECT_EQ(pmodal_script_pending(), 0u) << "the author was told";
  EXPECT_EQ(set_count(maputil_get_selection_set(1)), before);
  EXPECT_FALSE(maputil_is_icon_selected(icon("Last")));
  EXPECT_TRUE(maputil_select_all(window_)) << "and it grows again once memory is back";
  EXPECT_TRUE(maputil_is_icon_selected(icon("Last")));
}

// Once the editor counts as typed in, Backspace edits the title and the icon stays. Before that, a
// delete key clears the selected icon and its editor closes with it. The first half sends 8 with
// the used mark on, the second sends Delete with it off.
TEST_F(MaputilSelTest, BackspaceClearsTheSelectionBeforeTypingAndIsIgnoredAfter) {
  maputil_select_only(icon("Intro"));
  ASSERT_EQ(maputil_title_edit_icon(), icon("Intro"));
  te_set_used(true);
  maputil_on_char(window_, 8, false);
  EXPECT_TRUE(node_is_valid(icon("Intro"))) << "the editor had the key";
  te_set_used(false);
  maputil_on_char(window_, VK_DELETE + MAPUTIL_KEY_DELETE_FLAG, false);
  EXPECT_EQ(icon("Intro"), 0u) << "the selected icon was cleared";
  EXPECT_FALSE(maputil_is_title_editing());
}

// Flowline order is Intro, the interaction, R1 to R6, Last, Book, Page, and the third argument is
// the Shift state. Tab wraps from Page to Intro; four Shift+Tabs then give Page, Book, Last and
// R6, and Enter goes forward from R6 to Last.
TEST_F(MaputilSelTest, TabAndShiftTabWrapAtTheEndsOfAColumn) {
  // The column's last icon in flowline order is the framework's page.
  maputil_select_only(icon("Page"));
  maputil_on_char(window_, 9, false);
  EXPECT_EQ(maputil_title_edit_icon(), icon("Intro")) << "from the column's last icon to its first";
  EXPECT_TRUE(te_is_used()) << "after Tab the editor counts as typed in";
  EXPECT_EQ(selected(), std::vector<NodeId>{icon("Intro")});
  maputil_on_char(window_, 9, true);
  EXPECT_EQ(maputil_title_edit_icon(), icon("Page")) << "Shift+Tab from the first to the last";
  maputil_on_char(window_, 9, true);
  EXPECT_EQ(maputil_title_edit_icon(), icon("Book"));
  maputil_on_char(window_, 9, true);
  EXPECT_EQ(maputil_title_edit_icon(), icon("Last"));
  maputil_on_char(window_, 9, true);
  EXPECT_EQ(maputil_title_edit_icon(), icon("R6")) << "the branches come in flowline order";
  maputil_on_char(window_, 13, false);
  EXPECT_EQ(maputil_title_edit_icon(), icon("Last")) << "Enter moves on too";
}

// Last is marked as referenced and gets the title that Intro already has, which is refused. It
// then takes the free title Final, so the mark alone does not stop a rename.
TEST_F(MaputilSelTest, ARefusedTitleShowsAlert4AndKeepsTheEditorAndTheWindow) {
  node_set_attr(icon("Last"), NODE_ATTR_TITLE_REFERENCED, 1);
  maputil_select_only(icon("Last"));
  const WindowId edit = maputil_title_edit_window();
  ASSERT_NE(edit, 0u);
  te_set_text(edit, "Intro");
  te_set_modify(edit, true);
  pmodal_script_answer(MESSAGE_ALERT_DIALOG, 1);
  EXPECT_EQ(maputil_end_text_edits(nullptr), 0);
  EXPECT_NE(alerttest::last_alert_text().find("The title \"Intro\" is used elsewhere in the file."), std::string::npos)
      << alerttest::last_alert_text();
  EXPECT_EQ(maputil_title_edit_window(), edit) << "the editor stays open";
  int32_t start = -1, end = -1;
  te_get_selection(edit, &start, &end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 5) << "with its text selected";
  // Closing the window tries to end the same edit and raises the alert again, so the script needs
  // a second answer.
  pmodal_script_answer(MESSAGE_ALERT_DIALOG, 1);
  pwin_send(window_, MSG_CLOSE, 0, 0);
  EXPECT_TRUE(pwin_is_window(window_)) << "the window's close was stopped";
  te_set_text(edit, "Final");
  te_set_modify(edit, true);
  EXPECT_EQ(maputil_end_text_edits(nullptr), 1);
  EXPECT_NE(icon("Final"), 0u) << "renamed";
  EXPECT_FALSE(maputil_is_title_editing());
}

// Answer 1 goes on with the five, 2 stops, and 3 adds R6 and goes on. The numbers do not follow
// the button order: Cancel is listed last but answers 2.
TEST_F(MaputilSelTest, Alert3NamesTheButtonsAndCutsALongTitle) {
  // The five shown responses are selected, the sixth is not.
  for (int32_t r = 1; r <= 5; ++r) maputil_set_selected(icon(("R" + std::to_string(r)).c_str()), true);
  struct Case {
    int32_t answer;
    bool goes_on;
    bool sixth_selected;
  };
  const Case cases[] = {{1, true, false}, {2, false, false}, {3, true, true}};
  for (const Case& c : cases) {
    // Answer 3 selects R6, and the alert text needs exactly five of six, so each case starts by
    // taking R6 out.
    maputil_set_selected(icon("R6"), false);
    pmodal_script_answer(MESSAGE_ALERT_DIALOG, c.answer);
    EXPECT_EQ(map2_confirm_branch_selection(2), c.goes_on) << c.answer;
    EXPECT_EQ(maputil_is_icon_selected(icon("R6")), c.sixth_selected) << c.answer;
    const PModalQuestion* q = pmodal_last_question();
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(alerttest::last_alert_text(),
              "Interaction \"Abcdefghijklmnopqrstu...\" has 6 icons attached, but only 5 are selected.  Copy...");
    std::vector<std::string> buttons;
    for (const PModalControl& control : q->controls) {
      if (control.class_name == "button") buttons.push_back(control.text);
    }
    EXPECT_EQ(buttons, (std::vector<std::string>{"&Selected Icons Only", "&All Attached Icons", "Cancel"}));
  }
}

}  // namespace
