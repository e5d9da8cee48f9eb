// SetCursor and ShowCursor called by a running piece: the piece cursor
// changes and is shown, and hiding sets the visibility counter (two hides
// need one show), moment by moment on the frozen clock.
#include "graphics/curs.h"

#include <gtest/gtest.h>

#include "engine/exkernel.h"
#include "platform/pwin.h"
#include "tests/engine/harness.h"

namespace {

class CursRunTest : public harness::EngineHarness {
 protected:
  void SetUp() override {
    EngineHarness::SetUp();
    ASSERT_EQ(curs_init(), 0);
  }
  void TearDown() override {
    EngineHarness::TearDown();
    curs_shutdown();
  }
  NodeId calc(const char* title, const char* source) {
    const NodeId icon = piecebld_add(root_, NODE_CALC, title);
    EXPECT_TRUE(piecebld_set_calc(icon, source)) << source << ": " << piecebld_last_error();
    return icon;
  }
  NodeId wait_icon(const char* title, const char* seconds) {
    const NodeId icon = piecebld_add(root_, NODE_WAIT, title);
    EXPECT_TRUE(piecebld_set_expression(icon, 1007, seconds, 0)) << piecebld_last_error();
    return icon;
  }
};

TEST_F(CursRunTest, SetCursorAndShowCursorChangeWhatThePieceShows) {
  calc("Hand", "SetCursor(6)");
  const NodeId shown = wait_icon("Shown", "1");
  calc("Hide", "ShowCursor(0)");
  const NodeId hidden = wait_icon("Hidden", "1");
  calc("Hide again", "ShowCursor(0)");
  const NodeId still = wait_icon("Still hidden", "1");
  calc("Show", "ShowCursor(1)");
  const NodeId again = wait_icon("Shown again", "100");
  play();
  start();
  run_until_idle();
  const int32_t hand = curs_get_handle(CURS_STANDARD, CURS_HAND);
  ASSERT_NE(hand, 0);

  struct Moment {
    NodeId waiting_at;
    int32_t visibility;
    int32_t handle;  // the cursor the window shows, 0 none
  };
  const Moment moments[] = {
      {shown, 0, hand},
      {hidden, -1, 0},
      {still, -1, 0},
      {again, 0, hand},
  };
  for (const Moment& m : moments) {
    SCOPED_TRACE(m.waiting_at);
    ASSERT_EQ(exkernel_current_icon(), m.waiting_at);
    EXPECT_TRUE(curs_ref_equal(curs_get_piece_cursor(), {CURS_STANDARD, CURS_HAND}));
    EXPECT_EQ(curs_visibility(), m.visibility);
    EXPECT_EQ(pwin_get_cursor(), m.handle);
    advance(1100);
    run_until_idle();
  }
}

TEST_F(CursRunTest, SetCursorLeavesACursorThePieceDidNotSet) {
  calc("Hand", "SetCursor(6)");
  wait_icon("Shown", "100");
  play();
  start();
  // A busy state shows the wait cursor while the piece runs on.
  curs_set_standard(CURS_WAIT);
  run_until_idle();
  EXPECT_TRUE(curs_ref_equal(curs_get_piece_cursor(), {CURS_STANDARD, CURS_HAND}));
  EXPECT_TRUE(curs_ref_equal(curs_get_current(), {CURS_STANDARD, CURS_WAIT}));
  curs_restore_piece_cursor();
  EXPECT_EQ(pwin_get_cursor(), curs_get_handle(CURS_STANDARD, CURS_HAND));
}

}  // namespace
