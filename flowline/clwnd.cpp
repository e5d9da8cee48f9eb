// Library windows, as far as other code calls them.
#include "flowline/clwnd.h"

#include <algorithm>
#include <map>

#include "core/ndworld.h"
#include "core/rmhnd.h"
#include "flowline/hooks.h"
#include "model/clib.h"
#include "model/cllibs.h"
#include "flowline/cb1.h"
#include "platform/pclip.h"
#include "platform/pwin.h"
#include "desk/wnd.h"

namespace {

constexpr int32_t kTitleItem = 3;

struct LibraryWindow {
  int32_t library = 0;
  std::vector<NodeId> icons;
  NodeId selected = 0;
  NodeId title_edit = 0;
  std::map<int32_t, int32_t> notices;
  int32_t redraws = 0;
  bool control_enabled = false;
  int32_t control_state = 0;
};

std::map<WindowId, LibraryWindow>& windows() {
  static std::map<WindowId, LibraryWindow> table;
  return table;
}

WindowId g_clwnd_front_map = 0;

LibraryWindow* find(WindowId window) {
  auto it = windows().find(window);
  return it == windows().end() ? nullptr : &it->second;
}

}  // namespace

void clwnd_set_front_map(WindowId window) { g_clwnd_front_map = window; }
WindowId clwnd_front_map() { return g_clwnd_front_map; }

WindowId clwnd_open_library_window(int32_t library, const void* /*placement*/) {
  LibraryRecord* entry = cllibs_get_library(library);
  const int32_t world = cllibs_get_library_world(library);
  if (!entry || world == 0) return 0;
  if (entry->window && find(entry->window)) return entry->window;
  const WindowId window = pwin_create({"KvLibraryWindow", "", PRect{0, 0, 200, 300}, 0, 0, 0, false});
  if (!window) return 0;
  windows()[window].library = library;
  entry->window = window;
  wnd_register(window, WND_KIND_LIBRARY, world);
  clib_window_update_controls(window);
  return window;
}

void clwnd_close_window(WindowId window) {
  LibraryWindow* w = find(window);
  if (!w) return;
  if (LibraryRecord* entry = cllibs_get_library(w->library); entry && entry->window == window) entry->window = 0;
  windows().erase(window);
  wnd_unregister(window);
  pwin_destroy(window);
}

int32_t clwnd_get_window_library(WindowId window) {
  const LibraryWindow* w = find(window);
  return w ? w->library : 0;
}

void clwnd_add_library_icon(int32_t library, NodeId icon, int32_t select) {
  LibraryRecord* entry = cllibs_get_library(library);
  LibraryWindow* w = entry ? find(entry->window) : nullptr;
  if (!w) return;
  if (std::find(w->icons.begin(), w->icons.end(), icon) == w->icons.end()) w->icons.push_back(icon);
  if (select) w->selected = icon;
}

void clwnd_remove_icon(WindowId window, NodeId icon) {
  LibraryWindow* w = find(window);
  if (!w) return;
  w->icons.erase(std::remove(w->icons.begin(), w->icons.end(), icon), w->icons.end());
  if (w->selected == icon) w->selected = 0;
  if (w->title_edit == icon) w->title_edit = 0;
}

void clwnd_redraw_icon(WindowId window, NodeId /*icon*/) {
  if (LibraryWindow* w = find(window)) ++w->redraws;
}

void clwnd_refresh(WindowId window) { clwnd_notify(window, CLWND_NOTICE_REFRESH); }

void clwnd_begin_text_edit(WindowId window, NodeId icon, int32_t item) {
  if (LibraryWindow* w = find(window); w && item == kTitleItem) w->title_edit = icon;
}

void clwnd_notify(WindowId window, int32_t notice) {
  if (LibraryWindow* w = find(window)) ++w->notices[notice];
}

void clib_window_update_controls(WindowId window) {
  LibraryWindow* w = find(window);
  if (!w) return;
  const int32_t world = cllibs_get_library_world(w->library);
  w->control_enabled = !cllibs_test_flags(w->library, CLLIBS_INTERNAL) && !ndworld_is_new(world);
  w->control_state = rmhnd_is_readonly(world) ? 2 : 1;
}

std::vector<NodeId> clwnd_listed_icons(WindowId window) {
  const LibraryWindow* w = find(window);
  return w ? w->icons : std::vector<NodeId>{};
}

NodeId clwnd_selected_icon(WindowId window) {
  const LibraryWindow* w = find(window);
  return w ? w->selected : 0;
}

NodeId clwnd_title_edit_icon(WindowId window) {
  const LibraryWindow* w = find(window);
  return w ? w->title_edit : 0;
}

int32_t clwnd_notice_count(WindowId window, int32_t notice) {
  const LibraryWindow* w = find(window);
  if (!w) return 0;
  auto it = w->notices.find(notice);
  return it == w->notices.end() ? 0 : it->second;
}

