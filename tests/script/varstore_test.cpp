// The variable store's service: its defaults answer as if no engine were
// there, and an installed service is what script/ calls.
#include "script/varstore.h"

#include <gtest/gtest.h>

#include "engine/exvar.h"
#include "script/sfarg.h"

namespace {

// Checks the table of functions through which script code reaches variable values, first with the
// defaults and then with a replacement. Installing a null service brings the defaults back, and
// installing a filled one redirects the calls. The installed service is shared state that outlives
// a test, so the teardown puts the engine's store back.
class VarstoreTest : public ::testing::Test {
 protected:
  void TearDown() override { exvar_install_store(); }
};

TEST_F(VarstoreTest, DefaultsAnswerHarmlessValues) {
  varstore_install(nullptr);
  const VarStoreService& s = varstore();
  ScriptValue value;
  eval_clear_value(&value);
  EXPECT_STREQ(s.lock_value_text(&value), "");
  s.unlock_value_text(&value);
  // The 7 is there to be overwritten: a failed get_temporary must still clear the value.
  eval_make_integer(7, &value);
  EXPECT_FALSE(s.get_temporary(1, &value));
  EXPECT_EQ(value.type, EVAL_TYPE_STRING) << "the cleared value";
  EXPECT_EQ(s.set_temporary(1, &value), 0);
  s.delete_temporary(1);
  EXPECT_EQ(s.get_variable_value(1, 1, 0, &value), 160);
  EXPECT_EQ(value.type, EVAL_TYPE_INTEGER);
  EXPECT_EQ(value.u.integer, 0);
  EXPECT_EQ(s.set_variable_value(1, 1, 0, &value), 160);
  EXPECT_EQ(s.user_binding(1).world, -1);
  EXPECT_EQ(s.user_slot(1, 1), nullptr);
  EXPECT_EQ(s.read_user_slot(nullptr, 1, 1, &value), 160);
  EXPECT_EQ(s.peek_user_slot(nullptr, 1, 1, &value), 160);
  EXPECT_EQ(s.assign_user_slot(nullptr, &value), 160);
  EXPECT_EQ(s.give_user_slot(nullptr, &value), 160);
  EXPECT_EQ(s.find_temporary("x"), 0);
  // Starts with text to show that get_icon_text empties it.
  std::string text = "x";
  s.get_icon_text(1, &text);
  EXPECT_EQ(text, "");
  s.set_icon_text(1, "y");
}

const char* varstore_fake_text(const ScriptValue*) { return "from the fake"; }
int g_varstore_unlocked = 0;
void varstore_fake_unlock(const ScriptValue*) { ++g_varstore_unlocked; }

TEST_F(VarstoreTest, ArgumentTextGoesThroughTheInstalledService) {
  // Copies the current service and replaces two functions, so the others stay callable.
  VarStoreService fake = varstore();
  fake.lock_value_text = varstore_fake_text;
  fake.unlock_value_text = varstore_fake_unlock;
  varstore_install(&fake);
  g_varstore_unlocked = 0;
  ScriptValue value;
  eval_clear_value(&value);
  EXPECT_EQ(sfarg_text(1, &value, 0), "from the fake");
  // One unlock for the one lock.
  EXPECT_EQ(g_varstore_unlocked, 1);
}

}  // namespace
