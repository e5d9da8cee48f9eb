// Mouse tracking in map windows: the drag threshold, the paste marker on
// empty space, Ctrl+click on response marks, the divider, previews from
// the right button, and opening icons.
#include "flowline/maputil_mouse.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/ndworld.h"
#include "core/noderec.h"
#include "engine/exanswer.h"
#include "flowline/map2.h"
#include "flowline/maputil.h"
#include "flowline/maputil_preview.h"
#include "flowline/mark.h"
#include "flowline/palette.h"
#include "graphics/fontstk.h"
#include "model/node.h"
#include "piece/piecebld.h"
#include "platform/pmsg.h"
#include "platform/ptext.h"
#include "platform/pwin.h"
#include "desk/winda.h"
#include "desk/wnd.h"
#include "tests/shell/opentest_util.h"
#include "tests/shell/shelltest_util.h"

namespace {

namespace stdfs = std::filesystem;

// Drives the mouse handlers of map windows against a piece opened in the running program, and
// checks the tracking state, selection, drag and icon attributes they leave behind. SetUp builds
// the piece as world 2, saves and closes it, then opens it as world 1 and keeps its top map window
// in map_. Tests find a client point with glyph() or find_part(), wrap it with event() and pass it
// to press, move and release in that order, because tracking carries over from one call to the
// next. That state lives outside the fixture, so TearDown has to clear it.
class MaputilMouseTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = shelltest::fresh_folder("maputil_mouse");
    fontstk_set_face(PTEXT_TEST_FACE);
    // A fatal assertion inside a helper returns only from that helper; the wrapper makes SetUp
    // stop as well.
    ASSERT_NO_FATAL_FAILURE(shelltest::start_to_main_window());
    const std::string host = (dir_ / "mouse.kv3").string();
    ASSERT_TRUE(piecebld_create(2, host.c_str())) << piecebld_last_error();
    const NodeId root = piecebld_root(2);
    const NodeId intro = piecebld_add(root, NODE_DISPLAY, "Intro");
    // The right-button test previews this icon, so it is given a graphic to show.
    PiecebldGraphics g{};
    ASSERT_TRUE(piecebld_graphics_begin(&g, intro));
    ASSERT_TRUE(piecebld_oval(&g, {0, 0, 99, 79}));
    ASSERT_TRUE(piecebld_graphics_end(&g));
    const NodeId quiz = piecebld_add(root, NODE_INTERACTION, "Quiz");
    ASSERT_NE(piecebld_attach(quiz, NODE_MAP, "Typed", EXANSWER_TEXT_ENTRY), 0u);
    ASSERT_NE(piecebld_attach(quiz, NODE_MAP, "Clicked", EXANSWER_CLICK_AREA), 0u);
    const NodeId choice = piecebld_add(root, NODE_DECISION, "Choice");
    ASSERT_NE(piecebld_attach(choice, NODE_MAP, "Path", 0), 0u);
    const NodeId book = piecebld_add(root, NODE_FRAMEWORK, "Book");
    ASSERT_NE(piecebld_add(book, NODE_DISPLAY, "Entry", 0, 3), 0u);
    ASSERT_TRUE(piecebld_save(2));
    ASSERT_TRUE(piecebld_close(2));
    ASSERT_EQ(opentest::open_piece(host), 0);
    // The window is looked up by the root icon of world 1, so this works only after the piece has
    // been opened.
    map_ = wnd_find(WND_KIND_MAP, static_cast<int32_t>(ndworld_node(1, NODE_ROOT)));
    ASSERT_NE(map_, 0u);
    map2_activate_window(map_);
  }
  // Runs even when a failed ASSERT left a test in the middle of a press, drag or preview, so each
  // of these is ended here whether or not the test got that far.
  void TearDown() override {
    maputil_end_preview();
    maputil_reset_tracking();
    palette_end_drag();
    maputil_reset();
    shelltest::stop_program();
    fontstk_set_face(nullptr);
    stdfs::remove_all(dir_);
  }

  // Looks in world 1, the opened piece. Ids handed out while building belong to world 2, which is
  // closed by then, so tests find icons by title instead.
  static NodeId icon(const char* title) { return piecebld_find(1, title); }
  // Shift, Ctrl and Alt stay 0 from the value initialization; a test that needs one sets it on the
  // returned record.
  static MouseEventRecord event(WindowId window, PPoint at, bool right = false) {
    MouseEventRecord e{};
    e.window = window;
    e.x = at.x;
    e.y = at.y;
    e.right_button = right;
    return e;
  }
  // The hot spot of the icon's glyph in its window.
  static PPoint glyph(NodeId icon) { return {map2_get_icon_x(icon), map2_get_icon_y(icon) + 2}; }
  // The first client point of the window where the hit test answers the
  // part with the icon; (-1, -1) when none.
  static PPoint find_part(WindowId window, int32_t part, NodeId icon) {
    // Scans row by row from the top, left to right, with one hit test per pixel, so no test has to
    // know the layout's offsets. Callers check that x is not negative before using the point.
    PRect client{};
    pwin_get_client_rect(window, &client);
    for (int32_t y = 0; y < client.bottom; ++y) {
      for (int32_t x = 0; x < client.right; ++x) {
        const Map2Hit hit = map2_hit_test(window, {x, y});
        if (hit.part == part && hit.icon == icon) return {x, y};
      }
    }
    return {-1, -1};
  }
  // Selected icons besides the window's own map icon.
  bool has_selection() const { return maputil_has_selection(map_, false); }

  stdfs::path dir_;
  WindowId map_ = 0;
};

