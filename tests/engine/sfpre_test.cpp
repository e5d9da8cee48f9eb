// Preload within the record cache's allowance, and Unload.
#include "engine/sfpre.h"

#include <gtest/gtest.h>

#include "core/mem32.h"
#include "tests/engine/harness.h"
#include "tests/script/sffamily_util.h"

namespace {

using sffamily::call;
using sffamily::integer;

constexpr FunctionId kPreload = 31074;
constexpr FunctionId kUnload = 31180;
constexpr FunctionId kNetPreload = 31195;

class SfpreTest : public harness::EngineHarness {
 protected:
  void TearDown() override {
    // 0 means that no test saved a budget. Restoring it here also covers a test that stops early,
    // and the base teardown then runs with the usual budget.
    if (budget_) mem32_set_budget(budget_);
    EngineHarness::TearDown();
  }
  NodeId display(NodeId parent, const char* title) {
    const NodeId icon = piecebld_add(parent, NODE_DISPLAY, title);
    PiecebldGraphics g{};
    EXPECT_TRUE(piecebld_graphics_begin(&g, icon));
    EXPECT_TRUE(piecebld_rect(&g, Rect{10, 10, 200, 120}));
    EXPECT_TRUE(piecebld_graphics_end(&g));
    return icon;
  }
  // The budget to put back. A test must fill it before its first mem32_set_budget.
  uint64_t budget_ = 0;
};

int32_t sfpre_id(NodeId icon) { return static_cast<int32_t>(icon); }

TEST_F(SfpreTest, AMapOfThreeDisplaysCountsFour) {
  const NodeId map = piecebld_add(root_, NODE_MAP, "Map");
  display(map, "One");
  display(map, "Two");
  const NodeId three = display(map, "Three");
  const NodeId calc = piecebld_add(root_, NODE_CALC, "Calc");
  play();
  // The map itself counts too: 1 + 3 displays = 4.
  EXPECT_EQ(integer(call(kPreload, {sfpre_id(map)})), 4);
  EXPECT_EQ(integer(call(kNetPreload, {sfpre_id(map), 1})), 4) << "the same handler";
  EXPECT_EQ(integer(call(kPreload, {sfpre_id(three), 0})), 1) << "pictures the lighter way";
  EXPECT_EQ(integer(call(kPreload, {sfpre_id(calc)})), 1) << "any other type just counts";
  EXPECT_EQ(integer(call(kPreload, {0})), 0);
  // Like 0, an id that belongs to none of the icons built here counts nothing, not even 1.
  EXPECT_EQ(integer(call(kPreload, {0x7FFF0001})), 0);
}

TEST_F(SfpreTest, AnAllowanceThatRunsOutGivesANegativeCount) {
  const NodeId map = piecebld_add(root_, NODE_MAP, "Map");
  for (const char* title : {"One", "Two", "Three"}) display(map, title);
  play();
  budget_ = mem32_get_budget();
  // No room at all: nothing is counted.
  mem32_set_budget(0);
  // Both 0 and a negative count pass.
  EXPECT_LE(integer(call(kPreload, {sfpre_id(map)})), 0);
  // Room for the allowance's reserve only: the walk stops short.
  mem32_set_budget(budget_);
  // Has to be read after the full budget is back, since it is the base for the subtraction below.
  const int64_t spare = sfpre_allowance();
  // Takes away all of the spare room but one unit. With a budget of 1000 and 300 spare, the new
  // budget is 1000 - 300 + 1 = 701.
  mem32_set_budget(static_cast<uint64_t>(static_cast<int64_t>(budget_) - spare + 1));
  const int32_t count = integer(call(kPreload, {sfpre_id(map)}));
  EXPECT_LT(count, 4);
  mem32_set_budget(budget_);
  // The same map gives its full count again, so the walks cut short above leave nothing behind
  // that lowers a later one.
  EXPECT_EQ(integer(call(kPreload, {sfpre_id(map)})), 4) << "with room again";
}

TEST_F(SfpreTest, UnloadWithoutExternalMoviesAnswersZero) {
  const NodeId movie = piecebld_add(root_, NODE_MOVIE, "Movie");
  play();
  EXPECT_EQ(integer(call(kUnload, {-1})), 0);
  // The movie icon has only a title and no file set, so naming it gives the same 0 as -1 and 0 do.
  EXPECT_EQ(integer(call(kUnload, {sfpre_id(movie)})), 0);
  EXPECT_EQ(integer(call(kUnload, {0})), 0);
}

}  // namespace
