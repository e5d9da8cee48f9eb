// The toolbox's editing services: the tool engine's geometry (constraints,
// pen rectangles, the aspect ratio, snapping), the grid, and, in a display
// open for editing, the engine's clicks, presses and keys, the undo log
// with its replays, grouping and stacking, and the edit-command states.
#include "flowline/tbtools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "core/fgroup.h"
#include "core/ndworld.h"
#include "desk/wnd.h"
#include "engine/task.h"
#include "flowline/image.h"
#include "flowline/maptest_util.h"
#include "flowline/objrect.h"
#include "flowline/tbarrange.h"
#include "flowline/tbattrib.h"
#include "flowline/tbalign.h"
#include "flowline/tbdo.h"
#include "flowline/tbgrid.h"
#include "flowline/tbgroup.h"
#include "flowline/tbpoint.h"
#include "flowline/tbpoly.h"
#include "flowline/tbwind.h"
#include "graphics/dispobj.h"
#include "graphics/dispupd.h"
#include "graphics/groupobj.h"
#include "graphics/rlist.h"
#include "graphics/sim.h"
#include "graphics/txtstyle.h"
#include "platform/pblt.h"
#include "platform/pclock.h"
#include "platform/pbmp.h"
#include "platform/pbrush.h"
#include "platform/pdc.h"
#include "platform/pinput.h"
#include "platform/pmem.h"
#include "platform/pmodal.h"
#include "platform/pshape.h"
#include "platform/pwin.h"
#include "shell/cmd.h"
#include "tests/graphics/golden_util.h"

namespace {

// Compares all four edges. The expected rectangles below are written out as numbers, so a shift of
// one pixel on one side is enough to fail.
bool same_rect(const Rect& a, const Rect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// These services run without an open display: each table feeds plain numbers to one function. The
// aspect ratio and the snap setting are engine state that outlives a call, so the test sets what
// it relies on and turns snapping off at the end.
TEST(ToolEngineTest, ConstraintsPenRectanglesAspectAndSnap) {
  tbtools_set_aspect_ratio(1.0);
  struct Constrained {
    int32_t kind;
    int32_t x, y;
    int32_t want_x, want_y;
  };
  // Kind 2 gives a horizontal, vertical or diagonal line: for (10, 4) the smaller side is under
  // half the larger and drops to 0, for (10, 6) it is over half and grows to 10. Kind 1 gives a
  // square of the larger side, each axis keeping its sign, so (-10, 4) becomes (-10, 10). Kind 0
  // leaves the point alone.
  const Constrained constrained[] = {
      {2, 10, 4, 10, 0},     {2, 10, 6, 10, 10},   {2, 4, 10, 0, 10},   {2, -10, -6, -10, -10},
      {1, 10, 4, 10, 10},    {1, 4, 10, 10, 10},   {1, -10, 4, -10, 10}, {1, 7, 7, 7, 7},
      {0, 10, 4, 10, 4},
  };
  for (const Constrained& c : constrained) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " to " << c.x << ", " << c.y);
    const Point p = tbtools_constrain_point(nullptr, 0, 0, c.x, c.y, c.kind);
    EXPECT_EQ(p.x, c.want_x);
    EXPECT_EQ(p.y, c.want_y);
  }

  // The pen sits around the point with its half width rounded down on the left and top: a pen of 5
  // at 10 starts at 10 - 2 = 8 and ends at 8 + 5 = 13. Right and bottom are exclusive, so a pen of
  // 1 covers just the pixel itself.
  EXPECT_TRUE(same_rect(tbtools_pen_rect(1, 10, 10), Rect{10, 10, 11, 11}));
  EXPECT_TRUE(same_rect(tbtools_pen_rect(4, 10, 10), Rect{8, 8, 12, 12}));
  EXPECT_TRUE(same_rect(tbtools_pen_rect(5, 10, 10), Rect{8, 8, 13, 13}));

  // A drag from (10, 10) to (30, 20) with a pen of 4 and of 1, trimmed for
  // each handle.
  struct Trimmed {
    int32_t width;
    int32_t handle;
    Rect want;
  };
  // Handle 0 is the untrimmed union of the pen at both ends: 8 to 12 joined with 28 to 32 gives 8
  // to 32. Other handles take half a pen, here 2, off one or two sides, so handle 1 starts at 10,
  // 10. A pen of 1 loses a whole pixel instead, and handles 2, 4 and 8 then trim a second side as
  // well: handle 2 gives top 11 and also right 30.
  const Trimmed trimmed[] = {
      {4, 0, {8, 8, 32, 22}},   {4, 1, {10, 10, 32, 22}}, {4, 2, {8, 10, 32, 22}},  {4, 3, {8, 10, 30, 22}},
      {4, 4, {8, 8, 30, 22}},   {4, 5, {8, 8, 30, 20}},   {4, 6, {8, 8, 32, 20}},   {4, 7, {10, 8, 32, 20}},
      {4, 8, {10, 8, 32, 22}},  {1, 0, {10, 10, 31, 21}}, {1, 2, {10, 11, 30, 21}}, {1, 4, {10, 10, 30, 20}},
      {1, 5, {10, 10, 30, 20}}, {1, 8, {11, 10, 31, 20}},
  };
  for (const Trimmed& t : trimmed) {
    SCOPED_TRACE(testing::Message() << "width " << t.width << " handle " << t.handle);
    // The begin call has to come first for each row: the drag call is given only the far point, so
    // the start at (10, 10) is what the engine kept from here.
    tbtools_begin_pen_rect(10, 10, t.width);
    Rect out{};
    tbtools_pen_drag_rect(&out, 30, 20, t.width, t.handle);
    EXPECT_TRUE(same_rect(out, t.want)) << out.left << " " << out.top << " " << out.right << " " << out.bottom;
  }

  struct Aspect {
    int32_t x, y;
    double want;
  };
  // The ratio is y over x, 120 / 96 = 1.25. A zero or negative side cannot give a usable ratio and
  // yields 1.0.
  for (const Aspect& a : {Aspect{0, 96, 1.0}, Aspect{-96, 96, 1.0}, Aspect{96, 0, 1.0}, Aspect{96, 96, 1.0},
                          Aspect{96, 120, 1.25}}) {
    EXPECT_DOUBLE_EQ(tbtools_aspect_ratio_of(a.x, a.y), a.want) << a.x << " " << a.y;
  }

  struct Snapped {
    int32_t snap;
    Point in;
    Point want;
  };
  // Snapping goes to the nearest multiple of 16, with the halfway point going up: 23 becomes 16
  // but 24 becomes 32, and 7 becomes 0 but 8 becomes 16. With snap 0 the point passes through
  // unchanged.
  for (const Snapped& s : {Snapped{1, {23, 24}, {16, 32}}, Snapped{1, {7, 8}, {0, 16}}, Snapped{0, {23, 24}, {23, 24}}}) {
    tbgrid_set_snap(s.snap);
    Point p = s.in;
    tbgrid_snap_point(&p);
    EXPECT_EQ(p.x, s.want.x);
    EXPECT_EQ(p.y, s.want.y);
  }
  // The snap setting is shared by the whole process; left on, it could shift the points of later
  // tests.
  tbgrid_set_snap(0);
}

// The grid on a grey presentation: black crosses every 32 pixels, arms at
// 2, 3 and 4, the centre pixel only off the axes.
TEST(ToolEngineTest, GridDrawing) {
  // Black is used only on exactly 0xC0C0C0. One step away, 0xC0C0C1, already gets the grey that
  // white and black backgrounds get.
  EXPECT_EQ(tbgrid_color_on(0xC0C0C0), 0x000000u);
  EXPECT_EQ(tbgrid_color_on(0xFFFFFF), 0x888888u);
  EXPECT_EQ(tbgrid_color_on(0x000000), 0x888888u);
  EXPECT_EQ(tbgrid_color_on(0xC0C0C1), 0x888888u);

  pgdi_set_screen_depth(32);
  GdiId bitmap = pbmp_create(100, 70, 32);
  GdiId dc = pdc_create_memory(0);
  pdc_select_bitmap(dc, bitmap);
  // Every pixel is painted with the background grey first, so a pixel the grid leaves alone can be
  // told from one it draws.
  for (int32_t y = 0; y < 70; ++y) {
    for (int32_t x = 0; x < 100; ++x) pblt_set_pixel(dc, x, y, 0xC0C0C0);
  }
  dispobj_set_presentation_area({0, 0, 100, 70});
  // This background is the one for which the grid colour is black, which is why the drawn pixels
  // below are expected to be 0.
  dispobj_set_background(0xC0C0C0);
  // The update region covers the whole bitmap, so no cross is left out for lying outside it. Its
  // rectangles come from a pool that is released at the end of the test.
  const RectList update = rlist_add_rect(0, Rect{0, 0, 100, 70});
  tbgrid_set_show_grid(0);
  tbgrid_draw(update, dc);
  EXPECT_EQ(pblt_get_pixel(dc, 34, 32), 0xC0C0C0u) << "not shown: nothing drawn";
  tbgrid_set_show_grid(1);
  tbgrid_draw(update, dc);
  struct Pixel {
    int32_t x, y;
    uint32_t want;
  };
  // Around the cross at (32, 32) the pixel next to the centre, 33, and the one past the arm, 37,
  // stay grey. On the edge column the cross at (0, 32) has no centre pixel, and its arm is already
  // black at x = 1, where an inner cross has its gap.
  for (const Pixel& p : {Pixel{32, 32, 0}, Pixel{33, 32, 0xC0C0C0}, Pixel{34, 32, 0}, Pixel{36, 32, 0},
                         Pixel{37, 32, 0xC0C0C0}, Pixel{28, 32, 0}, Pixel{32, 28, 0}, Pixel{0, 0, 0xC0C0C0},
                         Pixel{0, 32, 0xC0C0C0}, Pixel{1, 32, 0}, Pixel{3, 32, 0}, Pixel{32, 1, 0}, Pixel{64, 64, 0}}) {
    EXPECT_EQ(pblt_get_pixel(dc, p.x, p.y), p.want) << p.x << ", " << p.y;
  }
  goldentest::compare_or_rewrite(bitmap, "toolbox_grid.png");
  // The grid switch, the presentation area and the rectangle pool are shared state and are put
  // back here. The DC goes before the bitmap because the bitmap is still selected into it.
  tbgrid_set_show_grid(0);
  dispobj_reset_presentation();
  rlist_free_pool();
  pdc_delete(dc);
  pgdi_delete_object(bitmap);
}

