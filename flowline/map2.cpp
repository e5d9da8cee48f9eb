// Map windows: the class, opening and placing, the window's messages,
// closing, activation and the branch-list table; see map2.h. The layout
// and drawing of a flowline are in map2_draw.cpp.
#include "flowline/map2.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/curpiece.h"
#include "core/fspglue.h"
#include "core/message.h"
#include "core/ndgroup.h"
#include "core/nodeprop.h"
#include "core/utils.h"
#include "graphics/mainwin.h"
#include "graphics/slb.h"
#include "engine/key.h"
#include "flowline/hooks.h"
#include "flowline/image.h"
#include "flowline/maputil.h"
#include "flowline/maputil_mouse.h"
#include "flowline/maputil_preview.h"
#include "flowline/mark.h"
#include "flowline/tbkvp.h"
#include "flowline/tbwind.h"
#include "model/node.h"
#include "model/title.h"
#include "platform/pblt.h"
#include "platform/pbrush.h"
#include "platform/pctl.h"
#include "platform/pmenu.h"
#include "platform/pmenutrk.h"
#include "platform/ppaint.h"
#include "platform/ppal.h"
#include "platform/ppath.h"
#include "platform/ppen.h"
#include "platform/pwin.h"
#include "desk/svchooks.h"
#include "desk/winda.h"
#include "desk/wnd.h"
#include "desk/wndpt.h"
#include "resources/alertids.h"

namespace {

// Keeps the windows that show maps in step with the icon tree. A window is tied to its map by its
// registration with wnd, and the message procedure gets the map back from there for placing,
// activation and closing; an unregistered window has map 0 and stores no place.
// map2_register_class must come first, as it provides the window class, the selection sets and the
// drawing tools. Opening builds the window hidden, registers it, adds its branch lists and then
// shows it. The active window, the pen and brush and two flags are shared by all map windows.
constexpr int32_t kAnswerSelectAttached = 1;
// Answers to the alert about attached icons that are not all selected: 1 goes on with the
// selection as it is, 3 selects them all first, and any other answer cancels the operation.
constexpr int32_t kAnswerSelectedOnly = 1;
constexpr int32_t kAnswerAllAttached = 3;
// Sub-messages of alert 3.
constexpr int32_t kKindInteraction = 1;
constexpr int32_t kKindDecision = 2;
constexpr int32_t kKindFramework = 3;
constexpr int32_t kOperationCut = 4;
constexpr int32_t kOperationCopy = 5;
constexpr int32_t kOperationDelete = 6;
constexpr int32_t kShownBranches = 5;   // a branching icon shows this many attached icons
constexpr size_t kTitleShown = 21;      // longer titles end in "..."

// The world's capacity bounds the walk, so a list whose links form a loop still ends.
std::vector<NodeId> children(NodeId parent, int32_t list) {
  std::vector<NodeId> out;
  const int32_t limit = ndworld_capacity(ndworld_node_world(parent));
  for (NodeId c = node_get_list_head(parent, list); c && static_cast<int32_t>(out.size()) < limit; c = node_get_next(c))
    out.push_back(c);
  return out;
}

void select_all(const std::vector<NodeId>& icons) {
  for (NodeId n : icons) maputil_set_selected(n, true);
}

}  // namespace

// Before any map window has been activated, or after the active one has gone, the platform's
// active window is asked about instead.
bool map2_confirm_branch_selection(int32_t operation) {
  const WindowId active = map2_get_active_window();
  return map2_confirm_window_selection(active ? active : pwin_get_active(), operation);
}

