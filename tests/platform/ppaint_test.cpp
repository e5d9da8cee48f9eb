// Painting windows on the screen surface: invalidation, the paint cycle,
// clipping by other windows, exposing, scrolling, and coordinates at the
// i32 limits.
#include "platform/ppaint.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "platform/pbmp.h"
#include "platform/pblt.h"
#include "platform/pdc.h"
#include "platform/ppal.h"
#include "platform/prgn.h"
#include "tests/platform/pwintest_util.h"

namespace {

using pwintest::kClass;
using pwintest::kRed;
using pwintest::kRedClass;

// A ColorRef has blue in its high byte and red in its low one, the reverse of the usual RGB
// notation.
constexpr ColorRef kBlue = 0xFF0000;
constexpr ColorRef kGreen = 0x00FF00;

// Reads the screen bitmap itself, so a test sees the final pixels, whichever window drew them.
ColorRef screen_at(int32_t x, int32_t y) { return pbmp_get_color(pgdi_screen_bitmap(), x, y); }

// Gives the colour at the window's place on the screen. Where another window lies in front, that
// is the other window's pixel.
ColorRef ppaint_client_at(WindowId w, int32_t x, int32_t y) {
  PPoint p = pwin_client_to_screen(w, {x, y});
  return screen_at(p.x, p.y);
}

// Draws at once through a window DC instead of waiting for a paint message. The rectangle is in
// client coordinates, and both the brush and the DC are given back here.
void fill_client(WindowId w, const PRect& r, ColorRef color) {
  GdiId dc = ppaint_get_dc(w);
  GdiId brush = pbrush_create_solid(color);
  pblt_fill_rect(dc, r, brush);
  pgdi_delete_object(brush);
  ppaint_release_dc(w, dc);
}

// A paint procedure that fills all it may with the colour in the window's
// "fill" property, drawing the whole client area: the clipping decides.
int32_t painting_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  if (message != MSG_PAINT) return pwin_default_proc(window, message, wparam, lparam);
  PPaint paint{};
  GdiId dc = ppaint_begin(window, &paint);
  int32_t color = 0;
  // The colour is read at each paint. A test can change the property and then tell repainted
  // pixels from old ones by their colour.
  pwin_get_prop(window, "fill", &color);
  PRect client{};
  pwin_get_client_rect(window, &client);
  GdiId brush = pbrush_create_solid(static_cast<ColorRef>(color));
  pblt_fill_rect(dc, client, brush);
  pgdi_delete_object(brush);
  ppaint_end(window, paint);
  return 0;
}

class PpaintTest : public pwintest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // Registers the class only when it is missing, so SetUp works whether or not the class is left
    // from an earlier test.
    if (!pwin_class_exists("TestPainter")) pwin_register_class({"TestPainter", painting_proc, 0, 0, 0, 0});
  }
  // The colour is set once the window exists, so the paint that shows it comes later, when the
  // test pumps messages.
  WindowId painter(PRect rect, ColorRef color, WindowId parent = 0, uint32_t style = 0) {
    WindowId w = make("TestPainter", rect, parent, style);
    pwin_set_prop(w, "fill", static_cast<int32_t>(color));
    return w;
  }
};

TEST_F(PpaintTest, AShownWindowIsPaintedWithItsBackgroundAndFrame) {
  WindowId w = make(kRedClass, {100, 100, 300, 250}, 0, PWIN_STYLE_CAPTION | PWIN_STYLE_SYSMENU);
  EXPECT_EQ(ppaint_next_to_paint(0), w);
  EXPECT_GT(pwin_pump(), 0);
  EXPECT_EQ(ppaint_next_to_paint(0), 0u) << "painting validated the window";
  EXPECT_EQ(ppaint_client_at(w, 0, 0), kRed);
  PRect client{};
  pwin_get_client_rect(w, &client);
  // Right and bottom are exclusive, so the last client pixel is one less in each direction.
  EXPECT_EQ(ppaint_client_at(w, client.right - 1, client.bottom - 1), kRed);
  EXPECT_EQ(screen_at(100, 100), ppal_get_sys_color(6)) << "the frame";
  EXPECT_EQ(screen_at(150, 110), ppal_get_sys_color(3)) << "the caption of an inactive window";
  std::vector<uint8_t> png;
  EXPECT_TRUE(pbmp_encode_png(pgdi_screen_bitmap(), &png)) << "a test can look at the screen";

  pwin_show(w, false);
  EXPECT_EQ(screen_at(150, 150), ppal_get_sys_color(1)) << "hiding shows the desktop";
}

