// The presentation window; see sim.h.
#include "graphics/sim.h"

#include <algorithm>

#include "core/ndgroup.h"
#include "core/nodeprop.h"
#include "core/record.h"
#include "graphics/color.h"
#include "graphics/dispobj.h"
#include "graphics/dispupd.h"
#include "graphics/hooks.h"
#include "graphics/mainwin.h"
#include "graphics/pigfmt.h"
#include "graphics/screen.h"
#include "graphics/tbedit.h"
#include "model/clib.h"
#include "model/hyperlk.h"
#include "model/node.h"
#include "model/ref.h"
#include "platform/pres.h"
#include "platform/pwin.h"

namespace {

// May still hold the handle of a window that has since been destroyed, so other code asks
// sim_get_window, which checks the handle and drops a dead one.
WindowId g_window = 0;

SimWindowHook g_hook = nullptr;

// The services above graphics, each at its default until its owner
// installs it.
void sim_no_window(WindowId) {}
// Answering 0 also ends the palette loop of sim_request_close at once, as no palette is ever
// found.
WindowId sim_no_kind(int16_t) { return 0; }
void sim_whole_screen(PRect* rect) {
  const PPoint screen = pwin_screen_size();
  *rect = PRect{0, 0, screen.x, screen.y};
}
void sim_no_keep(PRect*) {}
// The outer rectangle equals the client rectangle: no room is added for a caption or frame.
void sim_client_as_is(uint32_t, int32_t, const PRect& client, PRect* out) { *out = client; }
void sim_no_small_icon(WindowId, int32_t) {}
void sim_no_place_behind(WindowId, WindowId) {}
bool sim_no() { return false; }
// The classic presentation size.
bool sim_classic_rect(PRect* rect) {
  *rect = PRect{0, 0, 640, 480};
  // False says the position is not to be kept, so place centres a presentation of this default
  // size.
  return false;
}
void sim_no_caption_change(bool) {}

// Entries are matched by position to the fields of SimPlacement. Several neighbours share one
// function type, so a swapped pair would still compile; keep this order and the one in
// sim_install_placement in step with the struct.
constexpr SimPlacement kSimPlacementDefaults{sim_no_window,     sim_no_window,       sim_no_kind,     sim_no_window,
                                             sim_whole_screen,  sim_no_keep,         sim_client_as_is, sim_no_small_icon,
                                             sim_no_place_behind, sim_no,            sim_classic_rect, sim_no,
                                             sim_no_caption_change, sim_no,          sim_no};
SimPlacement g_placement = kSimPlacementDefaults;

void sim_no_resize_notice() {}
constexpr SimEngine kSimEngineDefaults{pwin_default_proc, sim_no_resize_notice};
SimEngine g_engine = kSimEngineDefaults;

// Filling each null entry here is what lets the rest of the module call through both tables
// without testing for null.
template <typename F>
F sim_or(F given, F fallback) {
  return given ? given : fallback;
}

// The window's procedure is the engine's, installed with its side.
int32_t presentation_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  // The table is read for each message, not when the class is registered, so an engine installed
  // or reset later also takes effect for a window that already exists.
  return g_engine.window_proc(window, message, wparam, lparam);
}


// The window's title, from the string table.
constexpr uint16_t kTitleString = 6600;
// The small icon of the window (resources of the shell): 3 unless the
// piece asks for one of the two after it.
constexpr int32_t kSmallIcon = 3;
// Toolbox palettes closed with the window, in this order.
constexpr int16_t kToolboxKinds[] = {100, 101, 102};
// A window's left edge is kept at least here.
constexpr int32_t kLeftmost = -1;


// Options of the piece's root icon that shape the window.
constexpr int16_t kResizable = 2;

NodeId sim_piece_root() { return ndworld_node(1, NODE_ROOT); }
bool piece_option(AttrId attr) { return node_get_attr(sim_piece_root(), attr) != 0; }

