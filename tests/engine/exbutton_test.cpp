// Push buttons of a running piece: their states from active-if, hold and
// re-arm, the checked toggle, the default button, placing fresh areas, and
// a golden image of a normal and a disabled button.
#include "engine/exbutton.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/ndgroup.h"
#include "core/ndworld.h"
#include "core/nodeprop.h"
#include "engine/exanim.h"
#include "engine/exdata.h"
#include "engine/hooks.h"
#include "engine/exobj.h"
#include "engine/exques.h"
#include "graphics/curve.h"
#include "graphics/dmlist.h"
#include "script/sysvar.h"
#include "script/eval.h"
#include "tests/engine/interaction_util.h"
#include "tests/graphics/golden_util.h"

namespace {

// Hexadecimal 20BB, the id at the end of the trigger text that the toggle test looks for in the
// trace. The number and that text have to change together.
constexpr VarId kChecked = 8379;

// A copy of the button's data, so that tests can compare it after the display list is unlocked.
// The defaults, with exists false and state -1, are what a button without an object gives.
struct Seen {
  bool exists = false;
  uint16_t flags = 0;
  int32_t state = -1;
  Rect rect{};
};

// Answers the defaults when the icon has no object in this role, and also when the object has no
// button data. Tests assert exists first where a missing button would otherwise look like a wrong
// state.
Seen seen(NodeId icon, int16_t role = EXOBJ_ROLE_RESPONSE) {
  Seen out;
  DisplayObject* object = exobj_find_object(icon, role);
  if (!object) return out;
  if (const ExbuttonData* data = exbutton_data(object)) {
    out = Seen{true, data->flags, data->state, data->rect};
  }
  // Reached whenever an object was found, with or without button data; the early return above
  // skips it. The fields are copied before this line because data points into the locked object.
  dmlist_unlock(dispobj_presentation_list());
  return out;
}

// Hands the message straight to the response's object instead of sending it through the window, so
// no hit test decides who gets it. The caller must choose a point inside the button itself. The
// answer is the object's own; the tests expect 1 for a press.
int32_t send_mouse(NodeId icon, uint32_t message, int32_t x, int32_t y) {
  DisplayMessageBlock block{};
  block.x = x;
  block.y = y;
  return exobj_send_object_message(icon, EXOBJ_ROLE_RESPONSE, message, &block);
}

class ExbuttonTest : public interactiontest::InteractionHarness {
 protected:
  // Builds a push button response before the piece plays. With dim false an inactive button is
  // hidden instead of drawn disabled. The option is checked with EXPECT because ASSERT cannot be
  // used in a function that returns a value.
  NodeId button(NodeId interaction, const char* title, const Rect& rect, bool dim = true) {
    const NodeId response = respond(interaction, title, EXANSWER_PUSH_BUTTON);
    area(response, rect);
    EXPECT_TRUE(piecebld_set_option(response, NODE_ATTR_BUTTON_DIM_WHEN_INACTIVE, dim ? 1 : 0));
    return response;
  }
};

// All three buttons get the state BUTTON_DISABLED; only the dim option decides whether they are
// hidden as well. The perpetual row shows that being perpetual does not keep an inactive button
// visible.
TEST_F(ExbuttonTest, InactiveButtonsDimOrHide) {
  struct Case {
    const char* title;
    bool dim;
    bool perpetual;
    bool hidden;
  };
  const Case cases[] = {
      {"dims", true, false, false},
      {"hides", false, false, true},
      {"perpetual hides", false, true, true},
  };
  const NodeId question = ask(root_, "Question");
  int32_t top = 10;
  for (const Case& c : cases) {
    const NodeId response = button(question, c.title, Rect{10, top, 90, top + 24}, c.dim);
    if (c.perpetual) perpetual(response);
    expression(response, NODE_PROP_ACTIVE_IF, "0");
    // Buttons are 24 high and 40 apart, so they stand at 10 to 34, 50 to 74 and 90 to 114 and
    // never overlap.
    top += 40;
  }
  play_and_wait_at("Question");
  for (const Case& c : cases) {
    const Seen s = seen(find(c.title));
    ASSERT_TRUE(s.exists) << c.title;
    EXPECT_EQ(s.state, BUTTON_DISABLED) << c.title;
    EXPECT_EQ((s.flags & EXBUTTON_HIDDEN) != 0, c.hidden) << c.title;
    EXPECT_EQ(exbutton_is_enabled(find(c.title), EXOBJ_ROLE_RESPONSE), 0) << c.title;
  }
}

// Clicks the button twice, on and off again, and compares four views of the same fact: the icon's
// data bit, the Checked variable, the drawn state and the trigger in the trace. A final write to
// the variable goes the other way, from variable to button.
TEST_F(ExbuttonTest, AutomaticallyCheckedButtonTogglesChecked) {
  const int32_t style = interactiontest::auto_check_style();
  ASSERT_GE(style, 0) << "a built-in check-box style";
  const NodeId question = ask(root_, "Question");
  ASSERT_TRUE(piecebld_set_option(question, NODE_ATTR_ERASE_INTERACTION, 3));  // the buttons stay
  const NodeId response = button(question, "Agree", Rect{20, 20, 140, 44});
  ASSERT_TRUE(piecebld_set_option(response, NODE_ATTR_BUTTON_STYLE, style));
  play_and_wait_at("Question");
  const NodeId agree = find("Agree");
  ASSERT_TRUE(seen(agree).exists);

  auto checked = [agree] {
    ScriptValue value;
    sysvar_get_value(agree, kChecked, 0, &value);
    return value.u.integer;
  };
  // Empties the trace of what the start left in it, so that the first pass finds only a trigger
  // its own click fired. Each pass then takes its own trace for the same reason.
  take_trace();
  // The value is what Checked must be after the click. The press is drawn from the value before
  // it: the first pass starts unchecked and shows BUTTON_DOWN, the second starts checked and shows
  // BUTTON_DOWN_CHECKED.
  for (int32_t expected : {1, 0}) {
    EXPECT_EQ(send_mouse(agree, DM_MOUSE_DOWN, 30, 30), 1);
    EXPECT_EQ(seen(agree).state, expected ? BUTTON_DOWN : BUTTON_DOWN_CHECKED);
    send_mouse(agree, DM_MOUSE_UP, 30, 30);
    run_until_idle();
    EXPECT_EQ((exdata_get_word(agree) & EXDATA_CHECKED) != 0, expected == 1);
    EXPECT_EQ(checked(), expected);
    EXPECT_EQ(seen(agree).state & 4, expected ? 4 : 0) << "the checked half";
    const auto trace = take_trace();
    EXPECT_NE(std::find(trace.begin(), trace.end(), "trigger kind 1 id 000020BB"), trace.end())
        << "Checked's trigger fires";
  }
  // Writing Checked redraws the button checked.
  ScriptValue one;
  // The second click left Checked at 0, so writing 1 is a real change and the flag tested below
  // cannot be left over from the loop.
  eval_make_integer(1, &one);
  sysvar_set_value(agree, kChecked, 0, &one);
  EXPECT_EQ(checked(), 1);
  EXPECT_TRUE(seen(agree).flags & EXBUTTON_CHECKED);
}

// Follows one button through a match: pending right after the release, disabled once the run has
// moved into the response, and up again when the interaction waits. The checks before
// run_until_idle matter as much as those after it.
TEST_F(ExbuttonTest, DisablingAtAMatchWaitsForTheIdleStep) {
  const NodeId question = ask(root_, "Question");
  ASSERT_TRUE(piecebld_set_option(question, NODE_ATTR_ERASE_INTERACTION, 3));  // the buttons stay
  const NodeId response = button(question, "Go", Rect{20, 20, 100, 44});
  // A waiting icon inside the response holds the run there; without it the response would end at
  // once and the disabled state could not be observed.
  wait_for_click(response, "Inside");
  play_and_wait_at("Question");
  const NodeId go = find("Go");
  EXPECT_EQ(exbutton_is_enabled(go, EXOBJ_ROLE_RESPONSE), 1);

  EXPECT_EQ(send_mouse(go, DM_MOUSE_DOWN, 30, 30), 1);
  send_mouse(go, DM_MOUSE_UP, 30, 30);
  EXPECT_NE(seen(go).state, BUTTON_DISABLED) << "not redrawn disabled under the mouse";
  EXPECT_TRUE(seen(go).flags & EXBUTTON_PENDING);
  run_until_idle();
  ASSERT_EQ(exkernel_current_icon(), find("Inside"));
  EXPECT_EQ(seen(go).state, BUTTON_DISABLED) << "disabled while its response runs";
  EXPECT_EQ(exbutton_is_enabled(go, EXOBJ_ROLE_RESPONSE), 0);

  exexec_wait_end(find("Inside"));
  run_until_idle();
  ASSERT_EQ(exkernel_current_icon(), find("Question"));
  EXPECT_EQ(seen(go).state, BUTTON_UP) << "enabled when the interaction waits again";
}

// Plain comes first but is not marked, so the test tells the first marked button from the first
// button. Second is marked too, yet does not get the default flag.
TEST_F(ExbuttonTest, EnterPressesTheFirstButtonMarkedDefault) {
  const NodeId question = ask(root_, "Question");
  button(question, "Plain", Rect{10, 10, 90, 34});
  const NodeId first = button(question, "First", Rect{10, 50, 90, 74});
  const NodeId second = button(question, "Second", Rect{10, 90, 90, 114});
  for (NodeId r : {first, second}) ASSERT_TRUE(piecebld_set_option(r, NODE_ATTR_BUTTON_SHOW_AS_DEFAULT, 1));
  play_and_wait_at("Question");
  NodeId icon = 0;
  int32_t role = 0;
  ASSERT_EQ(exbutton_default(&icon, &role), 1);
  EXPECT_EQ(icon, find("First"));
  EXPECT_EQ(role, EXOBJ_ROLE_RESPONSE);
  EXPECT_TRUE(seen(find("First")).flags & EXBUTTON_DEFAULT);
  EXPECT_FALSE(seen(find("Second")).flags & EXBUTTON_DEFAULT);
  // Second is still on screen and still marked, but it does not take over: after the erase there
  // is no default button at all.
  exobj_erase_object(find("First"), EXOBJ_ROLE_RESPONSE);
  EXPECT_EQ(exbutton_default(&icon, &role), 0) << "an erased default button is forgotten";
}

TEST_F(ExbuttonTest, FreshAreasAreSetClearOfOthers) {
  const NodeId question = ask(root_, "Question");
  const NodeId first = respond(question, "First", EXANSWER_CLICK_AREA);
  const NodeId second = respond(question, "Second", EXANSWER_CLICK_AREA);
  const NodeId target = respond(question, "Target", EXANSWER_TARGET_AREA);
  // A zero id from any of the three calls makes the product zero, so one assertion covers them
  // all.
  ASSERT_NE(first * second * target, 0u);
  // The empty target area's options dialog, which the run opens, would
  // pause the piece: this test looks at the areas only.
  struct Opener {
    // The old hook is kept when opener is made, which has to come before the hook is replaced. The
    // destructor puts it back even when a failed ASSERT leaves the test early, so later tests get
    // the real hook.
    decltype(engine_hooks.wind_a_open) kept = engine_hooks.wind_a_open;
    ~Opener() { engine_hooks.wind_a_open = kept; }
  } opener;
  engine_hooks.wind_a_open = [](int32_t, uint32_t, int32_t) { return 0; };
  play_and_wait_at("Question");
  struct Case {
    const char* title;
    Rect expected;
  };
  // The tops fit a step of the area's own height plus 8 from the first place at 32: 24 + 8 puts
  // Second at 64, and 80 + 8 puts Target at 120. Left at 32, Target would reach down to 112 and
  // hold the centres at y 44 and 76.
  const Case cases[] = {
      {"First", Rect{96, 32, 176, 56}},    // none earlier: the first place
      {"Second", Rect{96, 64, 176, 88}},   // the first's place, its height + 8 lower
      {"Target", Rect{96, 120, 176, 200}},  // square, below the two whose centres it holds
  };
  // The order of the rows matters: each area, once placed, is what the next one has to keep clear
  // of.
  for (const Case& c : cases) {
    exbutton_place_area(find(c.title), 0);
    Rect got{};
    ASSERT_TRUE(node_get_response_rect(find(c.title), &got)) << c.title;
    EXPECT_EQ(got.left, c.expected.left) << c.title;
    EXPECT_EQ(got.top, c.expected.top) << c.title;
    EXPECT_EQ(got.right, c.expected.right) << c.title;
    EXPECT_EQ(got.bottom, c.expected.bottom) << c.title;
  }
}

TEST_F(ExbuttonTest, GoldenNormalAndDisabledButton) {
  const NodeId question = ask(root_, "Question");
  button(question, "OK", Rect{20, 20, 100, 44});
  const NodeId off = button(question, "Off", Rect{20, 60, 100, 84});
  expression(off, NODE_PROP_ACTIVE_IF, "0");
  play_and_wait_at("Question");
  // Checked before the image is taken, so a wrong state shows up as such and not as an unexplained
  // difference in pixels.
  ASSERT_EQ(seen(find("Off")).state, BUTTON_DISABLED);
  GdiId drawn = headless_capture(&run_);
  ASSERT_NE(drawn, 0u);
  // Only the top left 120 by 100 pixels are compared. They hold both buttons, which end at x 100
  // and y 84, and leave out the rest of the window.
  const GdiId part = pbmp_create(120, 100, 32);
  ASSERT_NE(part, 0u);
  for (int32_t y = 0; y < 100; ++y) {
    for (int32_t x = 0; x < 120; ++x) pbmp_set_raw(part, x, y, pbmp_get_raw(drawn, x, y));
  }
  // A non-empty answer is the reason for skipping the test, not a failure.
  const std::string skip = goldentest::check(part, "exbutton_states.png", "exbutton_faces.txt", {"System"});
  if (!skip.empty()) GTEST_SKIP() << skip;
  pgdi_delete_object(part);
  pgdi_delete_object(drawn);
}

}  // namespace