// Looks at each branching icon of the map and asks the author only where the operation would treat
// its attached icons differently from what the window suggests. False means the author cancelled;
// true also covers a window without a valid map. The selection may have grown on return, so
// callers must read it afterwards.
bool map2_confirm_window_selection(WindowId window, int32_t operation) {
  const NodeId map = maputil_get_window_map_icon(window);
  if (!node_is_valid(map)) return true;
  for (int32_t list = 2; list <= 4; ++list) {
    for (NodeId icon : children(map, list)) {
      if (!node_is_branching(icon)) continue;
      const std::vector<NodeId> attached = children(icon, 2);
      int32_t selected = 0;
      for (NodeId n : attached) selected += maputil_is_icon_selected(n) ? 1 : 0;
      // All attached icons are selected, or there are none (0 of 0), so there is nothing to ask.
      if (selected == static_cast<int32_t>(attached.size())) continue;
      // Cutting or deleting a selected branching icon takes its attached icons too, so the author
      // must agree to select them all. Copying (operation 2) skips this and goes on to the test of
      // the shown branches.
      if (operation != 2 && maputil_is_icon_selected(icon)) {
        if (message_alert(ALERT_CUT_NEEDS_ATTACHED) != kAnswerSelectAttached) return false;
        select_all(attached);
        continue;
      }
      bool shown_selected = true;
      // Only the branches in view are tested. With 8 attached icons and the first shown at 2,
      // these are indexes 2 to 6; if all five are selected, the author may not notice that the
      // other three are not.
      const auto first = static_cast<size_t>(std::max(0, map2_get_first_shown_branch(icon)));
      for (size_t i = first; i < attached.size() && i < first + static_cast<size_t>(kShownBranches); ++i)
        shown_selected = shown_selected && maputil_is_icon_selected(attached[i]);
      // An unselected branch is in view, so the author can see that the selection is partial and
      // no question is needed.
      if (!shown_selected) continue;
      char title[512] = {};
      node_get_title(icon, title, sizeof title);
      std::string shown = title;
      if (shown.size() >= kTitleShown) {
        shown.resize(kTitleShown);
        shown.append("...");
      }
      const int32_t type = node_get_type(icon);
      const int32_t kind =
          type == NODE_INTERACTION ? kKindInteraction : type == NODE_DECISION ? kKindDecision : kKindFramework;
      // Operation 1 is cutting and 2 is copying; every other value is reported as deleting.
      const int32_t what = operation == 1 ? kOperationCut : operation == 2 ? kOperationCopy : kOperationDelete;
      // The sub-messages are taken first, then the values of the text.
      const int32_t answer = message_alert(ALERT_ATTACHED_NOT_SELECTED, kind, what, shown.c_str(),
                                           static_cast<int32_t>(attached.size()), selected);
      if (answer == kAnswerAllAttached) {
        select_all(attached);
      } else if (answer != kAnswerSelectedOnly) {
        return false;
      }
    }
  }
  return true;
}

// ---- map windows -------------------------------------------------------

namespace {

constexpr uint32_t kMap2Style = PWIN_STYLE_CHILD | PWIN_STYLE_CLIPSIBLINGS | PWIN_STYLE_CLIPCHILDREN |
                                PWIN_STYLE_CAPTION | PWIN_STYLE_SYSMENU | PWIN_STYLE_THICKFRAME |
                                PWIN_STYLE_MINIMIZEBOX;
constexpr int32_t kMap2TitleSize = 411;      // a display title and its zero
constexpr int32_t kMap2MenuTextSize = 128;   // a parent-map menu item before its '&'s are doubled
constexpr int32_t kMap2PathSize = 261;       // a Windows-form full path
// Below the framework divider at least this much of the client stays; a
// client at most twice as high puts the divider at this height.
constexpr int32_t kMap2DividerRoom = 20;
constexpr int32_t kMap2DividerHandle = 3;    // the handle reaches this far above the divider
constexpr int32_t kMap2MinWidth = 100;        // the client's smallest size
constexpr int32_t kMap2MinHeight = 20;
constexpr int32_t kMap2MinFrameworkHeight = 40;
constexpr int32_t kMap2MinTrackHeight = 40;  // the window's smallest height

// May still name a window that has been destroyed elsewhere, so read it through
// map2_get_active_window, which checks it.
WindowId g_map2_active = 0;
GdiId g_map2_pen = 0;
GdiId g_map2_brush = 0;
// Until the parent-map menu is about to be tracked this stays false, and map2_on_command ignores
// commands.
bool g_map2_parent_menu_shown = false;
bool g_map2_asking_end = false;

// Low byte first. The cast to 16 bits brings the sign back: the bytes FE FF give -2, not 65534.
int16_t map2_get_i16(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }

// Values outside 16 bits are clamped rather than wrapped: 40000 is stored as 32767, where wrapping
// would turn it into a negative coordinate.
void map2_put_i16(uint8_t* p, int32_t v) {
  const auto u = static_cast<uint16_t>(static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)));
  p[0] = static_cast<uint8_t>(u);
  p[1] = static_cast<uint8_t>(u >> 8);
}

bool map2_is_map_type(NodeId icon) {
  const int32_t type = node_get_type(icon);
  return type == NODE_MAP || type == NODE_FRAMEWORK;
}

