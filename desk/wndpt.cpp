// Window placement; see wndpt.h.
#include "desk/wndpt.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/curpiece.h"
#include "core/fgroup.h"
#include "core/nodeprop.h"
#include "core/rmfmt.h"
#include "core/ndgroup.h"
#include "core/utils.h"
#include "engine/exkernel.h"
#include "engine/exmenu.h"
#include "engine/exprswin.h"
#include "engine/mnsys.h"
#include "graphics/mainwin.h"
#include "graphics/sim.h"
#include "desk/svchooks.h"
#include "desk/wnd.h"

namespace {

// Sizes of the size codes that name one; 0 x 0 for the codes without one.
struct WndptSize {
  int32_t code;
  PPoint size;
};
// Codes 1 and 2 have no entry: wndpt_size_for_code answers 1 with the screen's size before it
// looks here, and lets 2 and unknown codes fall through to the work area.
constexpr WndptSize kWndptSizes[] = {
    {0, {512, 342}},  {3, {640, 480}},  {4, {640, 350}},  {5, {800, 600}},  {6, {1024, 768}},
    {7, {512, 384}},  {8, {640, 400}},  {9, {640, 400}},  {10, {640, 480}}, {11, {640, 480}},
    {12, {640, 480}}, {13, {640, 870}}, {14, {832, 624}}, {15, {1152, 870}},
};

// A full-screen presentation reaches at least this far below the screen's
// height less the caption height.
constexpr int32_t kWndptFullScreenSlack = 5;
// The smallest size the person can give the main window.
constexpr PPoint kWndptMinTrack = {200, 50};
// The colour palette's default goes lower on a client area taller than this.
constexpr int32_t kWndptTallClient = 600;

// A palette's default place: x from the client area's right edge (or
// absolute), y from its top (or absolute).
struct WndptPaletteDefault {
  uint16_t field;
  // When set, x is added to the client area's right edge, so a negative x counts back from it;
  // when clear, x is used as it stands.
  bool from_right;
  int32_t x;
  bool from_top;
  int32_t y;
};
// With a client area 1024 wide, the toolbox's -151 gives x = 873. The colour palette is not in
// this table because it has two defaults, chosen by the height of the client area.
constexpr WndptPaletteDefault kWndptPalettes[] = {
    {WNDPT_FIELD_TOOLBOX, true, -151, true, 5},      {WNDPT_FIELD_FILLS, true, -93, true, 69},
    {WNDPT_FIELD_LINES, true, -153, true, 69},       {WNDPT_FIELD_MODES, true, -222, true, 69},
    {WNDPT_FIELD_TEXT_STYLES, false, 200, false, 200}, {WNDPT_FIELD_ALIGNMENT, true, -309, true, 69},
};
constexpr WndptPaletteDefault kWndptColoursShort = {WNDPT_FIELD_COLOURS, true, -502, true, 69};
constexpr WndptPaletteDefault kWndptColoursTall = {WNDPT_FIELD_COLOURS, true, -284, true, 317};

// Written only by wndpt_set_caption_state. The maximised size and position are worked out from it,
// also while the main window is not maximised.
int16_t g_wndpt_caption_state = WNDPT_CAPTION_NORMAL;
// The author-menus flag last asked for (wndpt_set_main_caption_hidden).
int16_t g_wndpt_menus_flag = 0;
// The metrics at the main window's creation, and whether the program
// changed the window layer's metrics since.
PWinNcMetrics g_wndpt_saved_metrics = PWIN_DEFAULT_NC_METRICS;
// Lets wndpt_restore_metrics tell metrics set by wndpt_set_classic_metrics from ones that had
// those values anyway.
bool g_wndpt_metrics_changed = false;

// Callers add and subtract in 64 bits and narrow here, so extreme coordinates stop at the limits
// instead of wrapping round.
int32_t wndpt_clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
// Holds a value at the limits of a stored place: 40000 is stored as 32767, where a plain cast
// would make it negative.
int16_t wndpt_clamp16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

// Stored values are little-endian i16.
int32_t wndpt_get_i16(const uint8_t* p) { return static_cast<int16_t>(rmfmt_get16(p)); }
void wndpt_put_i16(uint8_t* p, int16_t value) { rmfmt_put16(p, static_cast<uint16_t>(value)); }

// The root of the current piece's world, or of world 1 when there is no piece record or its file
// number is 0. The node may be invalid while nothing is open, which wndpt_size_code checks for.
NodeId wndpt_root() {
  const PieceRecord* piece = curpiece_record();
  const int32_t world = piece && piece->file_number ? piece->file_number : 1;
  return ndworld_node(world, NODE_ROOT);
}

bool wndpt_setting(AttrId attr) { return node_get_attr(wndpt_root(), attr) != 0; }

// The piece's size code; that of a new piece while no piece is open.
int32_t wndpt_size_code() {
  const NodeId root = wndpt_root();
  return node_is_valid(root) ? node_get_attr(root, NODE_ATTR_SCREEN_SIZE) : WNDPT_SIZE_640_480;
}

// The metrics the frames are measured with: C the caption height, F the
// sizing frame's width (and height), M the menu bar's height.
int32_t wndpt_caption() { return pwin_get_nc_metrics().caption_height; }
// Read afresh on each call, as are the caption and menu bar heights, because
// wndpt_set_classic_metrics can change the metrics while the program runs. A kept copy would go
// stale.
int32_t wndpt_frame() { return PWIN_FRAME_SIDE + pwin_get_nc_metrics().border_width; }
int32_t wndpt_menu_bar() { return wnd_get_menu_bar_height(); }

// A hidden tool bar counts as 0, and work-area and client coordinates are then the same.
int32_t wndpt_toolbar_height() {
  const TbarId toolbar = wnd_tool_bar().current();
  return wnd_tool_bar().is_shown(toolbar) ? wnd_tool_bar().get_height(toolbar) : 0;
}

bool wndpt_paused() { return exkernel_is_frozen() != 0; }

// The offset from work-area to screen coordinates: the tool bar, and with
// the flag the main window's client origin on the screen.
PPoint wndpt_work_area_offset(int32_t flag) {
  int64_t x = 0;
  int64_t y = wndpt_toolbar_height();
  const WindowId main = mainwin_get();
  PRect rect;
  PRect insets;
  // If the main window is missing or cannot be measured, the offset is the tool bar's height
  // alone, even with the flag set.
  if (flag && main && pwin_get_screen_rect(main, &rect) && wnd_get_frame_insets(main, &insets)) {
    // The window's corner plus its insets is the client origin. A window at (100, 50) with insets
    // of 4 and 42 and a tool bar 30 high gives the offset (104, 122).
    x += int64_t{rect.left} + insets.left;
    y += int64_t{rect.top} + insets.top;
  }
  return {wndpt_clamp32(x), wndpt_clamp32(y)};
}

// A sign of 1 adds the offset and -1 takes it off, so both directions share one calculation and
// undo each other unless a limit was reached.
PPoint wndpt_shift(PPoint point, PPoint by, int sign) {
  return {wndpt_clamp32(int64_t{point.x} + sign * int64_t{by.x}), wndpt_clamp32(int64_t{point.y} + sign * int64_t{by.y})};
}

void wndpt_shift_rect(PRect* rect, int32_t flag, int32_t both, int sign) {
  const PPoint by = wndpt_work_area_offset(flag);
  const PPoint first = wndpt_shift({rect->left, rect->top}, by, sign);
  rect->left = first.x;
  rect->top = first.y;
  // Without the both flag, right and bottom come out as they went in. A caller whose second pair
  // is a real corner must set it, or the rectangle changes size.
  if (!both) return;
  const PPoint second = wndpt_shift({rect->right, rect->bottom}, by, sign);
  rect->right = second.x;
  rect->bottom = second.y;
}

int32_t wndpt_width(const PRect& r) { return wndpt_clamp32(int64_t{r.right} - r.left); }
int32_t wndpt_height(const PRect& r) { return wndpt_clamp32(int64_t{r.bottom} - r.top); }

// The far corner is held at the limit, so a rectangle close to it comes out smaller than asked
// for.
PRect wndpt_rect_at(int32_t x, int32_t y, int32_t width, int32_t height) {
  return {x, y, wndpt_clamp32(int64_t{x} + width), wndpt_clamp32(int64_t{y} + height)};
}

// The geometry of the maximised main window in a caption state.
PPoint wndpt_max_size_of(int16_t state) {
  const PPoint screen = pwin_screen_size();
  const int64_t f = wndpt_frame();
  // The frame hangs over the screen's edge on each side, hence twice its width. With a screen 768
  // high, a frame of 4, and a caption and menu bar of 20 each, the heights are 776 in state 0, 795
  // in state 1 and 815 in state 2.
  int64_t height = int64_t{screen.y} + 2 * f;
  if (state == WNDPT_CAPTION_MENUS_ON) height += wndpt_caption() - 1;
  if (state == WNDPT_CAPTION_MENUS_OFF) height += int64_t{wndpt_caption()} + wndpt_menu_bar() - 1;
  return {wndpt_clamp32(int64_t{screen.x} + 2 * f), wndpt_clamp32(height)};
}

// The top rises by just as much as wndpt_max_size_of adds to the height, so the bottom edge stays
// put. With the same numbers the tops are -4, -23 and -43, and each state ends at 772. The two
// functions must be changed together.
PPoint wndpt_max_position_of(int16_t state) {
  const int64_t f = wndpt_frame();
  int64_t y = -f;
  if (state == WNDPT_CAPTION_MENUS_ON) y += 1 - wndpt_caption();
  if (state == WNDPT_CAPTION_MENUS_OFF) y += 1 - int64_t{wndpt_caption()} - wndpt_menu_bar();
  return {wndpt_clamp32(-f), wndpt_clamp32(y)};
}

}  // namespace

