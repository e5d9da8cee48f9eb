// The presentation window's messages as the engine takes them: the shown
// message after a creation, keys for the running piece (frozen, not the
// active presentation, a dead key pending), the mouse messages and their
// trigger events, a mouse message forwarded by another window and what may
// not forward one, the activation message, the removal of pending input,
// and the cover window.
#include "engine/exprswin.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/rmfmt.h"
#include "engine/ex.h"
#include "engine/exkernel.h"
#include "engine/extrace.h"
#include "engine/hooks.h"
#include "graphics/screen.h"
#include "graphics/sim.h"
#include "platform/pbmp.h"
#include "platform/pgdi.h"
#include "platform/ppaint.h"
#include "platform/pwin.h"
#include "shell/hookfill.h"
#include "tests/engine/harness.h"
#include "tests/platform/pwintest_util.h"

namespace {

using harness::EngineHarness;

constexpr const char* kExprswinSourceClass = "ExprswinTestSource";

// The window that forwards a mouse message notes in the trace that it was
// told the message was taken.
int32_t exprswin_test_source_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  // The note goes into the same trace as the engine's own lines, so a test can check whether it
  // came before or after the replay. The message still goes on to the default handling.
  if (message == EX_COPYDATA_MOUSE_TAKEN) extrace_event("source told");
  return pwin_default_proc(window, message, wparam, lparam);
}

// Installs the authoring side with one entry changed to a fake.
template <typename Entry>
void exprswin_test_authoring(Entry ExprswinAuthoring::*entry, std::type_identity_t<Entry> fake) {
  // The table is copied as it is installed now, so calls add up and two entries can be faked one
  // after the other. engine_hooks_reset() followed by hookfill_engine() takes the fakes out again.
  // The type_identity_t keeps the second argument out of the deduction: the entry's type comes
  // from the member pointer, and a plain function converts to it.
  ExprswinAuthoring authoring = exprswin_authoring();
  authoring.*entry = fake;
  exprswin_set_authoring(&authoring);
}

int32_t exprswin_dead_key() { return 1; }
// The table's entries are plain function pointers without room for context, so what a fake answers
// or records is kept in globals like this one.
WindowId g_exprswin_front = 0;
WindowId exprswin_front() { return g_exprswin_front; }
std::vector<int32_t> g_exprswin_focus_notices;
void exprswin_focus_notice(int32_t has_focus) { g_exprswin_focus_notices.push_back(has_focus); }

std::string exprswin_module_line(int32_t module, uint32_t message) {
  return "module " + std::to_string(module) + " message " + std::to_string(message) + " answer 0";
}
// The lines of one broadcast of the message to the 23 modules.
std::vector<std::string> exprswin_broadcast(uint32_t message) {
  // Modules are numbered from 1 and answer in rising order. Comparing a whole trace with this list
  // therefore checks the order too, and that nothing else was logged.
  std::vector<std::string> lines;
  for (int32_t n = 1; n <= EX_MODULE_COUNT; ++n) lines.push_back(exprswin_module_line(n, message));
  return lines;
}

// Without a shell the authoring side takes nothing, has nothing to finish
// and leaves the presentation window in front.
TEST(ExprswinAuthoringTest, DefaultsAnswerAsIfNoShellWereThere) {
  const ExprswinAuthoring& none = exprswin_default_authoring();
  // The result starts at 9 before each call, so the 0 read afterwards was written by the default
  // even though it did not take the message.
  int32_t result = 9;
  EXPECT_EQ(none.default_proc(1, 0, 0, 0, &result), 0);
  EXPECT_EQ(result, 0);
  result = 9;
  EXPECT_EQ(none.help_window_hook(1, 0, 0, 0, &result), 0);
  EXPECT_EQ(result, 0);
  result = 9;
  EXPECT_EQ(none.toolbox_frozen_message(1, 0, &result, 0, 0), 0);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(none.tool_bar_focus_window(), 0u);
  EXPECT_EQ(none.end_text_edits(nullptr), 1) << "nothing to finish";
  EXPECT_EQ(none.is_title_editing(), 0);
  EXPECT_EQ(none.is_toolbox_active(), 0);
  EXPECT_EQ(none.dead_key_pending(), 0);
  // The expectation compares two answers and not a fixed id, so it holds with or without an open
  // window.
  EXPECT_EQ(none.front_window(), sim_get_window());
}

