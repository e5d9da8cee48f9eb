// The hook table of the whole-piece operations: every default answers its
// harmless value, and a fake put into an entry is what piece/ calls.
#include "piece/hooks.h"

#include <gtest/gtest.h>

#include "graphics/progress.h"
#include "piece/flwopt.h"
#include "shell/hookfill.h"

namespace {

// The hook table is one global that a test may leave reset to its defaults, so TearDown resets it
// and then refills it through hookfill_piece; the refill has to come last, or the reset would undo
// it for the next test.
class PieceHooksTest : public ::testing::Test {
 protected:
  void TearDown() override {
    piece_hooks_reset();
    hookfill_piece();
  }
};

TEST_F(PieceHooksTest, DefaultsAnswerHarmlessValues) {
  piece_hooks_reset();
  PieceHooks& h = piece_hooks;


  FileDialogRequest request{};
  EXPECT_EQ(h.ask_save_file(&request, nullptr, 0), 0);
  // Starts as "x" so that the empty string read below must have been written by the hook.
  char name[261] = "x";
  h.offer_file_name(nullptr, 0, name, sizeof name);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(h.write_world_file(1, nullptr, 1, 0), 5);
  h.prepare_save(1);
  h.piece_saved_as(nullptr);
  h.refresh_window(1);
  h.show_icon_selected(1, true);
  EXPECT_EQ(h.end_operation(), 0u);
  EXPECT_EQ(h.open_calculation_text(1), 0u);
  EXPECT_EQ(h.edited_display_list(), nullptr);
}

// Starts at -1, so a fake that was not called differs from a call with 0 or 1.
int32_t g_cancel_offered = -1;
void fake_enable_cancel(int32_t on) { g_cancel_offered = on; }

TEST_F(PieceHooksTest, ProgressCancelGoesThroughTheProgressService) {
  const ProgressService saved = progress_service();
  // Copied from the saved service, so the other entries stay as installed.
  ProgressService fake = saved;
  fake.enable_cancel = fake_enable_cancel;
  progress_install(fake);
  g_cancel_offered = -1;
  flwopt_progress_cancel_enable(1);
  progress_install(saved);
  EXPECT_EQ(g_cancel_offered, 1);
}

}  // namespace
