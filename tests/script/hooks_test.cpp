// The expression language's hook table: every default answers its harmless
// value, and a fake put into an entry is what script/ calls.
#include "script/hooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "script/sfgraf.h"
#include "shell/hookfill.h"

namespace {

// Resets the shared script_hooks table and calls its entries directly to check the default
// answers. Because the table is global, TearDown puts the defaults back and then runs
// hookfill_script, so the reset has to come first.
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
  h.cmd_pause_presentation();

  // The buffer starts as "x", so the empty text checked below must have been written by the call.
  char buffer[16] = "x";
  EXPECT_EQ(h.exfsp_spec_name_text(nullptr, buffer, sizeof buffer), 2);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(h.exfsp_records_location(buffer, sizeof buffer), 2);

  EXPECT_EQ(h.key_parse_name("F1"), 0);


  IconNotice notice{};
  h.ex_notify_icon_change(EX_NOTICE_VARIABLE_CREATED, &notice);
  MemHandle block = 1;
  uint32_t trigger_length = 9;
  EXPECT_EQ(h.extrig_build_trigger_list(1, 0, &block, &trigger_length), 0);
  EXPECT_EQ(block, 0u);
  EXPECT_EQ(trigger_length, 0u);
  int32_t size = 1, position = 1, error_length = 1;
  // The call above cleared block, so it is set again to prove that a failed compile clears it too.
  block = 1;
  EXPECT_NE(h.dlg_compile_expression(1, "1", &block, &size, 0, &position, &error_length, nullptr, nullptr), 0);
  EXPECT_EQ(block, 0u);

  uint8_t style[SFGRAF_STYLE_SIZE];
  // A nonzero fill shows that every style byte is overwritten.
  std::fill(std::begin(style), std::end(style), uint8_t{0xAB});
  h.gfxutil_init_style(style);
  EXPECT_TRUE(std::all_of(std::begin(style), std::end(style), [](uint8_t b) { return b == 0; }))
      << "a style that draws nothing";
}

}  // namespace
