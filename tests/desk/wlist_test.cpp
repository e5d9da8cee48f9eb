// List windows: the scroll range and the scroll requests, item numbers at
// their limits, painting through the owner, the press, Shift-press and
// marquee, and the Shell sort; a golden picture of a list.
#include "desk/wlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "platform/pblt.h"
#include "platform/pbrush.h"
#include "platform/pctl.h"
#include "platform/pgdi.h"
#include "platform/ppaint.h"
#include "platform/ppal.h"
#include "platform/pwin.h"
#include "tests/graphics/golden_util.h"
#include "tests/platform/pwintest_util.h"
#include "tests/shell/shellwin_util.h"

namespace {

// What the owner heard, and whether it lets the list go on.
struct WlistHeard {
  int32_t kind;
  // What item and second hold depends on kind. A scroll request has its code in second; a marquee
  // has its first row in item and its last in second, with rect.top and rect.bottom as offsets
  // inside those rows; a draw has the row's item, with rect as the part of that row to paint.
  int32_t item;
  int32_t second;
  PRect rect;
};
// Globals, because the owner is a plain function without a fixture. SetUp resets all three, and
// list_of clears the record again.
std::vector<WlistHeard> g_wlist_heard;
bool g_wlist_draw_rows = false;
bool g_wlist_refuse_press = false;

int32_t wlist_test_owner(WlistEvent* e, int32_t*) {
  // Recorded before the answer is decided, so a refused press is heard as well. Returning 0
  // refuses the press; 1 lets the list go on.
  if (e->kind != WLIST_EVENT_MESSAGE) g_wlist_heard.push_back({e->kind, e->item, e->second, e->rect});
  if (e->kind == WLIST_EVENT_PRESS && g_wlist_refuse_press) return 0;
  if (e->kind == WLIST_EVENT_DRAW && g_wlist_draw_rows) {
    // A row: a coloured square, then a bar as long as the item's value,
    // on the highlight when the item is selected.
    const bool selected = (e->copy.flags & WLIST_SELECTED) != 0;
    // The row is drawn at its place in the window and filled whole, whatever part e->rect names.
    const int32_t top = e->row_top;
    const ColorRef back = ppal_get_sys_color(selected ? PCTL_COLOR_HIGHLIGHT : PCTL_COLOR_WINDOW);
    pctl_fill(e->dc, PRect{0, top, 184, top + 20}, back);
    const ColorRef colors[] = {0x000000FF, 0x0000A000, 0x00FF0000, 0x0000C0C0};
    // Values cycle through the four colours: 1 takes the second, 4 the first again. The bar grows
    // 12 pixels per unit from x 22, so value 2 ends at 46.
    pctl_fill(e->dc, PRect{4, top + 4, 16, top + 16}, colors[e->copy.value % 4]);
    pctl_fill(e->dc, PRect{22, top + 8, 22 + static_cast<int32_t>(e->copy.value) * 12, top + 12},
              selected ? 0x00FFFFFF : 0x00404040);
  }
  return 1;
}

int wlist_test_compare(const void* a, const void* b, uint32_t) {
  const auto* x = static_cast<const WlistItem*>(a);
  const auto* y = static_cast<const WlistItem*>(b);
  // Comparing instead of subtracting keeps the sign right however far apart the two values are.
  return x->value < y->value ? -1 : x->value > y->value ? 1 : 0;
}

// Packs a point as mouse messages carry it, x in the low 16 bits and y in the high ones: (5, 25)
// becomes 0x00190005. The masks keep a negative x from spilling into y.
uint32_t wlist_at(int32_t x, int32_t y) { return static_cast<uint32_t>((y & 0xFFFF) << 16 | (x & 0xFFFF)); }

class WlistTest : public pwintest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    pctl_register_classes();
    ASSERT_EQ(wlist_register_class(), 1);
    parent_ = make(pwintest::kClass, {40, 40, 260, 200}, 0, PWIN_STYLE_POPUP);
    g_wlist_heard.clear();
    g_wlist_draw_rows = false;
    g_wlist_refuse_press = false;
  }

  // A list of count items (values 1, 2, ...) 100 pixels high, rows of 20.
  WindowId list_of(int32_t count) {
    // The rectangle names the last pixels inside it, so the height is 109 - 10 + 1 = 100, exactly
    // five rows.
    const WindowId list = wlist_create(parent_, 5, PRect{10, 10, 209, 109}, 20, wlist_test_owner, wlist_test_compare);
    EXPECT_NE(list, 0u);
    for (int32_t i = 1; i <= count; ++i) {
      // An append returns the new item's number, counted from 1. The flags go in as 0x7F rather
      // than 0 so that a later check can tell that appending clears them.
      EXPECT_EQ(wlist_append(list, WlistItem{static_cast<uint32_t>(i), 0, 0x7F}, 0), i);
    }
    // Forgets what was heard while filling the list, so a test counts only the events it causes
    // itself.
    g_wlist_heard.clear();
    return list;
  }
  static std::vector<int32_t> selected(WindowId list) {
    std::vector<int32_t> out;
    for (int32_t i = 1; i <= wlist_count(list); ++i) {
      WlistItem item{};
      wlist_get_item(list, i, &item);
      if (item.flags & WLIST_SELECTED) out.push_back(i);
    }
    return out;
  }
  static void mouse(WindowId list, uint32_t message, int32_t x, int32_t y, uint32_t keys = 0) {
    // Sent straight to the list's procedure, so the effect is complete on return and needs no
    // pumping.
    pwin_send(list, message, keys, static_cast<int32_t>(wlist_at(x, y)));
  }
  static std::vector<WlistHeard> heard(int32_t kind) {
    std::vector<WlistHeard> out;
    for (const WlistHeard& h : g_wlist_heard) {
      if (h.kind == kind) out.push_back(h);
    }
    return out;
  }

  WindowId parent_ = 0;
};

