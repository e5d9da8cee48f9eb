// Group and Ungroup with the references around them: what named a
// dissolved Map names its first icon, a grouped page's navigation reaches
// the new Map, a failing step takes every reference back; and the column's
// positions, kept in place through the edits, as a fresh layout gives them.
#include "flowline/map3.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ndworld.h"
#include "core/set.h"
#include "core/wbs.h"
#include "flowline/map2.h"
#include "flowline/maputil.h"
#include "flowline/mark.h"
#include "model/bkptr.h"
#include "model/hyperlk.h"
#include "model/node.h"
#include "model/ref.h"
#include "piece/piecebld.h"
#include "platform/pmem.h"
#include "platform/pmodal.h"
#include "script/ev_scana.h"
#include "shell/cmd.h"
#include "tests/flowline/maptest_util.h"

namespace {

// Two kinds of reference point at each of two icons: Nav and Calc name the Map Grp, Nav2 and Calc2
// name the page P1. The Navigate icons refer by target and the calculations by "@", so the tests
// can see when an edit treats the two differently.
class Map3Test : public maptest::MapPieceTest {
 protected:
  // The top column becomes A, Grp, Nav, Calc, Frame, Nav2, Calc2, Z. The tests pick runs of
  // neighbours from it, so the order matters.
  void build(NodeId root) override {
    ASSERT_NE(piecebld_define_variable(2, "x"), 0u);
    ASSERT_NE(piecebld_add(root, NODE_DISPLAY, "A"), 0u);
    const NodeId grp = piecebld_add(root, NODE_MAP, "Grp");
    ASSERT_NE(piecebld_add(grp, NODE_DISPLAY, "In1"), 0u);
    ASSERT_NE(piecebld_add(grp, NODE_DISPLAY, "In2"), 0u);
    const NodeId nav = piecebld_add(root, NODE_NAVIGATE, "Nav");
    hyperlk_set_target(nav, grp);
    const NodeId calc = piecebld_add(root, NODE_CALC, "Calc");
    // The variable and Grp exist by now, so both names in the expression can be resolved.
    ASSERT_TRUE(piecebld_set_calc(calc, "x := IconID@\"Grp\""));
    const NodeId frame = piecebld_add(root, NODE_FRAMEWORK, "Frame");
    const NodeId p1 = piecebld_add(frame, NODE_DISPLAY, "P1");
    ASSERT_NE(piecebld_add(frame, NODE_DISPLAY, "P2"), 0u);
    const NodeId nav2 = piecebld_add(root, NODE_NAVIGATE, "Nav2");
    hyperlk_set_target(nav2, p1);
    const NodeId calc2 = piecebld_add(root, NODE_CALC, "Calc2");
    ASSERT_TRUE(piecebld_set_calc(calc2, "x := IconID@\"P1\""));
    ASSERT_NE(piecebld_add(root, NODE_DISPLAY, "Z"), 0u);
    // The back-pointer lists are rebuilt last, after every target and expression is in place,
    // since referrers() reads them.
    ASSERT_TRUE(bkptr_rebuild_world(2));
  }
  void TearDown() override {
    // Clearing the operation hands over the set it kept, if there is one, and the caller has to
    // free it. This comes before the base class takes the piece down.
    if (const MemHandle released = cmd_clear_operation()) set_free(released);
    MapPieceTest::TearDown();
  }

  // The referring icons of an icon's back-pointer list, in index order.
  static std::vector<NodeId> referrers(NodeId target) {
    std::vector<NodeId> out;
    DynArray list{};
    // A target without a list gives an empty vector, which the tests read as an icon that nothing
    // names.
    if (!bkptr_load_list(REF_ICON, target, &list)) return out;
    for (uint32_t n = 1; n <= wbs_count(&list); ++n) {
      // The list counts from 1, and an entry holds the referrer's index in the world, which
      // ndworld_node turns into the ID that the tests compare.
      BackPointer entry{};
      wbs_get(&list, n, &entry);
      out.push_back(ndworld_node(1, entry.referrer));
    }
    wbs_free(&list);
    return out;
  }

  // The icon that an icon's calculation names with "@".
  static NodeId named_by(NodeId calc) {
    // Stays 0 when the calculation names no icon; with several names the last one visited would
    // win. The expressions used here hold one each.
    NodeId named = 0;
    ref_enum_icon_refs(
        calc,
        [](const RefRecord* record, uint16_t* value, void* data) -> int32_t {
          if (record->kind == REF_ICON) *static_cast<NodeId*>(data) = ndworld_node(record->world, *value);
          return 1;
        },
        &named);
    return named;
  }


