// The Decision icon: how it chooses its paths, how often it repeats, what
// it keeps between entries, and ReplaceSelection.
#include "engine/exdecis.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "core/nodeprop.h"
#include "engine/exbrdata.h"
#include "engine/exdata.h"
#include "engine/exkernel.h"
#include "engine/exvar.h"
#include "script/sfmath.h"
#include "tests/engine/harness.h"

namespace {

// Checks how a Decision picks, repeats and remembers its paths, with three paths under it in most
// tests. Some tests run the whole piece through the kernel and read the path order from the trace.
// Others let the first run finish and then send the icon's messages themselves, so that later
// entries and choices can be made one at a time. The untaken bit in a path's run-time word and the
// Decision's own count and last path are the state that carries over from one choice to the next.
class ExdecisTest : public harness::EngineHarness {
 protected:
  // A Decision with three paths (empty Maps) under the root.
  void build(int32_t branch, int32_t repeat) {
    decision_ = piecebld_add(root_, NODE_DECISION, "Choose");
    ASSERT_NE(decision_, 0u) << piecebld_last_error();
    ASSERT_TRUE(piecebld_set_option(decision_, NODE_ATTR_DECISION_BRANCH, branch));
    ASSERT_TRUE(piecebld_set_option(decision_, NODE_ATTR_DECISION_REPEAT, repeat));
    // Path i stands at index i - 1; the helpers below report paths by their 1-based number.
    for (int i = 0; i < 3; ++i) {
      char title[16];
      std::snprintf(title, sizeof title, "Path %d", i + 1);
      paths_[i] = piecebld_add(decision_, NODE_MAP, title);
      ASSERT_NE(paths_[i], 0u) << piecebld_last_error();
    }
  }
  void expression(NodeId icon, uint16_t tag, const char* source) {
    ASSERT_TRUE(piecebld_set_expression(icon, tag, source, 0)) << source << ": " << piecebld_last_error();
  }
  // The paths (1-based) in the order the kernel entered them.
  std::vector<int> taken() {
    std::vector<int> out;
    for (const std::string& line : take_trace()) {
      for (int i = 0; i < 3; ++i) {
        // Matches the trace line of an icon's state 0, with the id as eight hex digits. Lines of
        // later states are passed over, so an entered path counts once per entry.
        char entered[64];
        std::snprintf(entered, sizeof entered, "step icon %08X state 0", paths_[i]);
        if (line == entered) out.push_back(i + 1);
      }
    }
    return out;
  }
  // The bit is set while the path is still in the pool, so a path counts as used once it is
  // cleared.
  bool unused(int path) const { return (exdata_get_word(paths_[path - 1]) & EXDATA_PATH_UNTAKEN) != 0; }
  // Calls the icon's procedure directly, without the kernel; the run state of the kernel is not
  // moved by it.
  void send(uint32_t type, uint32_t value = 0) {
    IconExecMessage message{};
    message.type = type;
    message.icon = decision_;
    message.value = value;
    exdecis_icon_proc(&message);
  }
  // Chooses and takes a path as the kernel does; its 1-based number, 0 for none.
  int take() {
    // Choosing yields the path, and the branch message then tells the Decision that it is taken.
    // When no path is chosen, no message goes out and the result is 0.
    const NodeId path = exdecis_choose_path(decision_);
    for (int i = 0; i < 3; ++i) {
      if (path == paths_[i]) {
        send(EXKERNEL_MSG_BRANCH, path);
        return i + 1;
      }
    }
    return 0;
  }

