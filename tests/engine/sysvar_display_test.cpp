// The system variables of displays and motion in a running piece: a ball
// that a two-second motion carries across the window, a bead placed on a
// path and a dot placed in an area, each variable read through a compiled
// expression at a chosen moment (halfway through the motion, after it, while
// the learner drags), and the readers of a display evaluated again when the
// display moves, starts or ends a motion, or changes its layer.
//
// The builder cannot set a Motion icon's moved object and fixed point yet:
// the fixture writes that property itself with the model's own property
// call (ndgroup_set_prop), as the engine reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/ndgroup.h"
#include "core/ndworld.h"
#include "core/nodeattr.h"
#include "core/nodeprop.h"
#include "engine/exanim.h"
#include "engine/exkernel.h"
#include "engine/exobj.h"
#include "engine/exvar.h"
#include "graphics/curve.h"
#include "platform/pmsg.h"
#include "script/sysvar.h"
#include "tests/engine/harness.h"
#include "tests/engine/sysvar_probe_util.h"

namespace {

using sysvarprobe::number_row;
using ProbeRow = sysvarprobe::Row;

// Every variable of the group, at the moment its value is known. The ball
// (40 x 40, first at (20, 120)) goes to the top-left (420, 120) in two
// seconds on layer 5, and has layer 3 of its own; the bead sits halfway
// along a path scaled 0 ... 100; the dot sits at a quarter across and half
// down an area scaled 0 ... 100 both ways.
const std::vector<ProbeRow> kSysvarDisplayRows = {
    number_row("DisplayX@\"Ball\"", "halfway", 240),
    number_row("DisplayY@\"Ball\"", "halfway", 140),
    number_row("DisplayLeft@\"Ball\"", "halfway", 220),
    number_row("DisplayTop@\"Ball\"", "halfway", 120),
    number_row("DisplayWidth@\"Ball\"", "halfway", 40),
    number_row("DisplayHeight@\"Ball\"", "halfway", 40),
    number_row("Moving@\"Ball\"", "halfway", 1),
    number_row("Animating@\"Ball\"", "halfway", 1),
    number_row("Dragging@\"Ball\"", "halfway", 0),
    number_row("Layer@\"Ball\"", "halfway", 5),
    number_row("Movable@\"Ball\"", "halfway", 1),
    number_row("PathPosition@\"Bead\"", "halfway", 50),
    number_row("DisplayX@\"Bead\"", "halfway", 200),
    number_row("DisplayY@\"Bead\"", "halfway", 300),
    number_row("PositionX@\"Dot\"", "halfway", 25),
    number_row("PositionY@\"Dot\"", "halfway", 50),
    number_row("Movable@\"Bead\"", "halfway", 0),
    number_row("Layer@\"Move\"", "halfway", -1),  // a Motion icon shows nothing
    number_row("DisplayX@\"Move\"", "halfway", 0),
    number_row("Moving@\"Bead\"", "halfway", 0),

    number_row("DisplayX@\"Ball\"", "ended", 440),
    number_row("DisplayLeft@\"Ball\"", "ended", 420),
    number_row("Moving@\"Ball\"", "ended", 0),
    number_row("Animating@\"Ball\"", "ended", 0),
    number_row("Layer@\"Ball\"", "ended", 3),

    number_row("Dragging@\"Ball\"", "dragging", 1),
    number_row("Moving@\"Ball\"", "dragging", 1),
    number_row("Animating@\"Ball\"", "dragging", 0),
    number_row("DisplayX@\"Ball\"", "dragging", 450),
    number_row("DisplayY@\"Ball\"", "dragging", 150),
    number_row("DisplayTop@\"Ball\"", "dragging", 130),

    number_row("Dragging@\"Ball\"", "dropped", 0),
    number_row("Moving@\"Ball\"", "dropped", 0),
    number_row("DisplayLeft@\"Ball\"", "dropped", 430),
};

class SysvarDisplayTest : public harness::EngineHarness {
 protected:
  void TearDown() override {
    sysvarprobe::Probe::forget();
    EngineHarness::TearDown();
  }