// A library's icons (index 2 of a world and what lies inside it) are shown
// in the library's window, never in a registered map window.
bool map2_is_library_icon(NodeId icon) {
  if (!icon) return false;
  // The world number is checked before it is used to look up the library root, so an icon of no
  // known world answers false.
  const int32_t world = ndworld_node_world(icon);
  return world > 0 && world <= NDWORLD_COUNT && node_is_within(icon, ndworld_node(world, NODE_LIBRARY_ROOT));
}

// The window's map icon, 0 for any other window.
NodeId map2_window_map(WindowId window) {
  return wnd_get_kind(window) == WND_KIND_MAP ? static_cast<NodeId>(wnd_get_value(window)) : 0;
}

// Writes the window's place into property 9 when it differs.
void map2_store_place(WindowId window) {
  const NodeId map = map2_window_map(window);
  if (!node_is_valid(map) || pwin_is_minimized(window)) return;
  PPoint origin{};
  PPoint size{};
  if (!wnd_get_origin(window, &origin) || !wnd_get_client_size(window, &size)) return;
  // Kept relative to the work area; map2_initial_rect makes the opposite conversion when the place
  // is used again.
  origin = wndpt_screen_to_work_area(origin, 0);
  uint8_t value[8];
  map2_put_i16(value, origin.x);
  map2_put_i16(value + 2, origin.y);
  map2_put_i16(value + 4, size.x);
  map2_put_i16(value + 6, size.y);
  uint16_t length = 0;
  const uint8_t* stored = ndgroup_find_prop(map, NODE_PROP_MAP_PLACE, &length);
  // Unchanged bytes are not written again, so a move or size message that changes nothing leaves
  // the property untouched.
  if (stored && length == sizeof value && std::memcmp(stored, value, sizeof value) == 0) return;
  ndgroup_set_prop(map, NODE_PROP_MAP_PLACE, value, sizeof value);
}

// The window rectangle (main window client coordinates) a new window of
// the map gets.
PRect map2_initial_rect(NodeId map) {
  // Here right and bottom hold the client's width and height, not edges, as in the stored
  // property.
  PRect place{};
  if (!map2_read_place(map, &place)) {
    const bool framework = node_get_type(map) == NODE_FRAMEWORK;
    place = {MAP2_DEFAULT_X, MAP2_DEFAULT_Y, framework ? MAP2_FRAMEWORK_WIDTH : MAP2_MAP_WIDTH,
             framework ? MAP2_FRAMEWORK_HEIGHT : MAP2_MAP_HEIGHT};
    // Without a stored place the map opens a step right of and below the window of the map that
    // holds it, so that both can be seen. If that window is not open, the default position stays.
    const WindowId holder = wnd_find(WND_KIND_MAP, static_cast<int32_t>(node_get_display_map(map)));
    PPoint origin{};
    if (holder && wnd_get_origin(holder, &origin)) {
      origin = wndpt_screen_to_work_area(origin, 0);
      place.left = origin.x + MAP2_STEP_X;
      place.top = origin.y + MAP2_STEP_Y;
    }
  }
  const PPoint at = wndpt_work_area_to_screen({place.left, place.top}, 0);
  PRect rect{};
  wnd_rect_for_client(kMap2Style, 0, at.x, at.y, place.right, place.bottom, &rect);
  // Comes last because a stored place can lie outside the present work area, for instance after
  // the screen size changed.
  wnd_keep_rect_in_work_area(&rect, 1);
  return rect;
}

int32_t map2_small_icon(NodeId map) {
  switch (node_get_type(map)) {
    case NODE_MAP: return MAP2_ICON_MAP;
    case NODE_FRAMEWORK: return MAP2_ICON_FRAMEWORK;
    default: return MAP2_ICON_OTHER;
  }
}

// Marks the rectangle in the window; nothing for an empty one (the icon
// is not laid out).
void map2_invalidate_in(WindowId window, const PRect& rect) {
  if (window && rect.right > rect.left && rect.bottom > rect.top) ppaint_invalidate_rect(window, &rect, true);
}