// ---- in a display open for editing -----------------------------------------

int32_t g_pointer_presses = 0;
// The counting handlers are lambdas without captures, so their tallies have to live outside the
// fixture. SetUp zeroes the three of them before each test.
int32_t g_pointer_releases = 0;
int32_t g_rectangle_presses = 0;

// Fixture for a display that is open for editing, with three separate rectangles in it. The static
// helpers look objects up by id and copy the answer out while the list is locked, so no pointer
// into the list is kept after the unlock.
class ToolboxEditTest : public maptest::MapPieceTest {
 protected:
  // The three rectangles are 50 by 30, share top and bottom, and stand 40 or 50 pixels apart from
  // left to right. Tests count on this: the gaps give empty ground to press on, and the left edges
  // 10, 100 and 200 identify an object when its id does not.
  void build(NodeId root) override {
    PiecebldGraphics g{};
    ASSERT_TRUE(piecebld_graphics_begin(&g, piecebld_add(root, NODE_DISPLAY, "Three")));
    for (const Rect& r : {Rect{10, 10, 60, 40}, Rect{100, 10, 150, 40}, Rect{200, 10, 250, 40}}) {
      ASSERT_TRUE(piecebld_rect(&g, r));
    }
    ASSERT_TRUE(piecebld_graphics_end(&g));
  }
  // The display is opened only after the base fixture is up. The ids are read once here, bottom
  // first, and are the order that later comparisons and undo checks go back to. A failed ASSERT in
  // SetUp keeps the test body from running.
  void SetUp() override {
    maptest::MapPieceTest::SetUp();
    g_pointer_presses = g_pointer_releases = g_rectangle_presses = 0;
    ASSERT_EQ(image_open_display(icon("Three")), 1);
    ids_ = ids(false);
    ASSERT_EQ(ids_.size(), 3u);
  }
  // The tool and the edit are ended before the base fixture takes down the piece they work on.
  void TearDown() override {
    tbtools_reset();
    image_end_editing();
    maptest::MapPieceTest::TearDown();
  }
  // The ids of the edited list, bottom first: the shown ones, or all.
  static std::vector<int32_t> ids(bool all) {
    std::vector<int32_t> out;
    DisplayList* list = tbwind_object_list();
    // No list, as after the display is closed, or a lock that fails gives an empty vector, not an
    // error. The tests therefore also check sizes.
    if (!list || !dmlist_lock(list)) return out;
    for (uint8_t* m = dmlist_first(list); m; m = dmlist_next(m)) {
      if (all || (dispobj_of(m)->flags & DISPOBJ_SHOWN)) out.push_back(dispobj_of(m)->id);
    }
    dmlist_unlock(list);
    return out;
  }
  // Answers 0 both for an object without flags and for an id that is not in the list, so a caller
  // that must tell the two apart has to look in ids(true) as well.
  static uint16_t flags(int32_t id) {
    DisplayList* list = tbwind_object_list();
    if (!list || !dmlist_lock(list)) return 0;
    uint8_t* m = dmlist_find_top_level(list, id);
    const uint16_t f = m ? dispobj_of(m)->flags : 0;
    dmlist_unlock(list);
    return f;
  }
  // Marked erased, or already purged by a repaint.
  static bool erased(int32_t id) {
    const std::vector<int32_t> all = ids(true);
    // The absent case is tested first because flags() would answer 0 for a purged object, which
    // reads as not erased.
    return std::find(all.begin(), all.end(), id) == all.end() || (flags(id) & DISPOBJ_ERASED) != 0;
  }
  // Gives an all-zero rectangle when the id is not at the top level of the list, for example once
  // the object has gone into a group.
  static Rect bounds(int32_t id) {
    DisplayList* list = tbwind_object_list();
    Rect r{};
    if (!list || !dmlist_lock(list)) return r;
    if (uint8_t* m = dmlist_find_top_level(list, id)) r = dispobj_of(m)->bounds;
    dmlist_unlock(list);
    return r;
  }
  // An object counts as a group when it has a nested list; the id alone does not show it.
  static bool is_group(int32_t id) {
    DisplayList* list = tbwind_object_list();
    if (!list || !dmlist_lock(list)) return false;
    uint8_t* m = dmlist_find_top_level(list, id);
    const bool group = m && groupobj_nested_list(m);
    dmlist_unlock(list);
    return group;
  }
  // Selects exactly the objects of the ids.
  static void select_only(std::initializer_list<int32_t> chosen) {
    // Clearing comes first, so the result does not depend on what was selected before. An empty
    // list of ids is allowed and simply leaves nothing selected.
    tbdo_deselect_all();
    DisplayList* list = tbwind_object_list();
    ASSERT_NE(dmlist_lock(list), nullptr);
    for (int32_t id : chosen) tbdo_select_object(dmlist_find_top_level(list, id), 1);
    dmlist_unlock(list);
  }
  // Sends a key the way the toolbox window gets it, through the dispatcher, in contrast to the
  // direct calls of tbtools_handle_key in the tests. Returns the dispatcher's answer, 1 in the
  // cases used here.
  static int32_t key(int32_t code) {
    ToolEvent event{};
    event.argument = code;
    return tbwind_dispatch_event(tbwind_get_window(), &event, TOOL_KEY);
  }
  std::vector<int32_t> ids_;
};

// Paints the toolbox into a bitmap of exactly its client size and reads single pixels back, then
// clicks on it. Client coordinates are therefore the same in both halves: (70, 30) is the
// rectangle tool's button in each.
TEST_F(ToolboxEditTest, ToolboxPaintingAndClicks) {
  const WindowId toolbox = tbwind_get_window();
  ASSERT_NE(toolbox, 0u);
  pgdi_set_screen_depth(32);
  GdiId bitmap = pbmp_create(TBWIND_CLIENT_WIDTH, TBWIND_CLIENT_HEIGHT, 32);
  GdiId dc = pdc_create_memory(0);
  pdc_select_bitmap(dc, bitmap);
  ToolEvent paint{};
  paint.dc = dc;
  EXPECT_EQ(tbtools_handle_event(&paint, TOOL_PAINT), 0);
  EXPECT_EQ(pblt_get_pixel(dc, 70, 30), 0xB7B7B7u) << "the rectangle tool's button";
  EXPECT_EQ(pblt_get_pixel(dc, 5, 5), 0xFFFFFFu) << "the map tool's button is white";
  // The call selects the dimming pen and hands back the one it replaced. That one has to go back
  // into the DC before the DC is deleted, hence the select after the line is read.
  const GdiId before = tbwind_select_grey_pen(dc);
  EXPECT_NE(before, 0u);
  pshape_move_to(dc, 0, 0, nullptr);
  pshape_line_to(dc, 10, 0);
  EXPECT_EQ(pblt_get_pixel(dc, 5, 0), 0x7E7E7Eu) << "the dimming pen";
  pdc_select_pen(dc, before);
  pdc_delete(dc);
  pgdi_delete_object(bitmap);

  struct Click {
    int32_t x, y;
    int16_t current;
  };
  // The rows run in order on one toolbox and the tool carries over: the second and third clicks
  // must leave the rectangle tool current, and the fourth shows that a click can switch away from
  // it.
  for (const Click& c : {Click{70, 30, TBTOOLS_RECTANGLE}, Click{36, 1, TBTOOLS_RECTANGLE}, Click{64, 22, TBTOOLS_RECTANGLE},
                         Click{45, 5, TBTOOLS_POINTER}}) {
    ToolEvent event{};
    event.x = c.x;
    event.y = c.y;
    EXPECT_EQ(tbwind_dispatch_event(toolbox, &event, TOOL_CLICK), 0);
    EXPECT_EQ(tbtools_current_tool(), c.current) << c.x << ", " << c.y;
  }
}

