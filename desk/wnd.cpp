// The window registry, the active authoring window, the shared message
// handling of authoring windows and the window geometry helpers; see wnd.h.
#include "desk/wnd.h"

#include <algorithm>
#include <vector>

#include "core/utils.h"
#include "graphics/mainwin.h"
#include "platform/pcaret.h"
#include "platform/pinvariant.h"
#include "platform/pres.h"
#include "platform/pwin.h"
#include "desk/svchooks.h"
#include "desk/windoid.h"
#include "desk/wndpt.h"

namespace {

// The tool bar's defaults: there is none.
TbarId wnd_no_toolbar() { return 0; }
WindowId wnd_no_toolbar_window(TbarId) { return 0; }
int32_t wnd_toolbar_zero(TbarId) { return 0; }
void wnd_toolbar_nothing(TbarId) {}
void wnd_toolbar_allow_nothing(TbarId, int32_t) {}
constexpr WndToolBar kWndNoToolBar = {
    .current = wnd_no_toolbar,
    .get_window = wnd_no_toolbar_window,
    .is_shown = wnd_toolbar_zero,
    .get_height = wnd_toolbar_zero,
    .refresh_buttons = wnd_toolbar_nothing,
    .allow_show = wnd_toolbar_allow_nothing,
};
WndToolBar g_wnd_tool_bar = kWndNoToolBar;

// On the new shell a move can be overridden by the shell's own placement;
// it is repeated until it holds, a few times at most.
constexpr int kWndMoveAttempts = 5;
// How far into the work area a kept rectangle reaches at least.
constexpr int64_t kWndWorkAreaMargin = 6;
// How much of a dragged window's caption stays below the tool bar.
constexpr int32_t kWndCaptionBelowToolbar = 8;
// The system's menu-bar height is the window layer's menu metric (the
// layer draws no menu bars of its own, but measures frames with it).
int32_t wnd_menu_metric() { return pwin_get_nc_metrics().menu_height; }
// The main window's place at its creation: 2 pixels in from the screen's
// top-left corner, 4 narrower than the screen and 63 lower than it, which
// leaves room for the task bar; a screen under 400 pixels high gets it all.
constexpr int32_t kWndMainInset = 2;
constexpr int32_t kWndMainWidthLess = 4;
constexpr int32_t kWndMainHeightLess = 63;
constexpr int32_t kWndSmallScreenHeight = 400;
// The system menu of an authoring window: the item that follows "Switch To"
// on the system's own menus, and the Close item's text (Ctrl+F4 closes the
// active authoring window).
constexpr size_t kWndMenuTrailingItem = 7;
constexpr uint16_t kWndCloseText = 6885;

std::vector<WindowEntry> g_wnd_entries;
WindowId g_wnd_active = 0;
WindowId g_wnd_capture = 0;
// Nonzero while a system move, size, minimize, maximize or restore command
// of an authoring window runs.
int32_t g_wnd_system_command = 0;

int32_t wnd_clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

WindowEntry* wnd_entry_of(WindowId window) {
  auto it = std::find_if(g_wnd_entries.begin(), g_wnd_entries.end(),
                         [window](const WindowEntry& e) { return e.window == window; });
  return it == g_wnd_entries.end() ? nullptr : &*it;
}

TbarId wnd_toolbar() { return g_wnd_tool_bar.current(); }
WindowId wnd_toolbar_window() { return g_wnd_tool_bar.get_window(wnd_toolbar()); }
int32_t wnd_toolbar_height() {
  const TbarId toolbar = wnd_toolbar();
  return g_wnd_tool_bar.is_shown(toolbar) ? g_wnd_tool_bar.get_height(toolbar) : 0;
}

// After the list of windows changed: the tool bar's buttons and the menus
// follow what the front window can do.
void wnd_list_changed() {
  g_wnd_tool_bar.refresh_buttons(wnd_toolbar());
  shell_service_hooks.nmenu_mark_for_update();
}

bool wnd_is_main_child(WindowId window) {
  const WindowId main = mainwin_get();
  return main != 0 && window != 0 && pwin_get_parent(window) == main;
}

// The window's siblings in z-order, front first.
std::vector<WindowId> wnd_siblings_of(WindowId window) {
  const WindowId parent = pwin_get_parent(window);
  return parent ? pwin_children(parent) : pwin_top_level_z_order();
}

// Sends WND_MSG_MAY_USE about the window to the windows from the active
// authoring window down the z-order to the window (not included), until
// one answers nonzero; that answer, 0 when none did.
int32_t wnd_ask_may_use(WindowId window, int32_t lparam) {
  const WindowId active = wnd_get_active();
  if (!active || active == window) return 0;
  const std::vector<WindowId> order = wnd_siblings_of(active);
  auto it = std::find(order.begin(), order.end(), active);
  for (; it != order.end() && *it != window; ++it) {
    if (int32_t answer = pwin_send(*it, WND_MSG_MAY_USE, window, lparam)) return answer;
  }
  return 0;
}

// Makes the window the active authoring window, deactivating the one that
// was; nothing when it already is.
void wnd_activate(WindowId window) {
  const WindowId previous = wnd_get_active();
  if (previous == window) return;
  if (previous) wnd_set_active(previous, 0);
  wnd_set_active(window, 1);
}

// An authoring window's system menu: no task switching, only the commands
// its frame offers, and Close with the key that closes authoring windows.
void wnd_adjust_system_menu(WindowId window) {
  pwin_system_menu_remove(window, WND_SC_TASKLIST);
  const std::vector<PWinMenuItem> items = pwin_system_menu(window);
  // The platform removes items by id: a trailing item without an id of its
  // own (a separator) cannot be told from the others and stays.
  if (items.size() > kWndMenuTrailingItem && items[kWndMenuTrailingItem].id != 0) {
    pwin_system_menu_remove(window, items[kWndMenuTrailingItem].id);
  }
  const uint32_t style = pwin_get_style(window);
  const bool minimize = style & PWIN_STYLE_MINIMIZEBOX;
  const bool maximize = style & PWIN_STYLE_MAXIMIZEBOX;
  if (!minimize) pwin_system_menu_remove(window, PWIN_SC_MINIMIZE);
  if (!maximize) pwin_system_menu_remove(window, PWIN_SC_MAXIMIZE);
  if (!minimize && !maximize) pwin_system_menu_remove(window, PWIN_SC_RESTORE);
  if (const char* close = pres_find_string(kWndCloseText)) pwin_system_menu_set_text(window, PWIN_SC_CLOSE, close);
}

// While the author drags or sizes an authoring window, it keeps its place
// in the z-order and its caption cannot go up under the tool bar further
// than to leave 8 pixels of it below.
void wnd_limit_drag(WindowId window, int32_t lparam) {
  PWinPos* pos = pwin_pos_block(lparam);
  if (!pos) return;
  pos->flags |= PWIN_POS_NOZORDER;
  PRect now{};
  PRect insets{};
  if (!pwin_get_rect(window, &now) || !wnd_get_frame_insets(window, &insets)) return;
  const bool moves = !(pos->flags & PWIN_POS_NOMOVE) && (pos->x != now.left || pos->y != now.top);
  if (!moves) return;
  const int64_t highest = static_cast<int64_t>(wnd_toolbar_height()) + kWndCaptionBelowToolbar - insets.top;
  if (pos->y >= highest) return;
  const int64_t lowered = highest - pos->y;
  pos->y = wnd_clamp32(highest);
  const bool sized = !(pos->flags & PWIN_POS_NOSIZE) &&
                     (pos->width != static_cast<int64_t>(now.right) - now.left ||
                      pos->height != static_cast<int64_t>(now.bottom) - now.top);
  if (sized) pos->height = wnd_clamp32(std::max<int64_t>(static_cast<int64_t>(pos->height) - lowered, 0));
}

bool wnd_is_system_loop_command(uint32_t command) {
  switch (command) {
    case PWIN_SC_SIZE:
    case PWIN_SC_MOVE:
    case PWIN_SC_MINIMIZE:
    case PWIN_SC_MAXIMIZE:
    case PWIN_SC_RESTORE:
      return true;
    default:
      return false;
  }
}

}  // namespace

