// A fixture for the list and combo box tests: a parent window that records
// what its controls tell it (commands and the owner-draw messages), the
// test face (every character 5 pixels wide, a cell 12 high) as the
// controls' font, and the person's mouse and keys.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pbrush.h"
#include "platform/pclock.h"
#include "platform/pctl.h"
#include "platform/pdc.h"
#include "platform/pgdi.h"
#include "platform/pinput.h"
#include "platform/ppal.h"
#include "platform/ptext.h"
#include "platform/pwin.h"
#include "tests/platform/pwintest_util.h"

namespace pctltest {

constexpr const char* kParentClass = "PctlListTestParent";
constexpr int32_t kCharWidth = 5;
constexpr int32_t kCellHeight = 12;

struct Heard {
  uint32_t message;
  uint32_t wparam;
  int32_t lparam;
  PCtlDrawItem draw;  // MSG_DRAWITEM
  PCtlDeleteItem deleted;  // MSG_DELETEITEM
};

inline std::vector<Heard>& heard() {
  static std::vector<Heard> list;
  return list;
}
// What the parent answers MSG_MEASUREITEM with (0: leaves the block alone).
inline int32_t& measured_height() {
  static int32_t height = 0;
  return height;
}

inline int32_t parent_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  switch (message) {
    case MSG_COMMAND:
      heard().push_back({message, wparam, lparam, {}, {}});
      return 0;
    case MSG_MEASUREITEM: {
      PCtlMeasureItem* m = pctl_measure_item_block(lparam);
      heard().push_back({message, wparam, lparam, {}, {}});
      if (m && measured_height() > 0) m->item_height = measured_height();
      return 1;
    }
    case MSG_DRAWITEM: {
      PCtlDrawItem* d = pctl_draw_item_block(lparam);
      if (d) heard().push_back({message, wparam, lparam, *d, {}});
      return 1;
    }
    case MSG_DELETEITEM: {
      PCtlDeleteItem* d = pctl_delete_item_block(lparam);
      if (d) heard().push_back({message, wparam, lparam, {}, *d});
      return 1;
    }
    default:
      return pwin_default_proc(window, message, wparam, lparam);
  }
}

class ListTest : public pwintest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    pctl_register_classes();
    heard().clear();
    measured_height() = 0;
    if (!pwin_class_exists(kParentClass)) {
      pwin_register_class({kParentClass, parent_proc, 0, 0, pbrush_create_solid(ppal_get_sys_color(15)), 0});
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
  }

  WindowId control(const char* class_name, uint32_t style, PRect rect, int32_t id = 7) {
    WindowId w = pwin_create({class_name, "", rect, parent_, id, style | PWIN_STYLE_CHILD, true});
    pwin_send(w, MSG_SETFONT, font_, 0);
    pwin_pump();
    heard().clear();
    return w;
  }

  static int32_t send_text(WindowId w, uint32_t message, uint32_t wparam, const char* text) {
    return pwin_send(w, message, wparam, pctl_text_param(text));
  }
  static std::string text_of(WindowId w, uint32_t message, int32_t i) {
    std::string out;
    const int32_t param = pctl_text_out_param(&out);
    pwin_send(w, message, static_cast<uint32_t>(i), param);
    pctl_release_param(param);
    return out;
  }

  // The notices the parent heard from the control, in order.
  static std::vector<uint32_t> notices(WindowId w) {
    std::vector<uint32_t> out;
    for (const Heard& h : heard()) {
      if (h.message == MSG_COMMAND && h.lparam == static_cast<int32_t>(w)) out.push_back(h.wparam >> 16);
    }
    return out;
  }
  static std::vector<Heard> heard_of(uint32_t message) {
    std::vector<Heard> out;
    for (const Heard& h : heard()) {
      if (h.message == message) out.push_back(h);
    }
    return out;
  }

  static void key(int vk, bool shift = false, bool ctrl = false) {
    if (shift) pinput_key(VK_SHIFT, true);
    if (ctrl) pinput_key(VK_CONTROL, true);
    pinput_key(vk, true);
    pwin_pump();
    pinput_key(vk, false);
    if (ctrl) pinput_key(VK_CONTROL, false);
    if (shift) pinput_key(VK_SHIFT, false);
    pwin_pump();
  }
  static void type(char c) {
    pinput_char(static_cast<uint8_t>(c));
    pwin_pump();
  }
  // A click kept apart in time from the last, so that no two make a double
  // click (double: right after the last).
  static void click(WindowId w, int32_t x, int32_t y, bool shift = false, bool ctrl = false, bool double_click = false) {
    pclock_advance(double_click ? 10 : 1000);
    if (shift) pinput_key(VK_SHIFT, true);
    if (ctrl) pinput_key(VK_CONTROL, true);
    const PPoint p = pwin_client_to_screen(w, {x, y});
    pinput_mouse_button(VK_LBUTTON, true, p);
    pwin_pump();
    pinput_mouse_button(VK_LBUTTON, false, p);
    if (ctrl) pinput_key(VK_CONTROL, false);
    if (shift) pinput_key(VK_SHIFT, false);
    pwin_pump();
  }
  static void move(WindowId w, int32_t x, int32_t y) {
    pinput_mouse_move(pwin_client_to_screen(w, {x, y}));
    pwin_pump();
  }
  static ColorRef pixel(WindowId w, int32_t x, int32_t y) {
    PPoint p = pwin_client_to_screen(w, {x, y});
    return pbmp_get_color(pgdi_screen_bitmap(), p.x, p.y);
  }
  // The window's area of the screen, written as a PNG for a person to look at.
  static void save_png(WindowId w, const std::string& path) {
    PRect rect{};
    pwin_get_screen_rect(w, &rect);
    const int32_t width = rect.right - rect.left;
    const int32_t height = rect.bottom - rect.top;
    GdiId picture = pbmp_create(width, height, 32);
    GdiId memory = pdc_create_memory(0);
    pdc_select_bitmap(memory, picture);
    GdiId screen = pdc_get_screen();
    pblt_bitblt(memory, 0, 0, width, height, screen, rect.left, rect.top, PBLT_SRCCOPY);
    pdc_delete(screen);
    pdc_delete(memory);
    EXPECT_TRUE(pbmp_save_png(picture, path)) << path;
    pgdi_delete_object(picture);
  }

  GdiId font_ = 0;
  WindowId parent_ = 0;
};

}  // namespace pctltest