class ExprswinTest : public EngineHarness {
 protected:
  void SetUp() override {
    EngineHarness::SetUp();
    NodeId map = piecebld_add(root_, NODE_MAP, "Lesson");
    ASSERT_NE(map, 0u);
    ASSERT_NE(piecebld_add(map, NODE_WAIT, "Pause"), 0u);
    play();
    start();
    window_ = sim_get_window();
    ASSERT_NE(window_, 0u);
    // The opening leaves its own lines in the trace; they are dropped so that each test starts
    // from an empty one.
    take_trace();
  }
  void TearDown() override {
    // Tests may end with a fake installed. The reset removes it and hookfill_engine() fills the
    // hooks again before the harness shuts the run down.
    engine_hooks_reset();
    hookfill_engine();
    screen_set_scroll_origin(0, 0);
    EngineHarness::TearDown();
  }
  // Sends the message to the presentation window; the trace it left.
  std::vector<std::string> send(uint32_t message, uint32_t wparam, int32_t lparam) {
    // Old lines are thrown away first, so the returned ones belong to this message. pwin_send
    // returns after the window has handled it, which makes pumping unnecessary.
    take_trace();
    pwin_send(window_, message, wparam, lparam);
    return take_trace();
  }

  WindowId window_ = 0;
};

TEST_F(ExprswinTest, OnlyTheFirstShowAfterACreationTellsTheModules) {
  EXPECT_TRUE(send(MSG_SHOWWINDOW, 1, 0).empty()) << "the opening's show was told already";
  // The creation message makes the window expect its first show. The next show with a wparam of 1
  // uses that up, so the later hide and show stay silent.
  EXPECT_TRUE(send(MSG_CREATE, 0, 0).empty()) << "a creation only notes itself";
  EXPECT_EQ(send(MSG_SHOWWINDOW, 1, 0), exprswin_broadcast(EX_MSG_WINDOW_SHOWN));
  EXPECT_TRUE(send(MSG_SHOWWINDOW, 0, 0).empty());
  EXPECT_TRUE(send(MSG_SHOWWINDOW, 1, 0).empty());
}

TEST_F(ExprswinTest, OpeningTheWindowToldTheModulesOnceThatItIsShown) {
  // A fresh window of its own: made, placed and shown as the harness does.
  sim_destroy_window(0, 0);
  // Closing the harness's window has left its own broadcast, which would otherwise be counted
  // below.
  take_trace();
  sim_show_window(0);
  pwin_pump();
  int32_t shown = 0, moved = 0;
  for (const std::string& line : take_trace()) {
    // A broadcast logs one line per module, so counting the lines of module 1 counts the
    // broadcasts.
    shown += line == exprswin_module_line(1, EX_MSG_WINDOW_SHOWN) ? 1 : 0;
    moved += line == exprswin_module_line(1, EX_MSG_WINDOW_MOVED) ? 1 : 0;
  }
  EXPECT_EQ(shown, 1);
  EXPECT_GE(moved, 1) << "placing the window moved it";
  sim_destroy_window(0, 0);
  EXPECT_EQ(take_trace(), exprswin_broadcast(EX_MSG_WINDOW_GONE));
}