// Selection left to the icons of this map (with the branches of its
// branching icons); the library selections are let go.
void map2_limit_selection_to_map(NodeId map) {
  const int32_t world = ndworld_node_world(map);
  std::vector<NodeId> selected;
  for (int32_t w = 1; w <= NDWORLD_COUNT; ++w) {
    const int32_t count = maputil_get_selection(w, nullptr, 0);
    if (count <= 0) continue;
    std::vector<NodeId> icons(static_cast<size_t>(count));
    maputil_get_selection(w, icons.data(), count);
    for (NodeId icon : icons) {
      if (w != world) {
        // In other worlds only library icons are let go; selections in their maps stay as they
        // are.
        if (map2_is_library_icon(icon)) selected.push_back(icon);
        continue;
      }
      const NodeId parent = node_get_parent(icon);
      // An icon counts as shown when it lies directly in this map, or in list 2 of a branching
      // icon that does.
      const bool shown = parent == map || (node_is_branching(parent) && node_get_parent(parent) == map &&
                                           node_get_list_of(parent, icon) == 2);
      if (!shown) selected.push_back(icon);
    }
  }
  for (NodeId icon : selected) {
    maputil_set_selected(icon, false);
    maputil_redraw_icon_glyph(icon);
  }
}

// The activation of a map window: only its icons stay selected, and its
// map icon is selected in the map that holds it.
void map2_on_activate(WindowId window) {
  const NodeId map = map2_window_map(window);
  ppaint_update_window(window);
  if (node_is_valid(map)) {
    // Must come before the map icon is selected below: that icon lies in the outer map, so this
    // call would deselect it again.
    map2_limit_selection_to_map(map);
    // The map icon is selected in the map that holds it; the piece's top
    // map is held by none.
    if (node_get_parent(map)) {
      maputil_set_selected(map, true);
      maputil_redraw_icon_glyph(map);
    }
  }
  g_map2_active = window;
}

// The framework's divider after the client height changed.
void map2_on_size(WindowId window, int32_t height) {
  const NodeId map = map2_window_map(window);
  if (node_get_type(map) != NODE_FRAMEWORK) return;
  const int32_t divider = map2_get_divider(map);
  if (height - divider >= kMap2DividerRoom) {
    PRect client{};
    wnd_get_client_rect(window, &client);
    // The divider has not moved, so only the part from its handle down is drawn again.
    client.top = divider - kMap2DividerHandle;
    ppaint_invalidate_rect(window, &client, true);
    return;
  }
  map2_set_divider(map, height > 2 * kMap2DividerRoom ? height - kMap2DividerRoom : kMap2DividerRoom);
  ppaint_invalidate_rect(window, nullptr, true);
}

void map2_on_min_max(WindowId window, int32_t lparam) {
  PWinMinMax* info = pwin_minmax_block(lparam);
  if (!info || !mainwin_get()) return;
  const bool framework = node_get_type(map2_window_map(window)) == NODE_FRAMEWORK;
  PRect frame{};
  // The smallest client is turned into an outer window size here, because the tracking limits
  // count the frame and caption as well.
  wnd_rect_for_client(kMap2Style, 0, 0, 0, kMap2MinWidth, framework ? kMap2MinFrameworkHeight : kMap2MinHeight,
                      &frame);
  info->min_track.x = std::max(kMap2MinWidth, frame.right);
  info->min_track.y = std::max(kMap2MinTrackHeight, frame.bottom);
}

// The close box: the piece's top map closes the piece, any other map its
// window and those of the maps inside it. Unfinished title edits keep it.
void map2_on_close(WindowId window) {
  if (!maputil_end_text_edits(nullptr)) return;
  const NodeId map = map2_window_map(window);
  if (map && ndworld_node_index(map) == NODE_ROOT) {
    upper_hooks.close_close_piece();
    return;
  }
  if (map) {
    map2_close_windows_within(map);
  } else {
    map2_close_window(window);
  }
}

// Doubles every '&' so that the menu shows it as a plain character.
std::string map2_menu_text(const char* text) {
  // "R&D" becomes "R&&D"; a single '&' would be taken as the mark of a keyboard shortcut and not
  // be shown.
  std::string out;
  for (const char* p = text; *p; ++p) {
    out += *p;
    if (*p == '&') out += '&';
  }
  return out;
}

