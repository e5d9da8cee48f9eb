// Internal errors return to the recovery point of the program entry, from
// however deep they are raised, and the program shuts down in order.
#include "shell/winmain.h"

#include <gtest/gtest.h>

#include "core/syserror.h"
#include "dialogs/dlg.h"
#include "platform/pmodal.h"
#include "platform/pwin.h"
#include "shell/quit.h"

namespace {

int32_t failing_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  dlg_plain_dialog_hook(window, message, wparam, lparam);
  if (message == MSG_COMMAND) syserror_internal_error("%s, %d", "maputil", 374);
  return 1;
}

int nested_error(void*) {
  // An internal error inside a modal dialog's procedure, two loops deep.
  dlg_run_plain_modal(229, 0, failing_proc, 0);
  ADD_FAILURE() << "the dialog returned";
  return 7;
}

int no_error(void* data) { return *static_cast<int*>(data); }

TEST(WinmainTest, AnInternalErrorReturnsToTheRecoveryPointAndShutsDown) {
  size_t windows_before = pwin_top_level_windows().size();
  pmodal_script_answer(229, 1);       // the click that raises the error
  pmodal_script_answer(0, 1);         // OK in the internal-error box
  EXPECT_EQ(winmain_recovery_point(nested_error, nullptr), 0);
  EXPECT_TRUE(quit_shutdown_done());
  const PModalQuestion* box = pmodal_last_question();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->caption, "Internal Error");
  EXPECT_EQ(box->text, "maputil, 374");
  EXPECT_EQ(pwin_top_level_windows().size(), windows_before) << "the dialog went with the unwind";
}

TEST(WinmainTest, WithoutAnErrorTheBodysAnswerComesBack) {
  int answer = 42;
  EXPECT_EQ(winmain_recovery_point(no_error, &answer), 42);
}

}  // namespace