// ---- Coordinates -------------------------------------------------------------

PPoint wndpt_work_area_to_screen(PPoint point, int32_t flag) {
  return wndpt_shift(point, wndpt_work_area_offset(flag), 1);
}

PPoint wndpt_screen_to_work_area(PPoint point, int32_t flag) {
  return wndpt_shift(point, wndpt_work_area_offset(flag), -1);
}

void wndpt_rect_work_area_to_screen(PRect* rect, int32_t flag, int32_t both) { wndpt_shift_rect(rect, flag, both, 1); }

void wndpt_rect_screen_to_work_area(PRect* rect, int32_t flag, int32_t both) { wndpt_shift_rect(rect, flag, both, -1); }

int32_t wndpt_get_icon_window_rect(NodeId icon, uint16_t property, PRect* out, int32_t flag, int32_t both) {
  uint16_t length = 0;
  const uint8_t* value = ndgroup_find_prop(icon, property, &length);
  // A value shorter than four i16 words counts as missing and leaves the caller's rectangle alone;
  // in a longer one the extra bytes are ignored.
  if (!value || length < 8) return 0;
  PRect rect{wndpt_get_i16(value), wndpt_get_i16(value + 2), wndpt_get_i16(value + 4), wndpt_get_i16(value + 6)};
  wndpt_rect_work_area_to_screen(&rect, flag, both);
  *out = rect;
  return 1;
}

