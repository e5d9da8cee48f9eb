// Previews of icons from maps; see maputil_preview.h.
#include "flowline/maputil_preview.h"

#include <algorithm>
#include <cstdio>

#include "core/ndgroup.h"
#include "core/nodeprop.h"
#include "core/noderec.h"
#include "core/record.h"
#include "engine/key.h"
#include "flowline/clwnd.h"
#include "flowline/map2.h"
#include "flowline/maputil.h"
#include "graphics/fontstk.h"
#include "graphics/mainwin.h"
#include "graphics/pigutl.h"
#include "graphics/pigview.h"
#include "graphics/rect.h"
#include "graphics/symdim.h"
#include "media/exsound.h"
#include "media/fm2.h"
#include "media/movieobj.h"
#include "interchange/mvimport.h"
#include "model/clib.h"
#include "model/hyperlk.h"
#include "model/node.h"
#include "platform/pdc.h"
#include "platform/pgdi.h"
#include "platform/ppaint.h"
#include "platform/pshape.h"
#include "platform/pwin.h"
#include "graphics/sim.h"
#include "desk/svchooks.h"
#include "desk/wnd.h"
#include "desk/wndpt.h"

namespace {

// The bytes of an entry of an Erase icon's list.
constexpr int32_t kMaputilPreviewEraseEntry = 4;
// Motion and Erase icons name other icons; the walk stops after this many.
constexpr int32_t kMaputilPreviewMaxSteps = 16;
// Stock user-interface font of the scale label.
constexpr int32_t kMaputilPreviewLabelFont = 1;
// Frame movies: the kind word of property 28.
constexpr int32_t kMaputilPreviewFrameMovie = 4098;

// One preview at a time: proxy, viewer or sound tells which kind runs. While the proxy is set, the
// record behind graphics and list stays loaded; while the viewer is set, movie is owned here.
// maputil_end_preview gives both back.
struct MaputilPreviewState {
  NodeId icon = 0;
  WindowId window = 0;  // where the preview was asked for
  WindowId proxy = 0;   // display preview
  WindowId viewer = 0;  // movie preview
  bool sound = false;
  RecordKey graphics{};  // loaded while the proxy shows
  MemHandle list = 0;
  int32_t world = 0;
  int32_t scale = 0;
  Fm2Player* movie = nullptr;
  int32_t movie_kind = 0;
};

MaputilPreviewState g_maputil_preview;
// A left press ended a preview: its double click is used up too.
bool g_maputil_preview_press_ended = false;

bool maputil_preview_active() { return g_maputil_preview.proxy || g_maputil_preview.viewer || g_maputil_preview.sound; }

// The live icon of the icon's file whose index the first 16 bits of the
// value hold; 0 when the value is shorter or names no live icon.
NodeId maputil_preview_named(NodeId icon, const uint8_t* value, uint16_t length) {
  if (!value || length < 2) return 0;
  // The low byte comes first: bytes 0x34 0x12 give index 0x1234. Index 0 stands for no icon.
  const uint32_t index = value[0] | value[1] << 8;
  if (index == 0) return 0;
  const NodeId named = ndworld_node(ndworld_node_world(icon), index);
  return node_is_valid(named) ? named : 0;
}

NodeId maputil_preview_object_icon(NodeId icon) {
  uint16_t length = 0;
  const uint8_t* value = ndgroup_find_prop(icon, NODE_PROP_MOTION_OBJECT, &length);
  return maputil_preview_named(icon, value, length);
}

// An Erase icon's first erased display (role 0) of a live icon; *damaged
// when its list is not whole entries.
NodeId maputil_preview_erased_icon(NodeId icon, bool* damaged) {
  uint16_t length = 0;
  const uint8_t* value = ndgroup_find_prop(icon, NODE_PROP_ERASE_LIST, &length);
  *damaged = value && length % kMaputilPreviewEraseEntry != 0;
  if (!value || *damaged) return 0;
  // An entry holds the icon's index in bytes 0 and 1 and its role in bytes 2 and 3. A list of 8
  // bytes has two entries; one of 6 was rejected above as damaged.
  for (uint16_t at = 0; at + kMaputilPreviewEraseEntry <= length; at += kMaputilPreviewEraseEntry) {
    const uint32_t role = value[at + 2] | value[at + 3] << 8;
    if (role != 0) continue;
    // A role 0 entry whose icon is no longer live is passed over, and the search goes on with the
    // next entry.
    if (const NodeId named = maputil_preview_named(icon, value + at, 2)) return named;
  }
  return 0;
}

// The icon whose content the preview shows (step by step through Navigate,
// Motion and Erase icons); 0 when there is none to show.
NodeId maputil_preview_target(NodeId icon) {
  // Icons can name each other in a circle, so the number of steps is bounded. A chain of 15 hops
  // still resolves; a longer one shows nothing.
  for (int32_t step = 0; step < kMaputilPreviewMaxSteps && icon; ++step) {
    if (!node_is_valid(icon)) return 0;
    switch (node_get_type(icon)) {
      case NODE_NAVIGATE:
        if (node_get_attr(icon, NODE_ATTR_NAVIGATE_KIND) != 0) return 0;
        icon = hyperlk_get_target(icon);
        break;
      case NODE_DISPLAY:
      case NODE_INTERACTION:
      case NODE_MOVIE:
      case NODE_SOUND:
        return icon;
      case NODE_MOTION:
        icon = maputil_preview_object_icon(icon);
        break;
      case NODE_ERASE: {
        bool damaged = false;
        const NodeId erased = maputil_preview_erased_icon(icon, &damaged);
        if (damaged) return 0;
        // Without a usable entry in the list, the Erase icon falls back to the object property
        // that Motion icons use. A damaged list does not get this second chance.
        icon = erased ? erased : maputil_preview_object_icon(icon);
        break;
      }
      default:
        return 0;
    }
  }
  return 0;
}

// Limits a 64-bit sum to the 32-bit range instead of letting it wrap: 3000000000 becomes
// 2147483647.
int32_t maputil_preview_clamp(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// ---- the display preview's window -------------------------------------------

void maputil_preview_draw_label(GdiId dc, int32_t scale) {
  char text[16];
  const int length = std::snprintf(text, sizeof text, "%d%%", scale);
  const int32_t width = fontstk_text_width(dc, kMaputilPreviewLabelFont, text, length);
  const int32_t height = fontstk_height(kMaputilPreviewLabelFont);
  const GdiId old_brush = pdc_select_brush(dc, pgdi_stock(PgdiStock::kWhiteBrush));
  const GdiId old_pen = pdc_select_pen(dc, pgdi_stock(PgdiStock::kBlackPen));
  // The box is drawn before the text, which would otherwise be covered. A text 20 wide and 12 high
  // gets a box from (2, 2) to (28, 18).
  pshape_rectangle(dc, 2, 2, 2 + width + 6, 2 + height + 4);
  pdc_select_pen(dc, old_pen);
  pdc_select_brush(dc, old_brush);
  fontstk_text_out(dc, kMaputilPreviewLabelFont, 4, 2 + fontstk_ascent(kMaputilPreviewLabelFont), text, length);
}

int32_t maputil_proxy_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  if (message != MSG_PAINT) return pwin_default_proc(window, message, wparam, lparam);
  PPaint paint{};
  const GdiId dc = ppaint_begin(window, &paint);
  // maputil_end_preview clears the state before it closes the window, so a late paint fails this
  // test and does not touch a released list. Begin and end still run as a pair.
  if (dc && window == g_maputil_preview.proxy && g_maputil_preview.list) {
    PRect client{};
    pwin_get_client_rect(window, &client);
    int32_t error_shown = 0;  // a list that cannot be read shows nothing, without an alert
    const Rect view{client.left, client.top, client.right, client.bottom};
    const double drawn = pigview_show(dc, view, g_maputil_preview.list,
                                      g_maputil_preview.world, g_maputil_preview.icon, &error_shown);
    // The fraction is dropped before the test, so 100.9 counts as full size while 99.9 brings up
    // the label. The label shows the stored scale, not the returned one.
    if (static_cast<int32_t>(drawn) != 100) maputil_preview_draw_label(dc, g_maputil_preview.scale);
  }
  ppaint_end(window, paint);
  return 0;
}

bool maputil_preview_register_proxy() {
  if (pwin_class_exists(MAPUTIL_PROXY_CLASS)) return true;
  PWinClass c{};
  c.name = MAPUTIL_PROXY_CLASS;
  c.proc = maputil_proxy_proc;
  c.cursor = PWIN_CURSOR_ARROW;
  c.background = pgdi_stock(PgdiStock::kWhiteBrush);
  return pwin_register_class(c);
}

// The window is created hidden. Callers record its handle and content first and show it
// afterwards, so that its first paint finds what it needs.
WindowId maputil_preview_popup(const char* class_name, const PRect& rect, uint32_t style) {
  PWinCreate create{};
  create.class_name = class_name;
  create.text = "";
  create.rect = rect;
  create.style = PWIN_STYLE_POPUP | PWIN_STYLE_BORDER | style;
  create.visible = false;
  create.owner = mainwin_get();
  return pwin_create(create);
}

bool maputil_preview_display(NodeId icon, PPoint at) {
  // A record is keyed by world and number together; the world is that of the resolved icon, which
  // need not be the world of the icon passed in.
  const int32_t world = ndworld_node_world(clib_resolve_icon(icon));
  const uint16_t number = clib_get_graphics_record(icon);
  if (!number) return false;
  const RecordKey key = ndworld_key(world, number);
  const MemHandle list = record_load(key);
  if (!list) return false;
  Rect frame{0, 0, 0, 0};
  pigutl_get_frame_rect(list, world, &frame);
  PRect rect{};
  const int32_t scale = maputil_get_preview_rect(PRect{frame.left, frame.top, frame.right, frame.bottom}, at, &rect);
  const WindowId proxy = maputil_preview_register_proxy() ? maputil_preview_popup(MAPUTIL_PROXY_CLASS, rect, 0) : 0;
  if (!proxy) {
    // The state does not own the record yet, so this failure path has to release it. From the
    // assignments below on, maputil_end_preview does so.
    record_release(key, 0);
    return false;
  }
  g_maputil_preview.proxy = proxy;
  g_maputil_preview.graphics = key;
  g_maputil_preview.list = list;
  g_maputil_preview.world = world;
  g_maputil_preview.scale = scale;
  pwin_show(proxy, true);
  return true;
}

// ---- the movie preview ----------------------------------------------------------

bool maputil_preview_movie(NodeId icon, PPoint at) {
  // Only frame movies preview: external movies (property 33) play through
  // external movie drivers, which the program does not have.
  const int32_t kind = movieobj_get_movie_kind(icon);
  Fm2Player* movie = kind == kMaputilPreviewFrameMovie ? fm2_prepare_preview(icon) : nullptr;
  if (!movie) return false;
  int64_t width = movie->movie.header.width, height = movie->movie.header.height;
  // Both sides are halved when either is too large, which keeps the proportions, and this happens
  // at most once.
  if (width > MAPUTIL_PREVIEW_MOVIE_WIDTH || height > MAPUTIL_PREVIEW_MOVIE_HEIGHT) {
    width /= 2;
    height /= 2;
  }
  PRect rect{at.x, at.y, maputil_preview_clamp(int64_t{at.x} + width + 2),
             maputil_preview_clamp(int64_t{at.y} + height + 2)};
  wnd_keep_rect_on_screen(&rect);
  const WindowId viewer =
      mvimp_register_viewer_class() ? maputil_preview_popup(MVIMPORT_VIEWER_CLASS, rect, PWIN_STYLE_DISABLED) : 0;
  // The player is attached before the window is shown. On failure the window goes first and the
  // player after it, so no window is left with a freed movie.
  if (!viewer || !mvimport_play_player(viewer, movie)) {
    if (viewer) pwin_destroy(viewer);
    fm2_free_preview(movie);
    return false;
  }
  g_maputil_preview.viewer = viewer;
  g_maputil_preview.movie = movie;
  g_maputil_preview.movie_kind = kind;
  pwin_show(viewer, true);
  return true;
}

// Hides a preview window and asks it to close (it goes when it answers).
void maputil_preview_close_window(WindowId window) {
  if (!pwin_is_window(window)) return;
  pwin_show(window, false);
  pwin_send(window, MSG_CLOSE, 0, 0);
  // A window that did not go away on the close message is destroyed, because the caller frees its
  // content next.
  if (pwin_is_window(window)) pwin_destroy(window);
}

// Keys that end a preview: the low 16 bits of the key code, mapped
// without modifiers.
bool maputil_preview_ending_key(uint32_t virtual_key) {
  const uint32_t code = static_cast<uint32_t>(key_map_virtual_key(static_cast<int32_t>(virtual_key), 0)) & 0xFFFF;
  // For example, a mapped code of 65 ends the preview while 32 does not; 96 to 107 and 144 itself
  // are also left out.
  return (code >= 48 && code <= 95) || code == 108 || (code >= 128 && code <= 143) || code > 144;
}

}  // namespace

