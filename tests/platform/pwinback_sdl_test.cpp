// The desktop back end on an X server of the test's own: a present shows
// exactly the damaged rectangle, the person's keys arrive as Windows key
// values and typed text as Windows-1252 characters, the clipboard's text is
// shared with the desktop both ways, a message box waits for a real click
// on its button, and resizing the window resizes the virtual screen.
#include "platform/pwinback_sdl.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/pclip.h"
#include "platform/pgdi.h"
#include "platform/pinput.h"
#include "platform/pmem.h"
#include "platform/pmodal.h"
#include "platform/ppaint.h"
#include "platform/ppal.h"
#include "platform/ptimer.h"
#include "platform/pwinback.h"
#include "tests/platform/pwintest_util.h"
#include "tests/shell/xdesk_util.h"

namespace {

class PwinbackSdlTest : public pwintest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // Under the desktop back end timers run on the real clock.
    pclock_unfreeze();
    screen_before_ = pwin_screen_size();
    if (const char* display = std::getenv("DISPLAY")) display_before_ = display;
    std::string why;
    if (!server_.start(&why)) GTEST_SKIP() << "no X server for the desktop back end: " << why;
    setenv("DISPLAY", server_.display().c_str(), 1);
    std::string error;
    ASSERT_TRUE(pwinback_sdl_open("x11", &error)) << error;
    ASSERT_TRUE(xdesk::wait_until([this] { return (window_ = xdesk::window_of_pid(display(), getpid())) != 0; }, 10000))
        << "the SDL window never showed";
    settle();
  }
  void TearDown() override {
    pwinback_sdl_close();
    pclip_reset();
    if (display_before_.empty()) {
      unsetenv("DISPLAY");
    } else {
      setenv("DISPLAY", display_before_.c_str(), 1);
    }
    server_.stop();
    pwin_set_screen_size(&screen_before_);
    pgdi_resize_screen();
    WindowTest::TearDown();
  }

  const std::string& display() const { return server_.display(); }

  // Takes what the host has waiting and dispatches it, until condition
  // holds (at most timeout_ms); whether it did.
  static bool pump_until(const std::function<bool()>& condition, int timeout_ms = 5000) {
    return xdesk::wait_until(
        [&] {
          pwinback_current().wait(5);
          pwin_pump();
          return condition();
        },
        timeout_ms, 1);
  }
  // Lets the window's first events (mapping, exposure, focus) pass.
  static void settle() {
    pump_until([] { return false; }, 200);
    pwinback_sdl_flush();
  }

  int xdotool(const std::vector<std::string>& args) { return xdesk::xdotool(display(), args); }

  xdesk::Image window_pixels() {
    xdesk::Image image;
    std::string error;
    EXPECT_TRUE(xdesk::read_window(display(), window_, &image, &error)) << error;
    return image;
  }

  static xdesk::Image screen_pixels() {
    const PgdiBitmap* screen = pgdi_bitmap(pgdi_screen_bitmap());
    xdesk::Image image;
    image.width = screen->width;
    image.height = screen->height;
    image.pixels = screen->pixels;
    return image;
  }

  // Gives the SDL window the X input focus, and a window of ours the
  // program's focus.
  void focus(WindowId window) {
    pwin_set_focus(window);
    ASSERT_EQ(xdotool({"mousemove", "--window", std::to_string(window_), "200", "200"}), 0);
    ASSERT_EQ(xdotool({"windowfocus", "--sync", std::to_string(window_)}), 0);
    settle();
  }

  xdesk::XServer server_;
  uint64_t window_ = 0;
  PPoint screen_before_{};
  std::string display_before_;
};