ErrorCode wndpt_set_icon_window_rect(NodeId icon, uint16_t property, const PRect& rect, int32_t flag, int32_t both) {
  PRect stored = rect;
  // The conversion comes before the i16 limits are applied, so it is the stored value that has to
  // fit. Reading back needs the same flag and both values as storing, or the rectangle shifts.
  wndpt_rect_screen_to_work_area(&stored, flag, both);
  uint8_t value[8];
  wndpt_put_i16(value, wndpt_clamp16(stored.left));
  wndpt_put_i16(value + 2, wndpt_clamp16(stored.top));
  wndpt_put_i16(value + 4, wndpt_clamp16(stored.right));
  wndpt_put_i16(value + 6, wndpt_clamp16(stored.bottom));
  return ndgroup_set_prop(icon, property, value, sizeof value);
}

PPoint wndpt_get_palette_position(RecordKey record, uint16_t field) {
  uint8_t value[4] = {};
  // An answer other than the full 4 bytes counts as no stored place.
  if (fg_get_block(record, field, value, sizeof value) == sizeof value) {
    const PPoint stored{wndpt_get_i16(value), wndpt_get_i16(value + 2)};
    // Only both values being 0 means unset: (0, 5) is a real place, while a palette stored at
    // exactly (0, 0) gets its default.
    if (stored.x != 0 || stored.y != 0) return stored;
  }
  PRect client;
  wnd_get_main_client_rect(&client);
  const WndptPaletteDefault* found = nullptr;
  if (field == WNDPT_FIELD_COLOURS) {
    // A client bottom of 600 still takes the short default and 601 the tall one. With a right edge
    // of 1024 they put the palette at x = 522 and x = 740.
    found = client.bottom <= kWndptTallClient ? &kWndptColoursShort : &kWndptColoursTall;
  } else {
    for (const WndptPaletteDefault& d : kWndptPalettes) {
      if (d.field == field) found = &d;
    }
  }
  // A field without a default, when nothing usable is stored for it, answers the origin.
  if (!found) return {0, 0};
  return {wndpt_clamp32(int64_t{found->from_right ? client.right : 0} + found->x),
          wndpt_clamp32(int64_t{found->from_top ? client.top : 0} + found->y)};
}

