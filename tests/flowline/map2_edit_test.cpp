// Icon edit operations of map windows: where a drop lands, the new-icon
// defaults, a move two places down and its Undo, Group and Ungroup with
// the merged calculation, markers inside grouped icons, a failing Group,
// and the icon colour.
#include "flowline/map2.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/ndgroup.h"
#include "core/ndworld.h"
#include "core/noderec.h"
#include "core/message.h"
#include "tests/core/alert_util.h"
#include "core/set.h"
#include "engine/exanswer.h"
#include "flowline/map3.h"
#include "flowline/maputil.h"
#include "flowline/mark.h"
#include "graphics/fontstk.h"
#include "model/node.h"
#include "piece/piecebld.h"
#include "platform/pmem.h"
#include "platform/pmodal.h"
#include "platform/ptext.h"
#include "platform/pwin.h"
#include "script/ev_scana.h"
#include "shell/cmd.h"
#include "desk/winda.h"
#include "desk/wnd.h"
#include "tests/flowline/maptest_util.h"

namespace {

// Each test starts from the flowline A, B, C, D, Ask, E, with the responses R1 and R2 below Ask,
// and runs edit operations on it through the command layer or the map functions directly. The
// outcome is read back as lists of titles, so order and nesting are checked together. Icons are
// found by title where that is unique and by place where an operation has made a new Map.
class Map2EditTest : public maptest::MapPieceTest {
 protected:
  void build(NodeId root) override {
    // The calculations set in later tests assign to x and y, so both variables are defined along
    // with the tree.
    ASSERT_NE(piecebld_define_variable(2, "x"), 0u);
    ASSERT_NE(piecebld_define_variable(2, "y"), 0u);
    for (const char* title : {"A", "B", "C", "D"}) ASSERT_NE(piecebld_add(root, NODE_DISPLAY, title), 0u);
    const NodeId ask = piecebld_add(root, NODE_INTERACTION, "Ask");
    // R1 and R2 get different response types, 3 and 4. This lets a test tell whose settings a new
    // branch took over and whether a moved response got its own back.
    ASSERT_NE(piecebld_attach(ask, NODE_CALC, "R1", 3), 0u);
    ASSERT_NE(piecebld_attach(ask, NODE_CALC, "R2", 4), 0u);
    ASSERT_NE(piecebld_add(root, NODE_DISPLAY, "E"), 0u);
  }
  void TearDown() override {
    // Clearing the pending operation can hand back a set that now belongs to the caller, who has
    // to free it. This is done before the base class tears down the rest.
    if (const MemHandle released = cmd_clear_operation()) set_free(released);
    MapPieceTest::TearDown();
  }

  // The icon at a 1-based place of the top flowline.
  static NodeId nth(int32_t place) { return node_get_nth_in_list(place, root_icon(), 2); }

  // List 2 holds the icons of a map's flowline and also the responses of an interaction, so the
  // default serves both.
  static std::vector<std::string> titles(NodeId parent, int32_t list = 2) {
    std::vector<std::string> out;
    for (NodeId n = node_get_list_head(parent, list); n; n = node_get_next(n)) {
      char title[64] = {};
      node_get_title(n, title, sizeof title);
      out.emplace_back(title);
    }
    return out;
  }

