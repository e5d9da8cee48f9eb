// Map windows: where they open and what they remember of their place,
// registration, the framework divider, closing with the maps inside,
// opening the maps around an icon, and the find and show services.
#include "flowline/map2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/ndgroup.h"
#include "core/message.h"
#include "core/ndworld.h"
#include "core/nodeprop.h"
#include "core/noderec.h"
#include "flowline/maputil.h"
#include "flowline/mark.h"
#include "graphics/fontstk.h"
#include "model/node.h"
#include "piece/piecebld.h"
#include "platform/pinput.h"
#include "platform/pmenu.h"
#include "platform/pmodal.h"
#include "platform/ptext.h"
#include "platform/pwin.h"
#include "shell/mainwnd.h"
#include "shell/open.h"
#include "desk/winda.h"
#include "desk/wnd.h"
#include "desk/wndpt.h"
#include "tests/shell/opentest_util.h"
#include "tests/shell/shelltest_util.h"

namespace {

namespace stdfs = std::filesystem;

// Stored properties and windows on screen are both turned into this form, in the property's order
// and 16-bit width, so that they can be compared field by field.
struct Map2Place {
  int16_t x, y, width, height;
};

// Each test starts with the piece open as number 1 and its top map showing. The top column holds
// Intro, Lesson, Book and Empty; Part lies in Lesson, and Book has the page Page and, in its list
// 3, Entry.
class Map2Test : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = shelltest::fresh_folder("map2");
    fontstk_set_face(PTEXT_TEST_FACE);
    ASSERT_NO_FATAL_FAILURE(shelltest::start_to_main_window());
    // The piece is built as number 2, written out and opened again as number 1. IDs from the build
    // are not kept; the tests ask icon() for new ones, which works because no title is used twice.
    const std::string host = (dir_ / "maps.kv3").string();
    ASSERT_TRUE(piecebld_create(2, host.c_str())) << piecebld_last_error();
    const NodeId root = piecebld_root(2);
    ASSERT_NE(piecebld_add(root, NODE_DISPLAY, "Intro"), 0u);
    const NodeId lesson = piecebld_add(root, NODE_MAP, "Lesson");
    ASSERT_NE(piecebld_add(lesson, NODE_MAP, "Part"), 0u);
    const NodeId book = piecebld_add(root, NODE_FRAMEWORK, "Book");
    ASSERT_NE(piecebld_add(book, NODE_DISPLAY, "Page"), 0u);
    ASSERT_NE(piecebld_add(book, NODE_DISPLAY, "Entry", 0, 3), 0u);
    ASSERT_NE(piecebld_add(root, NODE_MAP, "Empty"), 0u);
    ASSERT_TRUE(piecebld_save(2));
    ASSERT_TRUE(piecebld_close(2));
    ASSERT_EQ(opentest::open_piece(host), 0);
  }
  void TearDown() override {
    // The map state is reset before the program stops, and the folder is removed after the program
    // that used the piece in it is gone.
    maputil_reset();
    shelltest::stop_program();
    fontstk_set_face(nullptr);
    stdfs::remove_all(dir_);
  }

  static NodeId icon(const char* title) { return piecebld_find(1, title); }
  static NodeId root() { return ndworld_node(1, NODE_ROOT); }

  // Gives false, with out left as it was, when the property is absent or is not exactly 8 bytes
  // long.
  static bool place_of(NodeId map, Map2Place* out) {
    uint16_t length = 0;
    const uint8_t* v = ndgroup_find_prop(map, NODE_PROP_MAP_PLACE, &length);
    if (!v || length != 8) return false;
    // The low byte comes first, and the cast to int16_t brings the sign back: the bytes FE FF make
    // 0xFFFE, which is read as -2.
    auto get = [v](int i) { return static_cast<int16_t>(v[i] | v[i + 1] << 8); };
    *out = {get(0), get(2), get(4), get(6)};
    return true;
  }
  // Writes as many values as it is given, two bytes each, so a test can store a property of the
  // wrong length: three values make 6 bytes.
  static void set_place(NodeId map, const std::vector<int16_t>& values) {
    std::vector<uint8_t> bytes;
    for (int16_t v : values) {
      bytes.push_back(static_cast<uint8_t>(v));
      bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    }
    ASSERT_EQ(ndgroup_set_prop(map, NODE_PROP_MAP_PLACE, bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
  }
  // The window's top-left corner in work-area coordinates and its client size.
  static Map2Place shown_place(WindowId window) {
    // The checks here are EXPECTs because a fatal assertion cannot be used in a function that
    // returns a value. After a failure the points may still be zero, and the caller's comparison
    // then reports that too.
    PPoint origin{};
    PPoint size{};
    EXPECT_TRUE(wnd_get_origin(window, &origin));
    EXPECT_TRUE(wnd_get_client_size(window, &size));
    // The window's origin comes in screen coordinates while places are kept relative to the work
    // area, so it is converted before the two are compared.
    origin = wndpt_screen_to_work_area(origin, 0);
    return {static_cast<int16_t>(origin.x), static_cast<int16_t>(origin.y), static_cast<int16_t>(size.x),
            static_cast<int16_t>(size.y)};
  }
  // Goes through the general window opener, which hands back the window already open for a map
  // instead of making a second one.
  static WindowId open(NodeId map) { return wind_a_open(WND_KIND_MAP, static_cast<int32_t>(map), nullptr); }

  stdfs::path dir_;
};

// Uses EXPECT for each field, so one wrong number does not hide the others; in the table tests
// SCOPED_TRACE names the case.
void expect_place(const Map2Place& got, const Map2Place& want) {
  EXPECT_EQ(got.x, want.x);
  EXPECT_EQ(got.y, want.y);
  EXPECT_EQ(got.width, want.width);
  EXPECT_EQ(got.height, want.height);
}

// Nothing is opened by hand before the checks: opening the piece alone must have made the window,
// and both the window list and the map lookup must know it.
TEST_F(Map2Test, TheOpenPiecesTopMapHasItsRegisteredWindow) {
  const WindowId top = wnd_find(WND_KIND_MAP, static_cast<int32_t>(root()));
  ASSERT_NE(top, 0u);
  EXPECT_EQ(pwin_get_class(top), MAP2_CLASS_NAME);
  EXPECT_EQ(pwin_get_parent(top), main_get_window());
  EXPECT_TRUE(pwin_is_visible(top));
  EXPECT_EQ(maputil_get_window_map_icon(top), root());
  EXPECT_EQ(maputil_find_map_window(root()), top);
  EXPECT_EQ(open(root()), top) << "one window per map";
}

TEST_F(Map2Test, AWindowWithoutAStoredPlaceOpensAtTheDefaultsAndStoresItsPlace) {
  // The maps held by the top map step from its window; the others open at
  // the default place.
  const WindowId top = wnd_find(WND_KIND_MAP, static_cast<int32_t>(root()));
  const Map2Place top_place = shown_place(top);
  const int16_t step_x = static_cast<int16_t>(top_place.x + MAP2_STEP_X);
  const int16_t step_y = static_cast<int16_t>(top_place.y + MAP2_STEP_Y);
  // Destroying the window leaves the piece open, whereas sending it MSG_CLOSE would close the
  // piece. The first two rows need the top map shut, so its position was read beforehand.
  wnd_destroy(top);
  struct Case {
    const char* title;
    bool parent_open;
    Map2Place want;
    int32_t small_icon;
  };
  // The size depends on the kind of map, 360 by 243 for a Map and 300 by 200 for a framework, and
  // the position on whether the holding map is open. The third row counts on the top map coming
  // back where it stood.
  const Case cases[] = {
      {"Lesson", false, {MAP2_DEFAULT_X, MAP2_DEFAULT_Y, 360, 243}, MAP2_ICON_MAP},
      {"Book", false, {MAP2_DEFAULT_X, MAP2_DEFAULT_Y, 300, 200}, MAP2_ICON_FRAMEWORK},
      {"Lesson", true, {step_x, step_y, 360, 243}, MAP2_ICON_MAP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const NodeId map = icon(c.title);
    // Lesson appears twice, and its first window stores a place. Without this delete the third row
    // would reuse that place instead of stepping from the top map.
    ASSERT_EQ(ndgroup_delete_prop(map, NODE_PROP_MAP_PLACE), 0);
    if (c.parent_open) {
      ASSERT_NE(open(root()), 0u);
    }
    const WindowId window = open(map);
    ASSERT_NE(window, 0u);
    EXPECT_EQ(wnd_get_kind(window), WND_KIND_MAP);
    EXPECT_EQ(wnd_get_value(window), static_cast<int32_t>(map));
    EXPECT_EQ(pwin_get_text(window), c.title);
    EXPECT_EQ(pwin_get_icon(window), c.small_icon);
    expect_place(shown_place(window), c.want);
    // The place is stored by the opening itself; nothing has moved or sized the window yet.
    Map2Place stored{};
    ASSERT_TRUE(place_of(map, &stored));
    expect_place(stored, c.want);
    // Closes the top map as well, so that no row inherits an open parent or an open window from
    // the row before.
    map2_close_all();
  }
}

TEST_F(Map2Test, ReopeningGivesTheSameRectangle) {
  const NodeId map = icon("Lesson");
  WindowId window = open(map);
  ASSERT_NE(window, 0u);
  // Moving the window is enough to store the new place, which is read back below before the window
  // has been closed.
  pwin_set_pos(window, 50, 0, 300, 250);  // the top of the work area: y 0
  PRect before{};
  ASSERT_TRUE(pwin_get_rect(window, &before));
  Map2Place stored{};
  ASSERT_TRUE(place_of(map, &stored));
  EXPECT_EQ(stored.y, 0);
  // Every round compares with the same first rectangle, so a pixel lost or gained in turning a
  // frame into a stored client size and back would show, and would add up.
  for (int round = 0; round < 3; ++round) {
    map2_close_windows_within(map);
    // Checks that the window is really gone; otherwise open would return the old one and the
    // comparison would prove nothing.
    ASSERT_EQ(wnd_find(WND_KIND_MAP, static_cast<int32_t>(map)), 0u);
    window = open(map);
    PRect after{};
    ASSERT_TRUE(pwin_get_rect(window, &after));
    EXPECT_EQ(after.left, before.left) << round;
    EXPECT_EQ(after.top, before.top) << round;
    EXPECT_EQ(after.right, before.right) << round;
    EXPECT_EQ(after.bottom, before.bottom) << round;
  }
}

TEST_F(Map2Test, AStoredPlaceIsUsedUnlessItCannotBe) {
  struct Case {
    const char* what;
    std::vector<int16_t> stored;
    Map2Place want;
  };
  // A place counts only when it is 8 bytes long with a width and height above zero. Otherwise it
  // is dropped whole: with width 0 the usable x 70 and y 30 are ignored too, and Lesson opens at
  // the default position with 360 by 243.
  const Case cases[] = {
      {"a place", {70, 30, 200, 150}, {70, 30, 200, 150}},
      {"y 0", {70, 0, 200, 150}, {70, 0, 200, 150}},
      {"width 0", {70, 30, 0, 150}, {MAP2_DEFAULT_X, MAP2_DEFAULT_Y, 360, 243}},
      {"height -3", {70, 30, 200, -3}, {MAP2_DEFAULT_X, MAP2_DEFAULT_Y, 360, 243}},
      {"6 bytes", {70, 30, 200}, {MAP2_DEFAULT_X, MAP2_DEFAULT_Y, 360, 243}},
      {"10 bytes", {70, 30, 200, 150, 9}, {MAP2_DEFAULT_X, MAP2_DEFAULT_Y, 360, 243}},
      // A place off the work area is moved back onto it, the size kept.
      {"the far corner", {32767, 32767, 32767, 32767}, {0, 0, 32767, 32767}},
      {"the near corner", {-32768, -32768, 1, 1}, {0, 0, 1, 1}},
  };
  const NodeId map = icon("Lesson");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The old window must be closed before the new place is stored, because open returns a window
    // that is already there without placing it again.
    map2_close_all();
    set_place(map, c.stored);
    const WindowId window = open(map);
    ASSERT_NE(window, 0u);
    expect_place(shown_place(window), c.want);
  }
}

TEST_F(Map2Test, LibraryMapsAreNotRegistered) {
  const NodeId library_root = ndworld_node(1, NODE_LIBRARY_ROOT);
  // library_root is the ID of a set slot, so it can be formed before the node exists. Creating the
  // node in that slot makes the same ID valid.
  if (!node_is_valid(library_root)) {
    ASSERT_NE(node_create(1, NODE_MAP, "Library", NODE_LIBRARY_ROOT), 0u);
  }
  ASSERT_EQ(node_get_type(library_root), NODE_MAP) << node_get_type(library_root);
  const NodeId inner = piecebld_add(library_root, NODE_MAP, "Shelf");
  ASSERT_NE(inner, 0u);
  for (NodeId map : {library_root, inner}) {
    // The windows are opened directly, not through the general opener. Kind 0 shows that the
    // window list has no entry for them.
    const WindowId window = map2_open_window(map, 0);
    ASSERT_NE(window, 0u);
    EXPECT_EQ(wnd_get_kind(window), 0);
    // The lookup answers with the library window instead of the map's own. The equality also holds
    // when no library window is open, as both sides are then 0.
    EXPECT_EQ(maputil_find_map_window(map), wnd_find(WND_KIND_LIBRARY, 1)) << "the library window's";
    pwin_destroy(window);
  }
}

TEST_F(Map2Test, TheFrameworkDividerFollowsTheWindowHeight) {
  const NodeId book = icon("Book");
  EXPECT_EQ(map2_get_divider(book), MAP2_DEFAULT_DIVIDER) << "absent";
  const WindowId window = open(book);
  ASSERT_NE(window, 0u);
  PRect frame{};
  ASSERT_TRUE(pwin_get_rect(window, &frame));
  PRect client{};
  ASSERT_TRUE(pwin_get_client_rect(window, &client));
  // pwin_set_pos takes the outer size, while the cases give client heights. The difference,
  // caption and borders, is added back to each height; client.bottom is the client height because
  // a client rectangle starts at 0.
  const int32_t extra = (frame.bottom - frame.top) - client.bottom;
  struct Case {
    int32_t client_height;
    int32_t divider;
  };
  // At least 20 pixels stay below the divider, so a height of 110 moves it to 110 - 20 = 90. The
  // divider itself does not go under 20: a height of 30 would give 10, but 20 is kept.
  const Case cases[] = {
      {150, 100},  // 50 left below: unchanged
      {119, 99},   // 19 left: moved
      {110, 90},
      {41, 21},
      {40, 20},
      {30, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.client_height);
    // The divider is put back to 100 each time, because the resize before may have moved it.
    // Neighbouring rows differ in height, so every row really resizes the window.
    map2_set_divider(book, 100);
    pwin_set_pos(window, frame.left, frame.top, frame.right - frame.left, c.client_height + extra);
    EXPECT_EQ(map2_get_divider(book), c.divider);
  }
}

TEST_F(Map2Test, ClosingAMapClosesTheMapsInsideIt) {
  const NodeId lesson = icon("Lesson");
  const NodeId part = icon("Part");
  const NodeId book = icon("Book");
  // Part is opened before the map that holds it, so the closing has to follow the tree and not the
  // order in which the windows came up.
  ASSERT_NE(open(part), 0u);
  ASSERT_NE(open(lesson), 0u);
  ASSERT_NE(open(book), 0u);
  // Closing Lesson takes Part along. Book lies beside Lesson and the top map around it, so both
  // stay.
  pwin_send(wnd_find(WND_KIND_MAP, static_cast<int32_t>(lesson)), MSG_CLOSE, 0, 0);
  EXPECT_EQ(wnd_find(WND_KIND_MAP, static_cast<int32_t>(lesson)), 0u);
  EXPECT_EQ(wnd_find(WND_KIND_MAP, static_cast<int32_t>(part)), 0u);
  EXPECT_NE(wnd_find(WND_KIND_MAP, static_cast<int32_t>(book)), 0u);
  EXPECT_NE(wnd_find(WND_KIND_MAP, static_cast<int32_t>(root())), 0u);

  // The top map holds Book and still counts as outside it: it closes, and Book's window survives
  // the closing of its parent's.
  map2_close_windows_outside(book);
  EXPECT_EQ(wnd_find(WND_KIND_MAP, static_cast<int32_t>(root())), 0u);
  EXPECT_NE(wnd_find(WND_KIND_MAP, static_cast<int32_t>(book)), 0u);
}

TEST_F(Map2Test, ClosingTheTopMapClosesThePiece) {
  const WindowId top = wnd_find(WND_KIND_MAP, static_cast<int32_t>(root()));
  ASSERT_NE(open(icon("Lesson")), 0u);
  // A changed piece makes the program ask about saving. The answer has to be scripted before the
  // close is sent, because the send does not return until the question has been dealt with.
  ndworld_set_dirty(1, 1);
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "No");
  pwin_send(top, MSG_CLOSE, 0, 0);
  EXPECT_EQ(open_is_piece_open(), 0);
  // No map window of any map may be left, Lesson's included.
  EXPECT_EQ(wnd_find_kind(WND_KIND_MAP), 0u);
}

