// The window registry, the active authoring window, the shared message
// handling of authoring windows and the geometry helpers.
#include "desk/wnd.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "flowline/tbar.h"
#include "platform/pcaret.h"
#include "platform/pwin.h"
#include "shell/mainwnd.h"

namespace {

// Runs the registry, activation, message and geometry functions against real windows of two test
// classes, whose procedures log selected messages in g_seen and take their answers from the global
// maps. The fixture builds a main window before a test and resets the shared state after it, and
// tests add authoring windows through child(), which leaves the newest one in front. Answers have
// to be in the maps before the message that asks for them is sent. Where a test counts messages
// after earlier activity, it clears g_seen just before the step it examines, since the log keeps
// growing until cleared.
constexpr char kWndTestChild[] = "WndTestChild";
constexpr char kWndTestMain[] = "WndTestMain";

// One logged message with its parameters as received. Position in g_seen is arrival order, which
// the activation test relies on.
struct WndSeen {
  WindowId window;
  uint32_t message;
  uint32_t wparam;
  int32_t lparam;
};

// What the test windows were sent, and how they answer the registry's
// questions.
std::vector<WndSeen> g_seen;
// A window without an entry answers 0, no objection, because operator[] creates a zero. The click
// test uses 1 for a full refusal and 2 for allowing hits in the client area without activation.
std::map<WindowId, int32_t> g_may_use;       // answer to WND_MSG_MAY_USE
// 0 lets the activation give the window the focus; 1 leaves the focus where it was.
std::map<WindowId, int32_t> g_keeps_focus;   // answer to WND_MSG_ACTIVE
// Nonzero means the active window consumed a mouse message meant for another window.
std::map<WindowId, int32_t> g_takes_mouse;   // answer to the forwarded mouse messages

// Keeps the log to the messages that tests count exactly. MSG_NCHITTEST and MSG_MOUSEACTIVATE are
// not recorded, so they show up only through the WND_MSG_MAY_USE questions they cause.
bool wnd_test_recorded(uint32_t message) {
  return message == WND_MSG_ACTIVE || message == WND_MSG_MAY_USE || message == MSG_NCACTIVATE ||
         (message >= WND_MSG_MOUSE_FIRST && message <= WND_MSG_MOUSE_LAST) || message == MSG_SYSKEYDOWN ||
         message == MSG_SYSCHAR || message == MSG_SYSCOMMAND;
}

// An authoring window: the registry's questions are answered as the test
// says, everything else goes through the shared handling first.
int32_t wnd_test_child_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  // Logged before any return below, so questions that are answered at once are recorded too.
  if (wnd_test_recorded(message)) g_seen.push_back({window, message, wparam, lparam});
  if (message == WND_MSG_MAY_USE) return g_may_use[window];
  if (message == WND_MSG_ACTIVE) return g_keeps_focus[window];
  if (message >= WND_MSG_MOUSE_FIRST && message <= WND_MSG_MOUSE_LAST) return g_takes_mouse[window];
  int32_t result = 0;
  // A nonzero return means the shared handling has settled the message and result is the answer;
  // on 0 the platform default gets its turn.
  if (wnd_default_proc(window, message, wparam, lparam, &result)) return result;
  return pwin_default_proc(window, message, wparam, lparam);
}

int32_t wnd_test_main_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  if (wnd_test_recorded(message)) g_seen.push_back({window, message, wparam, lparam});
  // A fixed answer that a test can recognise when it comes back through an authoring window, which
  // proves that the key was passed on and the reply returned.
  if (message == MSG_SYSKEYDOWN || message == MSG_SYSCHAR) return 77;
  return pwin_default_proc(window, message, wparam, lparam);
}

class WndTest : public testing::Test {
 protected:
  void SetUp() override {
    // Registered classes outlive a single test, so they are registered on the first run only. The
    // check on the child class stands for both, because both are registered in this one branch.
    if (!pwin_class_exists(kWndTestChild)) {
      PWinClass child{};
      child.name = kWndTestChild;
      child.proc = wnd_test_child_proc;
      ASSERT_TRUE(pwin_register_class(child));
      PWinClass main{};
      main.name = kWndTestMain;
      main.proc = wnd_test_main_proc;
      ASSERT_TRUE(pwin_register_class(main));
    }
    wnd_init();
    PWinCreate create{};
    create.class_name = kWndTestMain;
    create.text = "main";
    create.rect = {0, 0, 800, 600};
    create.style = PWIN_STYLE_CAPTION | PWIN_STYLE_SYSMENU;
    create.visible = true;
    main_ = pwin_create(create);
    // The functions under test are not handed the main window: wnd_get_work_area, for one, takes
    // only an output rectangle. It has to be published here before a test uses them.
    main_set_window(main_);
  }
  void TearDown() override {
    pwin_destroy(main_);
    main_set_window(0);
    pcaret_destroy();
    wnd_init();
    // Cleared after the main window is destroyed, so messages logged during the destruction do not
    // reach the next test.
    g_seen.clear();
    g_may_use.clear();
    g_keeps_focus.clear();
    g_takes_mouse.clear();
  }