  // An icon without a calculation gives an empty string and a block that cannot be turned into
  // text gives "?", so the two do not look alike in a failed comparison. Both handles are freed
  // here; the text is copied into the string before its block is unlocked.
  static std::string calc_text(NodeId n) {
    const MemHandle block = ndgroup_get_prop_hand(n, 1001);
    if (!block) return "";
    const MemHandle text = ev_scana_block_to_text(n, block);
    pmem_free(block);
    if (!text) return "?";
    std::string out(static_cast<const char*>(pmem_lock(text)));
    pmem_unlock(text);
    pmem_free(text);
    return out;
  }
};

TEST_F(Map2EditTest, ACalcDroppedOnTheBandIsAttachedAndAnInteractionGoesOnTheFlowline) {
  const NodeId ask = icon("Ask");
  const int32_t top = top_of(ask);
  // R1 stands at x 50 and R2 at 76. A drop goes before the first branch whose centre lies to its
  // right: 49 gives place 1, 51 gives place 2, and 128, past both, gives place 3. With no_branch
  // set, the same point at 51 gives Ask's own place 5 on the top flowline.
  struct Case {
    int32_t x;
    bool no_branch;
    Map2InsertPoint want;
  };
  const Case cases[] = {
      {24 + 26 + 1, false, {ask, 2, 2}},        // right of branch 1's centre
      {24 + 26 - 1, false, {ask, 2, 1}},        // left of it
      {24 + 3 + 1, false, {ask, 2, 1}},         // just past the flowline's slack
      {24 + 26 * 4, false, {ask, 2, 3}},        // after the last shown branch
      {24 + 26 + 1, true, {root_icon(), 2, 5}},  // an Interaction: on the flowline, before Ask
  };
  for (const Case& c : cases) {
    const Map2InsertPoint at = map2_find_insert_point(window_, {c.x, top + 10}, c.no_branch);
    EXPECT_EQ(at.parent, c.want.parent) << c.x;
    EXPECT_EQ(at.list, c.want.list) << c.x;
    EXPECT_EQ(at.position, c.want.position) << c.x;
  }
  // With no branch scrolled out, R1 is in the first place and the drop at x 51 falls between R1
  // and R2.
  map2_set_first_shown_branch(ask, 0);
  const NodeId calc = map2_add_new_icon(window_, NODE_CALC, {24 + 26 + 1, top + 10}, 0);
  ASSERT_NE(calc, 0u);
  EXPECT_EQ(titles(ask), (std::vector<std::string>{"R1", "Untitled", "R2"}));
  // The sibling before the new icon is R1 with type 3; taking the settings from R2 would give 4.
  EXPECT_EQ(node_get_response_type(calc), 3) << "the settings of its previous sibling";
  EXPECT_TRUE(maputil_is_icon_selected(calc));
  EXPECT_EQ(maputil_title_edit_icon(), calc);
  EXPECT_EQ(cmd_undo_kind(), EDIT_ADDED);
}

TEST_F(Map2EditTest, NewIconsGetTheirDefaults) {
  struct Case {
    int32_t type;
    const char* title;
    // The attributes expected right after creation, with their values. A null title means that the
    // title is not compared.
    std::vector<std::pair<AttrId, int16_t>> attrs;
  };
  const Case cases[] = {
      {NODE_INTERACTION,
       "Untitled",
       {{NODE_ATTR_ERASE_ENTRY_ON_EXIT, 1},
        {7, 2},
        {NODE_ATTR_SHOW_ENTRY_MARKER, 1},
        {NODE_ATTR_IGNORE_EMPTY_ENTRY, 1},
        {4, 0},
        {NODE_ATTR_SHOW_WAIT_BUTTON, 0},
        {NODE_ATTR_AUTO_ENTRY, 0}}},
      {NODE_WAIT,
       "",
       {{NODE_ATTR_WAIT_FOR_CLICK, 0},
        {NODE_ATTR_WAIT_FOR_KEY, 1},
        {NODE_ATTR_WAIT_SHOW_BUTTON, 1},
        {NODE_ATTR_WAIT_SHOW_TIME, 0}}},
      {NODE_MOVIE,
       "Untitled",
       {{NODE_ATTR_MOVIE_TIMING, 1},
        {NODE_ATTR_MOVIE_PLAY, 0},
        {NODE_ATTR_MOVIE_DIRECT_TO_SCREEN, 0},
        {NODE_ATTR_MOVIE_NO_FRAME_SKIPPING, 0},
        {NODE_ATTR_MOVIE_INTERACTIVITY, 0},
        {NODE_ATTR_MOVIE_MODE, 3},
        {NODE_ATTR_MOVIE_AUDIO, 0}}},
      {NODE_VIDEO,
       "Untitled",
       {{NODE_ATTR_VIDEO_SPEED, 3},
        {NODE_ATTR_VIDEO_FREEZE, 1},
        {NODE_ATTR_VIDEO_FRAME_NUMBERS, 1},
        {NODE_ATTR_VIDEO_AUDIO_1, 1},
        {NODE_ATTR_VIDEO_AUDIO_2, 1},
        {NODE_ATTR_VIDEO_ON, 1}}},
      {NODE_NAVIGATE, nullptr, {{NODE_ATTR_NAVIGATE_KIND, 0}}},  // shown as its target
      // The erase option (7 = 1) of the other types lives in a response
      // record, which an icon on the flowline does not have.
      {NODE_DISPLAY, "Untitled", {}},
      {NODE_CALC, "Untitled", {}},
      {NODE_FRAMEWORK, "Untitled", {}},
  };
  for (const Case& c : cases) {
    // Each icon is put at place 1 of the top flowline, in front of those from earlier rows, so a
    // row does not depend on what came before it.
    const NodeId n = map2_create_icon_at({root_icon(), 2, 1}, c.type, 0);
    ASSERT_NE(n, 0u) << c.type;
    char title[64] = {};
    node_get_title(n, title, sizeof title);
    if (c.title) {
      EXPECT_STREQ(title, c.title) << c.type;
    }
    for (const auto& [attr, value] : c.attrs) {
      EXPECT_EQ(node_get_attr(n, attr), value) << c.type << " 0x" << std::hex << attr;
    }
    if (c.type == NODE_INTERACTION) {
      uint16_t length = 0;
      // The property is read as a zero-terminated string, which is why its length is not used.
      const uint8_t* keys = ndgroup_find_prop(n, 10, &length);
      ASSERT_NE(keys, nullptr);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(keys)), "Return");
    }
  }
  // An icon that cannot be made is refused with alert 51 and nothing is
  // linked; each run fails one more allocation until one succeeds.
  const int32_t count = node_count_list(root_icon(), 2);
  NodeId made = 0;
  // The limit of 200 keeps the loop finite if creation never succeeds; the check after the loop
  // then reports it.
  for (int32_t n = 0; n < 200 && !made; ++n) {
    // The script is emptied and given one answer for each run. A count of 0 pending answers later
    // proves that the alert was really shown.
    pmodal_script_clear();
    pmodal_script_answer(MESSAGE_ALERT_DIALOG, 1);
    pmem_fail_after(n);
    made = map2_create_icon_at({root_icon(), 2, 1}, NODE_DISPLAY, 0);
    pmem_fail_after(-1);
    if (made) break;
    EXPECT_EQ(node_count_list(root_icon(), 2), count) << n;
    EXPECT_EQ(pmodal_script_pending(), 0u) << n;
    EXPECT_NE(alerttest::last_alert_text().find("Unable to add a new icon."), std::string::npos) << n;
  }
  EXPECT_NE(made, 0u);
}

