// The progress dialog: one at a time, a least time on the program's clock,
// the bar's range and position and how it draws them, Cancel in its forms,
// formatted status lines, and the owner it disables.
#include "shell/therm.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>
#include <vector>

#include "platform/pctl.h"
#include "platform/pinput.h"
#include "platform/ploop.h"
#include "shell/mainwnd.h"
#include "tests/platform/pwintest_util.h"
#include "tests/shell/shellwin_util.h"

namespace {

// Drives the progress dialog through its public calls and checks what comes out: texts, positions,
// pixels, window states and ticks of a frozen clock. The fixture makes a main window and activates
// it, so that a dialog opened by a test has an owner to disable. Clicks, keys and commands are
// queued first and take effect when therm_poll_cancel takes them, while pwin_pump lets pending
// paints finish before pixels are read. The dialog and its observers are state shared by the whole
// process, so the fixture resets them after each test.
constexpr ColorRef kThermTestBlue = 0xFF0000;
constexpr ColorRef kThermTestBlack = 0x000000;
constexpr ColorRef kThermTestWhite = 0xFFFFFF;

std::vector<std::string> g_therm_test_lines;
// Stores a copy as a string, so the list stays right when the status text later changes.
void therm_test_note(const char* line) { g_therm_test_lines.push_back(line); }

class ThermTest : public pwintest::WindowTest {
 protected:
  // The window is both registered as the main window and made active: the dialog takes the active
  // window as its owner and falls back on the main window when none is active. Here both roads
  // lead to main_.
  void SetUp() override {
    WindowTest::SetUp();
    g_therm_test_lines.clear();
    main_ = make(pwintest::kClass, {0, 0, 640, 480});
    main_set_window(main_);
    pwin_activate(main_);
  }
  // The observers go first, so that nothing done while closing can reach a test's callback. The
  // main window's id is withdrawn before the base class tears down.
  void TearDown() override {
    therm_set_status_observer(nullptr);
    therm_set_open_observer(nullptr);
    therm_close();
    main_set_window(0);
    WindowTest::TearDown();
  }
  // Looked up afresh through the open dialog, so that an id from an earlier dialog is not used
  // again.
  static WindowId bar() { return pwin_get_item(therm_get_dialog(), THERM_BAR_ITEM); }
  // The blue pixels along the bar's middle row.
  static int32_t blue_width() {
    PRect client{};
    pwin_get_client_rect(bar(), &client);
    int32_t blue = 0;
    // A comparison adds 1 or 0. The frame is black and the gap white, so only the filled part
    // counts.
    for (int32_t x = 0; x < client.right; ++x) blue += shellwin::pixel(bar(), x, client.bottom / 2) == kThermTestBlue;
    return blue;
  }
  // Goes through mouse input at screen coordinates rather than posting a command, so the button's
  // own handling of press and release is tested too. The result shows at the next
  // therm_poll_cancel.
  static void click(WindowId control) {
    PRect r{};
    pwin_get_screen_rect(control, &r);
    const PPoint middle{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    pinput_mouse_button(VK_LBUTTON, true, middle);
    pinput_mouse_button(VK_LBUTTON, false, middle);
  }

  WindowId main_ = 0;
};

// The refused open brings its own title and a high of 99. Title, position 4 and high 10 must
// survive it, which shows that the refusal comes before anything is stored.
TEST_F(ThermTest, ASecondOpenFailsAndLeavesTheFirstAlone) {
  ASSERT_EQ(therm_open("Saving", 0, 10), 1);
  const WindowId dialog = therm_get_dialog();
  ASSERT_NE(dialog, 0u);
  therm_advance(4);
  EXPECT_EQ(therm_open("Compacting", 0, 99), 0);
  EXPECT_EQ(therm_get_dialog(), dialog);
  EXPECT_STREQ(therm_get_title(), "Saving");
  EXPECT_EQ(therm_get_position(), 4);
  EXPECT_EQ(therm_get_high(), 10);
  EXPECT_EQ(pwin_get_text(dialog), "Korvana");
  EXPECT_EQ(pwin_get_owner(dialog), main_);
  EXPECT_FALSE(pwin_is_enabled(main_)) << "the owner waits while the dialog shows";
  EXPECT_EQ(pwin_get_active(), dialog);

  therm_close();
  EXPECT_FALSE(pwin_is_window(dialog));
  EXPECT_EQ(therm_is_open(), 0);
  EXPECT_STREQ(therm_get_title(), "");
  EXPECT_TRUE(pwin_is_enabled(main_));
  EXPECT_EQ(pwin_get_active(), main_) << "the owner is active again";
  EXPECT_EQ(therm_open("Again", 0, 1), 1) << "closed, it opens again";
}

// MSG_CLOSE ends the dialog without therm_close being called. The owner must still be enabled
// again, the therm_close that follows must find nothing to do, and a new open must succeed.
TEST_F(ThermTest, ADialogClosedBehindItsBackFreesItsOwner) {
  ASSERT_EQ(therm_open("Saving", 0, 10), 1);
  pwin_send(therm_get_dialog(), MSG_CLOSE, 0, 0);
  EXPECT_EQ(therm_is_open(), 0);
  EXPECT_TRUE(pwin_is_enabled(main_));
  therm_close();
  EXPECT_EQ(therm_open("Again", 0, 10), 1);
}

TEST_F(ThermTest, TheDialogIsCentredOnTheActiveWindowAndDisablesIt) {
  const WindowId other = make(pwintest::kClass, {400, 300, 800, 700});
  pwin_activate(other);
  ASSERT_EQ(therm_open("Printing", 0, 1), 1);
  EXPECT_EQ(pwin_get_owner(therm_get_dialog()), other);
  EXPECT_FALSE(pwin_is_enabled(other));
  EXPECT_TRUE(pwin_is_enabled(main_)) << "the main window is the owner only when none is active";
  PRect d{};
  pwin_get_screen_rect(therm_get_dialog(), &d);
  // The owner's middle is (400 + 800) / 2 = 600 across and (300 + 700) / 2 = 500 down. One pixel
  // is allowed because halving an odd size rounds.
  EXPECT_LE(std::abs((d.left + d.right) / 2 - 600), 1);
  EXPECT_LE(std::abs((d.top + d.bottom) / 2 - 500), 1);
  therm_close();
  EXPECT_TRUE(pwin_is_enabled(other));
}

TEST_F(ThermTest, ADialogClosedEarlyStaysForItsLeastTimeOnTheProgramClock) {
  struct Case {
    uint32_t shown;     // ms between the opening and the close
    uint32_t closed_at;  // the tick once therm_close returns (opened at 1000)
  };
  // The least time is 300 ms. Shown for 120 ms, the dialog keeps therm_close waiting for the other
  // 180, so the tick ends at 1300; at 300 ms or more there is no wait and the tick stays where it
  // was. 299 and 300 sit on both sides of the limit.
  const Case cases[] = {{0, 1300}, {120, 1300}, {299, 1300}, {300, 1300}, {450, 1450}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    // While frozen, the clock moves only by pclock_advance or by the wait inside therm_close, so
    // the ticks can be compared exactly.
    pclock_freeze(1000);
    ASSERT_EQ(therm_open("Copying", 0, 10), 1);
    pclock_advance(c.shown);
    therm_close();
    EXPECT_EQ(pclock_tick_ms(), c.closed_at);
    EXPECT_EQ(therm_is_open(), 0);
  }
  pclock_freeze(5000);
  therm_close();  // none open: no wait
  EXPECT_EQ(pclock_tick_ms(), 5000u);
}

TEST_F(ThermTest, ANewRangeKeepsTheBarsProportion) {
  struct Case {
    int32_t low, high, position;  // before
    int32_t new_low, new_high;
    int32_t expected;
  };
  // The expected value is new_low + (position - low) * (new_high - new_low) / (high - low),
  // rounded down. For 0..100 at 50 going to 100..300 that is 100 + 50 * 200 / 100 = 200. In the
  // last case 50 * 4294967295 / 100 gives 2147483647, and adding INT32_MIN leaves -1; the product
  // needs more than 32 bits.
  const Case cases[] = {
      {0, 100, 50, 0, 200, 100},
      {0, 100, 50, 100, 300, 200},
      {0, 100, 100, 0, 10, 10},
      {10, 10, 10, 0, 100, 0},        // an empty range counts one step
      {0, 100, 50, 300, 200, 200},    // a low above the high becomes the high
      {INT32_MIN, INT32_MAX, 0, 0, 100, 50},  // no overflow across the widest range
      {0, 100, 50, INT32_MIN, INT32_MAX, -1},
  };
  ASSERT_EQ(therm_open("Range", 0, 100), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.low) + ".." + std::to_string(c.high) + " at " + std::to_string(c.position));
    // The range comes first, because a position is clamped to the range in force. The assertion
    // below makes sure the case really starts from its stated position.
    therm_set_range(c.low, c.high);
    therm_set_position(c.position, nullptr);
    ASSERT_EQ(therm_get_position(), c.position);
    therm_set_range(c.new_low, c.new_high);
    EXPECT_EQ(therm_get_position(), c.expected);
  }
}

