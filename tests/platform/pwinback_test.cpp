// The back-end table: a back end put in place is asked for input when the
// queue is read, shown what was painted and told the cursor.
#include "platform/pwinback.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/pinput.h"
#include "platform/ppaint.h"
#include "tests/platform/pwintest_util.h"

namespace {

std::vector<PRect> g_presented;
int32_t g_polls = 0;
int32_t g_cursor = 0;
PPoint g_pending_click{-1, -1};

bool fake_poll() {
  ++g_polls;
  if (g_pending_click.x < 0) return false;
  PPoint at = g_pending_click;
  g_pending_click = {-1, -1};
  pinput_mouse_button(VK_LBUTTON, true, at);
  return true;
}
void fake_present(const PRect& area) { g_presented.push_back(area); }
void fake_set_cursor(int32_t cursor, bool) { g_cursor = cursor; }

constexpr PWinBackend kFake = {"fake", fake_poll, fake_present, fake_set_cursor};

class PwinbackTest : public pwintest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    g_presented.clear();
    g_polls = 0;
    pwinback_set(&kFake);
  }
  void TearDown() override {
    pwinback_set(nullptr);
    WindowTest::TearDown();
  }
};

TEST_F(PwinbackTest, TheBackEndGivesInputAndIsShownWhatChanged) {
  pwintest::watched() = {MSG_LBUTTONDOWN};
  WindowId w = make(pwintest::kRedClass, {10, 10, 60, 60}, 0, PWIN_STYLE_POPUP);
  g_pending_click = {20, 20};
  pwin_pump();
  EXPECT_GT(g_polls, 0);
  ASSERT_EQ(pwintest::seen().size(), 1u) << "the host's click came in as a message";
  EXPECT_EQ(pwintest::seen()[0].window, w);
  ASSERT_FALSE(g_presented.empty());
  EXPECT_EQ(g_presented.front().left, 10);
  EXPECT_EQ(g_cursor, PWIN_CURSOR_CROSS);
  EXPECT_STREQ(pwinback_current().name, "fake");
  pwinback_set(nullptr);
  EXPECT_STREQ(pwinback_current().name, "headless");
}

}  // namespace
