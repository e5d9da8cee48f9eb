// The flowline markers of the open piece: their stored fields and the
// mends of bad stored values, their places through edits, where they are
// drawn, the hit test of the flags, Undo copies, and their way through
// save, close and reopen.
#include "flowline/mark.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/fgroup.h"
#include "core/ndworld.h"
#include "core/noderec.h"
#include "core/rmfmt.h"
#include "core/set.h"
#include "dialogs/stdfil.h"
#include "flowline/map2.h"
#include "flowline/marktest_util.h"
#include "graphics/fontstk.h"
#include "graphics/symdim.h"
#include "model/node.h"
#include "piece/ndcontent.h"
#include "piece/piecebld.h"
#include "piece/save.h"
#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pdc.h"
#include "platform/pmodal.h"
#include "platform/ppath.h"
#include "platform/ptext.h"
#include "shell/open.h"
#include "desk/wnd.h"
#include "tests/shell/opentest_util.h"
#include "tests/shell/shelltest_util.h"

namespace {

namespace stdfs = std::filesystem;

// Follows the start flag, the stop flag and the paste marker from being set to being stored,
// drawn, hit and carried through edits. A marker is a parent icon, one of its lists and a position
// counted from 1, plus a stamp that is higher for a later mark_set. As the position is just a
// number, a change to the list has to be reported through a mark_note_ call, or the marker would
// end up at another icon. The piece is built in world 2 and then opened in world 1, where the
// helpers look for it.
class MarkTest : public testing::Test {
 protected:
  // The face is set before map2_fit_layout_to_font, which fits the layout to it. A failed ASSERT
  // leaves just the function it stands in, so the helpers are wrapped in ASSERT_NO_FATAL_FAILURE
  // to end the set-up too.
  void SetUp() override {
    dir_ = shelltest::fresh_folder("mark");
    ASSERT_NO_FATAL_FAILURE(shelltest::start_to_main_window());
    fontstk_set_face(PTEXT_TEST_FACE);
    map2_fit_layout_to_font();
    ASSERT_NO_FATAL_FAILURE(open_built_piece());
  }
  void TearDown() override {
    for (WindowId window : windows_) {
      wnd_unregister(window);
      pwin_destroy(window);
    }
    marktest::clear_all();
    pmodal_script_clear();
    shelltest::stop_program();
    fontstk_set_face(nullptr);
    map2_fit_layout_to_font();
    stdfs::remove_all(dir_);
  }

  // root: D1, Ask (responses R1, R2, R3), Inner (In1, Quiz), Frame (entry
  // E1, E2, E3; exit X1), Empty, Row (A, B, C, D), D2.
  void open_built_piece() {
    const std::string host = (dir_ / "marks.kvp").string();
    ASSERT_TRUE(piecebld_create(2, host.c_str())) << piecebld_last_error();
    const NodeId root = piecebld_root(2);
    ASSERT_NE(piecebld_add(root, NODE_DISPLAY, "D1"), 0u);
    const NodeId ask = piecebld_add(root, NODE_INTERACTION, "Ask");
    for (const char* r : {"R1", "R2", "R3"}) ASSERT_NE(piecebld_attach(ask, NODE_MAP, r, 0), 0u);
    const NodeId inner = piecebld_add(root, NODE_MAP, "Inner");
    ASSERT_NE(piecebld_add(inner, NODE_CALC, "In1"), 0u);
    ASSERT_NE(piecebld_add(inner, NODE_INTERACTION, "Quiz"), 0u);
    const NodeId frame = piecebld_add(root, NODE_FRAMEWORK, "Frame");
    // The last two arguments are position and list: position 0 appends, list 3 is a framework's
    // entry pane and list 4 its exit pane.
    for (const char* e : {"E1", "E2", "E3"}) ASSERT_NE(piecebld_add(frame, NODE_CALC, e, 0, 3), 0u);
    ASSERT_NE(piecebld_add(frame, NODE_CALC, "X1", 0, 4), 0u);
    ASSERT_NE(piecebld_add(root, NODE_MAP, "Empty"), 0u);
    const NodeId row = piecebld_add(root, NODE_MAP, "Row");
    for (const char* t : {"A", "B", "C", "D"}) ASSERT_NE(piecebld_add(row, NODE_CALC, t), 0u);
    ASSERT_NE(piecebld_add(root, NODE_DISPLAY, "D2"), 0u);
    ASSERT_TRUE(piecebld_save(2));
    ASSERT_TRUE(piecebld_close(2));
    ASSERT_EQ(opentest::open_piece(host), 0);
  }

