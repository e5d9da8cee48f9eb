// The system variables of interactions and judging in a running piece: a
// question with click areas (one right, one wrong), a click object on a
// shown ball, a text entry that takes anything and a long time limit is
// answered click by click and by typing, and every variable of the group
// is read the way the engine reads it at each moment, as a table of
// (variable, moment, expected). Then the assignable ones are assigned, the
// triggers of the group are shown to fire where the state changes, and
// feedback erased before the next entry is seen on the screen until the
// next entry begins.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "core/ndworld.h"
#include "core/nodeattr.h"
#include "core/nodeprop.h"
#include "engine/exanswer.h"
#include "engine/exbrdata.h"
#include "engine/exdata.h"
#include "engine/exkernel.h"
#include "engine/extrig.h"
#include "engine/exvar.h"
#include "platform/pmsg.h"
#include "script/eval.h"
#include "script/sysvar.h"
#include "tests/engine/interaction_util.h"

namespace sysvarjudging {
namespace {

// The moments of the question's run, in order.
enum Moment {
  kWaiting,       // waiting at the question, one second after it was entered
  kRightClicked,  // the correct area clicked
  kWrongClicked,  // then the wrong one
  kBallClicked,   // then the ball (click object)
  kTyped,         // then "abc 12 x 7" typed and Return pressed
};
const char* const kMomentNames[] = {"waiting", "right clicked", "wrong clicked", "ball clicked", "typed"};

// An expected value: an integer, a real or a text.
struct Expected {
  int16_t type;
  int32_t n;
  double x;
  const char* text;
};
Expected whole(int32_t n) { return {EVAL_TYPE_INTEGER, n, 0.0, nullptr}; }
Expected real(double x) { return {EVAL_TYPE_REAL, 0, x, nullptr}; }
Expected text(const char* s) { return {EVAL_TYPE_STRING, 0, 0.0, s}; }

struct JudgingRow {
  const char* variable;
  const char* at;  // the "@" icon's title, null: none
  Moment moment;
  Expected expected;
};

class SysvarJudgingTest : public interactiontest::InteractionHarness {
 protected:
  // Ball (a shown display), then Question with the responses
  //   1 Wrong   click area (200,10)-(300,60), judged wrong
  //   2 Right   click area (10,10)-(110,60), judged correct
  //   3 Ball click  click object watching Ball
  //   4 *       text entry (any text), judged correct
  //   5 Late    time limit of 30 seconds
  // all of them trying again.
  void build() {
    picture("Ball", Rect{400, 300, 440, 340});
    const NodeId question = ask(root_, "Question");
    const NodeId wrong = respond(question, "Wrong", EXANSWER_CLICK_AREA);
    area(wrong, Rect{200, 10, 300, 60});
    ASSERT_TRUE(piecebld_set_option(wrong, NODE_ATTR_JUDGEMENT, 2));
    const NodeId right = respond(question, "Right", EXANSWER_CLICK_AREA);
    area(right, Rect{10, 10, 110, 60});
    ASSERT_TRUE(piecebld_set_option(right, NODE_ATTR_JUDGEMENT, 1));
    objects(respond(question, "Ball click", EXANSWER_CLICK_OBJECT), EXANSWER_WATCHED_OBJECTS,
            {{find("Ball"), 0}});
    const NodeId typed = respond(question, "*", EXANSWER_TEXT_ENTRY);
    ASSERT_TRUE(piecebld_set_option(typed, NODE_ATTR_JUDGEMENT, 1));
    expression(respond(question, "Late", EXANSWER_TIME_LIMIT), NODE_PROP_RESPONSE_TIME_LIMIT, "30");
  }

  void reach(Moment moment) {
    switch (moment) {
      case kWaiting:
        play_and_wait_at("Question");
        advance(1000);
        break;
      case kRightClicked: press(50, 30); break;
      case kWrongClicked: press(250, 30); break;
      case kBallClicked: press(420, 320); break;
      case kTyped:
        for (const char* c = "abc 12 x 7"; *c; ++c) headless_key(&run_, MSG_CHAR, static_cast<unsigned char>(*c));
        headless_key(&run_, MSG_KEYDOWN, 0x0D);
        headless_key(&run_, MSG_CHAR, 0x0D);
        break;
    }
    run_until_idle();
  }

  // A left click of the learner (the harness's click, which the
  // interaction helpers' event maker hides).
  void press(int32_t x, int32_t y) { EngineHarness::click(x, y); }