TEST_F(PwinbackSdlTest, APresentShowsExactlyTheDamagedRectangle) {
  PgdiBitmap* screen = pgdi_bitmap(pgdi_screen_bitmap());
  ASSERT_NE(screen, nullptr);
  ASSERT_EQ(screen->bits, 32);
  const int32_t width = screen->width;
  const int32_t height = screen->height;
  // A picture in which every pixel differs from its neighbours, so that a
  // rectangle shown one pixel off would show.
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      screen->pixels[static_cast<size_t>(y) * width + x] = static_cast<uint32_t>((x * 7) & 0xFF) << 16 |
                                                           static_cast<uint32_t>((y * 5) & 0xFF) << 8 |
                                                           static_cast<uint32_t>((x + y) & 0xFF);
    }
  }
  pwinback_current().present({0, 0, width, height});
  pwinback_sdl_flush();
  const xdesk::Image before = window_pixels();
  ASSERT_EQ(before.width, width);
  ASSERT_EQ(before.height, height);
  ASSERT_EQ(before, screen_pixels()) << "the whole screen, presented, is the window's picture";

  // Two places change; only the first is presented.
  const PRect shown{101, 53, 317, 290};
  const PRect hidden{500, 400, 620, 470};
  for (const PRect& r : {shown, hidden}) {
    for (int32_t y = r.top; y < r.bottom; ++y) {
      for (int32_t x = r.left; x < r.right; ++x) screen->pixels[static_cast<size_t>(y) * width + x] ^= 0x00A05A3C;
    }
  }
  pwinback_current().present(shown);
  pwinback_sdl_flush();
  const xdesk::Image after = window_pixels();
  ASSERT_EQ(after.width, width);
  ASSERT_EQ(after.height, height);
  const xdesk::Image now = screen_pixels();
  int32_t wrong = 0;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const bool inside = x >= shown.left && x < shown.right && y >= shown.top && y < shown.bottom;
      const uint32_t expected = inside ? now.at(x, y) : before.at(x, y);
      if (after.at(x, y) != expected && ++wrong <= 5) {
        ADD_FAILURE() << "pixel " << x << "," << y << (inside ? " (damaged)" : " (not damaged)") << " is " << std::hex
                      << after.at(x, y) << ", not " << expected;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

struct PsdlKeyCase {
  const char* keysym;  // xdotool's name of the key
  uint32_t vk;
  uint32_t message;
};

TEST_F(PwinbackSdlTest, KeysArriveAsWindowsKeyValues) {
  std::vector<PsdlKeyCase> cases = {
      {"a", 'A', MSG_KEYDOWN},          {"m", 'M', MSG_KEYDOWN},
      {"z", 'Z', MSG_KEYDOWN},          {"0", '0', MSG_KEYDOWN},
      {"5", '5', MSG_KEYDOWN},          {"9", '9', MSG_KEYDOWN},
      {"Left", VK_LEFT, MSG_KEYDOWN},   {"Up", VK_UP, MSG_KEYDOWN},
      {"Right", VK_RIGHT, MSG_KEYDOWN}, {"Down", VK_DOWN, MSG_KEYDOWN},
      {"Home", VK_HOME, MSG_KEYDOWN},   {"End", VK_END, MSG_KEYDOWN},
      {"Prior", VK_PRIOR, MSG_KEYDOWN}, {"Next", VK_NEXT, MSG_KEYDOWN},
      {"Insert", VK_INSERT, MSG_KEYDOWN}, {"Delete", VK_DELETE, MSG_KEYDOWN},
      {"KP_Add", VK_ADD, MSG_KEYDOWN},  {"KP_Subtract", VK_SUBTRACT, MSG_KEYDOWN},
      {"Shift_L", VK_SHIFT, MSG_KEYDOWN}, {"Control_L", VK_CONTROL, MSG_KEYDOWN},
      {"Escape", VK_ESCAPE, MSG_KEYDOWN}, {"Alt_L", VK_MENU, MSG_SYSKEYDOWN},
  };
  // F10 is a system key, as Alt is.
  static const char* const kFunctionKeys[] = {"F1", "F2", "F3", "F4",  "F5",  "F6",
                                              "F7", "F8", "F9", "F10", "F11", "F12"};
  for (uint32_t n = 0; n < 12; ++n) {
    cases.push_back({kFunctionKeys[n], VK_F1 + n, n == 9 ? MSG_SYSKEYDOWN : MSG_KEYDOWN});
  }
  const WindowId w = make(pwintest::kClass, {10, 10, 300, 200}, 0, PWIN_STYLE_POPUP);
  ASSERT_NO_FATAL_FAILURE(focus(w));
  pwintest::watched() = {MSG_KEYDOWN, MSG_SYSKEYDOWN};
  for (const PsdlKeyCase& c : cases) {
    pwintest::seen().clear();
    ASSERT_EQ(xdotool({"key", c.keysym}), 0) << c.keysym;
    pump_until([] { return !pwintest::seen().empty(); });
    ASSERT_EQ(pwintest::seen().size(), 1u) << c.keysym;
    const pwintest::Seen& got = pwintest::seen()[0];
    EXPECT_EQ(got.window, w) << c.keysym;
    EXPECT_EQ(got.message, c.message) << c.keysym;
    EXPECT_EQ(got.wparam, c.vk) << c.keysym;
  }
}

TEST_F(PwinbackSdlTest, TypedTextArrivesAsOneWindows1252Character) {
  const WindowId w = make(pwintest::kClass, {10, 10, 300, 200}, 0, PWIN_STYLE_POPUP);
  ASSERT_NO_FATAL_FAILURE(focus(w));
  pwintest::watched() = {MSG_CHAR};
  // A character the keyboard map lacks is typed on a key that xdotool maps
  // to it for the moment and maps back after: the host's events are taken
  // while it types (slowly), so that the key is read while it still means
  // the character.
  xdesk::Child typer;
  std::string error;
  ASSERT_TRUE(typer.start({"xdotool", "type", "--delay", "400", "\xC3\xA9"},
                          {{"DISPLAY", display()}, {"LC_ALL", "C.UTF-8"}}, "", &error))
      << error;
  pump_until([&typer] { return !typer.running(); }, 10000);
  EXPECT_EQ(typer.wait_exit(0), 0);
  // Anything more would come at once; let it.
  pump_until([] { return false; }, 300);
  ASSERT_EQ(pwintest::seen().size(), 1u);
  EXPECT_EQ(pwintest::seen()[0].window, w);
  EXPECT_EQ(pwintest::seen()[0].wparam, 0xE9u);
}

// A block holding the text and its terminating NUL.
MemHandle psdl_text_block(const std::string& text) {
  const MemHandle block = pmem_alloc(text.size() + 1, 0);
  std::memcpy(pmem_address(block), text.c_str(), text.size() + 1);
  return block;
}

TEST_F(PwinbackSdlTest, ClipboardTextIsSharedWithTheDesktopBothWays) {
  const uint32_t mine = pclip_register_format("Korvana Test Icons");
  ASSERT_NE(mine, 0u);
  const std::string ours = "Caf\xE9 au lait";
  ASSERT_TRUE(pclip_open(0));
  ASSERT_TRUE(pclip_empty());
  ASSERT_TRUE(pclip_set_data(PCLIP_TEXT, psdl_text_block(ours)));
  ASSERT_TRUE(pclip_set_data(mine, psdl_text_block("private")));
  ASSERT_TRUE(pclip_close());
  std::string on_desktop;
  ASSERT_TRUE(pwinback_current().get_clipboard_text(&on_desktop));
  EXPECT_EQ(on_desktop, ours);
  ASSERT_TRUE(pclip_open(0));
  EXPECT_TRUE(pclip_has_format(mine)) << "our own formats stay while the desktop holds our text";
  ASSERT_TRUE(pclip_close());

  // Another program puts its text there.
  const std::string theirs = "na\xEFve r\xE9sum\xE9";
  ASSERT_TRUE(pwinback_current().put_clipboard_text(theirs));
  ASSERT_TRUE(pclip_open(0));
  const uint32_t block = pclip_get_data(PCLIP_TEXT);
  ASSERT_NE(block, 0u);
  EXPECT_STREQ(static_cast<const char*>(pmem_address(block)), theirs.c_str());
  EXPECT_FALSE(pclip_has_format(mine)) << "the other program owns the clipboard now";
  EXPECT_EQ(pclip_count_formats(), 1u);
  ASSERT_TRUE(pclip_close());
}

// The message box's wait: each timer tick during its modal loop; on the
// third, the click on "No" is started as a program of its own.
struct PsdlClickState {
  std::string display;
  uint64_t sdl_window = 0;
  WindowId owner = 0;
  int32_t ticks = 0;
  bool clicked = false;
  xdesk::Child clicker;
};
PsdlClickState* g_psdl_click = nullptr;

void psdl_click_no(WindowId, uint32_t, uint32_t, uint32_t) {
  PsdlClickState& s = *g_psdl_click;
  if (s.clicked || ++s.ticks < 3) return;
  WindowId box = 0;
  for (WindowId top : pwin_top_level_windows()) {
    if (top != s.owner && pwin_is_visible(top) && pwin_get_item(top, PMB_IDNO)) box = top;
  }
  if (!box) return;
  PRect r{};
  ASSERT_TRUE(pwin_get_screen_rect(pwin_get_item(box, PMB_IDNO), &r));
  std::string error;
  s.clicked = s.clicker.start({"xdotool", "mousemove", "--window", std::to_string(s.sdl_window),
                               std::to_string((r.left + r.right) / 2), std::to_string((r.top + r.bottom) / 2),
                               "click", "1"},
                              {{"DISPLAY", s.display}}, "", &error);
  ASSERT_TRUE(s.clicked) << error;
}

TEST_F(PwinbackSdlTest, AMessageBoxWaitsUntilItsButtonIsClicked) {
  const WindowId owner = make(pwintest::kClass, {0, 0, 400, 300}, 0, PWIN_STYLE_POPUP);
  auto state = std::make_unique<PsdlClickState>();
  state->display = display();
  state->sdl_window = window_;
  state->owner = owner;
  g_psdl_click = state.get();
  const uint32_t timer = ptimer_set(0, 0, 100, psdl_click_no);
  ASSERT_NE(timer, 0u);
  const auto asked = std::chrono::steady_clock::now();
  const int32_t answer = pmodal_message_box(owner, "Save?", "Korvana", PMB_YESNO);
  const auto waited = std::chrono::steady_clock::now() - asked;
  ptimer_kill(0, timer);
  g_psdl_click = nullptr;
  EXPECT_EQ(answer, PMB_IDNO);
  EXPECT_TRUE(state->clicked) << "the box answered before anyone clicked";
  EXPECT_GE(state->ticks, 3);
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count(), 250);
  EXPECT_EQ(state->clicker.wait_exit(10000), 0);
}

