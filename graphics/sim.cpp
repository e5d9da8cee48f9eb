// The presentation window; see sim.h.
#include "graphics/sim.h"

#include <algorithm>

#include "engine/ex.h"
#include "engine/exkernel.h"
#include "flowline/image.h"
#include "core/record.h"
#include "graphics/color.h"
#include "graphics/dispobj.h"
#include "graphics/dispupd.h"
#include "graphics/pigfmt.h"
#include "graphics/screen.h"
#include "platform/pres.h"
#include "platform/pwin.h"
#include "model/hyperlk.h"
#include "model/node.h"
#include "shell/cmd.h"
#include "shell/mainwnd.h"
#include "shell/wnd.h"
#include "shell/wndpt.h"

namespace {

WindowId g_window = 0;
SimWindowHook g_hook = nullptr;
int32_t g_restore_depth = 0;

// The window's title, from the string table.
constexpr uint16_t kTitleString = 6600;
// The small icon of the window (resources of the shell): 3 unless the
// piece asks for one of the others.
constexpr int32_t kSmallIcon = 3;
// Toolbox palettes closed with the window, in this order.
constexpr int16_t kToolboxKinds[] = {100, 101, 102};
// A window's left edge is kept at least here.
constexpr int32_t kLeftmost = -1;

constexpr const char* kMenusOff = "&Author Menus Off\tCtrl+Space";
constexpr const char* kMenusOn = "&Author Menus On\tCtrl+Space";

// The window style for the piece's options: the title bar shown, the
// presentation resizable. Until pieces carry these options the title bar
// is shown and the size is fixed.
uint32_t window_style() {
  return PWIN_STYLE_CHILD | PWIN_STYLE_CLIPSIBLINGS | PWIN_STYLE_CLIPCHILDREN | PWIN_STYLE_CAPTION |
         PWIN_STYLE_SYSMENU;
}

PRect window_rect_for_piece() {
  PRect client;
  wndpt_get_presentation_rect(&client);
  PRect outer;
  wnd_rect_for_client(window_style(), 0, client, &outer);
  return outer;
}

void create_window(WindowId behind) {
  sim_register_class();
  PWinCreate create{};
  create.class_name = SIM_CLASS_NAME;
  const char* title = pres_find_string(kTitleString);
  create.text = title ? title : "";
  create.rect = {0, 0, 0, 0};
  create.parent = main_get_window();
  create.id = SIM_CONTROL_ID;
  create.style = create.parent ? window_style() : window_style() & ~PWIN_STYLE_CHILD;
  create.visible = false;
  WindowId window = pwin_create(create);
  if (!window) return;
  g_window = window;
  pwin_system_menu_append(window, SIM_AUTHOR_MENUS_COMMAND, kMenusOn);
  wnd_set_small_icon(window, kSmallIcon);
  wnd_register(window, WND_KIND_PRESENTATION, 0);
  wnd_place_behind(window, behind);
  screen_set_window(window);
  dispobj_set_background(color_get_background());
  sim_place_window(behind);
  if (!behind) pwin_bring_to_front(window);
}

// The graphics record number of a Display or Interaction icon.
constexpr AttrId kGraphicsRecord = 0x4040002;

// Whether the icon's graphics record is missing or holds no element beyond
// its header. A record that is not a list counts as empty.
bool graphics_empty(NodeId icon) {
  uint16_t number = static_cast<uint16_t>(node_get_attr(icon, kGraphicsRecord));
  if (number == 0) return true;
  RecordKey key = ndworld_key(static_cast<int32_t>(icon >> 16), number);
  MemHandle block = record_load(key);
  if (!block) return true;
  bool empty = true;
  size_t size = std::min<size_t>(pmem_size(block), static_cast<size_t>(std::max(record_get_size(key), 0)));
  const uint8_t* p = static_cast<const uint8_t*>(pmem_lock(block));
  if (p && size >= static_cast<size_t>(PIG_HEADER_SIZE) && pigfmt_has_header_tags({p, size})) {
    // The count is in the byte order of the platform that wrote the list.
    bool mac = p[PIGHDR_PLATFORM] == 'M';
    const uint8_t* c = p + PIGHDR_COUNT;
    int64_t count = mac ? (int64_t{c[0]} << 24 | c[1] << 16 | c[2] << 8 | c[3]) : pigfmt_get32(c);
    empty = count <= 1;
  }
  pmem_unlock(block);
  record_release(key, 0);
  return empty;
}

bool main_caption_reachable() {
  return main_get_window() && wnd_is_main_maximized() && wndpt_presentation_hides_menu() && g_window;
}

}  // namespace

