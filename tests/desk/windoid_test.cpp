// Windoids: hiding and showing them, their procedure, and the frame they
// draw themselves on the old shell.
#include "desk/windoid.h"

#include <gtest/gtest.h>

#include <vector>

#include "graphics/fontstk.h"
#include "platform/pclock.h"
#include "platform/pinput.h"
#include "platform/posver.h"
#include "platform/ppal.h"
#include "platform/pwin.h"
#include "tests/shell/shellwin_util.h"

namespace {

TEST(WindoidTest, ShowAllActsOnWindoidsOnlyAndKeepsTheirMarks) {
  WindowId tools = pwin_create({"windoid", "Tools", {}, 0, 0, 0, true});
  WindowId trace = pwin_create({"windoid", "Trace", {}, 0, 0, 0, true});
  WindowId map = pwin_create({"map", "Map", {}, 0, 0, 0, true});
  // The "Windoid" property is what marks a window as a windoid. It is set by hand here because
  // these windows do not run the windoids' own procedure, which sets it at creation in the fixture
  // below. The map gets no mark and serves as the control.
  pwin_set_prop(tools, "Windoid", 1);
  pwin_set_prop(trace, "Windoid", 1);
  EXPECT_TRUE(windoid_is_windoid(tools));
  EXPECT_FALSE(windoid_is_windoid(map));

  windoid_show(trace, 0);  // hidden on purpose
  int32_t value = 0;
  EXPECT_TRUE(pwin_get_prop(trace, "Hidden", &value));
  EXPECT_FALSE(pwin_is_visible(trace));

  // Hiding them all leaves no "Hidden" mark on tools, unlike the single hide of trace above. The
  // mark is what tells a windoid hidden on purpose from one hidden along with the rest.
  windoid_show_all(0);
  EXPECT_FALSE(pwin_is_visible(tools));
  EXPECT_TRUE(pwin_is_visible(map));
  EXPECT_FALSE(pwin_get_prop(tools, "Hidden", &value));

  windoid_show_all(1);
  EXPECT_TRUE(pwin_is_visible(tools));
  EXPECT_TRUE(pwin_get_prop(trace, "Hidden", &value)) << "the mark stays for the activation to honour";

  windoid_show(trace, 1);
  EXPECT_TRUE(pwin_is_visible(trace));
  EXPECT_FALSE(pwin_get_prop(trace, "Hidden", &value));
  for (WindowId w : {tools, trace, map}) pwin_destroy(w);
}

// Windoids of a registered class whose procedure is the windoids' own, with
// the system commands they get noted.
class WindoidProcTest : public testing::Test {
 protected:
  // System commands are recorded and swallowed, so a close request can be counted while the window
  // stays alive for the test to destroy. Every other message goes to the real procedure.
  static int32_t proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
    if (message == MSG_SYSCOMMAND) {
      commands().push_back(wparam);
      return 0;
    }
    return windoid_window_proc(window, message, wparam, lparam);
  }
  // The list is static because the window procedure has no fixture instance to reach. It outlives
  // a test, hence the clearing in SetUp.
  static std::vector<uint32_t>& commands() {
    static std::vector<uint32_t> list;
    return list;
  }
  void SetUp() override {
    commands().clear();
    // The class registration can outlast a single test, so it is made only when the class is not
    // there yet.
    if (!pwin_class_exists(kClass)) {
      PWinClass c{};
      c.name = kClass;
      c.proc = proc;
      ASSERT_TRUE(pwin_register_class(c));
    }
    main_ = pwin_create({"WindoidTestMain", "main", {0, 0, 800, 600}, 0, 0, PWIN_STYLE_CAPTION, true});
  }
  // The order matters at the end: the caption height is worked out from the shell version and the
  // metrics, so it is refreshed only after both have been put back.
  void TearDown() override {
    pwin_destroy(main_);
    posver_set(nullptr);
    pwin_set_nc_metrics(nullptr);
    // The caption height is kept until asked again: the next test's shell
    // and metrics are the host's.
    windoid_refresh_caption_height();
    pclock_unfreeze();
  }
  // Makes a visible popup owned by the main window, 200 by 150 pixels unless told otherwise. The
  // caller destroys it.
  WindowId windoid(uint32_t style, const PRect& rect = {100, 100, 300, 250}) {
    PWinCreate create{kClass, "Lines", rect, 0, 0, PWIN_STYLE_POPUP | style, true, main_};
    return pwin_create(create);
  }
  // Old shell: Windows NT 3.51.
  void old_shell() {
    // Static, so the pointer handed to posver_set stays valid after this method returns. The
    // refresh that follows is needed because a caption height kept from the new shell would
    // otherwise still be used.
    static const PosVersion nt351{true, POSVER_NT, 3, 51, 0x00003303u};
    posver_set(&nt351);
    windoid_refresh_caption_height();
  }
  static constexpr const char* kClass = "WindoidTestClass";
  WindowId main_ = 0;
};

