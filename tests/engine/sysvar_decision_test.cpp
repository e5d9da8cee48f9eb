// The system variables of decisions in a running piece: a sequential
// decision that repeats until all its three paths were used (the second
// path writes what it reads into variables), then a decision that repeats
// until its one-second time limit runs out. Every variable of the group is
// read the way the engine reads it at each moment, as a table of
// (variable, moment, expected), and the triggers of the group are shown to
// fire where the state changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/nodeattr.h"
#include "core/nodeprop.h"
#include "engine/exanswer.h"
#include "engine/exdecis.h"
#include "engine/exkernel.h"
#include "engine/extrig.h"
#include "engine/exvar.h"
#include "script/eval.h"
#include "script/sysvar.h"
#include "script/var.h"
#include "tests/engine/harness.h"

namespace sysvardecision {
namespace {

enum Moment {
  kStart,    // waiting before the decisions
  kChosen,   // the first decision took all its paths
  kInside,   // inside its second path: what the path wrote down, read after
  kExpired,  // the second decision's time ran out
};
const char* const kMomentNames[] = {"start", "all chosen", "inside the second path", "expired"};

// What the second path writes down, variable by variable.
const char* const kWrittenDown[] = {"RepCount", "PathSelected", "TimesSelected", "SelectedEver",
                                    "AllSelected", "PathCount", "TimeExpired"};

struct DecisionRow {
  const char* variable;
  const char* at;  // the "@" icon's title; null: none (inside: the variable written down)
  Moment moment;
  int32_t expected;
};

class SysvarDecisionTest : public harness::EngineHarness {
 protected:
  NodeId find(const char* title) {
    const NodeId icon = piecebld_find(1, title);
    EXPECT_NE(icon, 0u) << title;
    return icon;
  }
  NodeId wait(const char* title) {
    const NodeId icon = piecebld_add(root_, NODE_WAIT, title);
    EXPECT_NE(icon, 0u);
    EXPECT_TRUE(piecebld_set_option(icon, NODE_ATTR_WAIT_FOR_CLICK, 1));
    return icon;
  }

  // Start (wait), Choose (sequential, until all paths used: P1, P2, P3),
  // Hold (wait), Timed (until a false condition is true, one second: T1),
  // End (wait).
  void build() {
    std::string calc;
    for (const char* name : kWrittenDown) {
      ASSERT_NE(piecebld_define_variable(1, (std::string("in") + name).c_str()), 0) << name;
      calc += std::string("in") + name + " := " + name + "\r";
    }
    wait("Start");
    const NodeId choose = piecebld_add(root_, NODE_DECISION, "Choose");
    ASSERT_TRUE(piecebld_set_option(choose, NODE_ATTR_DECISION_BRANCH, EXDECIS_SEQUENTIAL));
    ASSERT_TRUE(piecebld_set_option(choose, NODE_ATTR_DECISION_REPEAT, EXDECIS_UNTIL_ALL_USED));
    // Every path calculates something (an empty one would be opened for
    // editing).
    ASSERT_NE(piecebld_define_variable(1, "passes"), 0);
    for (const char* title : {"P1", "P2", "P3"}) {
      const NodeId path = piecebld_attach(choose, NODE_CALC, title, 0);
      ASSERT_NE(path, 0u);
      ASSERT_TRUE(piecebld_set_calc(path, "passes := passes + 1"));
    }
    ASSERT_TRUE(piecebld_set_calc(find("P2"), calc.c_str())) << piecebld_last_error();
    wait("Hold");
    const NodeId timed = piecebld_add(root_, NODE_DECISION, "Timed");
    ASSERT_TRUE(piecebld_set_option(timed, NODE_ATTR_DECISION_REPEAT, EXDECIS_UNTIL_TRUE));
    ASSERT_TRUE(piecebld_set_expression(timed, NODE_PROP_REPEAT_UNTIL, "0", 0));
    ASSERT_TRUE(piecebld_set_expression(timed, NODE_PROP_DECISION_TIME_LIMIT, "1", 0));
    const NodeId path = piecebld_attach(timed, NODE_CALC, "T1", 0);
    ASSERT_NE(path, 0u);
    ASSERT_TRUE(piecebld_set_calc(path, "passes := passes + 1"));
    wait("End");
  }

  void reach(Moment moment) {
    switch (moment) {
      case kStart:
        play();
        start();
        run_until_idle();
        ASSERT_EQ(exkernel_current_icon(), find("Start"));
        break;
      case kInside: break;  // written down on the way to kChosen
      case kChosen:
        click(5, 5);
        // A repeating decision lets the screen catch up between its passes.
        advance(100);
        run_until_idle();
        ASSERT_EQ(exkernel_current_icon(), find("Hold"));
        break;
      case kExpired:
        click(5, 5);
        advance(1500);
        run_until_idle();
        ASSERT_EQ(exkernel_current_icon(), find("End"));
        break;
    }
  }