PPoint maputil_icon_screen_point(WindowId window, NodeId icon) {
  int32_t x = map2_get_icon_x(icon);
  int32_t y = map2_get_icon_y(icon);
  if (clwnd_is_library_window(window)) {
    // A library icon's glyph point is in its row.
    const PPoint row = clwnd_get_icon_point(window, icon);
    // A negative row coordinate becomes 0, so a row with no place in the window ends in the {0, 0}
    // answer below.
    x = row.x < 0 ? 0 : row.x;
    y = row.y < 0 ? 0 : row.y;
  }
  // A point of (0, 0) is taken as an icon without a position. If just one coordinate is 0, the
  // point is used.
  if (!window || (x == 0 && y == 0)) return {0, 0};
  const int32_t glyph = symdim_height(SYMDIM_FIRST + maputil_get_icon_glyph(icon));
  const PPoint screen = pwin_client_to_screen(window, {x, y});
  // The result lies right of and below the glyph: a screen point of (200, 150) and a glyph height
  // of 32 give (237, 187).
  return {maputil_preview_clamp(int64_t{screen.x} + glyph + 5), maputil_preview_clamp(int64_t{screen.y} + glyph + 5)};
}

int32_t maputil_get_preview_rect(const PRect& frame, PPoint at, PRect* out) {
  int32_t scale = 100;
  // The frame includes its right and bottom edges, hence the 1. A frame with swapped edges gives a
  // negative size, which is turned positive below.
  int64_t w = int64_t{frame.right} - frame.left + 1;
  int64_t h = int64_t{frame.bottom} - frame.top + 1;
  w = w < 0 ? -w : w;
  h = h < 0 ? -h : h;
  PRect presentation{};
  wndpt_get_client_rect(&presentation);
  // The drawing is cut to the presentation's size before any scaling, so an oversized frame does
  // not lower the scale by itself.
  w = std::min<int64_t>(w, std::max<int64_t>(int64_t{presentation.right} - presentation.left, 0));
  h = std::min<int64_t>(h, std::max<int64_t>(int64_t{presentation.bottom} - presentation.top, 0));
  const PPoint screen = pwin_screen_size();
  const int64_t sw = std::max(screen.x, 1), sh = std::max(screen.y, 1);
  // Halving ends at one pixel a side whatever the screen says.
  while ((w >= sw || h > sh) && (w > 1 || h > 1)) {
    w = (w + 1) / 2;
    h = (h + 1) / 2;
    scale /= 2;
  }
  // A preview covering more than half the screen's area is halved once more: 700 by 500 on an 800
  // by 600 screen becomes 350 by 250 at scale 50.
  if (2 * w * h > sw * sh) {
    w = (w + 1) / 2;
    h = (h + 1) / 2;
    scale /= 2;
  }
  // Raising a side to the minimum leaves the scale as computed.
  w = std::max<int64_t>(w, MAPUTIL_PREVIEW_MIN_SIDE);
  h = std::max<int64_t>(h, MAPUTIL_PREVIEW_MIN_SIDE);
  int64_t left = at.x, top = at.y;
  const int64_t right = left + w + 1, bottom = top + h + 1;
  // Moves the window back by what sticks out: at x 700 with a width of 350 on a screen 800 wide,
  // right is 1051 and left becomes 449. The clamp to 0 comes last, so the top left corner wins
  // when there is no room.
  if (right > sw) left -= right - sw;
  if (bottom > sh) top -= bottom - sh;
  left = std::max<int64_t>(left, 0);
  top = std::max<int64_t>(top, 0);
  *out = {maputil_preview_clamp(left), maputil_preview_clamp(top), maputil_preview_clamp(left + w + 5),
          maputil_preview_clamp(top + h + 5)};
  return scale;
}

