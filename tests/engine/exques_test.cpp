// Interactions in a running piece: waiting and passing through, judging
// order (perpetual responses first, conditionals and tries limits as
// candidates, target areas keeping their objects), taking matches and
// following branches (try again, continue, exit, return from a perpetual
// response's call), erasing the interaction's display, the judging system
// variables, and perpetual responses leaving with the map that holds them.
#include "engine/exques.h"
#include "engine/extextq.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/ndgroup.h"
#include "core/ndworld.h"
#include "core/nodeprop.h"
#include "core/rmfmt.h"
#include "engine/exanswer.h"
#include "engine/exbrdata.h"
#include "engine/exdata.h"
#include "engine/exexec.h"
#include "engine/exjudge.h"
#include "engine/exkernel.h"
#include "engine/exobj.h"
#include "engine/exrtype.h"
#include "engine/extask.h"
#include "engine/extrig.h"
#include "engine/exvar.h"
#include "model/node.h"
#include "script/eval.h"
#include "tests/engine/interaction_util.h"

namespace {

// System variable ids handed to exques_get_variable and exques_set_variable. The icon passed with
// them differs: the tests read kCorrect from the interaction, the other three from a response.
constexpr int16_t kTimesMatched = 8214;
constexpr int16_t kBranchPath = 8216;
constexpr int16_t kMatchedIconTitle = 8286;
constexpr int16_t kCorrect = 8208;

// Messages the Interaction executor got, per icon, in order.
std::vector<std::pair<NodeId, uint32_t>> g_messages;

// Logs the message before forwarding it, so the log keeps the order of arrival even if handling
// one message causes another. Forwarding to exques_execute keeps the interaction working as usual
// while it is watched.
int32_t spy_execute(IconExecMessage* message) {
  g_messages.emplace_back(message->icon, message->type);
  return exques_execute(message);
}

// Tests build a piece with ids from the builder, start it, and then look icons up again with
// find() by title. Titles within one test therefore have to differ.
class ExquesTest : public interactiontest::InteractionHarness {
 protected:
  void TearDown() override {
    // The executor is set outside the fixture object, so it is cleared after each test, including
    // those that never installed the spy. Doing it before the base teardown keeps the spy out of
    // whatever that teardown runs.
    exkernel_set_executor(NODE_INTERACTION, nullptr);
    EngineHarness::TearDown();
  }

