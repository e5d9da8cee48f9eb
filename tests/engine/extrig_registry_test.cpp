// The run-time trigger records: one record per icon and property, the
// owner's flags apart from the record's state, a pending record fired once
// at the pass and only when its value changed (as a logical or as text
// whose case counts), suspended records, last values held and set, an
// action that unregisters and registers records while the pass walks, and
// module 4's messages freeing every record.
#include "engine/extrig.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "engine/exvar.h"
#include "exmod_util.h"
#include "tests/engine/harness.h"

namespace {

using harness::EngineHarness;

// SetUp gives the first two properties an expression on every icon it builds. The third stays
// without one and serves as a record that can be registered and freed but is not expected to fire.
constexpr int16_t kExtrigRegistryActiveIf = 1008;  // "Count > 2", a logical
constexpr int16_t kExtrigRegistryText = 1011;      // "Name"
constexpr int16_t kExtrigRegistryOther = 1012;     // no expression

// One run of an action. The value is kept as text, because the ScriptValue is lent to the action
// through a pointer and the log is read after the action has returned. The defaulted comparison
// lets a test check a whole list of calls, order included, in one expectation.
struct ExtrigRegistryCall {
  int32_t action;
  NodeId icon;
  int16_t property;
  std::string value;  // "i:N" or "s:text"
  bool operator==(const ExtrigRegistryCall&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const ExtrigRegistryCall& c) {
    // std::hex sticks to the stream, so std::dec has to follow the icon; without it property 1008
    // would print as 3f0 in a failure message.
    return out << "action " << c.action << " icon " << std::hex << c.icon << std::dec << " property " << c.property
               << " " << c.value;
  }
};

// Global because an action is a plain function without a context argument. Both actions append
// here, and calls() empties it.
std::vector<ExtrigRegistryCall> g_extrig_registry_calls;
// What the action of the active-if does to the records while it runs.
void (*g_extrig_registry_meddle)(NodeId icon) = nullptr;

// The prefix keeps an integer 1 ("i:1") apart from the text "1" ("s:1"), so a check on the value
// also checks its type. A value that is not an integer is read as text.
std::string extrig_registry_text(const ScriptValue* value) {
  if (value->type == EVAL_TYPE_INTEGER) return "i:" + std::to_string(value->u.integer);
  // The characters are copied into the string before the unlock, so the result does not depend on
  // the value staying locked.
  std::string text = std::string("s:") + exvar_lock_value_text(value);
  exvar_unlock_value_text(value);
  return text;
}

// Logs before it calls the hook, so the call is on record even when the hook frees the record
// being fired. The hook is limited to the active-if: a text record that fires later in the same
// pass does not run it again.
void extrig_registry_action2(NodeId icon, int16_t property, const ScriptValue* value) {
  g_extrig_registry_calls.push_back({2, icon, property, extrig_registry_text(value)});
  if (g_extrig_registry_meddle && property == kExtrigRegistryActiveIf) g_extrig_registry_meddle(icon);
}
// Logs under its own number and has no hook, so a 2 or a 3 in the log tells which action a record
// really carries.
void extrig_registry_action3(NodeId icon, int16_t property, const ScriptValue* value) {
  g_extrig_registry_calls.push_back({3, icon, property, extrig_registry_text(value)});
}

class ExtrigRegistryTest : public EngineHarness {
 protected:
  // Builds and starts a small piece, then brings the records to rest: the values are written, the
  // pass they ask for is run, and the log is cleared last. A test therefore begins with no pass
  // pending, no calls logged and Count at 0, which makes the active-if false.
  void SetUp() override {
    EngineHarness::SetUp();
    count_ = piecebld_define_variable(1, "Count");
    name_ = piecebld_define_variable(1, "Name");
    ASSERT_NE(count_, 0);
    ASSERT_NE(name_, 0);
    // Two icons with the same expressions let a test show that work on one icon's records leaves
    // the other's alone, and that one write to a variable reaches both.
    for (const char* title : {"T", "U"}) {
      const NodeId icon = piecebld_add(root_, NODE_CALC, title);
      ASSERT_TRUE(piecebld_set_expression(icon, kExtrigRegistryActiveIf, "Count > 2", 0));
      ASSERT_TRUE(piecebld_set_expression(icon, kExtrigRegistryText, "Name", 0));
    }
    play();
    start();
    // The icons must be found before set_count and set_name are used, since both pass icon_ along
    // with the variable.
    icon_ = piecebld_find(1, "T");
    second_ = piecebld_find(1, "U");
    set_count(0);
    set_name("");
    extrig_run_pass();  // the pass the writes asked for
    extrig_set_action(2, extrig_registry_action2);
    extrig_set_action(3, extrig_registry_action3);
    g_extrig_registry_calls.clear();
    g_extrig_registry_meddle = nullptr;
  }
  // The records are freed while the actions are still installed; then actions and hook are
  // cleared, so that no function of this file stays behind for the next test.
  void TearDown() override {
    exmodtest::send(extrig_module_proc, EX_MSG_FREE, nullptr, 0, 0, 0);
    extrig_set_action(2, nullptr);
    extrig_set_action(3, nullptr);
    g_extrig_registry_meddle = nullptr;
    EngineHarness::TearDown();
  }