TEST_F(WlistTest, TenRowsOfTwentyInAHundredPixelsScrollOverOneToSix) {
  const WindowId list = list_of(10);
  EXPECT_EQ(wlist_visible_count(list), 5);
  int32_t low = 0, high = 0;
  wlist_get_range(list, &low, &high);
  EXPECT_EQ(low, 1);
  // The last top item is the one that still fills the window: 10 - 5 + 1 = 6.
  EXPECT_EQ(high, 6);
  struct Case {
    int32_t from;
    uint32_t code;
    int32_t position;
    int32_t top;
  };
  // A page moves by four, one row less than fits, so one row stays in view: 1 goes to 5, and 5
  // would go to 9 but stops at 6. Thumb positions are held to the range as well, while the top and
  // end-of-scroll codes move nothing.
  const Case cases[] = {
      {1, PCTL_SB_PAGEDOWN, 0, 5},      {5, PCTL_SB_PAGEDOWN, 0, 6},  {6, PCTL_SB_PAGEUP, 0, 2},
      {2, PCTL_SB_PAGEUP, 0, 1},        {1, PCTL_SB_LINEUP, 0, 1},    {1, PCTL_SB_LINEDOWN, 0, 2},
      {6, PCTL_SB_LINEDOWN, 0, 6},      {1, PCTL_SB_THUMBPOSITION, 4, 4}, {4, PCTL_SB_THUMBTRACK, 9, 6},
      {6, PCTL_SB_THUMBTRACK, -3, 1},   {3, PCTL_SB_TOP, 0, 3},       {3, PCTL_SB_ENDSCROLL, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "from " << c.from << " code " << c.code);
    wlist_scroll_to(list, c.from);
    ASSERT_EQ(wlist_top_item(list), c.from);
    // The position travels in the high 16 bits and has to be read back with its sign: -3 is sent
    // as 0xFFFD and must end at 1, whereas 65533 would end at 6.
    pwin_send(list, MSG_VSCROLL, c.code | static_cast<uint32_t>(c.position & 0xFFFF) << 16, 0);
    EXPECT_EQ(wlist_top_item(list), c.top);
  }
  const std::vector<WlistHeard> scrolls = heard(WLIST_EVENT_SCROLL);
  ASSERT_FALSE(scrolls.empty());
  EXPECT_EQ(scrolls.front().second, static_cast<int32_t>(PCTL_SB_PAGEDOWN)) << "the owner hears the request";
}

