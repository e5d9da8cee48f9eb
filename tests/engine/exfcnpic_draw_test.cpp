// The drawing functions in a running piece: shapes drawn into the calling
// icon's drawn-pictures object with the run's style or a negative pen's
// one-off style, LastX and LastY, a drag that follows the mouse with a
// rubber band and makes its shape at the release (the kernel waiting for
// it), a drag asked for with the button up, and ZoomRect's rectangles on
// the program clock.
#include "engine/exfcnpic.h"

#include <string>
#include <vector>

#include "engine/clk.h"
#include "engine/exeval.h"
#include "engine/exexec.h"
#include "engine/exkernel.h"
#include "engine/exobj.h"
#include "engine/exzoom.h"
#include "graphics/dmlist.h"
#include "graphics/sim.h"
#include "platform/pbmp.h"
#include "platform/pdc.h"
#include "platform/pmsg.h"
#include "platform/pwin.h"
#include "script/sfgraf.h"
#include "tests/engine/harness.h"

namespace {

// An expression property that the tests read, on an icon that never runs.
constexpr uint16_t kProbe = 1900;
// Pixels as the surface keeps them (0x00RRGGBB).
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kBlue = 0x0000FF;

class ExfcnpicDrawTest : public harness::EngineHarness {
 protected:
  // The graphics style and the zoom observer are set through free functions, not through the
  // fixture, so they would carry over into the next test. The observer's data pointer also leads
  // to a local of the test that set it, which is gone by now. Both are reset before the base
  // fixture closes the piece.
  void TearDown() override {
    sfgraf_reset_state();
    exzoom_set_rect_observer(nullptr);
    EngineHarness::TearDown();
  }
  // root: Calc "Draw" with the source, Wait "Hold" (click), Calc "Probe".
  void build(const char* source) {
    // The three icons play in this order. Hold waits for a click, so an ordinary run stops there
    // with Draw finished and Probe not yet reached. That leaves Probe free to be given other
    // calculations by run_calc().
    const NodeId draw = piecebld_add(root_, NODE_CALC, "Draw");
    ASSERT_TRUE(piecebld_set_calc(draw, source)) << piecebld_last_error();
    const NodeId hold = piecebld_add(root_, NODE_WAIT, "Hold");
    ASSERT_TRUE(piecebld_set_option(hold, NODE_ATTR_WAIT_FOR_CLICK, 1));
    const NodeId probe = piecebld_add(root_, NODE_CALC, "Probe");
    // Packs both numbers into one integer, so LastX 100 and LastY 40 read as 100040. This can be
    // told apart only while LastY is from 0 to 999. The two properties after it give each number
    // alone for larger values.
    ASSERT_TRUE(piecebld_set_expression(probe, kProbe, "LastX * 1000 + LastY", 0));
    ASSERT_TRUE(piecebld_set_expression(probe, kProbe + 1, "LastX", 0));
    ASSERT_TRUE(piecebld_set_expression(probe, kProbe + 2, "LastY", 0));
  }
  void run_piece() {
    play();
    start();
    run_until_idle();
  }
  NodeId find(const char* title) { return piecebld_find(1, title); }
  // The default of -1 differs from the 0 that an untouched LastX and LastY give, so a property
  // that failed to evaluate can't pass for "nothing drawn".
  int32_t last_point() { return exeval_get_integer(find("Probe"), kProbe, -1); }
  uint32_t pixel(int32_t x, int32_t y) {
    int32_t width = 0, height = 0;
    const std::vector<uint32_t> all = pixels(&width, &height);
    // A point off the surface answers a value with its top byte set. Pixels read below are masked
    // to 24 bits, so this equals none of the colours, not even kWhite.
    if (x < 0 || y < 0 || x >= width || y >= height) return 0xFFFFFFFF;
    return all[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] & 0xFFFFFF;
  }
  // The number of shapes in the icon's drawn-pictures object.
  int32_t shapes_of(NodeId icon) {
    DisplayObject* object = exobj_find_object(icon, EXOBJ_ROLE_PICTURES);
    if (!object) return 0;
    int32_t n = 0;
    if (DisplayList* members = exfcnpic_members(object)) {
      dmlist_lock(members);
      for (uint8_t* m = dmlist_first(members); m; m = dmlist_next(m)) ++n;
      dmlist_unlock(members);
    }
    // Pairs with exobj_find_object(), which returns a found object with the presentation list
    // locked. The early return for no object has nothing to unlock. The members are counted before
    // this point, while the object is still held.
    dmlist_unlock(dispobj_presentation_list());
    return n;
  }
  // Runs statements as the attached calculation of the icon.
  void run_calc(NodeId icon, const char* source) {
    // Replaces the icon's calculation and runs it directly, so a test can draw from Probe while
    // the piece stands at Hold. An assertion that fails here leaves only this helper, not the test
    // that called it.
    ASSERT_TRUE(piecebld_set_calc(icon, source)) << source;
    exeval_run_attached(icon);
  }
  void mouse(uint32_t message, int32_t x, int32_t y) { headless_mouse(&run_, message, x, y); }
};

TEST_F(ExfcnpicDrawTest, ANegativePenDrawsAnOpaqueBlackBoxAndTheNextBoxHasTheRunsStyle) {
  // Both boxes are drawn in one calculation after the style is set. The first must ignore the red
  // fill and blue frame, and the second must still find them.
  build("SetFill(1, RGB(255, 0, 0))\rSetFrame(1, RGB(0, 0, 255))\r"
        "Box(-1, 10, 10, 40, 40)\rBox(4, 60, 10, 100, 40)");
  run_piece();
  ASSERT_EQ(exkernel_current_icon(), find("Hold"));
  EXPECT_EQ(shapes_of(find("Draw")), 2);
  EXPECT_EQ(pixel(25, 25), kBlack) << "filled with colour 0";
  EXPECT_EQ(pixel(10, 10), kBlack) << "no frame of another colour";
  EXPECT_EQ(pixel(39, 39), kBlack);
  EXPECT_EQ(pixel(45, 25), kWhite);
  EXPECT_EQ(pixel(80, 25), kRed) << "the run's fill";
  // The frame is 4 pixels wide along the left edge at x = 60, so x = 61 falls on the frame while x
  // = 80 is well inside the fill.
  EXPECT_EQ(pixel(61, 25), kBlue) << "the run's frame";
  EXPECT_EQ(last_point(), 100 * 1000 + 40);
  GraphicStyle style{};
  sfgraf_get_style(reinterpret_cast<uint8_t*>(&style));
  // The unary plus hands the macro a temporary copy of the value, so no reference is bound to the
  // field itself.
  EXPECT_EQ(+style.pen_width, 4);
  // The style keeps red in the low byte, so RGB(255, 0, 0) is 255 here, while the same red on the
  // surface is 0xFF0000.
  EXPECT_EQ(+style.fill_color, 255u);
}

TEST_F(ExfcnpicDrawTest, LineAndCircleDrawAndReportTheirEnd) {
  build("Line(2, 10, 20, 30, 40)\rCircle(-1, 50, 50, 90, 70)");
  run_piece();
  EXPECT_EQ(shapes_of(find("Draw")), 2);
  EXPECT_EQ(pixel(20, 30), kBlack) << "the line's middle";
  EXPECT_EQ(pixel(70, 60), kBlack) << "the oval's centre";
  // Measured from the centre (70, 60) with radii 20 and 10, this point is 0.95 and 0.9 of a radius
  // away. The squares add up to about 1.71, more than 1, so it is outside the oval.
  EXPECT_EQ(pixel(51, 51), kWhite) << "outside the oval, inside its box";
  EXPECT_EQ(last_point(), 90 * 1000 + 70);
  // Line(2, 10, 20, 30, 40) sets LastX 30 and LastY 40.
  run_calc(find("Probe"), "Line(2, 10, 20, 30, 40)");
  EXPECT_EQ(last_point(), 30 * 1000 + 40);
  // Draw already owns two shapes, so a count of 1 shows that the new line went to the icon whose
  // calculation ran.
  EXPECT_EQ(shapes_of(find("Probe")), 1) << "the calling icon's own object";
}

TEST_F(ExfcnpicDrawTest, DrawLineWithTheButtonUpDoesNothing) {
  build("DrawLine(1)\rDrawBox(1, 0, 0, 50, 50)");
  run_piece();
  EXPECT_EQ(exkernel_current_icon(), find("Hold")) << "the kernel went on";
  EXPECT_EQ(exfcnpic_dragging(), 0);
  // Not even an empty drawn-pictures object is created, and LastX and LastY keep their starting 0.
  EXPECT_EQ(exobj_has_object(find("Draw"), EXOBJ_ROLE_PICTURES), 0);
  EXPECT_EQ(last_point(), 0);
}

TEST_F(ExfcnpicDrawTest, ADragFollowsTheMouseAndMakesItsShapeAtTheRelease) {
  build("SetMode(0)");  // matted, no fill, a black frame
  run_piece();
  const NodeId probe = find("Probe");
  // The press has to come before the calculation, because a drag asked for with the button up does
  // nothing.
  mouse(MSG_LBUTTONDOWN, 10, 10);
  run_calc(probe, "DrawBox(1)");
  ASSERT_EQ(exfcnpic_dragging(), 1);
  mouse(MSG_MOUSEMOVE, 30, 30);
  EXPECT_EQ(pixel(10, 20), kBlack) << "the rubber band inverts the white";
  EXPECT_EQ(pixel(29, 20), kBlack);
  mouse(MSG_MOUSEMOVE, 60, 50);
  // The band's right edge was at x = 29 for the move to 30 and is at x = 59 for the move to 60.
  // Checking both shows that the old band went and the new one came.
  EXPECT_EQ(pixel(29, 20), kWhite) << "the earlier band is taken off";
  EXPECT_EQ(pixel(59, 20), kBlack);
  EXPECT_EQ(shapes_of(probe), 0) << "nothing is made before the release";
  mouse(MSG_LBUTTONUP, 60, 50);
  run_until_idle();
  EXPECT_EQ(exfcnpic_dragging(), 0);
  EXPECT_EQ(shapes_of(probe), 1);
  EXPECT_EQ(pixel(10, 20), kBlack) << "the box as drawn now";
  EXPECT_EQ(pixel(59, 20), kBlack);
  // The middle of the box from (10, 10) to (60, 50) stays white because the style has no fill.
  EXPECT_EQ(pixel(35, 35), kWhite);
  EXPECT_EQ(pixel(29, 20), kWhite) << "no rubber band is left";
  EXPECT_EQ(last_point(), 60 * 1000 + 50);
  GraphicStyle style{};
  sfgraf_get_style(reinterpret_cast<uint8_t*>(&style));
  EXPECT_EQ(+style.mode, 0) << "the run's mode is back";
}

TEST_F(ExfcnpicDrawTest, ASecondDragReplacesTheFirstAndTakesItsBandOff) {
  build("SetMode(0)");
  run_piece();
  const NodeId probe = find("Probe");
  mouse(MSG_LBUTTONDOWN, 10, 10);
  run_calc(probe, "DrawBox(1)");
  mouse(MSG_MOUSEMOVE, 30, 30);
  ASSERT_EQ(pixel(29, 20), kBlack);
  // The button is still held from the first press, so this starts a second drag while the first is
  // unfinished. The next check comes before any mouse move, so the replacement itself must take
  // the old band off.
  run_calc(probe, "DrawLine(1)");
  EXPECT_EQ(pixel(29, 20), kWhite) << "the first band is off";
  mouse(MSG_MOUSEMOVE, 50, 10);
  mouse(MSG_LBUTTONUP, 50, 10);
  run_until_idle();
  EXPECT_EQ(shapes_of(probe), 1) << "only the second drag made a shape";
  // (30, 10) is on the line from the press at (10, 10) to the release at (50, 10). The line
  // therefore starts at the press, not at (30, 30) where the mouse was when DrawLine was called.
  EXPECT_EQ(pixel(30, 10), kBlack) << "the line";
  EXPECT_EQ(pixel(10, 20), kWhite) << "no box";
}

TEST_F(ExfcnpicDrawTest, AConstrainedDragStaysInItsRectangleAndTheKernelWaitsForIt) {
  // Draw runs while the button is held: the kernel waits for the release.
  const NodeId first = piecebld_add(root_, NODE_WAIT, "First");
  ASSERT_TRUE(piecebld_set_option(first, NODE_ATTR_WAIT_FOR_CLICK, 1));
  // First was added before these icons, so the order is First, Draw, Hold, Probe. Draw can then be
  // reached by a click.
  build("DrawLine(-1, 20, 20, 80, 60)");
  run_piece();
  ASSERT_EQ(exkernel_current_icon(), find("First"));
  mouse(MSG_LBUTTONDOWN, 5, 5);
  // The button is up again before Draw runs, so DrawLine finds no drag to follow and the kernel
  // passes on to Hold.
  mouse(MSG_LBUTTONUP, 5, 5);
  run_until_idle();
  ASSERT_EQ(exkernel_current_icon(), find("Hold")) << "a click goes past First";
  // Again with the press held while Draw runs.
  exkernel_set_current(find("Draw"), EXKERNEL_ENTER);
  // The kernel was only pointed at Draw above. Draw runs in the next run_until_idle(), when the
  // button is already down.
  mouse(MSG_LBUTTONDOWN, 5, 5);
  run_until_idle();
  ASSERT_EQ(exfcnpic_dragging(), 1);
  EXPECT_EQ(exkernel_current_icon(), find("Draw"));
  EXPECT_EQ(exkernel_state(), EXKERNEL_NESTED_WAIT) << "waiting for the release";
  mouse(MSG_MOUSEMOVE, 200, 200);
  mouse(MSG_LBUTTONUP, 200, 200);
  run_until_idle();
  EXPECT_EQ(exkernel_current_icon(), find("Hold")) << "the kernel went on";
  // The press at (5, 5) is moved to (20, 20) and the release at (200, 200) to (80, 60), which the
  // probe reads as 80060.
  EXPECT_EQ(last_point(), 80 * 1000 + 60) << "the end moved into the rectangle";
  EXPECT_EQ(pixel(50, 40), kBlack) << "from (20, 20) to (80, 60)";
}

TEST_F(ExfcnpicDrawTest, ShapesAtTheLimitsOfTheirNumbers) {
  // The widths here don't fit in 32 bits: 2147483647 less -2147483647 is 4294967294. All four
  // calls must still finish and keep their shapes.
  build("Box(40000, -2147483647, -2147483647, 2147483647, 2147483647)\r"
        "Line(2147483647, -2147483647, 5, 2147483647, 5)\r"
        "SetLine(3)\rLine(-1, 2147483647, 0, -2147483647, 0)\r"
        "Circle(-1, 2147483647, 2147483647, -2147483647, -2147483647)");
  run_piece();
  EXPECT_EQ(exkernel_current_icon(), find("Hold"));
  EXPECT_EQ(shapes_of(find("Draw")), 4);
  // LastX and LastY are read apart because LastX * 1000 would leave the 32-bit range, where the
  // integer is cut to the limit. The default 0 can't be mistaken for the expected value.
  EXPECT_EQ(exeval_get_integer(find("Probe"), kProbe + 1, 0), -2147483647);
  EXPECT_EQ(exeval_get_integer(find("Probe"), kProbe + 2, 0), -2147483647);
}

struct ExfcnpicZoomSeen {
  std::vector<Rect> rects;
  std::vector<uint32_t> times;
};
void exfcnpic_zoom_drawn(const Rect& rect, uint32_t ms, void* data) {
  auto* seen = static_cast<ExfcnpicZoomSeen*>(data);
  seen->rects.push_back(rect);
  seen->times.push_back(ms);
}

TEST_F(ExfcnpicDrawTest, ZoomRectDrawsAndRemovesSeventeenRectanglesInTwentyThreeSteps) {
  build("SetMode(0)");
  run_piece();
  ExfcnpicZoomSeen seen;
  const ExzoomRectObserver observer{exfcnpic_zoom_drawn, &seen};
  exzoom_set_rect_observer(&observer);
  int32_t width = 0, height = 0;
  const std::vector<uint32_t> before = pixels(&width, &height);
  const uint32_t t0 = clk_get_milliseconds();
  run_calc(find("Probe"), "ZoomRect(100, 80)");
  // The whole animation takes place inside the call, so the program clock has moved by exactly all
  // the steps when it returns.
  EXPECT_EQ(clk_get_milliseconds() - t0, EXZOOM_RECT_STEPS * EXZOOM_RECT_STEP_MS);
  // The observer is called when a rectangle is drawn and again when it is removed, so 17
  // rectangles give 34 calls.
  ASSERT_EQ(seen.rects.size(), 2u * EXZOOM_RECT_COUNT);
  // Step i draws rectangle i, and from step 6 rectangle i - 6 again.
  std::vector<Rect> expected;
  std::vector<uint32_t> expected_times;
  for (int32_t i = 0; i < EXZOOM_RECT_STEPS; ++i) {
    if (i < EXZOOM_RECT_COUNT) expected_times.push_back(t0 + static_cast<uint32_t>(i) * EXZOOM_RECT_STEP_MS);
    // Steps 6 to 16 add two equal times, one for the new rectangle and one for the removal. Steps
    // 17 to 22 only remove.
    if (i >= 6) expected_times.push_back(t0 + static_cast<uint32_t>(i) * EXZOOM_RECT_STEP_MS);
  }
  EXPECT_EQ(seen.times, expected_times);
  PRect client{};
  ASSERT_TRUE(pwin_get_client_rect(sim_get_window(), &client));
  const PPoint origin = pwin_client_to_screen(sim_get_window(), PPoint{0, 0});
  const Rect& first = seen.rects[0];
  // The observer gets screen coordinates, so the client point (100, 80) is shifted by the window's
  // origin.
  EXPECT_EQ(first.left, origin.x + 100);
  EXPECT_EQ(first.top, origin.y + 80);
  // Rectangle 16 is drawn first at step 16, after 16 new ones and 10 taken off.
  const Rect& last = seen.rects[16 + 10];
  // The zoom ends on the whole client area.
  EXPECT_EQ(last.left, origin.x + client.left);
  EXPECT_EQ(last.right, origin.x + client.right);
  EXPECT_EQ(last.bottom, origin.y + client.bottom);
  EXPECT_EQ(pixels(&width, &height), before) << "every rectangle is removed";
}

}  // namespace