TEST_F(Map2Test, AncestorsOpenOutermostFirst) {
  map2_close_all();
  const NodeId part = icon("Part");
  // Deep is a Display and has no map window of its own, so the windows to expect are those of
  // Part, Lesson and the top map.
  const NodeId inside = piecebld_add(part, NODE_DISPLAY, "Deep");
  ASSERT_NE(inside, 0u);
  map2_open_ancestor_windows(inside, 0);
  const WindowId top = wnd_find(WND_KIND_MAP, static_cast<int32_t>(root()));
  const WindowId lesson = wnd_find(WND_KIND_MAP, static_cast<int32_t>(icon("Lesson")));
  const WindowId part_window = wnd_find(WND_KIND_MAP, static_cast<int32_t>(part));
  ASSERT_NE(top, 0u);
  ASSERT_NE(lesson, 0u);
  ASSERT_NE(part_window, 0u);
  // Each opened in front of the one before: the innermost is in front.
  const std::vector<WindowId> order = pwin_children(main_get_window());
  // The children are listed from front to back, so a smaller index means nearer to the front.
  auto at = [&](WindowId w) { return std::find(order.begin(), order.end(), w) - order.begin(); };
  EXPECT_LT(at(part_window), at(lesson));
  EXPECT_LT(at(lesson), at(top));
  // Each stepped from the window of the map that holds it.
  EXPECT_EQ(shown_place(lesson).x, shown_place(top).x + MAP2_STEP_X);
  EXPECT_EQ(shown_place(part_window).y, shown_place(lesson).y + MAP2_STEP_Y);
}

