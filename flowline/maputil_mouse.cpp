// Mouse tracking in map windows; see maputil_mouse.h.
#include "flowline/maputil_mouse.h"

#include <algorithm>

#include "core/noderec.h"
#include "core/ndlib.h"
#include "graphics/mainwin.h"
#include "graphics/slb.h"
#include "engine/ex.h"
#include "engine/exanswer.h"
#include "engine/exwind.h"
#include "flowline/map2.h"
#include "flowline/maputil.h"
#include "flowline/maputil_preview.h"
#include "flowline/mark.h"
#include "flowline/palette.h"
#include "flowline/tbwind.h"
#include "engine/marq.h"
#include "graphics/sim.h"
#include "graphics/symdim.h"
#include "model/clib.h"
#include "model/node.h"
#include "platform/pdc.h"
#include "platform/pgdi.h"
#include "platform/ppaint.h"
#include "platform/pshape.h"
#include "platform/pwin.h"
#include "desk/svchooks.h"
#include "desk/winda.h"
#include "desk/wnd.h"

namespace {

// Window kinds opened from a map besides the icon's own editor.
constexpr int32_t kMaputilMouseKindDecisionPath = 132;
constexpr int32_t kMaputilMouseKindInfo = 150;
constexpr int32_t kMaputilMouseKindLinkedInfo = 151;
constexpr int32_t kMaputilMouseKindLibraryInfo = 152;
// The divider's handle is this wide at the client's right edge.
constexpr int32_t kMaputilMouseHandleWidth = 16;

// The data of one press. maputil_mouse_remember fills window, anchor, icon and extend; the caller
// sets state afterwards. The anchor is in the window's client coordinates, icon is 0 for presses
// on empty space or the divider, and marquee is nonzero between marq_begin and marq_end.
struct MaputilTrack {
  int32_t state = MAPUTIL_TRACK_IDLE;
  WindowId window = 0;
  PPoint anchor = {};
  NodeId icon = 0;
  bool extend = false;  // Shift was held at the press
  Marquee marquee = 0;
};

MaputilTrack g_maputil_track;
// A pause of the presentation is under way (a press during it does not
// pause again).
bool g_maputil_pausing = false;

void maputil_mouse_capture(WindowId window) { wnd_set_capture(window); }

void maputil_mouse_remember(WindowId window, const MouseEventRecord& event, NodeId icon) {
  g_maputil_track.window = window;
  g_maputil_track.anchor = {event.x, event.y};
  g_maputil_track.icon = icon;
  g_maputil_track.extend = event.shift != 0;
}

// The framework divider drawn inverted: erased where it shows, shown where
// it was erased (the line and the handle of the map's painting).
void maputil_mouse_invert_divider(WindowId window, int32_t divider) {
  PRect client{};
  if (!pwin_get_client_rect(window, &client)) return;
  const GdiId dc = ppaint_get_dc(window);
  if (!dc) return;
  // Inverting the pixels already there means that a second call with the same divider restores
  // them. maputil_mouse_move_divider depends on this, so both calls must cover the same pixels.
  const int32_t old_mix = pdc_set_mix(dc, PDC_R2_NOT);
  const int32_t right = client.right;
  pshape_move_to(dc, 0, divider - 2, nullptr);
  pshape_line_to(dc, right - kMaputilMouseHandleWidth, divider - 2);
  // The handle is seven rows around the line: for a divider of 100 the line is at 98 and the rows
  // run from 95 to 101.
  for (int32_t y = divider - 5; y <= divider + 1; ++y) {
    pshape_move_to(dc, right - kMaputilMouseHandleWidth + 1, y, nullptr);
    pshape_line_to(dc, right, y);
  }
  pdc_set_mix(dc, old_mix);
  ppaint_release_dc(window, dc);
}

void maputil_mouse_move_divider(const MouseEventRecord& event) {
  const NodeId map = maputil_get_window_map_icon(g_maputil_track.window);
  PRect client{};
  if (!map || !pwin_get_client_rect(g_maputil_track.window, &client)) return;
  const int32_t divider = map2_get_divider(map);
  // The step since the last accepted move is added to the stored divider, which is why the anchor
  // is moved along at the end.
  const int64_t wanted = int64_t{divider} + event.y - g_maputil_track.anchor.y;
  // The bottom margin is applied first, so the top margin wins in a very low window: with a client
  // bottom of 30 the first line gives at most 10 and the second raises it to 20.
  int64_t moved = std::min<int64_t>(int64_t{client.bottom} - MAPUTIL_DIVIDER_MARGIN, wanted);
  moved = std::max<int64_t>(moved, MAPUTIL_DIVIDER_MARGIN);
  // The anchor stays put here, so movement against a limit is not counted: with divider and anchor
  // both at 20, going to 5 and then to 25 puts the divider at 25.
  if (moved == divider) return;
  // The old line has to be inverted away with the old value before the new one is drawn; swapping
  // or dropping a call leaves a stray line behind.
  maputil_mouse_invert_divider(g_maputil_track.window, divider);
  map2_set_divider(map, static_cast<int32_t>(moved));
  maputil_mouse_invert_divider(g_maputil_track.window, static_cast<int32_t>(moved));
  g_maputil_track.anchor = {event.x, event.y};
}

// A press on a branching icon's title list off its lines: the list tracks
// its scroll bar; a new top line becomes the first branch shown.
void maputil_mouse_title_list(WindowId window, NodeId icon, const MouseEventRecord& event) {
  const MemHandle list = map2_get_title_list(icon);
  if (!list) return;
  // This press enters no tracking state. The capture is taken and given back here, around
  // slb_click, which returns the list's top line.
  maputil_mouse_capture(window);
  const int32_t top = slb_click(list, event.x, event.y);
  wnd_release_capture();
  if (top != map2_get_first_shown_branch(icon)) {
    map2_set_first_shown_branch(icon, top);
    map2_invalidate_band(window, icon);
  }
}

// Removes a flag from the map and starts dragging it from the palette.
void maputil_mouse_pick_flag(WindowId window, int32_t marker) {
  mark_place_at_point(0, marker, nullptr);
  // Paints the map without the flag before the palette takes over the mouse.
  ppaint_update_window(window);
  palette_begin_drag(marker == MARK_START_FLAG ? PALETTE_ITEM_START_FLAG : PALETTE_ITEM_STOP_FLAG, window, 0);
}

// Single presses on a glyph, on the divider and on empty space take the capture and set a state
// for maputil_mouse_move and maputil_mouse_up to finish. The other cases are complete when this
// returns and leave the state idle.
void maputil_mouse_left_down(WindowId window, const MouseEventRecord& event, const Map2Hit& hit) {
  const bool twice = event.double_click != 0;
  switch (hit.part) {
    case MAP2_HIT_GLYPH:
      if (twice) {
        maputil_open_icon(hit.icon, event.ctrl, event.shift, 0);
        maputil_edit_if_single();
        return;
      }
      // Without Shift the icon becomes the whole selection; with Shift it is toggled and the rest
      // stays selected. What the press means beyond that is settled by the next move or the
      // release.
      if (!event.shift) maputil_deselect_all(window);
      maputil_toggle_selection(hit.icon);
      maputil_mouse_remember(window, event, hit.icon);
      maputil_mouse_capture(window);
      g_maputil_track.state = MAPUTIL_TRACK_ICON;
      return;
    case MAP2_HIT_TITLE:
      if (twice) {
        maputil_open_icon(hit.icon, event.ctrl, event.shift, 0);
        maputil_edit_if_single();
        return;
      }
      // Pressing the title of the icon that is already the single selection leaves the selection
      // alone and goes straight to editing.
      if (maputil_get_single_selected(window) != hit.icon) {
        maputil_deselect_all(window);
        maputil_select_icon(hit.icon);
      }
      maputil_begin_title_edit(hit.icon);
      return;
    case MAP2_HIT_TITLE_LIST:
      maputil_mouse_title_list(window, hit.icon, event);
      maputil_edit_if_single();
      return;
    case MAP2_HIT_JUDGEMENT:
      if (event.ctrl) map2_cycle_judgement(hit.icon);
      maputil_deselect_all(window);
      return;
    case MAP2_HIT_CONNECTOR:
      if (twice) {
        // The last argument asks for the response's options instead of the icon's own editor.
        maputil_open_icon(hit.icon, event.ctrl, event.shift, 1);
        maputil_edit_if_single();
      } else {
        maputil_deselect_all(window);
      }
      return;
    case MAP2_HIT_START_FLAG:
    case MAP2_HIT_STOP_FLAG:
      maputil_mouse_pick_flag(window, hit.part == MAP2_HIT_START_FLAG ? MARK_START_FLAG : MARK_STOP_FLAG);
      maputil_deselect_all(window);
      return;
    case MAP2_HIT_RESPONSE_COLUMN:
      if (event.ctrl) map2_cycle_branch_result(hit.icon);
      maputil_deselect_all(window);
      return;
    case MAP2_HIT_DIVIDER:
      maputil_mouse_remember(window, event, 0);
      maputil_mouse_capture(window);
      g_maputil_track.state = MAPUTIL_TRACK_DIVIDER;
      return;
    default:
      // Shift keeps the selection and, through the remembered extend flag, also stops the release
      // from placing the paste marker.
      if (!event.shift) {
        if (const WindowId active = map2_get_active_window()) maputil_deselect_all(active);
      }
      maputil_mouse_remember(window, event, 0);
      maputil_mouse_capture(window);
      g_maputil_track.state = MAPUTIL_TRACK_SPACE;
      return;
  }
}

// Where a window opened from an icon goes: the glyph's point moved down by
// the glyph's height, in the main window's client coordinates.
PPoint maputil_mouse_open_point(NodeId icon) {
  const WindowId window = maputil_find_icon_window(icon);
  const WindowId main = mainwin_get();
  if (!window || !main) return {0, 0};
  const int32_t glyph = symdim_height(SYMDIM_FIRST + maputil_get_icon_glyph(icon));
  const PPoint screen = pwin_client_to_screen(window, {map2_get_icon_x(icon), map2_get_icon_y(icon) + glyph});
  return pwin_screen_to_client(main, screen);
}

// The root is looked up in the icon's own world, and the root itself counts as a library icon as
// well as what lies within it.
bool maputil_mouse_is_library_icon(NodeId icon) {
  const NodeId library_root = ndworld_node(ndworld_node_world(icon), NODE_LIBRARY_ROOT);
  return icon == library_root || node_is_within(icon, library_root);
}

}  // namespace

