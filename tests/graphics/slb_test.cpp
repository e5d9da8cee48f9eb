// The self-drawn scrolling list: fitting rows to the height, showing the
// bar only when rows are hidden, drawing rows through the callback,
// hitting rows, scrolling by the bar with only the uncovered rows drawn
// again, and lists of no rows or of sizes at the i32 limits.
#include "graphics/slb.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "platform/pblt.h"
#include "platform/pbrush.h"
#include "platform/pdc.h"
#include "platform/pinput.h"
#include "platform/ppaint.h"
#include "platform/ppal.h"
#include "tests/platform/pwintest_util.h"

namespace {

using pwintest::kClass;

// One call of the row callback as the list made it, with the text colour the device context had at
// that moment.
struct Call {
  int32_t first;
  int32_t count;
  Rect rect;
  int32_t print;
  MemHandle list;
  ColorRef text;
};

// Program-wide because paint_rows ignores its context pointer and the tests pass nullptr for it.
// SetUp empties it, and a test that draws twice clears it in between.
std::vector<Call>& calls() {
  static std::vector<Call> list;
  return list;
}

// Gives each row its own colour so that one pixel tells which row lies there. The first component
// is 4 for row 0 and 236 for row 29, the highest used here; from row 32 on it would pass 255.
ColorRef row_color(int32_t row) { return pgdi_rgb(static_cast<uint32_t>(row) * 8 + 4, 100, 200); }

// Paints each row in a colour of its own.
void paint_rows(void*, int32_t first, int32_t count, const Rect& r, GdiId dc, int32_t print, MemHandle list) {
  calls().push_back({first, count, r, print, list, pdc_get_text_color(dc)});
  // The rectangle covers only the first row to draw, and the others follow below it at the same
  // height. With top 11 and height 20, the fourth row fills 71..91.
  int32_t h = r.bottom - r.top;
  for (int32_t i = 0; i < count; ++i) {
    GdiId brush = pbrush_create_solid(row_color(first + i));
    pblt_fill_rect(dc, {r.left, r.top + i * h, r.right, r.top + (i + 1) * h}, brush);
    pgdi_delete_object(brush);
  }
}

class SlbTest : public pwintest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    calls().clear();
    owner_ = make(kClass, {0, 0, 300, 400}, 0, PWIN_STYLE_POPUP);
  }
  void TearDown() override {
    for (MemHandle l : lists_) slb_free(l);
    WindowTest::TearDown();
  }
  // A list at (10, 10), 100 wide and 200 high, of rows 20 high: 9 rows
  // show (198 / 20) and the height becomes 182.
  MemHandle list(int32_t rows) {
    MemHandle l = slb_create(owner_, 10, 10, 100, 200, paint_rows, nullptr);
    lists_.push_back(l);
    slb_set_rows(l, rows, 20);
    return l;
  }
  // Draws straight into the window without a paint message, so the recorded calls are those of
  // this one draw.
  void draw(MemHandle l) {
    GdiId dc = ppaint_get_dc(owner_);
    slb_draw(l, dc);
    ppaint_release_dc(owner_, dc);
  }
  ColorRef at(int32_t x, int32_t y) {
    GdiId dc = ppaint_get_dc(owner_);
    ColorRef c = pblt_get_pixel(dc, x, y);
    ppaint_release_dc(owner_, dc);
    return c;
  }
  WindowId owner_ = 0;
  std::vector<MemHandle> lists_;
};

TEST_F(SlbTest, RowsThatAllFitShowNoBarAndUseTheWholeWidthLessTheBorder) {
  MemHandle l = list(5);
  Rect outer = slb_get_rect(l);
  EXPECT_EQ(outer.bottom, 10 + 9 * 20 + 2) << "the height fits whole rows";
  // Both locks are temporaries that last to the end of the full expression, so the list stays
  // locked while its bar is read, and neither lock is held during the draw below.
  EXPECT_EQ(SsbLock(SlbLock(l)->bar)->shown, 0);
  draw(l);
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_EQ(calls()[0].first, 0);
  EXPECT_EQ(calls()[0].count, 5);
  // The outer left edge 10 plus the 1-pixel border. On the right, 110 less the border gives 109,
  // as no bar takes up room.
  EXPECT_EQ(calls()[0].rect.left, 11);
  EXPECT_EQ(calls()[0].rect.top, 11);
  EXPECT_EQ(calls()[0].rect.right, 109);
  EXPECT_EQ(calls()[0].rect.bottom, 31);
  EXPECT_EQ(calls()[0].print, 0);
  EXPECT_EQ(calls()[0].list, l);
  EXPECT_EQ(calls()[0].text, ppal_get_sys_color(8)) << "the window-text colour";
  EXPECT_EQ(at(105, 15), row_color(0)) << "no bar in the rightmost pixels";
  EXPECT_EQ(at(50, 95), row_color(4));
  EXPECT_EQ(at(50, 115), ppal_get_sys_color(5)) << "below the rows: the window colour";
  EXPECT_EQ(at(10, 50), ppal_get_sys_color(6)) << "the frame";
}

