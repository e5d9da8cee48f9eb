// A fixture for window-system tests: a recording window class, a frozen
// tick clock, a fresh 32-bit screen, and every window made through it
// destroyed at the end.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/pbrush.h"
#include "platform/pclock.h"
#include "platform/pgdi.h"
#include "platform/pinput.h"
#include "platform/pmsg.h"
#include "platform/pwin.h"

namespace pwintest {

struct Seen {
  WindowId window;
  uint32_t message;
  uint32_t wparam;
  int32_t lparam;
};

inline std::vector<Seen>& seen() {
  static std::vector<Seen> list;
  return list;
}

// Messages the recording procedure keeps (others pass unrecorded, so the
// frame and cursor traffic does not clutter the tests).
inline std::vector<uint32_t>& watched() {
  static std::vector<uint32_t> list;
  return list;
}

inline int32_t recording_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  for (uint32_t m : watched()) {
    if (m == message) seen().push_back({window, message, wparam, lparam});
  }
  return pwin_default_proc(window, message, wparam, lparam);
}

inline std::vector<uint32_t> seen_messages() {
  std::vector<uint32_t> out;
  for (const Seen& s : seen()) out.push_back(s.message);
  return out;
}

inline std::vector<WindowId> seen_windows(uint32_t message) {
  std::vector<WindowId> out;
  for (const Seen& s : seen()) {
    if (s.message == message) out.push_back(s.window);
  }
  return out;
}

constexpr const char* kClass = "TestRecorder";
constexpr const char* kRedClass = "TestRed";  // erases with red
constexpr ColorRef kRed = 0x0000FF;

class WindowTest : public testing::Test {
 protected:
  void SetUp() override {
    pgdi_set_screen_depth(32);
    pclock_freeze(1000);
    pmsg_clear();
    pinput_release_all();
    pinput_script_clear();
    seen().clear();
    watched().clear();
    if (!pwin_class_exists(kClass)) pwin_register_class({kClass, recording_proc, PWIN_CLASS_DBLCLKS, 0, 0, 0});
    if (!pwin_class_exists(kRedClass)) {
      pwin_register_class({kRedClass, recording_proc, 0, PWIN_CURSOR_CROSS, pbrush_create_solid(kRed), 0});
    }
  }
  void TearDown() override {
    for (WindowId w : made_) pwin_destroy(w);
    pwin_release_capture();
    pmsg_clear();
    pinput_release_all();
    pinput_script_clear();
    pclock_unfreeze();
  }

  WindowId make(const char* class_name, PRect rect, WindowId parent = 0, uint32_t style = 0, bool visible = true,
                WindowId owner = 0) {
    WindowId w = pwin_create({class_name, "", rect, parent, 0, style, visible, owner});
    if (parent == 0) made_.push_back(w);
    return w;
  }

 private:
  std::vector<WindowId> made_;
};

}  // namespace pwintest