void maputil_mouse_down(WindowId window, const MouseEventRecord& event) {
  // A second button pressed during tracking is ignored, so it cannot overwrite the anchor and icon
  // of the first press.
  if (g_maputil_track.state != MAPUTIL_TRACK_IDLE) return;
  if (window != map2_get_active_window()) map2_activate_window(window);
  // The hit is taken before text edits are ended and is not taken again, so it describes the map
  // as it was at the press.
  const Map2Hit hit = map2_hit_test(window, {event.x, event.y});
  int32_t keep_editing = 0;
  // A zero result drops the press altogether. When editing is to go on, a single press stops at
  // the next line but a double click still goes through.
  if (!maputil_end_text_edits(&keep_editing)) return;
  if (keep_editing && !event.double_click) return;
  if (event.right_button) {
    if (!event.shift) maputil_deselect_all(window);
    // A right press off a glyph is remembered but leaves the state idle, so later moves do nothing
    // with it.
    maputil_mouse_remember(window, event, hit.icon);
    if (hit.part != MAP2_HIT_GLYPH) return;
    maputil_toggle_selection(hit.icon);
    maputil_mouse_capture(window);
    g_maputil_track.state = MAPUTIL_TRACK_ICON;
    return;
  }
  maputil_mouse_left_down(window, event, hit);
}