TEST_F(SlbTest, HiddenRowsBringTheBarInTheRightmostSixteenPixels) {
  MemHandle l = list(30);
  {
    // The block ends these locks before the list is drawn.
    SlbLock r(l);
    SsbLock bar(r->bar);
    EXPECT_EQ(bar->shown, 1);
    EXPECT_EQ(bar->style, SSB_STYLE_OLD);
    EXPECT_EQ(bar->maximum, 20 * (30 - 9)) << "30 - 9 + 1 items of a row";
    // One less than the 9 rows shown, so paging keeps one row in view. The maximum above is 420,
    // which is the 600 pixels of all rows less the 180 that show.
    EXPECT_EQ(bar->page, 8);
    EXPECT_EQ(r->total_height, 600);
  }
  Rect bar = ssb_get_rect(SlbLock(l)->bar);
  // The bar lies over the right border: it takes the last 16 pixels of the outer rectangle,
  // 94..110, and the rows end at 94 where it begins.
  EXPECT_EQ(bar.left, 94);
  EXPECT_EQ(bar.right, 110);
  EXPECT_EQ(bar.bottom, 192);
  draw(l);
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_EQ(calls()[0].count, 9) << "the rows in the clip box";
  EXPECT_EQ(calls()[0].rect.right, 94);
  EXPECT_EQ(at(100, 30), ppal_get_sys_color(0)) << "the bar's shaft";
}

TEST_F(SlbTest, AHitNamesTheRowOrTheBar) {
  MemHandle l = list(30);
  slb_scroll_to_row(l, 3, 0);
  EXPECT_EQ(slb_get_top_row(l), 3);
  struct Case {
    int32_t x;
    int32_t y;
    int32_t answer;
    // Tells the part that was hit: 2 a row, 1 the bar, 0 neither. The frame therefore answers 1
    // with where 0, while a point outside answers 0.
    int32_t where;
    int32_t row;
  };
  // The row is the distance from the content's top at 11, divided by 20, plus the top row 3: y 56
  // gives 45 / 20 = 2 and so row 5, and y 190 gives 179 / 20 = 8 and so row 11. Right and bottom
  // edges are outside, so x 94 already belongs to the bar.
  const Case cases[] = {
      {5, 50, 0, 0, -1},     // left of the list
      {50, 192, 0, 0, -1},   // below it
      {10, 50, 1, 0, -1},    // its frame
      {50, 11, 1, 2, 3},     // the first row shown
      {50, 56, 1, 2, 5},     // 45 below the content's top
      {93, 190, 1, 2, 11},   // the last pixel of the last row shown
      {94, 50, 1, 1, -1},    // the bar
  };
  for (const Case& c : cases) {
    // No case expects where to be -1, so finding 0 proves it was written even for a point outside
    // the list.
    int32_t where = -1, row = -1;
    Rect r{};
    EXPECT_EQ(slb_hit_test(l, c.x, c.y, &where, &row, &r), c.answer) << c.x << "," << c.y;
    EXPECT_EQ(where, c.where) << c.x << "," << c.y;
    EXPECT_EQ(row, c.row) << c.x << "," << c.y;
    if (c.where == 2) {
      Rect expected = slb_get_row_rect(l, c.row);
      EXPECT_EQ(r.top, expected.top);
      EXPECT_LE(r.top, c.y);
      EXPECT_GT(r.bottom, c.y);
      EXPECT_EQ(r.right, 94);
    }
  }
  MemHandle few = list(5);
  int32_t where = -1, row = -1;
  // Space for 9 rows but only 5 of them: y 131 falls where a seventh row would be. The rectangle
  // may be nullptr when it is not wanted.
  EXPECT_EQ(slb_hit_test(few, 50, 11 + 6 * 20, &where, &row, nullptr), 1);
  EXPECT_EQ(where, 0) << "below the last row";
  Rect hidden = slb_get_row_rect(l, 1);
  EXPECT_EQ(hidden.bottom, 0) << "a row scrolled out has no rectangle";
}

TEST_F(SlbTest, ScrollingByTheBarMovesThePixelsAndDrawsOnlyTheUncoveredRow) {
  MemHandle l = list(30);
  draw(l);
  calls().clear();
  // The lower half of the arrow box (192 - 20 = 172 .. 190, middle 181):
  // 9 below the middle is the big step, one row; the list is then on a row.
  PPoint p = pwin_client_to_screen(owner_, {100, 190});
  // Holds the button down at the screen point matching the click, then empties the queue so that
  // slb_click starts with no messages waiting.
  pinput_mouse_button(VK_LBUTTON, true, p);
  pmsg_clear();
  EXPECT_EQ(slb_click(l, 100, 190), 1) << "the top row";
  ASSERT_EQ(calls().size(), 1u);
  // Rows 0..8 were showing and now 1..9 do. Rows 1..8 are moved up by 20 pixels, which leaves only
  // row 9 to draw, at 171..191.
  EXPECT_EQ(calls()[0].first, 9);
  EXPECT_EQ(calls()[0].count, 1);
  EXPECT_EQ(calls()[0].rect.top, 11 + 9 * 20 - 20);
  EXPECT_EQ(at(50, 15), row_color(1)) << "the rows moved up one";
  EXPECT_EQ(at(50, 175), row_color(9));
  calls().clear();
  EXPECT_EQ(slb_click(l, 50, 50), 1) << "off the bar: nothing happens";
  EXPECT_TRUE(calls().empty());
}