void wnd_set_tool_bar(const WndToolBar* tool_bar) {
  PINVARIANT(!tool_bar || (tool_bar->current && tool_bar->get_window && tool_bar->is_shown && tool_bar->get_height &&
                           tool_bar->refresh_buttons && tool_bar->allow_show),
             "the tool bar is installed whole");
  g_wnd_tool_bar = tool_bar ? *tool_bar : kWndNoToolBar;
}
const WndToolBar& wnd_tool_bar() { return g_wnd_tool_bar; }

int32_t wnd_query_may_use(WindowId window, int32_t lparam) { return wnd_ask_may_use(window, lparam); }

// ---- The registry ----------------------------------------------------------

int32_t wnd_init() {
  g_wnd_entries.clear();
  g_wnd_active = 0;
  g_wnd_capture = 0;
  g_wnd_system_command = 0;
  windoid_refresh_caption_height();
  return 1;
}

void wnd_register(WindowId window, int16_t kind, int32_t value) {
  if (window == 0) return;
  // Kinds 1, 3 and 5 accept dropped files on the other system; nothing is
  // dropped here.
  std::erase_if(g_wnd_entries, [window](const WindowEntry& e) { return e.window == window; });
  g_wnd_entries.push_back({value, kind, window, g_wnd_tool_bar.is_shown(wnd_toolbar()) ? 1 : 0});
  wnd_list_changed();
}