  NodeId at_icon(const char* title) { return title ? find(title) : 0; }

  static VarId id_of(const char* name) {
    const VarId id = sysvar_lookup_name(name);
    EXPECT_NE(id, 0) << name;
    return id;
  }

  // The value as the engine reads it for an expression of the root icon.
  ScriptValue read(const char* name, const char* at) {
    ScriptValue value;
    exvar_get_variable_value(root_, id_of(name), at_icon(at), &value);
    return value;
  }

  void check(const JudgingRow& row) {
    ScriptValue value = read(row.variable, row.at);
    const std::string where = std::string(row.variable) + (row.at ? std::string("@") + row.at : "") + " when " +
                              kMomentNames[row.moment];
    if (row.expected.type == EVAL_TYPE_STRING) {
      ASSERT_EQ(value.type, EVAL_TYPE_STRING) << where;
      EXPECT_STREQ(exvar_lock_value_text(&value), row.expected.text) << where;
      exvar_unlock_value_text(&value);
    } else if (row.expected.type == EVAL_TYPE_REAL) {
      ASSERT_EQ(value.type, EVAL_TYPE_REAL) << where;
      EXPECT_NEAR(value.u.real, row.expected.x, 1e-9) << where;
    } else {
      ASSERT_EQ(value.type, EVAL_TYPE_INTEGER) << where;
      EXPECT_EQ(value.u.integer, row.expected.n) << where;
    }
    eval_free_value(&value);
  }