TEST_F(PwinbackSdlTest, ResizingTheWindowResizesTheScreenAndTellsTopLevelWindows) {
  pwintest::watched() = {MSG_DISPLAYCHANGE};
  const WindowId a = make(pwintest::kClass, {0, 0, 100, 100}, 0, PWIN_STYLE_POPUP);
  const WindowId b = make(pwintest::kClass, {50, 50, 200, 200}, 0, PWIN_STYLE_POPUP);
  ASSERT_EQ(xdotool({"windowsize", std::to_string(window_), "800", "600"}), 0);
  EXPECT_TRUE(pump_until([] { return pwintest::seen().size() >= 2; }));
  EXPECT_EQ(pwin_screen_size().x, 800);
  EXPECT_EQ(pwin_screen_size().y, 600);
  const PgdiBitmap* screen = pgdi_bitmap(pgdi_screen_bitmap());
  EXPECT_EQ(screen->width, 800);
  EXPECT_EQ(screen->height, 600);
  std::vector<WindowId> told = pwintest::seen_windows(MSG_DISPLAYCHANGE);
  std::sort(told.begin(), told.end());
  std::vector<WindowId> made{a, b};
  std::sort(made.begin(), made.end());
  EXPECT_EQ(told, made);
  for (const pwintest::Seen& s : pwintest::seen()) {
    EXPECT_EQ(s.wparam, 32u);
    EXPECT_EQ(s.lparam, pmsg_pack_point(800, 600));
  }
  // The window shows the new screen whole.
  ppaint_invalidate_tree(a);
  pwin_pump();
  pwinback_sdl_flush();
  const xdesk::Image shown = window_pixels();
  EXPECT_EQ(shown.width, 800);
  EXPECT_EQ(shown.height, 600);
  EXPECT_EQ(shown, screen_pixels());
}