// The same press is sent twice at (20, 20), inside the selected first rectangle, with the
// rectangle tool current. Only the Ctrl state differs, so it alone decides which tool gets the
// press.
TEST_F(ToolboxEditTest, APressOverTheArrowGoesToThePointerUnlessCtrlIsDown) {
  tbtools_set_handler(TBTOOLS_POINTER, [](ToolEvent* e, int32_t m) {
    if (m == TOOL_PRESS) ++g_pointer_presses;
    if (m == TOOL_RELEASE) ++g_pointer_releases;
    return m == TOOL_PRESS ? 1 : tbtools_default_tool(e, m);
  });
  tbtools_set_handler(TBTOOLS_RECTANGLE, [](ToolEvent* e, int32_t m) {
    if (m == TOOL_PRESS) ++g_rectangle_presses;
    return m == TOOL_PRESS ? 1 : tbtools_default_tool(e, m);
  });
  const WindowId toolbox = tbwind_get_window();
  ASSERT_EQ(tbtools_select_tool(TBTOOLS_RECTANGLE), 1);
  select_only({ids_[0]});
  for (int32_t ctrl : {0, 1}) {
    SCOPED_TRACE(ctrl);
    ToolEvent move{};
    move.x = 20;
    move.y = 20;
    move.ctrl = ctrl;
    tbwind_dispatch_event(toolbox, &move, TOOL_MOVE);  // the cursor: arrow over the object, else the cross
    ToolEvent press = move;
    EXPECT_EQ(tbwind_dispatch_event(toolbox, &press, TOOL_PRESS), 1);
    // State 2 marks a press that went to the pointer although another tool is current. With Ctrl
    // down the state stays 0, even though the rectangle handler answers 1 as well.
    EXPECT_EQ(tbtools_drag_state(), ctrl ? 0 : 2);
    ToolEvent release = move;
    tbwind_dispatch_event(toolbox, &release, TOOL_RELEASE);
    EXPECT_EQ(tbtools_drag_state(), 0);
  }
  // One pass without Ctrl and one with it: the pointer gets the press and also the matching
  // release of the first pass, and the rectangle tool gets the press of the second. A release sent
  // to the wrong tool would leave the first tool's drag open.
  EXPECT_EQ(g_pointer_presses, 1);
  EXPECT_EQ(g_pointer_releases, 1);
  EXPECT_EQ(g_rectangle_presses, 1);
}

TEST_F(ToolboxEditTest, KeysDeleteTabAndNudge) {
  tbdo_deselect_all();
  EXPECT_EQ(key(8), 1) << "Backspace with nothing selected";
  EXPECT_EQ(ids(false), ids_) << "deletes nothing";

  select_only({ids_[0]});
  // The 0x100000 bit reports Caps Lock and must not change which key is recognised. Tab moves the
  // selection from the first object to the last one, wrapping round the stack.
  EXPECT_EQ(key(9 | 0x100000), 1) << "Tab, Caps Lock on";
  EXPECT_EQ(flags(ids_[0]) & DISPOBJ_SELECTED, 0);
  EXPECT_EQ(flags(ids_[2]) & DISPOBJ_SELECTED, DISPOBJ_SELECTED) << "the bottom one's next is the top one";

  select_only({ids_[0], ids_[2]});
  const Rect first = bounds(ids_[0]);
  // Making the map window active takes the toolbox out of the active state. The arrow keys must
  // nudge the selection all the same, so they go straight to the engine here and not through the
  // toolbox window.
  wnd_set_active(window_, 1);
  ASSERT_FALSE(tbwind_is_toolbox_active());
  // 0x10000 marks a virtual key code, here 0x27 for the right arrow and 0x28 for the down arrow.
  // Without the mark the same numbers would read as the characters for an apostrophe and an
  // opening bracket.
  EXPECT_EQ(tbtools_handle_key(0x10027 | 0x100000), 1) << "Right, Caps Lock on, toolbox inactive";
  EXPECT_EQ(tbtools_handle_key(0x10028), 1) << "Down";
  EXPECT_TRUE(same_rect(bounds(ids_[0]), Rect{first.left + 1, first.top + 1, first.right + 1, first.bottom + 1}));
  EXPECT_EQ(bounds(ids_[1]).left, 100) << "not selected: stays";
  std::vector<TbdoUndoRecord> records = tbdo_undo_records();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().kind, 2);
}

// Align and distribute over the selected objects of both lists: the
// display's own objects and another icon's object shown in the
// presentation window.
TEST_F(ToolboxEditTest, AlignAndDistributeTheSelection) {
  // Puts an object at given bounds by a message to the object itself and not by an edit command.
  // The undo after the loop thus returns to the placed bounds and does not undo the placing.
  auto place = [](int32_t id, const Rect& r) {
    DisplayList* list = tbwind_object_list();
    ASSERT_NE(dmlist_lock(list), nullptr);
    DisplayMessageBlock block{};
    block.rect = r;
    dispobj_send(dispobj_of(dmlist_find_top_level(list, id)), DM_SET_BOUNDS, &block);
    dmlist_unlock(list);
  };
  struct Case {
    const char* name;
    int32_t mode;
    std::vector<Rect> before;  // the three objects
    std::vector<Rect> after;
  };
  // The target comes from the whole selection: centres across use its extent 0 to 140, so 70.
  // Spreading shares out the space left between the outer two: from 20 to 100 is 80, less the
  // middle width 20 leaves 60, so 30 on each side and the middle one starts at 50. With overlap
  // the sum goes below 0: 20 - 40 - 40 = -60, a gap of -30, so it starts at 40 - 30 = 10.
  const Case cases[] = {
      {"right edges", TBALIGN_RIGHT, {{0, 0, 10, 5}, {100, 10, 140, 15}, {50, 20, 75, 25}},
       {{130, 0, 140, 5}, {100, 10, 140, 15}, {115, 20, 140, 25}}},
      {"left edges", TBALIGN_LEFT, {{0, 0, 10, 5}, {100, 10, 140, 15}, {50, 20, 75, 25}},
       {{0, 0, 10, 5}, {0, 10, 40, 15}, {0, 20, 25, 25}}},
      {"top edges", TBALIGN_TOP, {{0, 30, 10, 35}, {20, 10, 30, 20}, {40, 20, 50, 22}},
       {{0, 10, 10, 15}, {20, 10, 30, 20}, {40, 10, 50, 12}}},
      {"bottom edges", TBALIGN_BOTTOM, {{0, 30, 10, 35}, {20, 10, 30, 20}, {40, 20, 50, 22}},
       {{0, 30, 10, 35}, {20, 25, 30, 35}, {40, 33, 50, 35}}},
      {"centres across", TBALIGN_CENTRE_X, {{0, 0, 10, 5}, {100, 10, 140, 15}, {50, 20, 70, 25}},
       {{65, 0, 75, 5}, {50, 10, 90, 15}, {60, 20, 80, 25}}},
      {"centres down", TBALIGN_CENTRE_Y, {{0, 0, 10, 10}, {20, 40, 30, 60}, {40, 90, 50, 100}},
       {{0, 45, 10, 55}, {20, 40, 30, 60}, {40, 45, 50, 55}}},
      {"spread across: only the middle one moves", TBALIGN_SPREAD_X, {{0, 0, 20, 5}, {10, 10, 30, 15}, {100, 20, 120, 25}},
       {{0, 0, 20, 5}, {50, 10, 70, 15}, {100, 20, 120, 25}}},
      {"spread down, overlapping: a negative gap", TBALIGN_SPREAD_Y, {{0, 0, 5, 40}, {10, 5, 15, 45}, {20, 20, 25, 60}},
       {{0, 0, 5, 40}, {10, 10, 15, 50}, {20, 20, 25, 60}}},
      {"a left edge below 0 sorts last", TBALIGN_SPREAD_X, {{-30, 0, -20, 5}, {0, 10, 10, 15}, {5, 20, 15, 25}},
       {{-30, 0, -20, 5}, {0, 10, 10, 15}, {-15, 20, -5, 25}}},
  };
  // The rows reuse the same three objects, so each row places all of them again before it aligns.
  // In the last row the order is 0, 5, -30: the gap is (-30 - 10 - 10) / 2 = -25, and the object
  // from 5 goes to 10 - 25 = -15.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t i = 0; i < 3; ++i) place(ids_[i], c.before[i]);
    select_only({ids_[0], ids_[1], ids_[2]});
    tbalign_align(c.mode);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_TRUE(same_rect(bounds(ids_[i]), c.after[i])) << i << ": " << bounds(ids_[i]).left << ", "
                                                           << bounds(ids_[i]).top;
    }
  }
  // Undo puts the last arrangement back.
  tbdo_undo();
  // One undo must bring back all three objects, since one align call is one step. Index 8 is the
  // last row; a row added to the table makes this index wrong.
  for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(same_rect(bounds(ids_[i]), cases[8].before[i])) << i;

  // One object: aligning leaves it, distributing moves nothing.
  place(ids_[0], Rect{5, 5, 15, 15});
  select_only({ids_[0]});
  // The loop covers every mode only while the constants run without gaps from TBALIGN_LEFT to
  // TBALIGN_SPREAD_Y.
  for (int32_t mode = TBALIGN_LEFT; mode <= TBALIGN_SPREAD_Y; ++mode) tbalign_align(mode);
  EXPECT_TRUE(same_rect(bounds(ids_[0]), Rect{5, 5, 15, 15}));

  // Another icon's object in the presentation window, selected there, is
  // aligned with the display's own.
  ToolboxGraphicObject other{};
  // The record is started with its own size and the plain object procedure, then appended to the
  // presentation's list, which is separate from the edited one. From there on it is reached only
  // by the id that the append returned.
  dispobj_init_record(reinterpret_cast<uint8_t*>(&other), sizeof other, dispobj_plain_proc,
                      DISPOBJ_SHOWN | DISPOBJ_SELECTED, Rect{300, 50, 340, 60});
  DisplayList* shown = dispobj_presentation_list();
  const int32_t other_id = dmlist_append(shown, reinterpret_cast<uint8_t*>(&other));
  ASSERT_NE(other_id, 0);
  place(ids_[1], Rect{100, 10, 150, 40});
  select_only({ids_[0], ids_[1]});
  ASSERT_NE(dmlist_lock(shown), nullptr);
  DisplayObject* theirs = dispobj_of(dmlist_find_top_level(shown, other_id));
  // The flag is set after select_only, because that begins by deselecting; set earlier, it would
  // depend on how far the deselecting reaches.
  theirs->flags |= DISPOBJ_SELECTED;  // selected there, as the author's click on it does
  dmlist_unlock(shown);
  tbalign_align(TBALIGN_LEFT);
  ASSERT_NE(dmlist_lock(shown), nullptr);
  const Rect moved = dispobj_of(dmlist_find_top_level(shown, other_id))->bounds;
  dmlist_unlock(shown);
  // The leftmost of the three lefts, 5, 100 and 300, belongs to the display's own first object,
  // and the object in the other list must follow it.
  EXPECT_EQ(moved.left, 5);
  EXPECT_EQ(bounds(ids_[1]).left, 5);
  // The changed mark is cleared first, so that the second align alone has to set it. The tops
  // still differ at that point, 5, 10 and 50, so there is something to move.
  ndworld_set_dirty(1, 0);
  tbalign_align(TBALIGN_TOP);
  EXPECT_NE(ndworld_is_dirty(1), 0) << "the piece is marked changed";
}