// ---- The presentation rectangle ---------------------------------------------

PPoint wndpt_size_for_code(int32_t code) {
  if (code == WNDPT_SIZE_SCREEN) return pwin_screen_size();
  for (const WndptSize& s : kWndptSizes) {
    if (s.code == code) return s.size;
  }
  // Variable and unknown codes: the work area less the frame on each side.
  PRect area;
  wnd_get_work_area(&area);
  const int64_t f = wndpt_frame();
  return {wndpt_clamp32(int64_t{wndpt_width(area)} - 2 * f), wndpt_clamp32(int64_t{wndpt_height(area)} - 2 * f)};
}

int32_t wndpt_get_stored_rect(int32_t code, PRect* out) {
  PPoint size = wndpt_size_for_code(code);
  uint16_t length = 0;
  const uint8_t* value = ndgroup_find_prop(wndpt_root(), NODE_PROP_PRESENTATION_RECT, &length);
  // A missing or short property still fills in the rectangle, so callers may use it whatever the
  // answer is.
  if (!value || length < 8) {
    *out = wndpt_rect_at(0, 0, size.x, size.y);
    return 0;
  }
  const int32_t x = wndpt_get_i16(value);
  const int32_t y = wndpt_get_i16(value + 2);
  // Only the variable code takes its size from the property; for other codes the stored width and
  // height are ignored. A negative stored size counts by its magnitude. The values are already 32
  // bits wide here, so even -32768 becomes 32768 without overflow.
  if (code == WNDPT_SIZE_VARIABLE) size = {std::abs(wndpt_get_i16(value + 4)), std::abs(wndpt_get_i16(value + 6))};
  *out = wndpt_rect_at(x, y, size.x, size.y);
  return 1;
}

bool wndpt_is_presentation_full_screen() {
  const int32_t code = wndpt_size_code();
  if (code == WNDPT_SIZE_VARIABLE) return false;
  const int64_t height = wndpt_size_for_code(code).y;
  // Only the height decides. On a screen 768 high with a caption of 20 the threshold is 743, so
  // code 6 (768 high) is full screen and code 5 (600 high) is not.
  return height >= int64_t{pwin_screen_size().y} - wndpt_caption() - kWndptFullScreenSlack;
}

