// BackDoor: the codes outside 1 to 14, the operations that need their one
// integer argument, and the tuning they reach.
#include "engine/sfback.h"

#include <gtest/gtest.h>

#include "core/mem32.h"
#include "core/rmlru.h"
#include "graphics/cache.h"
#include "model/node.h"
#include "tests/engine/harness.h"
#include "tests/script/sffamily_util.h"

namespace {

using sffamily::call;
using sffamily::integer;
using sffamily::text;

// Calls function 31126 through the script call helper, with the operation's code as first
// argument, and compares the answer with the engine state behind it. The LRU limit, bitmap cache
// and memory budget are reached through free functions, not the fixture, so the test that changes
// them reads or restarts them by hand around each call.
constexpr FunctionId kBackDoor = 31126;

class SfbackTest : public harness::EngineHarness {};

TEST_F(SfbackTest, CodesOutsideTheTableAnswerZeroAndDoNothing) {
  const int32_t limit = rmlru_get_limit();
  // 0 and 15 lie just outside the range at either end. The extra argument 3 is one that code 5
  // would store as the limit, so a code wrongly mapped there would show in the final check.
  for (int32_t code : {0, 15, -1, 1000}) {
    ScriptValue v = call(kBackDoor, {code, 3});
    EXPECT_EQ(v.type, EVAL_TYPE_INTEGER) << code;
    EXPECT_EQ(integer(v), 0) << code;
  }
  EXPECT_EQ(rmlru_get_limit(), limit);
}

TEST_F(SfbackTest, OperationsThatNeedTheirArgumentGiveTheirOwnAnswerWithoutIt) {
  const int32_t cache_on = cache_is_on();
  // Code 6 answers 1 both for turning the cache on and for turning it off, so -1 can only mean
  // that no integer was given.
  EXPECT_EQ(integer(call(kBackDoor, {6})), -1);
  EXPECT_EQ(integer(call(kBackDoor, {6, "12"})), -1) << "a text is not an integer";
  EXPECT_EQ(cache_is_on(), cache_on) << "the bitmap cache is left alone";
  EXPECT_EQ(text(call(kBackDoor, {11, 1, 2})), "") << "code 11 takes exactly one argument";
  EXPECT_EQ(integer(call(kBackDoor, {14, 30})), 0) << "no world 30";
  EXPECT_EQ(integer(call(kBackDoor, {14, 0})), 0);
  EXPECT_EQ(integer(call(kBackDoor, {1, "2"})), 0);
  EXPECT_EQ(integer(call(kBackDoor, {7})), 0);
  for (int32_t code : {9, 12, 13}) {
    EXPECT_EQ(text(call(kBackDoor, {code})), "") << code;
  }
  EXPECT_EQ(text(call(kBackDoor, {8, "NoSuchFace"})), "") << "fewer than two arguments";
  EXPECT_EQ(text(call(kBackDoor, {8, "NoSuchFace", 12})), "") << "no such font";
}

TEST_F(SfbackTest, TunesTheCachesTheBudgetAndTheBackPointers) {
  const int32_t limit = rmlru_get_limit();
  EXPECT_EQ(text(call(kBackDoor, {5, 7})), "");
  EXPECT_EQ(rmlru_get_limit(), 7);
  rmlru_set_limit(limit);

  EXPECT_EQ(integer(call(kBackDoor, {6, 40})), 1);
  EXPECT_TRUE(cache_is_on());
  EXPECT_EQ(integer(call(kBackDoor, {6, 0})), 1) << "0 turns the cache off";
  EXPECT_FALSE(cache_is_on());
  cache_init(40);

  const uint64_t budget = mem32_get_budget();
  // The argument is added to the budget, not stored in its place. The budget has 64 bits but the
  // answer 32, so the answer is held at INT32_MAX: from 2147483647 the budget becomes 2147487743
  // while the answer stays 2147483647.
  EXPECT_EQ(integer(call(kBackDoor, {7, 4096})), static_cast<int32_t>(std::min<uint64_t>(budget + 4096, INT32_MAX)));
  EXPECT_EQ(mem32_get_budget(), budget + 4096);
  mem32_set_budget(budget);

  const NodeId icon = piecebld_add(root_, NODE_DISPLAY, "Flagged");
  EXPECT_EQ(integer(call(kBackDoor, {3, static_cast<int32_t>(icon)})), 0);
  node_set_attr(icon, NODE_ATTR_COVER, 1);
  EXPECT_EQ(integer(call(kBackDoor, {3, static_cast<int32_t>(icon)})), 1);
  EXPECT_EQ(integer(call(kBackDoor, {3, 0x7FFF0001})), 0) << "no such icon";

  EXPECT_EQ(integer(call(kBackDoor, {14, 1})), 1) << "world 1 rebuilt";
}

TEST_F(SfbackTest, SetsAndReadsThePresentationsBuffering) {
  play();
  start();
  // 99 is no mode of its own, yet the answer must still lie in 1 to 3 and agree with what code 2
  // reads back. The test does not require the mode asked for to be the one in force.
  for (int32_t mode : {1, 2, 3, 99}) {
    const int32_t after = integer(call(kBackDoor, {1, mode}));
    EXPECT_EQ(after, integer(call(kBackDoor, {2}))) << mode;
    EXPECT_GE(after, 1) << mode;
    EXPECT_LE(after, 3) << mode;
  }
  EXPECT_EQ(text(call(kBackDoor, {10})), "") << "the sound stopped";
}

}  // namespace