  // A registered authoring window in front of the others.
  WindowId child(int16_t kind, int32_t value, PRect rect = {20, 20, 220, 170},
                 uint32_t style = PWIN_STYLE_CAPTION | PWIN_STYLE_SYSMENU) {
    PWinCreate create{};
    create.class_name = kWndTestChild;
    create.text = "child";
    create.rect = rect;
    create.parent = main_;
    // The child and clip-siblings bits are added whatever the caller passes; the style argument
    // chooses only the frame. Passing 0 would give a window without a caption.
    create.style = PWIN_STYLE_CHILD | PWIN_STYLE_CLIPSIBLINGS | style;
    create.visible = true;
    WindowId window = pwin_create(create);
    // Raising makes creation order the reverse of z-order: after creating a, b and c, the windows
    // stand c, b, a from front to back.
    wnd_register_and_raise(window, kind, value);
    return window;
  }
  // Returns copies in arrival order, so the result stays usable after g_seen is cleared.
  std::vector<WndSeen> seen_by(WindowId window) const {
    std::vector<WndSeen> out;
    for (const WndSeen& s : g_seen) {
      if (s.window == window) out.push_back(s);
    }
    return out;
  }

  WindowId main_ = 0;
};

// ---- The registry ------------------------------------------------------------

TEST_F(WndTest, EntriesAnswerTheirValueAndKind) {
  WindowId a = child(WND_KIND_ALERT, 7);
  WindowId b = child(WND_KIND_VARIABLES, -3);
  EXPECT_EQ(wnd_get_value(a), 7);
  EXPECT_EQ(wnd_get_kind(a), WND_KIND_ALERT);
  EXPECT_EQ(wnd_get_value(b), -3);
  wnd_register(a, WND_KIND_MAP, 9);  // registered again: the entry is replaced
  EXPECT_EQ(wnd_get_kind(a), WND_KIND_MAP);
  EXPECT_EQ(wnd_get_value(a), 9);
  // The old pair of kind and value must stop matching, or a lookup would still lead to the
  // replaced entry.
  EXPECT_EQ(wnd_find(WND_KIND_ALERT, 7), 0u);
  wnd_unregister(a);
  // An unknown window answers 0 for the value as well as the kind, so a value of 0 alone does not
  // tell whether a window is registered.
  EXPECT_EQ(wnd_get_value(a), 0);
  EXPECT_EQ(wnd_get_kind(a), 0);
  EXPECT_EQ(wnd_get_kind(b), WND_KIND_VARIABLES) << "other entries stay";
  EXPECT_EQ(wnd_get_kind(0), 0);
}

// Handed to the callbacks through their void pointer. A stop_at of 0 equals no window id, so such
// a walk runs to its end.
struct WndWalk {
  std::vector<WindowId> visited;
  WindowId stop_at = 0;
};

// The window is noted before the stop test, so the one that ends the walk is also in visited.
// Writing through toolbar_flag changes the registry entry itself, which a later walk reads back.
int32_t wnd_test_each(WindowId window, int16_t, int32_t, int32_t* toolbar_flag, void* data) {
  auto* walk = static_cast<WndWalk*>(data);
  walk->visited.push_back(window);
  *toolbar_flag = 5;
  return window != walk->stop_at;
}

// Follows the same stop rule as wnd_test_each, but this walk hands out no tool-bar flag.
int32_t wnd_test_back_to_front(WindowId window, int16_t, int32_t, void* data) {
  auto* walk = static_cast<WndWalk*>(data);
  walk->visited.push_back(window);
  return window != walk->stop_at;
}

TEST_F(WndTest, WindowsAreFoundByKindAndValueAndWalkedInBothOrders) {
  WindowId map1 = child(WND_KIND_MAP, 0x10007);
  WindowId map2 = child(WND_KIND_MAP, 0x10008);
  // Shares the value 0x10007 with map1 on purpose, so a lookup by value alone could return the
  // wrong window.
  WindowId calc = child(WND_KIND_CALCULATION, 0x10007);
  EXPECT_EQ(wnd_find(WND_KIND_MAP, 0x10008), map2);
  EXPECT_EQ(wnd_find(WND_KIND_CALCULATION, 0x10007), calc) << "kind and value are one key";
  EXPECT_EQ(wnd_find(WND_KIND_MAP, 0x10009), 0u);
  EXPECT_EQ(wnd_find_kind(WND_KIND_MAP), map1) << "the first registered";
  EXPECT_EQ(wnd_find_kind(WND_KIND_LIBRARY), 0u);

  // Registration order, stopping where the callback answers 0; the
  // callback may change the tool-bar flag.
  WndWalk walk;
  walk.stop_at = map2;
  EXPECT_EQ(wnd_for_each(wnd_test_each, &walk), map2);
  EXPECT_EQ(walk.visited, (std::vector<WindowId>{map1, map2}));
  // Also puts stop_at back to 0; the full walk then returns 0 instead of a window.
  walk = {};
  EXPECT_EQ(wnd_for_each(wnd_test_each, &walk), 0u);
  EXPECT_EQ(walk.visited, (std::vector<WindowId>{map1, map2, calc}));
  int32_t flag = 0;
  // Returning 0 at once ends the walk at the first entry, map1, whose flag was set to 5 by the
  // walks above.
  wnd_for_each(
      [](WindowId, int16_t, int32_t, int32_t* f, void* data) {
        *static_cast<int32_t*>(data) = *f;
        return 0;
      },
      &flag);
  EXPECT_EQ(flag, 5);

  // Z-order, bottom first, among the registered children of the main
  // window only.
  PWinCreate plain{};
  plain.class_name = kWndTestChild;
  plain.parent = main_;
  plain.style = PWIN_STYLE_CHILD;
  plain.visible = true;
  // Has the class and parent of the others but is never registered, so a walk that looked at class
  // or parent alone would wrongly visit it.
  WindowId unregistered = pwin_create(plain);
  // Before this the registered windows stand calc, map2, map1 from front to back. Placing the
  // unregistered one after map1 and then raising map1 leaves it behind map2, at the very bottom,
  // where a walk from the bottom would meet it first.
  pwin_place_after(unregistered, map1);
  wnd_bring_to_front(map1);  // now front to back: map1, calc, map2, unregistered
  walk = {};
  EXPECT_EQ(wnd_find_back_to_front(wnd_test_back_to_front, &walk), 0u);
  EXPECT_EQ(walk.visited, (std::vector<WindowId>{map2, calc, map1}));
  walk = {};
  walk.stop_at = calc;
  EXPECT_EQ(wnd_find_back_to_front(wnd_test_back_to_front, &walk), calc);
  EXPECT_EQ(walk.visited, (std::vector<WindowId>{map2, calc}));
}