TEST_F(PwinbackSdlTest, APersonDragsAWindowByItsCaptionAndItIsDrawnWhereItGoes) {
  const WindowId below = make(pwintest::kRedClass, {0, 0, 600, 450}, 0, PWIN_STYLE_POPUP);
  const WindowId w = make(pwintest::kClass, {100, 100, 300, 250}, 0,
                          PWIN_STYLE_CAPTION | PWIN_STYLE_SYSMENU | PWIN_STYLE_THICKFRAME, true, below);
  pwin_activate(w);
  focus(w);
  pwin_pump();
  // Pressed on the caption, dragged by (60, 50) and let go, as a program
  // of its own while the drag's loop runs here.
  xdesk::Child dragger;
  std::string error;
  const std::string window = std::to_string(window_);
  ASSERT_TRUE(dragger.start({"xdotool", "mousemove", "--window", window, "140", "110", "sleep", "0.2", "mousedown",
                             "1", "sleep", "0.2", "mousemove", "--window", window, "170", "135", "sleep", "0.2",
                             "mousemove", "--window", window, "200", "160", "sleep", "0.2", "mouseup", "1"},
                            {{"DISPLAY", display()}}, "", &error))
      << error;
  EXPECT_TRUE(pump_until([&] {
    PRect r{};
    pwin_get_rect(w, &r);
    return r.left == 160 && r.top == 150 && pwin_get_capture() == 0 && !pinput_key_down(VK_LBUTTON);
  }, 10000));
  EXPECT_EQ(dragger.wait_exit(10000), 0);
  pwin_pump();
  pwinback_sdl_flush();
  const xdesk::Image shown = window_pixels();
  EXPECT_EQ(shown, screen_pixels()) << "the host window shows the screen as it is";
  const uint32_t caption = ppal_get_sys_color(2);
  const auto rgb = [](ColorRef c) { return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu); };
  EXPECT_EQ(shown.at(160 + 40, 150 + 10), rgb(caption)) << "the caption where the window went";
  EXPECT_EQ(shown.at(100 + 20, 100 + 10), rgb(pwintest::kRed)) << "what it uncovered is drawn again";
}

}  // namespace