int sim_register_class() {
  if (pwin_class_exists(SIM_CLASS_NAME)) return 1;
  PWinClass c{};
  c.name = SIM_CLASS_NAME;
  c.proc = ex_presentation_window_proc;
  c.style = PWIN_CLASS_DBLCLKS;
  return pwin_register_class(c) ? 1 : 0;
}

WindowId sim_get_window() {
  if (g_hook) return g_hook();
  if (g_window && !pwin_is_window(g_window)) g_window = 0;
  return g_window;
}

void sim_set_window_hook(SimWindowHook hook) { g_hook = hook; }

void sim_show_window(WindowId behind) {
  WindowId window = sim_get_window();
  if (!window) {
    create_window(behind);
    return;
  }
  if (!behind) {
    pwin_bring_to_front(window);
  } else if (pwin_window_before(window) != behind) {
    wnd_place_behind(window, behind);
    pwin_bring_to_front(behind);
  }
  pwin_enable(window, true);
}

void sim_place_window(WindowId /*behind*/) {
  WindowId window = sim_get_window();
  if (window) {
    PRect outer = window_rect_for_piece();
    pwin_set_pos(window, outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top);
    screen_update_area(window);
    sim_position_window(window, 0);
  }
  if (window) pwin_show(window, true);
}

void sim_position_window(WindowId window, int32_t keep_position) {
  if (wndpt_is_presentation_full_screen()) return;
  PRect rect;
  if (!pwin_get_rect(window, &rect)) return;
  if (!keep_position) {
    PRect area;
    wnd_get_work_area(&area);
    int64_t w = static_cast<int64_t>(rect.right) - rect.left;
    int64_t h = static_cast<int64_t>(rect.bottom) - rect.top;
    int64_t left = (static_cast<int64_t>(area.left) + area.right) / 2 - w / 2;
    int64_t top = (static_cast<int64_t>(area.top) + area.bottom) / 2 - h / 2;
    auto held = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2)); };
    rect = {held(left), held(top), held(left + w), held(top + h)};
  }
  wnd_keep_rect_in_work_area(&rect);
  pwin_move(window, std::max(rect.left, kLeftmost), rect.top);
}

int32_t sim_covers_screen(int32_t check_height, int32_t check_width) {
  if (wndpt_is_presentation_full_screen()) return 1;
  PRect client;
  wndpt_get_presentation_rect(&client);
  PPoint screen = pwin_screen_size();
  bool tall = client.bottom - client.top >= screen.y;
  bool wide = client.right - client.left >= screen.x;
  return (!check_height || tall) && (!check_width || wide) && (check_height || check_width) ? 1 : 0;
}

int32_t sim_request_close() {
  for (int16_t kind : kToolboxKinds) {
    while (WindowId palette = wnd_find_kind(kind)) wnd_destroy(palette);
  }
  return sim_destroy_window(0, 0);
}

int32_t sim_destroy_window(int32_t /*value*/, int32_t keep) {
  if (image_get_edited_icon() && !image_close_display()) return 0;
  if (wndpt_is_main_caption_hidden()) wndpt_set_main_caption_hidden(false);
  dispobj_broadcast(dispobj_presentation_list(), 0, DM_WINDOW_CLOSING, nullptr);
  WindowId window = sim_get_window();
  if (!keep && window) {
    wnd_unregister(window);
    pwin_destroy(window);
    g_window = 0;
  }
  return 1;
}

