// Mouse input in a running piece. The author's repositioning of a display:
// a press that moves less than 5 pixels moves nothing, a drag moves the
// object with the mouse, stores its new place in the icon and is
// remembered for the author's undo, which puts the object back where the
// drag began. The learner's: clicks on nothing that the kernel's waiting
// icon takes, auto-highlighted click areas, cursor-in-area responses and
// dropping movable objects.
#include "engine/exclick.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/exdata.h"
#include "engine/exdisp.h"
#include "engine/exobj.h"
#include "engine/exvar.h"
#include "engine/exsim.h"
#include "graphics/sim.h"
#include "platform/pclock.h"
#include "tests/engine/harness.h"
#include "tests/engine/interaction_util.h"

namespace {

// Starts each test with a running piece that shows one filled display at 100, 100 to 200, 150, so
// the tests need only drag it and look at where it is.
class ExclickTest : public harness::EngineHarness {
 protected:
  // The base class has to be set up first, since the icon is added under its root_. Everything is
  // built before play(). A failed ASSERT here keeps the test body from running at all.
  void SetUp() override {
    EngineHarness::SetUp();
    icon_ = piecebld_add(root_, NODE_DISPLAY, "Dragged");
    PiecebldGraphics g{};
    ASSERT_TRUE(piecebld_graphics_begin(&g, icon_));
    ASSERT_TRUE(piecebld_rect(&g, Rect{100, 100, 200, 150}));
    ASSERT_TRUE(piecebld_graphics_end(&g));
    play();
    start();
    run_until_idle();
    ASSERT_TRUE(exobj_has_object(icon_, EXOBJ_ROLE_DISPLAY));
  }
  // Goes to the end point in two moves, the first half way. The undo test needs this middle step
  // to tell the start of a drag from its last step. The halves are whole numbers: 3 gives 1.
  void press_move_release(int32_t x, int32_t y, int32_t dx, int32_t dy) {
    headless_mouse(&run_, MSG_LBUTTONDOWN, x, y);
    headless_mouse(&run_, MSG_MOUSEMOVE, x + dx / 2, y + dy / 2);
    headless_mouse(&run_, MSG_MOUSEMOVE, x + dx, y + dy);
    headless_mouse(&run_, MSG_LBUTTONUP, x + dx, y + dy);
  }
  // A missing object fails the expectation and gives an empty rectangle.
  Rect bounds() {
    Rect r{};
    EXPECT_EQ(exobj_get_object_rect(icon_, EXOBJ_ROLE_DISPLAY, &r), 1);
    return r;
  }
  NodeId icon_ = 0;
};

}  // namespace

TEST_F(ExclickTest, ASmallPressMovesNothing) {
  press_move_release(150, 120, 3, 3);  // 18 squared pixels: below the drag's 25
  EXPECT_EQ(bounds().left, 100);
  // Beyond the display standing still, nothing may be written to the icon, and the press must be
  // over once the button is up.
  Point stored{};
  EXPECT_FALSE(exdisp_get_stored_position(icon_, &stored));
  EXPECT_EQ(exclick_is_idle(), 1);
}

// The drag of 30, 40 takes the corner from 100, 100 to 130, 140. Its first move, 15 and 20, is
// already 625 squared pixels, far beyond 25, so the display moves in two steps. Undoing only the
// last one would leave it at 115, 120.
TEST_F(ExclickTest, TheAuthorsDragMovesTheDisplayStoresItAndCanBeUndone) {
  press_move_release(150, 120, 30, 40);
  EXPECT_EQ(bounds().left, 130);
  EXPECT_EQ(bounds().top, 140);
  Point stored{};
  ASSERT_TRUE(exdisp_get_stored_position(icon_, &stored));
  EXPECT_EQ(stored.x, 130);
  EXPECT_EQ(stored.y, 140);
  EXPECT_EQ(exsim_moved_object_unchanged(), 1);
  exsim_undo_move();
  EXPECT_EQ(bounds().left, 100) << "back where the drag began, not at its last step";
  EXPECT_EQ(bounds().top, 100);
}