TEST_F(Map2Test, FindAndShowServices) {
  const NodeId page = icon("Entry");
  const NodeId intro = icon("Intro");
  const WindowId top = wnd_find(WND_KIND_MAP, static_cast<int32_t>(root()));
  // Entry is drawn inside the framework's own window, which is shut, so there is no window to
  // find. Page, in the same framework, is drawn beside Book in the top map.
  EXPECT_EQ(maputil_find_icon_window(page), 0u) << "the framework's window is not open";
  EXPECT_EQ(maputil_find_icon_window(intro), top);
  EXPECT_EQ(maputil_find_icon_window(icon("Page")), top) << "a page is a branch in the map that holds it";
  // Intro is selected first, so the checks below can tell whether showing another icon clears the
  // old selection.
  maputil_set_selected(intro, true);
  // Entry's window is not open, so the call has to open Book's window, bring it to the front and
  // select the icon there.
  maputil_show_icon_in_map(page);
  const WindowId book = wnd_find(WND_KIND_MAP, static_cast<int32_t>(icon("Book")));
  ASSERT_NE(book, 0u);
  EXPECT_EQ(maputil_find_icon_window(page), book);
  EXPECT_EQ(wnd_get_front_window(), book);
  EXPECT_TRUE(maputil_is_icon_selected(page));
  EXPECT_FALSE(maputil_is_icon_selected(intro)) << "only the icon shown stays selected";
  EXPECT_TRUE(map2_has_icons(icon("Book")));
  EXPECT_TRUE(map2_has_icons(root()));
  // Empty's window has not been opened in this test; the answer comes from the map's contents.
  EXPECT_FALSE(map2_has_icons(icon("Empty")));
}