bool maputil_begin_preview(WindowId window, NodeId icon) {
  // The old preview ends even when the new icon turns out to have nothing to show.
  maputil_end_preview();
  const PPoint at = maputil_icon_screen_point(window, icon);
  const NodeId shown = maputil_preview_target(icon);
  if (!shown) return false;
  bool started = false;
  switch (node_get_type(shown)) {
    case NODE_DISPLAY:
    case NODE_INTERACTION:
      started = maputil_preview_display(shown, at);
      break;
    case NODE_MOVIE:
      started = maputil_preview_movie(shown, at);
      break;
    case NODE_SOUND:
      exsound_preview_icon(shown);
      // The preview call reports nothing here, so success is read from whether a sound is playing
      // afterwards.
      started = exsound_is_playing() != 0;
      g_maputil_preview.sound = started;
      break;
    default:
      break;
  }
  if (!started) return false;
  // This is the icon reached through maputil_preview_target, not necessarily the one asked for.
  // The window is the asking one, which maputil_recapture_preview captures again.
  g_maputil_preview.icon = shown;
  g_maputil_preview.window = window;
  return true;
}

bool maputil_end_preview() {
  // The state is copied and cleared before anything is closed. Closing sends messages that may
  // come back here through maputil_preview_filter; such a call then finds no preview and frees
  // nothing twice.
  const MaputilPreviewState was = g_maputil_preview;
  g_maputil_preview = MaputilPreviewState{};
  bool ended = false;
  if (was.proxy) {
    maputil_preview_close_window(was.proxy);
    // Released after the window is gone, since the window's painting reads the list in this
    // record.
    record_release(was.graphics, 0);
    ended = true;
  }
  if (was.viewer) {
    // The viewer lets go of the movie and is closed before the player it was showing is freed.
    mvimport_clear_content(was.viewer);
    maputil_preview_close_window(was.viewer);
    fm2_free_preview(was.movie);
    ended = true;
  }
  if (was.sound) {
    exsound_stop_sound(0);
    ended = true;
  }
  // With no preview to end the capture stays untouched. maputil_begin_preview counts on that: it
  // runs during a release, and the capture from the press must live on.
  if (ended) wnd_release_capture();
  return ended;
}