// The update area is kept as a region, not as one box. The two rectangles have the bounding box
// 10,10 to 120,140, yet (50,50) inside that box keeps its old blue.
TEST_F(PpaintTest, OnlyTheInvalidatedPartIsRepaintedAndValidatingTakesItOut) {
  WindowId w = painter({0, 0, 200, 200}, kBlue, 0, PWIN_STYLE_POPUP);
  pwin_pump();
  EXPECT_EQ(ppaint_client_at(w, 5, 5), kBlue);
  pwin_set_prop(w, "fill", static_cast<int32_t>(kGreen));
  PRect a{10, 10, 30, 30};
  PRect b{100, 100, 120, 140};
  ppaint_invalidate_rect(w, &a, false);
  ppaint_invalidate_rect(w, &b, false);
  PRect box{};
  ASSERT_TRUE(ppaint_get_update_rect(w, &box));
  EXPECT_EQ(box.left, 10);
  EXPECT_EQ(box.bottom, 140);
  // The upper half of b. Rows 120 to 139 stay invalid, so (110,130) turns green while (110,110)
  // keeps its blue.
  PRect part{100, 100, 120, 120};
  ppaint_validate_rect(w, &part);
  pwin_pump();
  EXPECT_EQ(ppaint_client_at(w, 15, 15), kGreen);
  EXPECT_EQ(ppaint_client_at(w, 110, 130), kGreen);
  EXPECT_EQ(ppaint_client_at(w, 110, 110), kBlue) << "validated before the paint";
  EXPECT_EQ(ppaint_client_at(w, 50, 50), kBlue) << "between the two rectangles, nothing was to repaint";
  EXPECT_FALSE(ppaint_get_update_rect(w, &box));

  // A region works as well as a rectangle.
  GdiId region = prgn_create_rect(0, 0, 5, 5);
  ppaint_invalidate_region(w, region, true);
  EXPECT_EQ(ppaint_update_rects(w).size(), 1u);
  ppaint_validate_region(w, region);
  EXPECT_TRUE(ppaint_update_rects(w).empty());
  pgdi_delete_object(region);
}

TEST_F(PpaintTest, AWindowDoesNotPaintOverWindowsInFrontOrItsChildren) {
  WindowId back = painter({0, 0, 200, 200}, kBlue, 0, PWIN_STYLE_POPUP);
  WindowId front = painter({100, 100, 300, 300}, kGreen, 0, PWIN_STYLE_POPUP);
  WindowId child = painter({10, 10, 40, 40}, kRed, back, PWIN_STYLE_CHILD);
  pwin_pump();
  EXPECT_EQ(screen_at(150, 150), kGreen);
  EXPECT_EQ(screen_at(20, 20), kRed);
  // A null rectangle invalidates the whole client area, including what lies under the front window
  // and the child, so only clipping keeps their pixels.
  ppaint_invalidate_rect(back, nullptr, false);
  pwin_pump();
  EXPECT_EQ(screen_at(150, 150), kGreen) << "the window in front stays";
  EXPECT_EQ(screen_at(20, 20), kRed) << "the child stays";
  EXPECT_EQ(screen_at(50, 50), kBlue);

  // Moving the front window away repaints the back one where it was.
  pwin_move(front, 500, 500);
  pwin_pump();
  EXPECT_EQ(screen_at(150, 150), kBlue);
  EXPECT_EQ(screen_at(550, 550), kGreen);
  EXPECT_EQ(screen_at(250, 250), ppal_get_sys_color(1));
  // A child clipped by its parent draws nothing outside it.
  pwin_move(child, 190, 10);
  pwin_pump();
  EXPECT_EQ(screen_at(195, 20), kRed);
  EXPECT_NE(screen_at(205, 20), kRed);
}

