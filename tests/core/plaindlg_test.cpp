// The plain dialogs' service: before its owner installs it no dialog can be
// shown, and an installed service is what the core's alerts run.
#include "core/plaindlg.h"

#include <gtest/gtest.h>

#include "shell/hookfill.h"

namespace {

class PlaindlgTest : public testing::Test {
 protected:
  void TearDown() override { hookfill_shared(); }
};

int32_t g_plaindlg_ran = 0;
int32_t plaindlg_test_run(int32_t template_id, WindowId, PWinDialogProc, int32_t param) {
  g_plaindlg_ran = template_id;
  return param;
}

TEST_F(PlaindlgTest, DefaultsShowNothingAndAnInstalledServiceAnswers) {
  plaindlg_reset();
  EXPECT_EQ(plaindlg_run_modal(1101, 0, nullptr, 7), -1);
  EXPECT_EQ(plaindlg_dialog_hook(0, 0, 0, 0), 0);

  // A null entry keeps its default.
  plaindlg_install(PlainDialogService{plaindlg_test_run, nullptr});
  EXPECT_EQ(plaindlg_run_modal(1101, 0, nullptr, 7), 7);
  EXPECT_EQ(g_plaindlg_ran, 1101);
  EXPECT_EQ(plaindlg_dialog_hook(0, 0, 0, 0), 0);
  EXPECT_NE(plaindlg_service().dialog_hook, nullptr);

  plaindlg_reset();
  EXPECT_EQ(plaindlg_run_modal(1101, 0, nullptr, 7), -1);
}

}  // namespace
