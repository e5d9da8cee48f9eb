// The hook table of the authoring windows: every default does nothing
// harmlessly, and a fake put into an entry is what a dialog calls.
#include "flowline/hooks.h"

#include <gtest/gtest.h>

#include "dialogs/dlg.h"
#include "shell/hookfill.h"

namespace {

class UpperHooksTest : public ::testing::Test {
 protected:
  void TearDown() override {
    upper_hooks_reset();
    hookfill_upper();
  }
};

TEST_F(UpperHooksTest, DefaultsDoNothing) {
  upper_hooks_reset();
  upper_hooks.wnd_register(1, 1, 0);
  upper_hooks.wnd_unregister(1);
  upper_hooks.prnta_print_line("x", 0);
  upper_hooks.prnta_print_bold_line(nullptr, 0);
}

WindowId g_registered = 0;
int32_t g_value = 0;
void fake_register(WindowId window, int16_t, int32_t value) {
  g_registered = window;
  g_value = value;
}

TEST_F(UpperHooksTest, PlainDialogRegistersThroughTheTable) {
  upper_hooks.wnd_register = fake_register;
  g_registered = 0;
  dlg_plain_dialog_hook(42, MSG_INITDIALOG, 0, 7);
  EXPECT_EQ(g_registered, 42u);
  EXPECT_EQ(g_value, 7);
}

}  // namespace