bool wndpt_get_default_rect(PRect* out) {
  const int32_t code = wndpt_size_code();
  const int32_t toolbar = wndpt_toolbar_height();
  PRect area;
  wnd_get_work_area(&area);
  const int32_t bottom = wndpt_clamp32(int64_t{area.bottom} - toolbar);
  PRect rect;
  const bool found = wndpt_get_stored_rect(code, &rect) != 0;
  const int32_t width = wndpt_width(rect);
  int32_t height = wndpt_height(rect);
  bool kept = found;
  if (found) {
    // Kept in the work area in the main window's client terms.
    PRect moved = wndpt_rect_at(rect.left, wndpt_clamp32(int64_t{rect.top} + toolbar), width, height);
    // wnd_keep_rect_in_work_area changes the rectangle in place, so a copy is needed to see
    // whether it had to move the corner.
    const PRect before = moved;
    wnd_keep_rect_in_work_area(&moved, 0);
    kept = moved.left == before.left && moved.top == before.top;
  }
  int32_t x = rect.left;
  int32_t y = rect.top;
  if (!kept) {
    x = -1;
    y = wndpt_clamp32(int64_t{bottom} - 1);
  }
  const bool full = wndpt_is_presentation_full_screen();
  // A full-screen presentation ignores the stored place, and no tool bar height is added to its
  // corner.
  if (full) {
    x = -1;
    y = -1;
  } else {
    y = wndpt_clamp32(int64_t{y} + toolbar);
  }
  // A title bar comes out of the presentation's height: 480 with a caption of 20 leaves 461. A
  // variable size read from the property is left alone, since wndpt_store_presentation_rect stores
  // a client size, which has no caption in it.
  if (!(found && code == WNDPT_SIZE_VARIABLE) && wndpt_setting(NODE_ATTR_TITLE_BAR)) {
    height = wndpt_clamp32(int64_t{height} - (wndpt_caption() - 1));
  }
  *out = wndpt_rect_at(x, y, width, height);
  return kept && !full;
}

bool wndpt_get_presentation_rect(PRect* out) {
  const bool kept = wndpt_get_default_rect(out);
  PRect now;
  // The person may have moved the window, so its present corner replaces the default one while the
  // size stays the default. The answer still speaks of the stored place, not of the window's.
  if (const WindowId window = sim_get_window(); window && pwin_get_rect(window, &now)) {
    *out = wndpt_rect_at(now.left, now.top, wndpt_width(*out), wndpt_height(*out));
  }
  return kept;
}

void wndpt_get_client_rect(PRect* out) {
  wndpt_get_presentation_rect(out);
  if (wndpt_setting(NODE_ATTR_MENU_BAR) &&
      (wndpt_setting(NODE_ATTR_TITLE_BAR) || wndpt_size_code() != WNDPT_SIZE_SCREEN)) {
    out->bottom = wndpt_clamp32(int64_t{out->bottom} - wndpt_menu_bar());
  }
}

// ---- Placing the presentation window ------------------------------------------

void wndpt_place_presentation(WindowId window) {
  if (!pwin_is_window(window)) return;
  PRect stored;
  wndpt_get_stored_rect(wndpt_size_code(), &stored);
  const bool menu_bar = wndpt_setting(NODE_ATTR_MENU_BAR);
  const bool overlay = wndpt_setting(NODE_ATTR_OVERLAY_MENU);
  const bool title_bar = wndpt_setting(NODE_ATTR_TITLE_BAR);
  exmenu_show_menu_bar(menu_bar ? 1 : 0, overlay || !menu_bar ? 1 : 0, 1);
  const uint32_t style = pwin_get_style(window);
  int32_t x = stored.left;
  int32_t y = stored.top;
  int32_t width = wndpt_width(stored);
  int32_t height = wndpt_height(stored);
  // Read once, so that the place, the way the rectangle is measured and the caption state below
  // all follow the same answer.
  const bool paused = wndpt_paused();
  PRect rect;
  if (wndpt_is_presentation_full_screen()) {
    const PPoint screen = pwin_screen_size();
    // Only a direction the presentation fills is pinned to the edge; a narrower one keeps its
    // stored x.
    if (width >= screen.x) x = -1;
    if (height >= screen.y) y = paused ? 0 : -1;
    if (title_bar) {
      if (wnd_is_main_maximized()) mnsys_attach_to_menu_bar(1);
    } else {
      // This goes with the caption state set below. With the author menus on, the main window's
      // client area starts a menu bar's height lower, so the window goes up by that much to stay
      // at the top of the screen.
      y = paused ? -wndpt_menu_bar() : -1;
    }
    if (paused) {
      wnd_rect_for_client_offset(style, 0, x, y, width, height, &rect);
    } else {
      wnd_rect_for_client(style, 0, x, y, width, height, &rect);
    }
    wndpt_set_caption_state(paused ? WNDPT_CAPTION_MENUS_ON : WNDPT_CAPTION_MENUS_OFF);
  } else {
    // The menu bar takes its room from the presentation's height, and an overlay menu one row
    // more: 480 with a menu bar of 19 leaves 461, or 460 with the overlay.
    if (menu_bar) height = wndpt_clamp32(int64_t{height} - wndpt_menu_bar() - (overlay ? 1 : 0));
    wnd_rect_for_client(style, menu_bar ? 1 : 0, x, y, width, height, &rect);
  }
  if (utils_is_win95() && menu_bar && !overlay) rect.bottom = wndpt_clamp32(int64_t{rect.bottom} + 1);
  wnd_move(window, rect.left, rect.top);
  wnd_resize(window, wndpt_width(rect), wndpt_height(rect));
}