TEST_F(ExprswinTest, KeysReachTheRunningPieceOnlyThroughTheActivePresentation) {
  // The expected code is 0x41 for 'A' with 0x20000 for Shift. The release, sent with Shift still
  // down, carries neither that bit nor the capital: 0x61.
  pinput_set_key_down(VK_SHIFT, true);
  EXPECT_EQ(send(MSG_KEYDOWN, 'A', 0), std::vector<std::string>{"key kind 1 code 00020041"});
  EXPECT_EQ(send(MSG_KEYUP, 'A', 0), std::vector<std::string>{"key kind 0 code 00000061"}) << "up: no modifiers";
  pinput_set_key_down(VK_SHIFT, false);
  pinput_set_key_down(VK_MENU, true);
  // VK_F1 + 4 is 0x74. Bit 0x10000 comes with the function key and is there on the release too;
  // 0x80000 comes from the held Alt key and is missing there. Bit 30 in the lparam marks a
  // repeated key-down and does not change the kind.
  EXPECT_EQ(send(MSG_SYSKEYDOWN, VK_F1 + 4, 1 << 30), std::vector<std::string>{"key kind 1 code 00090074"})
      << "a system key-down counts as a key-down";
  EXPECT_EQ(send(MSG_SYSKEYUP, VK_F1 + 4, 0), std::vector<std::string>{"key kind 0 code 00010074"});
  pinput_set_key_down(VK_MENU, false);
  EXPECT_EQ(send(MSG_CHAR, 'q', 0), std::vector<std::string>{"key kind 2 code 00000071"});

  // Where the keys do not reach the piece.
  const WindowId popup = pwin_create({"ExprswinTestOther", "", {10, 10, 50, 50}, 0, 0, PWIN_STYLE_POPUP, true});
  struct Case {
    const char* what;
    std::function<void()> arrange;
  };
  // Each entry breaks one condition and leaves the others intact, so a key that gets through
  // points to the condition that is not checked.
  const Case cases[] = {
      {"frozen", [] { ex_set_running(0); }},
      {"another top-level window active", [popup] { pwin_activate(popup); }},
      {"another front window",
       [this] {
         g_exprswin_front = run_.main;
         exprswin_test_authoring(&ExprswinAuthoring::front_window, exprswin_front);
       }},
  };
  for (const Case& c : cases) {
    c.arrange();
    for (uint32_t message : {MSG_KEYDOWN, MSG_KEYUP, MSG_CHAR, MSG_SYSKEYDOWN, MSG_SYSKEYUP}) {
      for (const std::string& line : send(message, 'A', 0)) {
        // The search from position 0 tests for the prefix "key ". Other trace lines, such as
        // broadcasts caused by the change of state, are allowed.
        EXPECT_NE(line.rfind("key ", 0), 0u) << c.what << ": message " << message;
      }
    }
    // What each of the cases may have changed is undone every time, whichever one ran. The check
    // at the end makes sure the next case starts from an active presentation.
    ex_set_running(1);
    pwin_activate(run_.main);
    engine_hooks_reset();
    hookfill_engine();
    ASSERT_TRUE(ex_presentation_is_active()) << c.what;
  }
  pwin_destroy(popup);

  // A dead-key sequence leaves the key-downs alone; the composed character
  // comes through.
  exprswin_test_authoring(&ExprswinAuthoring::dead_key_pending, exprswin_dead_key);
  // While the dead key is pending, both kinds of key-down leave no line at all, whereas the
  // character message is still passed on with its code 0xE9.
  EXPECT_TRUE(send(MSG_KEYDOWN, 'E', 0).empty());
  EXPECT_TRUE(send(MSG_SYSKEYDOWN, 'E', 0).empty());
  EXPECT_EQ(send(MSG_CHAR, 0xE9, 0), std::vector<std::string>{"key kind 2 code 000000E9"});
}

TEST_F(ExprswinTest, TheActivePresentationNeedsTheActiveMainWindowAndTheFrontPlace) {
  EXPECT_TRUE(ex_presentation_is_active());
  // With a front window of 0 the main window is still active, so this isolates the second
  // condition; naming the presentation window turns the answer back without touching the
  // activation.
  g_exprswin_front = 0;
  exprswin_test_authoring(&ExprswinAuthoring::front_window, exprswin_front);
  EXPECT_FALSE(ex_presentation_is_active()) << "not the front authoring window";
  g_exprswin_front = window_;
  EXPECT_TRUE(ex_presentation_is_active());
  const WindowId popup = pwin_create({"ExprswinTestOther", "", {10, 10, 50, 50}, 0, 0, PWIN_STYLE_POPUP, true});
  pwin_activate(popup);
  // The faked front window is still the right one here, so the answer changes because of the
  // activation alone.
  EXPECT_FALSE(ex_presentation_is_active()) << "another top-level window is active";
  pwin_destroy(popup);
  pwin_activate(run_.main);
  EXPECT_TRUE(ex_presentation_is_active());
  // The fake goes on naming the old window id, which must not be enough once the window is gone.
  sim_destroy_window(0, 0);
  EXPECT_FALSE(ex_presentation_is_active()) << "no presentation window";
}

// Fakes of the floors above that take messages first.
int32_t exprswin_help_takes_presses(WindowId, uint32_t message, uint32_t, int32_t, int32_t* result) {
  *result = 42;
  // An answer of 1 claims the message, and the stored 42 becomes what the sender gets. A message
  // answered with 0 goes on to the engine.
  return message == MSG_LBUTTONDOWN ? 1 : 0;
}
WindowId g_exprswin_toolbar_field = 0;
WindowId exprswin_toolbar_field() { return g_exprswin_toolbar_field; }
int32_t g_exprswin_editing = 0;
int32_t g_exprswin_end_answer = 1;
int32_t exprswin_is_editing() { return g_exprswin_editing; }
int32_t exprswin_end_edits(int32_t*) {
  // An accepted end clears the editing state, as a finished edit would; a refused one leaves it
  // set, so the next message meets the same edit again.
  if (g_exprswin_end_answer) g_exprswin_editing = 0;
  return g_exprswin_end_answer;
}
int32_t exprswin_toolbox_takes_erasing(WindowId, uint32_t message, int32_t* result, uint32_t, int32_t) {
  *result = 9;
  return message == MSG_ERASEBKGND ? 1 : 0;
}
int32_t exprswin_shared_takes_keys(WindowId, uint32_t message, uint32_t, int32_t, int32_t* result) {
  *result = 3;
  // Both key-downs are claimed, because the window treats them differently afterwards: the system
  // one is still given to the piece, the plain one is not.
  return message == MSG_SYSKEYDOWN || message == MSG_KEYDOWN ? 1 : 0;
}