// The parent-map menu: the map and every map around it that has a name,
// innermost first; choosing one brings its window to the front.
void map2_parent_menu(WindowId window) {
  const MenuId menu = pmenu_create_popup();
  if (!menu) return;
  int32_t added = 0;
  NodeId icon = map2_window_map(window);
  const int32_t limit = icon ? ndworld_capacity(ndworld_node_world(icon)) : 0;
  // The walk goes outwards through the parents, and the step limit ends it even if the parent
  // links form a loop.
  for (int32_t steps = 0; icon && steps <= limit; ++steps, icon = node_get_parent(icon)) {
    if (!map2_is_map_type(icon)) continue;
    char name[kMap2MenuTextSize] = {};
    if (ndworld_node_index(icon) == NODE_ROOT) {
      // The top map is named by the piece's file, as a person knows it:
      // its host path.
      PieceRecord* piece = curpiece_record();
      if (piece && piece->spec) {
        char path[kMap2PathSize] = {};
        fspglue_get_full_path(piece->spec, path, sizeof path);
        if (path[0]) std::snprintf(name, sizeof name, "%s", ppath_to_display(path).c_str());
      }
    } else if (const WindowId shown = wnd_find(WND_KIND_MAP, static_cast<int32_t>(icon))) {
      const std::string title = pwin_get_text(shown);
      std::snprintf(name, sizeof name, "%s", title.c_str());
    }
    if (!name[0]) continue;
    // The item's id is the icon's index within its world, which map2_on_command turns back into an
    // icon. The name was cut to size before its '&'s are doubled, so a doubled pair is never
    // split.
    pmenu_append(menu, PMENU_ENABLED, ndworld_node_index(icon), map2_menu_text(name).c_str());
    ++added;
  }
  if (added) {
    PRect client{};
    pwin_get_client_rect(window, &client);
    const PWinNcMetrics metrics = pwin_get_nc_metrics();
    const int32_t button = metrics.caption_height;
    // A negative client y puts the menu up in the caption, near its middle, where the click was
    // made.
    const PPoint at = pwin_client_to_screen(
        window, {(client.right - button) / 2 + button, 2 * metrics.border_width - metrics.caption_height + 1});
    g_map2_parent_menu_shown = true;
    pmenu_track_popup(menu, at.x, at.y, window);
  }
  pmenu_destroy(menu);
}

void map2_on_command(WindowId window, uint32_t wparam) {
  if (!g_map2_parent_menu_shown) return;
  const NodeId map = map2_window_map(window);
  if (!map) return;
  // The command holds only an index, so the world comes from the window that showed the menu. If
  // the chosen map has no open window, nothing happens.
  const NodeId chosen = ndworld_node(ndworld_node_world(map), wparam & 0xFFFF);
  if (const WindowId target = wnd_find(WND_KIND_MAP, static_cast<int32_t>(chosen))) map2_activate_window(target);
}

MouseEventRecord map2_mouse_event(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  MouseEventRecord event{};
  utils_make_mouse_event(window, message, wparam, static_cast<uint32_t>(lparam), &event);
  return event;
}