void wndpt_fit_presentation(WindowId window) {
  PRect rect;
  if (!pwin_get_rect(window, &rect)) return;
  // The mask is compared whole, so a style that has only some of its bits does not count as
  // captioned.
  const bool captioned = (pwin_get_style(window) & PWIN_STYLE_CAPTION) == PWIN_STYLE_CAPTION;
  // A window can have a caption although the Title Bar setting is off. That caption may lie above
  // the screen, so the checks below work from the row where the caption ends. With a caption of
  // 20, a top of -19 is tested as 0 and goes back to -19 at the end; without the allowance the
  // checks would pull the caption into view.
  const int32_t allowance = !wndpt_setting(NODE_ATTR_TITLE_BAR) && captioned ? wndpt_caption() - 1 : 0;
  rect.top = wndpt_clamp32(int64_t{rect.top} + allowance);
  wnd_keep_rect_on_screen(&rect);
  // This can move and size a maximised main window, so the work-area check follows it and not the
  // other way round.
  wndpt_set_caption_state(WNDPT_CAPTION_MENUS_OFF);
  wnd_keep_rect_in_work_area(&rect, 0);
  wnd_move(window, rect.left, wndpt_clamp32(int64_t{rect.top} - allowance));
}

void wndpt_store_presentation_rect(WindowId window) {
  PRect outer;
  PPoint client;
  if (!pwin_get_rect(window, &outer) || !wnd_get_client_size(window, &client)) return;
  // A window without a client area in either direction has no size worth keeping, so the earlier
  // stored rectangle stays.
  if (client.x == 0 || client.y == 0) return;
  PRect usual;
  // A window still at its default place and size writes nothing, so merely showing a piece does
  // not add the property to it.
  wndpt_get_default_rect(&usual);
  if (outer.left == usual.left && outer.top == usual.top && client.x == wndpt_width(usual) &&
      client.y == wndpt_height(usual)) {
    return;
  }
  // The place is the window's outer corner but the size is that of its client area.
  // wndpt_rect_for_presentation_client and wndpt_get_default_rect rely on this mix when they read
  // it back.
  const PPoint place = wndpt_screen_to_work_area({outer.left, outer.top}, 0);
  uint8_t value[8];
  wndpt_put_i16(value, wndpt_clamp16(place.x));
  wndpt_put_i16(value + 2, wndpt_clamp16(place.y));
  wndpt_put_i16(value + 4, wndpt_clamp16(client.x));
  wndpt_put_i16(value + 6, wndpt_clamp16(client.y));
  ndgroup_set_prop(wndpt_root(), NODE_PROP_PRESENTATION_RECT, value, sizeof value);
}

// ---- The main window's caption ------------------------------------------------