TEST_F(ExprswinTest, TheFloorsAboveTakeWhatTheyWantFirst) {
  // For a left press the click line comes before the trigger line, and the comparison below
  // depends on that order.
  const std::vector<std::string> press = {"click down 5 6 double 0", "trigger kind 6 id 00000000"};
  const int32_t at = pmsg_pack_point(5, 6);

  exprswin_test_authoring(&ExprswinAuthoring::help_window_hook, exprswin_help_takes_presses);
  take_trace();
  EXPECT_EQ(pwin_send(window_, MSG_LBUTTONDOWN, 0, at), 42);
  EXPECT_TRUE(take_trace().empty()) << "the help mode took the press";
  engine_hooks_reset();
  hookfill_engine();

  // The tool bar's field gets the focus back on a press, which goes on.
  g_exprswin_toolbar_field =
      pwin_create({"ExprswinTestOther", "", {0, 0, 20, 20}, run_.main, 0, PWIN_STYLE_CHILD, true});
  exprswin_test_authoring(&ExprswinAuthoring::tool_bar_focus_window, exprswin_toolbar_field);
  // The focus is put on the presentation window first, so finding it in the field afterwards shows
  // that the press moved it.
  pwin_set_focus(window_);
  EXPECT_EQ(send(MSG_LBUTTONDOWN, 0, at), press);
  send(MSG_LBUTTONUP, 0, at);  // the press is followed until its release
  EXPECT_EQ(pwin_get_focus(), g_exprswin_toolbar_field);
  pwin_destroy(g_exprswin_toolbar_field);
  g_exprswin_toolbar_field = 0;

  // A press that ends a title edit only ends it; a refused edit keeps the
  // window from closing.
  exprswin_test_authoring(&ExprswinAuthoring::is_title_editing, exprswin_is_editing);
  // This second call keeps the first fake, since the helper starts from the installed table.
  // Asking for an edit and ending it must answer from the same state.
  exprswin_test_authoring(&ExprswinAuthoring::end_text_edits, exprswin_end_edits);
  g_exprswin_editing = 1;
  EXPECT_TRUE(send(MSG_LBUTTONDOWN, 0, at).empty());
  EXPECT_EQ(g_exprswin_editing, 0);
  // The same press goes through now because the one before has cleared the editing state.
  EXPECT_EQ(send(MSG_LBUTTONDOWN, 0, at), press) << "no edit: the press goes on";
  send(MSG_LBUTTONUP, 0, at);
  g_exprswin_editing = 1;
  g_exprswin_end_answer = 0;
  // A refused end swallows the press as well: the edit goes on and the piece gets no click.
  EXPECT_TRUE(send(MSG_LBUTTONDOWN, 0, at).empty());
  pwin_send(window_, MSG_CLOSE, 0, 0);
  EXPECT_TRUE(pwin_is_window(window_)) << "the refused edit stays, and so does the window";
  // Both globals go back to their starting values, since replacing the hooks does not touch them.
  g_exprswin_editing = 0;
  g_exprswin_end_answer = 1;
  engine_hooks_reset();
  hookfill_engine();

  // The shared handling of authoring windows: a system key it takes still
  // reaches the piece.
  exprswin_test_authoring(&ExprswinAuthoring::default_proc, exprswin_shared_takes_keys);
  take_trace();
  // Both calls return the 3 of the shared handling, so the key line in the trace is the sole
  // difference between a claimed system key and a claimed plain one.
  EXPECT_EQ(pwin_send(window_, MSG_SYSKEYDOWN, VK_F1, 0), 3);
  EXPECT_EQ(take_trace(), std::vector<std::string>{"key kind 1 code 00010070"});
  EXPECT_EQ(pwin_send(window_, MSG_KEYDOWN, VK_F1, 0), 3);
  EXPECT_TRUE(take_trace().empty());
  engine_hooks_reset();
  hookfill_engine();

  // The toolbox is asked only while the run is frozen.
  exprswin_test_authoring(&ExprswinAuthoring::toolbox_frozen_message, exprswin_toolbox_takes_erasing);
  // While the run goes on the answer is the window's own 1, although the fake would claim this
  // message. After the freeze it is the fake's 9.
  EXPECT_EQ(pwin_send(window_, MSG_ERASEBKGND, 0, 0), 1);
  ex_set_running(0);
  EXPECT_EQ(pwin_send(window_, MSG_ERASEBKGND, 0, 0), 9);
}

