// The back-end table: a back end put in place is asked for input when the
// queue is read, shown what was painted and told the cursor; what the host
// may not post, and the data only the program's own windows send.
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

// Drawing outside a paint (a context taken and released, as the engine's
// displays and the caret draw) shows too: the window's visible part is
// presented when the context is released.
TEST_F(PwinbackTest, ADrawingContextReleasedPresentsWhatShowsOfTheWindow) {
  WindowId w = make(pwintest::kClass, {10, 10, 60, 60}, 0, PWIN_STYLE_POPUP);
  make(pwintest::kClass, {40, 0, 100, 100}, 0, PWIN_STYLE_POPUP);  // covers its right part
  pwin_pump();
  for (const bool whole : {false, true}) {
    g_presented.clear();
    const GdiId dc = whole ? ppaint_get_window_dc(w) : ppaint_get_dc(w);
    ASSERT_NE(dc, 0u);
    EXPECT_TRUE(g_presented.empty()) << "nothing before the drawing is done";
    ppaint_release_dc(w, dc);
    ASSERT_EQ(g_presented.size(), 1u) << whole;
    EXPECT_EQ(g_presented[0].left, 10);
    EXPECT_EQ(g_presented[0].top, 10);
    EXPECT_EQ(g_presented[0].right, 40);
    EXPECT_EQ(g_presented[0].bottom, 60);
  }
}

// Messages whose parameters name this process's blocks and addresses come
// only from its own windows: the host's door drops them.
TEST_F(PwinbackTest, TheHostCannotPostCopyDataOrExternalCodeMessages) {
  WindowId w = make(pwintest::kClass, {10, 10, 60, 60}, 0, PWIN_STYLE_POPUP);
  struct Case {
    uint32_t message;
    bool posted;
  };
  const Case cases[] = {
      {MSG_COPYDATA, false},           {MSG_EXTERNAL_FIRST, false},    {0x6007, false},
      {MSG_EXTERNAL_LAST, false},      {MSG_EXTERNAL_FIRST - 1, true}, {MSG_EXTERNAL_LAST + 1, true},
      {MSG_CLOSE, true},               {MSG_USER, true},
  };
  for (const Case& c : cases) {
    pmsg_clear();
    EXPECT_EQ(pwinback_post_host_message({w, c.message, 1, 2}), c.posted) << c.message;
    PMessage queued{};
    EXPECT_EQ(pmsg_peek(&queued, 0, 0, 0, true), c.posted) << c.message;
    if (c.posted) {
      EXPECT_EQ(queued.message, c.message);
    }
  }
  EXPECT_FALSE(pwinback_post_host_message({0xFFFFFF, MSG_USER, 0, 0})) << "no such window";
  EXPECT_FALSE(pmsg_pending());
}

// A MSG_COPYDATA block is there only while its message is sent, and only a
// live window sends one.
int32_t g_pwinback_copy_size = -1;
int32_t pwinback_copy_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  if (message != MSG_COPYDATA) return pwin_default_proc(window, message, wparam, lparam);
  const PWinCopyData* block = pwin_copy_data_block(lparam);
  g_pwinback_copy_size = block && block->from == wparam ? static_cast<int32_t>(block->size) : -1;
  if (block) block->data[0] = 'Z';
  return 5;
}

TEST_F(PwinbackTest, CopyDataIsSentByALiveWindowAndLivesForTheSend) {
  if (!pwin_class_exists("PwinbackCopy")) pwin_register_class({"PwinbackCopy", pwinback_copy_proc, 0, 0, 0, 0});
  WindowId to = make("PwinbackCopy", {10, 10, 60, 60}, 0, PWIN_STYLE_POPUP);
  WindowId from = make(pwintest::kClass, {100, 10, 160, 60}, 0, PWIN_STYLE_POPUP);
  uint8_t data[3] = {'a', 'b', 'c'};
  EXPECT_EQ(pwin_send_copy_data(to, from, 7, data, 3), 5);
  EXPECT_EQ(g_pwinback_copy_size, 3);
  EXPECT_EQ(data[0], 'Z') << "the receiver may change the data";
  EXPECT_EQ(pwin_copy_data_block(1), nullptr);

  g_pwinback_copy_size = -2;
  EXPECT_EQ(pwin_send_copy_data(to, 0xFFFFFF, 7, data, 3), 0);
  EXPECT_EQ(g_pwinback_copy_size, -2) << "nothing sent for a sender that is not a window";
  ASSERT_TRUE(pwin_post(to, MSG_COPYDATA, from, 1));
  pwin_pump();
  EXPECT_EQ(g_pwinback_copy_size, -1) << "a posted one names no block";
}

}  // namespace