TEST_F(ExclickTest, ADisplayTheAuthorMayNotRepositionStays) {
  // The bit is cleared after the piece has started, so it must be looked at when the mouse is
  // pressed. The drag is the one from the test above; only the bit differs.
  exdata_clear_bits(icon_, EXDATA_REPOSITION);
  press_move_release(150, 120, 30, 40);
  EXPECT_EQ(bounds().left, 100);
}

namespace {

// Names passed to variable(): the first is set by any drop of a movable object, the second stays
// empty until the object is dropped in a target that accepts it.
constexpr int16_t kClickTestObjectMoved = 8327;
constexpr int16_t kClickTestObjectMatched = 8328;

class ExclickLearnerTest : public interactiontest::InteractionHarness {
 protected:
  void mouse(uint32_t message, int32_t x, int32_t y) { headless_mouse(&run_, message, x, y); }
  // The count is packed into a field of the icon's data word, so it is masked out before it is
  // shifted down; the other bits of the word do not disturb it.
  static int32_t times_matched(NodeId response) {
    return static_cast<int32_t>((exdata_get_word(response) & EXDATA_VISITS_MASK) >> EXDATA_VISITS_SHIFT);
  }
  // A variable that is not there and one whose text is empty both give "". The text is copied
  // before it is unlocked, and the value is freed last because the text belongs to it.
  static std::string variable(int16_t id) {
    ScriptValue value;
    if (!exvar_get_temporary(id, &value)) return "";
    std::string text = exvar_lock_value_text(&value);
    exvar_unlock_value_text(&value);
    eval_free_value(&value);
    return text;
  }
  // Takes a new picture of the whole window on each call, so it shows the state at that moment.
  // The result has 24 bits; a point beyond the right or bottom edge gives 0xFFFFFFFF, which no
  // real pixel can equal.
  uint32_t pixel(int32_t x, int32_t y) {
    int32_t width = 0, height = 0;
    const std::vector<uint32_t> all = pixels(&width, &height);
    if (x >= width || y >= height) return 0xFFFFFFFF;
    return all[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] & 0xFFFFFF;
  }
};

TEST_F(ExclickLearnerTest, APressOnNothingIsAClickOnlyWhenTheMouseStaysNearIt) {
  struct Case {
    int32_t dx;
    bool posted;
  };
  // The cancelled click has to be tried first: the one that is posted ends this wait, and the loop
  // could not use it again. The picture after it gives the run somewhere to go.
  wait_for_click(root_, "Wait");
  picture("After", Rect{10, 10, 20, 20});
  play_and_wait_at("Wait");
  // 25 squared pixels still clicks; 36 cancels the click.
  for (const Case c : {Case{6, false}, Case{5, true}}) {
    SCOPED_TRACE(c.dx);
    mouse(MSG_LBUTTONDOWN, 300, 300);
    mouse(MSG_MOUSEMOVE, 300 + c.dx, 300);
    mouse(MSG_LBUTTONUP, 300 + c.dx, 300);
    run_until_idle();
    EXPECT_EQ(exkernel_current_icon() == find("Wait"), !c.posted);
    EXPECT_EQ(exclick_is_idle(), 1);
  }
}

// One click is released inside the area and a second outside. The pixel is read straight after
// each mouse message, before the run goes on, because the highlight belongs to the mouse handling;
// the match is counted only after run_until_idle.
TEST_F(ExclickLearnerTest, AnAutoHighlightAreaStaysInvertedAtLeast150MsAndMatchesOnlyWhenReleasedInside) {
  const NodeId question = ask(root_, "Question");
  const NodeId spot = respond(question, "Spot", EXANSWER_CLICK_AREA);
  area(spot, Rect{50, 50, 150, 100});
  ASSERT_TRUE(piecebld_set_option(spot, NODE_ATTR_AUTO_HIGHLIGHT, 1));
  play_and_wait_at("Question");
  const uint32_t plain = pixel(100, 75);

  const uint32_t pressed_at = pclock_tick_ms();
  mouse(MSG_LBUTTONDOWN, 100, 75);
  // Inverting turns every colour bit over; the mask removes the top byte, which ~ sets and pixel()
  // never returns.
  EXPECT_EQ(pixel(100, 75), ~plain & 0xFFFFFF) << "inverted while pressed";
  mouse(MSG_LBUTTONUP, 100, 75);
  // No time is advanced by the test, so the release itself must not return before 150 ms have
  // passed since the press.
  EXPECT_GE(pclock_tick_ms() - pressed_at, 150u) << "a short click still shows the highlight";
  EXPECT_EQ(pixel(100, 75), plain);
  run_until_idle();
  EXPECT_EQ(times_matched(spot), 1);

  mouse(MSG_LBUTTONDOWN, 100, 75);
  mouse(MSG_MOUSEMOVE, 300, 300);
  EXPECT_EQ(pixel(100, 75), plain) << "restored when the mouse leaves the area";
  mouse(MSG_LBUTTONUP, 300, 300);
  run_until_idle();
  EXPECT_EQ(times_matched(spot), 1) << "released outside: no match";
}

// The areas overlap from 100 to 150 in both directions. Second never matches here, since First
// comes before it at each point where both could.
TEST_F(ExclickLearnerTest, OfTwoOverlappingCursorAreasTheFirstMatchesOnceUntilTheCursorLeaves) {
  const NodeId question = ask(root_, "Question");
  const NodeId first = respond(question, "First", EXANSWER_CLICK_AREA);
  const NodeId second = respond(question, "Second", EXANSWER_CLICK_AREA);
  area(first, Rect{50, 50, 150, 150});
  area(second, Rect{100, 100, 200, 200});
  for (NodeId r : {first, second}) ASSERT_TRUE(piecebld_set_option(r, NODE_ATTR_CURSOR_IN_AREA, 1));
  play_and_wait_at("Question");
  struct Step {
    int32_t x, y;
    int32_t first, second;  // times matched afterwards
  };
  // The first three points are all in the overlap and give one match between them: staying inside
  // does not count again. At 10, 10 the cursor is outside both, which lets the return to 120, 120
  // match a second time.
  const Step steps[] = {{120, 120, 1, 0}, {125, 125, 1, 0}, {140, 110, 1, 0}, {10, 10, 1, 0}, {120, 120, 2, 0}};
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << s.x << "," << s.y);
    mouse(MSG_MOUSEMOVE, s.x, s.y);
    run_until_idle();
    EXPECT_EQ(times_matched(first), s.first);
    EXPECT_EQ(times_matched(second), s.second);
  }
}