  // The learner types the text and ends the entry.
  int32_t enter_text(const char* title, const char* text) {
    // The text has to be in the field before the entry is judged, because exjudge_judge_entry
    // takes no text itself. The result is 1 when a response matched and 0 when none did; on 1 the
    // match is already taken, but the flow still needs steps to follow it.
    extextq_set_field_text(find(title), text);
    return exjudge_judge_entry();
  }
};

// P and Q cover the same rectangle, so the click at 10,10 fits both and the order of judging alone
// decides between them. The click at 250,250 is inside Far only, and 150,150 lies outside all
// three areas.
TEST_F(ExquesTest, PerpetualResponsesOfAnEarlierInteractionJudgeClicksFirst) {
  const NodeId outer = ask(root_, "Outer");
  const NodeId p = respond(outer, "P", EXANSWER_CLICK_AREA, EXANSWER_RETURN);
  perpetual(p);
  area(p, Rect{0, 0, 100, 100});
  const NodeId inner = ask(root_, "Inner");
  area(respond(inner, "Q", EXANSWER_CLICK_AREA), Rect{0, 0, 100, 100});
  area(respond(inner, "Far", EXANSWER_CLICK_AREA), Rect{200, 200, 300, 300});
  play_and_wait_at("Inner");

  EXPECT_EQ(exanswer_is_perpetual_armed(find("P")), 1) << "passing the interaction left its response armed";
  EXPECT_EQ(judged(click(10, 10)), find("P"));
  EXPECT_EQ(judged(click(250, 250)), find("Far"));
  EXPECT_EQ(judged(click(150, 150)), 0u);
}

TEST_F(ExquesTest, CandidatesWinOnlyWhenAnotherResponseTakesTheEvent) {
  const NodeId question = ask(root_, "Question");
  // The condition is constantly true, so whether C is returned depends solely on the event and on
  // the response that follows it.
  expression(respond(question, "C", EXANSWER_CONDITIONAL), NODE_PROP_CONDITION, "1 = 1");
  const NodeId button = respond(question, "B", EXANSWER_PUSH_BUTTON);
  const NodeId text_first = ask(root_, "Typed");
  expression(respond(text_first, "C2", EXANSWER_CONDITIONAL), NODE_PROP_CONDITION, "1 = 1");
  respond(text_first, "red", EXANSWER_TEXT_ENTRY);
  const NodeId limit_first = ask(root_, "Limited");
  respond(limit_first, "L", EXANSWER_TRIES_LIMIT);  // maximum 0: reached at once
  // The trailing blanks keep the titles apart for find(), while the entry "red" still matches
  // them. "Plain" has no candidate in front and shows that such a title does take the entry by
  // itself.
  respond(limit_first, "red ", EXANSWER_TEXT_ENTRY);
  const NodeId no_condition = ask(root_, "Plain");
  respond(no_condition, "red  ", EXANSWER_TEXT_ENTRY);
  ASSERT_NE(button, 0u);
  play_and_wait_at("Question");

  // A button press names its response directly instead of giving a position. B takes the press,
  // and C stands before B, so C is the result.
  ResponseEvent press;
  press.kind = EXJUDGE_EVENT_BUTTON;
  press.response = find("B");
  EXPECT_EQ(judged(press), find("C")) << "a true conditional before the button wins the press";
  ResponseEvent key;
  key.kind = EXJUDGE_EVENT_KEY;
  key.key = 'x';
  EXPECT_EQ(judged(click(5, 5)), 0u) << "a candidate alone does not take a click";
  EXPECT_EQ(judged(key), 0u) << "nor a key";

  // The flow waits at "Question" and never reaches these three interactions. Their entry text is
  // therefore written directly, and judged_in judges each one without the flow being there.
  for (const char* title : {"Typed", "Limited", "Plain"}) exvar_set_icon_text(find(title), "red");
  EXPECT_EQ(judged_in(find("Typed"), typed()), find("C2"));
  EXPECT_EQ(judged_in(find("Limited"), typed()), find("L"));
  EXPECT_EQ(judged_in(find("Plain"), typed()), find("red  "));
}

TEST_F(ExquesTest, AClickOnATargetAreasObjectIsNotAClickForTheResponsesAfterIt) {
  // The local variable has the same name as the harness method and is already in scope in its own
  // initializer, so the call needs this-> to reach the method.
  const NodeId picture = this->picture("Picture", Rect{100, 100, 200, 150});
  const NodeId drag = ask(root_, "Drag");
  const NodeId target = respond(drag, "Target", EXANSWER_TARGET_AREA);
  area(target, Rect{300, 300, 400, 400});
  // Objects are listed as pairs of icon and role; the picture is watched here with role 0, the
  // same pair that "Object" and "Object 2" watch.
  objects(target, EXANSWER_MOVABLE_OBJECTS, {{picture, 0}});
  objects(respond(drag, "Object", EXANSWER_CLICK_OBJECT), EXANSWER_WATCHED_OBJECTS, {{picture, 0}});
  const NodeId pick = ask(root_, "Pick");
  objects(respond(pick, "Object 2", EXANSWER_CLICK_OBJECT), EXANSWER_WATCHED_OBJECTS, {{picture, 0}});
  play_and_wait_at("Drag");

  // The point 1,1 is outside both the picture and the target rectangle. The match thus rests on
  // the object and role set in the event, not on the position.
  ResponseEvent on_object = click(1, 1);
  on_object.object = find("Picture");
  on_object.role = 0;
  // "Target" comes before "Object" and has the picture among its movable objects, so the click is
  // withheld from "Object" although that response watches the same picture.
  EXPECT_EQ(judged(on_object), 0u);
  EXPECT_EQ(judged_in(find("Pick"), on_object), find("Object 2")) << "without the target area the click counts";
  on_object.role = 3;
  EXPECT_EQ(judged_in(find("Pick"), on_object), 0u) << "another role of the icon is another object";
}

// Entries that match nothing count as tries too. "blue" and "green" bring the count to 2, and
// "pink" is counted as the third before the limit is compared, so "Enough" matches on that very
// entry.
TEST_F(ExquesTest, ATriesLimitOfThreeMatchesOnTheThirdTry) {
  const NodeId question = ask(root_, "Question");
  respond(question, "red", EXANSWER_TEXT_ENTRY);
  expression(respond(question, "Enough", EXANSWER_TRIES_LIMIT), NODE_PROP_MAXIMUM_TRIES, "3");
  play_and_wait_at("Question");

  EXPECT_EQ(enter_text("Question", "blue"), 0);
  EXPECT_EQ(enter_text("Question", "green"), 0);
  EXPECT_EQ(exbrdata_get_count(find("Question")), 2);
  EXPECT_EQ(enter_text("Question", "pink"), 1);
  EXPECT_EQ(exkernel_current_icon(), find("Enough"));
  EXPECT_EQ(exbrdata_get_count(find("Question")), 3);
  run_until_idle();
  EXPECT_EQ(exkernel_current_icon(), find("Question")) << "try again";
  EXPECT_EQ(exkernel_state(), EXKERNEL_WAITING);
  // The fourth entry is past the maximum of 3, yet "Enough" does not match again. Ordinary
  // responses go on working, as "red" shows.
  EXPECT_EQ(enter_text("Question", "pink"), 0) << "a tries limit matches once per visit";
  EXPECT_EQ(enter_text("Question", "red"), 1);
}

// One interaction has only a perpetual response and the other has none at all. Neither has
// anything to wait for, so the first stop is the wait icon after them.
TEST_F(ExquesTest, InteractionsWithoutWaitingResponsesArePassedWithTheirResponsesArmed) {
  const NodeId all = ask(root_, "All perpetual");
  const NodeId p = respond(all, "P", EXANSWER_CONDITIONAL, EXANSWER_RETURN);
  perpetual(p);
  ask(root_, "Empty");
  wait_for_click(root_, "W");
  play_and_wait_at("W");
  EXPECT_EQ(exanswer_is_perpetual_armed(find("P")), 1);
  // The armed state also shows as a bit in the response's own data word, which is masked out here
  // because the word holds other fields as well.
  EXPECT_NE(exdata_get_word(find("P")) & EXDATA_ARMED, 0u);
}

TEST_F(ExquesTest, BranchesDecideWhereTheFlowGoes) {
  const NodeId question = ask(root_, "Question");
  const NodeId again = respond(question, "again", EXANSWER_TEXT_ENTRY, EXANSWER_TRY_AGAIN);
  respond(question, "red", EXANSWER_TEXT_ENTRY, EXANSWER_CONTINUE);
  // The wildcard also fits "red", so one entry can match the plain "red" first and this response
  // after it.
  respond(question, "red*", EXANSWER_TEXT_ENTRY, EXANSWER_TRY_AGAIN);
  respond(question, "blue", EXANSWER_TEXT_ENTRY, EXANSWER_CONTINUE);
  const NodeId hidden = respond(question, "Hidden", EXANSWER_TRIES_LIMIT);
  expression(hidden, NODE_PROP_MAXIMUM_TRIES, "2");
  // The limit of 2 can be reached, but the response is inactive, which makes it possible to tell
  // judging, which skips it, from the tries check, which does not.
  expression(hidden, NODE_PROP_ACTIVE_IF, "0");
  respond(question, "bye", EXANSWER_TEXT_ENTRY, EXANSWER_EXIT);
  wait_for_click(root_, "After");
  ASSERT_NE(again, 0u);
  play_and_wait_at("Question");
  const NodeId q = find("Question");

  // Continue: the same entry goes on to the next response that takes it.
  ASSERT_EQ(enter_text("Question", "red"), 1);
  EXPECT_EQ(exkernel_current_icon(), find("red"));
  // A few steps are enough to follow the continue branch to the second match. Stopping here looks
  // at that match before the flow has run on to the next wait.
  steps(3);
  EXPECT_EQ(exbrdata_get_last(q), find("red*")) << "continued with the saved entry";
  run_until_idle();
  EXPECT_EQ(exkernel_current_icon(), q);
  EXPECT_EQ(exkernel_state(), EXKERNEL_WAITING);

  // Continue with nothing after it falls back to try again, whose tries
  // check finds the tries limit that judging passed over (not active).
  ASSERT_EQ(enter_text("Question", "blue"), 1);
  run_until_idle();
  // "blue" is the second text entered and Hidden's maximum is 2. The last match is therefore
  // Hidden, not "blue", even though Hidden was never active.
  EXPECT_EQ(exbrdata_get_last(q), find("Hidden"));
  EXPECT_EQ(exkernel_current_icon(), q);
  EXPECT_EQ(exkernel_state(), EXKERNEL_WAITING);

  ASSERT_EQ(enter_text("Question", "bye"), 1);
  run_until_idle();
  EXPECT_EQ(exkernel_current_icon(), find("After"));
}

TEST_F(ExquesTest, BranchPathWrittenByTheResponseChangesItsBranch) {
  const NodeId question = ask(root_, "Question");
  const NodeId leave = respond(question, "leave", EXANSWER_TEXT_ENTRY, EXANSWER_EXIT);
  // The calculation icon sits inside the response, so it runs after the match and before the
  // branch is followed. The response was built to exit; the value written here sends the flow back
  // to "Question" instead of on to "After".
  ASSERT_TRUE(piecebld_set_calc(piecebld_add(leave, NODE_CALC, "Stay"), "BranchPath := 2"));
  respond(question, "plain", EXANSWER_TEXT_ENTRY, EXANSWER_EXIT);
  wait_for_click(root_, "After");
  play_and_wait_at("Question");
  const NodeId r = find("leave");

  ScriptValue value;
  ASSERT_EQ(exques_get_variable(kBranchPath, r, &value), 1);
  EXPECT_EQ(value.u.integer, 1) << "exit reads 1";
  ASSERT_EQ(enter_text("Question", "leave"), 1);
  run_until_idle();
  EXPECT_EQ(exkernel_current_icon(), find("Question")) << "BranchPath 2 is try again";
  // The written branch stays with the response after the flow has returned, so a later match would
  // follow it too.
  EXPECT_EQ(exanswer_branch(r), EXANSWER_TRY_AGAIN);

  // BranchPath counts continue and try again the other way round.
  const struct {
    int32_t path, branch;
  } cases[] = {{0, EXANSWER_CONTINUE}, {1, EXANSWER_EXIT}, {2, EXANSWER_TRY_AGAIN}, {3, EXANSWER_RETURN}};
  // Each path is written, checked as a branch and read back, so the two mappings must be inverses
  // of each other. For example, 0 becomes continue and reads as 0 again, and 2 becomes try again
  // and reads as 2.
  for (const auto& c : cases) {
    eval_make_integer(c.path, &value);
    EXPECT_EQ(exques_set_variable(kBranchPath, r, &value), 1);
    EXPECT_EQ(exanswer_branch(r), c.branch) << c.path;
    ASSERT_EQ(exques_get_variable(kBranchPath, r, &value), 1);
    EXPECT_EQ(value.u.integer, c.path);
  }
  // The loop ended with path 3, so the branch is still return here. The unknown value 7 must leave
  // exactly that in place.
  eval_make_integer(7, &value);
  exques_set_variable(kBranchPath, r, &value);
  EXPECT_EQ(exanswer_branch(r), EXANSWER_RETURN) << "an unknown path changes nothing";
}

TEST_F(ExquesTest, JudgingVariablesReadTheRunState) {
  const NodeId question = ask(root_, "Question");
  // The bar separates alternatives, so either spelling matches. The Correct variable yields just
  // the first alternative, while the matched icon's title is given whole.
  const NodeId right = respond(question, "Paris|paris", EXANSWER_TEXT_ENTRY);
  ASSERT_TRUE(piecebld_set_option(right, NODE_ATTR_JUDGEMENT, 1));
  respond(question, "London", EXANSWER_TEXT_ENTRY);
  play_and_wait_at("Question");
  const NodeId r = find("Paris|paris");

  ScriptValue value;
  // Nothing has been entered yet: the correct answer comes from the responses of the interaction,
  // not from a match.
  ASSERT_EQ(exques_get_variable(kCorrect, find("Question"), &value), 1);
  EXPECT_STREQ(exvar_lock_value_text(&value), "Paris");
  // The text pointer belongs to the locked value. It is compared first, then unlocked, and the
  // value is freed last.
  exvar_unlock_value_text(&value);
  eval_free_value(&value);

  // TimesMatched counts in eight bits.
  exdata_set_word(r, (exdata_get_word(r) & ~EXDATA_VISITS_MASK) | (254u << EXDATA_VISITS_SHIFT));
  ASSERT_EQ(enter_text("Question", "Paris"), 1);
  ASSERT_EQ(exques_get_variable(kTimesMatched, r, &value), 1);
  EXPECT_EQ(value.u.integer, 255);
  // The match must be run through until the interaction waits again before a second entry can be
  // judged.
  run_until_idle();
  ASSERT_EQ(exques_get_variable(kMatchedIconTitle, r, &value), 1);
  EXPECT_STREQ(exvar_lock_value_text(&value), "Paris|paris");
  exvar_unlock_value_text(&value);
  eval_free_value(&value);
  ASSERT_EQ(enter_text("Question", "paris"), 1);
  ASSERT_EQ(exques_get_variable(kTimesMatched, r, &value), 1);
  EXPECT_EQ(value.u.integer, 0) << "255 wraps to 0";
  EXPECT_EQ(exbrdata_get_status(find("Question")), EXBRDATA_STATUS_CORRECT);
}

// The option value and what is expected of it: whether the display is gone right after a matching
// entry, and whether it is gone once the flow has left the interaction.
struct EraseCase {
  int32_t erase;
  bool gone_after_entry;
  bool gone_on_exit;
};

// Combines the harness with a parameter, so that each EraseCase builds and runs its own piece.
class ExquesEraseTest : public ExquesTest, public ::testing::WithParamInterface<EraseCase> {};

TEST_P(ExquesEraseTest, EraseInteractionDecidesWhenTheDisplayGoes) {
  const EraseCase& c = GetParam();
  const NodeId question = ask(root_, "Question");
  ASSERT_TRUE(piecebld_set_option(question, NODE_ATTR_ERASE_INTERACTION, c.erase));
  // The drawn rectangle gives the interaction a display object with role 0, which the checks below
  // look for.
  draw_rect(question, Rect{10, 10, 60, 60});
  respond(question, "again", EXANSWER_TEXT_ENTRY, EXANSWER_TRY_AGAIN);
  respond(question, "bye", EXANSWER_TEXT_ENTRY, EXANSWER_EXIT);
  wait_for_click(root_, "After");
  play_and_wait_at("Question");
  const NodeId q = find("Question");
  ASSERT_TRUE(exobj_has_object(q, 0));

  ASSERT_EQ(enter_text("Question", "again"), 1);
  // This has to be checked before the flow runs on, since the interaction draws its display again
  // when it returns to waiting. With 1 the object is gone at this moment, with 2 it is still
  // there.
  EXPECT_EQ(exobj_has_object(q, 0) == 0, c.gone_after_entry);
  run_until_idle();
  EXPECT_TRUE(exobj_has_object(q, 0)) << "shown again when the interaction waits again";
  ASSERT_EQ(enter_text("Question", "bye"), 1);
  run_until_idle();
  ASSERT_EQ(exkernel_current_icon(), find("After"));
  // Value 3 is the case where the object outlives the interaction and is still shown while the
  // flow waits at "After".
  EXPECT_EQ(exobj_has_object(q, 0) == 0, c.gone_on_exit);
}

// 0 is taken as 1 (after each entry); 2 on exit; 3 never.
INSTANTIATE_TEST_SUITE_P(Values, ExquesEraseTest,
                         ::testing::Values(EraseCase{0, true, true}, EraseCase{1, true, true},
                                           EraseCase{2, false, true}, EraseCase{3, false, false}));

TEST_F(ExquesTest, APerpetualReturnResponseIsCalledAndReturns) {
  const NodeId menu = ask(root_, "Menu");
  const NodeId help = respond(menu, "Help", EXANSWER_CLICK_AREA, EXANSWER_RETURN);
  perpetual(help);
  area(help, Rect{0, 0, 50, 50});
  ASSERT_NE(wait_for_click(help, "Help page"), 0u);
  const NodeId question = ask(root_, "Question");
  respond(question, "red", EXANSWER_TEXT_ENTRY);
  play();
  // The spy goes in between play() and start(), before the first icon executes, which is why
  // play_and_wait_at is not used here.
  exkernel_set_executor(NODE_INTERACTION, spy_execute);
  start();
  run_until_idle();
  const NodeId q = find("Question");
  ASSERT_EQ(exkernel_current_icon(), q);
  // Drops the messages from the first arrival at the interactions, so that what follows belongs to
  // the call and the return.
  g_messages.clear();

  ASSERT_EQ(judged(click(10, 10)), find("Help"));
  // Judging only names the response; taking the match is a separate step, and that step starts the
  // call and raises the depth to 1.
  exques_take_match(find("Help"), 1);
  EXPECT_EQ(exkernel_call_depth(), 1);
  run_until_idle();
  EXPECT_EQ(exkernel_current_icon(), find("Help page"));
  EXPECT_EQ(exkernel_is_called(find("Help")), 1);
  // Filters by icon as well as type, because "Menu" is an interaction too and its messages go to
  // the same log.
  const auto got = [&](uint32_t type) {
    for (const auto& m : g_messages) {
      if (m.first == q && m.second == type) return true;
    }
    return false;
  };
  EXPECT_TRUE(got(EXKERNEL_MSG_SUSPEND));
  EXPECT_FALSE(got(EXKERNEL_MSG_RESUME));
  // Ending the wait finishes the last icon inside "Help", and with it the call. The flow goes back
  // to "Question", which is resumed and waits again, and "Help" stays armed for another call.
  exexec_wait_end(find("Help page"));
  run_until_idle();
  EXPECT_TRUE(got(EXKERNEL_MSG_RESUME));
  EXPECT_EQ(exkernel_current_icon(), q);
  EXPECT_EQ(exkernel_state(), EXKERNEL_WAITING);
  EXPECT_EQ(exkernel_call_depth(), 0);
  EXPECT_EQ(exanswer_is_perpetual_armed(find("Help")), 1);
}

TEST_F(ExquesTest, PerpetualResponsesLeaveWithTheMapThatHoldsThem) {
  const NodeId map = piecebld_add(root_, NODE_MAP, "Chapter");
  const NodeId menu = ask(map, "Menu");
  const NodeId help = respond(menu, "Help", EXANSWER_CLICK_AREA, EXANSWER_RETURN);
  // No area is set for the response, as the test never clicks it and looks only at whether it is
  // armed.
  perpetual(help);
  wait_for_click(map, "In chapter");
  wait_for_click(root_, "After chapter");
  play_and_wait_at("In chapter");
  EXPECT_EQ(exanswer_is_perpetual_armed(find("Help")), 1);
  // "In chapter" is the last icon of the map, so ending its wait makes the flow leave the map.
  exexec_wait_end(find("In chapter"));
  run_until_idle();
  ASSERT_EQ(exkernel_current_icon(), find("After chapter"));
  EXPECT_EQ(exanswer_is_perpetual_armed(find("Help")), 0);
  EXPECT_EQ(exdata_get_word(find("Help")) & EXDATA_ARMED, 0u) << "disarmed";
}

TEST_F(ExquesTest, PerpetualConditionalsMatchWhenTheirConditionTurnsTrue) {
  ScriptValue zero;
  // Flag starts at 0, so the condition "Flag = 1" is false when the response is armed and can
  // later turn true.
  eval_make_integer(0, &zero);
  const VarId flag = piecebld_define_variable(1, "Flag", &zero);
  ASSERT_NE(flag, 0);
  const NodeId watch = ask(root_, "Watch");
  const NodeId when = respond(watch, "When", EXANSWER_CONDITIONAL, EXANSWER_RETURN);
  perpetual(when);
  ASSERT_TRUE(piecebld_set_option(when, NODE_ATTR_AUTO_MATCH, 1));  // "when true", stored
  expression(when, NODE_PROP_CONDITION, "Flag = 1");
  ASSERT_NE(wait_for_click(when, "Alarm"), 0u);
  const NodeId question = ask(root_, "Question");
  // The ordinary conditional serves for comparison. Flag never becomes 2 in this test, so it does
  // not match and the flow stays at "Question".
  const NodeId local = respond(question, "Local", EXANSWER_CONDITIONAL);
  ASSERT_TRUE(piecebld_set_option(local, NODE_ATTR_AUTO_MATCH, 1));
  expression(local, NODE_PROP_CONDITION, "Flag = 2");
  play_and_wait_at("Question");

  // Whatever value is stored, the mode read for the perpetual response is 2; the ordinary
  // conditional below keeps its stored 1.
  for (int32_t stored : {0, 1, 2}) {
    node_set_attr(find("When"), NODE_ATTR_AUTO_MATCH, static_cast<int16_t>(stored));
    EXPECT_EQ(exrtype_auto_match_mode(find("When")), 2) << "a perpetual conditional acts on false to true";
  }
  EXPECT_EQ(exrtype_auto_match_mode(find("Local")), 1);
  // The two modes are watched in different ways: "Local" has a task, while "When" has none and is
  // registered as a trigger on its condition property.
  EXPECT_EQ(extask_exists(EXTASK_CONDITIONAL, find("Local"), 0), 1) << "when true watches at every pass";
  EXPECT_EQ(extask_exists(EXTASK_CONDITIONAL, find("When"), 0), 0);
  EXPECT_EQ(extrig_is_registered(find("When"), static_cast<int16_t>(NODE_PROP_CONDITION)), 1);

  // The result 1 says that the trigger was handled, not that the condition held. The call depth is
  // what shows whether a match was taken.
  EXPECT_EQ(extrig_fire_property(find("When"), static_cast<int16_t>(NODE_PROP_CONDITION)), 1);
  EXPECT_EQ(exkernel_call_depth(), 0) << "still false: nothing happens";
  ScriptValue one;
  eval_make_integer(1, &one);
  // Unlike most calls in these tests, this one reports success with 0.
  ASSERT_EQ(exvar_set_variable_value(root_, flag, 0, &one), 0);
  extrig_fire_property(find("When"), static_cast<int16_t>(NODE_PROP_CONDITION));
  EXPECT_EQ(exkernel_call_depth(), 1) << "false to true takes the match: a call of the return response";
  run_until_idle();
  EXPECT_EQ(exkernel_current_icon(), find("Alarm"));
}

TEST_F(ExquesTest, JudgeStringIsJudgedBeforeTheInteractionWaits) {
  // The string is set before the flow reaches the interaction. The matching response exits, so the
  // piece runs through to "After" without any entry by the learner.
  ASSERT_TRUE(piecebld_set_calc(piecebld_add(root_, NODE_CALC, "Preset"), "JudgeString := \"red\""));
  const NodeId question = ask(root_, "Question");
  respond(question, "blue", EXANSWER_TEXT_ENTRY);
  respond(question, "red", EXANSWER_TEXT_ENTRY, EXANSWER_EXIT);
  wait_for_click(root_, "After");
  play_and_wait_at("After");
  EXPECT_EQ(exbrdata_get_last(find("Question")), find("red"));
  EXPECT_EQ(exbrdata_get_count(find("Question")), 1) << "it counts as a try";
  const char* text = exvar_lock_icon_text(find("Question"));
  EXPECT_STREQ(text, "red") << "the judged text is the entry";
  exvar_unlock_icon_text(find("Question"), text);
}

TEST_F(ExquesTest, ClickObjectsFindTheWatchedObjectUnderThePoint) {
  const NodeId picture = this->picture("Picture", Rect{100, 100, 200, 150});
  const NodeId pick = ask(root_, "Pick");
  // The second pair names no icon. The lookup has to find the picture with such an entry in the
  // list and still report nothing at 20,20.
  objects(respond(pick, "Object", EXANSWER_CLICK_OBJECT), EXANSWER_WATCHED_OBJECTS, {{picture, 0}, {0, 0}});
  play_and_wait_at("Pick");
  NodeId icon = 0;
  // Starts at a value that is not the expected role, so reading 0 afterwards proves that the
  // lookup wrote it.
  int16_t role = -1;
  ASSERT_EQ(exjudge_object_at(find("Object"), 150, 120, &icon, &role), 1);
  EXPECT_EQ(icon, find("Picture"));
  EXPECT_EQ(role, 0);
  EXPECT_EQ(exjudge_object_at(find("Object"), 20, 20, &icon, &role), 0);
}

TEST_F(ExquesTest, APendingEraseEndsAtTheNextEntry) {
  const NodeId question = ask(root_, "Question");
  const NodeId hover = respond(question, "Hover", EXANSWER_CLICK_AREA);
  // Both area responses get the same erase setting. What separates them is the branch: "Hover"
  // keeps its pending erase with the interaction, "Called" returns and hands it to the kernel.
  ASSERT_TRUE(piecebld_set_option(hover, NODE_ATTR_ERASE, 0));
  const NodeId called = respond(question, "Called", EXANSWER_CLICK_AREA, EXANSWER_RETURN);
  ASSERT_TRUE(piecebld_set_option(called, NODE_ATTR_ERASE, 0));
  respond(question, "red", EXANSWER_TEXT_ENTRY);
  play_and_wait_at("Question");

  exques_note_cursor_match(find("Hover"));
  EXPECT_EQ(exques_pending_erase_interaction(), find("Question"));
  exques_note_cursor_match(find("Called"));
  EXPECT_EQ(exques_pending_erase_interaction(), 0u) << "the earlier one ended; a return response's goes to the kernel";
  // The null arguments leave out the further results; the returned icon is all that is compared.
  EXPECT_EQ(exkernel_pending_erase(nullptr, nullptr), find("Called"));
  // A text entry ends the pending erase wherever it is kept, so both queries must give 0
  // afterwards.
  ASSERT_EQ(enter_text("Question", "red"), 1);
  EXPECT_EQ(exques_pending_erase_interaction(), 0u);
  EXPECT_EQ(exkernel_pending_erase(nullptr, nullptr), 0u);
}

TEST_F(ExquesTest, EntryTextWrittenIsTheInteractionsEntry) {
  const NodeId passed = ask(root_, "Passed");
  // With nothing but a perpetual response the interaction is passed without waiting, so the
  // calculation after it runs when the flow is no longer at any interaction.
  perpetual(respond(passed, "P", EXANSWER_CONDITIONAL, EXANSWER_RETURN));
  const VarId copy = piecebld_define_variable(1, "Copy");
  ASSERT_NE(copy, 0);
  // The carriage return separates two statements. The second reads EntryText back at once, so Copy
  // shows what a script sees, while the icon text below shows where the write was stored.
  ASSERT_TRUE(piecebld_set_calc(piecebld_add(root_, NODE_CALC, "Write"), "EntryText := \"typed\"\rCopy := EntryText"));
  wait_for_click(root_, "W");
  play_and_wait_at("W");
  const char* text = exvar_lock_icon_text(find("Passed"));
  EXPECT_STREQ(text, "typed");
  exvar_unlock_icon_text(find("Passed"), text);
  ScriptValue value;
  exvar_get_variable_value(root_, copy, 0, &value);
  EXPECT_STREQ(exvar_lock_value_text(&value), "typed") << "reading gives back what was written";
  exvar_unlock_value_text(&value);
  eval_free_value(&value);
}

}  // namespace