TEST_F(WindoidProcTest, AWindoidHiddenByTheProgramStaysHiddenWhenTheProgramIsActivated) {
  const WindowId hidden = windoid(PWIN_STYLE_BORDER);
  const WindowId shown = windoid(PWIN_STYLE_BORDER);
  int32_t value = 0;
  ASSERT_TRUE(windoid_is_windoid(hidden)) << "marked at its creation";
  EXPECT_TRUE(pwin_get_prop(hidden, "Active", &value));
  EXPECT_EQ(value, 1);

  windoid_show(hidden, 0);
  // The activation messages are sent by hand to each windoid. Both end up hidden, but only the one
  // hidden through windoid_show carries the mark, and the next activation goes by that.
  for (WindowId w : {hidden, shown}) pwin_send(w, MSG_ACTIVATEAPP, 0, 0);  // the program is left
  EXPECT_FALSE(pwin_is_visible(shown));
  EXPECT_FALSE(pwin_is_visible(hidden));
  EXPECT_FALSE(pwin_get_prop(shown, "Hidden", &value)) << "hidden by the deactivation, not on purpose";
  for (WindowId w : {hidden, shown}) pwin_send(w, MSG_ACTIVATEAPP, 1, 0);  // and activated again
  EXPECT_TRUE(pwin_is_visible(shown));
  EXPECT_FALSE(pwin_is_visible(hidden));

  // Its owner minimised, a windoid stays hidden too.
  pwin_send(shown, MSG_ACTIVATEAPP, 0, 0);
  pwin_minimize(main_);
  pwin_send(shown, MSG_ACTIVATEAPP, 1, 0);
  EXPECT_FALSE(pwin_is_visible(shown));
  pwin_restore(main_);

  windoid_show(hidden, 1);
  EXPECT_TRUE(pwin_is_visible(hidden));
  EXPECT_FALSE(pwin_get_prop(hidden, "Hidden", &value));
  pwin_destroy(hidden);
  // The properties go with the window, so a lookup on the destroyed windoid has to fail.
  EXPECT_FALSE(pwin_get_prop(hidden, "Windoid", &value));
}

TEST_F(WindoidProcTest, ActivatingTheCaptionOnlyStoresItsState) {
  for (bool old : {false, true}) {
    SCOPED_TRACE(old ? "old shell" : "new shell");
    if (old) old_shell();
    const WindowId w = windoid(PWIN_STYLE_BORDER);
    // Starting from -1 keeps an unset value from passing as either state. The message returns 1
    // for both activation and deactivation, on either shell.
    int32_t value = -1;
    EXPECT_EQ(pwin_send(w, MSG_NCACTIVATE, 0, 0), 1);
    ASSERT_TRUE(pwin_get_prop(w, "Active", &value));
    EXPECT_EQ(value, 0);
    EXPECT_EQ(pwin_send(w, MSG_NCACTIVATE, 1, 0), 1);
    pwin_get_prop(w, "Active", &value);
    EXPECT_EQ(value, 1);
    pwin_destroy(w);
  }
}

TEST_F(WindoidProcTest, TheMainWindowKeepsItsActiveCaptionForAWindoid) {
  const WindowId w = windoid(PWIN_STYLE_BORDER);
  const WindowId other = pwin_create({"WindoidTestOther", "other", {0, 0, 50, 50}, 0, 0, PWIN_STYLE_CAPTION, true});
  // The call is handled only when the main window is losing its activation (wparam 0) and the
  // window gaining it is a windoid. An activation, an ordinary window and no window at all are
  // left to the normal handling, and then the result is not looked at.
  struct Case {
    uint32_t wparam;
    WindowId to;
    int32_t handled;
  } cases[] = {{0, w, 1}, {1, w, 0}, {0, other, 0}, {0, 0, 0}};
  for (const Case& c : cases) {
    int32_t result = -1;
    EXPECT_EQ(windoid_keep_main_active(main_, c.wparam, static_cast<int32_t>(c.to), &result), c.handled);
    if (c.handled) {
      EXPECT_EQ(result, 1);
    }
  }
  pwin_destroy(other);
}

TEST_F(WindoidProcTest, CaptionAndBordersFollowTheShell) {
  // The new shell takes the caption height from the system metrics. The old one derives it from
  // the height of font 1 plus one pixel, with single-pixel borders all round.
  EXPECT_EQ(windoid_get_caption_height(), pwin_get_nc_metrics().small_caption_height);
  EXPECT_EQ(windoid_get_side_border(), 3);
  EXPECT_EQ(windoid_get_bottom_border(), 4);
  old_shell();
  EXPECT_EQ(windoid_get_caption_height(), fontstk_height(1) + 1);
  EXPECT_EQ(windoid_get_side_border(), 1);
  EXPECT_EQ(windoid_get_bottom_border(), 1);
}