// A Motion icon that keeps an Interaction's display moving gives that display
// its layer; the Interaction's push buttons are stacked again with it, so
// they are not left hidden under the display that carries them.
TEST_F(ExbuttonTest, ButtonsStayAboveTheirInteractionWhileAMotionCarriesIt) {
  const NodeId question = ask(root_, "Question");
  // The display covers the whole button, so the hit test at the end can tell which of the two is
  // on top. Its centre starts at (100, 100).
  draw_rect(question, Rect{0, 0, 200, 200});
  button(question, "Go", Rect{10, 10, 90, 34});
  const NodeId mover = piecebld_add(root_, NODE_MOTION, "Carry");
  ASSERT_NE(mover, 0u);
  const int16_t object[4] = {static_cast<int16_t>(ndworld_node_index(question)), 0, 0, 0};
  ASSERT_EQ(ndgroup_set_prop(mover, NODE_PROP_MOTION_OBJECT, object, sizeof object), 0);
  ASSERT_TRUE(piecebld_set_option(mover, NODE_ATTR_MOTION_KIND, EXANIM_PATH_TO_POINT));
  ASSERT_TRUE(piecebld_set_option(mover, NODE_ATTR_MOTION_CONCURRENCY, EXANIM_PERPETUAL));
  // Path points: x and y as 16-bit values at the start of each point record.
  std::vector<uint8_t> path(2 * CURVE_POINT_SIZE, 0);
  const int16_t points[2][2] = {{110, 110}, {130, 110}};
  // Copies x and y, four bytes, to the start of each record; the rest of the record stays zero
  // from the vector.
  for (size_t n = 0; n < 2; ++n) std::memcpy(path.data() + n * CURVE_POINT_SIZE, points[n], sizeof points[n]);
  ASSERT_EQ(ndgroup_set_prop(mover, NODE_PROP_MOTION_PATH, path.data(), static_cast<uint32_t>(path.size())), 0);
  for (const auto& [tag, source] : {std::pair<uint16_t, const char*>{NODE_PROP_MOTION_RATE, "0"},
                                    {NODE_PROP_MOTION_LAYER, "0"},
                                    {NODE_PROP_MOTION_BASE_X, "0"},
                                    {NODE_PROP_MOTION_VALUE_X, "0"},
                                    {NODE_PROP_MOTION_END_X, "100"}}) {
    expression(mover, tag, source);
  }
  play_and_wait_at("Question");
  // Runs the Motion icon directly while the Question is still waiting. The value 0 on a scale from
  // 0 to 100 is the start of the path, so the display's centre goes from 100 to the first point's
  // 110.
  EXPECT_EQ(exanim_motion_icon_execute(mover), 0);
  Point centre{};
  ASSERT_TRUE(exobj_get_object_centre(question, EXOBJ_ROLE_DISPLAY, &centre));
  EXPECT_EQ(centre.x, 110);
  ExObjectIdentity hit{};
  // The display is 200 wide and now spans 10 to 210, so (50, 20) lies on both display and button.
  // Without the restacking the hit would be the display.
  exobj_hit_test(Point{50, 20}, &hit);
  EXPECT_EQ(hit.icon, find("Go"));
  EXPECT_EQ(hit.role, EXOBJ_ROLE_RESPONSE);
}
