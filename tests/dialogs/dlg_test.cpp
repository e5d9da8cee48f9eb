// Plain dialogs join the window registry while they run.
#include "dialogs/dlg.h"

#include <gtest/gtest.h>

#include "platform/pmodal.h"
#include "desk/wnd.h"

namespace {

// Runs a plain modal dialog with its own window procedure, which notes the registry's kind and
// value on a command for the test to check afterwards.
WindowId g_dialog = 0;
int16_t g_kind_seen = 0;
int32_t g_value_seen = 0;

int32_t plain_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  // Comes first, so the window is registered before the command reads its kind.
  dlg_plain_dialog_hook(window, message, wparam, lparam);
  if (message == MSG_COMMAND) {
    g_dialog = window;
    g_kind_seen = wnd_get_kind(window);
    g_value_seen = wnd_get_value(window);
    // Ends with 5, not the scripted 1, so the result must come from here.
    pwin_end_dialog(window, 5);
  }
  return 1;
}

TEST(DlgTest, APlainDialogIsRegisteredUnderItsTemplateWhileItRuns) {
  pmodal_script_answer(229, 1);
  EXPECT_EQ(dlg_run_plain_modal(229, 0, plain_proc, 1234), 5);
  EXPECT_EQ(g_kind_seen, 229);
  EXPECT_EQ(g_value_seen, 1234);
  EXPECT_EQ(wnd_get_kind(g_dialog), 0) << "unregistered when it went";
}

TEST(DlgTest, AMissingTemplateFails) { EXPECT_EQ(dlg_run_plain_modal(4242, 0, plain_proc, 0), -1); }

}  // namespace
