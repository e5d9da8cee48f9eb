// The Trace window through the headless window system: its layout, its
// log kept equal to the debugger's log by cuts and additions, its buttons'
// pictures and states, and when it hides.
#include "dialogs/dlgtrwin.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/ndworld.h"
#include "core/noderec.h"
#include "dialogs/dlgctl.h"
#include "engine/debugger.h"
#include "engine/dlgtrace.h"
#include "engine/exkernel.h"
#include "graphics/sim.h"
#include "model/node.h"
#include "platform/pclock.h"
#include "platform/pctl.h"
#include "platform/pwin.h"
#include "resources/menucmd.h"
#include "shell/winmain.h"
#include "tests/shell/shellwin_util.h"
#include "shell/cmd.h"
#include "shell/open.h"
#include "tests/shell/shelltest_util.h"

namespace {

// Fixture that runs each test inside the whole started program, with a new piece open and an empty
// trace log. The helpers reach the window the way a user would, through the menu command, its
// controls and button clicks, so the tests cover the wiring as well as the dialog code.
class DlgtrwinTest : public testing::Test {
 protected:
  void SetUp() override {
    // The clock is frozen before the program starts, so that the start itself already runs at a
    // fixed time. If the start fails, the assertion leaves SetUp before a piece is opened.
    pclock_freeze(1000);
    ASSERT_NO_FATAL_FAILURE(shelltest::start_to_main_window());
    open_new_piece();
    debugger_init();
    dlgtrace_clear_log();
  }
  void TearDown() override {
    // Closes Trace windows until none is left, while the program still runs. The log and the
    // debugger are reset afterwards, so that neither a line nor a start icon passes to the next
    // test.
    while (dlg_close_by_kind(DLGTRWIN_ID)) {
    }
    dlgtrace_clear_log();
    debugger_init();
    shelltest::stop_program();
    pclock_unfreeze();
  }
  NodeId add_icon(const char* title, int32_t type = NODE_DISPLAY) {
    const NodeId root = ndworld_node(1, NODE_ROOT);
    const NodeId icon = node_create(1, type, title, 0);
    // The icon goes in one past the root's last child: with two children already there it becomes
    // the third. Tests rely on this order, since the first icon added is the one the window names
    // by default.
    EXPECT_EQ(node_link_at(icon, root, 2, node_count_children(root) + 1), 1);
    return icon;
  }
  WindowId open() {
    EXPECT_EQ(cmd_do_command(CMD_TRACE_WINDOW), 1);
    return dlgtrwin_window();
  }
  // The log control's text once the window has refreshed.
  static std::string log_text(WindowId window) {
    // Lines reach the log before they reach the control, so the pending refresh has to run before
    // the text is read.
    debugger_refresh_if_requested();
    const int32_t length = dlg_get_item_text_length(window, DLGTRACE_LOG);
    // One byte more than the text is reserved for the terminating null and then cut off again. An
    // empty log therefore gives a one-byte buffer and an empty string.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    dlg_get_item_text(window, DLGTRACE_LOG, text.data(), length + 1);
    text.resize(static_cast<size_t>(length));
    return text;
  }
  static PRect item(WindowId window, int32_t control) {
    PRect rect{};
    dlg_get_item_rect(window, control, &rect);
    return rect;
  }
  static void click(WindowId window, int32_t control) {
    pwin_send(pwin_get_item(window, control), PCTL_BM_CLICK, 0, 0);
  }
};

TEST_F(DlgtrwinTest, ButtonsShareBorderColumnsAndTheLogFillsTheRest) {
  add_icon("A");
  const WindowId w = open();
  ASSERT_NE(w, 0u);
  EXPECT_EQ(wnd_get_kind(w), DLGTRWIN_ID);
  const PRect first = item(w, DLGTRACE_STEP_OVER);
  EXPECT_EQ(first.left, 0);
  int32_t previous_right = first.right;
  for (int32_t control : {DLGTRACE_STEP_INTO, DLGTRACE_RESET, DLGTRACE_PAUSE, DLGTRACE_TRACE}) {
    const PRect r = item(w, control);
    // Neighbouring buttons overlap by one column so that their borders merge. The right edge is
    // exclusive: if one button ends at 24, the next has to start at 23.
    EXPECT_EQ(r.left, previous_right - 1) << "control " << control;
    EXPECT_EQ(r.top, first.top);
    previous_right = r.right;
  }
  PRect client{};
  pwin_get_client_rect(w, &client);
  const PRect frame = item(w, DLGTRACE_FRAME), field = item(w, DLGTRACE_CURRENT), log = item(w, DLGTRACE_LOG);
  EXPECT_GE(frame.top, first.bottom);
  EXPECT_TRUE(field.top >= frame.top && field.bottom <= frame.bottom) << "the field stands inside its frame";
  EXPECT_EQ(log.top, frame.bottom);
  EXPECT_EQ(log.bottom, client.bottom);
  EXPECT_EQ(log.right, client.right);
  // Typing into the log does nothing: it is read-only.
  pwin_send(pwin_get_item(w, DLGTRACE_LOG), MSG_CHAR, 'x', 0);
  EXPECT_EQ(log_text(w), "");
}

TEST_F(DlgtrwinTest, TheLogControlFollowsTheLogThroughCuts) {
  add_icon("A");
  dlgtrace_add_user_line("before");  // no window: not kept
  const WindowId w = open();
  ASSERT_NE(w, 0u);
  dlgtrace_add_user_line("first");
  EXPECT_EQ(log_text(w), "-- first\r\n");
  // Each line is 3 characters of "-- ", 90 letters and a line end of 2, so 95; 400 of them make
  // 38,000 characters and push the log past its limit. The letter changes from line to line, so a
  // cut at the wrong place shows up as a difference.
  for (int32_t i = 0; i < 400; ++i) dlgtrace_add_user_line(std::string(90, static_cast<char>('a' + i % 26)).c_str());
  EXPECT_LE(dlgtrace_log().size(), static_cast<size_t>(DLGTRACE_LOG_LIMIT));
  EXPECT_EQ(log_text(w), dlgtrace_log());
  EXPECT_NE(dlgtrace_log().substr(0, 8), "-- first") << "the oldest lines went";
  dlg_close_by_kind(DLGTRWIN_ID);
  EXPECT_FALSE(dlgtrace_window_exists());
  EXPECT_EQ(dlgtrwin_window(), 0u);
}

// The program's idle loop brings the log control up to date: lines that
// reach the log while the steps run show once the steps are done.
TEST_F(DlgtrwinTest, TheProgramsIdleLoopShowsTheNewLines) {
  add_icon("A");
  const WindowId w = open();
  ASSERT_NE(w, 0u);
  dlgtrace_add_user_line("traced");
  // Only the idle loop is called here. log_text() would run the refresh itself and the test would
  // pass even if the idle loop did nothing, so the text is read by hand below.
  winmain_idle();
  const int32_t length = dlg_get_item_text_length(w, DLGTRACE_LOG);
  std::string text(static_cast<size_t>(length) + 1, '\0');
  dlg_get_item_text(w, DLGTRACE_LOG, text.data(), length + 1);
  text.resize(static_cast<size_t>(length));
  EXPECT_EQ(text, "-- traced\r\n");
}

TEST_F(DlgtrwinTest, ButtonsShowTheRunsStateAndClicksAct) {
  add_icon("A");
  sim_show_window(0);
  ASSERT_NE(sim_get_window(), 0u);
  const WindowId w = open();
  ASSERT_NE(w, 0u);
  struct Case {
    int32_t frozen;
    int32_t pause_image;
    int32_t steps_enabled;
  };
  for (const Case& c : {Case{1, DLGTRACE_IMAGE_PROCEED, 1}, Case{0, DLGTRACE_IMAGE_PAUSE, 0}}) {
    exkernel_set_frozen(c.frozen);
    // The buttons are brought up to date explicitly after the flag is set. Frozen 1 has to give
    // the proceed picture with both step buttons on, frozen 0 the pause picture with both off.
    dlgtrace_update_buttons();
    EXPECT_EQ(dlgtrwin_button_image(DLGTRACE_PAUSE), c.pause_image) << "frozen " << c.frozen;
    EXPECT_EQ(dlg_is_item_enabled(w, DLGTRACE_STEP_OVER), c.steps_enabled) << "frozen " << c.frozen;
    EXPECT_EQ(dlg_is_item_enabled(w, DLGTRACE_STEP_INTO), c.steps_enabled) << "frozen " << c.frozen;
    EXPECT_EQ(dlgtrwin_button_image(DLGTRACE_RESET), DLGTRACE_IMAGE_RESET) << "no start flag";
  }
  EXPECT_EQ(dlgtrwin_button_image(DLGTRACE_TRACE), DLGTRACE_IMAGE_TRACE_ON);
  click(w, DLGTRACE_TRACE);
  EXPECT_EQ(debugger_trace_on(), 0);
  EXPECT_EQ(dlgtrwin_button_image(DLGTRACE_TRACE), DLGTRACE_IMAGE_TRACE_OFF);
  click(w, DLGTRACE_TRACE);
  EXPECT_EQ(debugger_trace_on(), 1);
  EXPECT_EQ(dlgtrwin_button_image(DLGTRACE_TRACE), DLGTRACE_IMAGE_TRACE_ON);
  // Cleared first, so that the frozen state checked after the click can only come from Reset.
  exkernel_set_frozen(0);
  click(w, DLGTRACE_RESET);
  EXPECT_EQ(exkernel_is_frozen(), 1) << "the piece restarts paused";
  EXPECT_EQ(log_text(w), "------\r\n");
  EXPECT_EQ(dlgtrwin_button_image(DLGTRACE_PAUSE), DLGTRACE_IMAGE_PROCEED);
}

TEST_F(DlgtrwinTest, TheWindowHidesWithoutIconsAndShowsTheCurrentIcon) {
  const WindowId w = open();
  ASSERT_NE(w, 0u);
  dlgtrace_update_visibility();
  EXPECT_FALSE(pwin_is_visible(w)) << "the root has no child";
  add_icon("Greeting");
  // Both the visibility and the current icon are worked out again by a refresh, so the test
  // requests one and runs it after each change to the piece or the start icon.
  debugger_request_refresh(1);
  debugger_refresh_if_requested();
  EXPECT_TRUE(pwin_is_visible(w));
  EXPECT_STREQ(dlgtrwin_current_text(), "Greeting") << "the root's first child, without a start icon";
  char shown[64] = "";
  dlg_get_item_text(w, DLGTRACE_CURRENT, shown, sizeof shown);
  EXPECT_STREQ(shown, "Greeting");
  debugger_set_start_icon(add_icon("Second"));
  debugger_request_refresh(1);
  debugger_refresh_if_requested();
  EXPECT_STREQ(dlgtrwin_current_text(), "Second");
}

// The current-icon field as it shows, row by row from its top-left corner.
std::vector<ColorRef> dlgtrwin_test_field(WindowId window) {
  const WindowId field = pwin_get_item(window, DLGTRACE_CURRENT);
  PRect r{};
  pwin_get_client_rect(field, &r);
  std::vector<ColorRef> pixels;
  for (int32_t y = r.top; y < r.bottom; ++y) {
    // Pixels are stored by rows, so the one at x, y stands at y times the width plus x; the field
    // test below indexes them that way.
    for (int32_t x = r.left; x < r.right; ++x) pixels.push_back(shellwin::pixel(field, x, y));
  }
  return pixels;
}

// The field draws the current icon's picture beside its title in a grey
// frame, and the end symbol once the piece has ended; it follows the icon
// and the end as they change.
TEST_F(DlgtrwinTest, TheCurrentIconFieldShowsTheIconsPictureAndTitle) {
  struct Case {
    int32_t type;
    const char* title;
  };
  // The first four share a title, so only the picture can tell them apart. The last has the first
  // one's type, so there only the title differs.
  const Case cases[] = {{NODE_DISPLAY, "Shown"}, {NODE_INTERACTION, "Shown"}, {NODE_CALC, "Shown"},
                        {NODE_DECISION, "Shown"}, {NODE_DISPLAY, "Another title"}};
  std::vector<NodeId> icons;
  for (const Case& c : cases) icons.push_back(add_icon(c.title, c.type));
  const WindowId w = open();
  ASSERT_NE(w, 0u);
  const WindowId field = pwin_get_item(w, DLGTRACE_CURRENT);
  PRect r{};
  pwin_get_client_rect(field, &r);
  ASSERT_GT(r.bottom, 8);
  std::set<std::vector<ColorRef>> seen;
  for (size_t i = 0; i < icons.size(); ++i) {
    SCOPED_TRACE(i);
    debugger_set_start_icon(icons[i]);
    debugger_request_refresh(1);
    winmain_idle();
    // The idle pass updates the field and the pump then handles the waiting messages, so that the
    // pixels read below are the new ones.
    pwin_pump();
    EXPECT_STREQ(dlgtrwin_current_text(), cases[i].title);
    EXPECT_EQ(shellwin::pixel(field, 0, 0), 0xB7B7B7u) << "the grey frame";
    EXPECT_EQ(shellwin::pixel(field, r.right - 1, r.bottom - 1), 0xB7B7B7u);
    const std::vector<ColorRef> shown = dlgtrwin_test_field(w);
    // A pixel just within the frame serves as the background colour. What differs from it in
    // columns 1 to 23 counts as picture, with the frame's own rows left out.
    const ColorRef inside = shellwin::pixel(field, 1, 1);
    int32_t marked = 0;  // pixels of the picture at the field's left
    for (int32_t y = 1; y < r.bottom - 1; ++y) {
      for (int32_t x = 1; x < 24; ++x) marked += shown[static_cast<size_t>(y * r.right + x)] != inside ? 1 : 0;
    }
    EXPECT_GT(marked, 20) << "the icon's picture";
    EXPECT_TRUE(seen.insert(shown).second) << "each type's picture and each title look their own";
  }
  // The start icon is still the last one of the list, so "End" shows that the ended state takes
  // precedence over it.
  exkernel_set_current(icons[0], EXKERNEL_END);
  debugger_request_refresh(1);
  winmain_idle();
  pwin_pump();
  EXPECT_STREQ(dlgtrwin_current_text(), "End");
  EXPECT_TRUE(seen.insert(dlgtrwin_test_field(w)).second) << "the end symbol";
}

}  // namespace
