// The OLE functions: what reaches the OLE object layer for the OLE object
// an icon shows, and the icons that cannot take part.
#include "engine/sfole.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/exole.h"
#include "graphics/pigapi.h"
#include "engine/exkernel.h"
#include "engine/hooks.h"
#include "script/runstate.h"
#include "shell/hookfill.h"
#include "tests/engine/harness.h"
#include "tests/script/sffamily_util.h"

namespace {

using sffamily::call;
using sffamily::integer;
using sffamily::text;

constexpr FunctionId kDoVerb = 31159;
constexpr FunctionId kIconize = 31160;
constexpr FunctionId kSetTrigger = 31163;
constexpr FunctionId kGetTrigger = 31164;
constexpr FunctionId kGetTriggerVerb = 31166;
constexpr FunctionId kGetObjectVerbs = 31167;

// What the fake layer was asked.
struct SfoleAsked {
  // The layer's own number for the object, as exole_find_ole_object gives it, not the icon's id.
  int32_t object;
  int32_t request;
  int32_t number;
  std::string text;
};
// Filled by the fake hook in call order. It is global because the fake's lambdas capture nothing.
std::vector<SfoleAsked> g_sfole_asked;
// The fake run state reads this at each call, so a test can change it after fake_layer(). 0 means
// no current icon.
NodeId g_sfole_current = 0;

class SfoleTest : public harness::EngineHarness {
 protected:
  // Undoes what fake_layer() installed: the hooks are reset and then refilled, and the kernel's
  // run state replaces the one with the fake current icon. The warning goes back on because tests
  // that show the object turn it off.
  void TearDown() override {
    engine_hooks_reset();
    hookfill_engine();
    exkernel_install_run_state();
    g_sfole_asked.clear();
    exole_set_warning_enabled(1);
    EngineHarness::TearDown();
  }
  // A Display icon showing one OLE object.
  NodeId add_ole_display() {
    const NodeId display = piecebld_add(root_, NODE_DISPLAY, "Shows");
    PiecebldGraphics g{};
    EXPECT_TRUE(piecebld_graphics_begin(&g, display));
    // The object's data is just 16 zeroed bytes. The handle stays this function's to free, once
    // the stream has been written.
    MemHandle ole = pmem_alloc(16, PMEM_MOVABLE | PMEM_ZEROINIT);
    EXPECT_EQ(pigapi_write_ole_object(&g.stream, Rect{20, 30, 60, 70}, ole, 16), PIG_OK);
    pmem_free(ole);
    EXPECT_TRUE(piecebld_graphics_end(&g));
    return display;
  }
  // The layer answers for every object: verbs and a trigger.
  void fake_layer() {
    // Starts from the installed run state and replaces one member, so the other services keep
    // working.
    RunStateService run = runstate();
    run.current_icon = []() { return g_sfole_current; };
    runstate_install(&run);
    engine_hooks.oleobj_request = [](int32_t object, int32_t request, int32_t number, const char* t,
                                     std::string* answer) {
      // The text goes into a std::string, so it must not be null. A verb left out arrives as "".
      g_sfole_asked.push_back({object, request, number, t});
      // The middle name is 50 characters, past the limit of 40, and the last one has no closing
      // \r. The caller's cutting and ending of names therefore both show in the result.
      if (request == SFOLE_VERBS) *answer = "Edit\r" + std::string(50, 'v') + "\rOpen";
      if (request == SFOLE_GET_TRIGGER_VERB) *answer = "Play";
      // Only the trigger request gives something other than 0, so a 3 can only have come from
      // here.
      return request == SFOLE_GET_TRIGGER ? 3 : 0;
    };
  }
};

int32_t sfole_id(NodeId icon) { return static_cast<int32_t>(icon); }

TEST_F(SfoleTest, RequestsReachTheLayerWithTheirDefaults) {
  const NodeId display = add_ole_display();
  exole_set_warning_enabled(0);
  play();
  start();
  run_until_idle();
  int32_t shown = 0;
  ASSERT_NE(exole_find_ole_object(display, &shown), 0) << "the display shows its object";
  // Installed after the run is idle, so the list holds just the calls below and nothing the run
  // itself asked.
  fake_layer();
  EXPECT_EQ(integer(call(kIconize, {sfole_id(display)})), 0);
  EXPECT_EQ(integer(call(kIconize, {sfole_id(display), 0})), 0);
  EXPECT_EQ(integer(call(kDoVerb, {sfole_id(display)})), 0);
  EXPECT_EQ(integer(call(kDoVerb, {sfole_id(display), "Edit"})), 0);
  EXPECT_EQ(integer(call(kSetTrigger, {sfole_id(display)})), 0);
  EXPECT_EQ(integer(call(kGetTrigger, {sfole_id(display)})), 3);
  EXPECT_EQ(text(call(kGetTriggerVerb, {sfole_id(display)})), "Play");
  // One request for each call, in order: 0 and 1 iconize, 2 and 3 do a verb, 4 sets the trigger, 5
  // and 6 read it and its verb.
  ASSERT_EQ(g_sfole_asked.size(), 7u);
  EXPECT_EQ(g_sfole_asked[0].request, SFOLE_ICONIZE);
  EXPECT_EQ(g_sfole_asked[0].number, 1) << "no flag iconises";
  EXPECT_EQ(g_sfole_asked[1].number, 0);
  EXPECT_EQ(g_sfole_asked[2].text, "") << "no verb: the primary one";
  EXPECT_EQ(g_sfole_asked[3].text, "Edit");
  EXPECT_EQ(g_sfole_asked[4].number, 0) << "no trigger: 0";
  EXPECT_EQ(g_sfole_asked[0].object, shown);

  // Without an argument: the kernel's current icon; names cut to 40.
  g_sfole_current = display;
  // The 50 v's come back as 40, the shorter names whole, and each name ends in \r, the last one
  // too.
  EXPECT_EQ(text(call(kGetObjectVerbs, {})), "Edit\r" + std::string(40, 'v') + "\rOpen\r");
  g_sfole_current = 0;
  // The seven requests and the verb list's own are still recorded. Without clearing them the empty
  // check below would fail.
  g_sfole_asked.clear();
  EXPECT_EQ(text(call(kGetObjectVerbs, {})), "");
  EXPECT_TRUE(g_sfole_asked.empty());
}

TEST_F(SfoleTest, IconsThatCannotTakePartAreLeftAlone) {
  const NodeId calc = piecebld_add(root_, NODE_CALC, "Calc");
  fake_layer();
  EXPECT_EQ(integer(call(kDoVerb, {sfole_id(calc)})), 0);
  // The fake would answer 3, so 0 shows that the icon was turned down before the layer was asked.
  EXPECT_EQ(integer(call(kGetTrigger, {sfole_id(calc)})), 0);
  EXPECT_EQ(text(call(kGetTriggerVerb, {0x7FFF0001})), "");
  EXPECT_TRUE(g_sfole_asked.empty()) << "nothing reached the layer";
}

// fake_layer() is not called here, so requests for the display meet the hooks as the harness
// leaves them.
TEST_F(SfoleTest, TheLayerOfThisBuildAnswersNothing) {
  const NodeId display = add_ole_display();
  const NodeId calc = piecebld_add(root_, NODE_CALC, "Calc");
  exole_set_warning_enabled(0);
  play();
  start();
  run_until_idle();
  EXPECT_EQ(integer(call(kDoVerb, {sfole_id(calc)})), 0);
  EXPECT_EQ(integer(call(kDoVerb, {sfole_id(display), "Edit"})), 0);
  EXPECT_EQ(text(call(kGetObjectVerbs, {sfole_id(display)})), "");
  EXPECT_EQ(integer(call(kGetTrigger, {sfole_id(display)})), 0);
}

}  // namespace