void maputil_mouse_move(const MouseEventRecord& event) {
  const int64_t dx = int64_t{event.x} - g_maputil_track.anchor.x;
  const int64_t dy = int64_t{event.y} - g_maputil_track.anchor.y;
  // Both sides are squared distances: a move of (3, 0) gives 9 and is still a click, while (3, 1)
  // gives 10 and starts a drag.
  const bool far = dx * dx + dy * dy >= MAPUTIL_DRAG_DISTANCE;
  switch (g_maputil_track.state) {
    case MAPUTIL_TRACK_MARQUEE:
      marq_track(g_maputil_track.marquee, event.x - 1, event.y - 1);
      return;
    case MAPUTIL_TRACK_ICON: {
      if (!far) return;
      const WindowId window = g_maputil_track.window;
      const NodeId icon = g_maputil_track.icon;
      // The map's tracking ends before the palette's drag begins, so the two never follow the
      // mouse together. With the right button the move just cancels the press: the release then
      // finds the idle state and starts no preview.
      wnd_release_capture();
      g_maputil_track.state = MAPUTIL_TRACK_IDLE;
      if (!event.right_button) palette_begin_drag(palette_item_for_type(node_get_type(icon)), window, icon);
      return;
    }
    case MAPUTIL_TRACK_SPACE:
      if (!far) return;
      // Pending painting is done first so that it does not land on top of the marquee.
      ppaint_update_window(g_maputil_track.window);
      g_maputil_track.state = MAPUTIL_TRACK_MARQUEE;
      g_maputil_track.marquee = marq_begin(g_maputil_track.window, g_maputil_track.anchor.x, g_maputil_track.anchor.y,
                                           event.x - 1, event.y - 1);
      return;
    case MAPUTIL_TRACK_DIVIDER:
      maputil_mouse_move_divider(event);
      return;
    default:
      return;
  }
}

