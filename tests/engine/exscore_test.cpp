// Engine module 16: the six scoring counters counted as interactions are
// entered and their responses match, read and written as system variables,
// and carried in the module's 12-byte block.
#include "engine/exscore.h"

#include <gtest/gtest.h>

#include "../core/ndtest_util.h"
#include "core/ndworld.h"
#include "engine/exbrdata.h"
#include "engine/exkernel.h"
#include "engine/exrec.h"
#include "exmod_util.h"
#include "extree_util.h"
#include "model/ans.h"
#include "model/node.h"
#include "platform/pclock.h"
#include "script/eval.h"

namespace {

// The system variables as the language numbers them.
static_assert(EXSCORE_JUDGED_INTERACTIONS == 8219 && EXSCORE_PERCENT_WRONG == 8226);
constexpr int16_t kJudgedInteractions = EXSCORE_JUDGED_INTERACTIONS;
constexpr int16_t kJudgedResponses = EXSCORE_JUDGED_RESPONSES;
constexpr int16_t kTotalCorrect = EXSCORE_TOTAL_CORRECT;
constexpr int16_t kTotalWrong = EXSCORE_TOTAL_WRONG;
constexpr int16_t kFirstTryCorrect = EXSCORE_FIRST_TRY_CORRECT;
constexpr int16_t kFirstTryWrong = EXSCORE_FIRST_TRY_WRONG;
constexpr int16_t kPercentCorrect = EXSCORE_PERCENT_CORRECT;
constexpr int16_t kPercentWrong = EXSCORE_PERCENT_WRONG;
// The response type that the fixture gives to all four responses, so they differ only in their
// judgement.
constexpr int32_t kConditional = 8;

int32_t read(int16_t variable) {
  ScriptValue value{};
  EXPECT_EQ(exscore_get(variable, &value), 1) << variable;
  return value.u.integer;
}

void write(int16_t variable, int32_t n) {
  ScriptValue value{};
  eval_make_integer(n, &value);
  EXPECT_EQ(exscore_set(variable, &value), 1) << variable;
}

// The length matters for save and restore, which must be given EXSCORE_STATE_LENGTH; the init
// calls leave it at 0.
int32_t send(uint32_t type, exmodtest::Block* block, int16_t length = 0) {
  return exmodtest::send(exscore_module_message, type, block, length, 1, EXSCORE_STATE_LENGTH);
}

class ExscoreTest : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    pclock_freeze(10000);
    exkernel_set_frozen(0);
    ASSERT_EQ(create(1, "score.kvp"), 0);
    const NodeId root = ndworld_node(1, NODE_ROOT);
    // Two interactions lie under the root. The first has a correct, a wrong and a neutral
    // response, the last without a judgement; the second has one response without a judgement, so
    // nothing in it is judged.
    judged_ = add(NODE_INTERACTION, root);
    correct_ = add(NODE_MAP, judged_);
    wrong_ = add(NODE_MAP, judged_);
    neutral_ = add(NODE_MAP, judged_);
    for (NodeId r : {correct_, wrong_, neutral_}) ans_set_response_type(r, kConditional);
    node_set_attr(correct_, NODE_ATTR_JUDGEMENT, 1);
    node_set_attr(wrong_, NODE_ATTR_JUDGEMENT, 2);
    unjudged_ = add(NODE_INTERACTION, root);
    plain_ = add(NODE_MAP, unjudged_);
    ans_set_response_type(plain_, kConditional);
    ASSERT_EQ(node_get_attr(wrong_, NODE_ATTR_JUDGEMENT), 2);
    ASSERT_EQ(exrec_open(nullptr), ERR_NONE);
    exmodtest::Block block{};
    // The counters belong to the module and not to the fixture, so without this they would carry
    // over from the test before.
    ASSERT_EQ(send(EX_MSG_INIT, &block), 0);
  }
  void TearDown() override {
    // The tests keep the number of tries in the branch data, which is freed here while the records
    // are still open.
    exmodtest::send(exbrdata_module_message, EX_MSG_FREE, nullptr, 0, 0, 0);
    exrec_close();
    WorldTest::TearDown();
  }
  static NodeId add(int32_t type, NodeId parent) { return extreetest::append_icon(type, parent); }
  NodeId judged_ = 0, correct_ = 0, wrong_ = 0, neutral_ = 0, unjudged_ = 0, plain_ = 0;
};

