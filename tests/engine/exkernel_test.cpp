// The kernel on built pieces through the headless harness: a flowline of
// Map, Calc and Wait icons stepped to its end with each icon's states in
// the trace; the deferred commands (first go-to wins, a quit kept behind
// it, calls into Return responses); jumps planned as actions (to the icon
// itself, a push that fails, the exit list of a Framework); pauses at
// icons, the empty Calc icon, deleted icons, waits ended by clicks, keys,
// time and the nested wait of SyncWait; the icon log, CallStackText, the
// resume settings and the decision interrupt.
#include "engine/exkernel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/nodeprop.h"
#include "core/rmfmt.h"
#include "core/set.h"
#include "engine/ex.h"
#include "engine/exbrdata.h"
#include "engine/exexec.h"
#include "engine/exqueue.h"
#include "engine/exvar.h"
#include "flowline/mark.h"
#include "flowline/marktest_util.h"
#include "graphics/sim.h"
#include "model/node.h"
#include "platform/pclock.h"
#include "platform/pmem.h"
#include "desk/winda.h"
#include "tests/engine/harness.h"

namespace {

using harness::EngineHarness;

// Builds the trace line of one step, with the icon as eight hex digits and the state in decimal.
// It has to match the trace character for character, since the lines are compared as whole
// strings. The longest result is 35 characters, well inside the buffer.
std::string exkernel_test_step(NodeId icon, uint32_t state) {
  char line[64];
  std::snprintf(line, sizeof line, "step icon %08X state %u", icon, state);
  return line;
}

// Puts an icon id in the trace's form behind a prefix. An empty prefix gives the bare id, which is
// used for lines that name two icons.
std::string exkernel_test_hex(const char* prefix, NodeId icon) {
  char line[96];
  std::snprintf(line, sizeof line, "%s%08X", prefix, icon);
  return line;
}

// Keeps the step lines in their order and drops everything else, so a test can compare the exact
// path of the kernel without caring about other output.
std::vector<std::string> exkernel_test_steps(const std::vector<std::string>& trace) {
  std::vector<std::string> steps;
  for (const std::string& line : trace) {
    if (line.rfind("step icon ", 0) == 0) steps.push_back(line);
  }
  return steps;
}

// Compares the whole line; a line that merely begins with the text does not count.
bool exkernel_test_has(const std::vector<std::string>& trace, const std::string& line) {
  for (const std::string& l : trace) {
    if (l == line) return true;
  }
  return false;
}

// A routine command counts its runs.
int32_t g_exkernel_test_routine_runs = 0;
// Adds the command's value, so a value of 1 makes the total the number of runs.
void exkernel_test_routine(uint32_t value) { g_exkernel_test_routine_runs += static_cast<int32_t>(value); }

class ExkernelTest : public EngineHarness {
 protected:
  // An assertion may leave a test while memory requests are set to fail or the clock moves by
  // itself. Both are switched off before the base class cleans up, so neither the cleanup nor the
  // next test runs under them.
  void TearDown() override {
    pmem_fail_after(-1);
    pclock_set_auto_advance(0);
    EngineHarness::TearDown();
  }
  // A Calc icon; its calculation counts its runs unless given another.
  NodeId calc(NodeId parent, const char* title, const char* source = nullptr) {
    if (!source) {
      // A counter_ of 0 means that the current piece has no Counter yet. It is defined once and
      // shared by the later icons; new_piece() sets the field back, because a new piece needs its
      // own variable.
      if (!counter_) counter_ = piecebld_define_variable(1, "Counter");
      source = "Counter := Counter + 1";
    }
    NodeId icon = piecebld_add(parent, NODE_CALC, title);
    EXPECT_NE(icon, 0u);
    EXPECT_TRUE(piecebld_set_calc(icon, source)) << piecebld_last_error();
    return icon;
  }
  // With both options off the icon does not hold the run: it is entered, executed and finished
  // like a Calc icon.
  NodeId wait(NodeId parent, const char* title, bool click, bool key) {
    NodeId icon = piecebld_add(parent, NODE_WAIT, title);
    EXPECT_NE(icon, 0u);
    EXPECT_TRUE(piecebld_set_option(icon, NODE_ATTR_WAIT_FOR_CLICK, click ? 1 : 0));
    EXPECT_TRUE(piecebld_set_option(icon, NODE_ATTR_WAIT_FOR_KEY, key ? 1 : 0));
    return icon;
  }
  // Titles survive the save and reopening; ids are found again by title.
  NodeId find(const char* title) {
    NodeId icon = piecebld_find(1, title);
    EXPECT_NE(icon, 0u) << title;
    return icon;
  }
  // Drops the trace written up to here, so the next take_trace() begins with the first step of the
  // run. Ids taken before this call must be looked up again with find().
  void play_and_start() {
    play();
    start();
    take_trace();
  }
  // Ends the run and starts building a new piece.
  void new_piece() {
    // The old run is closed before the new piece is created under the same number. The trace and
    // taken_ are reset together, as is the counter that belonged to the old piece.
    headless_close(&run_);
    ASSERT_TRUE(piecebld_create(1, piece_path().c_str())) << piecebld_last_error();
    root_ = piecebld_root(1);
    counter_ = 0;
    taken_ = 0;
    run_.trace.clear();
  }
  VarId counter_ = 0;
  // The zeroed command leaves routine and value at 0; a test that posts a routine fills them in
  // afterwards.
  static KernelCommand command(uint32_t type, NodeId icon = 0) {
    KernelCommand c{};
    c.type = type;
    c.icon = icon;
    return c;
  }
};

TEST_F(ExkernelTest, AFlowlineOfCalcMapAndWaitRunsToItsEndThroughStatesZeroFourOne) {
  calc(root_, "C1");
  NodeId map = piecebld_add(root_, NODE_MAP, "Inner");
  calc(map, "C2");
  calc(map, "C3");
  wait(root_, "W", false, false);
  play_and_start();
  const NodeId root = root_, c1 = find("C1"), inner = find("Inner"), c2 = find("C2"), c3 = find("C3"), w = find("W");

  // Up to the step in which the inner map's last child finishes.
  steps(13);
  // Thirteen steps are two for the root, three for C1, two for Inner and three each for C2 and C3.
  // The map's change to done needs no step of its own, but its step in state 1 is still to come.
  EXPECT_EQ(exkernel_current_icon(), inner) << "the map is done in the step its last child finishes";
  EXPECT_EQ(exkernel_state(), EXKERNEL_DONE);
  run_until_idle();
  EXPECT_EQ(exkernel_state(), EXKERNEL_END);
  EXPECT_EQ(exkernel_is_at_end(), 1);
  EXPECT_EQ(exkernel_has_work(), 0);
  // A Calc or Wait icon passes through 0, 4 and 1 in a row. A map takes its 0 and 4 first and its
  // 1 after the last child, so the root's 1 closes the list.
  const std::vector<std::string> expected = {
      exkernel_test_step(root, 0), exkernel_test_step(root, 4),                                    //
      exkernel_test_step(c1, 0),   exkernel_test_step(c1, 4),    exkernel_test_step(c1, 1),        //
      exkernel_test_step(inner, 0), exkernel_test_step(inner, 4),                                  //
      exkernel_test_step(c2, 0),   exkernel_test_step(c2, 4),    exkernel_test_step(c2, 1),        //
      exkernel_test_step(c3, 0),   exkernel_test_step(c3, 4),    exkernel_test_step(c3, 1),        //
      exkernel_test_step(inner, 1),                                                                //
      exkernel_test_step(w, 0),    exkernel_test_step(w, 4),     exkernel_test_step(w, 1),         //
      exkernel_test_step(root, 1),
  };
  EXPECT_EQ(exkernel_test_steps(take_trace()), expected);
  steps(3);
  EXPECT_TRUE(exkernel_test_steps(take_trace()).empty()) << "the end of the piece takes no steps";
}

TEST_F(ExkernelTest, EveryIconFinishedAndItsCalculationsRan) {
  piecebld_define_variable(1, "Count");
  // The two calculations add different amounts, so the final 11 shows that each ran exactly once:
  // a second run of C1 would give 12, a second run of C2 would give 21.
  calc(root_, "C1", "Count := Count + 1");
  NodeId map = piecebld_add(root_, NODE_MAP, "Inner");
  calc(map, "C2", "Count := Count + 10");
  play_and_start();
  run_until_idle();
  ASSERT_EQ(exkernel_state(), EXKERNEL_END);
  const std::vector<std::string> trace = take_trace();
  for (const char* title : {"C1", "Inner", "C2"}) {
    EXPECT_TRUE(exkernel_test_has(trace, exkernel_test_hex("trigger kind 2 id ", find(title)))) << title;
  }
  ScriptValue value{};
  const VarId count = var_find_user_variable(1, "Count");
  // A variable that starts out empty must come back as an integer after the additions, hence the
  // check of the type as well as of the value.
  exvar_get_variable_value(find("C1"), count, 0, &value);
  EXPECT_EQ(value.type, EVAL_TYPE_INTEGER);
  EXPECT_EQ(value.u.integer, 11);
}

TEST_F(ExkernelTest, ASecondGoToIsDroppedAndAQuitBehindItRunsAtTheNextStep) {
  wait(root_, "W", true, false);
  calc(root_, "A");
  calc(root_, "B");
  play_and_start();
  // The run comes to rest at W, so the commands below are posted between steps and meet an empty
  // command slot.
  run_until_idle();
  ASSERT_EQ(exkernel_current_icon(), find("W"));
  ASSERT_EQ(exkernel_state(), EXKERNEL_WAITING);

  KernelCommand go_a = command(EXKERNEL_GO_TO_ICON, find("A"));
  KernelCommand go_b = command(EXKERNEL_GO_TO_ICON, find("B"));
  KernelCommand quit = command(EXKERNEL_QUIT);
  exkernel_post_command(&go_a);
  // The slot is taken by the go-to for A, so this one for B is lost. The quit after it is kept,
  // because a command of that type may wait behind a go-to.
  exkernel_post_command(&go_b);
  exkernel_post_command(&quit);
  EXPECT_EQ(exkernel_has_work(), 1);
  // One step runs one command. The quit moves up and is still pending afterwards, which the open
  // window confirms.
  steps(1);
  EXPECT_EQ(exkernel_current_icon(), find("A")) << "the first go-to ran";
  EXPECT_EQ(exkernel_state(), EXKERNEL_ENTER);
  EXPECT_NE(sim_get_window(), 0u) << "the quit waits for the next step";
  EXPECT_EQ(exkernel_command_pending(), 1);
  steps(1);
  EXPECT_EQ(sim_get_window(), 0u) << "the quit ran";
  EXPECT_EQ(exkernel_command_pending(), 0);
  std::vector<std::string> commands;
  for (const std::string& line : take_trace()) {
    if (line.rfind("command ", 0) == 0) commands.push_back(line);
  }
  // Exactly two command lines, the go-to for A and the quit; a line naming B would mean that the
  // second go-to had been kept.
  EXPECT_EQ(commands, (std::vector<std::string>{exkernel_test_hex("command type 1 icon ", find("A")),
                                                "command type 2 icon 00000000"}));
}

TEST_F(ExkernelTest, CommandsPostedBehindAPendingOneAreKeptOnceOrDropped) {
  wait(root_, "W", true, false);
  calc(root_, "A");
  play_and_start();
  run_until_idle();
  const uint32_t routine = exkernel_register_routine(exkernel_test_routine);
  // Registering a function again answers the id it already has. The test needs the id to be other
  // than 0.
  EXPECT_EQ(exkernel_register_routine(exkernel_test_routine), routine) << "one id per routine";
  EXPECT_NE(routine, 0u);
  struct Case {
    const char* what;
    uint32_t first;
    uint32_t second;
    int32_t runs;  // of the routine (value 1) after two steps
  };
  // The counts show what was kept. Two routines give 2 although three were posted; a routine
  // behind a go-to gives 1, and so does a routine followed by go-tos, which are dropped.
  const Case cases[] = {
      {"a routine behind a go-to runs", EXKERNEL_GO_TO_ICON, EXKERNEL_CALL_ROUTINE, 1},
      {"a routine behind a routine runs", EXKERNEL_CALL_ROUTINE, EXKERNEL_CALL_ROUTINE, 2},
      {"a go-to behind a routine is dropped", EXKERNEL_CALL_ROUTINE, EXKERNEL_GO_TO_ICON, 1},
  };
  for (const Case& c : cases) {
    g_exkernel_test_routine_runs = 0;
    // The go-to of an earlier case has moved the kernel to A, so each case is put back to the
    // waiting W.
    exkernel_set_current(find("W"), EXKERNEL_WAITING);
    KernelCommand first = command(c.first, find("A"));
    first.routine = routine;
    first.value = 1;
    KernelCommand second = command(c.second, find("A"));
    second.routine = routine;
    second.value = 1;
    exkernel_post_command(&first);
    exkernel_post_command(&second);
    // A third one finds both slots full.
    exkernel_post_command(&second);
    // Two direct steps, one for each command that can be held; after them no command may be
    // pending.
    exkernel_step();
    exkernel_step();
    EXPECT_EQ(g_exkernel_test_routine_runs, c.runs) << c.what;
    EXPECT_EQ(exkernel_command_pending(), 0) << c.what;
  }
}

TEST_F(ExkernelTest, GoToAReturnResponseCallsItAndReturningRestoresThePosition) {
  NodeId interaction = piecebld_add(root_, NODE_INTERACTION, "Question");
  NodeId back = piecebld_add(interaction, NODE_MAP, "Back");
  // The value 3 selects Return branching. Other keeps the default, and this difference decides
  // between a call and a jump further down.
  ASSERT_TRUE(piecebld_set_option(back, NODE_ATTR_BRANCHING, 3)) << piecebld_last_error();
  NodeId other = piecebld_add(interaction, NODE_MAP, "Other");
  ASSERT_NE(other, 0u);
  // Perpetual responses only: the run passes the interaction on its way to W.
  ASSERT_TRUE(piecebld_set_option(back, NODE_ATTR_PERPETUAL, 1));
  ASSERT_TRUE(piecebld_set_option(other, NODE_ATTR_PERPETUAL, 1));
  wait(root_, "W", true, false);
  calc(root_, "Target");
  play_and_start();
  run_until_idle();
  const NodeId w = find("W");
  ASSERT_EQ(exkernel_current_icon(), w);
  ASSERT_EQ(exkernel_state(), EXKERNEL_WAITING);

  // The command is an ordinary go-to; the kernel turns it into a call because the target is a
  // Return response.
  KernelCommand go = command(EXKERNEL_GO_TO_ICON, find("Back"));
  exkernel_post_command(&go);
  steps(1);
  EXPECT_EQ(exkernel_call_depth(), 1);
  EXPECT_EQ(exkernel_current_icon(), find("Back"));
  EXPECT_EQ(exkernel_state(), EXKERNEL_ENTER);
  // The call remembers W as the place to return to, and the interaction that owns the response is
  // marked as interrupted.
  EXPECT_EQ(exkernel_called_from(find("Back")), w);
  EXPECT_EQ(exkernel_is_called(find("Back")), 1);
  EXPECT_EQ(exbrdata_get_interrupted(find("Question")), 1);

  EXPECT_EQ(exkernel_return_call(find("Other")), 0) << "only the called icon returns";
  // Returning closes the call and brings back both the icon and its state: W is waiting again and
  // is not entered a second time.
  EXPECT_EQ(exkernel_return_call(find("Back")), 1);
  EXPECT_EQ(exkernel_call_depth(), 0);
  EXPECT_EQ(exkernel_current_icon(), w);
  EXPECT_EQ(exkernel_state(), EXKERNEL_WAITING);
  EXPECT_EQ(exkernel_shown_icon(), w);

  // A response without Return branching, and any other icon, is jumped to.
  for (const char* title : {"Other", "Target"}) {
    // Both jumps start from the same waiting position. A depth of 0 after the step is what tells a
    // jump from a call, since the current icon would be the target in either case.
    exkernel_set_current(w, EXKERNEL_WAITING);
    KernelCommand jump = command(EXKERNEL_GO_TO_ICON, find(title));
    exkernel_post_command(&jump);
    steps(1);
    EXPECT_EQ(exkernel_call_depth(), 0) << title;
    EXPECT_EQ(exkernel_current_icon(), find(title)) << title;
  }
}

TEST_F(ExkernelTest, AJumpFromAnIconToItselfLeavesItAndReentersIt) {
  wait(root_, "W", true, false);
  play_and_start();
  run_until_idle();
  const NodeId w = find("W");
  take_trace();
  // The jump does its work before it returns, so position, state and trace can be checked without
  // a step.
  exkernel_jump_to(w, EXKERNEL_MODE_ERASE | EXKERNEL_MODE_CALL);
  EXPECT_EQ(exkernel_current_icon(), w);
  EXPECT_EQ(exkernel_state(), EXKERNEL_ENTER);
  std::vector<std::string> actions;
  for (const std::string& line : take_trace()) {
    // Just the planned actions and the erasures are compared; other lines of the trace are left
    // out.
    if (line.rfind("action ", 0) == 0 || line.rfind("erase object ", 0) == 0) actions.push_back(line);
  }
  // The order is the point: W is left by action 2, which brings its erasures, then action 1 names
  // the root as its parent, and action 10 names W again for the new entry.
  EXPECT_EQ(actions, (std::vector<std::string>{
                         exkernel_test_hex("action 2 icon ", w),
                         exkernel_test_hex("erase object icon ", w) + " role 4",  // the Wait's message 6
                         exkernel_test_hex("erase object icon ", w) + " role 5",
                         exkernel_test_hex("erase object icon ", w) + " role 4",  // the jump's own
                         exkernel_test_hex("action 1 icon ", root_),
                         exkernel_test_hex("action 10 icon ", w),
                     }));
  // An empty queue shows that the planned actions were replayed to the end within the call.
  EXPECT_EQ(exqueue_count(), 0);
  run_until_idle();
  EXPECT_EQ(exkernel_current_icon(), w);
  EXPECT_EQ(exkernel_state(), EXKERNEL_WAITING) << "entered again, it waits again";
}

TEST_F(ExkernelTest, AJumpWhoseActionsCannotBeQueuedLeavesThePositionAndReportsIt) {
  wait(root_, "W", true, false);
  calc(root_, "Target");
  play_and_start();
  run_until_idle();
  const NodeId w = find("W");
  take_trace();
  // The answer must be ready in advance, because the alert is raised inside the jump and the test
  // gets no chance to react to it.
  answer_alert(2);  // Continue
  pmem_fail_after(0);  // the queue's first growth
  exkernel_jump_to(find("Target"), EXKERNEL_MODE_ERASE | EXKERNEL_MODE_CALL);
  // Memory works again before the checks, so just the jump itself meets the failure.
  pmem_fail_after(-1);
  // The plan is made before anything is carried out: when it cannot be stored, the kernel stays at
  // W in its old state and the queue is emptied. The trace below holds the alert and no action.
  EXPECT_EQ(exkernel_current_icon(), w);
  EXPECT_EQ(exkernel_state(), EXKERNEL_WAITING);
  EXPECT_EQ(exqueue_count(), 0) << "nothing of the jump is left to replay";
  const std::vector<std::string> trace = take_trace();
  EXPECT_TRUE(exkernel_test_has(trace, "alert 55"));
  for (const std::string& line : trace) EXPECT_NE(line.rfind("action ", 0), 0u) << line;

  // The next jump goes through.
  exkernel_jump_to(find("Target"), EXKERNEL_MODE_ERASE | EXKERNEL_MODE_CALL);
  EXPECT_EQ(exkernel_current_icon(), find("Target"));
  EXPECT_EQ(exkernel_state(), EXKERNEL_ENTER);
}

TEST_F(ExkernelTest, ExitingAFrameworkFromInsideItsExitListChangesNothing) {
  NodeId framework = piecebld_add(root_, NODE_FRAMEWORK, "Frame");
  ASSERT_NE(framework, 0u);
  ASSERT_NE(piecebld_attach(framework, NODE_MAP, "Page", 0), 0u);
  // The last argument, 4, puts the icon into the framework's exit list; the entry list in a later
  // test uses 3.
  ASSERT_NE(piecebld_add(framework, NODE_CALC, "Exit", 0, 4), 0u) << piecebld_last_error();
  play_and_start();
  const NodeId exit = find("Exit");
  // Places the kernel inside the exit list without running up to it, as if the list were already
  // being worked through.
  exkernel_set_current(exit, EXKERNEL_EXECUTE);
  exqueue_begin(EXQUEUE_ACTION_SIZE, 0);
  take_trace();
  // Leaving from within the exit list would start that list again from its own icon. The call
  // answers 4 and leaves position, state, queue and trace as they were.
  EXPECT_EQ(exkernel_exit_framework(find("Frame")), 4);
  EXPECT_EQ(exkernel_current_icon(), exit);
  EXPECT_EQ(exkernel_state(), EXKERNEL_EXECUTE);
  EXPECT_EQ(exqueue_count(), 0);
  for (const std::string& line : take_trace()) EXPECT_NE(line.rfind("action ", 0), 0u) << line;

  // From a page the exit list runs first: the replay stops at its head.
  exkernel_set_current(find("Page"), EXKERNEL_WAITING);
  // From a page the answer is 0 and the kernel is about to enter the exit list's first icon. The
  // remaining actions stay queued, in contrast to a plain jump, which empties the queue.
  EXPECT_EQ(exkernel_exit_framework(find("Frame")), 0);
  EXPECT_EQ(exkernel_current_icon(), exit);
  EXPECT_EQ(exkernel_state(), EXKERNEL_ENTER);
  EXPECT_GT(exqueue_count(), 0) << "the rest waits for the list's end";
}

TEST_F(ExkernelTest, AnInteractionWithThePauseOptionPausesUntilContinued) {
  NodeId interaction = piecebld_add(root_, NODE_INTERACTION, "Ask");
  ASSERT_TRUE(piecebld_set_option(interaction, NODE_ATTR_PAUSE, 1)) << piecebld_last_error();
  calc(root_, "After");
  play_and_start();
  run_until_idle();
  const NodeId ask = find("Ask");
  EXPECT_EQ(exkernel_current_icon(), ask);
  EXPECT_EQ(exkernel_state(), EXKERNEL_PAUSED);
  // Paused means that the kernel has nothing to do by itself; it goes on when
  // exkernel_continue_paused is called.
  EXPECT_EQ(exkernel_has_work(), 0);
  for (const std::string& line : take_trace()) {
    EXPECT_NE(line, exkernel_test_hex("button icon ", ask) + " role 4") << "no Show Button, no button";
  }
  EXPECT_EQ(exkernel_continue_paused(0), 1) << "no button shown: a click continues";
  EXPECT_EQ(exkernel_state(), EXKERNEL_LEAVE);
  // The call before has already moved the state on to leave, so a second request finds no pause to
  // end and answers 0.
  EXPECT_EQ(exkernel_continue_paused(1), 0) << "only in state 5";
  run_until_idle();
  EXPECT_EQ(exkernel_state(), EXKERNEL_END);
}

TEST_F(ExkernelTest, AnEmptyCalcStopsTheRunOnceUntilAnotherIconWasShown) {
  // Added directly and not through calc(), which would give the icon a calculation.
  NodeId empty = piecebld_add(root_, NODE_CALC, "Empty");
  ASSERT_NE(empty, 0u);
  wait(root_, "W", true, false);
  play_and_start();
  run_until_idle();
  const NodeId calc_icon = find("Empty");
  EXPECT_EQ(exkernel_current_icon(), calc_icon);
  // The run stops before the icon is entered, so it can still be entered properly once a
  // calculation exists.
  EXPECT_EQ(exkernel_state(), EXKERNEL_ENTER);
  EXPECT_EQ(exkernel_is_frozen(), 1) << "the run stopped";
  EXPECT_EQ(wind_a_last_request().icon, calc_icon) << "its editing window was asked for";

  // Sets the run going without having filled in the icon. The kernel remembers that it has already
  // stopped here and passes on to W.
  ex_set_running(1);
  EXPECT_EQ(exkernel_check_pause(), 0) << "not again for the same icon";
  run_until_idle();
  EXPECT_EQ(exkernel_current_icon(), find("W"));
  EXPECT_EQ(exkernel_is_frozen(), 0);

  // Another icon was shown: a jump back stops again.
  exkernel_jump_to(calc_icon, EXKERNEL_MODE_ERASE | EXKERNEL_MODE_CALL);
  run_until_idle();
  EXPECT_EQ(exkernel_current_icon(), calc_icon);
  EXPECT_EQ(exkernel_is_frozen(), 1);
  // The calculation window closes: the icon is entered again and runs.
  exkernel_continue_empty_calc();
  EXPECT_EQ(exkernel_is_frozen(), 0);
  EXPECT_EQ(exkernel_current_icon(), calc_icon);
  run_until_idle();
  EXPECT_EQ(exkernel_current_icon(), find("W"));
}

TEST_F(ExkernelTest, DeletingThePausedCurrentIconMovesToTheNextSurvivorOrTheParent) {
  struct Case {
    const char* what;
    bool third;  // the map holds a third icon
  };
  for (const Case c : {Case{"to the sibling after them", true}, Case{"to the parent", false}}) {
    SCOPED_TRACE(c.what);
    NodeId map = piecebld_add(root_, NODE_MAP, "Lesson");
    // A is the icon the run waits at and B its next sibling. Both get deleted, so the kernel has
    // to look beyond the immediate neighbour.
    wait(map, "A", true, false);
    calc(map, "B");
    if (c.third) calc(map, "C");
    play_and_start();
    run_until_idle();
    ASSERT_EQ(exkernel_current_icon(), find("A"));
    // The run is stopped before the icons are reported as deleted; this test covers the move of a
    // paused kernel.
    ex_set_running(0);
    MemHandle deleted = set_new();
    ASSERT_NE(deleted, 0u);
    // The set holds 16-bit node indexes and not full ids, hence the conversion.
    set_add(deleted, static_cast<uint16_t>(ndworld_node_index(find("A"))));
    set_add(deleted, static_cast<uint16_t>(ndworld_node_index(find("B"))));
    IconNotice notice{};
    // The notice carries the set's handle at byte 12. The set remains the test's own and is freed
    // after the notice has been handled.
    rmfmt_put32(notice.bytes + 12, deleted);
    ex_notify_icon_change(EX_NOTICE_ICONS_DELETED, &notice);
    set_free(deleted);
    if (c.third) {
      // With a survivor, C is next and has still to be entered. Without one the map counts as
      // done, just as when its last child finishes.
      EXPECT_EQ(exkernel_current_icon(), find("C"));
      EXPECT_EQ(exkernel_state(), EXKERNEL_ENTER);
    } else {
      EXPECT_EQ(exkernel_current_icon(), find("Lesson"));
      EXPECT_EQ(exkernel_state(), EXKERNEL_DONE);
    }
    new_piece();
  }
}

TEST_F(ExkernelTest, AWaitForAClickTakesKeysAndAWaitForAKeyLeavesClicks) {
  // A non-null event stands for a click here; a null pointer makes the same call a key press.
  const uint8_t click[EXKERNEL_EVENT_SIZE] = {};
  struct Case {
    const char* what;
    bool click_option;
    bool key_option;
    bool by_click;
    int32_t answer;
    uint32_t state;
  };
  // The two options are not symmetric. A wait for a click swallows a key, answering 1 and waiting
  // on, while a wait for a key answers 0 to a click and leaves it for someone else.
  const Case cases[] = {
      {"click-only wait, key: taken, still waiting", true, false, false, 1, EXKERNEL_WAITING},
      {"click-only wait, click: ends it", true, false, true, 1, EXKERNEL_DONE},
      {"key-only wait, click: not taken", false, true, true, 0, EXKERNEL_WAITING},
      {"key-only wait, key: ends it", false, true, false, 1, EXKERNEL_DONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    wait(root_, "W", c.click_option, c.key_option);
    play_and_start();
    run_until_idle();
    ASSERT_EQ(exkernel_state(), EXKERNEL_WAITING);
    EXPECT_EQ(exkernel_post_event(c.by_click ? click : nullptr, 'a'), c.answer);
    EXPECT_EQ(exkernel_state(), c.state);
    new_piece();
  }
}

TEST_F(ExkernelTest, ATimedWaitEndsWhenItsTimeIsUp) {
  NodeId w = wait(root_, "W", true, false);
  ASSERT_TRUE(piecebld_set_expression(w, NODE_PROP_WAIT_SECONDS, "2", 0)) << piecebld_last_error();
  play_and_start();
  run_until_idle();
  ASSERT_EQ(exkernel_state(), EXKERNEL_WAITING);
  // The limit of two seconds lies between the two checks: 1990 ms is still too early, and 30 more
  // make 2020. No step call follows, as advance() lets the kernel run too.
  advance(1990);
  EXPECT_EQ(exkernel_state(), EXKERNEL_WAITING);
  advance(30);
  EXPECT_NE(exkernel_current_icon(), find("W")) << "the wait ended and the flow went on";
  EXPECT_EQ(exkernel_state(), EXKERNEL_END);
}

TEST_F(ExkernelTest, SyncWaitHoldsTheKernelInItsNestedWaitWhileTheIdleStepRuns) {
  calc(root_, "Sync", "SyncWait(2)");
  wait(root_, "W", true, false);
  play_and_start();
  const uint32_t before = pclock_tick_ms();
  // SyncWait waits inside the calculation, so the test cannot call advance() before it is over.
  // The clock has to move by itself or the run would not come back.
  pclock_set_auto_advance(5);
  run_until_idle();
  pclock_set_auto_advance(0);
  // The subtraction is unsigned, so the elapsed time is right even if the tick counter passes its
  // end in between.
  EXPECT_GE(pclock_tick_ms() - before, 2000u);
  EXPECT_EQ(exkernel_current_icon(), find("W")) << "after the wait the flow went on";
  EXPECT_EQ(exkernel_state(), EXKERNEL_WAITING);

  // Outside a wait's nesting, beginning and ending move between 3 and 4.
  exkernel_begin_nested_wait();
  EXPECT_EQ(exkernel_state(), EXKERNEL_NESTED_WAIT);
  EXPECT_EQ(exkernel_end_nested_wait(), 1);
  EXPECT_EQ(exkernel_state(), EXKERNEL_EXECUTE);
  EXPECT_EQ(exkernel_end_nested_wait(), 0);
}

TEST_F(ExkernelTest, TheIconLogWrapsAndAnswersBySteps) {
  // The number is chosen to overflow the log: a log of size 100 has 101 slots, the current icon
  // and 100 steps back.
  for (int32_t n = 1; n <= 101; ++n) calc(root_, ("C" + std::to_string(n)).c_str());
  wait(root_, "W", true, false);
  play_and_start();
  EXPECT_EQ(exkernel_logged_icon(0), 0u) << "no log";
  exkernel_set_icon_log_size(150);
  EXPECT_EQ(exkernel_icon_log_size(), 100) << "clamped";
  EXPECT_EQ(exkernel_logged_icon(0), root_) << "the shown icon starts the log";
  run_until_idle();  // logs the 101 Calc icons, then W
  EXPECT_EQ(exkernel_logged_icon(0), find("W"));
  EXPECT_EQ(exkernel_logged_icon(1), find("C101"));
  // W is step 0 and C101 step 1, so Cn is found at step 102 - n and C2 at step 100. C1 and the
  // root have been overwritten, and step 101 lies outside the log.
  EXPECT_EQ(exkernel_logged_icon(100), find("C2")) << "the slot after the current one";
  EXPECT_EQ(exkernel_logged_icon(101), 0u);
  EXPECT_EQ(exkernel_logged_icon(-1), 0u);
  // A negative size becomes 0, which switches the log off, so even step 0 has no answer.
  exkernel_set_icon_log_size(-5);
  EXPECT_EQ(exkernel_icon_log_size(), 0);
  EXPECT_EQ(exkernel_logged_icon(0), 0u);
}

TEST_F(ExkernelTest, TheIconLogBeforeItWrapsHasNothingBeyondItsStart) {
  calc(root_, "C1");
  wait(root_, "W", true, false);
  play_and_start();
  // Four slots get filled: the root as the shown icon, the root again when it is entered, C1 and
  // W. Counted back from W these are steps 3, 2, 1 and 0.
  exkernel_set_icon_log_size(100);
  run_until_idle();
  EXPECT_EQ(exkernel_logged_icon(0), find("W"));
  EXPECT_EQ(exkernel_logged_icon(1), find("C1"));
  EXPECT_EQ(exkernel_logged_icon(2), root_);
  EXPECT_EQ(exkernel_logged_icon(3), root_) << "slot 0: the shown icon when the log began";
  EXPECT_EQ(exkernel_logged_icon(4), 0u) << "not wrapped: nothing before slot 0";
}

TEST_F(ExkernelTest, CallStackTextIsOneLinePerCallFromTheTop) {
  NodeId lesson = piecebld_add(root_, NODE_MAP, "Lesson");
  NodeId decision = piecebld_add(lesson, NODE_DECISION, "Choose");
  ASSERT_NE(piecebld_attach(decision, NODE_INTERACTION, "Quiz", 0), 0u) << piecebld_last_error();
  NodeId inner = piecebld_add(lesson, NODE_DECISION, "Inner");
  ASSERT_NE(piecebld_attach(inner, NODE_CALC, "Hint", 0), 0u) << piecebld_last_error();
  ASSERT_NE(decision, 0u);
  play_and_start();
  MemHandle text = exkernel_call_stack_text();
  ASSERT_NE(text, 0u);
  // Without calls the result is a valid block with just the terminating zero, not a null handle.
  // The caller frees it in either case.
  EXPECT_EQ(pmem_size(text), 1u);
  EXPECT_EQ(static_cast<const char*>(pmem_address(text))[0], '\0');
  pmem_free(text);

  // Puts the kernel into Lesson by hand, then nests two calls: Quiz is called from Lesson, and
  // Hint from Quiz.
  exkernel_set_current(find("Lesson"), EXKERNEL_EXECUTE);
  exkernel_call_icon(find("Quiz"), 1);
  exkernel_call_icon(find("Hint"), 1);
  text = exkernel_call_stack_text();
  ASSERT_NE(text, 0u);
  const std::string lines(static_cast<const char*>(pmem_address(text)));
  // The block is exactly as long as the text and its terminating zero.
  EXPECT_EQ(pmem_size(text), lines.size() + 1);
  pmem_free(text);
  // The newest call comes first. Each line ends in a carriage return, including the last one.
  EXPECT_EQ(lines,
            "Calc \"Hint\" called from Interaction \"Quiz\"\r"
            "Interaction \"Quiz\" called from Map \"Lesson\"\r");
}

TEST_F(ExkernelTest, SwitchingResumeOffSavesOnceOnlyWhenThePieceResumes) {
  // Without this option on the root the piece restarts, and switching resume off would do nothing,
  // as the next test shows.
  ASSERT_TRUE(piecebld_set_option(root_, NODE_ATTR_RESUME, 1));
  wait(root_, "W", true, false);
  play_and_start();
  run_until_idle();
  ASSERT_EQ(exkernel_resume_on(), 1);
  // Setting the value it already has posts no command; just the change from 1 to 0 asks for a
  // save.
  exkernel_set_resume(1);
  EXPECT_EQ(exkernel_command_pending(), 0) << "no change";
  exkernel_set_resume(0);
  EXPECT_EQ(exkernel_resume_on(), 0);
  EXPECT_EQ(exkernel_command_pending(), 1) << "the save waits for the next step";
  // The save is a posted command like a go-to, so the records are written by the step and not
  // inside exkernel_set_resume.
  steps(1);
  EXPECT_EQ(exkernel_command_pending(), 0);
  EXPECT_TRUE(exkernel_test_has(take_trace(), "module 1 message 3 answer 0")) << "the records were saved";
}

TEST_F(ExkernelTest, ResumeIsLeftAloneInAPieceThatRestarts) {
  wait(root_, "W", true, false);
  play_and_start();
  // Resume is already off in a piece without the option, so there is neither a change nor a save.
  exkernel_set_resume(0);
  EXPECT_EQ(exkernel_command_pending(), 0);
  EXPECT_EQ(exkernel_resume_on(), 0);
}

TEST_F(ExkernelTest, TheResumeIconIsACalcIconOfThePiece) {
  calc(root_, "Again");
  wait(root_, "W", true, false);
  play_and_start();
  // A refused icon leaves the setting as it was, which is still 0 after both attempts.
  EXPECT_EQ(exkernel_set_resume_icon(find("W")), 0) << "not a Calc icon";
  EXPECT_EQ(exkernel_set_resume_icon(0xFFFF0001u), 0) << "not an icon";
  EXPECT_EQ(exkernel_resume_icon(), 0u);
  EXPECT_EQ(exkernel_set_resume_icon(find("Again")), 1);
  EXPECT_EQ(exkernel_resume_icon(), find("Again"));
  // Zero is accepted although it names no icon: it clears the setting.
  EXPECT_EQ(exkernel_set_resume_icon(0), 1);
  EXPECT_EQ(exkernel_resume_icon(), 0u);
}

TEST_F(ExkernelTest, TheDecisionInterruptIsTakenOnce) {
  play_and_start();
  EXPECT_EQ(exkernel_take_decision_interrupt(), 0) << "nothing armed";
  EXPECT_EQ(exkernel_decision_interrupt_taken(), 0);
  exkernel_arm_decision_interrupt(7);
  EXPECT_EQ(exkernel_decision_interrupt_taken(), 0);
  // Taking works once per arming. The first call answers 1 and is remembered as taken; the second
  // answers 0 but does not clear that memory, which a new arming does.
  EXPECT_EQ(exkernel_take_decision_interrupt(), 1);
  EXPECT_EQ(exkernel_take_decision_interrupt(), 0);
  EXPECT_EQ(exkernel_decision_interrupt_taken(), 1);
  exkernel_arm_decision_interrupt(7);
  EXPECT_EQ(exkernel_decision_interrupt_taken(), 0) << "arming clears taken";
}

TEST_F(ExkernelTest, TheStopFlagPausesTheRunBeforeAnIconOrAfterTheLastChild) {
  NodeId map = piecebld_add(root_, NODE_MAP, "Lesson");
  calc(map, "A");
  calc(map, "B");
  wait(root_, "W", true, false);
  play_and_start();
  struct Case {
    const char* what;
    const char* icon;
    bool negated;  // the flag stands after the icon, the last child
    uint32_t state;
  };
  const Case cases[] = {
      {"before B is entered", "B", false, EXKERNEL_ENTER},
      {"after B, the last child, is done", "B", true, EXKERNEL_DONE},
  };
  for (const Case& c : cases) {
    // The sign says on which side of the icon the flag stands: a positive id means before it, a
    // negated one after it. Ids are unsigned, so they are converted before the sign is changed.
    const auto icon = static_cast<int32_t>(find(c.icon));
    marktest::place_at_icon(1, c.negated ? -icon : icon);
    // Each case starts again from A, so the run comes upon B and its flag in the normal flow. The
    // first case stops with B still to be entered, the second with B done.
    exkernel_jump_to(find("A"), EXKERNEL_MODE_ERASE | EXKERNEL_MODE_CALL);
    run_until_idle();
    EXPECT_EQ(exkernel_is_frozen(), 1) << c.what;
    EXPECT_EQ(exkernel_current_icon(), find(c.icon)) << c.what;
    EXPECT_EQ(exkernel_state(), c.state) << c.what;
    // The flag is removed before the run is set going, so that the kernel can reach W without
    // stopping at it again.
    marktest::clear_all();
    ex_set_running(1);
    run_until_idle();
    EXPECT_EQ(exkernel_current_icon(), find("W")) << c.what << ": the flag taken away, the run goes on";
  }
}

// Executors of branching types put in by the test: the Decision branches
// into its first path when it continues the first time, and refuses to let
// it end; the Framework runs its entry list and answers its end as asked.
int32_t g_exkernel_test_list_answer = 0;
int32_t g_exkernel_test_list_ends = 0;

// The branch is made at depth 0 and while the decision itself is current. Inside the path the
// current icon is another one, so the path is not started again from there. The question whether
// the path may end is answered with stop.
int32_t exkernel_test_decision(IconExecMessage* message) {
  if (message->type == EXKERNEL_MSG_CONTINUE && exkernel_call_depth() == 0 &&
      exkernel_current_icon() == message->icon) {
    exkernel_branch_to(message->icon, node_get_first_child(message->icon), 0);
  }
  return message->type == EXKERNEL_MSG_MAY_END ? EXKERNEL_ANSWER_STOP : 0;
}

// The tick starts the entry list. When the list ends, the executor counts it and gives the answer
// the test has chosen; other messages get 0.
int32_t exkernel_test_framework(IconExecMessage* message) {
  if (message->type == EXKERNEL_MSG_TICK) exkernel_enter_entry_list(message->icon);
  if (message->type != EXKERNEL_MSG_LIST_ENDED) return 0;
  ++g_exkernel_test_list_ends;
  return g_exkernel_test_list_answer;
}

TEST_F(ExkernelTest, ADecisionThatRefusesItsPathsEndStopsTheKernel) {
  NodeId decision = piecebld_add(root_, NODE_DECISION, "Choose");
  ASSERT_NE(piecebld_attach(decision, NODE_MAP, "Path", 0), 0u);
  wait(root_, "W", true, false);
  // Set before the run starts, because the kernel reaches the decision through this executor while
  // stepping.
  exkernel_set_executor(NODE_DECISION, exkernel_test_decision);
  play_and_start();
  run_until_idle();
  // The test's executor is taken out before the checks, so a failing check cannot leave it in
  // place.
  exkernel_set_executor(NODE_DECISION, nullptr);
  // The refusal holds the kernel at the path's icon, with the decision still current and no work
  // left, so the run does not drift on to W.
  EXPECT_EQ(exkernel_current_icon(), find("Path"));
  EXPECT_EQ(exkernel_state(), EXKERNEL_STOPPED);
  EXPECT_EQ(exkernel_current_decision(), find("Choose"));
  EXPECT_EQ(exkernel_has_work(), 0);
  // The trace line names both the decision being left and its child, hence the second id with an
  // empty prefix.
  EXPECT_TRUE(exkernel_test_has(take_trace(), exkernel_test_hex("erase leaving icon ", find("Choose")) + " child " +
                                                  exkernel_test_hex("", find("Path"))));
  EXPECT_EQ(exkernel_post_event(nullptr, 'k'), 0) << "no wait";
  // Being stopped does not make an icon accept keys; that depends on the icon's type.
  EXPECT_EQ(exkernel_post_stopped_key('k'), 0) << "a Map takes no key";
}

TEST_F(ExkernelTest, TheEndOfAFrameworkListIsAnsweredByTheFramework) {
  struct Case {
    const char* what;
    int32_t answer;
    uint32_t state;  // after the step that ended the list
  };
  // Both answers keep the kernel on Entry and differ in the state: stop gives stopped, go on
  // leaves the icon done.
  const Case cases[] = {
      {"stop", EXKERNEL_ANSWER_STOP, EXKERNEL_STOPPED},
      {"the step ends at once", EXKERNEL_ANSWER_GO_ON, EXKERNEL_DONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const NodeId framework = piecebld_add(root_, NODE_FRAMEWORK, "Frame");
    ASSERT_NE(piecebld_attach(framework, NODE_MAP, "Page", 0), 0u);
    // List 3 is the framework's entry list, which the test's executor starts at the tick.
    const NodeId entry = piecebld_add(framework, NODE_MAP, "Entry", 0, 3);
    ASSERT_NE(entry, 0u) << piecebld_last_error();
    exkernel_set_executor(NODE_FRAMEWORK, exkernel_test_framework);
    g_exkernel_test_list_answer = c.answer;
    g_exkernel_test_list_ends = 0;
    play_and_start();
    steps(6);  // root 0 and 4, Frame 0 and 4 (its entry list), Entry 0 and 4
    EXPECT_EQ(exkernel_current_icon(), find("Entry"));
    steps(1);  // Entry 1: its list ends
    exkernel_set_executor(NODE_FRAMEWORK, nullptr);
    // The framework must be asked exactly once when its list ends; a second question would count
    // twice here.
    EXPECT_EQ(g_exkernel_test_list_ends, 1);
    EXPECT_EQ(exkernel_current_icon(), find("Entry"));
    EXPECT_EQ(exkernel_state(), c.state);
    new_piece();
  }
}

#if defined(KORVANA_INVARIANTS)
// The check exists in builds with KORVANA_INVARIANTS. The fatal part runs in a child process, so
// the paused state set there does not reach the rest of the test, which sets its own starting
// state.
TEST(ExkernelDeathTest, TheKernelRefusesAStateChangeNoStepMakes) {
  // Paused at an icon, the kernel only leaves it: entering a branching icon
  // from there is a fault of whoever asked for it.
  EXPECT_DEATH(
      {
        exkernel_set_state(EXKERNEL_PAUSED);
        exkernel_enter_branching(0);
      },
      "invariant broken: the kernel moves between states only as a step may");
  // The moves a step does make pass.
  exkernel_set_state(EXKERNEL_EXECUTE);
  // Execute to nested wait and back is the pair of moves a SyncWait makes, so the invariant must
  // let both through.
  exkernel_begin_nested_wait();
  EXPECT_EQ(exkernel_end_nested_wait(), 1);
  EXPECT_EQ(exkernel_state(), EXKERNEL_EXECUTE);
  // Leaves the kernel in its entering state, so a test that follows in the same process does not
  // start out in execute.
  exkernel_set_state(EXKERNEL_ENTER);
}

#endif

}  // namespace