TEST_F(ThermTest, ThePositionIsHeldInTheRange) {
  ASSERT_EQ(therm_open("Clamp", 10, 20), 1);
  EXPECT_EQ(therm_get_position(), 10) << "it opens at low";
  struct Case {
    void (*act)();
    int32_t expected;
  };
  // The cases run in order, each from the position the last one left: advancing 7 from 10 gives
  // 17. Advancing INT32_MAX from 17 would overflow a 32-bit sum, yet must stop at 20, and
  // INT32_MIN from there must stop at 10.
  const Case cases[] = {
      {[] { therm_set_position(15, nullptr); }, 15},
      {[] { therm_set_position(25, nullptr); }, 20},
      {[] { therm_set_position(-5, nullptr); }, 10},
      {[] { therm_advance(7); }, 17},
      {[] { therm_advance(INT32_MAX); }, 20},
      {[] { therm_advance(INT32_MIN); }, 10},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    cases[i].act();
    EXPECT_EQ(therm_get_position(), cases[i].expected) << i;
  }
}

TEST_F(ThermTest, TheBarFillsItsShareInBlueInsideABlackFrame) {
  ASSERT_EQ(therm_open("Drawing", 0, 100), 1);
  PRect client{};
  pwin_get_client_rect(bar(), &client);
  const int32_t inner = client.right - 4;  // inset 2 on each side
  // With more than 100 pixels inside the frame, each percent is at least one pixel wide, so the
  // different positions give different widths.
  ASSERT_GT(inner, 100);
  pwin_pump();
  EXPECT_EQ(blue_width(), 0);
  // The order matters: going from 80 down to 10 shows that blue already drawn is taken away, not
  // just added to.
  for (int32_t position : {25, 80, 10, 100}) {
    SCOPED_TRACE(position);
    therm_set_position(position, nullptr);
    pwin_pump();
    // The division rounds down: with an inner width of 250, position 25 fills 62 pixels.
    EXPECT_EQ(blue_width(), position * inner / 100) << "a lower position is erased back";
  }
  EXPECT_EQ(shellwin::pixel(bar(), 0, 0), kThermTestBlack);
  EXPECT_EQ(shellwin::pixel(bar(), client.right - 1, client.bottom - 1), kThermTestBlack);
  EXPECT_EQ(shellwin::pixel(bar(), 1, 1), kThermTestWhite) << "the gap between frame and bar";
  // The first pixel inside the inset of 2; it is blue because the loop ended at position 100.
  EXPECT_EQ(shellwin::pixel(bar(), 2, 2), kThermTestBlue);
  therm_set_position(40, "Reading %s", "intro.kvp");
  pwin_pump();
  shellwin::save_png(therm_get_dialog(), "korvana_therm_dialog.png");
  // An empty range shows full.
  therm_set_range(5, 5);
  pwin_pump();
  EXPECT_EQ(blue_width(), inner);
}