TEST_F(Map2EditTest, AnIconMovedTwoPlacesDownEndsThereAndUndoPutsItBack) {
  EditOperation move;
  move.kind = EDIT_MOVE;
  move.source_window = window_;
  move.icon = icon("A");
  move.saved_x = 24;
  // A drop at the top of D goes in front of D. That is place 4 while A is still linked and place 3
  // once A has left, so A must end between C and D and not one place further.
  move.saved_y = static_cast<int16_t>(top_of(icon("D")));
  cmd_run_operation(&move);
  EXPECT_EQ(titles(root_icon()), (std::vector<std::string>{"B", "C", "A", "D", "Ask", "E"}));
  ASSERT_EQ(cmd_undo_kind(), EDIT_MOVE);
  cmd_undo_operation();
  EXPECT_EQ(titles(root_icon()), (std::vector<std::string>{"A", "B", "C", "D", "Ask", "E"}));

  // A response leaves with its settings and comes back with them.
  const NodeId r2 = icon("R2");
  // A setting other than the default is needed here, or losing it in the move and its Undo would
  // go unnoticed.
  node_set_attr(r2, NODE_ATTR_BRANCHING, 1);
  // The same structure is used again, so it is cleared to keep values of the first move out of the
  // second.
  move = {};
  move.kind = EDIT_MOVE;
  move.source_window = window_;
  move.icon = r2;
  move.saved_x = 24;
  move.saved_y = static_cast<int16_t>(top_of(icon("B")));
  cmd_run_operation(&move);
  EXPECT_EQ(titles(root_icon()), (std::vector<std::string>{"A", "R2", "B", "C", "D", "Ask", "E"}));
  EXPECT_NE(node_get_response_type(r2), 4) << "off an interaction it is no response";
  cmd_undo_operation();
  EXPECT_EQ(titles(icon("Ask")), (std::vector<std::string>{"R1", "R2"}));
  EXPECT_EQ(node_get_response_type(r2), 4);
  EXPECT_EQ(node_get_attr(r2, NODE_ATTR_BRANCHING), 1);
}