void wndpt_set_caption_state(int16_t state) {
  if (state == g_wndpt_caption_state) return;
  // Recorded before the window moves, so that a call of wndpt_get_min_max_info during the move
  // already answers for the new state.
  g_wndpt_caption_state = state;
  const WindowId main = mainwin_get();
  // A main window that is not maximised keeps its place; the recorded state takes effect through
  // the maximised limits later.
  if (!main || !pwin_is_maximized(main)) return;
  PRect now;
  pwin_get_rect(main, &now);
  const PPoint size = wndpt_max_size_of(state);
  const PPoint position = wndpt_max_position_of(state);
  // Growing downwards first would show the uncovered strip for a moment;
  // the new shell places the window whole either way.
  if (position.y > now.top || utils_is_new_shell()) {
    // From state 2 to state 1 the top comes down, say from -43 to -23, so the move goes first.
    // From 1 to 2 the window grows first and then moves up.
    wnd_move(main, position.x, position.y);
    wnd_resize(main, size.x, size.y);
  } else {
    wnd_resize(main, size.x, size.y);
    wnd_move(main, position.x, position.y);
  }
}

int16_t wndpt_get_caption_state() { return g_wndpt_caption_state; }

void wndpt_reset_caption_state() { wndpt_set_caption_state(WNDPT_CAPTION_NORMAL); }

void wndpt_get_max_size(PPoint* out) { *out = wndpt_max_size_of(g_wndpt_caption_state); }

void wndpt_get_max_position(PPoint* out) { *out = wndpt_max_position_of(g_wndpt_caption_state); }

void wndpt_get_min_max_info(PWinMinMax* info) {
  wndpt_get_max_size(&info->max_size);
  wndpt_get_max_position(&info->max_position);
  info->min_track = kWndptMinTrack;
}

void wndpt_update_system_menu_bar() {
  // Works from the recorded state, so it has to run after wndpt_set_caption_state to take in a
  // change.
  mnsys_attach_to_menu_bar(wnd_is_main_maximized() && g_wndpt_caption_state != WNDPT_CAPTION_NORMAL ? 1 : 0);
}

bool wndpt_is_main_caption_hidden() {
  const WindowId main = mainwin_get();
  PRect rect;
  if (!main || !pwin_is_maximized(main) || !pwin_get_rect(main, &rect)) return false;
  // Judged by where the window really is, not by the recorded state. With a caption of 20 and a
  // frame of 4, state 1 puts the top at -23, which sums to 1; state 0 gives 20 and a state 2 top
  // of -43 gives -19.
  return int64_t{rect.top} + wndpt_caption() + wndpt_frame() == 1;
}

bool wndpt_presentation_hides_menu() {
  if (!wndpt_is_presentation_full_screen()) return false;
  PRect rect;
  wndpt_get_presentation_rect(&rect);
  // With a caption and menu bar of 20 each, a top above 38 counts, so a full-screen window at -1
  // does and one dragged well down does not.
  return int64_t{rect.top} < int64_t{wndpt_caption()} + wndpt_menu_bar() - 2;
}

void wndpt_set_main_caption_hidden(bool hidden) {
  const int16_t flag = hidden ? 1 : 0;
  const int16_t state = hidden ? WNDPT_CAPTION_MENUS_ON : WNDPT_CAPTION_MENUS_OFF;
  // Both have to match, because other functions here change the caption state without touching the
  // flag.
  if (flag == g_wndpt_menus_flag && state == g_wndpt_caption_state) return;
  g_wndpt_menus_flag = flag;
  const WindowId presentation = sim_get_window();
  // The cover keeps what shows on the screen still while the windows under
  // it move.
  const WindowId cover = presentation ? ex_create_cover_window(presentation) : 0;
  wndpt_set_caption_state(state);
  PRect rect;
  if (presentation && pwin_get_rect(presentation, &rect)) {
    // The presentation's place is in the main window's client coordinates, and the client origin
    // has just moved by the menu bar's height. The opposite shift holds it still on the screen:
    // with a menu bar of 20, a top of -1 becomes -21 when the menus come on.
    const int64_t by = hidden ? -int64_t{wndpt_menu_bar()} : wndpt_menu_bar();
    wnd_move(presentation, rect.left, wndpt_clamp32(rect.top + by));
  }
  wnd_tool_bar().allow_show(wnd_tool_bar().current(), flag);
  // The cover goes last, after the main window, the presentation and the tool bar have all changed
  // beneath it.
  if (cover) pwin_destroy(cover);
}