void maputil_mouse_up(WindowId window, const MouseEventRecord& event) {
  // A release on a pressed icon previews it with the right button or with Ctrl+Alt, and opens its
  // information with Alt alone. A plain left release has nothing more to do, since the press
  // already changed the selection.
  if (g_maputil_track.state == MAPUTIL_TRACK_ICON) {
    bool previewed = false;
    if (event.right_button) {
      previewed = maputil_begin_preview(g_maputil_track.window, g_maputil_track.icon);
    } else if (event.alt) {
      if (event.ctrl) {
        previewed = maputil_begin_preview(g_maputil_track.window, g_maputil_track.icon);
      } else {
        // The icon is copied and the tracking ended before the window opens, so messages handled
        // while it opens find the state idle. The common ending below then has no state left to
        // act on.
        const NodeId icon = g_maputil_track.icon;
        g_maputil_track.state = MAPUTIL_TRACK_IDLE;
        wnd_release_capture();
        maputil_open_icon_info(icon);
      }
    }
    if (previewed) {
      // The capture stays with the window: the next press anywhere ends
      // the preview.
      g_maputil_track.state = MAPUTIL_TRACK_IDLE;
      pwin_set_focus(window);
      return;
    }
  }
  wnd_release_capture();
  switch (g_maputil_track.state) {
    case MAPUTIL_TRACK_MARQUEE: {
      marq_end(g_maputil_track.marquee);
      g_maputil_track.marquee = 0;
      // The corners are sorted because the drag may go in any direction: from (50, 60) to (20, 10)
      // gives 20, 10, 50, 60.
      const PRect rect{std::min(g_maputil_track.anchor.x, event.x), std::min(g_maputil_track.anchor.y, event.y),
                       std::max(g_maputil_track.anchor.x, event.x), std::max(g_maputil_track.anchor.y, event.y)};
      maputil_select_in_rect(g_maputil_track.window, rect);
      break;
    }
    case MAPUTIL_TRACK_SPACE:
      // The press never became a marquee, so it was a click. The marker goes to the point of the
      // press, not of the release.
      if (!g_maputil_track.extend) mark_place_at_point(g_maputil_track.window, MARK_PASTE, &g_maputil_track.anchor);
      break;
    case MAPUTIL_TRACK_DIVIDER:
      // During the drag just the line and handle were inverted, so the whole window is repainted
      // for the new divider.
      ppaint_invalidate_rect(g_maputil_track.window, nullptr, true);
      break;
    default:
      break;
  }
  g_maputil_track.state = MAPUTIL_TRACK_IDLE;
  maputil_edit_if_single();
}