TEST_F(Map2EditTest, AMapDroppedIntoItselfIsRefusedWithAlert89) {
  select_only({icon("B")});
  run(EDIT_GROUP);
  const NodeId group = nth(2);
  ASSERT_EQ(node_get_type(group), NODE_MAP);
  // The window shows the inside of the Map itself, so a drop of that Map at this point would make
  // it its own child.
  const WindowId inner = wind_a_open(WND_KIND_MAP, static_cast<int32_t>(group), nullptr);
  ASSERT_NE(inner, 0u);
  Map2Move move;
  move.window = inner;
  move.icon = group;
  move.drop = {24, 5};
  pmodal_script_answer(MESSAGE_ALERT_DIALOG, 1);
  EXPECT_FALSE(map2_move_icon(&move));
  // Grouping the single icon B gave the Map the same title, so both names in the text mean the one
  // Map, not the icon inside it.
  EXPECT_EQ(alerttest::last_alert_text(),
            "Icon \"B\" cannot move into map icon \"B\" because it cannot be moved into itself.  Operation canceled.");
}

TEST_F(Map2EditTest, GroupingOneIconKeepsItsTitleAndThreeGiveUntitled) {
  select_only({icon("B")});
  run(EDIT_GROUP);
  EXPECT_EQ(titles(root_icon()), (std::vector<std::string>{"A", "B", "C", "D", "Ask", "E"}));
  const NodeId one = nth(2);
  EXPECT_EQ(node_get_type(one), NODE_MAP);
  EXPECT_EQ(titles(one), std::vector<std::string>{"B"});
  EXPECT_EQ(maputil_get_single_selected(window_), one) << "the Map is selected";
  cmd_undo_operation();
  // The type has to be checked, since the Map and the icon in it share the title B and a list of
  // titles would look the same either way.
  EXPECT_EQ(node_get_type(nth(2)), NODE_DISPLAY) << "Undo dissolves the Map";

  select_only({icon("B"), icon("C"), icon("D")});
  run(EDIT_GROUP);
  EXPECT_EQ(titles(root_icon()), (std::vector<std::string>{"A", "Untitled", "Ask", "E"}));
  const NodeId three = nth(2);
  EXPECT_EQ(titles(three), (std::vector<std::string>{"B", "C", "D"}));
  // Undo is an Ungroup, and its Undo a Group that gives the title back.
  cmd_undo_operation();
  EXPECT_EQ(titles(root_icon()), (std::vector<std::string>{"A", "B", "C", "D", "Ask", "E"}));
  cmd_undo_operation();
  EXPECT_EQ(titles(root_icon()), (std::vector<std::string>{"A", "Untitled", "Ask", "E"}));
}

