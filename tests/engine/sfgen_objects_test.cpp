// The named requests and Overlapping against real display objects of the
// presentation: a request goes to each object, bottom first, until one
// takes it, and GetProperty answers the taker's text; the overlap of two
// icons counts each icon's drawn pictures with its display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/exobj.h"
#include "engine/exwind.h"
#include "graphics/dispobj.h"
#include "script/sfarg.h"
#include "engine/sfgen.h"
#include "tests/script/sfexpr_util.h"

namespace {

std::vector<std::string> g_sfgen_objects_seen;

// An object that knows the window "Win": it takes every request for it and
// answers a get with the property's name after "got ".
int32_t sfgen_objects_window_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  if (message < SFGEN_REQUEST_SET || message > SFGEN_REQUEST_CLOSE) return dispobj_plain_proc(object, message, block);
  const auto* request = static_cast<const NamedRequest*>(block->pointer);
  g_sfgen_objects_seen.push_back(std::to_string(message) + " " + request->window);
  if (std::string(request->window) != "Win") return 0;
  if (message == SFGEN_REQUEST_GET) block->result = sfarg_new_text(std::string("got ") + request->property);
  return 1;
}

class SfgenObjectsTest : public sfexpr::ExprTest {
 protected:
  void SetUp() override {
    ExprTest::SetUp();
    dispobj_reset_presentation();
    dispobj_set_presentation_area({0, 0, 640, 480});
    g_sfgen_objects_seen.clear();
  }
  void TearDown() override {
    dispobj_reset_presentation();
    ExprTest::TearDown();
  }
  int32_t make(NodeId icon, int16_t role, const Rect& bounds, DisplayObjectProc kind = dispobj_plain_proc) {
    uint8_t record[sizeof(DisplayObject)] = {};
    dispobj_init_record(record, static_cast<int32_t>(sizeof record), dispobj_plain_proc, 0, bounds);
    return exobj_create_object(record, kind, icon, role, DISPOBJ_BACK_LAYER, 0);
  }
};

TEST_F(SfgenObjectsTest, ARequestStopsAtTheFirstObjectThatTakesIt) {
  const NodeId a = add_icon("A");
  const NodeId b = add_icon("B");
  ASSERT_NE(make(a, 0, {0, 0, 10, 10}, sfgen_objects_window_proc), 0);
  ASSERT_NE(make(b, 0, {0, 0, 10, 10}, sfgen_objects_window_proc), 0);
  check({{"GetProperty(\"Other\", \"Caption\")", "s:"}});
  EXPECT_EQ(g_sfgen_objects_seen, (std::vector<std::string>{"58 Other", "58 Other"})) << "both were asked";
  g_sfgen_objects_seen.clear();
  check({{"GetProperty(\"Win\", \"Caption\")", "s:got Caption"},
         {"SetProperty(\"Win\", \"Caption\", \"x\")", "i:0"},
         {"CloseWindow(\"Win\")", "i:0"}});
  EXPECT_EQ(g_sfgen_objects_seen, (std::vector<std::string>{"58 Win", "57 Win", "59 Win"})) << "the first took each";
}

TEST_F(SfgenObjectsTest, OverlappingUnitesTheDisplayWithItsDrawnPictures) {
  const NodeId a = add_icon("A");
  const NodeId b = add_icon("B");
  const NodeId c = add_icon("C");
  const NodeId d = add_icon("D");
  ASSERT_NE(make(a, 0, {10, 10, 60, 40}), 0);
  ASSERT_NE(make(b, 0, {60, 10, 90, 40}), 0);    // meets A's right edge only
  ASSERT_NE(make(c, 0, {200, 200, 210, 210}), 0);
  ASSERT_NE(make(c, 10, {55, 15, 65, 25}), 0);   // C's drawn pictures reach into A
  ASSERT_NE(make(d, 10, {0, 0, 500, 500}), 0);   // pictures without a display
  const auto call = [](NodeId x, NodeId y) {
    return "Overlapping(" + std::to_string(x) + ", " + std::to_string(y) + ")";
  };
  EXPECT_EQ(value_of(call(a, b)), "i:0");
  EXPECT_EQ(value_of(call(a, c)), "i:1");
  EXPECT_EQ(value_of(call(c, a)), "i:1");
  EXPECT_EQ(value_of(call(b, c)), "i:1") << "the united rectangle spans the gap between C's two";
  EXPECT_EQ(value_of(call(a, d)), "i:0");
  EXPECT_EQ(value_of(call(a, 0)), "i:0");
}

}  // namespace