// The style follows three root icon options. A title bar gives a caption. Without one, a plain
// border is added unless the piece has a menu bar and is resizable; that combination gets the
// thick frame alone. A resizable piece has the thick frame in every case, beside the caption or
// border.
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
  // The order matters: the window gets its size first, then the screen module reads the resulting
  // client area, then positioning works from the real outer rectangle, and the engine is told
  // last, when size and place are settled.
  PRect client;
  bool keep = g_placement.presentation_rect(&client);
  PRect outer;
  g_placement.rect_for_client(window_style(), 0, client, &outer);
  // A centred window keeps its place until it is positioned.
  PRect now;
  // Only the size is taken from the new rectangle. With the window at (100, 50) and an outer
  // rectangle of (0, 0, 648, 507), the result is (100, 50, 748, 557); sim_position_window then
  // centres it.
  if (piece_option(NODE_ATTR_CENTRED) && pwin_get_rect(window, &now)) {
    outer = {now.left, now.top, now.left + (outer.right - outer.left), now.top + (outer.bottom - outer.top)};
  }
  pwin_set_pos(window, outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top);
  screen_update_area(window);
  sim_position_window(window, keep ? 1 : 0);
  g_engine.presentation_resized();
}

void create_window(WindowId behind) {
  sim_register_class();
  PWinCreate create{};
  create.class_name = SIM_CLASS_NAME;
  const char* title = pres_find_string(kTitleString);
  create.text = title ? title : "";
  create.rect = {0, 0, 0, 0};
  create.parent = mainwin_get();
  create.id = SIM_CONTROL_ID;
  // A child window needs a parent, so without a main window the child style is taken out and the
  // window is created as a top-level one.
  create.style = create.parent ? window_style() : window_style() & ~PWIN_STYLE_CHILD;
  // Created hidden and without size; it is shown only after place has sized and positioned it, so
  // the steps between are not seen.
  create.visible = false;
  WindowId window = pwin_create(create);
  if (!window) return;
  // Noted before the services below are called, so that sim_get_window already answers the new
  // window if one of them asks.
  g_window = window;
  pwin_system_menu_append(window, SIM_AUTHOR_MENUS_COMMAND, SIM_AUTHOR_MENUS_ON_TEXT);
  g_placement.set_small_icon(window, small_icon());
  g_placement.register_window(window);
  g_placement.place_behind(window, behind);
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
  // The record number belongs to the world of the resolved icon, which for a linked icon may not
  // be the world of the icon passed in.
  const RecordKey key = ndworld_key(ndworld_node_world(clib_resolve_icon(icon)), number);
  MemHandle block = record_load(key);
  if (!block) return true;
  bool empty = true;
  // Reading is limited to the smaller of the memory block and the record's own size; a negative
  // record size counts as 0.
  size_t size = std::min<size_t>(pmem_size(block), static_cast<size_t>(std::max(record_get_size(key), 0)));
  const uint8_t* p = static_cast<const uint8_t*>(pmem_lock(block));
  // The count includes the header, so 1 means no element and 2 means one element. If the lock
  // fails or the tags do not match, the answer stays true.
  if (p && pigfmt_has_header_tags({p, size})) empty = pigfmt_get32(p + PIGHDR_COUNT) <= 1;
  pmem_unlock(block);
  record_release(key, 0);
  return empty;
}

// An Erase icon's mode: mode 1 erases everything but the icons it lists, so
// it has something to erase with an empty list.
constexpr int16_t kEraseAllExcept = 1;

bool has_property(NodeId icon, uint16_t tag) {
  uint16_t length = 0;
  uint8_t* value = ndgroup_lock_prop(icon, tag, &length);
  if (!value) return false;
  ndgroup_unlock_prop(icon, tag, 0, value);
  // A property that is present with length 0 counts as missing.
  return length > 0;
}

}  // namespace