TEST_F(Map2Test, AnEmptyMapGetsThePasteMarkerAtItsStart) {
  const NodeId empty = icon("Empty");
  // Opening the window is all it takes to set the marker; nothing is clicked.
  ASSERT_NE(open(empty), 0u);
  int32_t position = 0;
  NodeId parent = 0;
  int32_t list = 0;
  ASSERT_TRUE(mark_get(MARK_PASTE, &position, &parent, &list));
  EXPECT_EQ(parent, empty);
  // List 2 is the map's column, and positions in it count from 1, so position 1 is the start of a
  // column that holds nothing yet.
  EXPECT_EQ(list, 2);
  EXPECT_EQ(position, 1);
}

TEST_F(Map2Test, BranchListsLiveWithTheirWindow) {
  const NodeId lesson = icon("Lesson");
  const NodeId choice = piecebld_add(lesson, NODE_INTERACTION, "Quiz");
  ASSERT_NE(choice, 0u);
  // The title list is made with the window of the map that holds the icon and goes with it, so the
  // handle is 0 before the opening and after the closing. Quiz gets one though no response is
  // attached to it.
  EXPECT_EQ(map2_get_title_list(choice), 0u);
  ASSERT_NE(open(lesson), 0u);
  EXPECT_NE(map2_get_title_list(choice), 0u);
  EXPECT_EQ(map2_get_first_shown_branch(choice), 0);
  map2_close_windows_within(lesson);
  EXPECT_EQ(map2_get_title_list(choice), 0u);
}

