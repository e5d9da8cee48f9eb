// The window registry and window placement helpers.
#include "shell/wnd.h"

#include <algorithm>
#include <vector>

#include "core/utils.h"
#include "platform/pwin.h"

namespace {

// The tool bar does not exist yet, so no window is placed under it.
constexpr int32_t kToolbarShown = 0;
// On the new shell a move can be overridden by the shell's own placement;
// it is repeated until it holds, a few times at most.
constexpr int kMoveAttempts = 5;

std::vector<WindowEntry> g_entries;

WindowEntry* find(WindowId window) {
  auto it = std::find_if(g_entries.begin(), g_entries.end(),
                         [window](const WindowEntry& e) { return e.window == window; });
  return it == g_entries.end() ? nullptr : &*it;
}

}  // namespace

void wnd_register(WindowId window, int16_t kind, int32_t value) {
  if (window == 0) return;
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
  for (int i = 0; i < attempts && pwin_get_rect(window, &rect); ++i) {
    if (i > 0 && rect.left == x && rect.top == y) break;
    pwin_set_pos(window, x, y, rect.right - rect.left, rect.bottom - rect.top);
  }
}