// A window with a child that goes away, is hidden or moves off: the window
// behind is repainted where the child was as well as where the window was.
TEST_F(PpaintTest, AWindowThatGoesUncoversWhatItsChildrenCoveredToo) {
  struct Case {
    const char* name;
    void (*change)(WindowId front);
  };
  const Case cases[] = {
      {"destroyed", [](WindowId front) { pwin_destroy(front); }},
      {"hidden", [](WindowId front) { pwin_show(front, false); }},
      {"moved off", [](WindowId front) { pwin_move(front, 600, 600); }},
  };
  for (const Case& c : cases) {
    WindowId back = painter({0, 0, 300, 300}, kBlue, 0, PWIN_STYLE_POPUP);
    WindowId front = painter({50, 50, 250, 250}, kGreen, 0, PWIN_STYLE_POPUP);
    // At 10 to 60 inside a window placed at 50, the child covers 60 to 110 on the screen. So
    // (80,80) and (100,100) lie in the child, and (200,200) in its parent alone.
    WindowId child = painter({10, 10, 60, 60}, kRed, front, PWIN_STYLE_CHILD);
    pwin_pump();
    ASSERT_EQ(screen_at(80, 80), kRed) << c.name;
    ASSERT_EQ(screen_at(200, 200), kGreen) << c.name;
    c.change(front);
    pwin_pump();
    EXPECT_EQ(screen_at(80, 80), kBlue) << c.name << ": where the child was";
    EXPECT_EQ(screen_at(200, 200), kBlue) << c.name << ": where the window was";
    EXPECT_EQ(screen_at(100, 100), kBlue) << c.name << ": the child's corner";
    // In the first case the front window is gone by now, so destroying has to accept the id of a
    // window that no longer exists.
    pwin_destroy(child);
    pwin_destroy(front);
    pwin_destroy(back);
    pwin_pump();
  }
}

TEST_F(PpaintTest, AWindowDcTakesAClipRegionInClientCoordinates) {
  WindowId w = make(kClass, {50, 60, 150, 160}, 0, PWIN_STYLE_POPUP);
  pwin_pump();
  GdiId dc = ppaint_get_dc(w);
  GdiId region = prgn_create_rect(0, 0, 10, 10);
  // The region 0 to 10 lands at 50 to 60 across and 60 to 70 down on the screen. (55,65) is inside
  // it, (65,75) is in the window but clipped, and (45,55) is outside the window.
  pdc_select_clip_region(dc, region);
  GdiId brush = pbrush_create_solid(kGreen);
  pblt_fill_rect(dc, {0, 0, 1000, 1000}, brush);
  pgdi_delete_object(brush);
  // The DC keeps its clip after the region is deleted: the clip box read below still ends at 10.
  pgdi_delete_object(region);
  EXPECT_EQ(pdc_get_viewport_org(dc).x, 0) << "the window's own device coordinates";
  PRect box{};
  pdc_get_clip_box(dc, &box);
  EXPECT_EQ(box.right, 10);
  ppaint_release_dc(w, dc);
  EXPECT_EQ(screen_at(55, 65), kGreen);
  EXPECT_NE(screen_at(65, 75), kGreen);
  EXPECT_NE(screen_at(45, 55), kGreen);
}

TEST_F(PpaintTest, ScrollingMovesThePixelsAndInvalidatesWhatItUncovers) {
  WindowId w = make(kClass, {0, 0, 100, 100}, 0, PWIN_STYLE_POPUP);
  pwin_pump();
  fill_client(w, {0, 0, 50, 100}, kRed);
  fill_client(w, {50, 0, 100, 100}, kBlue);
  PRect pending{90, 0, 95, 5};
  ppaint_invalidate_rect(w, &pending, false);
  // Everything moves left by 20: the red and blue edge goes from 50 to 30, the last column kept is
  // 79 (from 99), and columns 80 to 99 are uncovered. The pending 90 to 95 becomes 70 to 75.
  ppaint_scroll(w, -20, 0, nullptr, nullptr);
  EXPECT_EQ(ppaint_client_at(w, 29, 50), kRed);
  EXPECT_EQ(ppaint_client_at(w, 30, 50), kBlue);
  EXPECT_EQ(ppaint_client_at(w, 79, 50), kBlue);
  std::vector<PRect> update = ppaint_update_rects(w);
  PRect box{};
  ppaint_get_update_rect(w, &box);
  EXPECT_EQ(box.left, 70) << "the pending part moved with the pixels";
  EXPECT_EQ(box.right, 100);
  EXPECT_EQ(box.bottom, 100);
  GdiId uncovered = prgn_create_rect(80, 0, 100, 100);
  GdiId moved_pending = prgn_create_rect(70, 0, 75, 5);
  // An empty region to receive the union, as prgn_combine writes into an existing one.
  GdiId expected = prgn_create_rect(0, 0, 0, 0);
  prgn_combine(expected, uncovered, moved_pending, PRGN_OR);
  // Only the number of rectangles is compared here; the box checks above cover the outer edges.
  EXPECT_EQ(prgn_get_rects(expected).size(), update.size());
  for (GdiId r : {uncovered, moved_pending, expected}) pgdi_delete_object(r);

  // A window in front keeps its pixels, and what scrolls in from under it
  // is to be repainted.
  WindowId cover = make(kClass, {0, 0, 20, 100}, 0, PWIN_STYLE_POPUP);
  // Also uses up the update area of the first scroll, so the box read below comes from the second
  // one alone.
  pwin_pump();
  fill_client(w, {0, 0, 100, 100}, kRed);
  fill_client(cover, {0, 0, 20, 100}, kGreen);
  // Columns 0 to 19 of the window lie under the cover and have no pixels to copy. Moved by 30 they
  // would land at 30 to 49, so those are invalid along with the uncovered 0 to 29.
  ppaint_scroll(w, 30, 0, nullptr, nullptr);
  EXPECT_EQ(screen_at(10, 50), kGreen);
  ppaint_get_update_rect(w, &box);
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.right, 50) << "20 behind the cover plus 30 uncovered";
}