// Drops the same object twice, first on empty ground and then in its target. The second drag
// starts at 200, 200, where the first left the object, so it also shows that the object can be
// picked up at its new place.
TEST_F(ExclickLearnerTest, AMovableObjectDroppedOutsideEveryTargetIsMovedButMatchesNothing) {
  const NodeId piece = picture("Piece", Rect{100, 100, 150, 150});
  ASSERT_TRUE(piecebld_set_option(piece, NODE_ATTR_MOVABLE, 1));
  const NodeId question = ask(root_, "Question");
  const NodeId target = respond(question, "Target", EXANSWER_TARGET_AREA);
  area(target, Rect{300, 300, 400, 400});
  objects(target, EXANSWER_MOVABLE_OBJECTS, {{piece, EXOBJ_ROLE_DISPLAY}});
  play_and_wait_at("Question");

  mouse(MSG_LBUTTONDOWN, 125, 125);
  mouse(MSG_MOUSEMOVE, 160, 160);
  mouse(MSG_MOUSEMOVE, 200, 200);
  mouse(MSG_LBUTTONUP, 200, 200);
  run_until_idle();
  Rect now{};
  ASSERT_EQ(exobj_get_object_rect(piece, EXOBJ_ROLE_DISPLAY, &now), 1);
  // The press was at 125 and the release at 200, so the left edge moves by the same 75, from 100
  // to 175.
  EXPECT_EQ(now.left, 175) << "the object followed the point";
  EXPECT_EQ(variable(kClickTestObjectMoved), "Piece");
  EXPECT_EQ(variable(kClickTestObjectMatched), "");
  EXPECT_EQ(times_matched(target), 0);

  mouse(MSG_LBUTTONDOWN, 200, 200);
  mouse(MSG_MOUSEMOVE, 350, 350);
  mouse(MSG_LBUTTONUP, 350, 350);
  run_until_idle();
  EXPECT_EQ(times_matched(target), 1) << "dropped in the target";
  EXPECT_EQ(variable(kClickTestObjectMatched), "Piece");
}

}  // namespace