  int32_t read(const DecisionRow& row) {
    ScriptValue value;
    if (row.moment == kInside) {
      exvar_get_variable_value(root_, find_variable(row.variable), 0, &value);
    } else {
      const VarId id = sysvar_lookup_name(row.variable);
      EXPECT_NE(id, 0) << row.variable;
      exvar_get_variable_value(root_, id, row.at ? find(row.at) : 0, &value);
    }
    EXPECT_EQ(value.type, EVAL_TYPE_INTEGER) << row.variable;
    const int32_t n = value.type == EVAL_TYPE_INTEGER ? value.u.integer : -1;
    eval_free_value(&value);
    return n;
  }
  // The user variable the second path wrote the system variable into.
  static VarId find_variable(const char* name) {
    const VarId id = var_find_user_variable(1, (std::string("in") + name).c_str());
    EXPECT_NE(id, 0) << name;
    return id;
  }
};

TEST_F(SysvarDecisionTest, EveryVariableOfTheGroupAnswersItsValueAtEachMoment) {
  build();
  const DecisionRow rows[] = {
      {"RepCount", "Choose", kStart, 0},
      {"PathCount", "Choose", kStart, 3},
      {"AllSelected", "Choose", kStart, 0},
      {"TimesSelected", "P1", kStart, 0},
      {"SelectedEver", "P1", kStart, 0},
      {"PathSelected", "Choose", kStart, 0},
      {"TimeExpired", "Choose", kStart, 0},
      {"AllSelected", "P1", kStart, 0},  // not a decision
      // After the decision.
      {"RepCount", "Choose", kChosen, 3},
      {"PathSelected", "Choose", kChosen, 3},
      {"PathSelected", "P2", kChosen, 2},
      {"TimesSelected", "Choose", kChosen, 1},  // of the last path taken
      {"TimesSelected", "P1", kChosen, 1},
      {"TimesSelected", "P3", kChosen, 1},
      {"SelectedEver", "Choose", kChosen, 1},
      {"SelectedEver", "P1", kChosen, 1},
      {"SelectedEver", "P2", kChosen, 1},
      {"AllSelected", "Choose", kChosen, 1},
      {"AllSelected", "Timed", kChosen, 0},
      {"PathCount", "Choose", kChosen, 3},
      {"TimeExpired", "Choose", kChosen, 0},
      {"TimeExpired", "Timed", kChosen, 0},
      // Inside the second path, asked without "@".
      {"RepCount", nullptr, kInside, 2},
      {"PathSelected", nullptr, kInside, 2},
      {"TimesSelected", nullptr, kInside, 1},
      {"SelectedEver", nullptr, kInside, 0},  // not finished yet
      {"AllSelected", nullptr, kInside, 0},
      {"PathCount", nullptr, kInside, 3},
      {"TimeExpired", nullptr, kInside, 0},
      // After the timed decision.
      {"TimeExpired", "Timed", kExpired, 1},
      {"TimeExpired", "Choose", kExpired, 0},
      {"SelectedEver", "T1", kExpired, 1},
      {"AllSelected", "Timed", kExpired, 1},
      {"PathCount", "Timed", kExpired, 1},
  };
  Moment reached = kStart;
  reach(kStart);
  for (const DecisionRow& row : rows) {
    while (reached < row.moment) {
      reached = static_cast<Moment>(reached + 1);
      reach(reached);
    }
    EXPECT_EQ(read(row), row.expected) << row.variable << (row.at ? std::string("@") + row.at : "") << " when "
                                       << kMomentNames[row.moment];
  }
  EXPECT_EQ(reached, kExpired);
}

struct Fired {
  NodeId icon;
  Moment moment;
  int32_t value;
};
std::vector<Fired> g_decision_fired;
Moment g_decision_now = kStart;

void sysvar_decision_action(NodeId icon, int16_t, const ScriptValue* value) {
  g_decision_fired.push_back({icon, g_decision_now, value->type == EVAL_TYPE_INTEGER ? value->u.integer : -1});
}

TEST_F(SysvarDecisionTest, TheTriggersOfTheGroupFireWhereTheStateChanges) {
  struct Watch {
    const char* expression;
    Moment moment;
    int32_t value;  // the last value it fired with by the end of the moment
  };
  const Watch watches[] = {
      {"RepCount@\"Choose\"", kChosen, 3},
      {"PathSelected@\"Choose\"", kChosen, 3},
      {"TimesSelected@\"P1\"", kChosen, 1},
      {"SelectedEver@\"P2\"", kChosen, 1},
      {"AllSelected@\"Choose\"", kChosen, 1},
      {"TimeExpired@\"Timed\"", kExpired, 1},
  };
  build();
  for (const Watch& w : watches) {
    const NodeId icon = piecebld_add(root_, NODE_CALC, w.expression);
    ASSERT_NE(icon, 0u) << w.expression;
    ASSERT_TRUE(piecebld_set_expression(icon, NODE_PROP_ACTIVE_IF, w.expression, 0)) << w.expression;
  }
  g_decision_now = kStart;
  reach(kStart);
  extrig_set_action(EXANSWER_TRIGGER_ACTION, sysvar_decision_action);
  for (const Watch& w : watches) {
    ASSERT_EQ(extrig_register(EXANSWER_TRIGGER_ACTION, find(w.expression), NODE_PROP_ACTIVE_IF, 0), 1)
        << w.expression;
    // The value before: the next firing is the change.
    ASSERT_EQ(extrig_fire_property(find(w.expression), NODE_PROP_ACTIVE_IF), 1);
  }
  for (Moment m : {kChosen, kExpired}) {
    g_decision_now = m;
    reach(m);
  }
  extrig_set_action(EXANSWER_TRIGGER_ACTION, nullptr);
  for (const Watch& w : watches) {
    const NodeId icon = find(w.expression);
    int32_t last = -1;
    for (const Fired& f : g_decision_fired) {
      if (f.icon == icon && f.moment <= w.moment) last = f.value;
    }
    EXPECT_EQ(last, w.value) << w.expression << " by " << kMomentNames[w.moment];
  }
  g_decision_fired.clear();
}

}  // namespace
}  // namespace sysvardecision