TEST_F(ExprswinTest, MouseMessagesGoToTheClickHandlingWithTheirTriggerEvents) {
  const std::string button = "trigger kind 6 id 00000000";
  const std::string moved = "trigger kind 7 id 00000000";
  struct Case {
    uint32_t message;
    std::vector<std::string> lines;
  };
  // The order of the lines is part of what is checked: left button messages log the click and then
  // the trigger, right and middle ones the trigger first. Double clicks have no trigger line. The
  // numbers in the "other" lines are the window messages themselves, in decimal.
  const Case cases[] = {
      {MSG_MOUSEMOVE, {"click move 5 6", moved}},
      {MSG_LBUTTONDOWN, {"click down 5 6 double 0", button}},
      {MSG_LBUTTONUP, {"click up 5 6", button}},
      {MSG_LBUTTONDBLCLK, {"click down 5 6 double 1"}},
      {MSG_RBUTTONDOWN, {button, "click other 516 5 6"}},
      {MSG_RBUTTONUP, {button, "click other 517 5 6"}},
      {MSG_RBUTTONDBLCLK, {"click other 518 5 6"}},
      {MSG_MBUTTONDOWN, {button, "click other 519 5 6"}},
      {MSG_MBUTTONUP, {button, "click other 520 5 6"}},
      {MSG_MBUTTONDBLCLK, {"click other 521 5 6"}},
  };
  // The cases run in table order on one window, so the left press is followed by its release
  // before other buttons are tried.
  for (const Case& c : cases) EXPECT_EQ(send(c.message, 0, pmsg_pack_point(5, 6)), c.lines) << c.message;

  // The point is the presentation's: the scroll origin is added.
  screen_set_scroll_origin(10, 20);
  // The window point (5, 6) plus the origin (10, 20) gives (15, 26). The origin is set back at
  // once, because the frozen round below uses the same window.
  EXPECT_EQ(send(MSG_MOUSEMOVE, 0, pmsg_pack_point(5, 6)), (std::vector<std::string>{"click move 15 26", moved}));
  screen_set_scroll_origin(0, 0);

  ex_set_running(0);
  // Freezing may leave lines of its own; they are dropped here, before the empty traces are
  // expected.
  take_trace();
  for (const Case& c : cases) EXPECT_TRUE(send(c.message, 0, pmsg_pack_point(5, 6)).empty()) << "frozen: " << c.message;
}

TEST_F(ExprswinTest, TheActivationMessageTellsTheModulesWhileTheRunGoesOn) {
  // The wparam chooses the broadcast: 1 tells the modules of an activation, 0 of a deactivation.
  // While frozen, neither goes out.
  EXPECT_EQ(send(EX_WM_ACTIVE_CHANGED, 1, 0), exprswin_broadcast(EX_MSG_ACTIVATED));
  EXPECT_EQ(send(EX_WM_ACTIVE_CHANGED, 0, 0), exprswin_broadcast(EX_MSG_DEACTIVATED));
  ex_set_running(0);
  take_trace();
  EXPECT_TRUE(send(EX_WM_ACTIVE_CHANGED, 1, 0).empty());
}

TEST_F(ExprswinTest, FocusChangesAreToldToTheTextTool) {
  g_exprswin_focus_notices.clear();
  exprswin_test_authoring(&ExprswinAuthoring::text_tool_focus_notice, exprswin_focus_notice);
  // Setting the focus on the presentation window gives the 1, and moving it to the main window
  // gives the 0. The whole list is compared, so a doubled notice would fail too.
  pwin_set_focus(window_);
  pwin_set_focus(run_.main);
  EXPECT_EQ(g_exprswin_focus_notices, (std::vector<int32_t>{1, 0}));
}

// A forwarded mouse message's 10 bytes.
std::vector<uint8_t> exprswin_forwarded(uint16_t message, uint16_t wparam, PPoint screen, WindowId source) {
  // The layout is 2 bytes of message, 2 of wparam, 4 of packed screen point and 2 of source
  // window, together 10. The window id is cut to 16 bits, so it has to fit into them to be found
  // again.
  std::vector<uint8_t> data(EX_COPYDATA_MOUSE_SIZE);
  rmfmt_put16(data.data(), message);
  rmfmt_put16(data.data() + 2, wparam);
  rmfmt_put32(data.data() + 4, static_cast<uint32_t>(pmsg_pack_point(screen.x, screen.y)));
  rmfmt_put16(data.data() + 8, static_cast<uint16_t>(source));
  return data;
}