int32_t clwnd_redraw_count(WindowId window) {
  const LibraryWindow* w = find(window);
  return w ? w->redraws : 0;
}

bool clwnd_control_enabled(WindowId window) {
  const LibraryWindow* w = find(window);
  return w && w->control_enabled;
}

int32_t clwnd_control_state(WindowId window) {
  const LibraryWindow* w = find(window);
  return w ? w->control_state : 0;
}

void clwnd_reset() {
  std::vector<WindowId> open;
  for (const auto& [window, w] : windows()) open.push_back(window);
  for (WindowId window : open) clwnd_close_window(window);
  g_clwnd_front_map = 0;
}

// ---- what the menus ask of library windows ----------------------------

namespace {

// Kept for the title edit of one icon: a new edit starts unchanged.
struct ClwndTitleState {
  NodeId icon = 0;
  bool modified = false;
  int32_t start = 0;
  int32_t end = 0;
};

std::map<WindowId, ClwndTitleState>& clwnd_title_states() {
  static std::map<WindowId, ClwndTitleState> table;
  return table;
}

// The state of a title edit that exists; null without one.
const ClwndTitleState* clwnd_title_state(WindowId window) {
  if (!clwnd_has_title_edit(window)) return nullptr;
  static const ClwndTitleState kUnchanged{};
  auto it = clwnd_title_states().find(window);
  const bool kept = it != clwnd_title_states().end() && it->second.icon == clwnd_title_edit_icon(window);
  return kept ? &it->second : &kUnchanged;
}

constexpr int16_t kClwndFirstLibraryCommand = 407;
constexpr int32_t kClwndLibraryNameSize = 61;  // 60 characters and the terminator

}  // namespace

bool clwnd_is_library_window(WindowId window) { return window && wnd_get_kind(window) == WND_KIND_LIBRARY; }

bool clwnd_has_title_edit(WindowId window) { return clwnd_title_edit_icon(window) != 0; }

bool clwnd_has_selection(WindowId window) {
  if (const ClwndTitleState* title = clwnd_title_state(window)) return title->start != title->end;
  return clwnd_selected_icon(window) != 0;
}

bool clwnd_can_paste(WindowId window) {
  if (clwnd_has_title_edit(window)) return pclip_has_format(PCLIP_TEXT);
  return cb1_can_paste_icons() != 0;
}

bool clwnd_can_select_all(WindowId window) {
  const LibraryWindow* w = find(window);
  return w && !w->icons.empty();
}

bool clwnd_is_title_modified(WindowId window) {
  const ClwndTitleState* title = clwnd_title_state(window);
  return title && title->modified;
}

namespace {
// The state of the window's current title edit, made anew for a new edit.
ClwndTitleState& clwnd_title_state_to_set(WindowId window) {
  ClwndTitleState& title = clwnd_title_states()[window];
  if (title.icon != clwnd_title_edit_icon(window)) title = ClwndTitleState{clwnd_title_edit_icon(window)};
  return title;
}
}  // namespace

void clwnd_set_title_modified(WindowId window, bool modified) { clwnd_title_state_to_set(window).modified = modified; }

void clwnd_set_title_selection(WindowId window, int32_t start, int32_t end) {
  ClwndTitleState& title = clwnd_title_state_to_set(window);
  title.start = start;
  title.end = end;
}

int32_t clib_count_open_libraries() { return cllibs_count_libraries(0); }

void clib_add_library_items(ClibAddItemFn add, void* data) {
  struct Walk {
    ClibAddItemFn add;
    void* data;
  } walk{add, data};
  cllibs_for_each_library(
      [](int32_t n, void* p) -> int32_t {
        const Walk* w = static_cast<const Walk*>(p);
        if (cllibs_get_library_world(n) == 0) return 1;
        char name[kClwndLibraryNameSize] = {};
        cllibs_get_library_name(n, name, kClwndLibraryNameSize);
        w->add(static_cast<int16_t>(kClwndFirstLibraryCommand + n), name, w->data);
        return 1;
      },
      &walk);
}

// ---- The dispatcher's actions on a library window's title edit ----------

namespace {
uint32_t g_clwnd_title_message = 0;
}  // namespace

int32_t clwnd_undo_title_edit(WindowId window) {
  LibraryWindow* w = find(window);
  if (!w || !w->title_edit) return 0;
  w->title_edit = 0;
  return 1;
}

int32_t clwnd_send_title_edit(WindowId window, uint32_t message) {
  LibraryWindow* w = find(window);
  if (!w || !w->title_edit) return 0;
  g_clwnd_title_message = message;
  return 1;
}

uint32_t clwnd_last_title_edit_message() { return g_clwnd_title_message; }

int32_t clwnd_new_library_command() {
  const int32_t library = clib_new_library();
  if (library) clwnd_open_library_window(library, nullptr);
  return library;
}

int32_t clwnd_open_library_command() { return 0; }