// Messages pass through the common window handling first, then the preview filter, and only what
// both leave reaches the switch. Cases that break instead of returning also get the platform's
// default handling.
int32_t map2_window_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  if (message == MSG_MOUSEACTIVATE) {
    // The display being edited must let go first; a click that comes
    // while it is being asked is dropped.
    if (g_map2_asking_end) return WND_MA_NOACTIVATEANDEAT;
    g_map2_asking_end = true;
    const bool may = tbwind_request_end();
    g_map2_asking_end = false;
    if (!may) return WND_MA_NOACTIVATEANDEAT;
  }
  int32_t result = 0;
  if (wnd_default_proc(window, message, wparam, lparam, &result)) return result;
  if (maputil_preview_filter(window, message, wparam)) return 0;
  switch (message) {
    case MSG_ERASEBKGND: {
      PRect client{};
      pwin_get_client_rect(window, &client);
      // The stock white brush stands in while no window-coloured brush exists.
      pblt_fill_rect(static_cast<GdiId>(wparam), client, g_map2_brush ? g_map2_brush : pgdi_stock(PgdiStock::kWhiteBrush));
      return 1;
    }
    case MSG_PAINT: {
      PPaint paint{};
      const GdiId dc = ppaint_begin(window, &paint);
      if (dc) map2_paint(window, dc, paint.paint);
      ppaint_end(window, paint);
      return 0;
    }
    case MSG_MOVE:
      map2_store_place(window);
      return 0;
    case MSG_SIZE:
      // Minimizing must not move the divider, since the height that comes with it is not a working
      // size.
      if (wparam != PWIN_SIZE_MINIMIZED) map2_on_size(window, pmsg_point_y(lparam));
      map2_store_place(window);
      maputil_on_map_resized(window);
      return 0;
    case MSG_GETMINMAXINFO:
      map2_on_min_max(window, lparam);
      return 0;
    case MSG_CLOSE:
      map2_on_close(window);
      return 0;
    case MSG_NCLBUTTONDOWN:
      // A click on the caption with Ctrl held opens the parent-map menu instead of starting to
      // drag the window.
      if (wparam == PWIN_HIT_CAPTION && key_is_key_down(KEY_SPECIAL + VK_CONTROL)) {
        g_map2_parent_menu_shown = false;
        map2_parent_menu(window);
        return 0;
      }
      break;
    case MSG_COMMAND:
      map2_on_command(window, wparam);
      break;
    case WND_MSG_ACTIVE:
      ppaint_update_window(window);
      if (wparam) {
        map2_on_activate(window);
      } else if (g_map2_active == window) {
        g_map2_active = 0;
      }
      tbkvp_request_toolbar_update();
      return 0;
    case MSG_MOUSEMOVE:
      maputil_mouse_move(map2_mouse_event(window, message, wparam, lparam));
      return 0;
    case MSG_LBUTTONDOWN:
    case MSG_RBUTTONDOWN:
    case MSG_LBUTTONDBLCLK:
    case MSG_RBUTTONDBLCLK:
      // Comes before the click is handled, so the presentation is no longer running while the
      // author works on the flowline.
      maputil_pause_presentation();
      maputil_mouse_down(window, map2_mouse_event(window, message, wparam, lparam));
      return 0;
    case MSG_LBUTTONUP:
    case MSG_RBUTTONUP:
      maputil_mouse_up(window, map2_mouse_event(window, message, wparam, lparam));
      tbkvp_request_toolbar_update();
      return 0;
    case WND_MSG_MAY_USE:
      if (lparam != 0) return 0;
      // An unfinished title edit that cannot be ended refuses the use of the window.
      return maputil_end_text_edits(nullptr) ? 0 : WND_MAY_USE_REFUSED;
    case MSG_SYSCOLORCHANGE:
      map2_make_drawing_tools();
      break;
    case MSG_CHAR:
      maputil_on_char(window, wparam, key_is_key_down(KEY_SPECIAL + VK_SHIFT));
      return 0;
    case MSG_KEYDOWN:
      // Delete reaches the character handling as a key code of its own.
      if (wparam == static_cast<uint32_t>(VK_DELETE)) {
        // The flag is needed because the code of the Delete key, 0x2E, is also the character code
        // of a full stop.
        maputil_on_char(window, VK_DELETE + MAPUTIL_KEY_DELETE_FLAG, key_is_key_down(KEY_SPECIAL + VK_SHIFT));
        return 0;
      }
      break;
    default:
      break;
  }
  return pwin_default_proc(window, message, wparam, lparam);
}

struct Map2Collect {
  NodeId icon;
  bool within;  // collect the maps inside the icon (else those outside)
  std::vector<WindowId> windows;
};

// Only gathers the windows; closing them during the walk would change the list being walked. The
// answer is 1 for skipped windows too, so that the walk goes on.
int32_t map2_collect(WindowId window, int16_t kind, int32_t value, void* data) {
  auto* collect = static_cast<Map2Collect*>(data);
  if (kind != WND_KIND_MAP) return 1;
  if (node_is_within(static_cast<NodeId>(value), collect->icon) == collect->within) collect->windows.push_back(window);
  return 1;
}

}  // namespace

bool map2_read_place(NodeId map, PRect* place) {
  uint16_t length = 0;
  const uint8_t* v = ndgroup_find_prop(map, NODE_PROP_MAP_PLACE, &length);
  // A property of another length, or one with a width or height below 1, counts as no place at
  // all, and place is left unwritten.
  if (!v || length != 8) return false;
  const PRect stored{map2_get_i16(v), map2_get_i16(v + 2), map2_get_i16(v + 4), map2_get_i16(v + 6)};
  if (stored.right < 1 || stored.bottom < 1) return false;
  *place = stored;
  return true;
}


// Can be called again: an existing class is kept, while the active window, the menu flag, the
// branch lists and the title edit start afresh. False means the class or the selection sets could
// not be made, and then no drawing tools are made either.
bool map2_register_class() {
  if (!pwin_class_exists(MAP2_CLASS_NAME)) {
    PWinClass c{};
    c.name = MAP2_CLASS_NAME;
    c.proc = map2_window_proc;
    c.style = PWIN_CLASS_DBLCLKS;
    c.cursor = PWIN_CURSOR_ARROW;
    if (!pwin_register_class(c)) return false;
  }
  g_map2_active = 0;
  g_map2_parent_menu_shown = false;
  map2_remove_all_branch_lists();
  maputil_forget_title_edit();
  if (!maputil_create_selection_sets()) return false;
  map2_make_drawing_tools();
  map2_fit_layout_to_font();
  return true;
}