void wnd_register_and_raise(WindowId window, int16_t kind, int32_t value) {
  wnd_register(window, kind, value);
  wnd_bring_to_front(window);
}

void wnd_unregister(WindowId window) {
  if (std::erase_if(g_wnd_entries, [window](const WindowEntry& e) { return e.window == window; }) == 0) return;
  wnd_list_changed();
}

int32_t wnd_get_value(WindowId window) {
  const WindowEntry* entry = wnd_entry_of(window);
  return entry ? entry->value : 0;
}

int16_t wnd_get_kind(WindowId window) {
  const WindowEntry* entry = wnd_entry_of(window);
  return entry ? entry->kind : 0;
}

WindowId wnd_find(int16_t kind, int32_t value) {
  auto it = std::find_if(g_wnd_entries.begin(), g_wnd_entries.end(),
                         [&](const WindowEntry& e) { return e.kind == kind && e.value == value; });
  return it == g_wnd_entries.end() ? 0 : it->window;
}

WindowId wnd_find_kind(int16_t kind) {
  auto it = std::find_if(g_wnd_entries.begin(), g_wnd_entries.end(), [&](const WindowEntry& e) { return e.kind == kind; });
  return it == g_wnd_entries.end() ? 0 : it->window;
}

WindowId wnd_for_each(WndForEachFn callback, void* data) {
  // The callback may register or unregister windows: the walk goes by the
  // windows registered when it started, each still registered when reached.
  std::vector<WindowId> windows;
  windows.reserve(g_wnd_entries.size());
  for (const WindowEntry& e : g_wnd_entries) windows.push_back(e.window);
  for (WindowId window : windows) {
    WindowEntry* entry = wnd_entry_of(window);
    if (!entry) continue;
    int32_t flag = entry->toolbar_flag;
    const int32_t go_on = callback(window, entry->kind, entry->value, &flag, data);
    if (WindowEntry* still = wnd_entry_of(window)) still->toolbar_flag = flag;
    if (!go_on) return window;
  }
  return 0;
}

WindowId wnd_find_back_to_front(WndBackToFrontFn callback, void* data) {
  const WindowId main = mainwin_get();
  if (!main) return 0;
  const WindowId toolbar = wnd_toolbar_window();
  const std::vector<WindowId> children = pwin_children(main);
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    if (*it == toolbar) continue;
    const WindowEntry* entry = wnd_entry_of(*it);
    if (!entry) continue;
    if (!callback(*it, entry->kind, entry->value, data)) return *it;
  }
  return 0;
}

// ---- Activation and z-order --------------------------------------------------

WindowId wnd_get_front_window() {
  const WindowId main = mainwin_get();
  if (!main) return 0;
  const WindowId toolbar = wnd_toolbar_window();
  for (WindowId child : pwin_children(main)) {
    // The icon palette stays behind the windows an author works in.
    if (child != toolbar && wnd_get_kind(child) != WND_KIND_PALETTE) return child;
  }
  return 0;
}