TEST_F(SlbTest, AListOfNoRowsHasMaximumZero) {
  MemHandle l = list(0);
  EXPECT_EQ(SsbLock(SlbLock(l)->bar)->maximum, 0);
  // The wanted row is held to the rows there are, so with none the list stays at row 0.
  slb_scroll_to_row(l, 5, 1);
  EXPECT_EQ(slb_get_top_row(l), 0);
  EXPECT_EQ(SlbLock(l)->position, 0);
  draw(l);
  EXPECT_TRUE(calls().empty()) << "no rows to draw";
  // A negative count is stored as 0 rows.
  slb_set_rows(l, -4, 20);
  EXPECT_EQ(SsbLock(SlbLock(l)->bar)->maximum, 0);
  EXPECT_EQ(SlbLock(l)->row_count, 0);
}

TEST_F(SlbTest, BoundsHoldTheWidthAndFitTheHeightToTheBorder) {
  MemHandle l = list(30);
  // The width 8 is raised to 16, just enough for the bar, which then starts at the list's own left
  // edge. The height 105 holds 5 whole rows, leaving 30 - 5 = 25 rows to scroll.
  slb_set_bounds(l, 20, 30, 8, 105, 0);
  Rect r = slb_get_rect(l);
  EXPECT_EQ(r.right - r.left, 16) << "at least 16 wide";
  EXPECT_EQ(r.bottom - r.top, 100) << "5 rows of 20, no border";
  Rect bar = ssb_get_rect(SlbLock(l)->bar);
  EXPECT_EQ(bar.left, 20);
  EXPECT_EQ(bar.top, 30);
  EXPECT_EQ(bar.bottom, 130);
  EXPECT_EQ(SsbLock(SlbLock(l)->bar)->maximum, 20 * 25);
  // Two borders of 2 need 4 pixels, more than the height of 3, so no row fits and the rectangle
  // grows to the 4 its borders take.
  slb_set_bounds(l, 0, 0, 100, 3, 2);
  EXPECT_EQ(slb_get_rect(l).bottom, 4) << "no whole row: the height is the borders'";
  EXPECT_EQ(SlbLock(l)->visible_rows, 0);
}

TEST_F(SlbTest, SizesAtTheLimitsAreHeld) {
  MemHandle l = list(0);
  // The product of count and height does not fit in 32 bits and is held at INT32_MAX. A row this
  // high never fits whole, hence 0 visible rows.
  slb_set_rows(l, INT32_MAX, INT32_MAX);
  EXPECT_EQ(SlbLock(l)->total_height, INT32_MAX);
  EXPECT_EQ(SlbLock(l)->visible_rows, 0);
  slb_set_bounds(l, INT32_MAX - 5, INT32_MAX - 5, INT32_MAX, INT32_MAX, INT32_MAX);
  slb_set_rows(l, 3, 1);
  slb_scroll_to_row(l, INT32_MAX, 1);
  draw(l);
  int32_t where = 0;
  // The left edge plus the width would pass INT32_MAX. The point is still inside, which shows that
  // the right and bottom edges stop at the limit and do not wrap to negative.
  EXPECT_EQ(slb_hit_test(l, INT32_MAX - 1, INT32_MAX - 1, &where, nullptr, nullptr), 1);
  // No result is checked here; the call only has to cope with a row number as far below the top
  // row as the type allows.
  slb_get_row_rect(l, INT32_MIN);
}

TEST_F(SlbTest, PrintingDrawsTheRowsWithThePrintFlagAndABlackFrame) {
  MemHandle l = list(30);
  GdiId dc = ppaint_get_dc(owner_);
  slb_print(l, dc);
  ppaint_release_dc(owner_, dc);
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_EQ(calls()[0].print, 1);
  // Printing went to the owner window's device context, so its pixels can be read back here. The
  // frame is plain black, where drawing on the screen used a system colour.
  EXPECT_EQ(at(10, 50), 0x000000u);
  EXPECT_EQ(at(100, 30), 0x808080u) << "the bar's printed shaft";
}

TEST_F(SlbTest, NoMemoryForTheBarNoList) {
  // The count taken before the failed creation must be met again afterwards, so the list's own
  // block has to be freed when its bar cannot be made.
  size_t before = pmem_live_blocks();
  pmem_fail_after(1);  // the list's block is made, the bar's is not
  EXPECT_EQ(slb_create(owner_, 0, 0, 50, 50, paint_rows, nullptr), 0u);
  // Switches the forced failure off again, or it would stay in force for later allocations.
  pmem_fail_after(-1);
  EXPECT_EQ(pmem_live_blocks(), before);
}

}  // namespace
