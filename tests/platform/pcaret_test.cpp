// The caret: drawn inverted in its window while shown, one owner, nested
// hiding, kept off the screen while its window paints or scrolls, gone with
// its window.
#include "platform/pcaret.h"

#include <gtest/gtest.h>

#include <climits>

#include "platform/pbmp.h"
#include "platform/ppaint.h"
#include "tests/platform/pwintest_util.h"

namespace {

using pwintest::kRed;
using pwintest::kRedClass;

// This is 0x0000FF with its 24 colour bits flipped. Flipping twice gives the first colour back, so
// a caret drawn twice by mistake would read as plain red.
constexpr ColorRef kInvertedRed = 0xFFFF00;

// Reads the screen's own bitmap after mapping the client point to the screen, so the tests judge
// the pixels shown and not just what pcaret_state() reports.
ColorRef pcaret_client_at(WindowId w, int32_t x, int32_t y) {
  PPoint p = pwin_client_to_screen(w, {x, y});
  return pbmp_get_color(pgdi_screen_bitmap(), p.x, p.y);
}

class PcaretTest : public pwintest::WindowTest {
 protected:
  // The caret is one global state, so it must be dropped here or it would carry over into the next
  // test. It goes before the base class tears down.
  void TearDown() override {
    pcaret_destroy();
    WindowTest::TearDown();
  }
  WindowId red_window(PRect rect) {
    WindowId w = make(kRedClass, rect, 0, PWIN_STYLE_POPUP);
    // The pump lets the window paint itself red first. Without it the pixel checks would have no
    // known background to compare with.
    pwin_pump();
    return w;
  }
};

TEST_F(PcaretTest, AShownCaretInvertsItsRectangleAndHidingPutsThePixelsBack) {
  WindowId w = red_window({10, 10, 110, 110});
  // Two wide and ten high at (20, 30) covers x 20 to 21 and y 30 to 39. So (21, 39) is the last
  // pixel inside, and (22, 30) and (20, 40) are the first ones outside.
  ASSERT_TRUE(pcaret_create(w, 2, 10));
  ASSERT_TRUE(pcaret_set_pos(20, 30));
  EXPECT_EQ(pcaret_client_at(w, 20, 30), kRed) << "made hidden";
  ASSERT_TRUE(pcaret_show());
  EXPECT_TRUE(pcaret_state().on_screen);
  EXPECT_EQ(pcaret_client_at(w, 20, 30), kInvertedRed);
  EXPECT_EQ(pcaret_client_at(w, 21, 39), kInvertedRed) << "the caret's far corner";
  EXPECT_EQ(pcaret_client_at(w, 22, 30), kRed) << "right of the caret";
  EXPECT_EQ(pcaret_client_at(w, 20, 40), kRed) << "below the caret";
  pcaret_set_pos(50, 60);
  EXPECT_EQ(pcaret_client_at(w, 20, 30), kRed) << "moving takes it from the old place";
  EXPECT_EQ(pcaret_client_at(w, 50, 60), kInvertedRed);
  pcaret_hide();
  EXPECT_EQ(pcaret_client_at(w, 50, 60), kRed);
  EXPECT_FALSE(pcaret_state().on_screen);
}

TEST_F(PcaretTest, HidesNestAndShowingNeverGoesBelowNone) {
  WindowId w = red_window({10, 10, 110, 110});
  pcaret_create(w, 1, 5);
  // A new caret starts with one hide, so it takes two shows from here: 2 to 1 keeps it off the
  // screen, 1 to 0 draws it.
  pcaret_hide();  // two hides now
  pcaret_show();
  EXPECT_EQ(pcaret_client_at(w, 0, 0), kRed) << "one hide still outstanding";
  pcaret_show();
  EXPECT_EQ(pcaret_client_at(w, 0, 0), kInvertedRed);
  // If this took the count to -1, the single hide below would only bring it back to 0 and the
  // caret would stay visible.
  pcaret_show();  // no hide left: nothing to undo, nothing drawn twice
  EXPECT_EQ(pcaret_state().hides, 0);
  EXPECT_EQ(pcaret_client_at(w, 0, 0), kInvertedRed);
  pcaret_hide();
  EXPECT_EQ(pcaret_client_at(w, 0, 0), kRed) << "one hide hides it";
}

TEST_F(PcaretTest, TheCaretHasOneOwner) {
  WindowId a = red_window({10, 10, 110, 110});
  WindowId b = red_window({200, 10, 300, 110});
  pcaret_create(a, 1, 5);
  pcaret_show();
  ASSERT_TRUE(pcaret_create(b, 1, 5));
  EXPECT_EQ(pcaret_client_at(a, 0, 0), kRed) << "taken from the first window's screen";
  EXPECT_EQ(pcaret_state().window, b);
  pcaret_show();
  EXPECT_EQ(pcaret_client_at(b, 0, 0), kInvertedRed);
  // A failed create still costs the caller the caret it had: b's is erased and no window owns one
  // afterwards.
  EXPECT_FALSE(pcaret_create(999999, 1, 1)) << "a stale window";
  EXPECT_EQ(pcaret_state().window, 0u);
  EXPECT_EQ(pcaret_client_at(b, 0, 0), kRed) << "the old caret went first";
  EXPECT_FALSE(pcaret_show()) << "no caret";
}

TEST_F(PcaretTest, PaintingAndScrollingItsWindowLeaveOneCaretOnTheScreen) {
  WindowId w = red_window({10, 10, 110, 110});
  pcaret_create(w, 3, 3);
  pcaret_set_pos(40, 40);
  pcaret_show();
  // A repaint erases with red; the caret is taken off before and put back
  // after, so it is inverted exactly once.
  ppaint_invalidate_rect(w, nullptr, true);
  pwin_pump();
  EXPECT_EQ(pcaret_client_at(w, 40, 40), kInvertedRed);
  EXPECT_TRUE(pcaret_state().on_screen);
  ppaint_scroll(w, 0, 10, nullptr, nullptr);
  // Checked before the pump, so that a repaint can't cover up a stray copy. Had the caret been
  // left on during the scroll, its inverted pixels would have moved from y 40 to y 50.
  EXPECT_EQ(pcaret_client_at(w, 40, 50), kRed) << "the caret's pixels did not move with the scroll";
  pwin_pump();
  EXPECT_EQ(pcaret_client_at(w, 40, 40), kInvertedRed);
  EXPECT_EQ(pcaret_client_at(w, 40, 50), kRed);
}

TEST_F(PcaretTest, TheCaretGoesWithItsWindow) {
  WindowId w = make(kRedClass, {10, 10, 110, 110}, 0, PWIN_STYLE_POPUP);
  pcaret_create(w, 1, 1);
  pcaret_show();
  // No pcaret_destroy() here: destroying the window must itself clear the owner, and later calls
  // then fail.
  pwin_destroy(w);
  EXPECT_EQ(pcaret_state().window, 0u);
  EXPECT_FALSE(pcaret_set_pos(1, 1));
}

TEST_F(PcaretTest, SizesAndPlacesAtTheLimitsAreHeld) {
  WindowId w = red_window({10, 10, 110, 110});
  pcaret_create(w, 0, -5);
  PRect r = pcaret_state().rect;
  EXPECT_EQ(r.right - r.left, 1);
  EXPECT_EQ(r.bottom - r.top, 1);
  pcaret_create(w, 4, 4);
  // The left edge plus 4 would overflow int32_t, so the right and bottom edges stop at INT32_MAX.
  pcaret_set_pos(INT32_MAX - 1, INT32_MAX);
  r = pcaret_state().rect;
  EXPECT_EQ(r.right, INT32_MAX);
  EXPECT_EQ(r.bottom, INT32_MAX);
  pcaret_show();  // far outside the window: nothing to draw, nothing breaks
  pcaret_set_pos(0, 0);
  // The pixel (3, 3) is the last one of a 4 by 4 caret at the origin, so the limit above cut only
  // the rectangle and not the stored size.
  EXPECT_EQ(pcaret_client_at(w, 3, 3), kInvertedRed) << "the size is kept";
}

}  // namespace
