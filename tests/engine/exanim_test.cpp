// Object motion: Motion icons of every kind, timed and instant, their
// durations, moves over a time, dragging along a path, and the motion data
// an object saves with the presentation.
#include "engine/exanim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

#include "core/ndgroup.h"
#include "core/ndworld.h"
#include "core/nodeprop.h"
#include "engine/exdisp.h"
#include "engine/exkernel.h"
#include "engine/exmotion.h"
#include "engine/exobj.h"
#include "engine/extask.h"
#include "engine/extrig.h"
#include "engine/exvar.h"
#include "graphics/dmlist.h"
#include "script/sysvar.h"
#include "tests/engine/harness.h"

namespace {

// Fixture for the motion tests. A test adds its icons under one map, calls run(), then steps time
// with advance() and compares object centres with worked-out positions. Icons run in the order
// they were added, so a Display icon comes before the Motion icon that moves its object.
class ExanimTest : public harness::EngineHarness {
 protected:
  // The base set-up comes first because root_ is used as the parent of the map right after it.
  void SetUp() override {
    EngineHarness::SetUp();
    map_ = piecebld_add(root_, NODE_MAP, "Lesson");
    ASSERT_NE(map_, 0u);
  }
  // A Display icon with a 20 x 20 square whose centre starts at (10, 10).
  NodeId ball(const char* title) {
    // This helper and motion() return a value, so they check with EXPECT: the fatal ASSERT macros
    // of GoogleTest compile only in functions returning void.
    const NodeId icon = piecebld_add(map_, NODE_DISPLAY, title);
    EXPECT_NE(icon, 0u);
    PiecebldGraphics g{};
    EXPECT_TRUE(piecebld_graphics_begin(&g, icon));
    EXPECT_TRUE(piecebld_rect(&g, Rect{0, 0, 20, 20}));
    EXPECT_TRUE(piecebld_graphics_end(&g));
    return icon;
  }
  // A Motion icon of the type moving the object; rate "0" places at once.
  NodeId motion(NodeId moved, int32_t type, const char* rate, int32_t concurrency = EXANIM_WAIT,
                Point fixed = {0, 0}) {
    const NodeId icon = piecebld_add(map_, NODE_MOTION, "Move");
    EXPECT_NE(icon, 0u);
    // The moved object is stored by its node index, followed by 0 and the fixed point. All four
    // values are narrowed to 16 bits, so points passed in must fit that range.
    const int16_t object[4] = {static_cast<int16_t>(ndworld_node_index(moved)), 0, static_cast<int16_t>(fixed.x),
                               static_cast<int16_t>(fixed.y)};
    EXPECT_EQ(ndgroup_set_prop(icon, NODE_PROP_MOTION_OBJECT, object, sizeof object), 0);
    EXPECT_TRUE(piecebld_set_option(icon, NODE_ATTR_MOTION_KIND, type));
    EXPECT_TRUE(piecebld_set_option(icon, NODE_ATTR_MOTION_CONCURRENCY, concurrency));
    expression(icon, NODE_PROP_MOTION_RATE, rate);
    return icon;
  }
  // A fatal failure here leaves only this helper, not the test that called it; the same holds for
  // line(), expression() and run().
  void path(NodeId icon, std::initializer_list<Point> points) {
    const std::vector<uint8_t> bytes = harness::motion_path(points);
    ASSERT_EQ(ndgroup_set_prop(icon, NODE_PROP_MOTION_PATH, bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
  }
  // The same area property serves two kinds of motion: the two ends of the line for EXANIM_TO_LINE
  // and two opposite corners for EXANIM_TO_GRID.
  void line(NodeId icon, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    const int16_t area[4] = {x1, y1, x2, y2};
    ASSERT_EQ(ndgroup_set_prop(icon, NODE_PROP_MOTION_AREA, area, sizeof area), 0);
  }
  // The source is an expression, not just a number, so a test can pass a variable name such as
  // "Rate" and change the value later. A source that is refused is reported with the builder's own
  // error.
  void expression(NodeId icon, uint16_t tag, const char* source) {
    ASSERT_TRUE(piecebld_set_expression(icon, tag, source, 0)) << source << ": " << piecebld_last_error();
  }
  // Sets the X scale only. The place is the fraction (value - base) / (end - base), so 60 on a
  // scale from 10 to 110 is one half. Grid motions need the three Y expressions set as well.
  void range(NodeId icon, const char* base, const char* value, const char* end) {
    expression(icon, NODE_PROP_MOTION_BASE_X, base);
    expression(icon, NODE_PROP_MOTION_VALUE_X, value);
    expression(icon, NODE_PROP_MOTION_END_X, end);
  }
  static Point centre(NodeId icon) {
    // Starting from (-1, -1) gives the point a defined value even if the call does not fill it in.
    Point c{-1, -1};
    exobj_get_object_centre(icon, EXOBJ_ROLE_DISPLAY, &c);
    return c;
  }
  // Everything the piece needs must be built before this call. On return the flow has either
  // reached its end or is held up, for example by a Wait Until Done motion, and the clock is moved
  // on by advance().
  void run() {
    play();
    start();
    run_until_idle();
  }

  NodeId map_ = 0;
};

TEST_F(ExanimTest, ATimeMotionCoversAnyPathInItsTime) {
  // Two seconds for 1000 pixels (Concurrent) and for 100 (Wait Until Done).
  const NodeId far = ball("Far");
  const NodeId near = ball("Near");
  // The first motion must be Concurrent: the flow then goes straight on to the second one, and
  // both objects travel during the same two seconds.
  const NodeId first = motion(far, EXANIM_PATH_TO_END, "2", EXANIM_CONCURRENT);
  path(first, {{100, 100}, {1100, 100}});
  const NodeId second = motion(near, EXANIM_PATH_TO_END, "2");
  path(second, {{100, 300}, {200, 300}});
  run();
  EXPECT_EQ(exkernel_state(), EXKERNEL_WAITING) << "Wait Until Done";
  advance(1000);
  // Half of the two seconds covers half of each path: 100 + 500 = 600 and 100 + 50 = 150. The
  // wider tolerance suits the faster object, which covers 0.5 pixels a millisecond against 0.05.
  EXPECT_NEAR(centre(far).x, 600, 25);
  EXPECT_NEAR(centre(near).x, 150, 3);
  // This brings the total to 2100 ms, just past the duration, so the objects must stand exactly on
  // the last points and no tolerance is needed.
  advance(1100);
  EXPECT_EQ(centre(far).x, 1100);
  EXPECT_EQ(centre(near).x, 200);
  EXPECT_EQ(centre(near).y, 300);
  run_until_idle();
  EXPECT_EQ(exkernel_state(), EXKERNEL_END) << "the wait ended with the motion";
  MotionSettings settings{};
  ASSERT_EQ(exanim_get_settings(near, EXOBJ_ROLE_DISPLAY, &settings), 1);
  EXPECT_EQ(settings.placing_icon, second);
  EXPECT_EQ(settings.position, FIXED_ONE);
  EXPECT_EQ(extask_exists(EXTASK_MOTION, 0, 0), 0) << "the task ends when nothing moves";
}

TEST_F(ExanimTest, ErasingAnObjectThatIsWaitedForEndsTheWait) {
  const NodeId moved = ball("Ball");
  // Five seconds is far longer than the 200 ms this test lets pass, so the wait can only end
  // through the erase and not because the motion has arrived.
  const NodeId icon = motion(moved, EXANIM_PATH_TO_END, "5");
  path(icon, {{100, 100}, {400, 100}});
  run();
  ASSERT_EQ(exkernel_state(), EXKERNEL_WAITING);
  advance(100);
  exobj_erase_object(moved, EXOBJ_ROLE_DISPLAY);
  advance(100);
  run_until_idle();
  EXPECT_EQ(exkernel_state(), EXKERNEL_END);
}

TEST_F(ExanimTest, ASpeedOfOneCovers72PixelsASecond) {
  const NodeId moved = ball("Ball");
  const NodeId icon = motion(moved, EXANIM_PATH_TO_END, "1", EXANIM_CONCURRENT);
  ASSERT_TRUE(piecebld_set_option(icon, NODE_ATTR_MOTION_RATE_IS_SPEED, 1));
  // The path is 144 pixels long, which at 72 pixels a second gives 2000 ms. After one second the
  // object is 72 pixels along, at x = 172.
  path(icon, {{100, 100}, {244, 100}});
  run();
  MotionRecord record{};
  ASSERT_EQ(exanim_get_motion(moved, EXOBJ_ROLE_DISPLAY, &record), 1);
  EXPECT_EQ(record.duration, 2000);
  EXPECT_EQ(exkernel_state(), EXKERNEL_END) << "Concurrent: the piece goes on";
  advance(1000);
  EXPECT_NEAR(centre(moved).x, 172, 2);
}

TEST_F(ExanimTest, PathToPointStopsAtTheFractionOfTheLengthNotOfThePoints) {
  const NodeId moved = ball("Ball");
  const NodeId icon = motion(moved, EXANIM_PATH_TO_POINT, "0");
  // Lengths 20 and 300: half the length lies at x = 260, the middle point at 120.
  path(icon, {{100, 100}, {120, 100}, {420, 100}});
  // The value is half of the range, so 160 of the 320 pixels are covered: 20 on the first segment
  // and 140 on the second, which gives 120 + 140 = 260.
  range(icon, "0", "50", "100");
  run();
  EXPECT_EQ(centre(moved).x, 260);
  EXPECT_EQ(centre(moved).y, 100);
  MotionSettings settings{};
  ASSERT_EQ(exanim_get_settings(moved, EXOBJ_ROLE_DISPLAY, &settings), 1);
  EXPECT_EQ(settings.position, FIXED_ONE / 2);
  EXPECT_EQ(settings.end_x, 100.0);
}

TEST_F(ExanimTest, DirectToLineBeyondItsEndFollowsTheLineOption) {
  struct Case {
    int32_t option;
    int32_t x;
  };
  // The line runs from x = 100 to 300; the value is 1.25 of the range.
  const Case cases[] = {{EXANIM_LOOP, 150}, {EXANIM_STOP_AT_ENDS, 300}, {EXANIM_GO_PAST_ENDS, 350}};
  std::vector<NodeId> balls;
  // One ball and one motion are built for each option, and balls keeps the order of cases so that
  // the same index finds both after the single run.
  for (const Case& c : cases) {
    const NodeId moved = ball("Ball");
    const NodeId icon = motion(moved, EXANIM_TO_LINE, "0");
    ASSERT_TRUE(piecebld_set_option(icon, NODE_ATTR_MOTION_END, c.option));
    line(icon, 100, 200, 300, 200);
    range(icon, "0", "125", "100");
    balls.push_back(moved);
  }
  run();
  for (size_t i = 0; i < balls.size(); ++i) {
    EXPECT_EQ(centre(balls[i]).x, cases[i].x) << "option " << cases[i].option;
    EXPECT_EQ(centre(balls[i]).y, 200);
  }
}

TEST_F(ExanimTest, APerpetualGridMotionFollowsItsValues) {
  const VarId across = piecebld_define_variable(1, "Across");
  ASSERT_NE(across, 0);
  const NodeId moved = ball("Ball");
  const NodeId icon = motion(moved, EXANIM_TO_GRID, "0", EXANIM_PERPETUAL);
  line(icon, 100, 100, 300, 300);
  range(icon, "0", "Across", "100");
  expression(icon, NODE_PROP_MOTION_BASE_Y, "0");
  expression(icon, NODE_PROP_MOTION_VALUE_Y, "25");
  expression(icon, NODE_PROP_MOTION_END_Y, "100");
  run();
  // Across has not been given a value yet and counts as 0, which is the left edge. Y is fixed at a
  // quarter of its range: 100 + 50 = 150.
  EXPECT_EQ(centre(moved).x, 100);
  EXPECT_EQ(centre(moved).y, 150);
  struct Case {
    int32_t value;
    int32_t x;
  };
  // Stop at Ends: beyond the range the object stays at the area's edge.
  const Case cases[] = {{50, 200}, {100, 300}, {250, 300}, {-7, 100}, {INT32_MAX, 300}, {10, 120}};
  for (const Case& c : cases) {
    ASSERT_EQ(exvar_set_integer(root_, across, 0, c.value), 0);
    // Setting the variable does not move the object within this test by itself; the pass lets the
    // perpetual motion evaluate its expressions again. A value of 10 then gives 100 + 0.10 * 200 =
    // 120.
    extrig_run_pass();
    EXPECT_EQ(centre(moved).x, c.x) << c.value;
    EXPECT_EQ(centre(moved).y, 150) << c.value;
  }
  EXPECT_EQ(extask_exists(EXTASK_MOTION, 0, 0), 0) << "a rate of 0 moves at once";
}

// The position variables turn the object's place back into values on the
// scales its Motion icon placed it with: along the path (PathPosition) and
// across and down the area (PositionX, PositionY).
TEST_F(ExanimTest, ThePositionVariablesReadThePlaceOnTheMotionsScales) {
  const NodeId on_path = ball("On path");
  const NodeId along = motion(on_path, EXANIM_PATH_TO_POINT, "0");
  path(along, {{100, 100}, {120, 100}, {420, 100}});
  // The base is not 0 here, so reading the position back must add it: (60 - 10) / 100 is half the
  // path, and 10 + 0.5 * 100 gives 60 again.
  range(along, "10", "60", "110");
  const NodeId in_area = ball("In area");
  const NodeId across = motion(in_area, EXANIM_TO_GRID, "0");
  line(across, 100, 100, 300, 300);
  range(across, "0", "50", "100");
  // The Y scale runs downwards from 200 to 0. The value 100 still lies half way, so the conversion
  // back has to cope with an end below its base.
  expression(across, NODE_PROP_MOTION_BASE_Y, "200");
  expression(across, NODE_PROP_MOTION_VALUE_Y, "100");
  expression(across, NODE_PROP_MOTION_END_Y, "0");
  const NodeId unmoved = ball("Still");
  run();
  struct Case {
    NodeId icon;
    int16_t variable;
    double value;
  } const cases[] = {
      {on_path, EXMOTION_VAR_PATH_POSITION, 60.0},
      {in_area, EXMOTION_VAR_POSITION_X, 50.0},
      {in_area, EXMOTION_VAR_POSITION_Y, 100.0},
      {unmoved, EXMOTION_VAR_POSITION_X, 0.0},  // no area and no range
  };
  // Each variable is read twice, directly from the motion code and through the system variable
  // table, so that a wrong entry in the table shows up too. Each value read is freed by the test.
  for (const Case& c : cases) {
    ScriptValue value{};
    ASSERT_EQ(exmotion_get_variable(c.variable, c.icon, &value), 1) << c.variable;
    ASSERT_EQ(value.type, EVAL_TYPE_REAL) << c.variable;
    EXPECT_NEAR(value.u.real, c.value, 0.01) << c.variable;
    eval_free_value(&value);
    ScriptValue read{};
    sysvar_get_value(root_, static_cast<VarId>(c.variable), c.icon, &read);
    EXPECT_NEAR(read.u.real, c.value, 0.01) << "through the system variable " << c.variable;
    eval_free_value(&read);
  }
  ScriptValue other{};
  EXPECT_EQ(exmotion_get_variable(8196, on_path, &other), 0) << "Precision is not the motion's";
}

TEST_F(ExanimTest, ANewRateKeepsThePlaceAndGoesOnAtIt) {
  const VarId rate = piecebld_define_variable(1, "Rate");
  ASSERT_NE(rate, 0);
  // The Calc icon is added before the Motion icon so that Rate is already 2 when the motion works
  // out its first duration.
  const NodeId set = piecebld_add(map_, NODE_CALC, "Set");
  ASSERT_TRUE(piecebld_set_calc(set, "Rate := 2"));
  const NodeId moved = ball("Ball");
  const NodeId icon = motion(moved, EXANIM_PATH_TO_END, "Rate", EXANIM_PERPETUAL);
  path(icon, {{100, 100}, {500, 100}});
  run();
  advance(1000);
  // One of two seconds has passed, so the object is half way along the 400 pixels, at x = 300.
  EXPECT_NEAR(centre(moved).x, 300, 5);
  ASSERT_EQ(exvar_set_integer(root_, rate, 0, 4), 0);
  extrig_run_pass();
  MotionRecord record{};
  ASSERT_EQ(exanim_get_motion(moved, EXOBJ_ROLE_DISPLAY, &record), 1);
  EXPECT_EQ(record.duration, 4000);
  // Half of the old duration must become half of the new one, 1000 of 2000 ms to 2000 of 4000 ms.
  // With the elapsed time left at 1000 the object would jump back to a quarter of the path, x =
  // 200.
  EXPECT_NEAR(clk_stopwatch_elapsed(&record.watch), 2000, 20) << "the elapsed time is scaled with the duration";
  advance(1000);
  EXPECT_NEAR(centre(moved).x, 400, 5) << "half the old speed from where it was";
}

TEST_F(ExanimTest, DurationZeroPlacesAtOnceWithoutATask) {
  const NodeId moved = ball("Ball");
  // The motion is Wait Until Done on purpose: with a duration of 0 there is nothing to wait for,
  // and the flow must still reach its end.
  motion(moved, EXANIM_TO_POINT, "0", EXANIM_WAIT, {200, 150});
  run();
  EXPECT_EQ(centre(moved).x, 210) << "the fixed point is the top-left corner";
  EXPECT_EQ(centre(moved).y, 160);
  EXPECT_EQ(extask_exists(EXTASK_MOTION, 0, 0), 0);
  EXPECT_EQ(exkernel_state(), EXKERNEL_END);
}

// With speed 0 the rate is a time in seconds. With speed 1 it is in units of 72 pixels a second,
// and the distance is the length times the part between start and target, in either direction:
// half of 144 pixels takes 1000 ms. Negative or NaN rates and negative lengths give 0, and results
// too large are held at INT32_MAX.
TEST_F(ExanimTest, DurationsAreHeldWithinTheirRange) {
  struct Case {
    double rate;
    int32_t speed;
    Fixed start, target;
    int32_t length;
    int32_t ms;
  };
  // NaN compares false with everything, so a plain test for a rate below zero would let it
  // through; it has to give 0 like a negative rate.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {2.0, 0, 0, FIXED_ONE, 10, 2000},          {-1.0, 0, 0, FIXED_ONE, 10, 0},
      {-1.0, 1, 0, FIXED_ONE, 720, 0},           {nan, 1, 0, FIXED_ONE, 720, 0},
      {1.0, 1, 0, FIXED_ONE, 72, 1000},          {1.0, 1, FIXED_ONE, 0, 144, 2000},
      {1.0, 1, 0, FIXED_ONE / 2, 144, 1000},     {1e300, 0, 0, FIXED_ONE, 1, INT32_MAX},
      {1e6, 1, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MAX}, {1.0, 1, 0, FIXED_ONE, -5, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(exanim_duration(c.rate, c.speed, c.start, c.target, c.length), c.ms)
        << c.rate << " " << c.speed << " " << c.length;
  }
}

TEST_F(ExanimTest, AMoveOverATimeEndsAtThePointAndAMoveAtOnceEndsIt) {
  const NodeId moved = ball("Ball");
  run();
  // The target is given for the centre, not for the top-left corner: the centre goes from x = 10
  // to 110 and is near 60 after half of the 500 ms.
  exanim_move_object_to(moved, EXOBJ_ROLE_DISPLAY, 110, 10, 500);
  EXPECT_EQ(extask_exists(EXTASK_MOTION, 0, 0), 1);
  advance(250);
  EXPECT_NEAR(centre(moved).x, 60, 3);
  advance(300);
  EXPECT_EQ(centre(moved).x, 110);
  MotionRecord record{};
  EXPECT_EQ(exanim_get_motion(moved, EXOBJ_ROLE_DISPLAY, &record), 0) << "over";
  exanim_move_object_to(moved, EXOBJ_ROLE_DISPLAY, 400, 10, 1000);
  advance(100);
  exanim_move_object_to(moved, EXOBJ_ROLE_DISPLAY, 50, 50, 0);
  EXPECT_EQ(exanim_get_motion(moved, EXOBJ_ROLE_DISPLAY, &record), 0) << "ended by the move at once";
  // The replaced motion would still have time to run here. The object staying at (50, 50) shows
  // that it does not go on moving it towards x = 400.
  advance(1000);
  EXPECT_EQ(centre(moved).x, 50);
  EXPECT_EQ(centre(moved).y, 50);
}

TEST_F(ExanimTest, ADragLimitedToAPathKeepsTheCentreOnItAndStoresItsPosition) {
  const NodeId moved = ball("Ball");
  ASSERT_TRUE(piecebld_set_option(moved, NODE_ATTR_MOVABLE, EXMOTION_MOVABLE_CONSTRAINED));
  ASSERT_TRUE(piecebld_set_option(moved, NODE_ATTR_POSITIONING, EXDISP_ON_PATH));
  const std::vector<uint8_t> bytes = harness::motion_path({{100, 100}, {300, 100}});
  ASSERT_EQ(ndgroup_set_prop(moved, NODE_PROP_MOTION_PATH, bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
  expression(moved, NODE_PROP_MOTION_BASE_X, "0");
  expression(moved, NODE_PROP_MOTION_VALUE_X, "0");
  expression(moved, NODE_PROP_MOTION_END_X, "100");
  run();
  ASSERT_EQ(centre(moved).x, 100);
  // The drag starts with the mouse exactly on the centre, so there is no offset between them and
  // the wanted points can be read as wanted centres.
  exmotion_begin_drag(moved, EXOBJ_ROLE_DISPLAY, 100, 100, nullptr);
  // Each point is brought to the nearest place on the horizontal path: y is always 100 and x is
  // held between 100 and 300. The last point leaves the centre 50 of 200 pixels along, which is
  // the stored quarter.
  const Point wanted[] = {{200, 180}, {250, -40}, {900, 100}, {-900, 5}, {150, 100}};
  const int32_t expected[] = {200, 250, 300, 100, 150};
  for (size_t i = 0; i < 5; ++i) {
    exmotion_drag_to(wanted[i].x, wanted[i].y);
    EXPECT_EQ(centre(moved).x, expected[i]) << i;
    EXPECT_EQ(centre(moved).y, 100) << i;
  }
  exmotion_end_drag();
  MotionSettings settings{};
  ASSERT_EQ(exanim_get_settings(moved, EXOBJ_ROLE_DISPLAY, &settings), 1);
  EXPECT_NEAR(settings.position, FIXED_ONE / 4, 64);
}

TEST_F(ExanimTest, ADragLimitedToAnAreaKeepsTheCentreInIt) {
  const NodeId moved = ball("Ball");
  ASSERT_TRUE(piecebld_set_option(moved, NODE_ATTR_MOVABLE, EXMOTION_MOVABLE_CONSTRAINED));
  ASSERT_TRUE(piecebld_set_option(moved, NODE_ATTR_POSITIONING, EXDISP_IN_AREA));
  // Corners given the wrong way round still make the area.
  const int16_t area[4] = {300, 200, 100, 100};
  ASSERT_EQ(ndgroup_set_prop(moved, NODE_PROP_MOTION_AREA, area, sizeof area), 0);
  run();
  const Point start = centre(moved);
  // The mouse grabs the object 5 pixels right of and below its centre. That offset is kept during
  // the drag, so the mouse at 155 puts the centre at 150.
  exmotion_begin_drag(moved, EXOBJ_ROLE_DISPLAY, start.x + 5, start.y + 5, nullptr);
  struct Case {
    Point mouse;
    Point centre;
  };
  // The extreme mouse positions guard the arithmetic: INT32_MIN less the offset of 5 would wrap
  // round in 32 bits to a large positive number and put the centre at the right edge instead of at
  // 100.
  const Case cases[] = {{{155, 155}, {150, 150}}, {{-999, 5}, {100, 100}}, {{INT32_MAX, INT32_MAX}, {300, 200}},
                        {{INT32_MIN, 160}, {100, 155}}};
  for (const Case& c : cases) {
    exmotion_drag_to(c.mouse.x, c.mouse.y);
    EXPECT_EQ(centre(moved).x, c.centre.x) << c.mouse.x << ", " << c.mouse.y;
    EXPECT_EQ(centre(moved).y, c.centre.y) << c.mouse.x << ", " << c.mouse.y;
  }
  exmotion_end_drag();
  EXPECT_EQ(exmotion_dragging(nullptr, nullptr), 0);
}

// The saved data pieces, by key, as the presentation's saving collects them.
struct ExanimPieces {
  std::map<int32_t, std::vector<uint8_t>> by_key;
};

// Copies the bytes out while the block is locked, so the pieces do not depend on the block
// afterwards. The user pointer must be an ExanimPieces, set as the pointer of the message block.
MemHandle exanim_test_save(MemHandle block, int32_t key, void* user) {
  auto* pieces = static_cast<ExanimPieces*>(user);
  const auto* bytes = static_cast<const uint8_t*>(pmem_lock(block));
  pieces->by_key[key].assign(bytes, bytes + pmem_size(block));
  pmem_unlock(block);
  return 0;
}

// Hands back a new block holding a copy of the piece and does not free it. A key that was not
// saved gives 0, which is how the "piece missing" case reaches the loading code.
MemHandle exanim_test_load(MemHandle, int32_t key, void* user) {
  auto* pieces = static_cast<ExanimPieces*>(user);
  const auto found = pieces->by_key.find(key);
  if (found == pieces->by_key.end()) return 0;
  MemHandle block = pmem_alloc(found->second.size(), PMEM_MOVABLE);
  std::memcpy(pmem_lock(block), found->second.data(), found->second.size());
  pmem_unlock(block);
  return block;
}

TEST_F(ExanimTest, AMotionSavesItsPathAndARestoreChecksIt) {
  const NodeId moved = ball("Ball");
  run();
  // The move over a time gives the object a path of two points, its start and its target. The
  // motion must still be running when it is saved, as the path is freed once it ends.
  exanim_move_object_to(moved, EXOBJ_ROLE_DISPLAY, 300, 10, 1000);
  DisplayObject* object = exobj_find_object(moved, EXOBJ_ROLE_DISPLAY);
  ASSERT_NE(object, nullptr);
  ExanimPieces pieces;
  DisplayMessageBlock block{};
  block.save_callback = exanim_test_save;
  block.pointer = &pieces;
  exanim_transfer_motion(object, DM_SAVE, &block);
  ASSERT_EQ(pieces.by_key.count(EXANIM_KEY_MOTION_PATH), 1u);
  EXPECT_EQ(pieces.by_key[EXANIM_KEY_MOTION_PATH].size(), 2u * CURVE_POINT_SIZE);
  MotionRecord saved{};
  exanim_read_record(object, &saved);
  exanim_end_in_place(object);  // frees the path; the copy keeps its numbers

  struct Case {
    const char* damage;
    // Each function spoils the record, the pieces or neither. Lambdas without captures convert to
    // plain function pointers, so the cases can stay in a constant table.
    void (*spoil)(MotionRecord* record, ExanimPieces* pieces);
    bool good;
  };
  const Case cases[] = {
      {"none", [](MotionRecord*, ExanimPieces*) {}, true},
      {"negative duration", [](MotionRecord* r, ExanimPieces*) { r->duration = -1; }, false},
      {"loop flag 7", [](MotionRecord* r, ExanimPieces*) { r->loop = 7; }, false},
      {"more points than saved", [](MotionRecord* r, ExanimPieces*) { r->path.count = 3; }, false},
      {"piece missing", [](MotionRecord*, ExanimPieces* p) { p->by_key.clear(); }, false},
      {"piece cut short", [](MotionRecord*, ExanimPieces* p) { p->by_key[EXANIM_KEY_MOTION_PATH].resize(40); }, false},
  };
  for (const Case& c : cases) {
    // Fresh copies for each case keep the damage of one from reaching the next.
    MotionRecord record = saved;
    ExanimPieces given = pieces;
    c.spoil(&record, &given);
    record.path.points = 0x7777;  // a stored handle means nothing
    exanim_write_record(object, record);
    // The object is marked as moving before the load, so that finding it still after a refused
    // load is a real result and not just what was there before.
    exobj_tail(object)->motion_state = EXANIM_MOVING;
    DisplayMessageBlock load{};
    load.save_callback = exanim_test_load;
    load.pointer = &given;
    exanim_transfer_motion(object, DM_LOAD, &load);
    EXPECT_EQ(load.code, c.good ? 0 : 5000) << c.damage;
    MotionRecord loaded{};
    exanim_read_record(object, &loaded);
    if (c.good) {
      // The record is packed: its fields are read by value, not bound.
      const int32_t count = loaded.path.count;
      const int32_t length = loaded.path.total_length;
      const int32_t saved_length = saved.path.total_length;
      const uint32_t points = loaded.path.points;
      EXPECT_EQ(count, 2) << c.damage;
      EXPECT_EQ(length, saved_length) << c.damage;
      EXPECT_NE(points, 0x7777u);
      // Frees the path this load created before the next case writes over the record that holds
      // its handle.
      exanim_end_in_place(object);
    } else {
      const int32_t state = exobj_tail(object)->motion_state;
      EXPECT_EQ(state, EXANIM_STILL) << c.damage;
    }
  }
  dmlist_unlock(dispobj_presentation_list());
}

}  // namespace