TEST_F(WindoidProcTest, OnTheNewShellAWindoidShownAgainFollowsTheCaptionHeight) {
  const WindowId w = windoid(PWIN_STYLE_BORDER);
  windoid_show(w, 1);
  PRect before{};
  pwin_get_rect(w, &before);
  PWinNcMetrics m = pwin_get_nc_metrics();
  // The height grows by 5 while the windoid exists. The refresh makes the new value known, and
  // showing the windoid again makes the window 5 pixels taller and stores the new caption height
  // in its "Height" property.
  m.small_caption_height += 5;
  pwin_set_nc_metrics(&m);
  windoid_refresh_caption_height();
  windoid_show(w, 0);
  windoid_show(w, 1);
  PRect after{};
  pwin_get_rect(w, &after);
  EXPECT_EQ(after.bottom - after.top, before.bottom - before.top + 5);
  int32_t height = 0;
  ASSERT_TRUE(pwin_get_prop(w, "Height", &height));
  EXPECT_EQ(height, m.small_caption_height);
  pwin_set_nc_metrics(nullptr);
  windoid_refresh_caption_height();
}

TEST_F(WindoidProcTest, OnTheOldShellAWindoidLaysOutItsOwnFrame) {
  old_shell();
  const int32_t c = windoid_get_caption_height();
  const int32_t f = PWIN_FRAME_SIZING;
  const WindowId thick = windoid(PWIN_STYLE_THICKFRAME);
  const WindowId thin = windoid(PWIN_STYLE_BORDER);
  PRect rect{100, 100, 300, 250};
  // The call takes the window rectangle and turns it into the client rectangle in place, which is
  // why rect is set again before the second call. In both styles the caption takes c - 1 rows
  // below the frame: the thick top is f + c - 1, the thin one 1 + c - 1 = c.
  pwin_send_calc_size(thick, &rect);
  EXPECT_EQ(rect.left, 100 + f);
  EXPECT_EQ(rect.top, 100 + f + c - 1);
  EXPECT_EQ(rect.right, 300 - f);
  EXPECT_EQ(rect.bottom, 250 - f);
  rect = {100, 100, 300, 250};
  pwin_send_calc_size(thin, &rect);
  EXPECT_EQ(rect.left, 101);
  EXPECT_EQ(rect.top, 100 + c);
  EXPECT_EQ(rect.right, 299);
  EXPECT_EQ(rect.bottom, 249);

  // Hit tests; corners reach the frame plus the caption height less 2.
  const int32_t k = f + c - 2;
  // Right and bottom edges are exclusive, so the last pixels inside are x 299 and y 249. With a k
  // of 20, x 100 to 119 on the top edge would hit the left corner and x 280 to 299 the right one;
  // the cases sit on both sides of each such limit.
  struct Case {
    WindowId window;
    int32_t x, y;
    int32_t hit;
  } cases[] = {
      {thick, 100, 100, PWIN_HIT_TOPLEFT},
      {thick, 100 + k - 1, 100, PWIN_HIT_TOPLEFT},
      {thick, 100 + k, 100, PWIN_HIT_TOP},
      {thick, 299 - k, 101, PWIN_HIT_TOP},
      {thick, 300 - k, 101, PWIN_HIT_TOPRIGHT},
      {thick, 100, 100 + k - 1, PWIN_HIT_TOPLEFT},
      {thick, 100, 100 + k, PWIN_HIT_LEFT},
      {thick, 299, 180, PWIN_HIT_RIGHT},
      {thick, 299, 249 - k + 1, PWIN_HIT_BOTTOMRIGHT},
      {thick, 200, 249, PWIN_HIT_BOTTOM},
      {thick, 100, 249, PWIN_HIT_BOTTOMLEFT},
      {thick, 150, 100 + f, PWIN_HIT_CAPTION},
      {thick, 150, 100 + f + c - 2, PWIN_HIT_CAPTION},
      {thick, 150, 100 + f + c - 1, PWIN_HIT_CLIENT},
      {thick, 50, 50, PWIN_HIT_CLIENT},  // outside
      {thin, 100, 180, PWIN_HIT_BORDER},
      {thin, 299, 180, PWIN_HIT_BORDER},
      {thin, 200, 249, PWIN_HIT_BORDER},
      {thin, 200, 101, PWIN_HIT_CAPTION},
      {thin, 200, 200, PWIN_HIT_CLIENT},
  };
  for (const Case& t : cases) {
    EXPECT_EQ(pwin_send(t.window, MSG_NCHITTEST, 0, pmsg_pack_point(t.x, t.y)), t.hit)
        << (t.window == thick ? "thick " : "thin ") << t.x << ", " << t.y;
  }
  pwin_destroy(thick);
  pwin_destroy(thin);
}