  // Sorts a copy, so that the comparisons do not depend on the order in which the references were
  // entered.
  static std::vector<NodeId> sorted(std::vector<NodeId> v) {
    std::sort(v.begin(), v.end());
    return v;
  }
};

TEST_F(Map3Test, UngroupGivesWhatNamedTheMapToItsFirstIconAndUndoKeepsIt) {
  // The IDs are taken before the edit, because Grp can no longer be looked up by its title once it
  // has been dissolved.
  const NodeId grp = icon("Grp"), in1 = icon("In1");
  ASSERT_EQ(sorted(referrers(grp)), sorted({icon("Nav"), icon("Calc")}));
  select_only({grp});
  run(EDIT_UNGROUP);
  ASSERT_EQ(node_get_parent(in1), root_icon());
  EXPECT_FALSE(node_is_valid(grp)) << "the Map is gone";
  EXPECT_EQ(hyperlk_get_target(icon("Nav")), in1) << "the Navigate icon names the first icon";
  EXPECT_EQ(named_by(icon("Calc")), in1) << "so does the \"@\" expression";
  EXPECT_EQ(sorted(referrers(in1)), sorted({icon("Nav"), icon("Calc")}));
  // The count kept for In1 has to agree with its list: one reference from Nav and one from Calc.
  EXPECT_EQ(bkptr_count_refs(1, REF_ICON, in1), 2);
  EXPECT_EQ(node_get_attr(in1, NODE_ATTR_TITLE_REFERENCED), 1) << "In1's title is now used by \"@\"";

  // Undo groups the icons again into a new Map; the references stay with
  // the icon they name (the Map is no page).
  cmd_undo_operation();
  // The new Map is reached through In1, as the old ID of Grp no longer names anything.
  const NodeId again = node_get_parent(in1);
  ASSERT_EQ(node_get_type(again), NODE_MAP);
  EXPECT_EQ(hyperlk_get_target(icon("Nav")), in1);
  EXPECT_EQ(named_by(icon("Calc")), in1);
  EXPECT_TRUE(referrers(again).empty());
}

TEST_F(Map3Test, GroupingAPageGivesItsNavigationToTheMapAndUngroupGivesItBack) {
  const NodeId p1 = icon("P1"), nav2 = icon("Nav2"), calc2 = icon("Calc2");
  select_only({p1});
  // Grouping P1 alone puts a new Map in its place among Frame's pages. Navigation has to lead to a
  // page, so Nav2 moves to the Map, while the "@" in Calc2 goes on naming P1 itself.
  run(EDIT_GROUP);
  const NodeId page = node_get_parent(p1);
  ASSERT_EQ(node_get_type(page), NODE_MAP);
  ASSERT_TRUE(node_is_page(page));
  EXPECT_EQ(hyperlk_get_target(nav2), page) << "navigation reaches the Map";
  EXPECT_EQ(named_by(calc2), p1) << "an \"@\" expression still names the icon";
  EXPECT_EQ(referrers(page), std::vector<NodeId>{nav2});
  EXPECT_EQ(referrers(p1), std::vector<NodeId>{calc2});

  // Undo dissolves the page Map: what named it names P1 again.
  cmd_undo_operation();
  // Here undo does move a reference: the dissolved Map was a page, so Nav2 returns to P1 and P1's
  // list holds both referrers again.
  EXPECT_FALSE(node_is_valid(page));
  EXPECT_TRUE(node_is_page(p1));
  EXPECT_EQ(hyperlk_get_target(nav2), p1);
  EXPECT_EQ(sorted(referrers(p1)), sorted({nav2, calc2}));
}

TEST_F(Map3Test, AFailedUngroupLeavesTheTreeAndTheReferencesAsTheyWere) {
  // Each run fails one more allocation into the operation, until it succeeds.
  const NodeId grp = icon("Grp"), in1 = icon("In1"), nav = icon("Nav"), calc = icon("Calc");
  bool ungrouped = false;
  // The limit of 400 ends the loop should the ungroup never succeed, and the check after it then
  // reports that.
  for (int32_t n = 0; n < 400 && !ungrouped; ++n) {
    select_only({grp});
    const MemHandle set = maputil_save_selection(root_icon());
    ASSERT_NE(set, 0u);
    // Answers left over from a round that raised no alert are dropped first, so each round starts
    // with exactly one.
    pmodal_script_clear();
    pmodal_script_answer(MESSAGE_ALERT_DIALOG, 1);
    // The failure is armed only around the call under test and switched off with -1 straight
    // after, so the set and the checks get their memory.
    pmem_fail_after(n);
    char title[411] = {};
    bool ok = false;
    map3_ungroup_icon(window_, root_icon(), set, title, sizeof title, &ok);
    pmem_fail_after(-1);
    set_free(set);
    if (!ok) {
      // A failed round must leave everything as it was, not only for the checks: the next round
      // works on the same Grp and the same IDs.
      ASSERT_TRUE(node_is_valid(grp)) << "after failure " << n;
      ASSERT_EQ(node_get_parent(in1), grp) << "after failure " << n;
      ASSERT_EQ(hyperlk_get_target(nav), grp) << "after failure " << n;
      ASSERT_EQ(named_by(calc), grp) << "after failure " << n;
      ASSERT_EQ(sorted(referrers(grp)), sorted({nav, calc})) << "after failure " << n;
      ASSERT_TRUE(referrers(in1).empty()) << "after failure " << n;
      continue;
    }
    ungrouped = true;
    EXPECT_EQ(hyperlk_get_target(nav), in1);
    EXPECT_EQ(sorted(referrers(in1)), sorted({nav, calc}));
  }
  pmodal_script_clear();
  EXPECT_TRUE(ungrouped);
}

TEST_F(Map3Test, AFailedGroupOfAPageLeavesItsNavigationOnThePage) {
  const NodeId p1 = icon("P1"), frame = icon("Frame"), nav2 = icon("Nav2");
  bool grouped = false;
  for (int32_t n = 0; n < 400 && !grouped; ++n) {
    const MemHandle set = set_new();
    ASSERT_NE(set, 0u);
    set_add(set, static_cast<uint16_t>(ndworld_node_index(p1)));
    const NodeId group = group_failing_after(n, set);
    // A result of 0 means that the grouping failed. P1 must then still lie in Frame with both
    // referrers, and the next round tries again from there.
    if (!group) {
      ASSERT_EQ(node_get_parent(p1), frame) << "after failure " << n;
      ASSERT_EQ(hyperlk_get_target(nav2), p1) << "after failure " << n;
      ASSERT_EQ(sorted(referrers(p1)), sorted({nav2, icon("Calc2")})) << "after failure " << n;
      continue;
    }
    grouped = true;
    EXPECT_EQ(hyperlk_get_target(nav2), group);
  }
  pmodal_script_clear();
  EXPECT_TRUE(grouped);
}

TEST_F(Map3Test, PositionsKeptThroughGroupAndUngroupAreThoseOfAFreshLayout) {
  // Runs at the head, in the middle (over a branching icon) and at the end
  // of the column, grouped and ungrouped again; every icon's position and
  // place are compared with a walk of the column after each step.
  auto check = [&](const char* step) {
    int32_t place = 0;
    // The walk along the links counts places from 1 and serves as the measure. Position and nth
    // are asked in both directions, so each has to undo the other.
    for (NodeId n = node_get_list_head(root_icon(), 2); n; n = node_get_next(n)) {
      ++place;
      EXPECT_EQ(map2_get_icon_y(n), top_of(n)) << step << " place " << place;
      EXPECT_EQ(map2_position_in_list(n), place) << step;
      EXPECT_EQ(map2_nth_in_list(place, root_icon(), 2), n) << step;
    }
    // After the walk place equals the number of icons in the column.
    EXPECT_EQ(map2_count_in_list(root_icon(), 2), place) << step;
  };
  // Each run is ungrouped before the next begins, so the titles are back in the top column in
  // their old order for every row.
  const std::vector<std::vector<const char*>> runs = {{"A", "Grp"}, {"Calc", "Frame", "Nav2"}, {"Z"}, {"A"}};
  for (const auto& titles : runs) {
    MemHandle set = set_new();
    // The set holds 16-bit node indexes, not IDs, so each icon is converted on its way in.
    for (const char* t : titles) set_add(set, static_cast<uint16_t>(ndworld_node_index(icon(t))));
    // The first of the set in flowline order, whatever order it holds.
    EXPECT_EQ(map2_first_selected_in_flowline(root_icon(), set), icon(titles.front()));
    const NodeId group = map3_group_icons(window_, root_icon(), set, nullptr);
    // The grouping leaves the set with the caller, who frees it and then makes a new one that
    // holds only the new Map.
    set_free(set);
    ASSERT_NE(group, 0u) << titles.front();
    check("grouped");
    set = set_new();
    set_add(set, static_cast<uint16_t>(ndworld_node_index(group)));
    bool ok = false;
    char title[411] = {};
    map3_ungroup_icon(window_, root_icon(), set, title, sizeof title, &ok);
    set_free(set);
    ASSERT_TRUE(ok) << titles.front();
    check("ungrouped");
  }
}

// Both flags stand before Z, the start flag set later: Group and Ungroup
// carry them along without new stamps, so the start flag still wins the hit
// test, also in the piece saved and opened again.
TEST_F(Map3Test, GroupAndUngroupKeepTheFlagsStamps) {
  // The cases build on one another, as each edit is saved with the piece. The first leaves In1 in
  // the top column right after A, and that is what lets the second group the two as a run.
  struct Case {
    const char* what;
    int16_t kind;
    std::vector<const char*> selected;
  } cases[] = {
      {"a Map ungrouped before the flags", EDIT_UNGROUP, {"Grp"}},
      {"a run grouped before the flags", EDIT_GROUP, {"A", "In1"}},
      {"a run grouped just before the flags", EDIT_GROUP, {"Calc2"}},
  };
  // Both flags stand at the same spot, so the hit test has to choose by stamp. The point is asked
  // for anew each time, because the edits move Z up or down the column.
  auto start_wins = [&](const char* step) {
    PPoint point{};
    ASSERT_TRUE(mark_get_location(MARK_START_FLAG, nullptr, &point, nullptr)) << step;
    EXPECT_EQ(mark_hit_test(window_, point), MARK_START_FLAG) << step;
    EXPECT_GT(mark_get_stamp(MARK_START_FLAG), mark_get_stamp(MARK_STOP_FLAG)) << step;
    EXPECT_EQ(mark_get_marker_icon(MARK_START_FLAG), static_cast<int32_t>(icon("Z"))) << step;
    EXPECT_EQ(mark_get_marker_icon(MARK_STOP_FLAG), static_cast<int32_t>(icon("Z"))) << step;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint16_t root = static_cast<uint16_t>(ndworld_node_index(root_icon()));
    // Z's position is read again in each case: ungrouping Grp turns a column of 8 icons into 9,
    // and grouping A with In1 makes it 8 again.
    const int32_t z = node_get_position(icon("Z"));
    mark_set(MARK_STOP_FLAG, root, z, 2);
    mark_set(MARK_START_FLAG, root, z, 2);
    // The stamps are noted after both flags are set. Equal values later show that the edit moved
    // the flags without setting them again, which would have given new stamps.
    const uint32_t stamps[2] = {mark_get_stamp(MARK_START_FLAG), mark_get_stamp(MARK_STOP_FLAG)};
    ASSERT_NO_FATAL_FAILURE(start_wins("set"));
    maputil_deselect_all(window_);
    for (const char* t : c.selected) maputil_set_selected(icon(t), true);
    run(c.kind);
    // Makes sure that the edit really took place; without it the checks below would hold for a
    // column that never changed.
    ASSERT_EQ(cmd_undo_kind(), c.kind);
    ASSERT_NO_FATAL_FAILURE(start_wins("edited"));
    EXPECT_EQ(mark_get_stamp(MARK_START_FLAG), stamps[0]);
    EXPECT_EQ(mark_get_stamp(MARK_STOP_FLAG), stamps[1]);

    ASSERT_NO_FATAL_FAILURE(save_close_reopen());
    // The lambda looks Z up by title again, so it works on the reopened piece without relying on
    // earlier IDs.
    ASSERT_NO_FATAL_FAILURE(start_wins("reopened"));
    EXPECT_EQ(mark_get_stamp(MARK_START_FLAG), stamps[0]);
    EXPECT_EQ(mark_get_stamp(MARK_STOP_FLAG), stamps[1]);
  }
}

TEST_F(Map3Test, TheFirstInFlowlineOrderTakesABranchBeforeTheIconsBelowItsOwner) {
  MemHandle set = set_new();
  // Z goes in first, yet P2 wins: it is a page of Frame, and a branch comes right after its owner,
  // ahead of the icons further down the column.
  for (const char* t : {"Z", "P2", "In1"}) set_add(set, static_cast<uint16_t>(ndworld_node_index(icon(t))));
  EXPECT_EQ(map2_first_selected_in_flowline(root_icon(), set), icon("P2")) << "In1 lies in another map";
  // The owner precedes its own pages, so Frame takes over from P2 although it was added last.
  set_add(set, static_cast<uint16_t>(ndworld_node_index(icon("Frame"))));
  EXPECT_EQ(map2_first_selected_in_flowline(root_icon(), set), icon("Frame"));
  set_free(set);
  set = set_new();
  // In2 lies inside Grp, which is not a part of the top column's flowline, so a set with nothing
  // else gives 0.
  set_add(set, static_cast<uint16_t>(ndworld_node_index(icon("In2"))));
  EXPECT_EQ(map2_first_selected_in_flowline(root_icon(), set), 0u);
  set_free(set);
}

}  // namespace
