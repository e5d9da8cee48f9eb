// The frame's mouse loops: dragging a window by its caption or a sizing
// border, and holding its close box. Both run while the left button is
// down, with the mouse capture, one pinput turn at a time.
#include <algorithm>

#include "platform/pinput.h"
#include "platform/pmsg.h"
#include "platform/pwin.h"

namespace {

// The most paint messages dispatched in one turn, so that a window that
// never validates cannot hold the loop.
constexpr int32_t kPwinncPaintsPerTurn = 1000;

enum class PwinncKey { kNone, kEnd, kCancel };

// Takes the drag's mouse messages and the keys out of the queue; Enter
// ends the drag, Escape cancels it.
PwinncKey pwinnc_drain_input() {
  PMessage m{};
  while (pmsg_peek(&m, 0, MSG_NCMOUSEFIRST, MSG_NCMOUSELAST, true)) {
  }
  while (pmsg_peek(&m, 0, MSG_MOUSEFIRST, MSG_MOUSELAST, true)) {
  }
  PwinncKey key = PwinncKey::kNone;
  while (pmsg_peek(&m, 0, MSG_KEYFIRST, MSG_KEYLAST, true)) {
    const bool down = m.message == MSG_KEYDOWN || m.message == MSG_SYSKEYDOWN;
    if (!down || key != PwinncKey::kNone) continue;
    if (m.wparam == static_cast<uint32_t>(VK_ESCAPE)) key = PwinncKey::kCancel;
    if (m.wparam == static_cast<uint32_t>(VK_RETURN)) key = PwinncKey::kEnd;
  }
  return key;
}

// Draws what waits to be drawn: the moved window and what it uncovered.
void pwinnc_paint() {
  PMessage m{};
  for (int32_t i = 0; i < kPwinncPaintsPerTurn && pwin_peek(&m, 0, MSG_PAINT, MSG_PAINT, true); ++i) {
    pwin_dispatch(m);
  }
}

// The rectangle the drag gives: moved by the pointer's travel, or the
// dragged edges moved by it with the size held within the limits (the
// opposite edges stay).
PRect pwinnc_dragged(const PRect& start, uint32_t command, int64_t dx, int64_t dy, const PWinMinMax& limits) {
  auto held = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  if ((command & 0xFFF0) == PWIN_SC_MOVE) {
    return {held(start.left + dx), held(start.top + dy), held(start.right + dx), held(start.bottom + dy)};
  }
  const uint32_t edge = command & 0xF;
  const bool left = edge == PWIN_SIZE_EDGE_LEFT || edge == PWIN_SIZE_EDGE_TOPLEFT || edge == PWIN_SIZE_EDGE_BOTTOMLEFT;
  const bool right =
      edge == PWIN_SIZE_EDGE_RIGHT || edge == PWIN_SIZE_EDGE_TOPRIGHT || edge == PWIN_SIZE_EDGE_BOTTOMRIGHT;
  const bool top = edge == PWIN_SIZE_EDGE_TOP || edge == PWIN_SIZE_EDGE_TOPLEFT || edge == PWIN_SIZE_EDGE_TOPRIGHT;
  const bool bottom =
      edge == PWIN_SIZE_EDGE_BOTTOM || edge == PWIN_SIZE_EDGE_BOTTOMLEFT || edge == PWIN_SIZE_EDGE_BOTTOMRIGHT;
  const int64_t width = int64_t{start.right} - start.left;
  const int64_t height = int64_t{start.bottom} - start.top;
  auto limit = [](int64_t size, int32_t least, int32_t most) {
    return std::clamp<int64_t>(size, std::min(least, most), most);
  };
  const int64_t new_width = limit(width + (right ? dx : left ? -dx : 0), limits.min_track.x, limits.max_track.x);
  const int64_t new_height = limit(height + (bottom ? dy : top ? -dy : 0), limits.min_track.y, limits.max_track.y);
  PRect out = start;
  if (left) {
    out.left = held(int64_t{start.right} - new_width);
  } else {
    out.right = held(int64_t{start.left} + new_width);
  }
  if (top) {
    out.top = held(int64_t{start.bottom} - new_height);
  } else {
    out.bottom = held(int64_t{start.top} + new_height);
  }
  return out;
}

void pwinnc_place(WindowId window, const PRect& r) {
  pwin_set_pos(window, r.left, r.top, static_cast<int32_t>(int64_t{r.right} - r.left),
               static_cast<int32_t>(int64_t{r.bottom} - r.top));
}

}  // namespace

