// The presentation window; see sim.h.
#include "graphics/sim.h"

#include "core/set.h"

#include <algorithm>

#include "core/ndgroup.h"
#include "core/record.h"
#include "graphics/color.h"
#include "graphics/dispobj.h"
#include "graphics/dispupd.h"
#include "graphics/hooks.h"
#include "graphics/pigfmt.h"
#include "graphics/screen.h"
#include "model/clib.h"
#include "model/hyperlk.h"
#include "model/node.h"
#include "model/ref.h"
#include "platform/pres.h"
#include "platform/pwin.h"

namespace {

WindowId g_window = 0;

// The author's last drag: the object's icon, role and display sequence
// number, and the centre an undo moves it to.
struct RememberedMove {
  bool valid;
  NodeId icon;
  int16_t role;
  uint32_t sequence;
  Point centre;
};
RememberedMove g_move{};

// The engine part of a presentation member.
struct MemberIdentity {
  NodeId icon;
  int16_t role;
  uint32_t sequence;
};
SimWindowHook g_hook = nullptr;
int32_t g_restore_depth = 0;

// The window's title, from the string table.
constexpr uint16_t kTitleString = 6600;
// The small icon of the window (resources of the shell): 3 unless the
// piece asks for one of the two after it.
constexpr int32_t kSmallIcon = 3;
// Toolbox palettes closed with the window, in this order.
constexpr int16_t kToolboxKinds[] = {100, 101, 102};
// A window's left edge is kept at least here.
constexpr int32_t kLeftmost = -1;

constexpr const char* kMenusOff = "&Author Menus Off\tCtrl+Space";
constexpr const char* kMenusOn = "&Author Menus On\tCtrl+Space";

// Options of the piece's root icon that shape the window.
constexpr int16_t kResizable = 2;

NodeId sim_piece_root() { return ndworld_node(1, NODE_ROOT); }
bool piece_option(AttrId attr) { return node_get_attr(sim_piece_root(), attr) != 0; }

uint32_t window_style() {
  uint32_t style = PWIN_STYLE_CHILD | PWIN_STYLE_CLIPSIBLINGS | PWIN_STYLE_CLIPCHILDREN | PWIN_STYLE_SYSMENU;
  bool resizable = node_get_attr(sim_piece_root(), NODE_ATTR_SCREEN_SIZE) == kResizable;
  if (piece_option(NODE_ATTR_TITLE_BAR)) {
    style |= PWIN_STYLE_CAPTION;
  } else if (!piece_option(NODE_ATTR_MENU_BAR) || !resizable) {
    style |= PWIN_STYLE_BORDER;
  }
  if (resizable) style |= PWIN_STYLE_THICKFRAME;
  return style;
}

int32_t small_icon() {
  switch (node_get_attr(sim_piece_root(), NODE_ATTR_PACKAGE_TARGET)) {
    case 1: return kSmallIcon + 1;
    case 2: return kSmallIcon + 2;
    default: return kSmallIcon;
  }
}

// Sizes the window for the piece's client size and positions it; the
// engine's menu module hears that the presentation size changed.
void place(WindowId window) {
  PRect client;
  bool keep = graphics_hooks.wndpt_get_presentation_rect(&client);
  PRect outer;
  graphics_hooks.wnd_rect_for_client(window_style(), 0, client, &outer);
  // A centred window keeps its place until it is positioned.
  PRect now;
  if (piece_option(NODE_ATTR_CENTRED) && pwin_get_rect(window, &now)) {
    outer = {now.left, now.top, now.left + (outer.right - outer.left), now.top + (outer.bottom - outer.top)};
  }
  pwin_set_pos(window, outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top);
  screen_update_area(window);
  sim_position_window(window, keep ? 1 : 0);
  graphics_hooks.exmenu_presentation_resized();
}

void create_window(WindowId behind) {
  sim_register_class();
  PWinCreate create{};
  create.class_name = SIM_CLASS_NAME;
  const char* title = pres_find_string(kTitleString);
  create.text = title ? title : "";
  create.rect = {0, 0, 0, 0};
  create.parent = graphics_hooks.main_get_window();
  create.id = SIM_CONTROL_ID;
  create.style = create.parent ? window_style() : window_style() & ~PWIN_STYLE_CHILD;
  create.visible = false;
  WindowId window = pwin_create(create);
  if (!window) return;
  g_window = window;
  pwin_system_menu_append(window, SIM_AUTHOR_MENUS_COMMAND, kMenusOn);
  graphics_hooks.wnd_set_small_icon(window, small_icon());
  graphics_hooks.wnd_register_presentation(window);
  graphics_hooks.wnd_place_behind(window, behind);
  screen_set_window(window);
  dispobj_set_background(color_get_background());
  place(window);
  pwin_show(window, true);
  if (!behind) pwin_bring_to_front(window);
}

// Whether the graphics the icon shows are missing or hold no element
// beyond their header: a linked icon shows its library icon's graphics
// (none while the link does not resolve). A record that is not a list
// counts as empty. A list is read in this platform's byte order whatever
// its platform tag says: lists of the other platform are converted when
// their file is opened and keep their tag.
bool graphics_empty(NodeId icon) {
  const uint16_t number = clib_get_graphics_record(icon);
  if (number == 0) return true;
  const RecordKey key = ndworld_key(ndworld_node_world(clib_resolve_icon(icon)), number);
  MemHandle block = record_load(key);
  if (!block) return true;
  bool empty = true;
  size_t size = std::min<size_t>(pmem_size(block), static_cast<size_t>(std::max(record_get_size(key), 0)));
  const uint8_t* p = static_cast<const uint8_t*>(pmem_lock(block));
  if (p && pigfmt_has_header_tags({p, size})) empty = pigfmt_get32(p + PIGHDR_COUNT) <= 1;
  pmem_unlock(block);
  record_release(key, 0);
  return empty;
}

// An Erase icon's mode: mode 1 erases everything but the icons it lists, so
// it has something to erase with an empty list.
constexpr int16_t kEraseAllExcept = 1;

// Properties that hold what a Sound or Video icon presents.
constexpr uint16_t kSoundData = 35;
constexpr uint16_t kVideoSetting = 1033;

bool has_property(NodeId icon, uint16_t tag) {
  uint16_t length = 0;
  uint8_t* value = ndgroup_lock_prop(icon, tag, &length);
  if (!value) return false;
  ndgroup_unlock_prop(icon, tag, 0, value);
  return length > 0;
}

// The window's procedure is the engine's, reached through the hook table.
int32_t presentation_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  return graphics_hooks.ex_presentation_window_proc(window, message, wparam, lparam);
}