void wndpt_on_main_restore() {
  const WindowId presentation = sim_get_window();
  if (!presentation || !wndpt_presentation_hides_menu()) return;
  // The window's border is put just outside the client area. Without the Title Bar setting the
  // caption goes above it too, all but one row.
  const int32_t top = wndpt_setting(NODE_ATTR_TITLE_BAR) ? -PWIN_FRAME_BORDER : 1 - PWIN_FRAME_BORDER - wndpt_caption();
  wnd_move(presentation, -PWIN_FRAME_BORDER, top);
}

// ---- Classic metrics ----------------------------------------------------------

void wndpt_set_classic_metrics() {
  if (!utils_is_new_shell()) return;
  // A piece that does not ask for the classic metrics also undoes what an earlier piece left set.
  if (!wndpt_setting(NODE_ATTR_CLASSIC_METRICS)) {
    wndpt_restore_metrics();
    return;
  }
  PWinNcMetrics m = pwin_get_nc_metrics();
  const PWinNcMetrics before = m;
  m.caption_height = WNDPT_CLASSIC_CAPTION;
  m.menu_height = WNDPT_CLASSIC_MENU;
  m.border_width = WNDPT_CLASSIC_BORDER;
  // The flag is left as it is here: metrics that were classic from the start are not marked as the
  // program's, and ones an earlier call changed stay marked.
  if (m.caption_height == before.caption_height && m.menu_height == before.menu_height &&
      m.border_width == before.border_width) {
    return;
  }
  pwin_set_nc_metrics(&m);
  g_wndpt_metrics_changed = true;
}

void wndpt_restore_metrics() {
  if (!g_wndpt_metrics_changed || !utils_is_new_shell()) return;
  // A metric the person changed while the piece was open keeps the
  // person's value.
  PWinNcMetrics m = pwin_get_nc_metrics();
  // Each metric is judged by itself. With a saved caption of 19, a caption still at 20 goes back
  // to 19, while one set to 26 in the meantime stays 26.
  if (m.caption_height == WNDPT_CLASSIC_CAPTION) m.caption_height = g_wndpt_saved_metrics.caption_height;
  if (m.menu_height == WNDPT_CLASSIC_MENU) m.menu_height = g_wndpt_saved_metrics.menu_height;
  if (m.border_width == WNDPT_CLASSIC_BORDER) m.border_width = g_wndpt_saved_metrics.border_width;
  pwin_set_nc_metrics(&m);
  g_wndpt_metrics_changed = false;
}

// Has to run before wndpt_set_classic_metrics. Run later, it would save the classic values as the
// ones to go back to and clear the flag that allows restoring.
void wndpt_save_metrics() {
  g_wndpt_saved_metrics = pwin_get_nc_metrics();
  g_wndpt_metrics_changed = false;
}

namespace {

void wndpt_register_presentation(WindowId window) { wnd_register(window, WND_KIND_PRESENTATION, 0); }

// The presentation window is kept in the work area without first being
// brought onto the screen.
void wndpt_keep_presentation_in_work_area(PRect* rect) { wnd_keep_rect_in_work_area(rect, 0); }

// The window rectangle for a client size, the window's corner where the
// rectangle's is (a presentation place is the window's corner).
void wndpt_rect_for_presentation_client(uint32_t style, int32_t menu, const PRect& client, PRect* out) {
  wnd_rect_for_client(style, menu, client.left, client.top, client.right - client.left, client.bottom - client.top,
                      out);
}

}  // namespace

void wndpt_install_placement() {
  // The entries are matched by position, so their order must follow the members of SimPlacement.
  sim_install_placement({wndpt_register_presentation, wnd_unregister, wnd_find_kind, wnd_destroy, wnd_get_work_area,
                         wndpt_keep_presentation_in_work_area, wndpt_rect_for_presentation_client, wnd_set_small_icon,
                         wnd_place_behind, wnd_is_main_maximized, wndpt_get_presentation_rect,
                         wndpt_is_main_caption_hidden, wndpt_set_main_caption_hidden,
                         wndpt_is_presentation_full_screen, wndpt_presentation_hides_menu});
}