TEST_F(ExprswinTest, AForwardedMouseMessageIsReplayedAtTheClientPoint) {
  // The class stays registered after the test, so it is registered just once even when the test is
  // repeated.
  if (!pwin_class_exists(kExprswinSourceClass)) {
    pwin_register_class({kExprswinSourceClass, exprswin_test_source_proc, 0, 0, 0, 0});
  }
  const WindowId source = pwin_create({kExprswinSourceClass, "", {600, 500, 700, 600}, 0, 0, PWIN_STYLE_POPUP, true});
  ASSERT_NE(source, 0u);
  const PPoint screen = pwin_client_to_screen(window_, {30, 40});
  // If the client area began at the screen's corner, both points would be equal and a missing
  // conversion would go unnoticed.
  ASSERT_TRUE(screen.x != 30 || screen.y != 40) << "the window is not at the screen's corner";

  std::vector<uint8_t> data = exprswin_forwarded(MSG_LBUTTONDOWN, MK_LBUTTON, screen, source);
  take_trace();
  pwin_send_copy_data(window_, source, EX_COPYDATA_MOUSE, data.data(), static_cast<uint32_t>(data.size()));
  // The source hears that its message was taken before the click is replayed. The replayed click
  // carries the client point (30, 40) and not the screen point that was sent.
  EXPECT_EQ(take_trace(), (std::vector<std::string>{"source told", "click down 30 40 double 0",
                                                    "trigger kind 6 id 00000000"}));
  EXPECT_EQ(rmfmt_get32(data.data() + 4), static_cast<uint32_t>(pmsg_pack_point(30, 40)))
      << "the client point is stored back";

  // What is not taken: nothing is told, replayed or changed.
  const WindowId gone = pwin_create({kExprswinSourceClass, "", {0, 0, 10, 10}, 0, 0, PWIN_STYLE_POPUP, false});
  // Creating a window and destroying it gives an id that has the usual form but belongs to no
  // window.
  pwin_destroy(gone);
  // The size is kept apart from the data, so the short case can announce 9 bytes while the buffer
  // behind it still holds 10.
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
    uint32_t kind;
    uint32_t size;
    WindowId from;
  };
  const Case cases[] = {
      {"a source window that does not exist", exprswin_forwarded(MSG_LBUTTONDOWN, 0, screen, gone), EX_COPYDATA_MOUSE,
       EX_COPYDATA_MOUSE_SIZE, source},
      {"a key message", exprswin_forwarded(MSG_KEYDOWN, 'A', screen, source), EX_COPYDATA_MOUSE, EX_COPYDATA_MOUSE_SIZE,
       source},
      {"a message past the mouse's", exprswin_forwarded(MSG_MOUSELAST + 1, 0, screen, source), EX_COPYDATA_MOUSE,
       EX_COPYDATA_MOUSE_SIZE, source},
      {"another kind", exprswin_forwarded(MSG_LBUTTONDOWN, 0, screen, source), EX_COPYDATA_MOUSE + 1,
       EX_COPYDATA_MOUSE_SIZE, source},
      {"short data", exprswin_forwarded(MSG_LBUTTONDOWN, 0, screen, source), EX_COPYDATA_MOUSE,
       EX_COPYDATA_MOUSE_SIZE - 1, source},
      {"a sender that does not exist", exprswin_forwarded(MSG_LBUTTONDOWN, 0, screen, source), EX_COPYDATA_MOUSE,
       EX_COPYDATA_MOUSE_SIZE, gone},
  };
  for (const Case& c : cases) {
    // Each case sends a copy, so that afterwards the bytes can be compared with the original. A
    // point converted before the refusal would show up there.
    std::vector<uint8_t> bytes = c.data;
    take_trace();
    pwin_send_copy_data(window_, c.from, c.kind, bytes.data(), c.size);
    EXPECT_TRUE(take_trace().empty()) << c.what;
    EXPECT_EQ(bytes, c.data) << c.what;
  }

  // A posted MSG_COPYDATA names no block, even while one is being sent.
  take_trace();
  pwin_post(window_, MSG_COPYDATA, source, 1);
  pwin_pump();
  EXPECT_TRUE(take_trace().empty());
  pwin_destroy(source);
}