TEST_F(MaputilMouseTest, AMoveOfThreeByOneStartsTheDragAndTwoByTwoDoesNot) {
  const NodeId intro = icon("Intro");
  const PPoint at = glyph(intro);
  // Makes sure the press lands on the glyph itself; on another part the tracking states below
  // would mean something else.
  ASSERT_EQ(map2_hit_test(map_, at).part, MAP2_HIT_GLYPH);
  maputil_mouse_down(map_, event(map_, at));
  EXPECT_EQ(maputil_get_track_state(), MAPUTIL_TRACK_ICON);
  EXPECT_TRUE(maputil_is_icon_selected(intro));
  EXPECT_EQ(pwin_get_capture(), map_);
  // The numbers at the line ends are squared distances from the press: 2*2 + 2*2 = 8 is still a
  // click, 3*3 + 1*1 = 10 is a drag. The second move is only (1, -1) away from the first, so the
  // distance has to count from the press and not from the last move.
  maputil_mouse_move(event(map_, {at.x + 2, at.y + 2}));  // 8
  EXPECT_EQ(maputil_get_track_state(), MAPUTIL_TRACK_ICON);
  EXPECT_EQ(palette_drag_item(), PALETTE_ITEM_NONE);
  maputil_mouse_move(event(map_, {at.x + 3, at.y + 1}));  // 10
  // Once the palette carries the icon, the press is over for the map window: tracking is idle
  // again and the capture is given up.
  EXPECT_EQ(maputil_get_track_state(), MAPUTIL_TRACK_IDLE);
  EXPECT_EQ(palette_drag_item(), 0) << "a Display icon travels as item 0";
  EXPECT_EQ(palette_drag_icon(), intro);
  EXPECT_EQ(palette_drag_source(), map_);
  EXPECT_NE(pwin_get_capture(), map_);
  // The same with the right button only lets go.
  palette_end_drag();
  // Repeats the (3, 1) move that started a drag above. That drag was ended first, so
  // PALETTE_ITEM_NONE below shows that the right button started none.
  maputil_mouse_down(map_, event(map_, at, true));
  maputil_mouse_move(event(map_, {at.x + 3, at.y + 1}, true));
  EXPECT_EQ(maputil_get_track_state(), MAPUTIL_TRACK_IDLE);
  EXPECT_EQ(palette_drag_item(), PALETTE_ITEM_NONE);
  // A press and release without moving only selects.
  maputil_mouse_down(map_, event(map_, at));
  maputil_mouse_up(map_, event(map_, at));
  EXPECT_EQ(maputil_get_track_state(), MAPUTIL_TRACK_IDLE);
  EXPECT_EQ(palette_drag_item(), PALETTE_ITEM_NONE);
  EXPECT_EQ(maputil_get_single_selected(map_), intro);
}