// Paints of the bar and the status line while a test counts them.
std::map<WindowId, std::pair<PWinProc, int32_t>> g_therm_test_paints;
// Counts paints, then hands each message on to the window's former procedure, so drawing goes on
// as usual. at() throws for a window without an entry, so an entry must stay as long as this
// procedure is installed.
int32_t therm_test_counting_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  auto& [proc, paints] = g_therm_test_paints.at(window);
  if (message == MSG_PAINT) ++paints;
  return proc(window, message, wparam, lparam);
}

// A run of thousands of steps (a compaction's) draws the bar again only
// when its filled part grows, and the status line only when it changes;
// every line still reaches the observer, and the bar ends full.
TEST_F(ThermTest, StepsRedrawOnlyWhatChanged) {
  ASSERT_EQ(therm_open("Steps", 0, 4000), 1);
  therm_set_status_observer(therm_test_note);
  pwin_pump();
  PRect client{};
  pwin_get_client_rect(bar(), &client);
  const int32_t inner = client.right - 4;
  // Fewer pixels than steps means that many steps leave the filled width unchanged. Without that,
  // the bound on the number of paints would prove nothing.
  ASSERT_LT(inner, 4000);
  const WindowId status = pwin_get_item(therm_get_dialog(), THERM_STATUS_ITEM);
  g_therm_test_paints.clear();
  // pwin_set_proc returns the procedure it replaces; it is kept beside the counter for forwarding
  // and for putting back at the end.
  for (WindowId w : {bar(), status}) g_therm_test_paints[w] = {pwin_set_proc(w, therm_test_counting_proc), 0};
  for (int32_t position = 1; position <= 4000; ++position) {
    therm_set_position(position, position <= 2000 ? "Counting" : "Writing");
  }
  pwin_pump();
  // The bar can grow at most inner times, one pixel at a time. The status line changes at steps 1
  // and 2001 only, hence exactly 2 paints, though the observer hears all 4000 lines.
  EXPECT_LE(g_therm_test_paints[bar()].second, inner);
  EXPECT_GE(g_therm_test_paints[bar()].second, 1);
  EXPECT_EQ(g_therm_test_paints[status].second, 2);
  EXPECT_EQ(g_therm_test_lines.size(), 4000u);
  EXPECT_EQ(blue_width(), inner);
  EXPECT_STREQ(therm_get_status(), "Writing");
  // The former procedures go back before the map is emptied, since the dialog is still open and
  // its later messages would find no entry.
  for (auto& [window, counted] : g_therm_test_paints) pwin_set_proc(window, counted.first);
  g_therm_test_paints.clear();
}

