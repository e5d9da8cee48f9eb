// The window registry and window placement helpers.
#include "shell/wnd.h"

#include <algorithm>
#include <vector>

#include "core/utils.h"
#include "platform/pwin.h"
#include "shell/mainwnd.h"

namespace {

// The tool bar does not exist yet, so no window is placed under it.
constexpr int32_t kToolbarShown = 0;
// On the new shell a move can be overridden by the shell's own placement;
// it is repeated until it holds, a few times at most.
constexpr int kMoveAttempts = 5;

// Searched from the front, so when several entries match, wnd_find and wnd_find_kind answer the
// one registered earliest.
std::vector<WindowEntry> g_entries;

// The pointer leads into the vector and lasts only until an entry is added or erased, so callers
// use it at once.
WindowEntry* find(WindowId window) {
  auto it = std::find_if(g_entries.begin(), g_entries.end(),
                         [window](const WindowEntry& e) { return e.window == window; });
  return it == g_entries.end() ? nullptr : &*it;
}

}  // namespace

void wnd_register(WindowId window, int16_t kind, int32_t value) {
  // Zero is the "none" answer of the searches, so an entry for it could not be told from a failed
  // search.
  if (window == 0) return;
  // Overwriting in place keeps the entry's position, and with it the registration order, and
  // prevents a second entry for the window.
  if (WindowEntry* entry = find(window)) {
    *entry = {value, kind, window, kToolbarShown};
    return;
  }
  g_entries.push_back({value, kind, window, kToolbarShown});
}

void wnd_unregister(WindowId window) {
  std::erase_if(g_entries, [window](const WindowEntry& e) { return e.window == window; });
}

int32_t wnd_get_value(WindowId window) {
  const WindowEntry* entry = find(window);
  // A registered window may hold the value 0 as well, so this answer alone does not prove that the
  // window is unregistered.
  return entry ? entry->value : 0;
}

int16_t wnd_get_kind(WindowId window) {
  const WindowEntry* entry = find(window);
  return entry ? entry->kind : 0;
}

WindowId wnd_find(int16_t kind, int32_t value) {
  auto it = std::find_if(g_entries.begin(), g_entries.end(),
                         [&](const WindowEntry& e) { return e.kind == kind && e.value == value; });
  return it == g_entries.end() ? 0 : it->window;
}

void wnd_move(WindowId window, int32_t x, int32_t y) {
  PRect rect;
  int attempts = utils_is_new_shell() ? kMoveAttempts : 1;
  // The rectangle is read again on each pass, so the window keeps its current size; a failed read
  // ends the attempts.
  for (int i = 0; i < attempts && pwin_get_rect(window, &rect); ++i) {
    // The first pass sets the position unconditionally; later passes stop once the previous move
    // is seen to have held.
    if (i > 0 && rect.left == x && rect.top == y) break;
    pwin_set_pos(window, x, y, rect.right - rect.left, rect.bottom - rect.top);
  }
}

WindowId wnd_find_kind(int16_t kind) {
  auto it = std::find_if(g_entries.begin(), g_entries.end(), [&](const WindowEntry& e) { return e.kind == kind; });
  return it == g_entries.end() ? 0 : it->window;
}

void wnd_destroy(WindowId window) {
  // The entry goes first, so a search made while the window is being destroyed no longer finds it.
  wnd_unregister(window);
  pwin_destroy(window);
}

void wnd_get_work_area(PRect* rect) {
  WindowId main = main_get_window();
  if (main && pwin_get_client_rect(main, rect)) return;
  PPoint screen = pwin_screen_size();
  *rect = {0, 0, screen.x, screen.y};
}

void wnd_keep_rect_in_work_area(PRect* rect) {
  PRect area;
  wnd_get_work_area(&area);
  // The shifts are 64-bit because the difference of two 32-bit coordinates can overflow 32 bits.
  int64_t dx = 0;
  int64_t dy = 0;
  if (rect->right > area.right) dx = static_cast<int64_t>(area.right) - rect->right;
  // Tested after the right edge so that the left one wins. In an area from 0 to 800, a rectangle
  // 700..900 gets dx -100 and becomes 600..800; for 0..1000 the -200 found first is replaced by 0,
  // and it stays at the left edge.
  if (static_cast<int64_t>(rect->left) + dx < area.left) dx = static_cast<int64_t>(area.left) - rect->left;
  if (rect->bottom > area.bottom) dy = static_cast<int64_t>(area.bottom) - rect->bottom;
  if (static_cast<int64_t>(rect->top) + dy < area.top) dy = static_cast<int64_t>(area.top) - rect->top;
  // A shifted edge outside the 32-bit range is held at its limit instead of wrapping to the other
  // sign.
  auto moved = [](int32_t v, int64_t d) {
    return static_cast<int32_t>(std::clamp<int64_t>(v + d, INT32_MIN, INT32_MAX));
  };
  *rect = {moved(rect->left, dx), moved(rect->top, dy), moved(rect->right, dx), moved(rect->bottom, dy)};
}

void wnd_rect_for_client(uint32_t style, int32_t /*menu*/, const PRect& client, PRect* out) {
  *out = pwin_rect_for_client(client, style, (style & PWIN_STYLE_CHILD) == 0);
}

void wnd_set_small_icon(WindowId window, int32_t icon) { pwin_set_icon(window, icon); }

bool wnd_is_main_maximized() {
  WindowId main = main_get_window();
  return main && pwin_is_maximized(main);
}

void wnd_place_behind(WindowId window, WindowId in_front) { pwin_place_after(window, in_front); }

int32_t wnd_default_proc(WindowId, uint32_t, uint32_t, int32_t, int32_t* result) {
  if (result) *result = 0;
  return 0;
}