TEST_F(WndTest, TheToolBarFlagTellsWhetherTheToolBarShowedAtRegistration) {
  // Looks up one window's flag. The callback has no captures, so the pair travels as data: first
  // is the window sought, second the answer, which stays -1 if no entry matches.
  auto flag_of = [](WindowId window) {
    std::pair<WindowId, int32_t> found{window, -1};
    wnd_for_each(
        [](WindowId w, int16_t, int32_t, int32_t* f, void* data) {
          auto* p = static_cast<std::pair<WindowId, int32_t>*>(data);
          if (w != p->first) return 1;
          p->second = *f;
          return 0;
        },
        &found);
    return found.second;
  };
  WindowId before = child(WND_KIND_MAP, 1);
  TbarId toolbar = 0;
  ASSERT_EQ(tbar_create_toolbar(main_, &toolbar), 1);
  tbar_show_toolbar(toolbar, 1);
  WindowId during = child(WND_KIND_MAP, 2);
  // The tool bar is gone before either flag is read. A flag of 1 for the second window therefore
  // has to come from its registration, just as the first keeps its 0 although a tool bar was shown
  // later.
  tbar_delete_toolbar(toolbar);
  EXPECT_EQ(flag_of(before), 0);
  EXPECT_EQ(flag_of(during), 1);
}

// ---- Activation and z-order --------------------------------------------------

TEST_F(WndTest, TheFrontWindowComesForwardEnabledAndOthersGoBehindIt) {
  EXPECT_EQ(wnd_get_front_window(), 0u);
  WindowId a = child(WND_KIND_MAP, 1);
  WindowId b = child(WND_KIND_MAP, 2);
  WindowId c = child(WND_KIND_MAP, 3);
  EXPECT_EQ(wnd_get_front_window(), c);
  // Disabled beforehand so that the check below shows that coming to the front enables a window
  // again.
  pwin_enable(a, false);
  wnd_bring_to_front(a);
  EXPECT_EQ(pwin_children(main_), (std::vector<WindowId>{a, c, b}));
  EXPECT_TRUE(pwin_is_enabled(a));
  wnd_place_behind(b, a);
  EXPECT_EQ(pwin_children(main_), (std::vector<WindowId>{a, b, c}));
  wnd_place_behind(c, 0);  // behind nothing: at the front
  EXPECT_EQ(pwin_children(main_), (std::vector<WindowId>{c, a, b}));
  EXPECT_EQ(wnd_get_front_window(), c);

  // The order is c, a, b here. The walk starts behind c, so c itself is untouched, a is disabled
  // and b is spared as the exception.
  wnd_enable_following(c, b, 0);  // all behind c but b
  EXPECT_TRUE(pwin_is_enabled(c));
  EXPECT_FALSE(pwin_is_enabled(a));
  EXPECT_TRUE(pwin_is_enabled(b));
  // With 0 as the exception no window is spared, and the last argument of 1 enables instead of
  // disabling.
  wnd_enable_following(c, 0, 1);
  EXPECT_TRUE(pwin_is_enabled(a));
}