void sim_center_window() {
  WindowId window = sim_get_window();
  if (window) sim_position_window(window, 0);
}

void sim_save_state(PresentationState* state) {
  WindowId window = sim_get_window();
  *state = PresentationState{};
  state->exists = window ? 1 : 0;
  state->window_before = static_cast<int32_t>(window ? pwin_window_before(window) : 0);
  state->run_state = exkernel_is_frozen() ? 0 : 1;
  state->edited_display = static_cast<int32_t>(image_get_edited_icon());
  state->main_caption_hidden = wndpt_is_main_caption_hidden() ? 1 : 0;
}

void sim_restore_state(const PresentationState& state) {
  ++g_restore_depth;
  if (state.exists) {
    WindowId before = static_cast<WindowId>(state.window_before);
    if (before && !pwin_is_window(before)) before = 0;
    ex_set_running(state.run_state);
    sim_show_window(before);
  }
  if (sim_get_window()) {
    if (static_cast<int32_t>(image_get_edited_icon()) != state.edited_display && image_get_edited_icon()) {
      image_close_display();
    }
    if (wndpt_is_main_caption_hidden() != (state.main_caption_hidden != 0)) {
      wndpt_set_main_caption_hidden(state.main_caption_hidden != 0);
    }
  }
  if (!state.exists && sim_get_window()) sim_destroy_window(0, 0);
  --g_restore_depth;
}

int32_t sim_icon_is_empty(NodeId icon) {
  switch (node_get_type(icon)) {
    case NODE_DISPLAY:
    case NODE_INTERACTION:
      return graphics_empty(icon) ? 1 : 0;
    case NODE_CALC:
      return node_get_attr(icon, NODE_ATTR_HAS_CALC) ? 0 : 1;
    case NODE_NAVIGATE:
      return hyperlk_get_target(icon) ? 0 : 1;
    default:
      return 0;
  }
}

int32_t sim_handle_message(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam, int32_t* result) {
  *result = 0;
  switch (message) {
    case MSG_CLOSE:
      sim_request_close();
      return 1;
    case MSG_GETMINMAXINFO:
      if (PWinMinMax* limits = pwin_minmax_block(lparam)) {
        limits->max_track = {SIM_MAX_TRACK, SIM_MAX_TRACK};
        return 1;
      }
      return 0;
    case MSG_NCLBUTTONDOWN:
    case MSG_NCLBUTTONDBLCLK:
      // The caption of a presentation that hides the maximised main
      // window's menu bar does not move the window.
      return wparam == static_cast<uint32_t>(PWIN_HIT_CAPTION) && wnd_is_main_maximized() &&
                     wndpt_presentation_hides_menu()
                 ? 1
                 : 0;
    case MSG_SYSCOMMAND:
      if ((wparam & 0xFFF0) == SIM_AUTHOR_MENUS_COMMAND) {
        cmd_do_command(SIM_AUTHOR_MENUS_COMMAND);
        return 1;
      }
      if ((wparam & 0xFFF0) == PWIN_SC_MINIMIZE || (wparam & 0xFFF0) == PWIN_SC_RESTORE) {
        if (WindowId main = main_get_window()) {
          pwin_post(main, MSG_SYSCOMMAND, wparam, lparam);
          return 1;
        }
      }
      return 0;
    case MSG_INITMENUPOPUP:
      if ((static_cast<uint32_t>(lparam) >> 16) & 1) {
        pwin_system_menu_set_text(window, SIM_AUTHOR_MENUS_COMMAND,
                                  wndpt_is_main_caption_hidden() ? kMenusOff : kMenusOn);
        pwin_system_menu_enable(window, SIM_AUTHOR_MENUS_COMMAND, main_caption_reachable());
        return 1;
      }
      return 0;
    default:
      return 0;
  }
}