bool main_caption_reachable() {
  return graphics_hooks.open_is_piece_open() && graphics_hooks.main_get_window() && graphics_hooks.wnd_is_main_maximized() && graphics_hooks.wndpt_presentation_hides_menu() &&
         g_window;
}

}  // namespace

int sim_register_class() {
  if (pwin_class_exists(SIM_CLASS_NAME)) return 1;
  PWinClass c{};
  c.name = SIM_CLASS_NAME;
  c.proc = presentation_proc;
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
    graphics_hooks.wnd_place_behind(window, behind);
    pwin_bring_to_front(behind);
  }
  pwin_enable(window, true);
}

void sim_place_window(WindowId behind) {
  if (WindowId window = sim_get_window()) place(window);
  sim_show_window(behind);
}

void sim_position_window(WindowId window, int32_t keep_position) {
  if (graphics_hooks.wndpt_is_presentation_full_screen()) return;
  PRect rect;
  if (!pwin_get_rect(window, &rect)) return;
  if (piece_option(NODE_ATTR_CENTRED) || !keep_position) {
    PRect area;
    graphics_hooks.wnd_get_work_area(&area);
    int64_t w = static_cast<int64_t>(rect.right) - rect.left;
    int64_t h = static_cast<int64_t>(rect.bottom) - rect.top;
    int64_t left = (static_cast<int64_t>(area.left) + area.right) / 2 - w / 2;
    int64_t top = (static_cast<int64_t>(area.top) + area.bottom) / 2 - h / 2;
    auto held = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2)); };
    rect = {held(left), held(top), held(left + w), held(top + h)};
  }
  graphics_hooks.wnd_keep_rect_in_work_area(&rect);
  pwin_move(window, std::max(rect.left, kLeftmost), rect.top);
}