TEST_F(MaputilMouseTest, AClickOnEmptySpaceMovesThePasteMarkerUnlessShiftIsHeld) {
  PRect client{};
  pwin_get_client_rect(map_, &client);
  // Ten pixels in from the bottom right corner, where the short flowline is expected not to reach;
  // the hit test confirms it.
  const PPoint empty{client.right - 10, client.bottom - 10};
  ASSERT_EQ(map2_hit_test(map_, empty).part, MAP2_HIT_NOTHING);
  // Both halves of the test need this start: an icon selected, and no paste marker. A marker found
  // after the Shift+click could then only come from that click.
  maputil_select_icon(icon("Intro"));
  mark_place_at_point(0, MARK_PASTE, nullptr);
  MouseEventRecord shifted = event(map_, empty);
  shifted.shift = 1;
  maputil_mouse_down(map_, shifted);
  EXPECT_EQ(maputil_get_track_state(), MAPUTIL_TRACK_SPACE);
  maputil_mouse_up(map_, shifted);
  EXPECT_FALSE(mark_is_set(MARK_PASTE)) << "Shift keeps the paste marker";
  EXPECT_TRUE(maputil_is_icon_selected(icon("Intro"))) << "and the selection";
  maputil_mouse_down(map_, event(map_, empty));
  maputil_mouse_up(map_, event(map_, empty));
  EXPECT_FALSE(has_selection());
  int32_t position = 0, list = 0;
  NodeId parent = 0;
  ASSERT_TRUE(mark_get(MARK_PASTE, &position, &parent, &list));
  // The expected place comes from the same search for the insertion point, so the check does not
  // depend on how the icons are laid out.
  const Map2InsertPoint want = map2_find_insert_point(map_, empty, false);
  EXPECT_EQ(parent, want.parent);
  EXPECT_EQ(position, want.position);
  EXPECT_EQ(list, want.list);
}

TEST_F(MaputilMouseTest, AMarqueeTogglesTheIconsItMeets) {
  const PPoint a = glyph(icon("Intro"));
  PRect client{};
  pwin_get_client_rect(map_, &client);
  // The marquee runs from here, 6 above Intro's hot spot near the right edge, to 20 left of it and
  // 4 below. The box is only 10 high, so it crosses Intro's glyph but stays clear of Quiz further
  // down.
  const PPoint start{client.right - 5, a.y - 6};
  ASSERT_EQ(map2_hit_test(map_, start).part, MAP2_HIT_NOTHING);
  maputil_mouse_down(map_, event(map_, start));
  maputil_mouse_move(event(map_, {a.x - 20, a.y + 4}));
  // A press on empty space starts as MAPUTIL_TRACK_SPACE; the move turns it into a marquee.
  EXPECT_EQ(maputil_get_track_state(), MAPUTIL_TRACK_MARQUEE);
  maputil_mouse_up(map_, event(map_, {a.x - 20, a.y + 4}));
  EXPECT_EQ(maputil_get_track_state(), MAPUTIL_TRACK_IDLE);
  EXPECT_TRUE(maputil_is_icon_selected(icon("Intro")));
  EXPECT_FALSE(maputil_is_icon_selected(icon("Quiz")));
}

TEST_F(MaputilMouseTest, CtrlClickCyclesTheJudgementAndLeavesNothingSelected) {
  const NodeId typed = icon("Typed");
  const PPoint mark = find_part(map_, MAP2_HIT_JUDGEMENT, typed);
  ASSERT_GE(mark.x, 0) << "the judgement mark of the first response";
  MouseEventRecord click = event(map_, mark);
  click.ctrl = 1;
  // Starts from 0 and goes round once; the fourth click shows that the cycle continues after the
  // wrap and leaves 1 for the check without Ctrl.
  for (int16_t want : {1, 2, 0, 1}) {
    maputil_mouse_down(map_, click);
    maputil_mouse_up(map_, click);
    EXPECT_EQ(node_get_attr(typed, NODE_ATTR_JUDGEMENT), want);
    EXPECT_FALSE(has_selection());
  }
  // Without Ctrl nothing changes.
  maputil_mouse_down(map_, event(map_, mark));
  EXPECT_EQ(node_get_attr(typed, NODE_ATTR_JUDGEMENT), 1);
  // An in-area click response always goes back to Not Judged.
  const NodeId clicked = icon("Clicked");
  // From 1 the cycle above went on to 2, so getting 0 here shows the rule for in-area clicks and
  // not an ordinary step.
  node_set_attr(clicked, NODE_ATTR_CURSOR_IN_AREA, 1);
  node_set_attr(clicked, NODE_ATTR_JUDGEMENT, 1);
  map2_cycle_judgement(clicked);
  EXPECT_EQ(node_get_attr(clicked, NODE_ATTR_JUDGEMENT), 0);
}