// Ctrl and a press on the caption list the map and the maps around it
// (the top one by the piece's path); the one chosen comes to the front.
TEST_F(Map2Test, CtrlClickOnTheCaptionOffersTheEnclosingMaps) {
  map2_open_ancestor_windows(icon("Part"), 0);
  const WindowId part = open(icon("Part"));
  const WindowId lesson = wnd_find(WND_KIND_MAP, static_cast<int32_t>(icon("Lesson")));
  ASSERT_NE(part, 0u);
  ASSERT_NE(lesson, 0u);
  // Part is put in front first, so that finding Lesson in front at the end can only come from the
  // menu choice.
  map2_activate_window(part);
  ASSERT_EQ(wnd_get_front_window(), part);
  std::vector<std::string> offered;
  // The recorder's lambda captures nothing and reaches the local vector through this static
  // pointer.
  static std::vector<std::string>* s_offered = nullptr;
  s_offered = &offered;
  const PMenuRecorder before = pmenu_set_recorder([](const std::string& call) {
    // Keeps what follows the last space of each append call, so the titles and the folder's path
    // must not hold a space themselves.
    if (call.rfind("append ", 0) == 0) s_offered->push_back(call.substr(call.find_last_of(' ') + 1));
  });
  pinput_key(VK_CONTROL, true);
  // The menu reads these once it is open: the second entry is chosen.
  for (int vk : {VK_DOWN, VK_DOWN, VK_RETURN}) {
    pinput_key(vk, true);
    pinput_key(vk, false);
  }
  PRect frame{};
  pwin_get_screen_rect(part, &frame);
  // The point is in screen coordinates, 40 pixels in and 8 down from the frame's corner, on the
  // caption. The send returns after the menu has closed, so Ctrl is let go only afterwards.
  pwin_send(part, MSG_NCLBUTTONDOWN, PWIN_HIT_CAPTION, pmsg_pack_point(frame.left + 40, frame.top + 8));
  pinput_key(VK_CONTROL, false);
  pwin_pump();
  // The earlier recorder goes back in before the test ends, because s_offered points at a local
  // vector that is about to disappear.
  pmenu_set_recorder(before);
  ASSERT_EQ(offered.size(), 3u) << "Part, Lesson and the top map";
  // The list runs from the map clicked outwards, so the two Down keys stop on the second entry,
  // Lesson.
  EXPECT_EQ(offered[0], "Part");
  EXPECT_EQ(offered[1], "Lesson");
  EXPECT_EQ(offered[2], (dir_ / "maps.kv3").string()) << "the piece's host path";
  EXPECT_EQ(wnd_get_front_window(), lesson) << "the chosen map came to the front";
}

}  // namespace