TEST_F(ThermTest, CloseCommandsAndCancelCancel) {
  ASSERT_EQ(therm_open("Cancel", 0, 10), 1);
  const WindowId dialog = therm_get_dialog();
  struct Case {
    uint32_t command;
    int32_t cancels;
  };
  // The low four bits of a system command don't count: 0xF061 and 0xF06F both reduce to 0xF060,
  // Close. 0xF05F and 0xF070 are the nearest values outside that group.
  const Case cases[] = {{0xF060, 1}, {0xF061, 1}, {0xF06F, 1}, {0xF070, 0}, {0xF05F, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    pwin_post(dialog, MSG_SYSCOMMAND, c.command, 0);
    EXPECT_EQ(therm_poll_cancel(), c.cancels);
    EXPECT_EQ(therm_poll_cancel(), 0) << "the flag is cleared once answered";
    EXPECT_TRUE(pwin_is_window(dialog)) << "Close never closes the dialog itself";
  }
  click(pwin_get_item(dialog, 2));
  EXPECT_EQ(therm_poll_cancel(), 1) << "the Cancel button";
  // Escape comes in as a key, not a command, so the poll must turn it into the dialog's Cancel.
  pinput_key(VK_ESCAPE, true);
  pinput_key(VK_ESCAPE, false);
  EXPECT_EQ(therm_poll_cancel(), 1) << "Escape";
  pwin_post(dialog, MSG_COMMAND, 1, 0);
  EXPECT_EQ(therm_poll_cancel(), 0) << "another command";
  EXPECT_FALSE(pmsg_pending()) << "every waiting message is taken";
}

TEST_F(ThermTest, AGrayedCancelCancelsNothing) {
  ASSERT_EQ(therm_open("Finishing", 0, 10), 1);
  const WindowId dialog = therm_get_dialog();
  therm_enable_cancel(0);
  EXPECT_FALSE(pwin_is_enabled(pwin_get_item(dialog, 2)));
  for (const PWinMenuItem& item : pwin_system_menu(dialog)) {
    if (item.id == PWIN_SC_CLOSE) {
      EXPECT_FALSE(item.enabled);
    }
  }
  // Posted messages reach the dialog although the button and the menu item are gray, so the poll
  // itself must ignore them. It also uses them up: after Cancel is enabled again, only the new
  // command counts.
  pwin_post(dialog, MSG_SYSCOMMAND, PWIN_SC_CLOSE, 0);
  pwin_post(dialog, MSG_COMMAND, 2, 0);
  pinput_key(VK_ESCAPE, true);
  pinput_key(VK_ESCAPE, false);
  EXPECT_EQ(therm_poll_cancel(), 0);
  therm_enable_cancel(1);
  pwin_post(dialog, MSG_COMMAND, 2, 0);
  EXPECT_EQ(therm_poll_cancel(), 1);
}

TEST_F(ThermTest, CancelStopsTheTakingAndAQuitStaysForTheLoop) {
  ASSERT_EQ(therm_open("Quit", 0, 10), 1);
  const WindowId dialog = therm_get_dialog();
  // Cancel is queued ahead of the other message. The first poll stops right at Cancel and answers
  // 1; the second takes what was left and answers 0.
  pwin_post(dialog, MSG_COMMAND, 2, 0);
  pwin_post(main_, MSG_USER, 0, 0);
  EXPECT_EQ(therm_poll_cancel(), 1);
  EXPECT_TRUE(pmsg_pending()) << "what waits after Cancel stays for the next poll";
  EXPECT_EQ(therm_poll_cancel(), 0);

  // The poll must leave the quit message in the queue with its exit code, or the program's main
  // loop would not learn that it should end.
  ploop_post_quit(3);
  EXPECT_EQ(therm_poll_cancel(), 0);
  PMessage m{};
  ASSERT_TRUE(pwin_peek(&m, 0, 0, 0, true));
  EXPECT_EQ(m.message, MSG_QUIT);
  EXPECT_EQ(m.wparam, 3u);
}

TEST_F(ThermTest, StatusLinesAreFormattedAndFileTextIsNeverAFormat) {
  therm_set_status("%s", "not open");  // nothing shows while no dialog is open
  therm_set_status_observer(therm_test_note);
  ASSERT_EQ(therm_open("Status", 0, 10), 1);
  therm_set_status("Icon %d of %d", 3, 12);
  EXPECT_STREQ(therm_get_status(), "Icon 3 of 12");
  // The file name holds a %d of its own. Passed as an argument it comes out unchanged; used as the
  // format, it would read an argument that isn't there.
  therm_set_status("%s", "100%d.kvp");
  EXPECT_STREQ(therm_get_status(), "100%d.kvp");
  therm_set_status_id(80, 6, "x");  // string 86
  EXPECT_STREQ(therm_get_status(), "Variable 'x' is not defined.");
  therm_set_position(5, "Step %d", 5);
  EXPECT_STREQ(therm_get_status(), "Step 5");
  therm_set_position(6, nullptr);
  EXPECT_STREQ(therm_get_status(), "Step 5") << "no format keeps the line";
  // 300 characters are cut to THERM_STATUS_MAX, 128, in the stored line, in the control and in
  // what the observer gets.
  therm_set_status("%s", std::string(300, 'w').c_str());
  EXPECT_EQ(std::string(therm_get_status()), std::string(THERM_STATUS_MAX, 'w'));
  EXPECT_EQ(pctl_get_text(pwin_get_item(therm_get_dialog(), THERM_STATUS_ITEM)).size(), 128u);
  // The call without a format adds no entry: "Step 5" is there once.
  EXPECT_EQ(g_therm_test_lines, (std::vector<std::string>{"Icon 3 of 12", "100%d.kvp", "Variable 'x' is not defined.",
                                                          "Step 5", std::string(128, 'w')}));
}

}  // namespace