TEST_F(WlistTest, AnEmptyListHasTheRangeOneToOneAndPaintsNothing) {
  const WindowId list = list_of(0);
  int32_t low = 0, high = 0;
  wlist_get_range(list, &low, &high);
  EXPECT_EQ(low, 1);
  EXPECT_EQ(high, 1);
  EXPECT_EQ(wlist_top_item(list), 1);
  // A repaint of the whole list is forced, so hearing no draw event shows that there was no row to
  // paint rather than no painting due.
  wlist_invalidate(list);
  ppaint_update_window(list);
  EXPECT_TRUE(heard(WLIST_EVENT_DRAW).empty());

  // Three items fit: the range stays 1 to 1; clearing a scrolled list goes
  // back to the top.
  const WindowId three = list_of(3);
  wlist_get_range(three, &low, &high);
  // 3 - 5 + 1 would give -1; the upper end is held at 1, so the range never turns round.
  EXPECT_EQ(high, 1);
  const WindowId ten = list_of(10);
  wlist_scroll_to(ten, 4);
  EXPECT_EQ(wlist_clear(ten), 1);
  EXPECT_EQ(wlist_top_item(ten), 1);
  EXPECT_EQ(wlist_count(ten), 0);
}

TEST_F(WlistTest, ItemNumbersOutsideOneToTheCountAreRefused) {
  const WindowId list = list_of(4);
  WlistItem item{};
  // Numbers start at 1, so 0 is refused as well as -1, and 5 is the first one past the end. The
  // count checked after the loop shows that the refused deletions removed nothing.
  for (int32_t n : {-1, 0, 5, 1000}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(wlist_get_item(list, n, &item), 0);
    EXPECT_EQ(wlist_select_item(list, n, 1), 0);
    EXPECT_EQ(wlist_redraw_item(list, n), 0);
    EXPECT_EQ(wlist_delete(list, n, 1), 0);
  }
  EXPECT_EQ(wlist_count(list), 4);
  ASSERT_EQ(wlist_get_item(list, 4, &item), 1);
  EXPECT_EQ(item.value, 4u);
  EXPECT_EQ(item.flags, 0) << "appending clears the flags";
  EXPECT_EQ(wlist_delete(list, 1, 1), 1);
  EXPECT_EQ(wlist_count(list), 3);
  // A window that is no list is refused too.
  EXPECT_EQ(wlist_count(parent_), 0);
  EXPECT_EQ(wlist_append(parent_, WlistItem{}, 0), 0);
}

TEST_F(WlistTest, RowsArePaintedFromTheTopItemWithTheirPartOfThePaintArea) {
  const WindowId list = list_of(10);
  wlist_scroll_to(list, 3);
  // Works off the painting still due from the creation and the scroll, so that only the area
  // invalidated below is heard.
  ppaint_update_window(list);
  g_wlist_heard.clear();
  const PRect area{0, 30, 50, 70};  // rows 2 and 3 of the window: items 4 to 6
  ppaint_invalidate_rect(list, &area, true);
  ppaint_update_window(list);
  const std::vector<WlistHeard> drawn = heard(WLIST_EVENT_DRAW);
  // With item 3 on top, item 4 lies at y 20 to 40, item 5 at 40 to 60 and item 6 at 60 to 80. The
  // area from 30 to 70 thus cuts item 4 to its rows 10 to 20, takes item 5 whole and item 6 down
  // to 10, all counted from each item's own top.
  ASSERT_EQ(drawn.size(), 3u);
  EXPECT_EQ(drawn[0].item, 4);
  EXPECT_EQ(drawn[0].rect.top, 10);
  EXPECT_EQ(drawn[0].rect.bottom, 20);
  EXPECT_EQ(drawn[1].item, 5);
  EXPECT_EQ(drawn[1].rect.top, 0);
  EXPECT_EQ(drawn[1].rect.bottom, 20);
  EXPECT_EQ(drawn[2].item, 6);
  EXPECT_EQ(drawn[2].rect.bottom, 10);
}