TEST_F(ExscoreTest, EnteringAndMatchingCountByStatusAndFirstTry) {
  exscore_count_interaction(judged_);
  exscore_count_interaction(unjudged_);
  EXPECT_EQ(read(kJudgedInteractions), 1) << "only an interaction with judged responses counts";

  // The count of tries in the branch data decides what is a first try. It is set by hand before
  // the matches, and only 1 counts as the first.
  exbrdata_set_count(judged_, 1);
  exscore_count_match(judged_, correct_);
  exbrdata_set_count(judged_, 2);
  exscore_count_match(judged_, wrong_);
  exscore_count_match(judged_, wrong_);
  exscore_count_match(judged_, neutral_);
  exbrdata_set_count(judged_, 1);
  // Back to the first try: this wrong answer is the one first-try error, the two above having been
  // matched with the count at 2.
  exscore_count_match(judged_, wrong_);
  exscore_count_match(unjudged_, plain_);

  EXPECT_EQ(read(kJudgedResponses), 5) << "a not-judged response of a judged interaction counts too";
  EXPECT_EQ(read(kTotalCorrect), 1);
  EXPECT_EQ(read(kTotalWrong), 3);
  EXPECT_EQ(read(kFirstTryCorrect), 1);
  EXPECT_EQ(read(kFirstTryWrong), 1);
  // One correct against three wrong is 1 / 4. The neutral response is in the five responses but
  // not in the percentages, or this would read 20.
  EXPECT_EQ(read(kPercentCorrect), 25);
  EXPECT_EQ(read(kPercentWrong), 75);
}

TEST_F(ExscoreTest, PercentagesAndWrittenValues) {
  // With nothing judged the sum to divide by is 0, and the answer is 0 instead of a division by
  // zero.
  EXPECT_EQ(read(kPercentCorrect), 0) << "nothing judged yet";
  EXPECT_EQ(read(kPercentWrong), 0);
  write(kTotalCorrect, 1);
  write(kTotalWrong, 2);
  // 1 of 3 is 33.3 and 2 of 3 is 66.6. Both are cut off and not rounded, so together they may give
  // 99.
  EXPECT_EQ(read(kPercentCorrect), 33);
  EXPECT_EQ(read(kPercentWrong), 66);

  struct Case {
    int32_t written;
    int32_t stored;
  } cases[] = {{-5, 0}, {65535, 65535}, {65536, 0}, {70000, 70000 - 65536}, {INT32_MIN, 0}};
  for (const Case& c : cases) {
    write(kTotalCorrect, c.written);
    EXPECT_EQ(read(kTotalCorrect), c.stored) << c.written;
  }
  ScriptValue value{};
  eval_make_integer(50, &value);
  EXPECT_EQ(exscore_set(kPercentCorrect, &value), 0) << "the percentages are computed, never written";

  // Counting wraps within 16 bits.
  write(kJudgedInteractions, 65535);
  // 65535 is the largest value that the counter holds, so one more interaction brings it to 0.
  exscore_count_interaction(judged_);
  EXPECT_EQ(read(kJudgedInteractions), 0);
}

TEST_F(ExscoreTest, TheCountersTravelInTheTwelveByteBlock) {
  // The order here is the order in the block: counter n lies at byte 2 * n.
  const int16_t counters[] = {kJudgedInteractions, kJudgedResponses, kTotalCorrect,
                              kTotalWrong,         kFirstTryCorrect, kFirstTryWrong};
  // The values run 1000, 2001, 3002 up to 6005. No two are alike, so a counter stored in the wrong
  // place shows up.
  for (int n = 0; n < 6; ++n) write(counters[n], 1000 * (n + 1) + n);
  exmodtest::Block saved{};
  ASSERT_EQ(send(EX_MSG_SAVE, &saved, EXSCORE_STATE_LENGTH), 0);
  for (int n = 0; n < 6; ++n) {
    EXPECT_EQ(saved[2 * n] | saved[2 * n + 1] << 8, 1000 * (n + 1) + n) << "in their order, low byte first";
  }

  exmodtest::Block fresh{};
  // The init clears the counters, so the values read after the restore can come only from the
  // saved block.
  ASSERT_EQ(send(EX_MSG_INIT, &fresh), 0);
  for (int16_t c : counters) EXPECT_EQ(read(c), 0);
  for (int n = 0; n < EXSCORE_STATE_LENGTH; ++n) EXPECT_EQ(fresh[n], 0);

  // The length must match exactly. 11 and 13 are its neighbours, and 6 would still hold three
  // whole counters, but nothing is taken from a part.
  for (int16_t length : {int16_t{0}, int16_t{6}, int16_t{11}, int16_t{13}}) {
    EXPECT_EQ(send(EX_MSG_RESTORE, &saved, length), EX_ERR_WRONG_LENGTH) << length;
  }
  EXPECT_EQ(read(kTotalWrong), 0) << "a refused block leaves the counters alone";
  ASSERT_EQ(send(EX_MSG_RESTORE, &saved, EXSCORE_STATE_LENGTH), 0);
  for (int n = 0; n < 6; ++n) EXPECT_EQ(read(counters[n]), 1000 * (n + 1) + n);
}

}  // namespace