void wnd_bring_to_front(WindowId window) {
  if (!pwin_is_window(window)) return;
  if (wnd_is_main_child(window)) {
    // The platform has no deferred moves of several windows: the window
    // goes to the top and then the tool bar above it, one after the other
    // (as palettes always do).
    pwin_place_after(window, 0);
    if (WindowId toolbar = wnd_toolbar_window()) {
      if (toolbar != window) pwin_place_after(toolbar, 0);
    }
  } else {
    pwin_bring_to_front(window);
  }
  pwin_enable(window, true);
}

void wnd_place_behind(WindowId window, WindowId other) {
  if (!other) {
    wnd_bring_to_front(window);
    return;
  }
  pwin_place_after(window, other);
}

void wnd_set_active(WindowId window, int32_t flag) {
  if (!pwin_is_window(window)) return;
  if (flag) {
    g_wnd_active = window;
    pcaret_create(window, 1, 1);
  } else if (g_wnd_active == window) {
    g_wnd_active = 0;
  }
  const int32_t keeps_focus = pwin_send(window, WND_MSG_ACTIVE, flag ? 1 : 0, 0);
  pwin_send(window, MSG_NCACTIVATE, flag ? 1 : 0, 0);
  if (flag && keeps_focus == 0 && pwin_is_window(window)) pwin_set_focus(window);
}

WindowId wnd_get_active() {
  if (g_wnd_active && !pwin_is_window(g_wnd_active)) g_wnd_active = 0;
  return g_wnd_active;
}

void wnd_destroy(WindowId window) {
  if (!pwin_is_window(window)) {  // gone already: nothing changes hands
    wnd_unregister(window);
    return;
  }
  if (window == wnd_get_active()) wnd_set_active(window, 0);
  wnd_unregister(window);
  pwin_destroy(window);
  if (WindowId front = wnd_get_front_window()) wnd_activate(front);
}

void wnd_enable_following(WindowId window, WindowId except, int32_t flag) {
  if (!pwin_is_window(window)) return;
  const std::vector<WindowId> order = wnd_siblings_of(window);
  auto it = std::find(order.begin(), order.end(), window);
  if (it == order.end()) return;
  for (++it; it != order.end(); ++it) {
    if (*it != except) pwin_enable(*it, flag != 0);
  }
}

void wnd_set_capture(WindowId window) {
  g_wnd_capture = window;
  pwin_set_capture(window);
}

void wnd_release_capture() {
  g_wnd_capture = 0;
  pwin_release_capture();
}

void wnd_restore_capture() {
  if (g_wnd_capture && pwin_is_window(g_wnd_capture)) pwin_set_capture(g_wnd_capture);
}

bool wnd_has_key_down(WindowId window) {
  PMessage waiting{};
  return pmsg_peek(&waiting, window, MSG_KEYDOWN, MSG_KEYDOWN, false);
}

// ---- Geometry ----------------------------------------------------------------

WindowId wnd_get_child_parent(WindowId window) { return pwin_get_parent(window); }

bool wnd_get_origin(WindowId window, PPoint* out) {
  PRect rect;
  if (!pwin_get_rect(window, &rect)) return false;
  *out = {rect.left, rect.top};
  return true;
}

bool wnd_get_rect(WindowId window, PRect* out) { return pwin_get_rect(window, out); }

bool wnd_get_client_rect(WindowId window, PRect* out) { return pwin_get_client_rect(window, out); }

bool wnd_get_client_size(WindowId window, PPoint* out) {
  PRect client;
  if (!pwin_get_client_rect(window, &client)) return false;
  *out = {client.right - client.left, client.bottom - client.top};
  return true;
}

uint32_t wnd_get_style(WindowId window) { return pwin_get_style(window); }

bool wnd_get_frame_insets(WindowId window, PRect* out) {
  PRect outer;
  PRect client;
  if (!pwin_get_screen_rect(window, &outer) || !pwin_get_client_rect(window, &client)) return false;
  const PPoint origin = pwin_client_to_screen(window, {0, 0});
  *out = {wnd_clamp32(static_cast<int64_t>(origin.x) - outer.left), wnd_clamp32(static_cast<int64_t>(origin.y) - outer.top),
          wnd_clamp32(static_cast<int64_t>(outer.right) - origin.x - client.right),
          wnd_clamp32(static_cast<int64_t>(outer.bottom) - origin.y - client.bottom)};
  return true;
}

