// The about box and the splash: the layout resource at its limits, the
// splash's seconds on the frozen clock, keys and clicks, the credits that a
// mouse move does not stop, the picture for few colours, and a golden
// picture of the about box.
#include "shell/about.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "graphics/fontstk.h"
#include "platform/pclock.h"
#include "platform/pdc.h"
#include "platform/pgdi.h"
#include "platform/pinput.h"
#include "platform/pmodal.h"
#include "platform/pres.h"
#include "platform/psound.h"
#include "platform/ptext.h"
#include "platform/pwin.h"
#include "platform/pwinback.h"
#include "tests/graphics/golden_util.h"
#include "tests/platform/pwintest_util.h"
#include "tests/shell/shellwin_util.h"

namespace {

std::vector<uint8_t> about_resource() {
  size_t size = 0;
  const uint8_t* bytes = pres_find_resource(ABOUT_LAYOUT_TYPE, ABOUT_LAYOUT_ID, &size);
  return bytes ? std::vector<uint8_t>(bytes, bytes + size) : std::vector<uint8_t>();
}

TEST(AboutLayout, TheHeaderIsThirtyEightBytesAndTheCreditsEndAtAnEmptyLine) {
  const std::vector<uint8_t> resource = about_resource();
  ASSERT_GT(resource.size(), ABOUT_LAYOUT_HEADER);
  AboutLayout layout{};
  ASSERT_TRUE(about_parse_layout(resource.data(), resource.size(), &layout));
  EXPECT_EQ(layout.width, 340);
  EXPECT_EQ(layout.height, 200);
  EXPECT_EQ(layout.splash_seconds, 4);
  EXPECT_EQ(layout.credits.left, 12);
  EXPECT_EQ(layout.credits.bottom, 188);
  ASSERT_FALSE(layout.lines.empty());
  EXPECT_EQ(layout.lines.front(), " Korvana") << "a heading starts with a space";
  for (const char* library :
       {"SDL2", "FreeType", "Fontconfig", "libpng", "libffi", "libelf", "GoogleTest", "libavcodec"}) {
    EXPECT_NE(std::find(layout.lines.begin(), layout.lines.end(), library), layout.lines.end()) << library;
  }
  struct Case {
    size_t length;
    bool read;
    size_t lines;
  };
  const Case cases[] = {{0, false, 0}, {1, false, 0}, {37, false, 0}, {38, true, 0}, {39, true, 1}, {47, true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    AboutLayout l{};
    EXPECT_EQ(about_parse_layout(resource.data(), c.length, &l), c.read);
    if (c.read) {
      EXPECT_EQ(l.lines.size(), c.lines) << "a line cut by the end is taken as far as it goes";
    }
  }
  EXPECT_FALSE(about_parse_layout(nullptr, 100, &layout));
}

// A person at a desktop, as the poll of the queue gives input: a key, a
// click or a move at the given poll, counted from the start of the run.
struct AboutInput {
  int32_t poll;
  uint32_t kind;  // MSG_KEYDOWN, MSG_LBUTTONDOWN or MSG_MOUSEMOVE
};
std::vector<AboutInput> g_about_input;
int32_t g_about_polls = 0;
int32_t g_about_steps_at_move = -1;
PPoint g_about_inside{};
bool about_poll() {
  ++g_about_polls;
  while (!g_about_input.empty() && g_about_input.front().poll <= g_about_polls) {
    switch (g_about_input.front().kind) {
      case MSG_KEYDOWN:
        pinput_key(VK_SPACE, true);
        pinput_key(VK_SPACE, false);
        break;
      case MSG_LBUTTONDOWN:
        pinput_mouse_button(VK_LBUTTON, true, g_about_inside);
        pinput_mouse_button(VK_LBUTTON, false, g_about_inside);
        break;
      default:
        g_about_steps_at_move = about_scroll_steps();
        pinput_mouse_move({g_about_inside.x + 5, g_about_inside.y + 3});
        break;
    }
    g_about_input.erase(g_about_input.begin());
  }
  return false;
}
// Presents made while the credits scroll: each step must reach the host as
// it is drawn, and the credits' place on the screen must be among them.
int32_t g_about_scroll_presents = 0;
PRect g_about_credits_on_screen{};
int32_t g_about_presents_over_credits = 0;
void about_present(const PRect& area) {
  if (about_scroll_steps() == 0) return;
  ++g_about_scroll_presents;
  const PRect& c = g_about_credits_on_screen;
  if (area.left <= c.left && area.top <= c.top && area.right >= c.right && area.bottom >= c.bottom) {
    ++g_about_presents_over_credits;
  }
}
void about_cursor(int32_t, bool) {}
bool about_wait_host(uint32_t) { return false; }
constexpr PWinBackend kAboutDesktop = {"desktop", about_poll, about_present, about_cursor, about_wait_host};

class AboutTest : public pwintest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    fontstk_set_face(PTEXT_TEST_FACE);
    layout_ = about_resource();
    g_about_input.clear();
    g_about_polls = 0;
    g_about_steps_at_move = -1;
    g_about_scroll_presents = 0;
    g_about_presents_over_credits = 0;
    const PPoint screen = pwin_screen_size();
    g_about_inside = {screen.x / 2, screen.y / 2};
  }
  void TearDown() override {
    pwinback_set(nullptr);
    about_set_layout(nullptr, 0);
    fontstk_set_face(nullptr);
    pgdi_set_screen_depth(32);
    WindowTest::TearDown();
  }
  // Runs the box with the desktop's input; the milliseconds it stayed.
  uint32_t run(int32_t mode) {
    pwinback_set(&kAboutDesktop);
    const uint32_t start = pclock_tick_ms();
    about_show(mode);
    pwinback_set(nullptr);
    return pclock_tick_ms() - start;
  }
  void use_seconds(int16_t seconds) {
    layout_[32] = static_cast<uint8_t>(seconds & 0xFF);
    layout_[33] = static_cast<uint8_t>(seconds >> 8);
    about_set_layout(layout_.data(), layout_.size());
  }