TEST_F(WlistTest, AClickThatMovesLessThanTheRootOfTenSelectsWithNoMarquee) {
  struct Case {
    int32_t to_x;
    int32_t to_y;
    bool marquee;
  };
  // Pressed at (5, 25); the position used is the mouse less one pixel.
  const Case cases[] = {{5, 25, false}, {7, 27, false}, {8, 28, false}, {9, 27, true}, {30, 70, true}};
  // With one pixel taken off, (8, 28) counts as (7, 27), a distance squared of 4 + 4 = 8, still
  // below ten. (9, 27) counts as (8, 26), and 9 + 1 = 10 is enough. In this loop the press lands
  // on item 2, so the distance makes no difference.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.to_x << ", " << c.to_y);
    const WindowId list = list_of(10);
    mouse(list, MSG_LBUTTONDOWN, 5, 25, MK_LBUTTON);
    EXPECT_EQ(wlist_tracking_state(), WLIST_TRACK_ITEM);
    mouse(list, MSG_MOUSEMOVE, c.to_x, c.to_y, MK_LBUTTON);
    mouse(list, MSG_LBUTTONUP, c.to_x, c.to_y);
    EXPECT_EQ(wlist_tracking_state(), WLIST_TRACK_IDLE);
    EXPECT_EQ(selected(list), std::vector<int32_t>{2});
    EXPECT_EQ(heard(WLIST_EVENT_PRESS).size(), 1u);
    EXPECT_EQ(heard(WLIST_EVENT_MARQUEE).size(), 0u) << "a press on an item starts no marquee";
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "below the items, to " << c.to_x << ", " << c.to_y + 60);
    // The same moves 60 pixels lower. The single row ends at y 20, so the press at 85 hits no item
    // and the distance alone decides whether a marquee starts.
    const WindowId list = list_of(1);
    mouse(list, MSG_LBUTTONDOWN, 5, 85, MK_LBUTTON);
    EXPECT_EQ(wlist_tracking_state(), WLIST_TRACK_PRESSED);
    mouse(list, MSG_MOUSEMOVE, c.to_x, c.to_y + 60, MK_LBUTTON);
    EXPECT_EQ(wlist_tracking_state(), c.marquee ? WLIST_TRACK_MARQUEE : WLIST_TRACK_PRESSED);
    mouse(list, MSG_LBUTTONUP, c.to_x, c.to_y + 60);
    EXPECT_EQ(heard(WLIST_EVENT_MARQUEE).size(), c.marquee ? 1u : 0u);
  }
}

TEST_F(WlistTest, ShiftClickTogglesOneItemAndAPlainClickLeavesExactlyOne) {
  const WindowId list = list_of(6);
  for (int32_t n : {2, 3, 4}) wlist_select_item(list, n, 1);
  EXPECT_EQ(heard(WLIST_EVENT_SELECTION).size(), 3u) << "each visible row that changed is told";
  // y 45 lies in row 3, from 40 to 60. The first Shift-press takes item 3 out of the selection and
  // the second puts it back, with its neighbours untouched.
  mouse(list, MSG_LBUTTONDOWN, 5, 45, MK_LBUTTON | MK_SHIFT);
  mouse(list, MSG_LBUTTONUP, 5, 45, MK_SHIFT);
  EXPECT_EQ(selected(list), (std::vector<int32_t>{2, 4}));
  mouse(list, MSG_LBUTTONDOWN, 5, 45, MK_LBUTTON | MK_SHIFT);
  mouse(list, MSG_LBUTTONUP, 5, 45, MK_SHIFT);
  EXPECT_EQ(selected(list), (std::vector<int32_t>{2, 3, 4}));
  // A press without Shift on row 4, which is already selected, still drops the other two.
  mouse(list, MSG_LBUTTONDOWN, 5, 65, MK_LBUTTON);
  mouse(list, MSG_LBUTTONUP, 5, 65);
  EXPECT_EQ(selected(list), std::vector<int32_t>{4});
  // Reaches item 6 too, though only five rows are in view.
  wlist_select_all(list, 1);
  EXPECT_EQ(selected(list).size(), 6u);
  wlist_select_all(list, 0);
  EXPECT_TRUE(selected(list).empty());
}