  void expression(NodeId icon, uint16_t tag, const char* source) {
    ASSERT_TRUE(piecebld_set_expression(icon, tag, source, 0)) << source << ": " << piecebld_last_error();
  }
  NodeId shape(NodeId map, const char* title, const Rect& rect) {
    const NodeId icon = piecebld_add(map, NODE_DISPLAY, title);
    EXPECT_NE(icon, 0u) << title;
    PiecebldGraphics g{};
    EXPECT_TRUE(piecebld_graphics_begin(&g, icon));
    EXPECT_TRUE(piecebld_rect(&g, rect));
    EXPECT_TRUE(piecebld_graphics_end(&g));
    return icon;
  }
  // A Motion icon moving the object; the moved object and the fixed point
  // (property 12: index, role, x, y) are written with the model's call.
  NodeId motion(NodeId map, const char* title, NodeId moved, int32_t type, const char* rate, int32_t concurrency,
                Point fixed = {0, 0}) {
    const NodeId icon = piecebld_add(map, NODE_MOTION, title);
    EXPECT_NE(icon, 0u) << title;
    const int16_t object[4] = {static_cast<int16_t>(ndworld_node_index(moved)), 0, static_cast<int16_t>(fixed.x),
                               static_cast<int16_t>(fixed.y)};
    EXPECT_EQ(ndgroup_set_prop(icon, NODE_PROP_MOTION_OBJECT, object, sizeof object), 0);
    EXPECT_TRUE(piecebld_set_option(icon, NODE_ATTR_MOTION_KIND, type));
    EXPECT_TRUE(piecebld_set_option(icon, NODE_ATTR_MOTION_CONCURRENCY, concurrency));
    expression(icon, NODE_PROP_MOTION_RATE, rate);
    return icon;
  }

  // The fixture piece; every row's expression goes into the probe.
  void build() {
    const NodeId map = piecebld_add(root_, NODE_MAP, "Lesson");
    ASSERT_NE(map, 0u);
    ball_ = shape(map, "Ball", Rect{20, 120, 60, 160});
    ASSERT_TRUE(piecebld_set_option(ball_, NODE_ATTR_MOVABLE, 1));
    expression(ball_, NODE_PROP_LAYER, "3");
    bead_ = shape(map, "Bead", Rect{0, 0, 20, 20});
    const NodeId dot = shape(map, "Dot", Rect{0, 0, 20, 20});

    const NodeId slide = motion(map, "Slide", bead_, EXANIM_PATH_TO_POINT, "0", EXANIM_WAIT);
    const std::vector<uint8_t> path = harness::motion_path({{100, 300}, {300, 300}});
    ASSERT_EQ(ndgroup_set_prop(slide, NODE_PROP_MOTION_PATH, path.data(), static_cast<uint32_t>(path.size())), 0);
    expression(slide, NODE_PROP_MOTION_BASE_X, "0");
    expression(slide, NODE_PROP_MOTION_VALUE_X, "50");
    expression(slide, NODE_PROP_MOTION_END_X, "100");

    const NodeId place = motion(map, "Place", dot, EXANIM_TO_GRID, "0", EXANIM_WAIT);
    const int16_t area[4] = {100, 100, 300, 200};
    ASSERT_EQ(ndgroup_set_prop(place, NODE_PROP_MOTION_AREA, area, sizeof area), 0);
    expression(place, NODE_PROP_MOTION_BASE_X, "0");
    expression(place, NODE_PROP_MOTION_VALUE_X, "25");
    expression(place, NODE_PROP_MOTION_END_X, "100");
    expression(place, NODE_PROP_MOTION_BASE_Y, "0");
    expression(place, NODE_PROP_MOTION_VALUE_Y, "50");
    expression(place, NODE_PROP_MOTION_END_Y, "100");

    const NodeId move = motion(map, "Move", ball_, EXANIM_TO_POINT, "2", EXANIM_CONCURRENT, {420, 120});
    expression(move, NODE_PROP_MOTION_LAYER, "5");
    const NodeId hold = piecebld_add(map, NODE_WAIT, "Hold");
    ASSERT_TRUE(piecebld_set_option(hold, NODE_ATTR_WAIT_FOR_KEY, 1));
    probe_icon_ = piecebld_add(map, NODE_CALC, "Probe");
    ASSERT_NE(probe_icon_, 0u);
    for (const ProbeRow& row : kSysvarDisplayRows) probe_.add(probe_icon_, row.source);
  }