TEST_F(MaputilMouseTest, BranchResultsWrapAboveTheirHighestValue) {
  // The cycle lists the value expected after each call, starting from 0. Every row ends in 0, so
  // the wrap is covered as well.
  struct Case {
    const char* what;
    const char* icon;
    bool perpetual;
    bool in_area;
    std::vector<int16_t> cycle;  // from 0
  };
  // Value 3 is reached only by perpetual responses, and in-area clicks leave out 2: a perpetual
  // one goes 1, 3, 0 where another perpetual response goes 1, 2, 3, 0. A decision path knows only
  // 0 and 1.
  const Case cases[] = {
      {"perpetual response", "Typed", true, false, {1, 2, 3, 0}},
      {"other response", "Typed", false, false, {1, 2, 0}},
      {"decision path", "Path", false, false, {1, 0}},
      {"in-area click response skips Continue", "Clicked", false, true, {1, 0}},
      {"perpetual in-area click response", "Clicked", true, true, {1, 3, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const NodeId response = icon(c.icon);
    // Both flags are written in every row, also when false, because rows share icons: Typed is
    // perpetual in the first row and must not be in the second.
    node_set_attr(response, NODE_ATTR_PERPETUAL, c.perpetual ? 1 : 0);
    node_set_attr(response, NODE_ATTR_CURSOR_IN_AREA, c.in_area ? 1 : 0);
    node_set_attr(response, NODE_ATTR_BRANCHING, 0);
    for (int16_t want : c.cycle) {
      map2_cycle_branch_result(response);
      EXPECT_EQ(node_get_attr(response, NODE_ATTR_BRANCHING), want);
      // The value is kept for the map and for the running piece; each step has to change both
      // alike.
      EXPECT_EQ(exanswer_branch(response), want) << "the running piece's entry, bits 13 and 14";
    }
  }
  // Through the mouse: Ctrl+click below the connector.
  const NodeId typed = icon("Typed");
  // A known start, so that a single click must give 1.
  node_set_attr(typed, NODE_ATTR_PERPETUAL, 0);
  node_set_attr(typed, NODE_ATTR_BRANCHING, 0);
  const PPoint column = find_part(map_, MAP2_HIT_RESPONSE_COLUMN, typed);
  ASSERT_GE(column.x, 0);
  MouseEventRecord click = event(map_, column);
  click.ctrl = 1;
  maputil_mouse_down(map_, click);
  maputil_mouse_up(map_, click);
  EXPECT_EQ(node_get_attr(typed, NODE_ATTR_BRANCHING), 1);
  EXPECT_FALSE(has_selection());
}

TEST_F(MaputilMouseTest, TheDividerStopsTwentyFromTheTopAndTheBottom) {
  const NodeId book = icon("Book");
  const WindowId window = wind_a_open(WND_KIND_MAP, static_cast<int32_t>(book), nullptr);
  ASSERT_NE(window, 0u);
  PRect client{};
  pwin_get_client_rect(window, &client);
  const int32_t divider = map2_get_divider(book);
  // The divider is taken near the right edge at its own height; the hit test below confirms that
  // this point is the handle.
  const PPoint handle{client.right - 8, divider};
  ASSERT_EQ(map2_hit_test(window, handle).part, MAP2_HIT_DIVIDER);
  maputil_mouse_down(window, event(window, handle));
  EXPECT_EQ(maputil_get_track_state(), MAPUTIL_TRACK_DIVIDER);
  // The divider follows the mouse by the same distance, here 10 down.
  maputil_mouse_move(event(window, {handle.x, handle.y + 10}));
  EXPECT_EQ(map2_get_divider(book), divider + 10);
  // Far outside the window on both sides, so the limits decide. Going straight from the top limit
  // to the bottom one shows that the earlier overshoot is not carried along.
  maputil_mouse_move(event(window, {handle.x, -5000}));
  EXPECT_EQ(map2_get_divider(book), MAPUTIL_DIVIDER_MARGIN);
  maputil_mouse_move(event(window, {handle.x, 5000}));
  EXPECT_EQ(map2_get_divider(book), client.bottom - MAPUTIL_DIVIDER_MARGIN);
  maputil_mouse_up(window, event(window, {handle.x, 5000}));
  EXPECT_EQ(maputil_get_track_state(), MAPUTIL_TRACK_IDLE);
}

TEST_F(MaputilMouseTest, RightPressSelectsAndPreviewsAndTheNextPressOnlyClosesIt) {
  const NodeId intro = icon("Intro");
  // Another icon is selected first, so the check below proves that the right press replaces the
  // selection instead of adding to it.
  maputil_select_icon(icon("Quiz"));
  const PPoint at = glyph(intro);
  const auto lparam = pmsg_pack_point(at.x, at.y);
  // Sent as window messages instead of calling the handlers directly, so the window's own
  // dispatch, which must let an open preview see the press first, is tested too.
  pwin_send(map_, MSG_RBUTTONDOWN, MK_RBUTTON, lparam);
  EXPECT_EQ(maputil_get_single_selected(map_), intro) << "selected alone";
  pwin_send(map_, MSG_RBUTTONUP, 0, lparam);
  EXPECT_EQ(maputil_get_preview_icon(), intro);
  const WindowId proxy = maputil_get_preview_window();
  ASSERT_NE(proxy, 0u);
  EXPECT_EQ(pwin_get_capture(), map_) << "the next press anywhere comes here";
  // A left press only closes it: the selection stays.
  const auto elsewhere = pmsg_pack_point(at.x + 200, at.y);
  pwin_send(map_, MSG_LBUTTONDOWN, MK_LBUTTON, elsewhere);
  EXPECT_FALSE(pwin_is_window(proxy));
  EXPECT_EQ(maputil_get_track_state(), MAPUTIL_TRACK_IDLE);
  EXPECT_EQ(maputil_get_single_selected(map_), intro);
}

TEST_F(MaputilMouseTest, OpeningAnIconAsksTheOpenerForItsKindNextToTheGlyph) {
  struct Case {
    const char* icon;
    int32_t ctrl, response_options;
    int32_t kind;
  };
  const Case cases[] = {
      {"Quiz", 0, 0, WINDA_KIND_RESPONSE},
      {"Typed", 0, 1, WINDA_CLASS_RESPONSE},
      {"Typed", 1, 1, WINDA_KIND_RESPONSE_TYPE},
      {"Path", 0, 0, 132},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.icon);
    maputil_open_icon(icon(c.icon), c.ctrl, 1, c.response_options);
    // The check is on what was asked of the opener, not on the window that came of it.
    const WindARequest asked = wind_a_last_request();
    EXPECT_EQ(asked.kind, c.kind);
    EXPECT_EQ(asked.icon, icon(c.icon));
    EXPECT_TRUE(asked.has_position);
    EXPECT_TRUE(maputil_is_icon_selected(icon(c.icon)));
  }
  maputil_open_icon_info(icon("Intro"));
  EXPECT_EQ(wind_a_last_request().kind, 150);
  // Alt+release on a pressed icon opens its information window.
  const PPoint at = glyph(icon("Quiz"));
  maputil_mouse_down(map_, event(map_, at));
  MouseEventRecord alt = event(map_, at);
  alt.alt = 1;
  maputil_mouse_up(map_, alt);
  EXPECT_EQ(wind_a_last_request().kind, 150);
  // The request for Intro just before had kind 150 as well, so only the icon proves that the
  // Alt+release made a new one.
  EXPECT_EQ(wind_a_last_request().icon, icon("Quiz"));
}

}  // namespace