namespace {

// The frame of a window of the style around its client area, with the menu
// bar's height added at the top when it has one.
PRect wnd_style_insets(uint32_t style, int32_t menu) {
  PRect in = pwin_frame_insets(style, (style & PWIN_STYLE_CHILD) == 0);
  if (menu) in.top += wnd_menu_metric();
  return in;
}

}  // namespace

void wnd_rect_for_client(uint32_t style, int32_t menu, int32_t x, int32_t y, int32_t width, int32_t height,
                         PRect* out) {
  const PRect in = wnd_style_insets(style, menu);
  *out = {x, y, wnd_clamp32(static_cast<int64_t>(x) + in.left + width + in.right),
          wnd_clamp32(static_cast<int64_t>(y) + in.top + height + in.bottom)};
}

void wnd_rect_for_client_offset(uint32_t style, int32_t menu, int32_t x, int32_t y, int32_t width,
                                int32_t height, PRect* out) {
  const PRect in = wnd_style_insets(style, menu);
  *out = {wnd_clamp32(static_cast<int64_t>(x) - in.left), wnd_clamp32(static_cast<int64_t>(y) - in.top),
          wnd_clamp32(static_cast<int64_t>(x) + width + in.right),
          wnd_clamp32(static_cast<int64_t>(y) + height + in.bottom)};
}

namespace {

// A rectangle in 64-bit terms, so that moving one with edges near the
// 32-bit limits cannot overflow; it is held at the limits when stored.
struct WndRect64 {
  int64_t left, top, right, bottom;
  explicit WndRect64(const PRect& r) : left(r.left), top(r.top), right(r.right), bottom(r.bottom) {}
  void shift(int64_t dx, int64_t dy) {
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
  }
  PRect stored() const { return {wnd_clamp32(left), wnd_clamp32(top), wnd_clamp32(right), wnd_clamp32(bottom)}; }
};

}  // namespace

void wnd_keep_rect_on_screen(PRect* rect) {
  const PPoint screen = pwin_screen_size();
  WndRect64 r(*rect);
  if (r.bottom > screen.y) r.shift(0, screen.y - r.bottom);
  if (r.right > screen.x) r.shift(screen.x - r.right, 0);
  if (r.top < 0) r.shift(0, -r.top);
  if (r.left < 0) r.shift(-r.left, 0);
  *rect = r.stored();
}

void wnd_keep_rect_in_work_area(PRect* rect, int32_t flag) {
  PRect area;
  wnd_get_work_area(&area);
  const bool meets = rect->left < area.right && rect->right > area.left && rect->top < area.bottom &&
                     rect->bottom > area.top;
  if (flag && !meets) wnd_keep_rect_on_screen(rect);
  WndRect64 r(*rect);
  if (r.top > area.bottom - kWndWorkAreaMargin) r.shift(0, area.bottom - kWndWorkAreaMargin - r.top);
  if (r.top < area.top) r.shift(0, area.top - r.top);
  if (r.left > area.right - kWndWorkAreaMargin) r.shift(area.right - kWndWorkAreaMargin - r.left, 0);
  if (r.right < area.left + kWndWorkAreaMargin) r.shift(area.left + kWndWorkAreaMargin - r.right, 0);
  *rect = r.stored();
}

void wnd_get_main_client_rect(PRect* rect) {
  const WindowId main = mainwin_get();
  if (main && pwin_get_client_rect(main, rect)) return;
  const PPoint screen = pwin_screen_size();
  *rect = {0, 0, screen.x, screen.y};
}

void wnd_get_work_area(PRect* rect) {
  wnd_get_main_client_rect(rect);
  rect->top = wnd_clamp32(static_cast<int64_t>(rect->top) + wnd_toolbar_height());
}

void wnd_move(WindowId window, int32_t x, int32_t y) {
  PRect rect;
  const int attempts = utils_is_new_shell() ? kWndMoveAttempts : 1;
  for (int i = 0; i < attempts && pwin_get_rect(window, &rect); ++i) {
    if (i > 0 && rect.left == x && rect.top == y) break;
    pwin_move(window, x, y);
  }
}

void wnd_resize(WindowId window, int32_t width, int32_t height) {
  PRect rect;
  if (!pwin_get_rect(window, &rect)) return;
  pwin_set_pos(window, rect.left, rect.top, width, height);
}