void sim_install_placement(const SimPlacement& p) {
  const SimPlacement& d = kSimPlacementDefaults;
  // The whole table is replaced: a null entry goes back to its default, not to what an earlier
  // call installed.
  g_placement = {sim_or(p.register_window, d.register_window),
                 sim_or(p.unregister, d.unregister),
                 sim_or(p.find_kind, d.find_kind),
                 sim_or(p.destroy, d.destroy),
                 sim_or(p.work_area, d.work_area),
                 sim_or(p.keep_in_work_area, d.keep_in_work_area),
                 sim_or(p.rect_for_client, d.rect_for_client),
                 sim_or(p.set_small_icon, d.set_small_icon),
                 sim_or(p.place_behind, d.place_behind),
                 sim_or(p.is_main_maximized, d.is_main_maximized),
                 sim_or(p.presentation_rect, d.presentation_rect),
                 sim_or(p.is_main_caption_hidden, d.is_main_caption_hidden),
                 sim_or(p.set_main_caption_hidden, d.set_main_caption_hidden),
                 sim_or(p.is_full_screen, d.is_full_screen),
                 sim_or(p.hides_menu, d.hides_menu)};
}

void sim_reset_placement() { g_placement = kSimPlacementDefaults; }

// The reference is to the live table, so a holder sees later installs and resets.
const SimPlacement& sim_placement() { return g_placement; }

void sim_install_engine(const SimEngine& engine) {
  g_engine = {sim_or(engine.window_proc, kSimEngineDefaults.window_proc),
              sim_or(engine.presentation_resized, kSimEngineDefaults.presentation_resized)};
}

void sim_reset_engine() { g_engine = kSimEngineDefaults; }


int sim_register_class() {
  // Registering again is harmless and answers 1, which lets create_window call this each time.
  if (pwin_class_exists(SIM_CLASS_NAME)) return 1;
  PWinClass c{};
  c.name = SIM_CLASS_NAME;
  c.proc = presentation_proc;
  c.style = PWIN_CLASS_DBLCLKS;
  return pwin_register_class(c) ? 1 : 0;
}

WindowId sim_get_window() {
  if (g_hook) return g_hook();
  // The window can be destroyed without going through sim_destroy_window; forgetting the dead
  // handle here makes sim_show_window create a new one.
  if (g_window && !pwin_is_window(g_window)) g_window = 0;
  return g_window;
}

void sim_set_window_hook(SimWindowHook hook) { g_hook = hook; }

namespace {
SimObjectEditor g_sim_object_editor = nullptr;
}  // namespace

void sim_set_object_editor(SimObjectEditor open) { g_sim_object_editor = open; }
int32_t sim_edit_object_icon(int32_t object_id) { return g_sim_object_editor ? g_sim_object_editor(object_id) : 0; }

void sim_show_window(WindowId behind) {
  WindowId window = sim_get_window();
  if (!window) {
    create_window(behind);
    return;
  }
  if (!behind) {
    pwin_bring_to_front(window);
  } else if (pwin_window_before(window) != behind) {
    g_placement.place_behind(window, behind);
    pwin_bring_to_front(behind);
  }
  pwin_enable(window, true);
}

void sim_place_window(WindowId behind) {
  // Only an existing window is placed here; a missing one is created by sim_show_window, which
  // places it itself.
  if (WindowId window = sim_get_window()) place(window);
  sim_show_window(behind);
}