  NodeId ball_ = 0;
  NodeId bead_ = 0;
  NodeId probe_icon_ = 0;
  sysvarprobe::Probe probe_;
};

TEST_F(SysvarDisplayTest, EveryVariableOfDisplaysAndMotionAnswersTheDisplaysState) {
  build();
  play();
  start();
  run_until_idle();
  ASSERT_EQ(exkernel_state(), EXKERNEL_WAITING) << "the run waits at Hold while the ball moves";
  advance(1000);
  sysvarprobe::check_moment(probe_, kSysvarDisplayRows, "halfway");
  advance(1100);
  run_until_idle();
  sysvarprobe::check_moment(probe_, kSysvarDisplayRows, "ended");
  // The learner drags the ball (movable) 10 pixels right and down.
  headless_mouse(&run_, MSG_LBUTTONDOWN, 440, 140);
  headless_mouse(&run_, MSG_MOUSEMOVE, 450, 150);
  sysvarprobe::check_moment(probe_, kSysvarDisplayRows, "dragging");
  headless_mouse(&run_, MSG_LBUTTONUP, 450, 150);
  sysvarprobe::check_moment(probe_, kSysvarDisplayRows, "dropped");
}

TEST_F(SysvarDisplayTest, AssigningMovableLetsTheLearnerDragTheDisplay) {
  build();
  play();
  start();
  run_until_idle();
  const VarId movable = sysvar_lookup_name("Movable");
  const VarId dragging = sysvar_lookup_name("Dragging");
  ASSERT_NE(movable, 0);
  ASSERT_NE(dragging, 0);
  // Without Movable a press and move on the bead is the author's
  // repositioning, which is no drag of the learner's.
  const int32_t values[] = {0, 1, 0};
  for (const int32_t value : values) {
    SCOPED_TRACE("Movable := " + std::to_string(value));
    ScriptValue assigned;
    eval_make_integer(value, &assigned);
    exvar_set_variable_value(probe_icon_, movable, bead_, &assigned);
    ScriptValue read{};
    exvar_get_variable_value(probe_icon_, movable, bead_, &read);
    EXPECT_EQ(read.u.integer, value);
    Point centre{};
    exobj_get_object_centre(bead_, EXOBJ_ROLE_DISPLAY, &centre);
    headless_mouse(&run_, MSG_LBUTTONDOWN, centre.x, centre.y);
    headless_mouse(&run_, MSG_MOUSEMOVE, centre.x + 10, centre.y);
    exvar_get_variable_value(probe_icon_, dragging, bead_, &read);
    EXPECT_EQ(read.u.integer, value) << "the learner drags the bead";
    headless_mouse(&run_, MSG_LBUTTONUP, centre.x + 10, centre.y);
  }
}

TEST_F(SysvarDisplayTest, ReadersOfADisplayAreEvaluatedAgainWhenItMovesOrChangesLayer) {
  build();
  play();
  start();
  for (const char* source : {"DisplayX@\"Ball\"", "Moving@\"Ball\"", "Layer@\"Ball\"", "PathPosition@\"Bead\""}) {
    probe_.watch(source);
  }
  run_until_idle();
  advance(1000);
  advance(1100);
  run_until_idle();
  auto numbers = [&](const char* source) {
    std::vector<double> out;
    for (const sysvarprobe::Answer& a : probe_.values_of(source)) out.push_back(a.number);
    return out;
  };
  const std::vector<double> xs = numbers("DisplayX@\"Ball\"");
  ASSERT_GE(xs.size(), 3u) << "shown, moving, ended";
  EXPECT_EQ(xs.front(), 40) << "the ball shown at its place";
  EXPECT_EQ(xs.back(), 440) << "the ball where the motion ended";
  EXPECT_EQ(numbers("Moving@\"Ball\""), (std::vector<double>{1, 0})) << "the motion started and ended";
  const std::vector<double> layers = numbers("Layer@\"Ball\"");
  ASSERT_FALSE(layers.empty());
  EXPECT_EQ(layers.back(), 3) << "back on its own layer";
  EXPECT_NE(std::find(layers.begin(), layers.end(), 5.0), layers.end()) << "the motion's layer";
  EXPECT_EQ(numbers("PathPosition@\"Bead\"").back(), 50);
}

}  // namespace