void maputil_recapture_preview() {
  // A sound preview has no window of its own and so takes the releasing branch.
  if ((g_maputil_preview.proxy || g_maputil_preview.viewer) && pwin_is_window(g_maputil_preview.window)) {
    wnd_set_capture(g_maputil_preview.window);
  } else {
    wnd_release_capture();
  }
}

void maputil_stop_sound_preview() {
  if (!g_maputil_preview.sound) return;
  // Cleared before the sound is stopped, so a call that comes back during the stop finds no
  // preview left.
  g_maputil_preview = MaputilPreviewState{};
  wnd_release_capture();
  exsound_stop_sound(0);
}

// True means the message is used up. A left press is used up when it ended a preview; a right
// press ends the preview but passes on, so the same press can start the next one.
bool maputil_preview_filter(WindowId /*window*/, uint32_t message, uint32_t wparam) {
  switch (message) {
    case MSG_LBUTTONDOWN: {
      const bool ended = maputil_end_preview();
      g_maputil_preview_press_ended = ended;
      return ended;
    }
    case MSG_LBUTTONDBLCLK:
    case MSG_RBUTTONDBLCLK:
      // Just one double click is swallowed per ending press, because the flag is cleared with it.
      // A new press sets the flag afresh.
      if (g_maputil_preview_press_ended) {
        g_maputil_preview_press_ended = false;
        return true;
      }
      return false;
    case MSG_RBUTTONDOWN:
      g_maputil_preview_press_ended = false;
      maputil_end_preview();
      return false;
    case MSG_CHAR:
      return maputil_end_preview();
    case MSG_KEYDOWN:
      // The key is tested first, so other keys leave the preview running. An ending key is used up
      // just when a preview was there to end.
      return maputil_preview_ending_key(wparam) && maputil_end_preview();
    case MSG_CLOSE:
      maputil_end_preview();
      return false;
    case WND_MSG_ACTIVE:
      if (wparam && maputil_preview_active()) wnd_restore_capture();
      return false;
    default:
      return false;
  }
}

NodeId maputil_get_preview_icon() { return g_maputil_preview.icon; }

// Looks at the icon itself and does not follow it: a Motion or Erase icon passes when it is not
// empty, yet maputil_begin_preview may still find no target. Navigate icons are refused here
// although the target walk follows them.
bool maputil_can_preview(NodeId icon) {
  if (!node_is_valid(icon)) return false;
  switch (node_get_type(icon)) {
    case NODE_DISPLAY:
    case NODE_MOTION:
    case NODE_ERASE:
    case NODE_INTERACTION:
    case NODE_MOVIE:
    case NODE_SOUND:
      return sim_icon_is_empty(icon) == 0;
    default:
      return false;
  }
}

// Gives 0 for a sound preview as well as for none.
WindowId maputil_get_preview_window() {
  return g_maputil_preview.proxy ? g_maputil_preview.proxy : g_maputil_preview.viewer;
}

// A movie preview reports 0 too, even when its size was halved.
int32_t maputil_get_preview_scale() { return g_maputil_preview.proxy ? g_maputil_preview.scale : 0; }