  static NodeId root() { return ndworld_node(1, NODE_ROOT); }
  static NodeId icon(const char* title) {
    const NodeId found = piecebld_find(1, title);
    EXPECT_NE(found, 0u) << title;
    return found;
  }
  static uint16_t index(NodeId node) { return static_cast<uint16_t>(ndworld_node_index(node)); }
  // The title of the icon a marker stands before, "after X" past the last
  // icon X, "in X" in X's empty list, "" when not set.
  static std::string place(int32_t marker) {
    // The sign carries the meaning. A positive value is the icon the marker stands before; a
    // negative one is the last icon, or the parent if the list is empty, and the list's count
    // tells these two apart. Position 5 in Row gives minus D, hence "after D".
    const int32_t value = mark_get_marker_icon(marker);
    if (value == 0) return "";
    char title[64] = {};
    node_get_title(static_cast<NodeId>(value < 0 ? -value : value), title, sizeof title);
    if (value > 0) return title;
    int32_t position = 0, list = 0;
    NodeId parent = 0;
    mark_get(marker, &position, &parent, &list);
    return (node_count_list(parent, list) == 0 ? "in " : "after ") + std::string(title);
  }
  // The map's window: the one open, else a registered stand-in.
  WindowId map_window(NodeId map) {
    if (const WindowId open = wnd_find(WND_KIND_MAP, static_cast<int32_t>(map))) return open;
    const WindowId made = shelltest::authoring_child("MarkTestWindow", WND_KIND_MAP, static_cast<int32_t>(map));
    windows_.push_back(made);
    return made;
  }
  static RecordKey marker_record() { return ndworld_key(1, ndworld_get_slot(1, MARK_HEADER_SLOT)); }
  static std::vector<uint8_t> field(uint16_t tag) {
    std::vector<uint8_t> bytes(fg_get_size(marker_record(), tag));
    if (!bytes.empty()) fg_get_block(marker_record(), tag, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return bytes;
  }
  static std::vector<uint8_t> record_of(int32_t marker) {
    uint8_t bytes[MARK_RECORD_SIZE] = {};
    mark_save_one(marker, bytes);
    return {bytes, bytes + MARK_RECORD_SIZE};
  }
  static void reopen(const stdfs::path& host) {
    // Nothing is saved on the way, so reopening marks.kvp also drops a test's edits and brings
    // back the last saved state. The table tests use this to start each row afresh.
    close_piece_now();
    for (int32_t m = 0; m < MARK_COUNT; ++m) EXPECT_EQ(mark_get_marker_icon(m), 0) << "closing clears marker " << m;
    ASSERT_EQ(opentest::open_piece(host.string()), 0);
  }

  stdfs::path dir_;
  std::vector<WindowId> windows_;
};

// A record holds the position in bytes 0 and 1, the parent's index in 2 and 3, the list in 4 and 5
// and the stamp in 6 to 9. The three calls get stamps 1, 2 and 3. Position -2 becomes FE FF and
// list 0x0105 becomes 05 01, so storing mends nothing. Marker m lies under field tag m + 1.
TEST_F(MarkTest, TheThreeMarkersAreStoredAsTenByteLittleEndianFieldsOneToThree) {
  mark_set(MARK_START_FLAG, index(root()), 2, 2);
  mark_set(MARK_STOP_FLAG, index(icon("Frame")), 3, 3);
  mark_set(MARK_PASTE, 0x0234, -2, 0x0105);  // stored as it is; the mends are the reader's
  ASSERT_EQ(mark_store(), 0);
  ASSERT_NE(ndworld_get_slot(1, MARK_HEADER_SLOT), 0) << "the record's number goes into header slot 21";
  const uint16_t frame = index(icon("Frame"));
  const std::vector<std::vector<uint8_t>> expected = {
      {0x02, 0x00, 0x01, 0x00, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00},
      {0x03, 0x00, static_cast<uint8_t>(frame), static_cast<uint8_t>(frame >> 8), 0x03, 0x00, 0x02, 0x00, 0x00, 0x00},
      {0xFE, 0xFF, 0x34, 0x02, 0x05, 0x01, 0x03, 0x00, 0x00, 0x00},
  };
  for (int32_t m = 0; m < MARK_COUNT; ++m) {
    EXPECT_EQ(field(static_cast<uint16_t>(m + 1)), expected[static_cast<size_t>(m)]) << "marker " << m;
    EXPECT_EQ(record_of(m), expected[static_cast<size_t>(m)]) << "the Undo copy is the same form, marker " << m;
  }
  // A second store reuses the record.
  const uint16_t number = ndworld_get_slot(1, MARK_HEADER_SLOT);
  ASSERT_EQ(mark_store(), 0);
  EXPECT_EQ(ndworld_get_slot(1, MARK_HEADER_SLOT), number);
}

// Values are written straight into the stop flag's field, tag 2, and then loaded. Inner holds two
// icons, so its highest position is 3, and 40 and 32767 both come down to it. A list is judged by
// its low byte: 0x0103 gives 3, while 0x0200, 7 and 0xFFFF fall back to 2. Lists 3 and 4 hold
// under Frame, but 3 under a Map turns into 2. A position below 1 or a parent that is no existing
// node leaves the marker unset.
TEST_F(MarkTest, StoredValuesAreMendedOnLoading) {
  // Storing first gives the markers a record, which the direct field writes below need.
  ASSERT_EQ(mark_store(), 0);
  const uint16_t frame = index(icon("Frame"));
  const uint16_t inner = index(icon("Inner"));
  struct Case {
    const char* what;
    int16_t position;
    uint16_t parent;
    uint16_t list;
    bool present;  // the field exists
    bool set;
    int32_t position_after;
    int32_t list_after;
  } cases[] = {
      {"a sound place", 2, inner, 2, true, true, 2, 2},
      {"list 0x0103 is 3", 2, frame, 0x0103, true, true, 2, 3},
      {"list 0x0200 is 2", 1, inner, 0x0200, true, true, 1, 2},
      {"list 0x0104 is 4", 1, frame, 0x0104, true, true, 1, 4},
      {"list 7 is 2", 1, inner, 7, true, true, 1, 2},
      {"a pane's list under a Map is 2", 1, inner, 3, true, true, 1, 2},
      {"position 0 is not set", 0, inner, 2, true, false, 0, 0},
      {"a negative position is not set", -3, inner, 2, true, false, 0, 0},
      {"parent index 0 is not set", 1, 0, 2, true, false, 0, 0},
      {"a free index is not set", 1, 0x07FF, 2, true, false, 0, 0},
      {"an index beyond the world is not set", 1, 0xFFF0, 2, true, false, 0, 0},
      {"a missing field is not set", 1, inner, 2, false, false, 0, 0},
      {"the largest position is lowered to count + 1", 32767, inner, 2, true, true, 3, 2},
      {"the smallest position is not set", -32768, inner, 2, true, false, 0, 0},
      {"list 0xFFFF is 2", 1, inner, 0xFFFF, true, true, 1, 2},
      {"parent index 0xFFFF is not set", 1, 0xFFFF, 2, true, false, 0, 0},
      {"a position past the end is lowered to count + 1", 40, inner, 2, true, true, 3, 2},
  };
  for (const Case& c : cases) {
    uint8_t bytes[MARK_RECORD_SIZE] = {};
    rmfmt_put16(bytes, static_cast<uint16_t>(c.position));
    rmfmt_put16(bytes + 2, c.parent);
    rmfmt_put16(bytes + 4, c.list);
    rmfmt_put32(bytes + 6, 9);
    if (c.present) {
      ASSERT_EQ(fg_put_block(marker_record(), 2, bytes, sizeof bytes), 0) << c.what;
    } else {
      // The deletion must succeed, so this row relies on earlier ones having written the field.
      ASSERT_EQ(fg_delete_field(marker_record(), 2), 0) << c.what;
    }
    mark_load();
    int32_t position = 0, list = 0;
    NodeId parent = 0;
    EXPECT_EQ(mark_get(MARK_STOP_FLAG, &position, &parent, &list), c.set) << c.what;
    if (c.set) {
      EXPECT_EQ(position, c.position_after) << c.what;
      EXPECT_EQ(parent, ndworld_node(1, c.parent)) << c.what;
      EXPECT_EQ(list, c.list_after) << c.what;
    } else {
      // An unset marker saves as ten zero bytes, so the stored stamp 9 is dropped along with the
      // place.
      EXPECT_EQ(record_of(MARK_STOP_FLAG), std::vector<uint8_t>(MARK_RECORD_SIZE, 0)) << c.what;
    }
  }
  // A loaded stamp stays below the next one set.
  mark_set(MARK_START_FLAG, index(root()), 1, 2);
  // The last row left a loaded stamp of 9. If new stamps did not start above it, a flag set now
  // could lose the hit test to an older one.
  EXPECT_GT(mark_get_stamp(MARK_START_FLAG), 9u);
}

// The slot is made to name the title heap's record. Loading must leave the markers unset, and
// storing must take a new record, because writing to this one would damage the titles. The final
// load reads the marker back from the new record.
TEST_F(MarkTest, AHeaderSlotNamingTheWorldsOwnRecordIsNotReadOrWritten) {
  ndworld_set_slot(1, MARK_HEADER_SLOT, ndworld_get_slot(1, NDWORLD_SLOT_TITLE_HEAP));
  mark_load();
  for (int32_t m = 0; m < MARK_COUNT; ++m) EXPECT_EQ(mark_get_marker_icon(m), 0);
  mark_set(MARK_PASTE, index(root()), 1, 2);
  ASSERT_EQ(mark_store(), 0);
  EXPECT_NE(ndworld_get_slot(1, MARK_HEADER_SLOT), ndworld_get_slot(1, NDWORLD_SLOT_TITLE_HEAP));
  mark_load();
  EXPECT_EQ(place(MARK_PASTE), "D1");
}

// Two markers stand one past the end of a list, one of them in an exit pane, and the third stands
// among responses. Whole records are compared, so the stamps have to survive too.
TEST_F(MarkTest, AllThreeAreKeptThroughSaveCloseAndReopenAndThroughSaveAs) {
  mark_set(MARK_STOP_FLAG, index(icon("Row")), 5, 2);
  mark_set(MARK_START_FLAG, index(icon("Frame")), 2, 4);
  mark_set(MARK_PASTE, index(icon("Ask")), 2, 2);
  const std::vector<std::vector<uint8_t>> saved = {record_of(0), record_of(1), record_of(2)};
  ASSERT_EQ(save_save_world(1, 1, 0, 0, 0), 0);
  ASSERT_NO_FATAL_FAILURE(reopen(dir_ / "marks.kvp"));
  for (int32_t m = 0; m < MARK_COUNT; ++m) EXPECT_EQ(record_of(m), saved[static_cast<size_t>(m)]) << m;
  EXPECT_EQ(place(MARK_STOP_FLAG), "after D");
  EXPECT_EQ(place(MARK_START_FLAG), "after X1");
  EXPECT_EQ(place(MARK_PASTE), "R2");

  // Save As: the markers go into the new file.
  mark_set(MARK_PASTE, index(root()), 1, 2);
  pmodal_script_answer(2000, 1);
  pmodal_script_value(2000, 1152, ppath_from_host((dir_ / "other.kvp").string()).c_str());
  ASSERT_EQ(save_save_as(1, open_current_piece()->spec, 0, 0), 1);
  ASSERT_NO_FATAL_FAILURE(reopen(dir_ / "other.kvp"));
  EXPECT_EQ(place(MARK_STOP_FLAG), "after D");
  EXPECT_EQ(place(MARK_START_FLAG), "after X1");
  // The paste marker was moved after the last save, so D1 shows that Save As writes the current
  // markers and not the R2 saved in the old file.
  EXPECT_EQ(place(MARK_PASTE), "D1");
}

// Each row sets the paste marker, checks its icon, window and point, and draws it on a white
// bitmap where every pixel of another colour counts as drawn. Branch places lie at 24 + 26 *
// position: position 2 under Ask gives 76, and 4, after R3, gives 128. Ask's branches are shown in
// the map that holds Ask, so those rows expect the root's window.
TEST_F(MarkTest, WhereAMarkerIsDrawnAndWhatIconItAnswers) {
  const int32_t band = map2_band_height();
  struct Case {
    const char* what;
    const char* parent;  // null: the root
    int32_t list;
    int32_t position;  // 0: after the last icon
    const char* map;   // whose window shows it (null: the root)
    const char* icon_at;  // the icon whose top gives y
    int32_t x, dy;
    bool branch;
    std::string answer;
  } cases[] = {
      {"before the first icon", nullptr, 2, 1, nullptr, "D1", 24, 0, false, "D1"},
      {"after the last icon, 8 below its glyph", nullptr, 2, 0, nullptr, "D2", 24, 16 + 8, false, "after D2"},
      {"after a branching last icon, 8 below its band", "Inner", 2, 0, "Inner", "Quiz", 24, band + 8, false,
       "after Quiz"},
      {"among branches: the second column", "Ask", 2, 2, nullptr, "Ask", 24 + 2 * 26, 24, true, "R2"},
      {"among branches: after the last", "Ask", 2, 0, nullptr, "Ask", 24 + 4 * 26, 24, true, "after R3"},
      {"in an empty map: the column top + 18", "Empty", 2, 1, "Empty", nullptr, 24, 18, false, "in Empty"},
  };
  for (const Case& c : cases) {
    const NodeId parent = c.parent ? icon(c.parent) : root();
    const NodeId map = c.map ? icon(c.map) : root();
    const WindowId window = map_window(map);
    // For Ask's three responses, 0 in the table becomes position 4.
    const int32_t position = c.position ? c.position : node_count_list(parent, c.list) + 1;
    mark_set(MARK_PASTE, index(parent), position, c.list);
    EXPECT_EQ(place(MARK_PASTE), c.answer) << c.what;
    EXPECT_EQ(mark_get_window(MARK_PASTE), window) << c.what;
    WindowId shown = 0;
    PPoint point{};
    bool branch = false;
    ASSERT_TRUE(mark_get_location(MARK_PASTE, &shown, &point, &branch)) << c.what;
    const int32_t top = c.icon_at ? map2_get_icon_y(icon(c.icon_at)) : 0;
    EXPECT_EQ(point.x, c.x) << c.what;
    EXPECT_EQ(point.y, top + c.dy) << c.what;
    EXPECT_EQ(branch, c.branch) << c.what;

    // Drawn there: symbol 37 on a flowline, 38 among branches, by its hot spot.
    const int32_t symbol = SYMDIM_FIRST + (c.branch ? 38 : 37);
    int32_t hx = 0, hy = 0;
    symdim_hot_spot(symbol, &hx, &hy);
    // The symbol's hot spot falls on the marker's point, so the box starts at the point less the
    // hot spot.
    const PRect box{point.x - hx, point.y - hy, point.x - hx + symdim_height(symbol) + 1,
                    point.y - hy + symdim_height(symbol)};
    const GdiId bitmap = pbmp_create(400, 400, 32);
    const GdiId dc = pdc_create_memory(0);
    pdc_select_bitmap(dc, bitmap);
    pblt_patblt(dc, 0, 0, 400, 400, PBLT_WHITENESS);
    mark_draw(window, dc, MARK_PASTE, nullptr);
    int32_t inside = 0, outside = 0;
    for (int32_t y = 0; y < 400; ++y) {
      for (int32_t x = 0; x < 400; ++x) {
        if (pblt_get_pixel(dc, x, y) == 0xFFFFFF) continue;
        const bool in = x >= box.left && x < box.right && y >= box.top && y < box.bottom;
        (in ? inside : outside) += 1;
      }
    }
    EXPECT_GT(inside, 0) << c.what;
    EXPECT_EQ(outside, 0) << c.what;
    // Not in another window, nor outside the area asked for.
    pblt_patblt(dc, 0, 0, 400, 400, PBLT_WHITENESS);
    // Both calls draw on the same white bitmap, so one count covers an area beyond the box and the
    // window of a map that does not show the marker.
    const PRect elsewhere{box.right + 1, box.bottom + 1, 400, 400};
    mark_draw(window, dc, MARK_PASTE, &elsewhere);
    mark_draw(map_window(icon("Row")), dc, MARK_PASTE, nullptr);
    int32_t drawn = 0;
    for (int32_t y = 0; y < 400; ++y) {
      for (int32_t x = 0; x < 400; ++x) drawn += pblt_get_pixel(dc, x, y) != 0xFFFFFF ? 1 : 0;
    }
    EXPECT_EQ(drawn, 0) << c.what;
    // The DC goes first, since the bitmap is still selected into it.
    pdc_delete(dc);
    pgdi_delete_object(bitmap);
  }
}

// Ask now has nine responses, and a first shown branch of 3, counted from 0, puts R4 in the first
// column. Position 2 is out of sight and has no location, yet still means R2. Position 5 falls in
// the second column, at 24 + 2 * 26 = 76.
TEST_F(MarkTest, ABranchMarkerScrolledOutOfViewIsNotDrawnButKeepsItsPlace) {
  const NodeId ask = icon("Ask");
  map_window(root());
  for (const char* r : {"R4", "R5", "R6", "R7", "R8", "R9"}) ASSERT_NE(piecebld_attach(ask, NODE_MAP, r, 0), 0u);
  ASSERT_TRUE(map2_add_branch_list(ask, map_window(root())));
  map2_set_first_shown_branch(ask, 3);
  mark_set(MARK_PASTE, index(ask), 2, 2);
  EXPECT_FALSE(mark_get_location(MARK_PASTE, nullptr, nullptr, nullptr));
  EXPECT_EQ(place(MARK_PASTE), "R2");
  mark_set(MARK_PASTE, index(ask), 5, 2);
  PPoint point{};
  ASSERT_TRUE(mark_get_location(MARK_PASTE, nullptr, &point, nullptr));
  EXPECT_EQ(point.x, 24 + 2 * 26);
  map2_remove_branch_list(ask);
}

// Both flags are set at the same place, so the point fits both and the higher stamp decides. They
// stay set from row to row, so the third row gives an existing stop flag a new stamp above the
// start flag's.
TEST_F(MarkTest, TheLaterSetFlagWinsTheHitTest) {
  const WindowId window = map_window(root());
  struct Case {
    const char* what;
    int32_t first, second;
  } cases[] = {{"stop after start", MARK_START_FLAG, MARK_STOP_FLAG},
               {"start after stop", MARK_STOP_FLAG, MARK_START_FLAG},
               {"stop set again after start", MARK_START_FLAG, MARK_STOP_FLAG}};
  for (const Case& c : cases) {
    mark_set(c.first, index(root()), 1, 2);
    mark_set(c.second, index(root()), 1, 2);
    EXPECT_GT(mark_get_stamp(c.second), mark_get_stamp(c.first)) << c.what;
    PPoint point{};
    ASSERT_TRUE(mark_get_location(c.second, nullptr, &point, nullptr));
    EXPECT_EQ(mark_hit_test(window, point), c.second) << c.what;
    EXPECT_EQ(mark_hit_test(window, {point.x + 200, point.y + 100}), MARK_NONE) << c.what;
    EXPECT_EQ(mark_hit_test(map_window(icon("Row")), point), MARK_NONE) << c.what << ": another window";
  }
  // The paste marker is never hit.
  marktest::clear_all();
  mark_set(MARK_PASTE, index(root()), 1, 2);
  PPoint point{};
  ASSERT_TRUE(mark_get_location(MARK_PASTE, nullptr, &point, nullptr));
  EXPECT_EQ(mark_hit_test(window, point), MARK_NONE);
}

// A marker moves up by the number of deleted icons before it: with A and B gone, position 4
// becomes 2 and still means D. If its own icon goes, the number stays and means the next icon.
// Deleting the parent, or a map further out, unsets it. The order in which icons are put into the
// set must not matter, hence the rows with B and C both ways.
TEST_F(MarkTest, DeletingIconsMovesOrRemovesMarkers) {
  struct Case {
    const char* what;
    const char* parent;
    int32_t position;
    std::vector<const char*> deleted;
    std::string after;
  } cases[] = {
      {"the icon before the marker: up one place", "Row", 3, {"B"}, "C"},
      {"the icon the marker stands before: it stands before the next", "Row", 2, {"B"}, "C"},
      {"an icon after the marker: unmoved", "Row", 2, {"C"}, "B"},
      {"two icons before it, the last first", "Row", 4, {"A", "B"}, "D"},
      {"the two icons just before it, the set bottom-up", "Row", 4, {"C", "B"}, "D"},
      {"the two icons just before it, the set top-down", "Row", 4, {"B", "C"}, "D"},
      {"after the last, the last deleted", "Row", 5, {"D"}, "after C"},
      {"the marker's parent: removed", "Row", 2, {"Row"}, ""},
      {"a map around the marker's parent: removed", "Quiz", 1, {"Inner"}, ""},
  };
  for (const Case& c : cases) {
    ASSERT_NO_FATAL_FAILURE(reopen(dir_ / "marks.kvp"));
    mark_set(MARK_START_FLAG, index(icon(c.parent)), c.position, 2);
    MemHandle set = set_new();
    for (const char* d : c.deleted) set_add(set, index(icon(d)));
    // The set holds just node indexes, so the note has to come while the icons are still linked
    // and their places can be found.
    mark_note_delete(set);
    for (const char* d : c.deleted) {
      const NodeId gone = icon(d);
      node_unlink(gone);
      ndworld_delete_node(gone);
    }
    set_free(set);
    EXPECT_EQ(place(MARK_START_FLAG), c.after) << c.what;
  }
}

// The flag of mark_note_insert matters when the new icon takes the marker's own position. New at 3
// with true pushes the marker to 4, still before C; Back at 4 with false leaves it at 4, now
// before Back. Early at 1 pushes it to 5 even with false, and Later at the end changes nothing.
TEST_F(MarkTest, InsertsAndMovesKeepTheMarkersPlace) {
  const NodeId row = icon("Row");
  const NodeId inner = icon("Inner");
  // A new icon dropped at the marker leaves the marker after it; an icon
  // put back there leaves it before it.
  mark_set(MARK_PASTE, index(row), 3, 2);
  mark_note_insert(piecebld_add(row, NODE_CALC, "New", 3), true);
  EXPECT_EQ(place(MARK_PASTE), "C");
  mark_note_insert(piecebld_add(row, NODE_CALC, "Back", 4), false);
  EXPECT_EQ(place(MARK_PASTE), "Back");
  mark_note_insert(piecebld_add(row, NODE_CALC, "Early", 1), false);
  EXPECT_EQ(place(MARK_PASTE), "Back");
  mark_note_insert(piecebld_add(row, NODE_CALC, "Later", 0), true);
  EXPECT_EQ(place(MARK_PASTE), "Back") << "an icon after the marker";
  ASSERT_NO_FATAL_FAILURE(reopen(dir_ / "marks.kvp"));

  struct Case {
    const char* what;
    const char* moved;
    const char* to;  // the new parent
    int32_t to_position;  // in the list after the move
    int32_t marker_position;  // in Row, before the move
    std::string before;  // what the marker stands before (before and after the move)
  } cases[] = {
      {"within the list, from before to after the marker", "A", "Row", 3, 3, "C"},
      {"within the list, from after to before the marker", "D", "Row", 1, 3, "C"},
      {"within the list, the icon it stands before moves down", "C", "Row", 4, 3, "D"},
      {"within the list, after the last", "D", "Row", 1, 5, "after C"},
      {"out of the list from before it", "B", "Inner", 3, 3, "C"},
      {"out of the list from after it", "D", "Inner", 1, 3, "C"},
      {"into the list before it", "In1", "Row", 1, 3, "C"},
      {"into the list at its place", "In1", "Row", 3, 3, "C"},
      {"into the list after it", "In1", "Row", 4, 3, "C"},
  };
  for (const Case& c : cases) {
    ASSERT_NO_FATAL_FAILURE(reopen(dir_ / "marks.kvp"));
    const NodeId moved = icon(c.moved);
    // Parent, list and position are read before node_unlink, which takes the icon out of the list
    // they describe.
    const NodeId from = node_get_parent(moved);
    const int32_t from_list = node_get_list_of(from, moved);
    const int32_t from_position = node_get_position(moved);
    const NodeId to = icon(c.to);
    mark_set(MARK_STOP_FLAG, index(icon("Row")), c.marker_position, 2);
    node_unlink(moved);
    ASSERT_EQ(node_link_at(moved, to, 2, c.to_position), 1) << c.what;
    // The result is that of a removal followed by an insertion. Taking A from 1 brings the marker
    // from 3 to 2, and putting it back at 3 lies after the marker, which still means C. In1 put at
    // the marker's own place 3 pushes it to 4, as an insertion with true does.
    mark_note_move(from, from_list, from_position, to, 2, c.to_position);
    EXPECT_EQ(place(MARK_STOP_FLAG), c.before) << c.what;
  }
  (void)inner;
}

// Grouping B and C turns Row into A, Group, D. A marker between B and C goes into the Map, one
// before B stands before the Map, and one before D drops from 4 to 3. Ungrouping has to bring each
// back to its first place.
TEST_F(MarkTest, GroupAndUngroupKeepPlacesAlsoInAFrameworksPanes) {
  struct Case {
    const char* what;
    const char* parent;
    int32_t list;
    int32_t first, count;
    int32_t marker_position;
    std::string grouped, ungrouped;
  } cases[] = {
      {"inside the run: into the Map", "Row", 2, 2, 2, 3, "C", "C"},
      {"before the run: before the Map", "Row", 2, 2, 2, 2, "Group", "B"},
      {"after the run", "Row", 2, 2, 2, 4, "D", "D"},
      {"after the last icon", "Row", 2, 3, 2, 5, "after Group", "after D"},
      {"a framework's entry pane", "Frame", 3, 1, 3, 2, "E2", "E2"},
      {"a framework's exit pane, the run's last", "Frame", 4, 1, 1, 1, "Group", "X1"},
  };
  for (const Case& c : cases) {
    ASSERT_NO_FATAL_FAILURE(reopen(dir_ / "marks.kvp"));
    const NodeId parent = icon(c.parent);
    mark_set(MARK_PASTE, index(parent), c.marker_position, c.list);
    const NodeId first = node_get_nth_in_list(c.first, parent, c.list);
    const NodeId last = node_get_nth_in_list(c.first + c.count - 1, parent, c.list);
    const NodeId group = node_create(1, NODE_MAP, "Group", 0);
    ASSERT_NE(group, 0u);
    // As the grouping does: the group rule, the delete rule for the run
    // after its first icon, then the run moves.
    mark_note_group(parent, c.list, group, c.first, c.count);
    MemHandle collected = set_new();
    // The first icon is left out because the Map takes its place, so the list shrinks by count -
    // 1. For the run of one icon the set stays empty.
    for (NodeId n = node_get_next(first); n && n != node_get_next(last); n = node_get_next(n)) set_add(collected, index(n));
    mark_note_delete(collected);
    set_free(collected);
    ASSERT_EQ(node_group_run(first, last, group), 1) << c.what;
    EXPECT_EQ(place(MARK_PASTE), c.grouped) << c.what;

    // Ungrouping as it is done: the children take the Map's place, the
    // insert rule for all but the last, the ungroup rule.
    const int32_t map_position = node_get_position(group);
    std::vector<NodeId> children;
    for (NodeId n = node_get_first_child(group); n; n = node_get_next(n)) children.push_back(n);
    node_ungroup(group);
    // One child takes over the Map's own place, so the list grows by one less than the number of
    // children. For B and C that is one insertion at 2, which moves a marker before D from 3 back
    // to 4. With false, a marker that stood before the Map now stands before its first child.
    // Writing i + 1 keeps an empty list from wrapping the unsigned size.
    for (size_t i = 0; i + 1 < children.size(); ++i) mark_note_insert(children[i], false);
    mark_note_ungroup(group, parent, c.list, map_position);
    ndworld_delete_node(group);
    EXPECT_EQ(place(MARK_PASTE), c.ungrouped) << c.what;
  }
}

// The stop flag is unset when the copies are taken and set afterwards, so restoring has to clear
// it as well as bring the other two back.
TEST_F(MarkTest, UndoCopiesComeBackWhole) {
  mark_set(MARK_START_FLAG, index(icon("Row")), 2, 2);
  mark_set(MARK_PASTE, index(icon("Inner")), 3, 2);
  uint8_t copies[MARK_COUNT][MARK_RECORD_SIZE] = {};
  mark_save_all(copies);
  const std::vector<std::vector<uint8_t>> saved = {record_of(0), record_of(1), record_of(2)};
  EXPECT_EQ(std::vector<uint8_t>(copies[2], copies[2] + MARK_RECORD_SIZE), saved[2]);
  mark_set(MARK_START_FLAG, index(root()), 1, 2);
  mark_set(MARK_STOP_FLAG, index(root()), 2, 2);
  // Window 0 with a null point takes the marker away.
  mark_place_at_point(0, MARK_PASTE, nullptr);
  EXPECT_EQ(place(MARK_PASTE), "");
  mark_restore_all(copies);
  for (int32_t m = 0; m < MARK_COUNT; ++m) EXPECT_EQ(record_of(m), saved[static_cast<size_t>(m)]) << m;
  EXPECT_EQ(place(MARK_START_FLAG), "B");
  EXPECT_EQ(place(MARK_STOP_FLAG), "");
  EXPECT_EQ(place(MARK_PASTE), "after Quiz");
}

// D1's glyph is 16 high, so d1 + 4 lies on it and d1 + 17 just below. In Ask's band x = 55 is
// right of R1's centre at 50, which gives the place before R2. Points too far right or too far
// down are not refused: they end up after the last branch or the last icon.
TEST_F(MarkTest, PlacingAtAPointTakesTheInsertionPlace) {
  const WindowId window = map_window(root());
  const int32_t d1 = map2_get_icon_y(icon("D1"));
  const int32_t ask = map2_get_icon_y(icon("Ask"));
  struct Case {
    const char* what;
    PPoint point;
    std::string place;
  } cases[] = {
      {"on the first glyph: before it", {24, d1 + 4}, "D1"},
      {"below the first glyph: before the next", {24, d1 + 17}, "Ask"},
      {"in a band right of the flowline: a branch place", {24 + 26 + 5, ask + 10}, "R2"},
      {"far right in a band: after the last branch", {300, ask + 10}, "after R3"},
      {"below everything: after the last icon", {24, 3000}, "after D2"},
  };
  for (const Case& c : cases) {
    mark_place_at_point(window, MARK_PASTE, &c.point);
    EXPECT_EQ(place(MARK_PASTE), c.place) << c.what;
    EXPECT_TRUE(mark_is_set(MARK_PASTE)) << c.what;
  }
  mark_place_at_point(0, MARK_PASTE, nullptr);
  EXPECT_FALSE(mark_is_set(MARK_PASTE));
}

}  // namespace