TEST_F(ExprswinTest, MessagesOfExternalCodeAreTakenFirst) {
  struct {
    uint32_t message;
    int32_t result;
  } const cases[] = {
      {MSG_EXTERNAL_FIRST, 20},  // a request naming no block
      {MSG_EXTERNAL_LAST, 0},    // the sound stopped
  };
  for (const auto& c : cases) {
    // The result starts at 7, a value that neither case expects, so each expected one must have
    // been written. The returned 1 says that the message was handled.
    int32_t result = 7;
    EXPECT_EQ(ex_window_message(window_, c.message, 0, 0, &result), 1);
    EXPECT_EQ(result, c.result);
  }
  int32_t result = 0;
  // The function is called directly and not through the window procedure, so the answer is the
  // engine's own.
  EXPECT_EQ(ex_window_message(window_, MSG_ERASEBKGND, 0, 0, &result), 1);
  EXPECT_EQ(result, 1) << "the repaint paints every pixel";
}

// The queue, taken out whole: each message's window and number.
std::vector<std::pair<WindowId, uint32_t>> exprswin_take_queue() {
  // Each peek also removes its message and filters by neither window nor number, so the loop ends
  // with an empty queue and the list keeps the order of posting.
  std::vector<std::pair<WindowId, uint32_t>> out;
  PMessage message{};
  while (pmsg_peek(&message, 0, 0, 0, true)) out.emplace_back(message.window, message.message);
  return out;
}

WindowId g_exprswin_presentation = 0;
WindowId exprswin_presentation() { return g_exprswin_presentation; }

// This fixture uses bare windows without a running piece. The presentation window is named through
// a hook instead, which is removed before the windows are taken down.
class ExprswinWindowTest : public pwintest::WindowTest {
 protected:
  void TearDown() override {
    sim_set_window_hook(nullptr);
    WindowTest::TearDown();
  }
};

TEST_F(ExprswinWindowTest, FlushingRemovesOnlyTheAskedInputOfThePresentationWindow) {
  const WindowId presentation = make(pwintest::kClass, {0, 0, 100, 100});
  const WindowId other = make(pwintest::kClass, {200, 0, 300, 100});
  g_exprswin_presentation = presentation;
  sim_set_window_hook(exprswin_presentation);
  // The list holds input of both kinds for both windows, and numbers at the edges: MSG_KEYLAST
  // still counts as a key, while MSG_MOUSELAST + 1 and MSG_KEYFIRST - 1 lie just outside and must
  // survive every flush.
  const std::vector<std::pair<WindowId, uint32_t>> all = {
      {presentation, MSG_MOUSEMOVE},   {presentation, MSG_KEYDOWN}, {other, MSG_LBUTTONDOWN},
      {presentation, MSG_MBUTTONDBLCLK}, {presentation, MSG_USER},  {other, MSG_CHAR},
      {presentation, MSG_KEYLAST},     {presentation, MSG_MOUSELAST + 1}, {presentation, MSG_KEYFIRST - 1}};
  struct Case {
    int32_t what;
    std::vector<std::pair<WindowId, uint32_t>> left;
  };
  const Case cases[] = {
      {0, all},
      {EX_FLUSH_MOUSE,
       {{presentation, MSG_KEYDOWN}, {other, MSG_LBUTTONDOWN}, {presentation, MSG_USER}, {other, MSG_CHAR},
        {presentation, MSG_KEYLAST}, {presentation, MSG_MOUSELAST + 1}, {presentation, MSG_KEYFIRST - 1}}},
      {EX_FLUSH_KEYS,
       {{presentation, MSG_MOUSEMOVE}, {other, MSG_LBUTTONDOWN}, {presentation, MSG_MBUTTONDBLCLK},
        {presentation, MSG_USER}, {other, MSG_CHAR}, {presentation, MSG_MOUSELAST + 1},
        {presentation, MSG_KEYFIRST - 1}}},
      {EX_FLUSH_MOUSE | EX_FLUSH_KEYS,
       {{other, MSG_LBUTTONDOWN}, {presentation, MSG_USER}, {other, MSG_CHAR}, {presentation, MSG_MOUSELAST + 1},
        {presentation, MSG_KEYFIRST - 1}}},
  };
  for (const Case& c : cases) {
    // Making the windows may have queued messages, and the expected lists name the whole queue, so
    // it is emptied before each round.
    pmsg_clear();
    for (const auto& [window, message] : all) pwin_post(window, message, 0, 0);
    ex_flush_input(c.what);
    EXPECT_EQ(exprswin_take_queue(), c.left) << "what " << c.what;
  }
  // With no window to flush for, the 0 must not act as a filter that fits every window: the full
  // list has to come back, in order.
  g_exprswin_presentation = 0;
  pmsg_clear();
  for (const auto& [window, message] : all) pwin_post(window, message, 0, 0);
  ex_flush_input(EX_FLUSH_MOUSE | EX_FLUSH_KEYS);
  EXPECT_EQ(exprswin_take_queue(), all) << "no presentation window: nothing goes";
}