TEST_F(WlistTest, AMarqueeReportsItsFirstAndLastRowsWithOffsetsInThem) {
  struct Case {
    int32_t count;
    int32_t release_y;
    int32_t last;
    int32_t bottom;  // the offset in the last row
  };
  const Case cases[] = {
      {10, 45, 3, 5},   // inside row 3
      {10, 40, 2, 20},  // on the boundary below row 2: that row, at full height
      {10, 99, 5, 19},  // the client's last pixel row
      {3, 90, 3, 20},   // beyond the last item: it, at full height
  };
  // The owner refuses presses on items, so that a drag over them is a
  // marquee.
  g_wlist_refuse_press = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " items, released at y " << c.release_y);
    const WindowId list = list_of(c.count);
    // The press is 5 pixels into row 1, which gives the first row and its offset in every case. Of
    // the releases, y 45 lies 45 - 40 = 5 into row 3, and y 40 counts as the end of row 2 instead
    // of offset 0 in row 3.
    mouse(list, MSG_LBUTTONDOWN, 150, 5, MK_LBUTTON);
    mouse(list, MSG_MOUSEMOVE, 150, c.release_y, MK_LBUTTON);
    EXPECT_EQ(wlist_tracking_state(), WLIST_TRACK_MARQUEE);
    mouse(list, MSG_LBUTTONUP, 150, c.release_y);
    const std::vector<WlistHeard> marquees = heard(WLIST_EVENT_MARQUEE);
    ASSERT_EQ(marquees.size(), 1u);
    EXPECT_EQ(marquees[0].item, 1);
    EXPECT_EQ(marquees[0].rect.top, 5);
    EXPECT_EQ(marquees[0].second, c.last);
    EXPECT_EQ(marquees[0].rect.bottom, c.bottom);
    // The list only reports the rows the marquee covered; selecting them is left to the owner, and
    // this one does not.
    EXPECT_TRUE(selected(list).empty());
  }
  g_wlist_refuse_press = false;
}

TEST_F(WlistTest, TheSortOrdersDistinctKeysAsStdSortDoes) {
  // A fixed seed, so that a failing order comes up again on the next run.
  std::mt19937 random(70);
  for (int32_t count : {0, 1, 2, 9, 10, 40, 41, 200}) {
    SCOPED_TRACE(count);
    std::vector<uint32_t> keys(static_cast<size_t>(count));
    // The keys are all distinct because a Shell sort may leave equal items in another order than
    // std::sort. The largest, 199 * 7 + 3 = 1396, fits in 16 bits, so value16 can hold a full copy
    // of its key.
    for (size_t i = 0; i < keys.size(); ++i) keys[i] = static_cast<uint32_t>(i * 7 + 3);
    std::shuffle(keys.begin(), keys.end(), random);
    const WindowId list = wlist_create(parent_, 6, PRect{0, 0, 99, 99}, 20, wlist_test_owner, wlist_test_compare);
    // Each item carries its key twice. A sort that moved only value would leave value16 behind,
    // and the check after the sort would show it.
    for (uint32_t k : keys) wlist_append(list, WlistItem{k, static_cast<uint16_t>(k), 0}, 0);
    EXPECT_EQ(wlist_sort(list, 0, 1), 1);
    std::sort(keys.begin(), keys.end());
    for (int32_t i = 1; i <= count; ++i) {
      WlistItem item{};
      ASSERT_EQ(wlist_get_item(list, i, &item), 1);
      EXPECT_EQ(item.value, keys[static_cast<size_t>(i - 1)]);
      EXPECT_EQ(item.value16, static_cast<uint16_t>(item.value)) << "items move whole";
    }
    pwin_destroy(list);
  }
}

TEST_F(WlistTest, AListWithSelectedRowsLooksAsItsGoldenPicture) {
  // Set before the list is first painted, so that every row in the picture is drawn by the owner.
  g_wlist_draw_rows = true;
  const WindowId list = list_of(8);
  wlist_select_item(list, 2, 1);
  wlist_select_item(list, 3, 1);
  // Lets the painting still due take place before the window is captured.
  pwin_pump();
  const GdiId picture = shellwin::capture(list);
  goldentest::compare_or_rewrite(picture, "wlist_rows.png");
  // The captured picture belongs to the test and has to be deleted here.
  pgdi_delete_object(picture);
}

}  // namespace