TEST_F(Map2EditTest, GroupKeepsMarkersInsideTheGroupedIconsAndMovesThoseAfterTheRun) {
  const NodeId ask = icon("Ask");
  mark_set(MARK_START_FLAG, static_cast<uint16_t>(ndworld_node_index(ask)), 2, 2);  // before R2
  // The stop marker stands at place 6 of the top flowline. Grouping turns D and Ask, places 4 and
  // 5, into one icon, so E and the marker before it move up to place 5. The start marker is
  // recorded with Ask as its parent, and Ask's own list does not change.
  mark_set(MARK_STOP_FLAG, static_cast<uint16_t>(ndworld_node_index(root_icon())), 6, 2);  // before E
  // Ask is selected along with both of its branches, as a group with an interaction requires its
  // shown branches to be selected too.
  select_only({icon("D"), ask, icon("R1"), icon("R2")});
  run(EDIT_GROUP);
  EXPECT_EQ(titles(root_icon()), (std::vector<std::string>{"A", "B", "C", "Untitled", "E"}));
  int32_t position = 0, list = 0;
  NodeId parent = 0;
  ASSERT_TRUE(mark_get(MARK_START_FLAG, &position, &parent, &list)) << "the marker inside Ask stays";
  EXPECT_EQ(parent, ask);
  EXPECT_EQ(position, 2);
  ASSERT_TRUE(mark_get(MARK_STOP_FLAG, &position, &parent, &list));
  EXPECT_EQ(parent, root_icon());
  EXPECT_EQ(position, 5) << "still before E";
}

TEST_F(Map2EditTest, AFailedGroupLeavesTheTreeAsItWas) {
  // Each run fails one more allocation into the operation, until it succeeds.
  const std::vector<std::string> before = titles(root_icon());
  bool grouped = false;
  for (int32_t n = 0; n < 200 && !grouped; ++n) {
    // The selection and its saved set are made anew for each run, before the allocation limit
    // applies, so that only the grouping itself meets the failure.
    select_only({icon("B"), icon("C")});
    const MemHandle set = maputil_save_selection(root_icon());
    ASSERT_NE(set, 0u);
    const NodeId group = group_failing_after(n, set);
    if (!group) {
      // This check ends the test at once, because later runs build on an unchanged tree.
      ASSERT_EQ(titles(root_icon()), before) << "after failure " << n;
      EXPECT_EQ(pmodal_script_pending(), 0u) << "the author was told, failure " << n;
      continue;
    }
    grouped = true;
    EXPECT_EQ(titles(root_icon()), (std::vector<std::string>{"A", "Untitled", "D", "Ask", "E"}));
    EXPECT_EQ(titles(group), (std::vector<std::string>{"B", "C"}));
  }
  pmodal_script_clear();
  EXPECT_TRUE(grouped);
}

TEST_F(Map2EditTest, UngroupMovesAMapsCalculationIntoCalcsFromMapInFrontOfAnInteraction) {
  // Ask is the first icon of the group, so after Ungroup the Map's calculation has an interaction
  // directly behind it. That is the case in which it gets a Calc icon of its own.
  select_only({icon("Ask"), icon("R1"), icon("R2"), icon("E")});
  run(EDIT_GROUP);
  const NodeId group = nth(5);
  ASSERT_EQ(node_get_type(group), NODE_MAP);
  ASSERT_TRUE(piecebld_set_calc(group, "x := 1"));
  select_only({group});
  run(EDIT_UNGROUP);
  EXPECT_EQ(titles(root_icon()), (std::vector<std::string>{"A", "B", "C", "D", "Calcs from Map", "Ask", "E"}));
  const NodeId calcs = icon("Calcs from Map");
  EXPECT_EQ(node_get_type(calcs), NODE_CALC);
  EXPECT_EQ(calc_text(calcs), "x := 1");
  EXPECT_EQ(node_get_attr(calcs, NODE_ATTR_HAS_CALC), 1);
  // R2 hangs below Ask and not on the flowline, so this shows that the selection reaches the
  // branches as well.
  EXPECT_TRUE(maputil_is_icon_selected(icon("R2"))) << "everything inside is selected";
}