TEST_F(WndTest, ActivatingGivesACaretTheMessagesAndTheFocus) {
  WindowId a = child(WND_KIND_MAP, 1);
  WindowId b = child(WND_KIND_MAP, 2);
  // Has to be set before b is activated, because the answer to WND_MSG_ACTIVE decides about the
  // focus during the activation.
  g_keeps_focus[b] = 1;
  EXPECT_EQ(wnd_get_active(), 0u);

  wnd_set_active(a, 1);
  EXPECT_EQ(wnd_get_active(), a);
  // Activation creates a caret of one by one pixel that belongs to the newly active window.
  const PCaretState caret = pcaret_state();
  EXPECT_EQ(caret.window, a);
  EXPECT_EQ(caret.rect.right - caret.rect.left, 1);
  EXPECT_EQ(caret.rect.bottom - caret.rect.top, 1);
  std::vector<WndSeen> got = seen_by(a);
  // Two messages in a fixed order: the program's own activation message, then the frame's. Both
  // carry 1 for activation and 0 for deactivation.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].message, WND_MSG_ACTIVE);
  EXPECT_EQ(got[0].wparam, 1u);
  EXPECT_EQ(got[1].message, static_cast<uint32_t>(MSG_NCACTIVATE));
  EXPECT_EQ(got[1].wparam, 1u);
  EXPECT_EQ(pwin_get_focus(), a) << "it answered 0: the focus goes to it";

  // The child activation notice moves the activation: the active one is
  // deactivated first; a window that keeps the focus elsewhere is not given it.
  g_seen.clear();
  pwin_send(b, MSG_CHILDACTIVATE, 0, 0);
  EXPECT_EQ(wnd_get_active(), b);
  // Two messages go to a with 0, then two to b with 1. Were b told first, two windows would
  // believe themselves active at the same moment.
  ASSERT_EQ(g_seen.size(), 4u);
  EXPECT_EQ(g_seen[0].window, a);
  EXPECT_EQ(g_seen[0].message, WND_MSG_ACTIVE);
  EXPECT_EQ(g_seen[0].wparam, 0u);
  EXPECT_EQ(g_seen[1].window, a);
  EXPECT_EQ(g_seen[1].wparam, 0u);
  EXPECT_EQ(g_seen[2].window, b);
  EXPECT_EQ(g_seen[2].wparam, 1u);
  EXPECT_EQ(pwin_get_focus(), a) << "b answered 1: the focus stays";
  g_seen.clear();
  pwin_send(b, MSG_CHILDACTIVATE, 0, 0);
  EXPECT_TRUE(g_seen.empty()) << "already active: nothing happens";

  // Deactivation names a window and takes effect only if that window is the active one, so a late
  // call for a cannot switch off b.
  wnd_set_active(a, 0);  // not the active one: b stays active
  EXPECT_EQ(wnd_get_active(), b);
  wnd_set_active(b, 0);
  EXPECT_EQ(wnd_get_active(), 0u);
}

TEST_F(WndTest, DestroyingTheActiveWindowActivatesTheFrontOne) {
  WindowId a = child(WND_KIND_MAP, 1);
  WindowId b = child(WND_KIND_MAP, 2);
  WindowId c = child(WND_KIND_MAP, 3);
  // Raising b separates the front window from the newest one. The successor of a must be b, found
  // by z-order, and not c, which was registered last.
  wnd_bring_to_front(b);  // front to back: b, c, a
  wnd_set_active(a, 1);
  g_seen.clear();
  wnd_destroy(a);
  EXPECT_FALSE(pwin_is_window(a));
  EXPECT_EQ(wnd_get_kind(a), 0) << "unregistered";
  EXPECT_EQ(wnd_get_active(), b);
  EXPECT_EQ(pwin_get_focus(), b);
  wnd_destroy(b);
  EXPECT_EQ(wnd_get_active(), c);
  wnd_destroy(c);
  EXPECT_EQ(wnd_get_active(), 0u);
  EXPECT_EQ(wnd_get_front_window(), 0u);

  // A window that is gone already changes nothing.
  WindowId d = child(WND_KIND_MAP, 4);
  WindowId e = child(WND_KIND_MAP, 5);
  WindowId f = child(WND_KIND_MAP, 6);
  wnd_set_active(d, 1);
  // Destroyed behind the registry's back, so wnd_destroy receives an id that is no longer a
  // window. The entry must be gone afterwards, yet the activation stays with d, although f is in
  // front.
  pwin_destroy(e);
  wnd_destroy(e);
  EXPECT_EQ(wnd_get_kind(e), 0);
  EXPECT_EQ(wnd_get_active(), d) << "the front window " << f << " is not made active";
}

TEST_F(WndTest, ACaptureIsRestoredForTheWindowThatHadIt) {
  WindowId a = child(WND_KIND_MAP, 1);
  wnd_set_capture(a);
  EXPECT_EQ(pwin_get_capture(), a);
  // Releasing through the platform leaves the remembered window in place, unlike
  // wnd_release_capture, which forgets it. That difference decides whether the next MSG_NCACTIVATE
  // captures again.
  pwin_release_capture();  // lost elsewhere
  pwin_send(a, MSG_NCACTIVATE, 1, 0);
  EXPECT_EQ(pwin_get_capture(), a) << "activation captures again";
  wnd_release_capture();
  EXPECT_EQ(pwin_get_capture(), 0u);
  pwin_send(a, MSG_NCACTIVATE, 1, 0);
  EXPECT_EQ(pwin_get_capture(), 0u) << "released on purpose: forgotten";
}

TEST_F(WndTest, AKeyDownWaitingForTheWindowIsSeenAndLeftInTheQueue) {
  WindowId a = child(WND_KIND_MAP, 1);
  WindowId b = child(WND_KIND_MAP, 2);
  pmsg_clear();
  // A key-up for a and a key-down for b: both the message and the window have to match for a to
  // report a key, so a must answer false.
  pmsg_post({a, MSG_KEYUP, 'A', 0});
  pmsg_post({b, MSG_KEYDOWN, 'A', 0});
  EXPECT_FALSE(wnd_has_key_down(a));
  EXPECT_TRUE(wnd_has_key_down(b));
  EXPECT_TRUE(wnd_has_key_down(b)) << "still waiting";
  pmsg_clear();
}

// ---- The shared message handling -----------------------------------------------