  // An ASSERT inside a helper leaves the helper but not the test that called it, so a failed write
  // shows up as this failure followed by the test's own.
  void set_count(int32_t n) {
    ScriptValue v;
    eval_make_integer(n, &v);
    ASSERT_EQ(exvar_set_variable_value(icon_, count_, 0, &v), 0);
  }
  // The string value belongs to this helper, which frees it after the write has been made.
  void set_name(const char* text) {
    ScriptValue v;
    eval_make_string(&v, text);
    ASSERT_EQ(exvar_set_variable_value(icon_, name_, 0, &v), 0);
    eval_free_value(&v);
  }
  // The calls since the last look.
  static std::vector<ExtrigRegistryCall> calls() {
    std::vector<ExtrigRegistryCall> out;
    // Swapping with an empty vector hands the calls over and clears the log in one step, so the
    // next look starts from nothing.
    out.swap(g_extrig_registry_calls);
    return out;
  }
  // Marks one record and runs the whole pass, so other records that are already pending fire along
  // with it. It checks that the mark asks for a pass at once and that both the request and the
  // flag are gone afterwards. Whether the action ran is left to the caller, who reads calls().
  void pending_pass(NodeId icon, int16_t property) {
    extrig_mark_pending(icon, property);
    EXPECT_EQ(extrig_pass_pending(), 1);
    extrig_run_pass();
    EXPECT_EQ(extrig_pass_pending(), 0);
    EXPECT_EQ(extrig_get_flags(icon, property) & EXTRIG_PENDING, 0) << "the pass clears the pending flag";
  }
  // A value that was handed out is the caller's to free. When there is none the function returns
  // early and leaves v alone, as nothing was put in it.
  std::string last_value(NodeId icon, int16_t property) {
    ScriptValue v;
    if (!extrig_get_last_value(icon, property, &v)) return "none";
    std::string text = extrig_registry_text(&v);
    eval_free_value(&v);
    return text;
  }

