// Cut and Clear of map icons through the edit operations: what stays
// selected, which icons the flowline markers follow, and Undo, each carried
// on through a save, close and reopen of the piece.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/message.h"
#include "core/ndworld.h"
#include "flowline/maputil.h"
#include "flowline/mark.h"
#include "flowline/marktest_util.h"
#include "model/node.h"
#include "flowline/cb1.h"
#include "piece/piecebld.h"
#include "platform/pmem.h"
#include "platform/pmodal.h"
#include "shell/cmd.h"
#include "tests/flowline/maptest_util.h"

namespace {

using CmdopTitles = std::vector<std::string>;

class CmdopTest : public maptest::MapPieceTest {
 protected:
  // root: A, B, C, D, Grp (In1, In2), Z.
  void build(NodeId root) override {
    for (const char* t : {"A", "B", "C", "D"}) ASSERT_NE(piecebld_add(root, NODE_CALC, t), 0u);
    const NodeId grp = piecebld_add(root, NODE_MAP, "Grp");
    ASSERT_NE(piecebld_add(grp, NODE_CALC, "In1"), 0u);
    ASSERT_NE(piecebld_add(grp, NODE_CALC, "In2"), 0u);
    ASSERT_NE(piecebld_add(root, NODE_CALC, "Z"), 0u);
  }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(MapPieceTest::SetUp());
    marktest::clear_all();
    std::filesystem::copy_file(dir_ / "map.kv3", dir_ / "built.kv3");
  }
  // The piece as it was built, open again (what a case did is dropped).
  void reopen_as_built() {
    close_piece_now();
    std::filesystem::copy_file(dir_ / "built.kv3", dir_ / "map.kv3", std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(opentest::open_piece((dir_ / "map.kv3").string()), 0);
    window_ = wnd_find(WND_KIND_MAP, static_cast<int32_t>(root_icon()));
    ASSERT_NE(window_, 0u);
    map2_activate_window(window_);
  }
  void TearDown() override {
    pmem_set_figures(nullptr);
    if (const MemHandle released = cmd_clear_operation()) set_free(released);
    MapPieceTest::TearDown();
  }

  static std::string title_of(NodeId n) {
    char buffer[64] = {};
    node_get_title(n, buffer, sizeof buffer);
    return buffer;
  }
  static CmdopTitles titles(NodeId parent) {
    CmdopTitles out;
    for (NodeId c = node_get_first_child(parent); c; c = node_get_next(c)) out.push_back(title_of(c));
    return out;
  }
  // The titles of the piece's selected icons, "gone" for an index that
  // names no icon.
  static CmdopTitles selected() {
    NodeId icons[64] = {};
    const int32_t count = maputil_get_selection(1, icons, 64);
    CmdopTitles out;
    for (int32_t n = 0; n < count && n < 64; ++n) out.push_back(node_is_valid(icons[n]) ? title_of(icons[n]) : "gone");
    return out;
  }
  // What the marker stands before: an icon's title, "after X" past the last
  // icon X, "" when it is not set.
  static std::string place(int32_t marker) {
    const int32_t value = mark_get_marker_icon(marker);
    if (value == 0) return "";
    const std::string title = title_of(static_cast<NodeId>(value < 0 ? -value : value));
    return value > 0 ? title : "after " + title;
  }
  static std::vector<std::string> places() {
    return {place(MARK_START_FLAG), place(MARK_STOP_FLAG), place(MARK_PASTE)};
  }
  void select_in_order(const std::vector<const char*>& clicked) {
    maputil_clear_selection_sets();
    for (const char* t : clicked) ASSERT_TRUE(maputil_set_selected(icon(t), true)) << t;
  }
  static void place_before(int32_t marker, const char* title) {
    marktest::place_at_icon(marker, static_cast<int32_t>(piecebld_find(1, title)));
  }
  static void place_after(int32_t marker, const char* title) {
    marktest::place_at_icon(marker, -static_cast<int32_t>(piecebld_find(1, title)));
  }
};

// A Map cleared with an icon inside it selected: no index of a deleted icon
// stays selected, so the next Clear deletes nothing and keeps no Undo, and
// an icon made later at a freed index is not selected, nor deleted by a
// Clear aimed at another icon.
TEST_F(CmdopTest, EveryDeletedIconLeavesTheSelection) {
  const uint16_t in1 = static_cast<uint16_t>(ndworld_node_index(icon("In1")));
  ASSERT_NO_FATAL_FAILURE(select_in_order({"Grp", "In1"}));
  run(EDIT_CLEAR);
  EXPECT_EQ(titles(root_icon()), (CmdopTitles{"A", "B", "C", "D", "Z"}));
  EXPECT_EQ(selected(), CmdopTitles{}) << "the icon inside the Map went with it";
  EXPECT_EQ(cmd_undo_kind(), EDIT_CLEAR);

  run(EDIT_CLEAR);
  EXPECT_EQ(titles(root_icon()), (CmdopTitles{"A", "B", "C", "D", "Z"}));
  EXPECT_EQ(cmd_has_undo(), 0) << "a Clear that deleted nothing keeps no Undo record";
  EXPECT_EQ(cb1_cut_copy_clear(CB1_CLEAR, mark_note_delete), 0) << "and answers 0";

  // New icons take the freed indices; none of them arrives selected.
  std::vector<NodeId> made;
  for (const char* t : {"N1", "N2", "N3"}) made.push_back(piecebld_add(root_icon(), NODE_CALC, t));
  bool reused = false;
  for (NodeId n : made) {
    ASSERT_NE(n, 0u);
    reused = reused || ndworld_node_index(n) == in1;
    EXPECT_FALSE(maputil_is_icon_selected(n)) << title_of(n);
  }
  ASSERT_TRUE(reused) << "a new icon takes In1's old index";
  ASSERT_NO_FATAL_FAILURE(select_in_order({"A"}));
  run(EDIT_CLEAR);
  const CmdopTitles after{"B", "C", "D", "Z", "N1", "N2", "N3"};
  EXPECT_EQ(titles(root_icon()), after) << "only A was cleared";
  EXPECT_EQ(selected(), CmdopTitles{});
  EXPECT_EQ(cmd_undo_kind(), EDIT_CLEAR);

  ASSERT_NO_FATAL_FAILURE(save_close_reopen());
  EXPECT_EQ(titles(root_icon()), after);
  EXPECT_EQ(selected(), CmdopTitles{});
  EXPECT_EQ(cmd_has_undo(), 0);
  ASSERT_NO_FATAL_FAILURE(select_in_order({"N2"}));
  run(EDIT_CLEAR);
  EXPECT_EQ(titles(root_icon()), (CmdopTitles{"B", "C", "D", "Z", "N1", "N3"}));
}

// The markers follow exactly the icons deleted, once the deletion is
// decided; what is refused, copied or left in another map moves none.
TEST_F(CmdopTest, MarkersMoveOnlyForTheIconsDeleted) {
  struct Case {
    const char* what;
    int16_t kind;
    std::vector<const char*> clicked;
    bool low_memory;  // alert 22: a Clear is refused, a Cut becomes a Copy
    CmdopTitles root, grp;
    std::vector<std::string> places;  // start flag, stop flag, paste marker
    int16_t undo;
  } cases[] = {
      {"a Clear refused for lack of memory", EDIT_CLEAR, {"B"}, true, {"A", "B", "C", "D", "Grp", "Z"},
       {"In1", "In2"}, {"C", "after Z", "In2"}, EDIT_NONE},
      {"a Cut made a Copy for lack of memory", EDIT_CUT, {"B"}, true, {"A", "B", "C", "D", "Grp", "Z"},
       {"In1", "In2"}, {"C", "after Z", "In2"}, EDIT_NONE},
      {"a Clear of two maps' icons deletes the first map's", EDIT_CLEAR, {"In1", "B"}, false,
       {"A", "B", "C", "D", "Grp", "Z"}, {"In2"}, {"C", "after Z", "In2"}, EDIT_CLEAR},
      {"the other map first", EDIT_CLEAR, {"B", "In1"}, false, {"A", "C", "D", "Grp", "Z"}, {"In1", "In2"},
       {"C", "after Z", "In2"}, EDIT_CLEAR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(reopen_as_built());
    place_before(MARK_START_FLAG, "C");
    place_after(MARK_STOP_FLAG, "Z");
    place_before(MARK_PASTE, "In2");
    ASSERT_NO_FATAL_FAILURE(select_in_order(c.clicked));
    const PmemFigures low{64 * 1024, 100 * 1024};
    if (c.low_memory) {
      pmem_set_figures(&low);
      pmodal_script_answer(MESSAGE_ALERT_DIALOG, 1);
    }
    run(c.kind);
    pmem_set_figures(nullptr);
    EXPECT_EQ(pmodal_script_pending(), 0u);
    EXPECT_EQ(titles(root_icon()), c.root);
    EXPECT_EQ(titles(icon("Grp")), c.grp);
    EXPECT_EQ(places(), c.places);
    EXPECT_EQ(cmd_undo_kind(), c.undo);

    ASSERT_NO_FATAL_FAILURE(save_close_reopen());
    EXPECT_EQ(titles(root_icon()), c.root);
    EXPECT_EQ(titles(icon("Grp")), c.grp);
    EXPECT_EQ(places(), c.places) << "the saved piece keeps the places";
  }
}

// Icons selected bottom-up are cleared as those selected top-down: a marker
// below them moves up once for each, and Undo and a second Undo keep it
// before the same icon.
TEST_F(CmdopTest, IconsClearedInAnyClickOrderMoveAMarkerBelowThemAlike) {
  const std::vector<std::vector<const char*>> orders = {{"B", "C"}, {"C", "B"}};
  for (const auto& clicked : orders) {
    SCOPED_TRACE(std::string(clicked.front()) + " clicked first");
    ASSERT_NO_FATAL_FAILURE(reopen_as_built());
    place_before(MARK_START_FLAG, "D");
    place_before(MARK_STOP_FLAG, "C");
    place_after(MARK_PASTE, "Z");
    ASSERT_NO_FATAL_FAILURE(select_in_order(clicked));
    run(EDIT_CLEAR);
    const CmdopTitles cleared{"A", "D", "Grp", "Z"};
    const std::vector<std::string> moved{"D", "D", "after Z"};
    EXPECT_EQ(titles(root_icon()), cleared);
    EXPECT_EQ(places(), moved);
    cmd_undo_operation();
    EXPECT_EQ(titles(root_icon()), (CmdopTitles{"A", "B", "C", "D", "Grp", "Z"}));
    EXPECT_EQ(places(), (std::vector<std::string>{"D", "C", "after Z"}));
    cmd_undo_operation();
    EXPECT_EQ(titles(root_icon()), cleared);
    EXPECT_EQ(places(), moved);

    ASSERT_NO_FATAL_FAILURE(save_close_reopen());
    EXPECT_EQ(titles(root_icon()), cleared);
    EXPECT_EQ(places(), moved);
  }
}

}  // namespace