void sim_position_window(WindowId window, int32_t keep_position) {
  if (g_placement.is_full_screen()) return;
  PRect rect;
  if (!pwin_get_rect(window, &rect)) return;
  // The centred option wins over a request to keep the position.
  if (piece_option(NODE_ATTR_CENTRED) || !keep_position) {
    PRect area;
    g_placement.work_area(&area);
    // The sums are done in 64 bits so that extreme coordinates cannot overflow. For a work area
    // from 0 to 1024 and a window 648 wide, left is 512 - 324 = 188.
    int64_t w = static_cast<int64_t>(rect.right) - rect.left;
    int64_t h = static_cast<int64_t>(rect.bottom) - rect.top;
    int64_t left = (static_cast<int64_t>(area.left) + area.right) / 2 - w / 2;
    int64_t top = (static_cast<int64_t>(area.top) + area.bottom) / 2 - h / 2;
    // Holding each edge to half the 32-bit range keeps the difference of two edges within 32 bits
    // as well.
    auto held = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2)); };
    rect = {held(left), held(top), held(left + w), held(top + h)};
  }
  g_placement.keep_in_work_area(&rect);
  // The left limit is applied last, so it also holds over what keep_in_work_area answered. Only
  // the position changes, not the size.
  pwin_move(window, std::max(rect.left, kLeftmost), rect.top);
}

int32_t sim_covers_screen(int32_t check_height, int32_t check_width) {
  if (g_placement.is_full_screen()) return 1;
  PRect client;
  g_placement.presentation_rect(&client);
  PPoint screen = pwin_screen_size();
  bool tall = client.bottom - client.top >= screen.y;
  bool wide = client.right - client.left >= screen.x;
  // A dimension that is not asked for does not count against the answer. A 640 x 480 presentation
  // on an 800 x 480 screen covers it for height alone, but not for width or both. Asking for
  // neither answers 0 unless the presentation is full screen.
  return (!check_height || tall) && (!check_width || wide) && (check_height || check_width) ? 1 : 0;
}

int32_t sim_request_close() {
  // A text edit that cannot be committed stops the close before any palette is touched.
  if (!tbedit().commit_text_edit()) return 0;
  // Each kind may have several palettes. The inner loop ends only because destroying a palette
  // takes it off the registry; otherwise find_kind would answer the same one again.
  for (int16_t kind : kToolboxKinds) {
    while (WindowId palette = g_placement.find_kind(kind)) g_placement.destroy(palette);
  }
  return sim_destroy_window(0, 0);
}

int32_t sim_destroy_window(int32_t /*value*/, int32_t keep) {
  // An edited display that does not close stops everything with 0, before the caption, the objects
  // or the window are changed.
  if (tbedit().edited_icon() && !tbedit().close_display()) return 0;
  if (g_placement.is_main_caption_hidden()) g_placement.set_main_caption_hidden(false);
  // Sent while the window still exists, so objects can let go of what they hold in it. With keep
  // set they are told too, although the window stays.
  dispobj_broadcast(dispobj_presentation_list(), 0, DM_WINDOW_CLOSING, nullptr);
  WindowId window = sim_get_window();
  if (!keep && window) {
    // Taken off the registry first, while the handle is still valid.
    g_placement.unregister(window);
    pwin_destroy(window);
    g_window = 0;
  }
  return 1;
}

void sim_center_window() {
  WindowId window = sim_get_window();
  if (window) sim_position_window(window, 0);
}

int32_t sim_icon_is_empty(NodeId icon) {
  switch (node_get_type(icon)) {
    case NODE_DISPLAY:
    case NODE_INTERACTION:
      return graphics_empty(icon) ? 1 : 0;
    case NODE_MOTION:
      return ref_get_motion_object(icon) > 0 ? 0 : 1;
    case NODE_ERASE:
      // The condition groups as (list not empty or mode 1) ? 0 : 1, so an empty list in mode 1
      // answers 0.
      return ref_count_erase_list(icon) > 0 || node_get_attr(icon, NODE_ATTR_ERASE_MODE) == kEraseAllExcept ? 0 : 1;
    case NODE_CALC:
      return node_get_attr(icon, NODE_ATTR_HAS_CALC) ? 0 : 1;
    case NODE_NAVIGATE:
      return hyperlk_is_unlinked(icon) ? 1 : 0;
    case NODE_SOUND:
      return has_property(icon, NODE_PROP_CHUNKS) ? 0 : 1;
    case NODE_VIDEO:
      return has_property(icon, NODE_PROP_VIDEO_START) ? 0 : 1;
    default:
      return 0;
  }
}