  NodeId decision_ = 0;
  NodeId paths_[3] = {0, 0, 0};
};

TEST_F(ExdecisTest, SequentiallyUntilAllPathsUsedTakesEachPathOnceInOrder) {
  build(EXDECIS_SEQUENTIAL, EXDECIS_UNTIL_ALL_USED);
  play();
  start();
  run_until_idle();
  EXPECT_EQ(taken(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(exbrdata_get_count(decision_), 3);
  // With all three used, the Decision is left and the piece runs to its end.
  EXPECT_EQ(exkernel_state(), EXKERNEL_END);
}

TEST_F(ExdecisTest, RepeatingAFixedNumberOfTimesTakesThatManyPaths) {
  build(EXDECIS_SEQUENTIAL, EXDECIS_TIMES);
  // Two is fewer than the three paths, so the stop must come from the count and not from the paths
  // running out.
  expression(decision_, NODE_PROP_REPEAT_TIMES, "2");
  play();
  start();
  run_until_idle();
  EXPECT_EQ(taken(), (std::vector<int>{1, 2}));
}

TEST_F(ExdecisTest, SequentialEntriesGoOnAfterTheLastPathUsedAndWrapToTheFirst) {
  build(EXDECIS_SEQUENTIAL, EXDECIS_ONCE);
  play();
  start();
  run_until_idle();
  EXPECT_EQ(taken(), (std::vector<int>{1}));
  // Entered again without Reset Paths on Entry: paths 2, 3, then 1 again.
  std::vector<int> order;
  for (int entry = 0; entry < 4; ++entry) {
    // The enter message starts a new visit but does not clear the used paths or the place in the
    // sequence. After path 1 from the run, the four visits go on with 2 and 3, wrap to 1 and reach
    // 2.
    send(EXKERNEL_MSG_ENTER);
    order.push_back(take());
  }
  EXPECT_EQ(order, (std::vector<int>{2, 3, 1, 2}));
}

TEST_F(ExdecisTest, ResetPathsOnEntryStartsAgainFromTheFirstPath) {
  build(EXDECIS_SEQUENTIAL, EXDECIS_ONCE);
  ASSERT_TRUE(piecebld_set_option(decision_, NODE_ATTR_RESET_PATHS, 1));
  play();
  start();
  run_until_idle();
  send(EXKERNEL_MSG_ENTER);
  // Without the reset setting this second visit would take path 2, as the test before shows.
  EXPECT_EQ(take(), 1);
}

TEST_F(ExdecisTest, RandomlyToUnusedPathsNeverRepeatsBeforeAllWereUsed) {
  build(EXDECIS_RANDOM_UNUSED, EXDECIS_ONCE);
  play();
  start();
  run_until_idle();
  for (uint32_t seed : {1u, 7u, 12345u, 0xFFFFFFFFu}) {
    sfmath_seed_random(seed);
    send(EXKERNEL_MSG_ENTER);
    // Returns all paths to the pool, since the run or the seed before has left some of them used.
    // The three draws that follow then start from a full pool.
    ASSERT_EQ(exdecis_replace_selection(1, decision_), 0);
    std::set<int> seen;
    for (int n = 0; n < 3; ++n) {
      const int path = take();
      EXPECT_TRUE(seen.insert(path).second) << "seed " << seed << ": path " << path << " again";
    }
    EXPECT_EQ(seen, (std::set<int>{1, 2, 3}));
    // All used: the next choice returns them all to the pool first.
    EXPECT_NE(take(), 0);
    // The three flags add up as 0 or 1 each: the refilled pool of three, less the path just taken,
    // leaves 2.
    EXPECT_EQ(unused(1) + unused(2) + unused(3), 2);
  }
}

TEST_F(ExdecisTest, ACalculatedPathOutsideThePathsTakesNone) {
  build(EXDECIS_CALCULATED, EXDECIS_ONCE);
  const VarId which = piecebld_define_variable(1, "Which");
  ASSERT_NE(which, 0);
  expression(decision_, NODE_PROP_PATH_NUMBER, "Which");
  play();
  start();
  run_until_idle();
  EXPECT_EQ(taken(), std::vector<int>{}) << "path 0 is none";
  struct Case {
    int32_t value;
    int path;
  };
  // Both sides of the range 1 to 3 are tried, with 4 just past the end. The valid numbers come
  // last and show that an earlier refusal does not stick.
  const Case cases[] = {{4, 0}, {-1, 0}, {INT32_MAX, 0}, {2, 2}, {3, 3}, {1, 1}};
  for (const Case& c : cases) {
    // The path expression is the variable itself and is evaluated anew at each choice, so setting
    // it steers the next take.
    ASSERT_EQ(exvar_set_integer(root_, static_cast<int16_t>(which), 0, c.value), 0);
    EXPECT_EQ(take(), c.path) << c.value;
  }
}

TEST_F(ExdecisTest, ReplaceSelectionWithoutAnArgumentReturnsTheTakenPathToThePool) {
  build(EXDECIS_RANDOM_UNUSED, EXDECIS_ONCE);
  // Every path gets the same calculation, because the random choice may fall on whichever of them.
  for (NodeId path : paths_) {
    const NodeId calc = piecebld_add(path, NODE_CALC, "Replace");
    ASSERT_TRUE(piecebld_set_calc(calc, "ReplaceSelection()"));
  }
  play();
  start();
  run_until_idle();
  ASSERT_EQ(taken().size(), 1u);
  EXPECT_TRUE(unused(1) && unused(2) && unused(3)) << "the path taken is back in the pool";
  // Going back to the pool does not wipe the memory of which path was last taken.
  EXPECT_NE(exbrdata_get_last(decision_), 0u);
}

TEST_F(ExdecisTest, ReplaceSelectionMarksPathsByIcon) {
  build(EXDECIS_SEQUENTIAL, EXDECIS_ONCE);
  const NodeId other = piecebld_add(root_, NODE_CALC, "Other");
  play();
  start();
  run_until_idle();
  // The run has used path 1 already, so the loop takes the other two. The test below needs all
  // three used, to see what comes back.
  for (int i = 1; i <= 3; ++i) {
    if (unused(i)) take();
  }
  ASSERT_FALSE(unused(1) || unused(2) || unused(3));
  // This icon is neither a Decision nor a path of one, and the call leaves the pool alone.
  EXPECT_EQ(exdecis_replace_selection(1, other), 0);
  EXPECT_EQ(exdecis_replace_selection(1, 0xFFFFFF), 0) << "an id that names nothing is ignored";
  EXPECT_FALSE(unused(1) || unused(2) || unused(3));
  // A path's id returns that one path; the Decision's id, below, returns all of its paths.
  exdecis_replace_selection(1, paths_[1]);
  EXPECT_TRUE(!unused(1) && unused(2) && !unused(3));
  exdecis_replace_selection(1, decision_);
  EXPECT_TRUE(unused(1) && unused(2) && unused(3));
  // Without an argument and no path unused, only Branch 1 returns them all.
  for (int i = 1; i <= 3; ++i) take();
  // The three takes have used the full pool again. With no icon given, a single path comes back,
  // where the Decision's id brought back three.
  exdecis_replace_selection(0, 0);
  EXPECT_EQ(unused(1) + unused(2) + unused(3), 1) << "the last taken path only";
}

TEST_F(ExdecisTest, ItsTimeLimitEndsTheDecisionInTheMiddleOfAPath) {
  decision_ = piecebld_add(root_, NODE_DECISION, "Timed");
  ASSERT_NE(decision_, 0u);
  ASSERT_TRUE(piecebld_set_option(decision_, NODE_ATTR_DECISION_REPEAT, EXDECIS_UNTIL_TRUE));
  // The condition stays false, so the repeat cannot end the Decision and the time limit has to.
  expression(decision_, NODE_PROP_REPEAT_UNTIL, "0");
  // The limit of 1 is far below the wait's 10, so it runs out while the wait is still holding the
  // path.
  expression(decision_, NODE_PROP_DECISION_TIME_LIMIT, "1");
  const NodeId wait = piecebld_add(decision_, NODE_WAIT, "Long wait");
  ASSERT_NE(wait, 0u);
  expression(wait, 1007, "10");
  play();
  start();
  run_until_idle();
  // The piece has come to rest on the wait inside the path, not on the Decision itself.
  ASSERT_EQ(exkernel_current_icon(), wait);
  EXPECT_EQ(exbrdata_get_time_expired(decision_), 0);
  advance(1200);
  run_until_idle();
  EXPECT_EQ(exbrdata_get_time_expired(decision_), 1);
  EXPECT_EQ(exkernel_state(), EXKERNEL_END) << "the expired decision is left";
  EXPECT_EQ(exdecis_expired_icon(), 0u) << "the mark is cleared";
}

TEST_F(ExdecisTest, RandomBetweenStaysInItsRange) {
  struct Case {
    int32_t a, b;
  };
  // The full 32-bit range has 2^32 values, a width that does not fit in 32 bits, and the pair at
  // INT32_MAX tries the upper end. In {4, 2} the bounds are reversed, and the first one, 4, is the
  // answer.
  const Case cases[] = {{1, 1}, {1, 3}, {-5, 5}, {INT32_MIN, INT32_MAX}, {INT32_MAX - 1, INT32_MAX}, {4, 2}};
  for (const Case& c : cases) {
    // Repeated because the results are random: a single draw would seldom hit the ends of a range.
    for (int n = 0; n < 200; ++n) {
      const int32_t r = exdecis_random_between(c.a, c.b);
      if (c.b < c.a) {
        EXPECT_EQ(r, c.a);
      } else {
        EXPECT_GE(r, c.a);
        EXPECT_LE(r, c.b);
      }
    }
  }
}

}  // namespace
