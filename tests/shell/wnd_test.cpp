// The window registry and moving windows.
#include "shell/wnd.h"

#include <gtest/gtest.h>

#include "platform/pwin.h"

namespace {

// Checks that the registry holds one value and kind for a window, replaced by registering again
// and answered as 0 once removed.
TEST(WndTest, EntriesAnswerTheirValueAndKind) {
  WindowId a = pwin_create({"test", "", {}, 0, 0, 0, true});
  WindowId b = pwin_create({"test", "", {}, 0, 0, 0, true});
  wnd_register(a, WND_KIND_ALERT, 7);
  wnd_register(b, 141, -3);
  EXPECT_EQ(wnd_get_value(a), 7);
  EXPECT_EQ(wnd_get_kind(a), WND_KIND_ALERT);
  EXPECT_EQ(wnd_get_value(b), -3);
  wnd_register(a, 1, 9);  // registered again: the entry is replaced
  EXPECT_EQ(wnd_get_kind(a), 1);
  EXPECT_EQ(wnd_get_value(a), 9);
  wnd_unregister(a);
  EXPECT_EQ(wnd_get_value(a), 0);
  EXPECT_EQ(wnd_get_kind(a), 0);
  // Removing a must not disturb b, registered beside it.
  EXPECT_EQ(wnd_get_kind(b), 141) << "other entries stay";
  wnd_unregister(b);
  pwin_destroy(a);
  pwin_destroy(b);
}

// The window is 100 by 50, so moved to (-5, 300) its right edge is -5 + 100 = 95 and its bottom
// 300 + 50 = 350.
TEST(WndTest, MoveKeepsTheSize) {
  WindowId w = pwin_create({"test", "", {10, 20, 110, 70}, 0, 0, 0, true});
  wnd_move(w, -5, 300);
  PRect rect;
  ASSERT_TRUE(pwin_get_rect(w, &rect));
  EXPECT_EQ(rect.left, -5);
  EXPECT_EQ(rect.top, 300);
  EXPECT_EQ(rect.right, 95);
  EXPECT_EQ(rect.bottom, 350);
  pwin_destroy(w);
  wnd_move(w, 0, 0);  // a window that is gone: nothing happens
}

}  // namespace