// Undo is a toggle over the last step: a second undo takes back the first. A deleted object is
// only hidden while its step can still be undone, which is why it returns under its old id and at
// its old place in the stack.
TEST_F(ToolboxEditTest, UndoShowsDeletedObjectsAndUndoesItself) {
  select_only({ids_[1]});
  EXPECT_EQ(key(0x1002E), 1) << "Delete";
  EXPECT_EQ(ids(false), (std::vector<int32_t>{ids_[0], ids_[2]}));
  tbdo_undo();
  EXPECT_EQ(ids(false), ids_);
  EXPECT_EQ(flags(ids_[1]) & DISPOBJ_SELECTED, DISPOBJ_SELECTED) << "shown again, selected";
  tbdo_undo();
  EXPECT_EQ(ids(false), (std::vector<int32_t>{ids_[0], ids_[2]})) << "undoing the undo deletes it again";
  tbdo_undo();
  EXPECT_EQ(ids(false), ids_);

  // Deleted, then another edit closes the step: erased, beyond undo.
  select_only({ids_[1]});
  key(8);
  select_only({ids_[0]});
  // The nudge opens a new step, and the delete before it can no longer be reached. The undo that
  // follows takes back the nudge only, so the second object stays away.
  tbtools_nudge_selection(1, 0);
  EXPECT_TRUE(erased(ids_[1]));
  tbdo_undo();
  EXPECT_EQ(ids(false), (std::vector<int32_t>{ids_[0], ids_[2]}));

  // A log that cannot grow is cleared; the delete stands and its object goes.
  select_only({ids_[2]});
  // From 0 on every allocation through pmem fails, and -1 ends the fault. Only the key press runs
  // in between, so the failure can hit nothing but the delete and its undo record.
  pmem_fail_after(0);
  key(8);
  pmem_fail_after(-1);
  EXPECT_TRUE(tbdo_undo_records().empty());
  EXPECT_EQ(ids(false), (std::vector<int32_t>{ids_[0]}));
  EXPECT_TRUE(erased(ids_[2]));
}

TEST_F(ToolboxEditTest, GroupUngroupAndTheirUndoKeepIdsAndBlocks) {
  // A group of one: its bounds are the object's.
  select_only({ids_[1]});
  tbgroup_group();
  std::vector<int32_t> shown = ids(false);
  ASSERT_EQ(shown.size(), 3u);
  // The group takes the place of its object in the stack, between the other two, but under an id
  // of its own.
  const int32_t single = shown[1];
  EXPECT_TRUE(is_group(single));
  EXPECT_TRUE(same_rect(bounds(single), Rect{100, 10, 150, 40}));
  tbdo_undo();
  EXPECT_EQ(ids(false), ids_) << "the object is back under its id";

  // The baseline is taken after the first group and its undo, while the log may still hold blocks
  // for them. The final count can therefore end lower, which is why the last check accepts less
  // than or equal.
  const size_t live = pmem_live_blocks();
  select_only({ids_[0], ids_[2]});
  tbgroup_group();
  shown = ids(false);
  ASSERT_EQ(shown.size(), 2u);
  // The group stands where its topmost part stood, above the object that was left out, and its
  // bounds are the union of the parts: 10 to 60 joined with 200 to 250 gives 10 to 250.
  const int32_t group = shown[1];
  EXPECT_EQ(shown[0], ids_[1]);
  EXPECT_TRUE(is_group(group));
  EXPECT_TRUE(same_rect(bounds(group), Rect{10, 10, 250, 40}));

  // An allocation fault: the display stays as it was, the alert is shown.
  select_only({group});
  // The answer is queued before the call, as a modal alert would otherwise wait for one. It is
  // used up only if the alert really comes, so nothing pending afterwards proves that it did.
  pmodal_script_answer(0, 1);
  pmem_fail_after(0);
  tbgroup_ungroup();
  pmem_fail_after(-1);
  EXPECT_EQ(pmodal_script_pending(), 0u) << "the alert was shown";
  EXPECT_EQ(ids(false), shown);
  EXPECT_TRUE(is_group(group));

  // No new selection is made here: the failed attempt must have left the group selected, or this
  // call would have nothing to ungroup.
  tbgroup_ungroup();
  const std::vector<int32_t> parts = ids(false);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_FALSE(is_group(parts[0]) || is_group(parts[2]));
  tbdo_undo();
  shown = ids(false);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_TRUE(is_group(shown[1])) << "grouped again";
  tbdo_undo();
  EXPECT_EQ(ids(false), parts) << "the ungrouped objects keep their ids";
  // Hidden objects and undo records hold memory of their own. The log is cleared, the selection
  // dropped and the log cleared again, so nothing still refers to the erased objects when they are
  // purged; the pooled rectangles go last, as they would count as live blocks too.
  tbdo_clear_undo();
  select_only({});
  tbdo_clear_undo();
  DisplayList* list = tbwind_object_list();
  dispobj_purge_erased(list, 1);
  rlist_free_pool();
  EXPECT_LE(pmem_live_blocks(), live) << "no block left behind";
}

// An object that stays in place is compared by id, one that is moved by its left edge, so the test
// does not require a moved object to keep its id. After the undo the full id list must match
// again, ids and order both.
TEST_F(ToolboxEditTest, StackingKeepsOrderAndUndoes) {
  select_only({ids_[0], ids_[2]});
  tbarrange_bring_to_front();
  std::vector<int32_t> shown = ids(false);
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0], ids_[1]);
  EXPECT_EQ(shown[1], ids_[2]) << "the topmost stays where it is";
  EXPECT_EQ(bounds(shown[2]).left, 10) << "the other goes above it";
  tbdo_undo();
  EXPECT_EQ(ids(false), ids_);

  select_only({ids_[1], ids_[2]});
  tbarrange_send_to_back();
  shown = ids(false);
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(bounds(shown[0]).left, 100);
  EXPECT_EQ(bounds(shown[1]).left, 200) << "the moved objects keep their order";
  EXPECT_EQ(shown[2], ids_[0]);
  tbdo_undo();
  EXPECT_EQ(ids(false), ids_);
}

// Walks one display through several objects selected, one group selected and no display open, and
// reads the states after each change. Grouping turns several_selected off and group_selected on,
// as a single object is left selected.
TEST_F(ToolboxEditTest, EditCommandStatesAndShowGrid) {
  select_only({ids_[0], ids_[1]});
  TbdoEditStates s{};
  tbdo_get_edit_command_states(&s);
  EXPECT_EQ(s.objects_present, 1);
  EXPECT_EQ(s.selection_not_empty, 1);
  EXPECT_EQ(s.several_selected, 1);
  EXPECT_EQ(s.group_selected, 0);
  EXPECT_EQ(s.objects_selected, 1);
  EXPECT_EQ(s.display_changeable, 1);
  tbgroup_group();
  tbdo_get_edit_command_states(&s);
  EXPECT_EQ(s.can_undo, 1);
  EXPECT_EQ(s.several_selected, 0);
  EXPECT_EQ(s.group_selected, 1);

  ndworld_set_dirty(1, 0);
  const int32_t shown = tbgrid_is_grid_shown();
  // Command 610 toggles the grid, so the test compares with the state it found and not with a
  // fixed value. The second call puts the shared setting back.
  cmd_do_command(610);
  EXPECT_NE(tbgrid_is_grid_shown(), shown);
  EXPECT_NE(ndworld_is_dirty(1), 0) << "the piece changed";
  cmd_do_command(610);

  ASSERT_EQ(image_close_display(), 1);
  tbdo_get_edit_command_states(&s);
  // Six flags are added up so that one of them left on is enough to fail.
  EXPECT_EQ(s.objects_present + s.selection_not_empty + s.paste_possible + s.several_selected + s.group_selected +
                s.objects_selected,
            0)
      << "the toolbox closed: only the first and last";
  EXPECT_EQ(s.display_changeable, 1);
}

// Grouped, stored and opened again: one group, which ungroups and undoes.
TEST_F(ToolboxEditTest, AGroupIsStoredAndOpensAgain) {
  select_only({ids_[0], ids_[1]});
  tbgroup_group();
  ASSERT_EQ(image_close_display(), 1);
  // After reopening, the ids are read afresh, and those from SetUp are not used again. The group
  // of the two lower objects comes back at the bottom of the stack, below the third.
  ASSERT_EQ(image_open_display(icon("Three")), 1);
  std::vector<int32_t> shown = ids(false);
  ASSERT_EQ(shown.size(), 2u);
  ASSERT_TRUE(is_group(shown[0]));
  select_only({shown[0]});
  tbgroup_ungroup();
  EXPECT_EQ(ids(false).size(), 3u);
  tbdo_undo();
  shown = ids(false);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_TRUE(is_group(shown[0]));
}

}  // namespace