TEST_F(PpaintTest, ScrollingMovesChildWindows) {
  WindowId w = make(kClass, {0, 0, 200, 200}, 0, PWIN_STYLE_POPUP);
  WindowId child = make(kClass, {10, 20, 30, 40}, w, PWIN_STYLE_CHILD);
  // With no rectangle given, the children move along: left 10 + 5 and top 20 - 5 both give 15.
  ppaint_scroll(w, 5, -5, nullptr, nullptr);
  PRect r{};
  pwin_get_rect(child, &r);
  EXPECT_EQ(r.left, 15);
  EXPECT_EQ(r.top, 15);
  // The child lies wholly inside this part, yet it must not move: what counts is that a rectangle
  // was given.
  PRect part{0, 0, 100, 100};
  ppaint_scroll(w, 5, 5, &part, nullptr);
  pwin_get_rect(child, &r);
  EXPECT_EQ(r.left, 15) << "scrolling a part leaves the children";
}

TEST_F(PpaintTest, CoordinatesAtTheInt32LimitsAreHeld) {
  WindowId w = make(kClass, {0, 0, 100, 100}, 0, PWIN_STYLE_POPUP);
  pwin_pump();
  PRect huge{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  ppaint_invalidate_rect(w, &huge, false);
  PRect box{};
  ASSERT_TRUE(ppaint_get_update_rect(w, &box));
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.right, 100);
  pwin_pump();
  // INT32_MIN has no positive counterpart, so plain negation would overflow. 99 is one short of
  // the window's size and -100 exactly its size. With 99 both ways a single pixel survives the
  // first scroll, but the box around the rest is still 100 wide.
  for (int32_t d : {INT32_MAX, INT32_MIN, INT32_MIN + 1, 99, -100}) {
    SCOPED_TRACE(d);
    ppaint_scroll(w, d, d, nullptr, nullptr);
    ppaint_scroll(w, d, 0, &huge, &huge);
    ASSERT_TRUE(ppaint_get_update_rect(w, &box));
    EXPECT_EQ(box.right - box.left, 100) << "everything scrolled away is to be repainted";
    pwin_pump();
  }
  // A window placed at the far edge of the coordinates.
  pwin_set_pos(w, INT32_MAX - 10, INT32_MAX - 10, 100, 100);
  PRect r{};
  pwin_get_rect(w, &r);
  EXPECT_EQ(r.right, INT32_MAX);
  PPoint far = pwin_client_to_screen(w, {INT32_MAX, INT32_MAX});
  EXPECT_EQ(far.x, INT32_MAX);
  EXPECT_TRUE(pwin_visible_rects(w, false).empty());
  ppaint_invalidate_rect(w, &huge, true);
  ppaint_scroll(w, INT32_MIN, INT32_MAX, nullptr, nullptr);
  pwin_pump();
  // INT32_MIN + INT32_MAX is -1, so the window ends just before the screen's origin, and (-5,-5)
  // at the end is still inside it. The child starts at INT32_MAX - 1 in client coordinates, which
  // is -2 on the screen, so it does not cover that point.
  pwin_set_pos(w, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
  WindowId child = make(kClass, {INT32_MAX - 1, INT32_MAX - 1, INT32_MAX, INT32_MAX}, w, PWIN_STYLE_CHILD);
  ppaint_invalidate_rect(child, &huge, true);
  ppaint_scroll(w, INT32_MAX, INT32_MAX, nullptr, nullptr);
  pwin_pump();
  EXPECT_EQ(pwin_window_from_point({-5, -5}), w);
}

}  // namespace
