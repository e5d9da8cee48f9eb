// The hook table of the authoring windows: every default does nothing
// harmlessly; and a plain dialog enters the shell's window list directly.
#include "flowline/hooks.h"

#include <gtest/gtest.h>

#include "dialogs/dlg.h"
#include "shell/hookfill.h"
#include "desk/wnd.h"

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
  upper_hooks.prnta_print_line("x", 0);
  upper_hooks.prnta_print_bold_line(nullptr, 0);
}

TEST_F(UpperHooksTest, APlainDialogIsInTheWindowListWhileItLives) {
  dlg_plain_dialog_hook(42, MSG_INITDIALOG, 0, 7);
  EXPECT_EQ(wnd_get_value(42), 7);
  dlg_plain_dialog_hook(42, MSG_DESTROY, 0, 0);
  EXPECT_EQ(wnd_get_value(42), 0);
}

}  // namespace