int32_t maputil_get_track_state() { return g_maputil_track.state; }

// Still names the last pressed window after tracking has ended; check the state before relying on
// it.
WindowId maputil_get_track_window() { return g_maputil_track.window; }

void maputil_reset_tracking() {
  if (g_maputil_track.marquee) marq_end(g_maputil_track.marquee);
  g_maputil_track = MaputilTrack{};
  g_maputil_pausing = false;
}

int32_t maputil_open_icon(NodeId icon, int32_t ctrl, int32_t shift, int32_t response_options) {
  if (!node_is_valid(icon)) return 0;
  if (shift) {
    if (const WindowId window = maputil_find_icon_window(icon)) maputil_deselect_all(window);
  }
  int32_t kind = 0;
  // The response options are decided first. Ctrl on a Decision path skips its options window and
  // falls through to the icon's alternative editor. Kind 0 means there is nothing to open, and the
  // selection stays as it was.
  if (response_options) {
    kind = ctrl ? WINDA_KIND_RESPONSE_TYPE : WINDA_CLASS_RESPONSE;
  } else if (node_is_decision_path(icon) && !ctrl) {
    kind = kMaputilMouseKindDecisionPath;
  } else {
    kind = wind_a_kind_for_icon(icon, ctrl);
  }
  if (kind == 0) return 0;
  if ((kind == WND_KIND_DISPLAY || kind == WINDA_KIND_MOVIE) && !shift) {
    // The display being edited is closed first (it may refuse) and the
    // presentation starts from an empty screen.
    if (!tbwind_request_end()) return 0;
    exwind_erase_all();
  }
  const PPoint at = maputil_mouse_open_point(icon);
  const WindowId opened = wind_a_open(kind, static_cast<int32_t>(icon), &at);
  // The icon is selected even when the window did not open; the return value alone tells the two
  // apart.
  maputil_select_icon(icon);
  return opened ? 1 : 0;
}

void maputil_open_icon_info(NodeId icon) {
  if (!node_is_valid(icon)) return;
  int32_t kind = kMaputilMouseKindInfo;
  // A broken link is still a link: its dialog says so.
  if (ndlib_get_link(icon) != 0) {
    kind = kMaputilMouseKindLinkedInfo;
  } else if (maputil_mouse_is_library_icon(icon)) {
    kind = kMaputilMouseKindLibraryInfo;
  }
  // The point comes in screen coordinates and is converted for the main window, unlike
  // maputil_mouse_open_point, whose result is already converted.
  PPoint at = maputil_icon_screen_point(maputil_find_icon_window(icon), icon);
  if (const WindowId main = mainwin_get()) at = pwin_screen_to_client(main, at);
  wind_a_open(kind, static_cast<int32_t>(icon), &at);
}

void maputil_pause_presentation() {
  if (!sim_get_window() || g_maputil_pausing) return;
  // The flag covers both calls below, which may lead back here. A return added between them would
  // have to clear it, or later presses would no longer pause.
  g_maputil_pausing = true;
  ex_set_running(0);
  exanswer_show_response_areas(1, 0);
  g_maputil_pausing = false;
}