void map2_free_drawing_tools() {
  if (g_map2_pen) pgdi_delete_object(g_map2_pen);
  if (g_map2_brush) pgdi_delete_object(g_map2_brush);
  // With the handles back at 0, a second call deletes nothing.
  g_map2_pen = g_map2_brush = 0;
}

void map2_make_drawing_tools() {
  // The old pen and brush go first, as this runs again whenever the system colours change and
  // would otherwise leave a pair behind each time.
  map2_free_drawing_tools();
  g_map2_pen = ppen_create(PPEN_SOLID, 1, ppal_get_sys_color(PCTL_COLOR_WINDOW_TEXT));
  g_map2_brush = pbrush_create_solid(ppal_get_sys_color(PCTL_COLOR_WINDOW));
}

GdiId map2_get_pen() { return g_map2_pen; }

GdiId map2_get_brush() { return g_map2_brush; }

// Answers the window already open for the map if there is one, and 0 when the icon is no map or
// the window cannot be created. A library's map is never registered, so it is neither looked up
// here nor has its place stored.
WindowId map2_open_window(NodeId map, WindowId behind) {
  if (!node_is_valid(map) || !map2_is_map_type(map)) return 0;
  const bool library = map2_is_library_icon(map);
  if (!library) {
    if (const WindowId open = wnd_find(WND_KIND_MAP, static_cast<int32_t>(map))) return open;
  }
  const PRect rect = map2_initial_rect(map);
  char title[kMap2TitleSize] = {};
  title_get_title(map, title, sizeof title);
  PWinCreate create{};
  create.class_name = MAP2_CLASS_NAME;
  create.text = title;
  create.rect = rect;
  create.parent = mainwin_get();
  create.style = kMap2Style;
  // Stays hidden until its registration, branch lists and place in the window order are settled,
  // so no half-built window is seen.
  create.visible = false;
  const WindowId window = pwin_create(create);
  if (!window) return 0;
  wnd_set_small_icon(window, map2_small_icon(map));
  if (!library) wnd_register(window, WND_KIND_MAP, static_cast<int32_t>(map));
  map2_add_branch_lists(map, window);
  if (!library) wnd_place_behind(window, behind);
  pwin_show(window, true);
  if (!library && !behind) pwin_send(window, MSG_CHILDACTIVATE, 0, 0);
  // A map that had no stored place gets one now, even if the author never moves its window.
  map2_store_place(window);
  const int32_t first = map2_first_column(map);
  // With no icon in the first column, the paste mark is set there, which gives an empty map a spot
  // to paste at.
  if (!map2_column_first_icon(map, first)) {
    mark_set(MARK_PASTE, static_cast<uint16_t>(ndworld_node_index(map)), 1, first);
  }
  return window;
}

void map2_open_ancestor_windows(NodeId icon, WindowId behind) {
  std::vector<NodeId> maps;
  const int32_t limit = node_is_valid(icon) ? ndworld_capacity(ndworld_node_world(icon)) : 0;
  for (NodeId m = node_get_display_map(icon); m && static_cast<int32_t>(maps.size()) <= limit;
       m = node_get_display_map(m)) {
    // Collected innermost first and opened in reverse, outermost first. This suits
    // map2_initial_rect, which places a new map's window a step from the one that holds it.
    maps.push_back(m);
  }
  for (auto it = maps.rbegin(); it != maps.rend(); ++it) {
    if (!wnd_find(WND_KIND_MAP, static_cast<int32_t>(*it))) wind_a_open_window(WND_KIND_MAP, static_cast<int32_t>(*it), nullptr, behind);
  }
}

void map2_close_window(WindowId window) {
  if (!pwin_is_window(window)) return;
  // Read before the window is destroyed, because the map is found through the window's
  // registration; the branch lists are removed by it afterwards.
  const NodeId map = map2_window_map(window);
  if (g_map2_active == window) g_map2_active = 0;
  wnd_destroy(window);
  if (map) map2_remove_branch_lists(map);
}

void map2_close_windows_within(NodeId icon) {
  Map2Collect collect{icon, true, {}};
  wnd_find_back_to_front(map2_collect, &collect);
  for (WindowId window : collect.windows) map2_close_window(window);
}