TEST_F(Map2EditTest, MergedCalculationsJoinSourceAndTargetAndTwoEmptyOnesLeaveNone) {
  ASSERT_TRUE(piecebld_set_calc(icon("A"), "x := 1"));
  ASSERT_TRUE(piecebld_set_calc(icon("B"), "y := 2"));
  // The first argument is the source and the second the target. The source's text comes first in
  // the result, separated by a line break.
  ASSERT_TRUE(map3_merge_calcs(icon("A"), icon("B")));
  EXPECT_EQ(calc_text(icon("B")), "x := 1\r\ny := 2");
  ASSERT_TRUE(map3_merge_calcs(icon("C"), icon("A")));
  // This also shows that the first merge left the calculation of A, its source, as it was.
  EXPECT_EQ(calc_text(icon("A")), "x := 1") << "an empty source adds nothing";
  ASSERT_TRUE(map3_merge_calcs(icon("C"), icon("D")));
  uint16_t length = 0;
  // With no text on either side, the target gets no calculation property at all, rather than an
  // empty one.
  EXPECT_EQ(ndgroup_find_prop(icon("D"), 1001, &length), nullptr);
}

TEST_F(Map2EditTest, UngroupingAnEmptyMapWithoutACalculationClearsIt) {
  const NodeId b = icon("B");
  select_only({b});
  run(EDIT_GROUP);
  const NodeId group = nth(2);
  // Taking B out leaves the Map without content, the state this test needs. B is no longer linked,
  // so it is missing from the final list.
  node_unlink(b);
  select_only({group});
  EXPECT_TRUE(map2_can_ungroup_quietly(root_icon(), 0));
  run(EDIT_UNGROUP);
  EXPECT_EQ(titles(root_icon()), (std::vector<std::string>{"A", "C", "D", "Ask", "E"}));
  // An empty Map leaves no icons that a Group could gather again, so the operation is recorded as
  // a clear.
  EXPECT_EQ(cmd_undo_kind(), EDIT_CLEAR);
}

TEST_F(Map2EditTest, CanGroupAsksForOneRunOfSiblingsWithWholeBranches) {
  struct Case {
    // The titles to select, and the first icon of the run that map2_can_group returns. Null stands
    // for a selection that cannot be grouped, for which it returns 0.
    std::vector<const char*> selected;
    const char* first;
  };
  const Case cases[] = {
      {{"B", "C"}, "B"},
      {{"B", "D"}, nullptr},             // a gap
      {{"Ask", "R1"}, nullptr},          // R2 is shown and not selected
      {{"D", "Ask", "R1", "R2"}, "D"},
      {{"R1"}, "R1"},
      {{"R1", "E"}, nullptr},            // a branch goes alone
      {{}, nullptr},
  };
  for (const Case& c : cases) {
    // The selection carries over from one row to the next, so it is emptied first; for the last
    // row this is all that happens.
    maputil_deselect_all(window_);
    for (const char* t : c.selected) maputil_set_selected(icon(t), true);
    EXPECT_EQ(map2_can_group(), c.first ? icon(c.first) : 0u) << (c.first ? c.first : "none");
  }
}

TEST_F(Map2EditTest, TheColourGoesToEverySelectedIconWithoutUndo) {
  select_only({icon("A"), icon("C")});
  EditOperation colour;
  colour.kind = EDIT_ICON_COLOUR;
  // No icon is named in the operation: the window tells whose selection is coloured. B lies
  // between the two selected icons and keeps colour 0.
  colour.source_window = window_;
  colour.colour = 5;
  cmd_run_operation(&colour);
  EXPECT_EQ(node_get_attr(icon("A"), NODE_ATTR_COLOUR), 5);
  EXPECT_EQ(node_get_attr(icon("C"), NODE_ATTR_COLOUR), 5);
  EXPECT_EQ(node_get_attr(icon("B"), NODE_ATTR_COLOUR), 0);
  EXPECT_EQ(cmd_has_undo(), 0);
}

}  // namespace