TEST_F(WindoidProcTest, OnTheOldShellTheCloseBoxClosesWhenReleasedOverIt) {
  old_shell();
  // With the clock frozen, both tick readings below are equal, so the scripted release comes
  // exactly 20 ms after the scripted move.
  pclock_freeze(1000);
  const int32_t c = windoid_get_caption_height();
  struct Case {
    const char* name;
    PPoint release;
    bool closes;
  } cases[] = {
      {"released over the box", {103, 102}, true},
      {"released away from it", {200, 200}, false},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    commands().clear();
    const WindowId w = windoid(PWIN_STYLE_BORDER);
    // The middle of the close box: past the one-pixel frame, then half of the box's side of c - 2.
    // A caption height of 16 would give 100 + 1 + 7 = 108 for both coordinates.
    const PPoint box{100 + 1 + (c - 2) / 2, 100 + 1 + (c - 2) / 2};
    // The hit test reports the box as plain caption, so telling a press on the box from one
    // elsewhere in the caption is left to the handling of the press.
    ASSERT_EQ(pwin_send(w, MSG_NCHITTEST, 0, pmsg_pack_point(box.x, box.y)), PWIN_HIT_CAPTION);
    pinput_mouse_move(box);
    pinput_mouse_button(VK_LBUTTON, true, box);
    // The move and the release are queued before the pump runs, so they are there to end the
    // tracking that the press begins.
    pinput_script_move(pclock_tick_ms() + 20, t.release);
    pinput_script_button(pclock_tick_ms() + 40, VK_LBUTTON, false, t.release);
    pwin_pump();
    // The mouse capture has to be given up on both outcomes, whether or not a close command was
    // sent.
    EXPECT_EQ(pwin_get_capture(), 0u);
    EXPECT_EQ(commands().size(), t.closes ? 1u : 0u);
    if (!commands().empty()) {
      EXPECT_EQ(commands()[0], PWIN_SC_CLOSE);
    }
    pinput_script_clear();
    pwin_destroy(w);
  }
}

TEST_F(WindoidProcTest, OnTheOldShellAWindoidDrawsItsCaptionCloseBoxAndShortenedTitle) {
  old_shell();
  const int32_t c = windoid_get_caption_height();
  // Only 60 pixels wide, so that the title cannot fit and has to be shortened.
  const WindowId w = windoid(PWIN_STYLE_BORDER, {100, 100, 160, 200});
  pwin_set_text(w, "A title far too wide for this caption");
  pwin_send(w, MSG_NCACTIVATE, 1, 0);
  pwin_send(w, MSG_NCPAINT, 0, 0);
  const GdiId screen = pgdi_screen_bitmap();
  // Takes window coordinates; the window's corner lies at (100, 100) on the screen bitmap.
  auto at = [&](int32_t x, int32_t y) { return pbmp_get_color(screen, 100 + x, 100 + y); };
  EXPECT_EQ(at(0, 50), ppal_get_sys_color(6)) << "the one-pixel frame";
  EXPECT_EQ(at(57, c / 2), ppal_get_sys_color(2)) << "the active caption at the far right";
  // The close box at the left with its bar in the middle, in the button
  // text colour.
  const int32_t middle = 1 + (c - 2) / 2;
  EXPECT_EQ(at(middle, middle), ppal_get_sys_color(18));
  // The shortened title lies inside the caption, none of it below.
  int32_t text_in_caption = 0;
  int32_t text_below = 0;
  for (int32_t y = 0; y < 100; ++y) {
    // Starts at c to skip the close box and stops at 58 to leave out the frame column. The rows
    // run over the whole window height, so title text spilling under the caption would be counted.
    for (int32_t x = c; x < 59; ++x) {
      if (at(x, y) == ppal_get_sys_color(9)) ++(y < c ? text_in_caption : text_below);
    }
  }
  EXPECT_GT(text_in_caption, 0);
  EXPECT_EQ(text_below, 0);
  // MSG_NCACTIVATE only stores the state, so the caption changes colour on screen only with the
  // MSG_NCPAINT after it.
  pwin_send(w, MSG_NCACTIVATE, 0, 0);
  pwin_send(w, MSG_NCPAINT, 0, 0);
  EXPECT_EQ(at(57, c / 2), ppal_get_sys_color(3)) << "inactive";
  // Made active again so that the saved picture shows the active caption. No expectation rests on
  // that picture.
  pwin_send(w, MSG_NCACTIVATE, 1, 0);
  pwin_send(w, MSG_NCPAINT, 0, 0);
  shellwin::save_png(w, "korvana_windoid_old_shell.png");
  pwin_destroy(w);
}

}  // namespace
