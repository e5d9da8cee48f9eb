// The expression language's hook table: every default answers its harmless
// value, and a fake put into an entry is what script/ calls.
#include "script/hooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "script/sfarg.h"
#include "script/sfgraf.h"
#include "shell/hookfill.h"

namespace {

class ScriptHooksTest : public ::testing::Test {
 protected:
  void TearDown() override {
    script_hooks_reset();
    hookfill_script();
  }
};

TEST_F(ScriptHooksTest, DefaultsAnswerHarmlessValues) {
  script_hooks_reset();
  ScriptHooks& h = script_hooks;
  ScriptValue value;
  eval_clear_value(&value);

  EXPECT_STREQ(h.exvar_lock_value_text(&value), "");
  h.exvar_unlock_value_text(&value);
  eval_make_integer(7, &value);
  EXPECT_FALSE(h.exvar_get_temporary(1, &value));
  EXPECT_EQ(value.type, EVAL_TYPE_STRING) << "the cleared value";
  EXPECT_EQ(h.exvar_set_temporary(1, &value), 0);
  h.exvar_delete_temporary(1);
  EXPECT_EQ(h.exvar_get_variable_value(1, 1, 0, &value), 160);
  EXPECT_EQ(value.type, EVAL_TYPE_INTEGER);
  EXPECT_EQ(value.u.integer, 0);
  EXPECT_EQ(h.exvar_set_variable_value(1, 1, 0, &value), 160);
  EXPECT_EQ(h.exvar_user_binding(1).world, -1);
  EXPECT_EQ(h.exvar_user_slot(1, 1), nullptr);
  EXPECT_EQ(h.exvar_read_user_slot(nullptr, 1, 1, &value), 160);
  EXPECT_EQ(h.exvar_peek_user_slot(nullptr, 1, 1, &value), 160);
  EXPECT_EQ(h.exvar_assign_user_slot(nullptr, &value), 160);
  EXPECT_EQ(h.exvar_give_user_slot(nullptr, &value), 160);
  EXPECT_EQ(h.exvar_find_temporary("x"), 0);

  EXPECT_EQ(h.exkernel_is_frozen(), 0);
  EXPECT_EQ(h.exkernel_current_icon(), 0u);
  EXPECT_EQ(h.exkernel_current_interaction(), 0u);
  EXPECT_EQ(h.exkernel_current_decision(), 0u);
  EXPECT_EQ(h.exkernel_current_framework(), 0u);
  EXPECT_EQ(h.experm_time_reached(5), 1) << "every wait is over";
  h.exkernel_begin_nested_wait();
  EXPECT_EQ(h.exkernel_end_nested_wait(), 0);
  h.ex_idle_step(0x7FFF);
  h.cmd_pause_presentation();
  EXPECT_EQ(h.sim_get_window(), 0u);

  char buffer[16] = "x";
  EXPECT_EQ(h.exfsp_spec_name_text(nullptr, buffer, sizeof buffer), 2);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(h.exfsp_records_location(buffer, sizeof buffer), 2);

  int32_t length = 5;
  EXPECT_EQ(h.key_parse_name("F1"), 0);
  EXPECT_EQ(h.matchtx_next_word("a b", nullptr, &length), nullptr);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(h.matchtx_count_words("a b"), 0);
  EXPECT_EQ(h.matchtx_match_wildcard("a", nullptr, "*", false, false, false), nullptr);

  h.experm_arm_checkpoint(0, 1);
  h.experm_reach_checkpoint(0, 0, 1);
  h.extimeout_set_target(1);
  EXPECT_EQ(h.extimeout_target(), 0u);
  EXPECT_EQ(h.exbrdata_get_last(1), 0u);
  EXPECT_EQ(h.exbrdata_get_variable(8204, 1, &value), 0);
  EXPECT_EQ(h.exbrdata_set_variable(8334, 1, &value), 0);
  EXPECT_EQ(h.exscore_get(EXSCORE_FIRST, &value), 0);
  EXPECT_EQ(h.exscore_set(EXSCORE_FIRST, &value), 0);


  IconNotice notice{};
  h.ex_notify_icon_change(EX_NOTICE_VARIABLE_CREATED, &notice);
  MemHandle block = 1;
  uint32_t trigger_length = 9;
  EXPECT_EQ(h.extrig_build_trigger_list(1, 0, &block, &trigger_length), 0);
  EXPECT_EQ(block, 0u);
  EXPECT_EQ(trigger_length, 0u);
  int32_t size = 1, position = 1, error_length = 1;
  block = 1;
  EXPECT_NE(h.dlg_compile_expression(1, "1", &block, &size, 0, &position, &error_length, nullptr, nullptr), 0);
  EXPECT_EQ(block, 0u);

  std::string text = "x";
  EXPECT_EQ(h.ed_get_text(1, &text, 10), 0);
  EXPECT_EQ(text, "");
  ScriptEditRun run{};
  EXPECT_EQ(h.ed_get_run_count(1), 0);
  EXPECT_EQ(h.ed_get_run(1, 1, &run), 0);
  EXPECT_EQ(h.ed_append_run(1, run), 0);
  h.ed_delete_run(1, 1);
  h.ed_set_run_value(1, 1, run);
  h.ed_set_run_end(1, 1, 0);
  h.ed_replace_range(1, "x", 0, 0);
  h.ed_set_selection(1, 0, 0, 0);
  EXPECT_EQ(h.ed_get_number_format_at(1, 0), 0u);
  EXPECT_EQ(h.dispobj_plain_proc(nullptr, 0, nullptr), 0);
  uint8_t style[SFGRAF_STYLE_SIZE];
  std::fill(std::begin(style), std::end(style), uint8_t{0xAB});
  h.gfxutil_init_style(style);
  EXPECT_TRUE(std::all_of(std::begin(style), std::end(style), [](uint8_t b) { return b == 0; }))
      << "a style that draws nothing";
}

const char* fake_text(const ScriptValue*) { return "from the fake"; }
int g_unlocked = 0;
void fake_unlock(const ScriptValue*) { ++g_unlocked; }

TEST_F(ScriptHooksTest, ArgumentTextGoesThroughTheTable) {
  script_hooks.exvar_lock_value_text = fake_text;
  script_hooks.exvar_unlock_value_text = fake_unlock;
  g_unlocked = 0;
  ScriptValue value;
  eval_clear_value(&value);
  EXPECT_EQ(sfarg_text(1, &value, 0), "from the fake");
  EXPECT_EQ(g_unlocked, 1);
}

}  // namespace
