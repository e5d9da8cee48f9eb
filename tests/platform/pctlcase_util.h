// A fixture for the control classes' tests: controls made in a parent that
// records what they tell it (MSG_COMMAND, the scroll messages and the
// owner-draw requests), the built-in test face for exact text metrics, and
// the mouse and keys driven through pinput. shellwin::save_png writes what
// the screen shows of a window for a person to look at.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/pbrush.h"
#include "platform/pclock.h"
#include "platform/pctl.h"
#include "platform/pinput.h"
#include "platform/ppal.h"
#include "platform/ptext.h"
#include "platform/pwin.h"
#include "tests/platform/pwintest_util.h"
#include "tests/shell/shellwin_util.h"

namespace pctlcase {

// The test face at ppem 10: every character 5 pixels wide (a box of 4
// columns and an empty one), 10 rows of box above the baseline, a cell 12
// rows high.
constexpr int32_t kCharWidth = 5;
constexpr int32_t kCellHeight = 12;

constexpr const char* kParentClass = "PctlCaseParent";

// What the parent heard: MSG_COMMAND, MSG_HSCROLL, MSG_VSCROLL or
// MSG_DRAWITEM (with a copy of the block, which lives only while sent).
struct Heard {
  uint32_t message;
  uint32_t wparam;
  int32_t lparam;
  PCtlDrawItem draw;
};

inline std::vector<Heard>& heard() {
  static std::vector<Heard> list;
  return list;
}

// When set, the parent moves a scroll bar's position as its codes ask (a
// line is 1, a page is the bar's page), as a scrolling window would.
inline bool& follow_scroll() {
  static bool on = false;
  return on;
}

inline void follow(WindowId bar, uint32_t wparam) {
  PCtlScrollInfo info{PCTL_SIF_ALL, 0, 0, 0, 0, 0};
  int32_t param = pctl_scroll_info_param(&info);
  pwin_send(bar, PCTL_SBM_GETSCROLLINFO, 0, param);
  pctl_release_param(param);
  int32_t pos = info.pos;
  switch (wparam & 0xFFFF) {
    case PCTL_SB_LINEUP: pos -= 1; break;
    case PCTL_SB_LINEDOWN: pos += 1; break;
    case PCTL_SB_PAGEUP: pos -= static_cast<int32_t>(info.page); break;
    case PCTL_SB_PAGEDOWN: pos += static_cast<int32_t>(info.page); break;
    case PCTL_SB_THUMBPOSITION: pos = static_cast<int16_t>(wparam >> 16); break;
    case PCTL_SB_TOP: pos = info.min; break;
    case PCTL_SB_BOTTOM: pos = info.max; break;
    default: return;
  }
  pwin_send(bar, PCTL_SBM_SETPOS, static_cast<uint32_t>(pos), 1);
}

inline int32_t parent_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  switch (message) {
    case MSG_COMMAND:
    case MSG_HSCROLL:
    case MSG_VSCROLL:
      heard().push_back({message, wparam, lparam, {}});
      if (message != MSG_COMMAND && follow_scroll()) follow(static_cast<WindowId>(lparam), wparam);
      return 0;
    case MSG_DRAWITEM: {
      const PCtlDrawItem* block = pctl_draw_item_block(lparam);
      heard().push_back({message, wparam, lparam, block ? *block : PCtlDrawItem{}});
      return 1;
    }
    default:
      return pwin_default_proc(window, message, wparam, lparam);
  }
}

class ControlTest : public pwintest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    pctl_register_classes();
    heard().clear();
    follow_scroll() = false;
    if (!pwin_class_exists(kParentClass)) {
      pwin_register_class(
          {kParentClass, parent_proc, 0, 0, pbrush_create_solid(ppal_get_sys_color(PCTL_COLOR_FACE)), 0});
    }
    PgdiFont description{};
    description.height = -10;
    std::strncpy(description.face, PTEXT_TEST_FACE, sizeof description.face - 1);
    font_ = ptext_create_font(description);
    parent_ = make(kParentClass, {100, 100, 500, 400}, 0, PWIN_STYLE_POPUP);
    pwin_activate(parent_);
  }
  void TearDown() override {
    WindowTest::TearDown();
    pgdi_delete_object(font_);
    follow_scroll() = false;
  }

  // A control in the parent, in the test face.
  WindowId control(const char* class_name, uint32_t style, PRect rect, int32_t id = 7, const char* text = "") {
    WindowId w = pwin_create({class_name, text, rect, parent_, id, style, true});
    pwin_send(w, MSG_SETFONT, font_, 0);
    pwin_pump();
    return w;
  }

  void key(int vk) {
    pinput_key(vk, true);
    pwin_pump();
    pinput_key(vk, false);
    pwin_pump();
  }
  // Presses are kept apart in time, so that no two make a double click.
  void mouse(WindowId w, int32_t x, int32_t y, bool down) {
    if (down) pclock_advance(1000);
    pinput_mouse_button(VK_LBUTTON, down, pwin_client_to_screen(w, {x, y}));
    pwin_pump();
  }
  void click(WindowId w, int32_t x, int32_t y) {
    mouse(w, x, y, true);
    mouse(w, x, y, false);
  }
  void move(WindowId w, int32_t x, int32_t y) {
    pinput_mouse_move(pwin_client_to_screen(w, {x, y}));
    pwin_pump();
  }
  // Moves the frozen clock on and lets the timers that came due run.
  static void wait(uint32_t ms) {
    pclock_advance(ms);
    pwin_pump();
  }

  // The notices (MSG_COMMAND) the parent heard from the control, in order.
  static std::vector<uint32_t> notices(WindowId w) {
    std::vector<uint32_t> out;
    for (const Heard& h : heard()) {
      if (h.message == MSG_COMMAND && h.lparam == static_cast<int32_t>(w)) out.push_back(h.wparam >> 16);
    }
    return out;
  }

  static ColorRef pixel(WindowId w, int32_t x, int32_t y) { return shellwin::pixel(w, x, y); }

  GdiId font_ = 0;
  WindowId parent_ = 0;
};

}  // namespace pctlcase