void pwin_track_move(WindowId window, uint32_t command) {
  const uint32_t kind = command & 0xFFF0;
  if (!pwin_is_window(window) || (kind != PWIN_SC_MOVE && kind != PWIN_SC_SIZE)) return;
  // A press on the frame names its place in the low bits; from the
  // keyboard there is no drag to follow.
  const bool pressed = (command & 0xF) != 0;
  const bool held = pinput_key_down(VK_LBUTTON);
  if (!held && !pressed) return;
  // A size from the menu (no edge named) drags the bottom right corner.
  if (kind == PWIN_SC_SIZE && ((command & 0xF) == 0 || (command & 0xF) > PWIN_SIZE_EDGE_BOTTOMRIGHT)) {
    command = PWIN_SC_SIZE | PWIN_SIZE_EDGE_BOTTOMRIGHT;
  }
  PRect start{};
  pwin_get_rect(window, &start);
  PWinMinMax limits{};
  if (kind == PWIN_SC_SIZE && !pwin_get_track_limits(window, &limits)) return;
  const PPoint from = pressed ? pinput_press_point() : pinput_cursor_pos();
  if (!held) {
    // Let go before the press was handled: the drag is over, and the
    // window goes where it ended.
    const PPoint at = pinput_cursor_pos();
    pwinnc_place(window, pwinnc_dragged(start, command, int64_t{at.x} - from.x, int64_t{at.y} - from.y, limits));
    pwinnc_paint();
    return;
  }
  pwin_set_capture(window);
  bool cancelled = false;
  while (pwin_is_window(window)) {
    pinput_wait_turn();
    if (!pwin_is_window(window)) return;
    const PPoint at = pinput_cursor_pos();
    const PRect wanted =
        pwinnc_dragged(start, command, int64_t{at.x} - from.x, int64_t{at.y} - from.y, limits);
    PRect now{};
    pwin_get_rect(window, &now);
    if (now.left != wanted.left || now.top != wanted.top || now.right != wanted.right || now.bottom != wanted.bottom) {
      pwinnc_place(window, wanted);
    }
    const PwinncKey key = pwinnc_drain_input();
    if (key == PwinncKey::kCancel || pwin_get_capture() != window) {
      cancelled = true;
      break;
    }
    pwinnc_paint();
    if (key == PwinncKey::kEnd || !pinput_key_down(VK_LBUTTON)) break;
  }
  if (!pwin_is_window(window)) return;
  if (pwin_get_capture() == window) pwin_release_capture();
  if (cancelled) pwinnc_place(window, start);
  pwinnc_paint();
}

void pwin_track_close_box(WindowId window) {
  if (!pwin_is_window(window)) return;
  // A quick click may be let go before its press is dispatched: the
  // button is up already, and where the pointer is decides.
  pwin_set_capture(window);
  while (pwin_is_window(window) && pwin_get_capture() == window && pinput_key_down(VK_LBUTTON)) {
    pinput_wait_turn();
    if (pwinnc_drain_input() == PwinncKey::kCancel) break;
  }
  if (!pwin_is_window(window)) return;
  const bool held = pwin_get_capture() == window && !pinput_key_down(VK_LBUTTON);
  if (pwin_get_capture() == window) pwin_release_capture();
  // Let go over the box (the hit test asked as for any other point).
  const PPoint at = pinput_cursor_pos();
  if (!held || pwin_frame_hit_test(window, at) != PWIN_HIT_CLOSE || !pwin_close_box_enabled(window)) return;
  pwin_send(window, MSG_SYSCOMMAND, PWIN_SC_CLOSE, pmsg_pack_point(at.x, at.y));
}
