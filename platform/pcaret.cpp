// The caret.
#include "platform/pcaret.h"

#include <algorithm>

#include "platform/pblt.h"
#include "platform/ppaint.h"
#include "platform/pwin.h"

namespace {

struct Caret {
  WindowId window = 0;
  PRect rect{0, 0, 0, 0};
  int32_t width = 0;  // as made: the rectangle loses some at the i32 limits
  int32_t height = 0;
  int32_t hides = 0;
  // A count, so that nested passes keep the caret off until the last one ends.
  int32_t drawing = 0;  // paint or scroll passes of its window under way
  bool on_screen = false;
};
Caret g_caret;

void invert() {
  GdiId dc = ppaint_get_dc(g_caret.window);
  if (!dc) return;
  const PRect& r = g_caret.rect;
  pblt_patblt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, PBLT_DSTINVERT);
  ppaint_release_dc(g_caret.window, dc);
}

void take_off() {
  if (!g_caret.on_screen) return;
  invert();
  g_caret.on_screen = false;
}

void put_back() {
  // The on_screen test matters most: inverting a second time would erase the caret.
  if (g_caret.on_screen || g_caret.window == 0 || g_caret.hides > 0 || g_caret.drawing > 0) return;
  invert();
  g_caret.on_screen = true;
}

int32_t at_least_one(int32_t v) { return std::max(v, 1); }

// x + size held at the i32 limit.
int32_t end_of(int32_t start, int32_t size) {
  // Summed in 64 bits so that it cannot overflow: start INT32_MAX - 1 with size 3 ends at
  // INT32_MAX, leaving one pixel.
  return static_cast<int32_t>(std::min<int64_t>(int64_t{start} + size, INT32_MAX));
}

}  // namespace

bool pcaret_create(WindowId window, int32_t width, int32_t height) {
  pcaret_destroy();
  if (!pwin_is_window(window)) return false;
  g_caret.window = window;
  g_caret.width = at_least_one(width);
  g_caret.height = at_least_one(height);
  g_caret.rect = {0, 0, g_caret.width, g_caret.height};
  g_caret.hides = 1;
  return true;
}

void pcaret_destroy() {
  // Comes before the reset, since inverting back needs the old window and rectangle.
  take_off();
  g_caret = {};
}

bool pcaret_set_pos(int32_t x, int32_t y) {
  if (g_caret.window == 0) return false;
  take_off();
  // Built from the size as made, so a caret cut short at the limit regains its full size when
  // moved back.
  g_caret.rect = {x, y, end_of(x, g_caret.width), end_of(y, g_caret.height)};
  put_back();
  return true;
}

bool pcaret_hide() {
  if (g_caret.window == 0) return false;
  take_off();
  ++g_caret.hides;
  return true;
}

bool pcaret_show() {
  if (g_caret.window == 0) return false;
  // Surplus shows are not saved up: at 0 the count stays, and the next hide still hides.
  if (g_caret.hides > 0) --g_caret.hides;
  put_back();
  return true;
}

PCaretState pcaret_state() { return {g_caret.window, g_caret.rect, g_caret.hides, g_caret.on_screen}; }

void pcaret_begin_drawing(WindowId window) {
  if (window == 0 || window != g_caret.window) return;
  take_off();
  ++g_caret.drawing;
}

void pcaret_end_drawing(WindowId window) {
  // A caret made during a pass starts with a count of 0, so that pass's end must not take it
  // below.
  if (window == 0 || window != g_caret.window || g_caret.drawing == 0) return;
  --g_caret.drawing;
  put_back();
}

void pcaret_forget_window(WindowId window) {
  // Resets without inverting back, as the window is going away with its pixels.
  if (window != 0 && window == g_caret.window) g_caret = {};
}