  void assign(const char* name, const char* at, ScriptValue value) {
    exvar_set_variable_value(root_, id_of(name), at_icon(at), &value);
    eval_free_value(&value);
  }
  static ScriptValue integer(int32_t n) {
    ScriptValue v;
    eval_make_integer(n, &v);
    return v;
  }
  static ScriptValue string(const char* s) {
    ScriptValue v;
    eval_make_string(&v, s);
    return v;
  }
};

TEST_F(SysvarJudgingTest, EveryVariableOfTheGroupAnswersItsValueAtEachMoment) {
  build();
  const JudgingRow rows[] = {
      // Waiting, before any entry.
      {"ChoiceCount", nullptr, kWaiting, whole(5)},
      {"ChoiceCount", "Question", kWaiting, whole(5)},
      {"CorrectChoice", nullptr, kWaiting, whole(2)},
      {"Correct", nullptr, kWaiting, text("Right")},
      {"Tries", nullptr, kWaiting, whole(0)},
      {"ChoicesMatched", nullptr, kWaiting, whole(0)},
      {"CorrectChoicesMatched", nullptr, kWaiting, whole(0)},
      {"WrongChoicesMatched", nullptr, kWaiting, whole(0)},
      {"AllCorrectMatched", nullptr, kWaiting, whole(0)},
      {"ResponseStatus", nullptr, kWaiting, whole(0)},
      {"ChoiceNumber", nullptr, kWaiting, whole(0)},
      {"ResponseType", nullptr, kWaiting, whole(0)},
      {"MatchedIconTitle", nullptr, kWaiting, text("")},
      {"TimesMatched", "Right", kWaiting, whole(0)},
      {"MatchedEver", "Right", kWaiting, whole(0)},
      {"PreviousMatch", "Right", kWaiting, whole(0)},
      {"BranchPath", "Right", kWaiting, whole(2)},
      {"ResponseType", "Late", kWaiting, whole(8)},
      {"ResponseLeft", "Right", kWaiting, whole(10)},
      {"ResponseTop", "Right", kWaiting, whole(10)},
      {"ResponseWidth", "Right", kWaiting, whole(100)},
      {"ResponseHeight", "Right", kWaiting, whole(50)},
      {"ResponseLeft", "Ball click", kWaiting, whole(400)},
      {"ResponseTop", "Ball click", kWaiting, whole(300)},
      {"ResponseWidth", "Ball click", kWaiting, whole(40)},
      {"ResponseHeight", "Ball click", kWaiting, whole(40)},
      {"ResponseLeft", "Question", kWaiting, whole(0)},  // not a response
      {"EntryText", nullptr, kWaiting, text("")},
      {"NumEntry", nullptr, kWaiting, whole(0)},
      {"NumCount", nullptr, kWaiting, whole(0)},
      {"WordCount", nullptr, kWaiting, whole(0)},
      {"CharCount", nullptr, kWaiting, whole(0)},
      {"TimeInInteraction", nullptr, kWaiting, real(1.0)},
      {"TimeRemaining", "Question", kWaiting, real(29.0)},
      {"ResponseTime", nullptr, kWaiting, real(0.0)},
      {"ForceCaps", nullptr, kWaiting, whole(0)},
      {"JudgeString", nullptr, kWaiting, text("")},
      {"PresetEntry", nullptr, kWaiting, text("")},
      {"ObjectMatched", nullptr, kWaiting, text("")},
      {"JudgedInteractions", nullptr, kWaiting, whole(1)},
      {"JudgedResponses", nullptr, kWaiting, whole(0)},
      {"PercentCorrect", nullptr, kWaiting, whole(0)},
      // The correct area, a second after the question began.
      {"Tries", nullptr, kRightClicked, whole(1)},
      {"ChoiceNumber", nullptr, kRightClicked, whole(2)},
      {"ChoiceNumber", "Question", kRightClicked, whole(2)},
      {"ResponseType", nullptr, kRightClicked, whole(2)},
      {"MatchedIconTitle", nullptr, kRightClicked, text("Right")},
      {"ResponseStatus", nullptr, kRightClicked, whole(1)},
      {"ChoicesMatched", nullptr, kRightClicked, whole(1)},
      {"CorrectChoicesMatched", nullptr, kRightClicked, whole(1)},
      {"WrongChoicesMatched", nullptr, kRightClicked, whole(0)},
      {"AllCorrectMatched", nullptr, kRightClicked, whole(0)},
      {"TimesMatched", "Right", kRightClicked, whole(1)},
      {"TimesMatched", nullptr, kRightClicked, whole(1)},
      {"MatchedEver", "Right", kRightClicked, whole(1)},
      {"PreviousMatch", "Right", kRightClicked, whole(1)},
      {"PreviousMatch", "Wrong", kRightClicked, whole(0)},
      {"ResponseTime", nullptr, kRightClicked, real(1.0)},
      {"JudgedResponses", nullptr, kRightClicked, whole(1)},
      {"TotalCorrect", nullptr, kRightClicked, whole(1)},
      {"FirstTryCorrect", nullptr, kRightClicked, whole(1)},
      {"PercentCorrect", nullptr, kRightClicked, whole(100)},
      {"PercentWrong", nullptr, kRightClicked, whole(0)},
      // The wrong one.
      {"Tries", nullptr, kWrongClicked, whole(2)},
      {"ChoiceNumber", nullptr, kWrongClicked, whole(1)},
      {"ResponseStatus", nullptr, kWrongClicked, whole(1)},  // the first judged response's
      {"ChoicesMatched", nullptr, kWrongClicked, whole(2)},
      {"CorrectChoicesMatched", nullptr, kWrongClicked, whole(1)},
      {"WrongChoicesMatched", nullptr, kWrongClicked, whole(1)},
      {"PreviousMatch", "Right", kWrongClicked, whole(0)},
      {"PreviousMatch", "Wrong", kWrongClicked, whole(1)},
      {"MatchedEver", "Right", kWrongClicked, whole(1)},
      {"MatchedEver", "Ball click", kWrongClicked, whole(0)},
      {"TotalWrong", nullptr, kWrongClicked, whole(1)},
      {"FirstTryWrong", nullptr, kWrongClicked, whole(0)},
      {"PercentCorrect", nullptr, kWrongClicked, whole(50)},
      {"PercentWrong", nullptr, kWrongClicked, whole(50)},
      {"ResponseTime", nullptr, kWrongClicked, real(0.0)},
      // The ball.
      {"ObjectMatched", nullptr, kBallClicked, text("Ball")},
      {"ResponseType", nullptr, kBallClicked, whole(10)},
      {"ChoiceNumber", nullptr, kBallClicked, whole(3)},
      {"MatchedIconTitle", nullptr, kBallClicked, text("Ball click")},
      {"ChoicesMatched", nullptr, kBallClicked, whole(3)},
      {"JudgedResponses", nullptr, kBallClicked, whole(3)},
      // The typed entry.
      {"EntryText", nullptr, kTyped, text("abc 12 x 7")},
      {"EntryText", "Question", kTyped, text("abc 12 x 7")},
      {"NumEntry", nullptr, kTyped, whole(12)},
      {"NumEntry2", nullptr, kTyped, whole(7)},
      {"NumEntry3", nullptr, kTyped, whole(0)},
      {"NumCount", nullptr, kTyped, whole(2)},
      {"WordCount", nullptr, kTyped, whole(4)},
      {"CharCount", nullptr, kTyped, whole(10)},
      {"ResponseType", nullptr, kTyped, whole(1)},
      {"ChoiceNumber", nullptr, kTyped, whole(4)},
      {"MatchedIconTitle", nullptr, kTyped, text("*")},
      {"Tries", nullptr, kTyped, whole(4)},
      {"ChoicesMatched", nullptr, kTyped, whole(4)},
      {"CorrectChoicesMatched", nullptr, kTyped, whole(2)},
      {"AllCorrectMatched", nullptr, kTyped, whole(1)},
      {"ResponseLeft", "*", kTyped, whole(150)},  // the entry field's rectangle
      {"ResponseTop", "*", kTyped, whole(150)},
      {"TotalCorrect", nullptr, kTyped, whole(2)},
      {"PercentCorrect", nullptr, kTyped, whole(66)},
      {"PercentWrong", nullptr, kTyped, whole(33)},
      {"JudgedInteractions", nullptr, kTyped, whole(1)},
  };
  Moment reached = kWaiting;
  reach(kWaiting);
  for (const JudgingRow& row : rows) {
    while (reached < row.moment) {
      reached = static_cast<Moment>(reached + 1);
      reach(reached);
    }
    check(row);
  }
  EXPECT_EQ(reached, kTyped);
}

TEST_F(SysvarJudgingTest, TheAssignableVariablesStoreWhereTheEngineReadsThem) {
  build();
  // The correct area's content gives the question a text to judge, which it
  // judges as the learner's entry when it waits again; the match empties it.
  ASSERT_TRUE(piecebld_set_calc(piecebld_add(find("Right"), NODE_CALC, "Judge this"), "JudgeString := \"red\""));
  reach(kWaiting);
  reach(kRightClicked);
  check({"JudgeString", nullptr, kRightClicked, text("")});
  check({"MatchedIconTitle", nullptr, kRightClicked, text("*")});
  check({"EntryText", nullptr, kRightClicked, text("red")});
  check({"Tries", nullptr, kRightClicked, whole(2)});

  assign("TotalCorrect", nullptr, integer(-5));
  check({"TotalCorrect", nullptr, kRightClicked, whole(0)});
  assign("JudgedResponses", nullptr, integer(7));
  check({"JudgedResponses", nullptr, kRightClicked, whole(7)});

  assign("ForceCaps", nullptr, integer(1));
  check({"ForceCaps", "Question", kRightClicked, whole(1)});
  EXPECT_EQ(exbrdata_get_force_caps(find("Question")), 1);

  assign("BranchPath", "Right", integer(1));
  check({"BranchPath", "Right", kRightClicked, whole(1)});
  EXPECT_EQ(exanswer_branch(find("Right")), EXANSWER_EXIT);

  assign("EntryText", nullptr, string("9 lives, 3 left"));
  check({"EntryText", nullptr, kRightClicked, text("9 lives, 3 left")});
  check({"NumEntry2", nullptr, kRightClicked, whole(3)});
  check({"WordCount", nullptr, kRightClicked, whole(4)});

  assign("PresetEntry", nullptr, string("preset"));
  check({"PresetEntry", nullptr, kRightClicked, text("preset")});
  assign("JudgeString", nullptr, string("blue"));
  check({"JudgeString", nullptr, kRightClicked, text("blue")});
}

// Watches: a calculation icon's expression reading one variable, with a
// trigger registered on it; every firing is recorded with the moment.
struct Fired {
  NodeId icon;
  Moment moment;
  int32_t value;
};
std::vector<Fired> g_fired;
Moment g_now = kWaiting;

void sysvar_judging_action(NodeId icon, int16_t, const ScriptValue* value) {
  g_fired.push_back({icon, g_now, value->type == EVAL_TYPE_INTEGER ? value->u.integer : -1});
}

TEST_F(SysvarJudgingTest, TheTriggersOfTheGroupFireWhereTheStateChanges) {
  struct Watch {
    const char* expression;
    Moment moment;  // a firing at this moment
    int32_t value;  // with this value
  };
  const Watch watches[] = {
      {"ChoicesMatched@\"Question\"", kRightClicked, 1},
      {"ChoicesMatched@\"Question\"", kTyped, 4},
      {"CorrectChoicesMatched@\"Question\"", kRightClicked, 1},
      {"WrongChoicesMatched@\"Question\"", kWrongClicked, 1},
      {"AllCorrectMatched@\"Question\"", kTyped, 1},
      {"ChoiceCount@\"Question\"", kRightClicked, 5},
      {"CorrectChoice@\"Question\"", kRightClicked, 2},
      {"ResponseType@\"Question\"", kRightClicked, 2},
      {"ResponseType@\"Question\"", kBallClicked, 10},
      {"ChoiceNumber@\"Question\"", kWrongClicked, 1},
      {"Tries@\"Question\"", kWrongClicked, 2},
      {"MatchedEver@\"Right\"", kRightClicked, 1},
      {"NumEntry@\"Question\"", kTyped, 12},
      {"NumCount@\"Question\"", kTyped, 2},
      {"WordCount@\"Question\"", kTyped, 4},
      {"CharCount@\"Question\"", kTyped, 10},
      {"ResponseLeft@\"Right\"", kRightClicked, 10},  // the areas are announced again when it waits again
      {"PercentCorrect", kWrongClicked, 50},
  };
  build();
  // One calculation icon for each watch, after the question: never run.
  auto title = [](size_t n) { return "Watch " + std::to_string(n); };
  for (size_t n = 0; n < std::size(watches); ++n) {
    const NodeId icon = piecebld_add(root_, NODE_CALC, title(n).c_str());
    ASSERT_NE(icon, 0u);
    expression(icon, NODE_PROP_ACTIVE_IF, watches[n].expression);
  }
  g_now = kWaiting;
  reach(kWaiting);
  // Registered while the question waits, with no value yet: the first
  // event of its kind runs its action.
  extrig_set_action(EXANSWER_TRIGGER_ACTION, sysvar_judging_action);
  for (size_t n = 0; n < std::size(watches); ++n) {
    ASSERT_EQ(extrig_register(EXANSWER_TRIGGER_ACTION, find(title(n).c_str()), NODE_PROP_ACTIVE_IF, 0), 1)
        << watches[n].expression;
  }
  for (Moment m : {kRightClicked, kWrongClicked, kBallClicked, kTyped}) {
    g_now = m;
    reach(m);
  }
  extrig_set_action(EXANSWER_TRIGGER_ACTION, nullptr);
  for (size_t n = 0; n < std::size(watches); ++n) {
    const Watch& w = watches[n];
    const NodeId icon = find(title(n).c_str());
    bool seen = false;
    for (const Fired& f : g_fired) seen = seen || (f.icon == icon && f.moment == w.moment && f.value == w.value);
    EXPECT_TRUE(seen) << w.expression << " fired with " << w.value << " when " << kMomentNames[w.moment];
  }
  g_fired.clear();
}

TEST_F(SysvarJudgingTest, FeedbackErasedBeforeTheNextEntryIsShownUntilTheNextEntryBegins) {
  const NodeId question = ask(root_, "Question");
  const NodeId hit = respond(question, "Hit", EXANSWER_CLICK_AREA);
  area(hit, Rect{10, 10, 110, 60});
  ASSERT_TRUE(piecebld_set_option(hit, NODE_ATTR_ERASE, 0));  // Before Next Entry
  draw_rect(piecebld_add(hit, NODE_DISPLAY, "Feedback"), Rect{200, 200, 260, 260});
  respond(question, "zzz", EXANSWER_TEXT_ENTRY);
  play_and_wait_at("Question");
  int32_t width = 0, height = 0;
  auto feedback_shown = [&]() {
    const std::vector<uint32_t> screen = pixels(&width, &height);
    return !screen.empty() && (screen[230 * static_cast<size_t>(width) + 230] & 0xFFFFFFu) == 0u;
  };
  ASSERT_FALSE(feedback_shown());

  press(50, 30);
  run_until_idle();
  ASSERT_EQ(exkernel_state(), EXKERNEL_WAITING) << "the question waits for the next entry";
  EXPECT_TRUE(feedback_shown()) << "the feedback is on the screen while the question waits";
  advance(2000);
  EXPECT_TRUE(feedback_shown()) << "and stays there";

  headless_key(&run_, MSG_CHAR, 'a');
  run_until_idle();
  EXPECT_FALSE(feedback_shown()) << "the first character of the next entry takes it away";

  // Again, and this time the next entry is a click on the area: the old
  // feedback goes and the new one comes.
  press(50, 30);
  run_until_idle();
  EXPECT_TRUE(feedback_shown());
  EXPECT_EQ(exbrdata_get_count(find("Question")), 2);
}

}  // namespace
}  // namespace sysvarjudging