// Three authoring windows, front to back: a (active), b, c; c is clicked.
TEST_F(WndTest, TheWindowsInFrontDecideWhetherAClickActivatesOrHits) {
  struct Case {
    const char* label;
    bool active;
    int32_t a_answer;
    int32_t b_answer;
    int32_t mouse_activate;
    int32_t hit_client;   // the hit test in c's client area (-1: not handled)
    int32_t hit_caption;  // in its caption
    size_t asked;         // windows asked
  };
  // The questions start at the active window, and a refusal by a ends them, so the second row
  // counts one. In the third row b answers 2: the click does not activate, a point in the client
  // area still hits it, and a point in the caption is an error. In the last row both windows would
  // refuse, but without an active window neither is asked.
  const Case cases[] = {
      {"nobody objects", true, 0, 0, WND_MA_ACTIVATE, -1, -1, 2},
      {"the active one refuses", true, 1, 0, WND_MA_NOACTIVATEANDEAT, WND_HIT_ERROR, WND_HIT_ERROR, 1},
      {"the middle one allows the client", true, 0, 2, WND_MA_NOACTIVATE, PWIN_HIT_CLIENT, WND_HIT_ERROR, 2},
      {"no active window", false, 1, 1, WND_MA_ACTIVATE, -1, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Created from back to front because child() raises. The three rectangles do not overlap, so a
    // window is asked for its place in the z-order and not for covering the point clicked.
    WindowId back = child(WND_KIND_MAP, 3, {300, 200, 500, 400});
    WindowId b = child(WND_KIND_MAP, 2, {10, 10, 100, 100});
    WindowId a = child(WND_KIND_MAP, 1, {600, 10, 700, 100});
    if (c.active) wnd_set_active(a, 1);
    g_may_use[a] = c.a_answer;
    g_may_use[b] = c.b_answer;
    g_seen.clear();
    EXPECT_EQ(pwin_send(back, MSG_MOUSEACTIVATE, main_, 0), c.mouse_activate);
    std::vector<WndSeen> asked;
    // Only the questions are counted, since the log can also hold activation messages.
    for (const WndSeen& s : g_seen) {
      if (s.message == WND_MSG_MAY_USE) asked.push_back(s);
    }
    ASSERT_EQ(asked.size(), c.asked);
    if (c.asked > 0) {
      EXPECT_EQ(asked[0].window, a);
      EXPECT_EQ(asked[0].wparam, back);
    }
    if (c.asked > 1) {
      EXPECT_EQ(asked[1].window, b);
    }
    // Compares two truth values: the clicked window must lead when the answer is WND_MA_ACTIVATE
    // and must not lead otherwise.
    EXPECT_EQ(pwin_children(main_).front() == back, c.mouse_activate == WND_MA_ACTIVATE)
        << "an activating click brings it forward";

    // The hit test asks the same windows with the point.
    const PPoint in_client = pwin_client_to_screen(back, {50, 50});
    PRect outer;
    ASSERT_TRUE(pwin_get_screen_rect(back, &outer));
    // Ten pixels down lies inside the 22 pixels above the client area, and 40 across is clear of
    // the 3-pixel side frame.
    const PPoint in_caption = {outer.left + 40, outer.top + 10};
    for (const auto& [point, expected] : {std::pair{in_client, c.hit_client}, std::pair{in_caption, c.hit_caption}}) {
      g_seen.clear();
      const int32_t lparam = pmsg_pack_point(point.x, point.y);
      // The platform's own answer is what an unhandled hit test must give, so rows with -1 are
      // compared with it and not with a fixed hit code.
      const int32_t own = pwin_default_proc(back, MSG_NCHITTEST, 0, lparam);
      EXPECT_EQ(pwin_send(back, MSG_NCHITTEST, 0, lparam), expected == -1 ? own : expected);
      if (c.asked > 0) {
        ASSERT_FALSE(g_seen.empty());
        EXPECT_EQ(g_seen[0].lparam, lparam);
      }
    }
    // The windows are removed so that none of them stands in the z-order or stays active when the
    // next row starts.
    wnd_destroy(a);
    wnd_destroy(b);
    wnd_destroy(back);
  }
}

TEST_F(WndTest, MouseMessagesAreOfferedToTheActiveWindowFirst) {
  WindowId other = child(WND_KIND_MAP, 2);
  WindowId active = child(WND_KIND_MAP, 1);
  wnd_set_active(active, 1);
  // Covers the client and the non-client range. Both map onto one range of forwarded messages by
  // their offset, so the messages at offset 2 of either range arrive as 0x467.
  for (uint32_t offset = 0; offset <= MSG_MOUSELAST - MSG_MOUSEFIRST; ++offset) {
    for (uint32_t message : {MSG_MOUSEFIRST + offset, MSG_NCMOUSEFIRST + offset}) {
      SCOPED_TRACE(testing::Message() << "message 0x" << std::hex << message);
      for (int32_t takes : {0, 1}) {
        g_takes_mouse[active] = takes;
        g_seen.clear();
        // Starts at -1 so that the 0 expected below shows that the result was written, even when
        // the active window did not take the message.
        int32_t result = -1;
        EXPECT_EQ(wnd_default_proc(other, message, 0, 0x00140010, &result), takes);
        EXPECT_EQ(result, 0);
        ASSERT_EQ(g_seen.size(), 1u);
        EXPECT_EQ(g_seen[0].window, active);
        EXPECT_EQ(g_seen[0].message, 0x465 + offset);
        // The forwarded wparam names the window under the mouse, which replaces the original
        // wparam; lparam passes unchanged.
        EXPECT_EQ(g_seen[0].wparam, other);
        EXPECT_EQ(g_seen[0].lparam, 0x00140010);
      }
    }
  }
  // The active window's own mouse messages are its own.
  g_takes_mouse[active] = 1;
  g_seen.clear();
  int32_t result = 0;
  EXPECT_EQ(wnd_default_proc(active, MSG_LBUTTONDOWN, 0, 0, &result), 0);
  EXPECT_TRUE(g_seen.empty());
}

TEST_F(WndTest, SystemKeysGoToTheMainWindow) {
  WindowId a = child(WND_KIND_MAP, 1);
  for (uint32_t message : {MSG_SYSKEYDOWN, MSG_SYSCHAR}) {
    g_seen.clear();
    EXPECT_EQ(pwin_send(a, message, 'F', 0), 77) << "the main window's answer";
    ASSERT_EQ(seen_by(main_).size(), 1u);
    EXPECT_EQ(seen_by(main_)[0].message, message);
  }
  g_seen.clear();
  // The menu command is the one forwarded here. The close command below stays with the window and
  // destroys it, so it has to come last.
  pwin_send(a, MSG_SYSCOMMAND, WND_SC_KEYMENU, 'f');
  ASSERT_EQ(seen_by(main_).size(), 1u) << "Alt alone opens the main window's menus";
  EXPECT_EQ(seen_by(main_)[0].wparam, WND_SC_KEYMENU);
  g_seen.clear();
  pwin_send(a, MSG_SYSCOMMAND, PWIN_SC_CLOSE, 0);
  EXPECT_TRUE(seen_by(main_).empty());
  EXPECT_FALSE(pwin_is_window(a)) << "other commands are the window's";
}

TEST_F(WndTest, TheSystemMenuOffersOnlyWhatTheFrameHasAndCtrlF4ClosesIt) {
  struct Case {
    uint32_t boxes;
    bool minimize, maximize, restore;
  };
  // Minimize and maximize follow their own box, while restore is there if either box is. Move and
  // close are expected in all four rows.
  const Case cases[] = {
      {PWIN_STYLE_MINIMIZEBOX | PWIN_STYLE_MAXIMIZEBOX, true, true, true},
      {PWIN_STYLE_MINIMIZEBOX, true, false, true},
      {PWIN_STYLE_MAXIMIZEBOX, false, true, true},
      {0, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "boxes 0x" << std::hex << c.boxes);
    WindowId w = child(WND_KIND_MAP, 1, {0, 0, 100, 100}, PWIN_STYLE_CAPTION | PWIN_STYLE_SYSMENU | c.boxes);
    std::map<uint32_t, std::string> items;
    // Keyed by command id so that the checks do not depend on menu order. They use count, because
    // operator[] would add a missing item.
    for (const PWinMenuItem& item : pwin_system_menu(w)) items[item.id] = item.text;
    EXPECT_EQ(items.count(PWIN_SC_MINIMIZE), c.minimize ? 1u : 0u);
    EXPECT_EQ(items.count(PWIN_SC_MAXIMIZE), c.maximize ? 1u : 0u);
    EXPECT_EQ(items.count(PWIN_SC_RESTORE), c.restore ? 1u : 0u);
    EXPECT_EQ(items.count(PWIN_SC_MOVE), 1u);
    EXPECT_EQ(items[PWIN_SC_CLOSE], "&Close\tCtrl+F4");
    wnd_destroy(w);
  }
}

// The drag: a move loop standing for the person puts the window's top at
// a place asked for by the test.
int32_t g_wnd_test_drag_to = 0;
// Takes the place of the platform's move loop. The target comes from a global because the loop is
// given only the window and the command. It returns void, which ASSERT_TRUE requires.
void wnd_test_drag(WindowId window, uint32_t command) {
  PRect rect;
  ASSERT_TRUE(pwin_get_rect(window, &rect));
  if (command == PWIN_SC_MOVE) {
    // The sideways step of 5 makes this a real move even when the top is already where it is asked
    // to be; width and height are kept.
    pwin_set_pos(window, rect.left + 5, g_wnd_test_drag_to, rect.right - rect.left, rect.bottom - rect.top);
  } else {  // sizing by the top edge: the bottom stays
    // pwin_set_pos takes a height, so bottom minus the new top keeps the lower edge still: from 40
    // to 190, a target of -30 asks for a height of 220.
    pwin_set_pos(window, rect.left, g_wnd_test_drag_to, rect.right - rect.left, rect.bottom - g_wnd_test_drag_to);
  }
}

TEST_F(WndTest, ADraggedWindowStopsWithEightPixelsOfItsCaptionBelowTheToolBar) {
  pwin_set_move_loop(wnd_test_drag);
  WindowId w = child(WND_KIND_MAP, 1, {100, 100, 300, 250});
  WindowId other = child(WND_KIND_MAP, 2, {400, 100, 500, 200});
  PRect insets;
  ASSERT_TRUE(wnd_get_frame_insets(w, &insets));
  ASSERT_EQ(insets.top, 22);
  // 8 - 22 = -14: with the top there, the client area begins at 8, which leaves the lowest 8
  // pixels above it in view.
  const int32_t highest = 8 - insets.top;  // the tool bar has no height yet
  struct Case {
    const char* label;
    uint32_t command;
    int32_t to;
    int32_t top;
    int32_t height;
  };
  // Every row starts with the top at 40 and a height of 150, so the bottom is at 190. Moving past
  // the limit shifts the window back to -14 with its height kept; sizing past it keeps the bottom,
  // giving 190 + 14 = 204.
  const Case cases[] = {
      {"moved up past the limit", PWIN_SC_MOVE, -100, highest, 150},
      {"moved up to the limit", PWIN_SC_MOVE, highest, highest, 150},
      {"moved within the area", PWIN_SC_MOVE, 40, 40, 150},
      {"sized up past the limit", PWIN_SC_SIZE, -30, highest, 150 + 40 - highest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    pwin_set_pos(w, 100, 40, 200, 150);
    // The dragged window starts behind this one, so a correction that also raised it would be
    // noticed.
    wnd_bring_to_front(other);
    g_wnd_test_drag_to = c.to;
    pwin_send(w, MSG_SYSCOMMAND, c.command, 0);
    PRect rect;
    ASSERT_TRUE(pwin_get_rect(w, &rect));
    EXPECT_EQ(rect.top, c.top);
    EXPECT_EQ(rect.bottom - rect.top, c.height);
    EXPECT_EQ(pwin_children(main_).front(), other) << "the z-order is kept";
  }
  // Outside the system's drag the program places windows where it likes.
  pwin_set_pos(w, 100, -100, 200, 150);
  PRect rect;
  ASSERT_TRUE(pwin_get_rect(w, &rect));
  EXPECT_EQ(rect.top, -100);
  // The move loop is platform state that the fixture does not reset, so it is taken out here
  // before other tests run.
  pwin_set_move_loop(nullptr);
}

// ---- Geometry ----------------------------------------------------------------

bool wnd_test_same(const PRect& a, const PRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Prints the edges in the order used by the tables, so a failed row can be compared by eye.
std::string wnd_test_text(const PRect& r) {
  return "{" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
         std::to_string(r.bottom) + "}";
}

TEST_F(WndTest, RectanglesForAClientAreaAreHeldAtTheLimits) {
  constexpr uint32_t kChild = PWIN_STYLE_CHILD | PWIN_STYLE_CAPTION;  // frame 3, top 22
  constexpr uint32_t kPlain = PWIN_STYLE_CHILD;
  struct Case {
    uint32_t style;
    int32_t menu;
    int32_t x, y, width, height;
    PRect placed;  // wnd_rect_for_client
    PRect offset;  // wnd_rect_for_client_offset
  };
  // The first function keeps x and y as the outer corner and adds the frame: 10 + 100 + 6 = 116
  // and 20 + 50 + 25 = 95. The second puts the client area at x and y, so the corner moves out to
  // 10 - 3 = 7 and 20 - 22 = -2. A menu adds 19 above the client area: 95 becomes 114 and -2
  // becomes -21. In the last two rows sums that leave the 32-bit range stop at its ends.
  const Case cases[] = {
      {kChild, 0, 10, 20, 100, 50, {10, 20, 116, 95}, {7, -2, 113, 73}},
      {kChild, 1, 10, 20, 100, 50, {10, 20, 116, 114}, {7, -21, 113, 73}},
      {kPlain, 0, 10, 20, 100, 50, {10, 20, 110, 70}, {10, 20, 110, 70}},
      {kChild, 0, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX,
       {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX}, {INT32_MAX - 3, INT32_MAX - 22, INT32_MAX, INT32_MAX}},
      {kChild, 1, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN,
       {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN}, {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << " " << c.width << " x " << c.height << " menu "
                                    << c.menu);
    PRect out{};
    wnd_rect_for_client(c.style, c.menu, c.x, c.y, c.width, c.height, &out);
    EXPECT_TRUE(wnd_test_same(out, c.placed)) << wnd_test_text(out);
    wnd_rect_for_client_offset(c.style, c.menu, c.x, c.y, c.width, c.height, &out);
    EXPECT_TRUE(wnd_test_same(out, c.offset)) << wnd_test_text(out);
  }
  EXPECT_EQ(wnd_get_menu_bar_height(), PWIN_CAPTION_HEIGHT + 1);
}

TEST_F(WndTest, RectanglesAreKeptOnTheScreenAndInTheWorkArea) {
  // The screen is 1024 x 768; the work area is the main window's client
  // area, 794 x 575 (its frame is 3 wide and 22 at the top).
  PRect area;
  wnd_get_work_area(&area);
  ASSERT_TRUE(wnd_test_same(area, PRect{0, 0, 794, 575})) << wnd_test_text(area);
  struct Case {
    const char* label;
    PRect rect;
    PRect on_screen;
    PRect in_area;       // flag 0
    PRect in_area_flag;  // flag 1
  };
  // On the screen a rectangle is shifted whole: 1100 is 76 past 1024, so left becomes 924. In the
  // work area 6 pixels must stay inside: left is at most 794 - 6 = 788, top at most 575 - 6 = 569,
  // and right at least 6, while top is never above 0. The flag matters when a rectangle lies
  // wholly to the left: -94 without it, 0 with it. Size is kept unless an edge would overflow, as
  // in the last row.
  const Case cases[] = {
      {"inside", {10, 10, 110, 60}, {10, 10, 110, 60}, {10, 10, 110, 60}, {10, 10, 110, 60}},
      {"past the bottom right",
       {1000, 700, 1100, 800},
       {924, 668, 1024, 768},
       {788, 569, 888, 669},
       {788, 569, 888, 669}},
      {"above and left", {-50, -40, 50, 60}, {0, 0, 100, 100}, {-50, 0, 50, 100}, {-50, 0, 50, 100}},
      {"far left", {-500, 100, -400, 200}, {0, 100, 100, 200}, {-94, 100, 6, 200}, {0, 100, 100, 200}},
      {"larger than the screen", {-10, -10, 2000, 1000}, {0, 0, 2010, 1010}, {-10, 0, 2000, 1010},
       {-10, 0, 2000, 1010}},
      {"at the top limit", {INT32_MAX - 10, INT32_MAX - 10, INT32_MAX, INT32_MAX},
       {1014, 758, 1024, 768}, {788, 569, 798, 579}, {788, 569, 798, 579}},
      {"at the bottom limit", {INT32_MIN, INT32_MIN, INT32_MIN + 10, INT32_MIN + 10},
       {0, 0, 10, 10}, {-4, 0, 6, 10}, {0, 0, 10, 10}},
      {"from corner to corner", {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
       {0, 0, INT32_MAX, INT32_MAX}, {INT32_MIN, 0, INT32_MAX, INT32_MAX},
       {INT32_MIN, 0, INT32_MAX, INT32_MAX}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The functions change the rectangle in place, so a fresh copy is taken before each call.
    PRect r = c.rect;
    wnd_keep_rect_on_screen(&r);
    EXPECT_TRUE(wnd_test_same(r, c.on_screen)) << wnd_test_text(r);
    r = c.rect;
    wnd_keep_rect_in_work_area(&r, 0);
    EXPECT_TRUE(wnd_test_same(r, c.in_area)) << wnd_test_text(r);
    r = c.rect;
    wnd_keep_rect_in_work_area(&r, 1);
    EXPECT_TRUE(wnd_test_same(r, c.in_area_flag)) << wnd_test_text(r);
  }
}

TEST_F(WndTest, MoveAndResizeKeepTheOtherHalf) {
  WindowId w = child(WND_KIND_MAP, 1, {10, 20, 110, 70});
  // Move changes the corner and keeps the size, 100 by 50, so right becomes -5 + 100 = 95. The
  // negative x is accepted as given. Resize then keeps the corner and changes the size.
  wnd_move(w, -5, 300);
  PRect rect;
  ASSERT_TRUE(wnd_get_rect(w, &rect));
  EXPECT_TRUE(wnd_test_same(rect, PRect{-5, 300, 95, 350})) << wnd_test_text(rect);
  wnd_resize(w, 40, 30);
  ASSERT_TRUE(wnd_get_rect(w, &rect));
  EXPECT_TRUE(wnd_test_same(rect, PRect{-5, 300, 35, 330})) << wnd_test_text(rect);
  PPoint origin{};
  ASSERT_TRUE(wnd_get_origin(w, &origin));
  EXPECT_EQ(origin.x, -5);
  EXPECT_EQ(origin.y, 300);
  PPoint size{};
  ASSERT_TRUE(wnd_get_client_size(w, &size));
  // The client size is the outer size less the insets: 3 + 3 across and 22 + 3 down, which leaves
  // 34 by 5.
  EXPECT_EQ(size.x, 40 - 6);
  EXPECT_EQ(size.y, 30 - 25);
  PRect insets{};
  ASSERT_TRUE(wnd_get_frame_insets(w, &insets));
  EXPECT_TRUE(wnd_test_same(insets, PRect{3, 22, 3, 3})) << wnd_test_text(insets);
  EXPECT_EQ(wnd_get_child_parent(w), main_);
  EXPECT_EQ(wnd_get_child_parent(main_), 0u);
  pwin_destroy(w);
  wnd_move(w, 0, 0);  // a window that is gone: nothing happens
  wnd_resize(w, 1, 1);
  EXPECT_FALSE(wnd_get_rect(w, &rect));
}

TEST_F(WndTest, TheMainWindowIsPlacedByTheScreensSize) {
  struct Case {
    PPoint screen;
    PRect placed;
  };
  // Left, top and the right margin are 2 in all rows. The bottom depends on the height: from 400
  // up it is the height less 61, so 768 gives 707 and 400 gives 339, while at 399 it is the height
  // plus 2, 401.
  const Case cases[] = {
      {{1024, 768}, {2, 2, 1022, 707}},
      {{640, 400}, {2, 2, 638, 339}},
      {{640, 399}, {2, 2, 638, 401}},
  };
  for (const Case& c : cases) {
    pwin_set_screen_size(&c.screen);
    wnd_place_main_window(main_);
    PRect rect;
    ASSERT_TRUE(pwin_get_rect(main_, &rect));
    EXPECT_TRUE(wnd_test_same(rect, c.placed)) << wnd_test_text(rect);
  }
  // Ends the override of the screen size, which other tests would otherwise inherit; the geometry
  // test counts on 1024 by 768.
  pwin_set_screen_size(nullptr);
}

TEST_F(WndTest, PaletteKindsAreTheToolboxPalettes) {
  for (int16_t kind = 0; kind <= 20; ++kind) {
    // The kind is looked up from the window's registration, so a window is registered for each
    // number tried. The range includes the neighbours 5, 11, 12 and 14, which catch a limit that
    // is off by one.
    WindowId w = child(kind, 0);
    EXPECT_EQ(wnd_is_palette_kind(w), (kind >= 6 && kind <= 10) || kind == 13) << kind;
    wnd_destroy(w);
  }
}

}  // namespace