  std::vector<uint8_t> layout_;
};

TEST_F(AboutTest, TheSplashClosesAtTheFirstThreeSecondCheckAfterItsSeconds) {
  struct Case {
    int16_t seconds;
    uint32_t stayed;
  };
  const Case cases[] = {{0, 3000}, {3, 3000}, {4, 6000}, {6, 6000}, {7, 9000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    use_seconds(c.seconds);
    EXPECT_EQ(run(ABOUT_MODE_SPLASH), c.stayed);
  }
}

TEST_F(AboutTest, AKeyOrAClickClosesTheSplashAtOnce) {
  for (uint32_t kind : {MSG_KEYDOWN, MSG_LBUTTONDOWN}) {
    SCOPED_TRACE(kind);
    g_about_polls = 0;
    g_about_input = {{1, kind}};
    EXPECT_EQ(run(ABOUT_MODE_SPLASH), 0u);
    EXPECT_TRUE(g_about_input.empty());
  }
}

TEST_F(AboutTest, InTheAboutBoxAMouseMoveDoesNotStopTheCreditsAndAClickDoes) {
  g_about_input = {{10, MSG_MOUSEMOVE}, {40, MSG_LBUTTONDOWN}};
  const uint32_t stayed = run(ABOUT_MODE_ABOUT);
  EXPECT_TRUE(g_about_input.empty());
  ASSERT_GE(g_about_steps_at_move, 0) << "the credits were scrolling when the mouse moved";
  EXPECT_GT(about_scroll_steps(), g_about_steps_at_move + 10) << "the move did not stop them";
  EXPECT_EQ(stayed, ABOUT_TIMER_MS + static_cast<uint32_t>(about_scroll_steps()) * ABOUT_SCROLL_STEP_MS)
      << "one step every 50 ms from the first timer";
}

TEST_F(AboutTest, EachStepOfTheCreditsIsShownOnTheHostAsItIsDrawn) {
  // The box is centred on the screen; the credits rectangle of the layout
  // lies in its client area, inside a dialog frame.
  AboutLayout layout{};
  ASSERT_TRUE(about_parse_layout(layout_.data(), layout_.size(), &layout));
  const PPoint screen = pwin_screen_size();
  const int32_t left = (screen.x - layout.width) / 2;
  const int32_t top = (screen.y - layout.height) / 2;
  g_about_credits_on_screen = {left + layout.credits.left, top + layout.credits.top, left + layout.credits.right,
                               top + layout.credits.bottom};
  for (const int32_t click_at : {40, 90}) {
    SCOPED_TRACE(click_at);
    g_about_polls = 0;
    g_about_scroll_presents = 0;
    g_about_presents_over_credits = 0;
    g_about_input = {{click_at, MSG_LBUTTONDOWN}};
    run(ABOUT_MODE_ABOUT);
    ASSERT_GT(about_scroll_steps(), 10);
    EXPECT_GE(g_about_scroll_presents, about_scroll_steps()) << "a step was drawn but not shown";
    EXPECT_GE(g_about_presents_over_credits, about_scroll_steps());
  }
}

TEST_F(AboutTest, ALayoutShorterThanItsHeaderBeepsAndShowsNoBox) {
  for (size_t length : {size_t{0}, size_t{20}, ABOUT_LAYOUT_HEADER - 1}) {
    SCOPED_TRACE(length);
    about_set_layout(layout_.data(), length);
    const uint32_t beeps = psound_beep_count();
    const size_t asked = pmodal_question_count();
    about_show(ABOUT_MODE_ABOUT);
    EXPECT_EQ(psound_beep_count(), beeps + 1);
    EXPECT_EQ(pmodal_question_count(), asked);
  }
}

TEST_F(AboutTest, EveryCreditLineFitsTheCreditsRectangle) {
  AboutLayout layout{};
  ASSERT_TRUE(about_parse_layout(layout_.data(), layout_.size(), &layout));
  ASSERT_FALSE(layout.lines.empty());
  const int32_t width = layout.credits.right - layout.credits.left;
  const GdiId dc = pdc_create_memory(0);
  // The program's own faces and the tests' face: headings in font 9, names
  // in font 10.
  for (const char* face : {static_cast<const char*>(nullptr), PTEXT_TEST_FACE}) {
    fontstk_set_face(face);
    for (const std::string& line : layout.lines) {
      const int32_t font = line[0] == ' ' ? 9 : 10;
      EXPECT_LE(fontstk_text_width(dc, font, line.c_str(), -1), width) << (face ? face : "program") << ": " << line;
    }
  }
  pdc_delete(dc);
}

// The picture's panel: light grey in picture 2, white in picture 4.
TEST_F(AboutTest, PictureFourIsUsedBelowEightBitsPerPixel) {
  struct Case {
    int32_t depth;
    ColorRef panel;
  };
  const Case cases[] = {{32, 0x00C0C0C0}, {8, 0x00C0C0C0}, {4, 0x00FFFFFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    pgdi_set_screen_depth(c.depth);
    const WindowId box = about_open_window(ABOUT_MODE_SPLASH);
    ASSERT_NE(box, 0u);
    pwin_show(box, true);
    pwin_pump();
    // The 96 x 96 picture centred in the area from (214, 0) to the client's
    // corner (340, 200): its panel starts 4 pixels inside it.
    const int32_t left = 214 + (340 - 214 - 96) / 2;
    const int32_t top = (200 - 96) / 2;
    EXPECT_EQ(shellwin::pixel(box, left + 6, top + 6), c.panel);
    pwin_destroy(box);
  }
}

TEST_F(AboutTest, TheAboutBoxLooksAsItsGoldenPicture) {
  const WindowId box = about_open_window(ABOUT_MODE_ABOUT);
  ASSERT_NE(box, 0u);
  pwin_show(box, true);
  pwin_pump();
  const GdiId picture = shellwin::capture(box);
  const std::string skip = goldentest::check(picture, "about_box.png", "about_box_faces.txt", {PTEXT_TEST_FACE});
  pgdi_delete_object(picture);
  pwin_destroy(box);
  if (!skip.empty()) GTEST_SKIP() << skip;
}

}  // namespace