TEST_F(ExprswinWindowTest, TheCoverLiesOverTheWindowUnactivatedAndDrawsNothing) {
  const WindowId parent = make(pwintest::kRedClass, {100, 80, 500, 400}, 0, PWIN_STYLE_CAPTION);
  const WindowId child = make(pwintest::kClass, {20, 30, 220, 180}, parent, PWIN_STYLE_CHILD);
  ASSERT_NE(pwin_activate(parent), parent);
  pwin_set_focus(child);
  pwin_pump();
  const GdiId before = pbmp_create(pwin_screen_size().x, pwin_screen_size().y, 32);
  ASSERT_NE(before, 0u);
  auto copy_screen = [&](GdiId into) {
    // Every seventh pixel is sampled to keep the test quick. The area from (80, 60) to (520, 420)
    // reaches 20 pixels beyond the parent on each side, so a cover that draws outside its window
    // is noticed as well.
    for (int32_t y = 60; y < 420; y += 7) {
      for (int32_t x = 80; x < 520; x += 7) pbmp_set_raw(into, x, y, pbmp_get_raw(pgdi_screen_bitmap(), x, y));
    }
  };
  copy_screen(before);

  // The child's position is relative to its parent, while the cover is a top-level window, so this
  // round also checks that screen coordinates are used.
  for (WindowId covered : {child, parent}) {
    PRect under{};
    ASSERT_TRUE(pwin_get_screen_rect(covered, &under));
    const WindowId cover = ex_create_cover_window(covered);
    ASSERT_NE(cover, 0u);
    EXPECT_EQ(pwin_get_class(cover), EX_COVER_CLASS);
    EXPECT_EQ(pwin_get_text(cover), "");
    EXPECT_EQ(pwin_get_parent(cover), 0u) << "a top-level popup";
    // The mask keeps three style bits, and the result must be the popup bit alone: neither a child
    // nor a window with a caption.
    EXPECT_EQ(pwin_get_style(cover) & (PWIN_STYLE_POPUP | PWIN_STYLE_CHILD | PWIN_STYLE_CAPTION), PWIN_STYLE_POPUP);
    PRect rect{};
    ASSERT_TRUE(pwin_get_screen_rect(cover, &rect));
    EXPECT_EQ(rect.left, under.left);
    EXPECT_EQ(rect.top, under.top);
    EXPECT_EQ(rect.right, under.right + 1) << "one pixel wider";
    EXPECT_EQ(rect.bottom, under.bottom + 1) << "one pixel taller";
    EXPECT_TRUE(pwin_is_visible(cover));
    EXPECT_EQ(pwin_top_level_z_order().front(), cover) << "in front";
    EXPECT_EQ(pwin_get_active(), parent) << "shown without activation";
    EXPECT_EQ(pwin_get_focus(), child);
    // Although it draws nothing, the cover is what a search by point finds, so it hides the window
    // below from the mouse.
    EXPECT_EQ(pwin_window_from_point({rect.left + 5, rect.top + 5}), cover);

    pwin_pump();
    // A window that left its paint area unvalidated would be named here again and again, and the
    // paint messages would not end.
    EXPECT_EQ(ppaint_next_to_paint(cover), 0u) << "its paints are validated";
    for (int32_t y = 60; y < 420; y += 7) {
      for (int32_t x = 80; x < 520; x += 7) {
        // The raw pixels are compared with the copy taken before the first cover existed. One
        // assertion stops the test at the first difference instead of reporting thousands.
        ASSERT_EQ(pbmp_get_raw(pgdi_screen_bitmap(), x, y), pbmp_get_raw(before, x, y)) << x << "," << y;
      }
    }
    // The three direct messages are answered with 0: no part of the window is reported under the
    // point, the background counts as not erased and no frame is drawn.
    EXPECT_EQ(pwin_send(cover, MSG_NCHITTEST, 0, pmsg_pack_point(rect.left + 1, rect.top + 1)), 0);
    EXPECT_EQ(pwin_send(cover, MSG_ERASEBKGND, 0, 0), 0);
    EXPECT_EQ(pwin_send(cover, MSG_NCPAINT, 0, 0), 0);
    // The cover is destroyed and the queue pumped before the next round, which compares with the
    // same uncovered picture.
    pwin_destroy(cover);
    pwin_pump();
  }
  pgdi_delete_object(before);
  // Neither 0 nor an id without a window gives a cover; both answer 0, so callers have to check
  // the result before they use it.
  EXPECT_EQ(ex_create_cover_window(0), 0u);
  EXPECT_EQ(ex_create_cover_window(0xFFFFFF), 0u);
}

}  // namespace