  VarId count_ = 0, name_ = 0;
  NodeId icon_ = 0, second_ = 0;
};

TEST_F(ExtrigRegistryTest, RegisteringTwiceLeavesOneRecord) {
  EXPECT_EQ(extrig_is_registered(icon_, kExtrigRegistryActiveIf), 0);
  // The 0xF tries to set all four state bits from outside. Reading back EXTRIG_LOGICAL alone shows
  // that they were masked off.
  EXPECT_EQ(extrig_register(2, icon_, kExtrigRegistryActiveIf, EXTRIG_LOGICAL | 0xF), 1);
  EXPECT_EQ(extrig_get_flags(icon_, kExtrigRegistryActiveIf), EXTRIG_LOGICAL) << "bits 0-3 are the record's";
  // Answers 1 although the record exists with another action. The pass further down logs action 2,
  // so the first action was kept as well as the first flags.
  EXPECT_EQ(extrig_register(3, icon_, kExtrigRegistryActiveIf, 0x100), 1);
  EXPECT_EQ(extrig_get_flags(icon_, kExtrigRegistryActiveIf), EXTRIG_LOGICAL) << "the second call changed nothing";
  EXPECT_EQ(extrig_register(1, icon_, kExtrigRegistryText, 0), 0) << "no such action";
  EXPECT_EQ(extrig_is_registered(icon_, kExtrigRegistryText), 0);

  pending_pass(icon_, kExtrigRegistryActiveIf);
  EXPECT_EQ(calls(), (std::vector<ExtrigRegistryCall>{{2, icon_, kExtrigRegistryActiveIf, "i:0"}}));

  extrig_unregister_property(icon_, kExtrigRegistryActiveIf);
  EXPECT_EQ(extrig_is_registered(icon_, kExtrigRegistryActiveIf), 0);
  // The 0 says that there is no record. A record that exists answers 1 even if its action does not
  // run, as the tests with unchanged and suspended records show.
  EXPECT_EQ(extrig_fire_property(icon_, kExtrigRegistryActiveIf), 0);
  EXPECT_EQ(extrig_get_flags(icon_, kExtrigRegistryActiveIf), 0);
  // Registered anew: a fresh record without a last value.
  EXPECT_EQ(extrig_register(3, icon_, kExtrigRegistryActiveIf, 0), 1);
  EXPECT_EQ(last_value(icon_, kExtrigRegistryActiveIf), "none");
  // The active-if is still 0, the value the old record held last. The action runs all the same,
  // and as action 3, so neither the last value nor the action of the old record survived.
  EXPECT_EQ(extrig_fire_property(icon_, kExtrigRegistryActiveIf), 1);
  EXPECT_EQ(calls(), (std::vector<ExtrigRegistryCall>{{3, icon_, kExtrigRegistryActiveIf, "i:0"}}));

  // Unregistering by action leaves the icon's other actions and icons.
  extrig_register(2, icon_, kExtrigRegistryText, 0);
  extrig_register(2, icon_, kExtrigRegistryOther, 0);
  extrig_register(2, second_, kExtrigRegistryText, 0);
  // Two records of this icon carry action 2 and both go. The active-if stays because it now has
  // action 3, and the other icon's text record stays although its action is 2.
  extrig_unregister_action(icon_, 2);
  EXPECT_EQ(extrig_is_registered(icon_, kExtrigRegistryText), 0);
  EXPECT_EQ(extrig_is_registered(icon_, kExtrigRegistryOther), 0);
  EXPECT_EQ(extrig_is_registered(icon_, kExtrigRegistryActiveIf), 1);
  EXPECT_EQ(extrig_is_registered(second_, kExtrigRegistryText), 1);
}

TEST_F(ExtrigRegistryTest, APendingRecordFiresOnceOnlyWhenItsValueChanged) {
  extrig_register(2, icon_, kExtrigRegistryActiveIf, EXTRIG_LOGICAL);
  // Registering does not by itself ask for a pass; a mark does.
  EXPECT_EQ(extrig_pass_pending(), 0);
  extrig_run_pass();
  EXPECT_TRUE(calls().empty()) << "nothing pending";

  pending_pass(icon_, kExtrigRegistryActiveIf);
  EXPECT_EQ(calls(), (std::vector<ExtrigRegistryCall>{{2, icon_, kExtrigRegistryActiveIf, "i:0"}}))
      << "no last value yet: the action runs";
  EXPECT_EQ(last_value(icon_, kExtrigRegistryActiveIf), "i:0");
  extrig_run_pass();
  pending_pass(icon_, kExtrigRegistryActiveIf);
  EXPECT_TRUE(calls().empty()) << "fired once; then the value had not changed";

  // 5 > 2 turns the logical from 0 to 1, so the action runs. With 7 it is still 1: the variable
  // changed but the value of the expression did not.
  set_count(5);
  pending_pass(icon_, kExtrigRegistryActiveIf);
  EXPECT_EQ(calls(), (std::vector<ExtrigRegistryCall>{{2, icon_, kExtrigRegistryActiveIf, "i:1"}}));
  set_count(7);  // still true as a logical
  pending_pass(icon_, kExtrigRegistryActiveIf);
  // Firing directly compares with the last value just as the pass does, so the answer is 1 and
  // nothing is logged.
  EXPECT_EQ(extrig_fire_property(icon_, kExtrigRegistryActiveIf), 1);
  EXPECT_TRUE(calls().empty());

  // Texts compare character for character, case included.
  extrig_register(2, icon_, kExtrigRegistryText, 0);
  // Three passes give two calls: the first has no last value to compare with, the second differs
  // in case alone, and the third finds the same text again.
  set_name("a text longer than eight");
  pending_pass(icon_, kExtrigRegistryText);
  set_name("A TEXT LONGER THAN EIGHT");
  pending_pass(icon_, kExtrigRegistryText);
  pending_pass(icon_, kExtrigRegistryText);
  EXPECT_EQ(calls(), (std::vector<ExtrigRegistryCall>{{2, icon_, kExtrigRegistryText, "s:a text longer than eight"},
                                                      {2, icon_, kExtrigRegistryText, "s:A TEXT LONGER THAN EIGHT"}}));
}

TEST_F(ExtrigRegistryTest, SuspendedRecordsAndHeldLastValues) {
  extrig_register(2, icon_, kExtrigRegistryActiveIf, EXTRIG_LOGICAL);
  // EXTRIG_PENDING is a state bit and is dropped from what the caller passes; the other three
  // belong to the owner and are taken over.
  extrig_set_flags(icon_, kExtrigRegistryActiveIf, EXTRIG_SUSPENDED | EXTRIG_LOGICAL | EXTRIG_PENDING | 0x100);
  EXPECT_EQ(extrig_get_flags(icon_, kExtrigRegistryActiveIf), EXTRIG_SUSPENDED | EXTRIG_LOGICAL | 0x100)
      << "bits 4-15 replaced, the state kept";
  // A suspended record still loses its pending flag in the pass, so the mark is used up and not
  // saved for later.
  pending_pass(icon_, kExtrigRegistryActiveIf);
  EXPECT_EQ(extrig_fire_property(icon_, kExtrigRegistryActiveIf), 1);
  EXPECT_TRUE(calls().empty()) << "suspended";

  // The flags are replaced as a whole: leaving out EXTRIG_SUSPENDED wakes the record, and 0x100
  // goes with it.
  extrig_set_flags(icon_, kExtrigRegistryActiveIf, EXTRIG_LOGICAL);
  set_count(5);
  ScriptValue one;
  eval_make_integer(1, &one);
  // Count is 5, so the active-if is now 1. Holding a 1 beforehand makes the pass see no change;
  // dropping it with null below lets the very same value fire.
  extrig_set_last_value(icon_, kExtrigRegistryActiveIf, &one);
  EXPECT_EQ(extrig_get_flags(icon_, kExtrigRegistryActiveIf), EXTRIG_LOGICAL | EXTRIG_HAS_LAST);
  EXPECT_EQ(last_value(icon_, kExtrigRegistryActiveIf), "i:1");
  pending_pass(icon_, kExtrigRegistryActiveIf);
  EXPECT_TRUE(calls().empty()) << "the value held is the value now";

  extrig_set_last_value(icon_, kExtrigRegistryActiveIf, nullptr);
  EXPECT_EQ(last_value(icon_, kExtrigRegistryActiveIf), "none");
  pending_pass(icon_, kExtrigRegistryActiveIf);
  EXPECT_EQ(calls(), (std::vector<ExtrigRegistryCall>{{2, icon_, kExtrigRegistryActiveIf, "i:1"}}));

  // A text held is a copy of its own.
  ScriptValue text;
  eval_make_string(&text, "kept apart from the caller");
  extrig_set_last_value(icon_, kExtrigRegistryText, &text);  // no record: nothing kept
  extrig_register(2, icon_, kExtrigRegistryText, 0);
  extrig_set_last_value(icon_, kExtrigRegistryText, &text);
  // Freed before the record is asked for its value, so the text read back can't be the caller's.
  eval_free_value(&text);
  EXPECT_EQ(last_value(icon_, kExtrigRegistryText), "s:kept apart from the caller");
}

TEST_F(ExtrigRegistryTest, AnActionMayUnregisterItsOwnRecordWhileThePassWalks) {
  // The active-if's action drops its own record and the icon's other
  // record of action 3, and registers a pending record of another icon.
  g_extrig_registry_meddle = [](NodeId icon) {
    // Frees the record whose action is running at this moment, so the pass must not rely on it
    // once the action returns.
    extrig_unregister_property(icon, kExtrigRegistryActiveIf);
    extrig_unregister_action(icon, 3);
    // The hook is a plain function pointer, so the lambda can't capture the fixture and has to
    // look the icon up by title.
    const NodeId second = piecebld_find(1, "U");
    extrig_register(2, second, kExtrigRegistryText, 0);
    extrig_mark_pending(second, kExtrigRegistryText);
  };
  set_name("n");
  extrig_register(2, icon_, kExtrigRegistryActiveIf, EXTRIG_LOGICAL);
  extrig_register(2, icon_, kExtrigRegistryText, 0);
  extrig_register(3, icon_, kExtrigRegistryOther, 0);
  extrig_mark_pending(icon_, kExtrigRegistryActiveIf);
  extrig_mark_pending(icon_, kExtrigRegistryText);
  // Pending like the others, but freed by the active-if's action before the walk gets to it.
  extrig_mark_pending(icon_, kExtrigRegistryOther);
  // The active-if fires first and logs i:0, then its hook frees two records and adds one. The walk
  // goes on to the icon's text record and ends with the new record of the second icon.
  extrig_run_pass();
  EXPECT_EQ(calls(), (std::vector<ExtrigRegistryCall>{{2, icon_, kExtrigRegistryActiveIf, "i:0"},
                                                      {2, icon_, kExtrigRegistryText, "s:n"},
                                                      {2, second_, kExtrigRegistryText, "s:n"}}))
      << "the records after the action's own still fire, a freed one does not, a new one does";
  EXPECT_EQ(extrig_is_registered(icon_, kExtrigRegistryActiveIf), 0);
  EXPECT_EQ(extrig_is_registered(icon_, kExtrigRegistryOther), 0);
  EXPECT_EQ(last_value(icon_, kExtrigRegistryText), "s:n");
  EXPECT_EQ(last_value(second_, kExtrigRegistryText), "s:n");
  EXPECT_EQ(extrig_pass_pending(), 1) << "the new record asked for a pass";
  extrig_run_pass();
  EXPECT_TRUE(calls().empty()) << "it fired already, with the same value";

  // After the walk the records left are found and fired as before.
  g_extrig_registry_meddle = nullptr;
  // The write marks both records that depend on the variable; one pass
  // fires them in table order.
  set_name("m");
  EXPECT_TRUE(calls().empty()) << "not at the write";
  EXPECT_EQ(extrig_pass_pending(), 1);
  extrig_run_pass();
  EXPECT_EQ(calls(), (std::vector<ExtrigRegistryCall>{{2, icon_, kExtrigRegistryText, "s:m"},
                                                      {2, second_, kExtrigRegistryText, "s:m"}}));
}

TEST_F(ExtrigRegistryTest, TheModulesMessagesFreeEveryRecord) {
  exmodtest::Block block{};
  for (uint32_t message : {EX_MSG_FREE, EX_MSG_DISCARD, EX_MSG_INIT}) {
    SCOPED_TRACE(message);
    extrig_register(2, icon_, kExtrigRegistryActiveIf, 0);
    extrig_register(2, second_, kExtrigRegistryText, 0);
    // Firing gives the record a last value, so the messages are also tried on a record that holds
    // one.
    extrig_fire_property(icon_, kExtrigRegistryActiveIf);
    EXPECT_EQ(exmodtest::send(extrig_module_proc, message, &block, 0, 1, EXTRIG_STATE_LENGTH), 0);
    EXPECT_EQ(extrig_is_registered(icon_, kExtrigRegistryActiveIf), 0);
    EXPECT_EQ(extrig_is_registered(second_, kExtrigRegistryText), 0);
  }
  calls();
  extrig_register(2, icon_, kExtrigRegistryActiveIf, 0);
  // Leaves a request for a pass open; the init message has to drop it together with the record.
  extrig_mark_pending(icon_, kExtrigRegistryActiveIf);
  exmodtest::send(extrig_module_proc, EX_MSG_INIT, &block, 0, 1, EXTRIG_STATE_LENGTH);
  EXPECT_EQ(extrig_pass_pending(), 0) << "a fresh run asks for no pass";
  // The same icon and property as before the message, to show that the new record takes nothing
  // over from the old one.
  extrig_register(2, icon_, kExtrigRegistryActiveIf, 0);
  EXPECT_EQ(last_value(icon_, kExtrigRegistryActiveIf), "none");
}

}  // namespace