void map2_close_windows_outside(NodeId icon) {
  Map2Collect collect{icon, false, {}};
  wnd_find_back_to_front(map2_collect, &collect);
  // Closes in the reverse of the order collected, from front to back.
  for (auto it = collect.windows.rbegin(); it != collect.windows.rend(); ++it) map2_close_window(*it);
}

void map2_close_all() {
  // The next window is looked up anew each time because closing changes the list. The bound ends
  // the loop if a window refuses to go.
  for (int guard = 0; guard < 4096; ++guard) {
    const WindowId window = wnd_find_kind(WND_KIND_MAP);
    if (!window) break;
    map2_close_window(window);
  }
  // What refers to the closed windows is cleared only after the loop: the active window, the title
  // edit, the selections and the place of each marker.
  g_map2_active = 0;
  maputil_forget_title_edit();
  maputil_clear_selection_sets();
  for (int32_t marker = 0; marker < MARK_COUNT; ++marker) mark_place_at_point(0, marker, nullptr);
}

void map2_activate_window(WindowId window) {
  if (pwin_is_window(window)) wnd_bring_to_front(window);
}

WindowId map2_get_active_window() {
  if (g_map2_active && !pwin_is_window(g_map2_active)) g_map2_active = 0;
  return g_map2_active;
}

bool map2_has_icons(NodeId map) {
  if (!node_is_valid(map)) return false;
  // Stops at the first column that has an icon, so a framework counts as filled when any of its
  // columns does.
  for (int32_t column = map2_first_column(map); column <= map2_last_column(map); ++column) {
    if (map2_column_first_icon(map, column)) return true;
  }
  return false;
}

int32_t map2_get_divider(NodeId framework) {
  uint16_t length = 0;
  const uint8_t* v = ndgroup_find_prop(framework, NODE_PROP_FRAMEWORK_DIVIDER, &length);
  const int32_t y = v && length >= 2 ? map2_get_i16(v) : 0;
  // 0 stands for no divider set, so a missing property, one that is too short and a stored 0 all
  // give the default.
  return y == 0 ? MAP2_DEFAULT_DIVIDER : y;
}

void map2_set_divider(NodeId framework, int32_t y) {
  uint8_t value[2];
  map2_put_i16(value, y);
  ndgroup_set_prop(framework, NODE_PROP_FRAMEWORK_DIVIDER, value, sizeof value);
}

// Scrolls no further than needed to bring the branch into the five rows in view. Nothing happens
// for an icon that is not a branch, for five branches or fewer, or when the parent has no title
// list.
void map2_scroll_to_branch(NodeId branch) {
  const NodeId parent = node_get_parent(branch);
  if (!node_is_branching(parent) || node_get_list_of(parent, branch) != 2) return;
  if (node_count_list(parent, 2) <= 5) return;
  const MemHandle list = map2_get_title_list(parent);
  if (!list) return;
  const int32_t shown = map2_get_first_shown_branch(parent);
  const int32_t position = node_get_position(branch);
  // Positions count from 1 and the first shown branch from 0, so columns 1 to 5 are in view. With
  // 0 shown first, position 7 gives column 7 and first becomes 2, which shows positions 3 to 7.
  const int32_t column = position - shown;
  int32_t first = shown;
  if (column < 1) first = position - 1;
  if (column > 5) first = position - 5;
  if (first == shown) return;
  // The stored value and the list must change together, since the drawn branches and the titles
  // beside them have to agree.
  map2_set_first_shown_branch(parent, first);
  slb_scroll_to_row(list, first, 0);
  map2_invalidate_band(0, parent);
}

void map2_invalidate_icon(NodeId icon) {
  // The toolbox shows a button for the icon being edited, which must be redrawn along with the
  // map.
  if (tbwind_is_toolbox_open() && image_get_edited_icon() == icon) tbwind_invalidate_icon_button();
  // An attached icon is drawn as part of its parent's band, so the whole band is marked instead of
  // one rectangle.
  if (node_is_attached(icon)) {
    map2_invalidate_band(0, icon);
    return;
  }
  map2_invalidate_in(maputil_find_icon_window(icon), map2_get_icon_rect(icon));
}

void map2_invalidate_band(WindowId window, NodeId icon) {
  // Accepts the branching icon or one of its branches and marks the same band for both. Window 0
  // means the window that shows the branching icon is looked up.
  const NodeId band = node_is_branching(icon) ? icon : node_get_parent(icon);
  map2_invalidate_in(window ? window : maputil_find_icon_window(band), map2_get_band_rect(band));
}