namespace {

// Tally for the handler without captures in the test below. It goes up only while that handler is
// installed.
int32_t g_editing_queries = 0;

// The presentation window's own messages while a display is edited: 1124
// shows and hides the toolbox, 1126 and 1128 ask the current tool whether
// text is being edited, 1135 ends the edit unless Variables or Functions
// comes.
TEST_F(ToolboxEditTest, PresentationWindowMessages) {
  const WindowId presentation = sim_get_window();
  ASSERT_NE(presentation, 0u);
  int32_t result = -1;
  for (int32_t shown : {0, 1}) {
    tbwind_presentation_hook(presentation, WND_MSG_ACTIVE, &result, static_cast<uint32_t>(shown), 0);
    EXPECT_EQ(tbwind_palettes_shown(), shown);
  }

  for (int32_t editing : {0, 1}) {
    // Answers 1 to the editing question and hands all else to the default tool. The installed
    // handler is thus the only source of a yes; with a null handler the answer must be 0.
    const ToolHandler asked = [](ToolEvent* e, int32_t m) {
      if (m != TOOL_IS_EDITING) return tbtools_default_tool(e, m);
      ++g_editing_queries;
      return 1;
    };
    tbtools_set_handler(TBTOOLS_POINTER, editing ? asked : nullptr);
    // These are the messages 1126 and 1128, given as offsets from the first mouse message, 1125.
    // The result starts at -1, so a hook that writes nothing is noticed in both passes.
    for (uint32_t message : {WND_MSG_MOUSE_FIRST + 1, WND_MSG_MOUSE_FIRST + 3}) {
      result = -1;
      EXPECT_EQ(tbwind_presentation_hook(presentation, message, &result, 0, 0), editing) << message;
      EXPECT_EQ(result, editing) << message;
    }
  }
  // Two messages in the one pass that had the counting handler; the pass with the null handler
  // adds nothing.
  EXPECT_EQ(g_editing_queries, 2);
  tbtools_set_handler(TBTOOLS_POINTER, nullptr);

  struct Coming {
    int16_t kind;
    bool stays_open;
  };
  // The order matters: the toolbox must still be open for the two kinds that leave it open, and
  // the last row closes it for good.
  for (const Coming& c : {Coming{WND_KIND_VARIABLES, true}, Coming{WND_KIND_FUNCTIONS, true}, Coming{1, false}}) {
    SCOPED_TRACE(c.kind);
    const WindowId other = pwin_create({"tbhookother", "Other", {0, 0, 50, 50}, 0, 0, 0, false});
    ASSERT_NE(other, 0u);
    wnd_register(other, c.kind, 0);
    result = -1;
    EXPECT_EQ(tbwind_presentation_hook(presentation, WND_MSG_MAY_USE, &result, other, 0), 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(tbwind_is_toolbox_open(), c.stays_open);
    // Each window is registered for one row only and is taken off the register before its handle
    // is destroyed, so no entry is left for a dead window.
    wnd_unregister(other);
    pwin_destroy(other);
  }
}

}  // namespace

namespace {

// Mouse events of the current tool in the presentation window.
int32_t tb_mouse(int32_t message, int32_t x, int32_t y, int32_t shift = 0, int32_t ctrl = 0) {
  ToolEvent event{};
  // The event carries the point twice. Both pairs get the same value, so a tool sees the same
  // place whichever pair it reads.
  event.x = event.raw_x = x;
  event.y = event.raw_y = y;
  event.shift = shift;
  event.ctrl = ctrl;
  return tbwind_dispatch_event(sim_get_window(), &event, message);
}

// Sends the whole sequence a tool expects from a mouse. The move before the press matters, because
// the cursor it sets goes with the choice of tool for the press; the stop halfway, (325, 120) on
// the way from (300, 100) to (350, 140), makes it a real drag and not a jump.
void tb_drag(Point from, Point to, int32_t shift = 0, int32_t ctrl = 0) {
  tb_mouse(TOOL_MOVE, from.x, from.y, shift, ctrl);
  tb_mouse(TOOL_PRESS, from.x, from.y, shift, ctrl);
  tb_mouse(TOOL_MOVE, (from.x + to.x) / 2, (from.y + to.y) / 2, shift, ctrl);
  tb_mouse(TOOL_MOVE, to.x, to.y, shift, ctrl);
  tb_mouse(TOOL_RELEASE, to.x, to.y, shift, ctrl);
}

// The cast is valid only for objects laid out as ToolboxGraphicObject, as the shapes in these
// tests are. An id that is not found gives a zeroed style, so a check for 0 alone does not show
// that the object exists.
GraphicStyle tb_style(int32_t id) {
  GraphicStyle style{};
  DisplayList* list = tbwind_object_list();
  if (!list || !dmlist_lock(list)) return style;
  if (uint8_t* m = dmlist_find_top_level(list, id)) style = reinterpret_cast<ToolboxGraphicObject*>(m)->style;
  dmlist_unlock(list);
  return style;
}

// Adds drawing with the tools to the fixture. New objects take their style from the shared
// defaults, so those are reset before and after each test, and the clock is released in TearDown
// even when a test stops early.
class ToolboxDrawTest : public ToolboxEditTest {
 protected:
  void SetUp() override {
    ToolboxEditTest::SetUp();
    tbattrib_init_defaults();
  }
  void TearDown() override {
    pclock_unfreeze();
    tbattrib_init_defaults();
    ToolboxEditTest::TearDown();
  }
  // Draws with the tool; the new object's id (0: none made).
  int32_t draw(int16_t tool, Point from, Point to, int32_t shift = 0) {
    EXPECT_EQ(tbtools_select_tool(tool), 1);
    // A new object is recognised by the count of shown objects growing, and as new objects go on
    // top, it is the last id. Going back to the pointer keeps later clicks in the test from
    // drawing.
    const size_t before = ids(false).size();
    tb_drag(from, to, shift);
    tbtools_select_tool(TBTOOLS_POINTER);
    const std::vector<int32_t> now = ids(false);
    return now.size() > before ? now.back() : 0;
  }
  // The rectangle is only a carrier for the two end points, start in left and top, end in right
  // and bottom. It is not normalised, so right may be less than left.
  static Rect line_ends(int32_t id) {
    Rect r{};
    DisplayList* list = tbwind_object_list();
    if (!list || !dmlist_lock(list)) return r;
    if (uint8_t* m = dmlist_find_top_level(list, id)) {
      const auto* line = reinterpret_cast<ToolboxLineObject*>(m);
      r = Rect{line->x1, line->y1, line->x2, line->y2};
    }
    dmlist_unlock(list);
    return r;
  }
};

// With the default pen of 1, a drag from (300, 100) to (350, 140) includes its last pixel, hence
// the exclusive edges 351 and 141. A rectangle of no size is dropped, but a line of no length is
// kept as a dot.
TEST_F(ToolboxDrawTest, ShapeToolsMakeObjectsOfTheDefaultStyle) {
  const int32_t rect = draw(TBTOOLS_RECTANGLE, {300, 100}, {350, 140});
  ASSERT_NE(rect, 0);
  EXPECT_TRUE(same_rect(bounds(rect), Rect{300, 100, 351, 141}));
  EXPECT_EQ(tb_style(rect).mode, 4);
  EXPECT_EQ(flags(rect) & DISPOBJ_SELECTED, DISPOBJ_SELECTED);
  EXPECT_EQ(draw(TBTOOLS_RECTANGLE, {300, 200}, {300, 200}), 0) << "a drag ending where it began";
  const int32_t dot = draw(TBTOOLS_LINE, {20, 200}, {20, 200});
  ASSERT_NE(dot, 0) << "a line click";
  EXPECT_TRUE(same_rect(line_ends(dot), Rect{20, 200, 20, 200}));
  const int32_t rounded = draw(TBTOOLS_ROUNDED, {300, 200}, {340, 260});
  ASSERT_NE(rounded, 0);
  // It draws with its corners: the top edge, not the corner pixel.
  pgdi_set_screen_depth(32);
  GdiId bitmap = pbmp_create(400, 300, 32);
  GdiId dc = pdc_create_memory(0);
  pdc_select_bitmap(dc, bitmap);
  // A white ground is needed because the corner is judged by what is not drawn: a rounded corner
  // leaves pixel (300, 200) white, while the top edge at x = 320 is black.
  if (GdiId white = pbrush_create_solid(0xFFFFFF)) {
    pblt_fill_rect(dc, PRect{0, 0, 400, 300}, white);
    pgdi_delete_object(white);
  }
  DisplayList* list = tbwind_object_list();
  ASSERT_NE(dmlist_lock(list), nullptr);
  DisplayMessageBlock paint{};
  paint.dc = dc;
  dispobj_send(dispobj_of(dmlist_find_top_level(list, rounded)), DM_DRAW, &paint);
  dmlist_unlock(list);
  EXPECT_EQ(pblt_get_pixel(dc, 320, 200), 0u);
  EXPECT_EQ(pblt_get_pixel(dc, 300, 200), 0xFFFFFFu);
  pdc_delete(dc);
  pgdi_delete_object(bitmap);

  struct Ortho {
    Point to, end;
  };
  // Each line starts 40 pixels lower than the one before. A press on an object that is still
  // selected could go to the pointer, and nothing would be drawn.
  int32_t y = 300;
  for (const Ortho& c : {Ortho{{10, 4}, {10, 0}}, Ortho{{10, 6}, {10, 10}}, Ortho{{4, 10}, {0, 10}}}) {
    const int32_t line = draw(TBTOOLS_CONSTRAINED_LINE, {400, y}, {400 + c.to.x, y + c.to.y});
    ASSERT_NE(line, 0);
    EXPECT_TRUE(same_rect(line_ends(line), Rect{400, y, 400 + c.end.x, y + c.end.y})) << c.to.x << ", " << c.to.y;
    y += 40;
  }
}

TEST_F(ToolboxDrawTest, AttributesMergeApplyAndUndo) {
  // A filled and an unfilled rectangle: neither fill on nor its pattern is common.
  GraphicStyle fill{};
  // Each object is set on its own, so only the first ends up filled. The defaults are reset after
  // the loop, in case these calls changed them too, so that the line drawn next has the initial
  // style.
  for (int32_t id : ids_) {
    select_only({id});
    fill.fill_on = id == ids_[0] ? 1 : 0;
    tbattrib_set_attributes(TBATTRIB_FILL_ON, &fill, nullptr, nullptr);
  }
  EXPECT_EQ(tb_style(ids_[0]).fill_on, 1);
  EXPECT_EQ(tb_style(ids_[1]).fill_on, 0);
  tbattrib_init_defaults();
  const int32_t line = draw(TBTOOLS_LINE, {20, 300}, {80, 320});
  ASSERT_NE(line, 0);
  struct Merge {
    std::vector<int32_t> selected;
    uint32_t asked, answered;
  };
  // An attribute is answered only when every selected object has it with the same value. Two
  // unfilled rectangles agree on fill on; a line next to a rectangle takes it away. With nothing
  // selected, all that was asked is answered.
  const Merge merges[] = {
      {{ids_[0], ids_[1]}, 0x3000000, 0},
      {{ids_[1], ids_[2]}, 0x1000000, 0x1000000},
      {{line, ids_[1]}, 0x1000000, 0},
      {{}, 0x480C000, 0x480C000},
  };
  for (const Merge& m : merges) {
    // The same as select_only, written out because that takes a braced list and the ids here are
    // in a vector.
    tbdo_deselect_all();
    DisplayList* list = tbwind_object_list();
    ASSERT_NE(dmlist_lock(list), nullptr);
    for (int32_t id : m.selected) tbdo_select_object(dmlist_find_top_level(list, id), 1);
    dmlist_unlock(list);
    GraphicStyle style{};
    EXPECT_EQ(tbattrib_get_attributes(m.asked, &style, nullptr, nullptr), m.answered) << std::hex << m.asked;
  }
  AttributeSet set{};
  set.text.style = 1;
  TextAttributes italic{};
  italic.style = 2;
  // The text styles are bits that are combined, not replaced: 1 joined with 2 gives 3.
  tbattrib_copy_flagged(1, &set, nullptr, &italic, nullptr);
  EXPECT_EQ(italic.style, 3) << "bold applied to italic keeps italic";

  // A negative pen on a line is applied as 0 x 0.
  select_only({line});
  GraphicStyle pen{};
  pen.pen_width = pen.pen_height = -1;
  tbattrib_set_attributes(TBATTRIB_PEN, &pen, nullptr, nullptr);
  EXPECT_EQ(tb_style(line).pen_width, 0);
  EXPECT_EQ(tb_style(line).pen_height, 0);
  tbattrib_init_defaults();

  // A colour with nothing selected changes only the defaults.
  tbdo_deselect_all();
  // The second argument picks the colour: 0 for the line, 1 for the fill. Objects that are not
  // selected keep their colour, and only the next one drawn shows the new default.
  tbattrib_set_colour(0x123456, 0);
  for (int32_t id : ids_) EXPECT_EQ(tb_style(id).line_color, 0u);
  const int32_t next = draw(TBTOOLS_RECTANGLE, {300, 300}, {340, 340});
  ASSERT_NE(next, 0);
  EXPECT_EQ(tb_style(next).line_color, 0x123456u);

  // A fill colour on an unfilled selection turns the fill on as its own step.
  select_only({ids_[1]});
  tbattrib_set_colour(0xFF, 1);
  GraphicStyle s = tb_style(ids_[1]);
  EXPECT_EQ(s.fill_on, 1);
  EXPECT_EQ(s.reserved, 6u);
  EXPECT_EQ(s.fill_color, 0xFFu);
  // One undo takes back the newest step, so the fill must have been switched on after the colour
  // was set.
  tbdo_undo();
  EXPECT_EQ(tb_style(ids_[1]).fill_on, 0) << "the fill switched on is the step undone";
}

}  // namespace

namespace {

TEST_F(ToolboxDrawTest, PointerClicksMarqueeAndHandles) {
  // The click rule: Shift toggles on a body hit and leaves a handle hit
  // alone; a plain click on one of several selected leaves only it.
  struct Click {
    std::vector<int32_t> before;
    Point at;
    int32_t shift;
    std::vector<int32_t> after;
  };
  // The body point (120, 20) lies in the second rectangle. The point (10, 10) is the first one's
  // top left corner, where a handle sits, so Shift there must not drop it from the selection.
  const Click clicks[] = {
      {{ids_[0]}, {120, 20}, 1, {ids_[0], ids_[1]}},
      {{ids_[0], ids_[1]}, {120, 20}, 1, {ids_[0]}},
      {{ids_[0]}, {10, 10}, 1, {ids_[0]}},
      {{ids_[0], ids_[1], ids_[2]}, {120, 20}, 0, {ids_[1]}},
      {{ids_[0]}, {120, 20}, 0, {ids_[1]}},
  };
  for (const Click& c : clicks) {
    SCOPED_TRACE(c.at.x);
    tbdo_deselect_all();
    for (int32_t id : c.before) tbdo_mark_selected(id);
    // Press and release come at the same point without a move, so this is a click and no drag, and
    // nothing is moved by it.
    tb_mouse(TOOL_PRESS, c.at.x, c.at.y, c.shift);
    tb_mouse(TOOL_RELEASE, c.at.x, c.at.y, c.shift);
    for (int32_t id : ids_) {
      const bool want = std::find(c.after.begin(), c.after.end(), id) != c.after.end();
      EXPECT_EQ((flags(id) & DISPOBJ_SELECTED) != 0, want) << id;
    }
  }

  // A marquee selects the objects wholly inside, edges included.
  tbdo_deselect_all();
  // The press at (5, 5) is on empty ground, which starts a marquee. The second rectangle ends at
  // 150, so a marquee to 149 misses it and one to 150 takes it in.
  tb_drag({5, 5}, {149, 45});
  EXPECT_NE(flags(ids_[0]) & DISPOBJ_SELECTED, 0);
  EXPECT_EQ(flags(ids_[1]) & DISPOBJ_SELECTED, 0) << "its right edge is cut";
  tbdo_deselect_all();
  tb_drag({5, 5}, {150, 45});
  EXPECT_NE(flags(ids_[1]) & DISPOBJ_SELECTED, 0);
  EXPECT_EQ(flags(ids_[2]) & DISPOBJ_SELECTED, 0);

  // Handle 2 changes only the top, even when the pointer goes sideways.
  select_only({ids_[1]});
  // Handle 2 is in the middle of the top edge, at ((100 + 150) / 2, 10). The 15 pixels sideways
  // are ignored and only the top follows, from 10 to 0.
  tb_drag({125, 10}, {140, 0});
  EXPECT_TRUE(same_rect(bounds(ids_[1]), Rect{100, 0, 150, 40})) << bounds(ids_[1]).top;
  // A corner dragged across the opposite one gives normalised bounds.
  select_only({ids_[2]});
  // The fixed corner is (200, 10). Dragging the other one past it to (180, 0) turns the fixed
  // corner into right and bottom, hence 200 and 10.
  tb_drag({250, 40}, {180, 0});
  const Rect r = bounds(ids_[2]);
  EXPECT_LE(r.left, r.right);
  EXPECT_LE(r.top, r.bottom);
  EXPECT_EQ(r.right, 200);
  EXPECT_EQ(r.bottom, 10);
}

TEST_F(ToolboxDrawTest, PointerHoldSettleAndLargeIds) {
  // With the clock frozen, a pause exists only where the test advances it. The toolbox task must
  // then be run by hand, since that is where the elapsed time is noticed.
  pclock_freeze(1000);
  // Moving at once drags outlines: nothing moves until the release.
  select_only({ids_[0]});
  tb_mouse(TOOL_PRESS, 20, 20);
  tb_mouse(TOOL_MOVE, 30, 20);
  EXPECT_TRUE(tbpoint_outline_mode());
  EXPECT_EQ(bounds(ids_[0]).left, 10);
  // A pause in an outline drag moves the objects to the outline.
  for (int32_t i = 0; i < 2; ++i) {
    pclock_advance(TBPOINT_SETTLE_MS);
    task_run_due(TASK_TOOLBOX);
  }
  // The outline stood 10 pixels to the right, so the left edge goes from 10 to 20 without a
  // release. The drag goes on from there: the pointer ends 20 from where it pressed, which gives
  // 30 and not 40.
  EXPECT_EQ(bounds(ids_[0]).left, 20);
  tb_mouse(TOOL_MOVE, 40, 20);
  tb_mouse(TOOL_RELEASE, 40, 20);
  EXPECT_EQ(bounds(ids_[0]).left, 30);

  // Held still for 2,000 ms the drag is live.
  tb_mouse(TOOL_PRESS, 40, 20);
  for (int32_t i = 0; i < 2; ++i) {
    pclock_advance(TBPOINT_HOLD_MS);
    task_run_due(TASK_TOOLBOX);
  }
  EXPECT_EQ(tbwind_get_cursor(), TBPOINT_LIVE_CURSOR);
  // After the hold the object follows at once: the 10 pixels show in its bounds before the
  // release.
  tb_mouse(TOOL_MOVE, 50, 20);
  EXPECT_FALSE(tbpoint_outline_mode());
  EXPECT_EQ(bounds(ids_[0]).left, 40) << "moved live";
  tb_mouse(TOOL_RELEASE, 50, 20);

  // Ids whose low halves are equal (0) are told apart.
  tbdo_deselect_all();
  // Both ids are 0 in their low 16 bits. Were they cut to 16 bits anywhere in the drag, the two
  // objects would be taken for one; instead both must move by the same (10, 30).
  dmlist_set_next_id(0x10000);
  const int32_t a = draw(TBTOOLS_RECTANGLE, {300, 100}, {340, 140});
  dmlist_set_next_id(0x20000);
  const int32_t b = draw(TBTOOLS_RECTANGLE, {400, 100}, {440, 140});
  ASSERT_EQ(a, 0x10000);
  ASSERT_EQ(b, 0x20000);
  select_only({a, b});
  tb_drag({300, 110}, {310, 140});  // on the left edge of the unfilled one
  EXPECT_TRUE(same_rect(bounds(a), Rect{310, 130, 351, 171})) << bounds(a).left << ", " << bounds(a).top;
  EXPECT_TRUE(same_rect(bounds(b), Rect{410, 130, 451, 171})) << bounds(b).left << ", " << bounds(b).top;
}

// The defaults are saved with the piece as 96 bytes in field 1.
TEST_F(ToolboxDrawTest, DefaultsAreStoredWithThePiece) {
  ASSERT_EQ(image_close_display(), 1);
  save_close_reopen();
  // The slot holds the number of the record with the defaults, and the record is then read by that
  // number. The display was closed and the piece saved before this, as the data is read back from
  // the reopened piece.
  const uint16_t number = ndworld_get_slot(1, 23);
  ASSERT_NE(number, 0);
  uint8_t stored[TBATTRIB_RECORD_SIZE] = {};
  ASSERT_EQ(fg_get_size(ndworld_key(1, number), 1), 96u);
  ASSERT_EQ(fg_get_block(ndworld_key(1, number), 1, stored, sizeof stored), 96u);
  const uint8_t start[] = {0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0};
  EXPECT_EQ(std::memcmp(stored, start, sizeof start), 0);
  GraphicStyle style{};
  // The record begins with a GraphicStyle in its memory layout, so a change to that struct changes
  // the stored form.
  std::memcpy(&style, stored, sizeof style);
  EXPECT_EQ(std::memcmp(style.fill_pattern, GFXUTIL_PATTERN_SOLID, 8), 0);
  EXPECT_EQ(style.line_on, 1);
  EXPECT_EQ(style.pen_width, 1);
  EXPECT_EQ(style.pen_height, 1);
  EXPECT_EQ(style.line_back_color, 0xFFFFFFu);
  EXPECT_EQ(stored[92], 1) << "frame kind";

  // A field of another length gives the initial defaults, the text ones
  // from text style 1; a face name from outside ends at 31 characters.
  for (uint32_t length : {95u, 96u}) {
    // The record is filled with the letter x, 0x78, after its valid first bytes. A 16-bit field
    // that reads 0x7878 therefore proves that the stored record was used, and any other value that
    // the initial defaults were.
    std::memset(stored, 'x', sizeof stored);
    std::memcpy(stored, start, sizeof start);
    ASSERT_EQ(fg_put_block(ndworld_key(1, number), 1, stored, length), 0);
    tbattrib_load_defaults();
    GraphicStyle g{};
    TextAttributes t{};
    tbattrib_get_defaults(&g, &t);
    if (length == 95) {
      EXPECT_EQ(g.line_on, 1);
      EXPECT_EQ(t.frame, 1);
      char face[TEXT_ATTR_FACE_SIZE] = {};
      txtstyle_get_font_name(1, 1, face, sizeof face);
      EXPECT_STREQ(t.face, face);
      EXPECT_EQ(t.size, txtstyle_get_size(1, 1));
      EXPECT_EQ(static_cast<uint32_t>(t.number_format), txtstyle_get_number_format(1, 1));
    } else {
      EXPECT_EQ(g.line_on, 0x7878) << "the stored style";
      EXPECT_EQ(t.frame, 0x7878);
      // Text style 1 gives the face; one set from outside is cut to 31
      // characters and saved with its zero.
      TextAttributes unended{};
      // The face name fills its array without a closing zero, which a caller may pass. Only 31
      // characters may be kept, so that the zero still fits.
      std::memset(unended.face, 'x', sizeof unended.face);
      tbattrib_set_attributes(TEXT_ATTR_FACE, nullptr, &unended, nullptr);
      tbattrib_get_defaults(nullptr, &t);
      EXPECT_EQ(std::string(t.face), std::string(31, 'x'));
      tbattrib_save_defaults();
      ASSERT_EQ(fg_get_block(ndworld_key(1, number), 1, stored, sizeof stored), 96u);
      // The face begins at byte 56 of the record, so this is its 32nd byte, the one that must hold
      // the closing zero.
      EXPECT_EQ(stored[56 + 31], 0);
    }
  }
}

// End to end: the rectangle tool chosen in the toolbox window, a drag in
// the presentation window, Undo twice, closed, saved and opened again.
TEST_F(ToolboxDrawTest, ARectangleDrawnIsStoredWithTheDisplay) {
  ToolEvent click{};
  click.x = 70;
  click.y = 30;
  tbwind_dispatch_event(tbwind_get_window(), &click, TOOL_CLICK);
  ASSERT_EQ(tbtools_current_tool(), TBTOOLS_RECTANGLE);
  tb_drag({300, 100}, {360, 150});
  ASSERT_EQ(ids(false).size(), 4u);
  // The first undo removes the new rectangle and the second brings it back, so what gets saved is
  // an object that has been hidden and shown again.
  tbdo_undo();
  EXPECT_EQ(ids(false).size(), 3u);
  tbdo_undo();
  ASSERT_EQ(ids(false).size(), 4u);
  ASSERT_EQ(image_close_display(), 1);
  save_close_reopen();
  ASSERT_EQ(image_open_display(icon("Three")), 1);
  const std::vector<int32_t> shown = ids(false);
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_TRUE(same_rect(bounds(shown.back()), Rect{300, 100, 361, 151}));
}

// The rounding handle shows while the rounded-rectangle tool is current;
// dragged past the centre it gives corners of the whole width and height,
// the bounds staying.
TEST_F(ToolboxDrawTest, TheRoundingHandleSetsOnlyTheCorners) {
  // The rounding tool stays current for the whole resizing part, since the handle can be taken
  // only while it is.
  ASSERT_EQ(tbtools_select_tool(TBTOOLS_ROUNDED), 1);
  tb_drag({300, 100}, {400, 200});
  const std::vector<int32_t> shown = ids(false);
  ASSERT_EQ(shown.size(), 4u);
  const int32_t id = shown.back();
  const Rect drawn = bounds(id);
  select_only({id});
  const auto corners = [id] {
    ToolboxRoundRectObject rounded{};
    DisplayList* list = tbwind_object_list();
    if (!list || !dmlist_lock(list)) return Point{-1, -1};
    if (uint8_t* m = dmlist_find_top_level(list, id)) std::memcpy(&rounded, m, sizeof rounded);
    dmlist_unlock(list);
    return Point{rounded.corner_width, rounded.corner_height};
  };
  EXPECT_EQ(corners().x, 30);
  DisplayMessageBlock hit{};
  // The handle sits at half the corner size from the top left: a corner of 30 puts it at 15, 15.
  // Its number is 19.
  hit.x = drawn.left + 15;
  hit.y = drawn.top + 15;
  DisplayList* list = tbwind_object_list();
  ASSERT_NE(dmlist_lock(list), nullptr);
  EXPECT_EQ(dispobj_send(dispobj_of(dmlist_find_top_level(list, id)), DM_HANDLE_HIT, &hit), 19);
  dmlist_unlock(list);
  struct Case {
    Point to;
    Point want;
  };
  // The corner is twice the handle's distance from the top left, limited to 0 at one end and the
  // shape's size at the other: (10, 4) gives (20, 8), 500 is cut to 100, and -9 gives 0.
  for (const Case& c : {Case{{drawn.left + 500, drawn.top + 500}, {100, 100}}, Case{{drawn.left + 10, drawn.top + 4}, {20, 8}},
                        Case{{drawn.left - 9, drawn.top - 9}, {0, 0}}}) {
    // The handle moves with the corners, so its place is worked out again for each row. Pressing
    // at its old place would miss it.
    const Point now = corners();
    tb_drag({drawn.left + (now.x >> 1), drawn.top + (now.y >> 1)}, c.to);
    EXPECT_EQ(corners().x, c.want.x) << c.to.x;
    EXPECT_EQ(corners().y, c.want.y) << c.to.y;
    EXPECT_TRUE(same_rect(bounds(id), drawn));
  }
  // The corners are 0 by now, so the rounding handle would lie on the corner itself. With the
  // pointer current the same point must answer as handle 1.
  hit.x = drawn.left;
  hit.y = drawn.top;
  tbtools_select_tool(TBTOOLS_POINTER);
  ASSERT_NE(dmlist_lock(list), nullptr);
  EXPECT_EQ(dispobj_send(dispobj_of(dmlist_find_top_level(list, id)), DM_HANDLE_HIT, &hit), 1) << "the corner handle";
  dmlist_unlock(list);
}

// The same with the author's own mouse: presses, moves and releases reach
// the windows as window messages while the map window is the active one.
// A press in the presentation window makes it the active authoring window,
// so the toolbox is active there: the drag draws, and the pointer then
// moves what it drew.
TEST_F(ToolboxDrawTest, TheAuthorsMouseDrawsAndMovesARectangle) {
  const WindowId presentation = sim_get_window();
  const WindowId toolbox = tbwind_get_window();
  ASSERT_NE(presentation, 0u);
  ASSERT_NE(toolbox, 0u);
  // Input goes in with screen coordinates and is only queued; the windows get it when the queue is
  // pumped.
  const auto click = [](WindowId w, PPoint at) {
    const PPoint screen = pwin_client_to_screen(w, at);
    pinput_mouse_move(screen);
    pinput_mouse_button(VK_LBUTTON, true, screen);
    pinput_mouse_button(VK_LBUTTON, false, screen);
    pwin_pump();
  };
  const auto drag = [presentation](PPoint from, PPoint to) {
    // The queue is pumped after each step, so every position reaches the window before the next
    // one is made, as with a hand on the mouse.
    for (PPoint p : {from, from}) {
      pinput_mouse_move(pwin_client_to_screen(presentation, p));
      pwin_pump();
    }
    pinput_mouse_button(VK_LBUTTON, true, pwin_client_to_screen(presentation, from));
    pwin_pump();
    for (PPoint p : {PPoint{(from.x + to.x) / 2, (from.y + to.y) / 2}, to}) {
      pinput_mouse_move(pwin_client_to_screen(presentation, p));
      pwin_pump();
    }
    pinput_mouse_button(VK_LBUTTON, false, pwin_client_to_screen(presentation, to));
    pwin_pump();
  };
  click(toolbox, {70, 30});
  ASSERT_EQ(tbtools_current_tool(), TBTOOLS_RECTANGLE);
  drag({300, 100}, {360, 150});
  EXPECT_EQ(wnd_get_active(), presentation);
  EXPECT_TRUE(tbwind_is_toolbox_active());
  std::vector<int32_t> shown = ids(false);
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_TRUE(same_rect(bounds(shown.back()), Rect{300, 100, 361, 151}));
  EXPECT_EQ(tbtools_current_tool(), TBTOOLS_RECTANGLE);
  click(toolbox, {45, 5});
  ASSERT_EQ(tbtools_current_tool(), TBTOOLS_POINTER);
  // The press is on the top edge, between the corner handle at 300 and the middle one near 330, so
  // it moves the rectangle and does not resize it: 20 right and 20 down.
  drag({315, 100}, {335, 120});
  shown = ids(false);
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_TRUE(same_rect(bounds(shown.back()), Rect{320, 120, 381, 171}));
  // A second edit: the drag still draws after the presentation was left.
  map2_activate_window(window_);
  click(toolbox, {70, 30});
  drag({20, 200}, {80, 240});
  EXPECT_EQ(ids(false).size(), 5u);
}

}  // namespace

namespace {

// 0xFF means not found, as 0 is a real answer for an unmirrored polygon. The id must be a
// polygon's, because the cast is not checked.
uint8_t tb_flips(int32_t id) {
  DisplayList* list = tbwind_object_list();
  uint8_t flips = 0xFF;
  if (!list || !dmlist_lock(list)) return flips;
  if (uint8_t* m = dmlist_find_top_level(list, id)) flips = reinterpret_cast<ToolboxPolygonObject*>(m)->flips;
  dmlist_unlock(list);
  return flips;
}

// Gives -1 when the object is not found, so a missing polygon cannot pass for an empty one. As
// above, the id must be a polygon's.
int16_t tb_vertices(int32_t id) {
  DisplayList* list = tbwind_object_list();
  int16_t count = -1;
  if (!list || !dmlist_lock(list)) return count;
  if (uint8_t* m = dmlist_find_top_level(list, id)) count = reinterpret_cast<ToolboxPolygonObject*>(m)->count;
  dmlist_unlock(list);
  return count;
}

TEST_F(ToolboxDrawTest, PolygonToolAndMirroring) {
  ASSERT_EQ(tbtools_select_tool(TBTOOLS_POLYGON), 1);
  auto click = [](int32_t x, int32_t y, int32_t ctrl = 0) {
    tb_mouse(TOOL_MOVE, x, y, 0, ctrl);
    tb_mouse(TOOL_PRESS, x, y, 0, ctrl);
    tb_mouse(TOOL_RELEASE, x, y, 0, ctrl);
  };
  // Discarded when 3 pixels wide.
  click(300, 300);
  click(302, 350);
  click(300, 300);
  EXPECT_EQ(ids(false).size(), 3u);
  // Closed by a click at squared distance 8 from the first vertex.
  click(300, 300);
  click(360, 300);
  click(360, 360);
  // From (300, 300) to (302, 302) is 2 * 2 + 2 * 2 = 8, near enough to close. The three corners
  // and the closing click give the count of 4.
  click(302, 302);
  ASSERT_EQ(ids(false).size(), 4u);
  const int32_t polygon = ids(false).back();
  EXPECT_EQ(tb_vertices(polygon), 4);
  // A vertex taken by Ctrl-click on an edge of the selected polygon.
  select_only({polygon});
  // The point lies on the first edge, from (300, 300) to (360, 300), so the new vertex comes in
  // between these two and the later ones move up by one index.
  click(315, 300, 1);
  EXPECT_EQ(tb_vertices(polygon), 5);
  // The 8177th vertex is refused.
  click(600, 500);
  // With the first click this makes one more than the limit. The points keep to x below 410 and y
  // below 210, far from the start at (600, 500), so that none of them closes the polygon early.
  for (int32_t i = 1; i < TBPOLY_MAX_VERTICES + 1; ++i) click(10 + (i % 400), 100 + (i / 400) * 5 + (i % 2));
  EXPECT_EQ(tbpoly_vertex_count(), TBPOLY_MAX_VERTICES);
  // Drops the unfinished polygon, which would otherwise still be under way when the tool is
  // changed.
  tbpoly_reset();

  // The right handle dragged past the left edge mirrors it; a later resize
  // that crosses no side keeps the mirroring.
  ASSERT_EQ(tbtools_select_tool(TBTOOLS_POINTER), 1);
  select_only({polygon});
  Rect r = bounds(polygon);
  EXPECT_EQ(tb_flips(polygon), 0);
  tb_drag({r.right, (r.top + r.bottom) / 2}, {r.left - 40, (r.top + r.bottom) / 2});
  EXPECT_EQ(tb_flips(polygon), RECT_FLIP_HORIZONTAL);
  // The bounds are read again because the mirroring drag moved the polygon, and the right handle
  // is now elsewhere.
  r = bounds(polygon);
  tb_drag({r.right, (r.top + r.bottom) / 2}, {r.right + 20, (r.top + r.bottom) / 2});
  EXPECT_EQ(tb_flips(polygon), RECT_FLIP_HORIZONTAL);

  // With the polygon tool current its vertices are the handles; a vertex
  // dragged lands at the point and the polygon is unmirrored around it.
  ASSERT_EQ(tbtools_select_tool(TBTOOLS_POLYGON), 1);
  select_only({polygon});
  const auto vertices = [polygon] {
    std::vector<Point> out;
    DisplayList* list = tbwind_object_list();
    if (!list || !dmlist_lock(list)) return out;
    if (uint8_t* m = dmlist_find_top_level(list, polygon)) objrect_polygon_points(dispobj_of(m), &out);
    dmlist_unlock(list);
    return out;
  };
  std::vector<Point> before = vertices();
  ASSERT_EQ(before.size(), 5u);
  for (int32_t i : {0, 1, 2}) {
    DisplayMessageBlock hit{};
    // The hits are one pixel off each vertex, so a handle must take in its surroundings too.
    // Vertex handles are numbered from 19 in vertex order.
    hit.x = before[static_cast<size_t>(i)].x + 1;
    hit.y = before[static_cast<size_t>(i)].y - 1;
    DisplayList* list = tbwind_object_list();
    ASSERT_NE(dmlist_lock(list), nullptr);
    EXPECT_EQ(dispobj_send(dispobj_of(dmlist_find_top_level(list, polygon)), DM_HANDLE_HIT, &hit), 19 + i);
    dmlist_unlock(list);
  }
  tb_drag(before[2], {420, 440});
  const std::vector<Point> after = vertices();
  ASSERT_EQ(after.size(), 5u);
  // Only vertex 2 may move. The flip flag is cleared by the drag, so the stored points must be
  // rewritten in their mirrored places, or the other four would jump to the opposite side.
  for (size_t i = 0; i < after.size(); ++i) {
    const Point want = i == 2 ? Point{420, 440} : before[i];
    EXPECT_EQ(after[i].x, want.x) << i;
    EXPECT_EQ(after[i].y, want.y) << i;
  }
  EXPECT_EQ(tb_flips(polygon), 0);
  // The dragged vertex at 420 is now the rightmost, and the pen of 1 adds the last pixel.
  EXPECT_EQ(bounds(polygon).right, 421) << "the vertices' bounds with the pen";
  tbtools_select_tool(TBTOOLS_POINTER);

  // A zero second argument gives a quarter turn whatever the sign of the first, where a plain
  // quotient of the two could not be formed.
  EXPECT_DOUBLE_EQ(objrect_arc_angle(5, 0), std::numbers::pi / 2);
  EXPECT_DOUBLE_EQ(objrect_arc_angle(-5, 0), std::numbers::pi / 2);
}

}  // namespace