int32_t sim_covers_screen(int32_t check_height, int32_t check_width) {
  if (graphics_hooks.wndpt_is_presentation_full_screen()) return 1;
  PRect client;
  graphics_hooks.wndpt_get_presentation_rect(&client);
  PPoint screen = pwin_screen_size();
  bool tall = client.bottom - client.top >= screen.y;
  bool wide = client.right - client.left >= screen.x;
  return (!check_height || tall) && (!check_width || wide) && (check_height || check_width) ? 1 : 0;
}

int32_t sim_request_close() {
  if (!graphics_hooks.tbtext_commit_text_edit()) return 0;
  for (int16_t kind : kToolboxKinds) {
    while (WindowId palette = graphics_hooks.wnd_find_kind(kind)) graphics_hooks.wnd_destroy(palette);
  }
  return sim_destroy_window(0, 0);
}

int32_t sim_destroy_window(int32_t /*value*/, int32_t keep) {
  if (graphics_hooks.image_get_edited_icon() && !graphics_hooks.image_close_display()) return 0;
  if (graphics_hooks.wndpt_is_main_caption_hidden()) graphics_hooks.wndpt_set_main_caption_hidden(false);
  dispobj_broadcast(dispobj_presentation_list(), 0, DM_WINDOW_CLOSING, nullptr);
  WindowId window = sim_get_window();
  if (!keep && window) {
    graphics_hooks.wnd_unregister(window);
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
  state->run_state = graphics_hooks.exkernel_is_frozen() ? 0 : 1;
  graphics_hooks.exanswer_get_response_areas(&state->response_areas_mode, &state->response_areas_argument);
  state->edited_display = static_cast<int32_t>(graphics_hooks.image_get_edited_icon());
  state->main_caption_hidden = graphics_hooks.wndpt_is_main_caption_hidden() ? 1 : 0;
}

void sim_restore_state(const PresentationState& state) {
  ++g_restore_depth;
  if (state.exists) {
    WindowId before = static_cast<WindowId>(state.window_before);
    if (before && !pwin_is_window(before)) before = 0;
    bool resuming = state.run_state && graphics_hooks.exkernel_is_frozen();
    graphics_hooks.ex_set_running(state.run_state);
    if (resuming) graphics_hooks.tbdo_deselect_all();
    sim_show_window(before);
  }
  graphics_hooks.exanswer_show_response_areas(state.response_areas_mode, state.response_areas_argument);
  if (sim_get_window()) {
    NodeId edited = graphics_hooks.image_get_edited_icon();
    NodeId saved = static_cast<NodeId>(state.edited_display);
    if (edited != saved) {
      if (saved && node_is_valid(saved)) {
        if (!edited || graphics_hooks.image_close_display()) graphics_hooks.image_open_display(saved);
      } else if (edited) {
        graphics_hooks.image_close_display();
      }
    }
    if (graphics_hooks.wndpt_is_main_caption_hidden() != (state.main_caption_hidden != 0)) {
      graphics_hooks.wndpt_set_main_caption_hidden(state.main_caption_hidden != 0);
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
    case NODE_MOTION:
      return ref_get_motion_object(icon) > 0 ? 0 : 1;
    case NODE_ERASE:
      return ref_count_erase_list(icon) > 0 || node_get_attr(icon, NODE_ATTR_ERASE_MODE) == kEraseAllExcept ? 0 : 1;
    case NODE_CALC:
      return node_get_attr(icon, NODE_ATTR_HAS_CALC) ? 0 : 1;
    case NODE_NAVIGATE:
      return hyperlk_get_target(icon) ? 0 : 1;
    case NODE_SOUND:
      return has_property(icon, kSoundData) ? 0 : 1;
    case NODE_VIDEO:
      return has_property(icon, kVideoSetting) ? 0 : 1;
    default:
      return 0;
  }
}

int32_t sim_open_editor_for_object(int32_t object_id) {
  DisplayList* list = dispobj_presentation_list();
  if (!dmlist_lock(list)) return 0;
  NodeId icon = 0;
  int16_t role = 0;
  uint32_t sequence = 0;
  uint8_t* member = dmlist_find_top_level(list, object_id);
  bool engine = member && graphics_hooks.exobj_identity(dispobj_of(member), &icon, &role, &sequence);
  dmlist_unlock(list);
  if (!engine || !node_is_valid(icon)) return 0;
  const int32_t kind = graphics_hooks.wind_a_kind_for_object(node_get_type(icon), role);
  if (kind == 0) return 0;
  graphics_hooks.wind_a_open(kind, icon, 0);
  return 1;
}

void sim_note_object_moved(const DisplayObject* object) {
  MemberIdentity who{};
  if (!object || !graphics_hooks.exobj_identity(object, &who.icon, &who.role, &who.sequence)) return;
  Rect now = object->bounds;
  Rect before = object->extended_bounds;
  if (now.left == before.left && now.top == before.top && now.right == before.right && now.bottom == before.bottom) {
    return;
  }
  g_move = {true, who.icon, who.role, who.sequence, {}};
  rect_get_center(before, &g_move.centre);
  if (const MemHandle released = graphics_hooks.cmd_clear_operation()) set_free(released);
  graphics_hooks.tbdo_clear_undo();
  node_mark_changed(who.icon);
}

int32_t sim_moved_object_unchanged() {
  if (!g_move.valid || !sim_get_window()) return 0;
  DisplayObject* object = graphics_hooks.exobj_find_object(g_move.icon, g_move.role);
  if (!object) return 0;
  MemberIdentity who{};
  bool same = graphics_hooks.exobj_identity(object, &who.icon, &who.role, &who.sequence) && who.sequence == g_move.sequence;
  dmlist_unlock(dispobj_presentation_list());
  return same ? 1 : 0;
}

void sim_undo_move() {
  if (!sim_moved_object_unchanged()) return;
  sim_show_window(0);
  Point left{};
  if (!graphics_hooks.exobj_get_object_centre(g_move.icon, g_move.role, &left)) return;
  graphics_hooks.exanim_move_object_to(g_move.icon, g_move.role, g_move.centre.x, g_move.centre.y, 0);
  graphics_hooks.exobj_send_object_message(g_move.icon, g_move.role, DM_MOVED, nullptr);
  g_move.centre = left;
}

void sim_forget_move() {
  g_move = {};
  graphics_hooks.tbdo_clear_undo();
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
      return wparam == static_cast<uint32_t>(PWIN_HIT_CAPTION) && graphics_hooks.wnd_is_main_maximized() &&
                     graphics_hooks.wndpt_presentation_hides_menu()
                 ? 1
                 : 0;
    case MSG_SYSCOMMAND:
      if ((wparam & 0xFFF0) == SIM_AUTHOR_MENUS_COMMAND) {
        graphics_hooks.cmd_do_command(SIM_AUTHOR_MENUS_COMMAND);
        return 1;
      }
      if ((wparam & 0xFFF0) == PWIN_SC_MINIMIZE || (wparam & 0xFFF0) == PWIN_SC_RESTORE) {
        if (WindowId main = graphics_hooks.main_get_window()) {
          pwin_post(main, MSG_SYSCOMMAND, wparam, lparam);
          return 1;
        }
      }
      return 0;
    case MSG_INITMENUPOPUP:
      if ((static_cast<uint32_t>(lparam) >> 16) & 1) {
        pwin_system_menu_set_text(window, SIM_AUTHOR_MENUS_COMMAND,
                                  graphics_hooks.wndpt_is_main_caption_hidden() ? kMenusOff : kMenusOn);
        pwin_system_menu_enable(window, SIM_AUTHOR_MENUS_COMMAND, main_caption_reachable());
        return 1;
      }
      return 0;
    default:
      return 0;
  }
}