bool wnd_is_main_maximized() {
  const WindowId main = mainwin_get();
  return main && pwin_is_maximized(main);
}

bool wnd_is_palette_kind(WindowId window) {
  const int16_t kind = wnd_get_kind(window);
  return (kind >= WND_KIND_LINES && kind <= WND_KIND_TEXT_STYLES) || kind == WND_KIND_ALIGNMENT;
}

void wnd_set_small_icon(WindowId window, int32_t icon) {
  if (utils_is_new_shell()) pwin_set_icon(window, icon);
}

int32_t wnd_get_menu_bar_height() { return wnd_menu_metric() + 1; }

void wnd_place_main_window(WindowId window) {
  if (utils_is_new_shell()) wndpt_save_metrics();
  const PPoint screen = pwin_screen_size();
  const int32_t height = screen.y < kWndSmallScreenHeight ? screen.y : screen.y - kWndMainHeightLess;
  pwin_set_pos(window, kWndMainInset, kWndMainInset, std::max(screen.x - kWndMainWidthLess, 0), std::max(height, 0));
}

// ---- The shared message handling -------------------------------------------

int32_t wnd_default_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam, int32_t* result) {
  int32_t ignored = 0;
  if (!result) result = &ignored;
  *result = 0;
  if (shell_service_hooks.help_window_hook(window, message, wparam, lparam, result)) return 1;
  *result = 0;
  switch (message) {
    case MSG_CREATE:
      wnd_adjust_system_menu(window);
      return 0;
    case MSG_MOUSEACTIVATE: {
      const int32_t answer = wnd_ask_may_use(window, 0);
      if (answer == WND_MAY_USE_REFUSED) {
        *result = WND_MA_NOACTIVATEANDEAT;
      } else if (answer == WND_MAY_USE_CLIENT_ONLY) {
        *result = WND_MA_NOACTIVATE;
      } else {
        *result = WND_MA_ACTIVATE;
        wnd_bring_to_front(window);
      }
      return 1;
    }
    case MSG_CHILDACTIVATE:
      wnd_activate(window);
      return 0;
    case MSG_WINDOWPOSCHANGING:
      if (g_wnd_system_command > 0) wnd_limit_drag(window, lparam);
      return 0;
    case MSG_NCHITTEST: {
      const int32_t answer = wnd_ask_may_use(window, lparam);
      if (answer == WND_MAY_USE_REFUSED) {
        *result = WND_HIT_ERROR;
        return 1;
      }
      if (answer == WND_MAY_USE_CLIENT_ONLY) {
        const int32_t hit = pwin_default_proc(window, message, wparam, lparam);
        *result = hit == PWIN_HIT_CLIENT ? PWIN_HIT_CLIENT : WND_HIT_ERROR;
        return 1;
      }
      return 0;
    }
    case MSG_NCACTIVATE:
      if (wparam != 0) wnd_restore_capture();
      return 0;
    case MSG_SYSCOMMAND: {
      const uint32_t command = wparam & 0xFFF0;
      if (wnd_is_system_loop_command(command)) {
        ++g_wnd_system_command;
        *result = pwin_default_proc(window, message, wparam, lparam);
        --g_wnd_system_command;
        return 1;
      }
      if (command != WND_SC_KEYMENU) return 0;
      *result = pwin_send(mainwin_get(), message, wparam, lparam);
      return 1;
    }
    case MSG_SYSKEYDOWN:
    case MSG_SYSKEYUP:
    case MSG_SYSCHAR:
    case MSG_SYSDEADCHAR:
      *result = pwin_send(mainwin_get(), message, wparam, lparam);
      return 1;
    default:
      break;
  }
  // Mouse messages, of the frame too, go first to the active authoring
  // window when it is another one; it may take them.
  uint32_t offset = 0;
  if (message >= MSG_NCMOUSEFIRST && message <= MSG_NCMOUSELAST) {
    offset = message - MSG_NCMOUSEFIRST;
  } else if (message >= MSG_MOUSEFIRST && message <= MSG_MOUSELAST) {
    offset = message - MSG_MOUSEFIRST;
  } else {
    return 0;
  }
  const WindowId active = wnd_get_active();
  if (!active || active == window) return 0;
  return pwin_send(active, WND_MSG_MOUSE_FIRST + offset, window, lparam) != 0 ? 1 : 0;
}
