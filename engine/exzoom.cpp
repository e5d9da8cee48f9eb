// The zoom transition; see exzoom.h.
#include "engine/exzoom.h"

#include <iterator>

#include "script/ev_sfunc.h"

#include <algorithm>
#include <cstring>

#include "core/ndworld.h"
#include "core/record.h"
#include "engine/clk.h"
#include "engine/exobj.h"
#include "graphics/dispobj.h"
#include "graphics/dmlist.h"
#include "engine/fx.h"
#include "graphics/pigdraw.h"
#include "graphics/pigutl.h"
#include "graphics/rlist.h"
#include "graphics/screen.h"
#include "graphics/sim.h"
#include "model/clib.h"
#include "platform/pdc.h"
#include "platform/pgdi.h"
#include "platform/pshape.h"
#include "platform/pwin.h"
#include "script/sfarg.h"

namespace {

// Empty until exzoom_set_observer fills it; a null step pointer makes exzoom_zoom skip the call
// after each screen update.
ExzoomObserver g_exzoom_observer{};
ExzoomRectObserver g_exzoom_rect_observer{};

// ZoomRect: the sum 0 + 1 + ... + 16, the last rectangle's share.
constexpr int64_t kExzoomRectWhole = 136;
// A rectangle is taken off this many steps after it was drawn.
constexpr int32_t kExzoomRectLag = 6;

// The temporary object's kind data: the graphics it draws and their own
// bounds, which are mapped onto the object's bounds.
#pragma pack(push, 2)
struct ZoomRecord {
  // Must stay first: the list and zoom_proc treat the start of this record as a plain
  // DisplayObject.
  DisplayObject header;
  // Borrowed from record_load in exzoom_zoom, which releases it after the object is erased; 0 when
  // the icon has no graphics record.
  MemHandle list;
  int32_t file;
  PackedRect list_bounds;
};
#pragma pack(pop)

// Draws the graphics list stretched from list_bounds onto the object's current bounds, so
// exzoom_zoom animates by changing the bounds alone. Messages other than a draw with a device
// context go to the plain procedure.
int32_t zoom_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  if (message != DM_DRAW || !block || !block->dc) return dispobj_plain_proc(object, message, block);
  ZoomRecord z;
  std::memcpy(&z, object, sizeof z);
  Rect to = z.header.bounds;
  Rect from = z.list_bounds;
  int32_t from_w = from.right - from.left;
  int32_t from_h = from.bottom - from.top;
  // Leaves before the device context is touched. Empty target bounds are normal here: a show
  // starts at a single point, and an erase can end with crossed edges.
  if (!z.list || to.right <= to.left || to.bottom <= to.top || from_w <= 0 || from_h <= 0) return 0;
  GdiId dc = block->dc;
  // Only the object's redraw region within its bounds is drawn.
  if (!rlist_select_clip_region(object->redraw_list, &to, dc)) return 0;
  // The pass draws in presentation coordinates through the window origin;
  // the mapping below takes list coordinates straight to device ones.
  PPoint window_org = pdc_get_window_org(dc);
  PPoint viewport_org = pdc_get_viewport_org(dc);
  PPoint window_ext = pdc_get_window_ext(dc);
  PPoint viewport_ext = pdc_get_viewport_ext(dc);
  // The extents set below take effect only in a mode with free scaling, so the mode changes first.
  int32_t map_mode = pdc_set_map_mode(dc, PDC_MM_ANISOTROPIC);
  pdc_set_window_org(dc, from.left, from.top);
  pdc_set_window_ext(dc, from_w, from_h);
  // Subtracting the pass's window origin and adding its viewport origin gives device coordinates:
  // a left edge of 100 with window origin 20 and viewport origin 0 lands at 80.
  pdc_set_viewport_org(dc, to.left - window_org.x + viewport_org.x, to.top - window_org.y + viewport_org.y);
  pdc_set_viewport_ext(dc, to.right - to.left, to.bottom - to.top);
  Point origin{from.left, from.top};
  PigDrawRequest request{};
  request.dc = dc;
  request.list = z.list;
  request.file = z.file;
  request.origin = &origin;
  pigdraw_draw(&request);
  // The rest of the drawing pass uses the same device context, so mode, origins, extents and
  // clipping are all put back.
  pdc_set_map_mode(dc, map_mode);
  pdc_set_window_org(dc, window_org.x, window_org.y);
  pdc_set_window_ext(dc, window_ext.x, window_ext.y);
  pdc_set_viewport_org(dc, viewport_org.x, viewport_org.y);
  pdc_set_viewport_ext(dc, viewport_ext.x, viewport_ext.y);
  pdc_select_clip_region(dc, 0);
  return 0;
}

// Sends a message to a top-level member of the presentation list by id.
void send_to(int32_t id, uint32_t message, DisplayMessageBlock* block) {
  // The member is looked up by id on each call, under the lock, so no pointer into the list is
  // kept between messages. An id no longer there is ignored.
  DisplayList* list = dispobj_presentation_list();
  if (!dmlist_lock(list)) return;
  if (uint8_t* m = dmlist_find_top_level(list, id)) dispobj_send(dispobj_of(m), message, block);
  dmlist_unlock(list);
}

// Flips the flag of the icon's own object and sends it DM_ADD_ERASE; the caller updates the
// screen. A successful exobj_find_object leaves the list locked, hence the unlock at the end and
// none on the early return.
void set_real_shown(NodeId icon, int16_t role, bool shown) {
  DisplayObject* object = exobj_find_object(icon, role);
  if (!object) return;
  if (shown) {
    object->flags = static_cast<uint16_t>(object->flags | DISPOBJ_SHOWN);
  } else {
    object->flags = static_cast<uint16_t>(object->flags & ~DISPOBJ_SHOWN);
  }
  dispobj_send(object, DM_ADD_ERASE, nullptr);
  dmlist_unlock(dispobj_presentation_list());
}

bool is_empty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

}  // namespace

void exzoom_set_observer(const ExzoomObserver* observer) { g_exzoom_observer = observer ? *observer : ExzoomObserver{}; }

// Returns code unchanged when the transition or role is not one handled here, otherwise 0, even if
// nothing was shown. A temporary object stands in for the hidden real one while its bounds grow or
// shrink step by step.
int32_t exzoom_zoom(int32_t code, NodeId icon, int16_t role, int32_t direction) {
  if ((code != EXZOOM_FROM_POINT && code != EXZOOM_FROM_LINE) || role != EXZOOM_ROLE_DISPLAY) return code;
  const bool showing = direction != EXZOOM_ERASE;
  const bool line = code == EXZOOM_FROM_LINE;

  DisplayObject* real = exobj_find_object(icon, role);
  if (!real) return 0;
  const bool shown = (real->flags & DISPOBJ_SHOWN) != 0;
  const Rect b = real->bounds;
  // The pointer real is not used past this unlock; the flag and bounds were copied out first.
  dmlist_unlock(dispobj_presentation_list());
  if (!shown) return 0;
  set_real_shown(icon, role, false);

  // The icon's graphics (a library link's come from its library icon).
  const NodeId owner = clib_resolve_icon(icon);
  const int32_t world = ndworld_node_world(owner);
  const uint16_t number = clib_get_graphics_record(icon);
  const RecordKey key = number ? ndworld_key(world, number) : RecordKey{};
  MemHandle graphics = number ? record_load(key) : 0;
  Rect list_bounds{};
  if (graphics) pigutl_get_bounds(graphics, world, &list_bounds);

  Point centre{};
  rect_get_center(b, &centre);
  const Rect first = showing ? Rect{centre.x, centre.y, centre.x, centre.y} : b;
  ZoomRecord z{};
  dispobj_init_record(reinterpret_cast<uint8_t*>(&z), static_cast<int32_t>(sizeof z), zoom_proc,
                      DISPOBJ_SHOWN | DISPOBJ_MIDDLE_LAYER, first);
  z.list = graphics;
  z.file = world;
  z.list_bounds = list_bounds;
  // An id of 0 skips the animation and the erase below, but the graphics are still released and a
  // show still reveals the real object.
  const int32_t temp = dmlist_append(dispobj_presentation_list(), reinterpret_cast<uint8_t*>(&z));

  TransitionParams p{};
  fx_get_params(icon, showing ? FX_SELECTOR_SHOW : FX_SELECTOR_ERASE, &p);
  const int64_t w = static_cast<int64_t>(b.right) - b.left;
  const int64_t h = static_cast<int64_t>(b.bottom) - b.top;
  const int64_t steps = std::max(FX_MAX_SMOOTHNESS - p.smoothness, 1);
  // Pixels each edge moves per step, rounded and at least 1. With w 200, h 100 and steps 50 this
  // is (300 + 25) / 50 = 6.
  const int64_t step = std::max<int64_t>((h + w + steps / 2) / steps, 1);
  int64_t left = b.left, top = b.top, right = b.right, bottom = b.bottom;
  if (showing) {
    // Insets the start so that it is about 2 pixels high. For 200 by 100 the inset is 49, giving
    // 102 by 2 from a point, or 200 by 2 from a line. A height below 2 gives -1, which starts
    // outside b and snaps to it at the first step.
    const int64_t in_y = line ? h / 2 - 1 : std::min(w, h) / 2 - 1;
    const int64_t in_x = line ? 0 : in_y;
    left += in_x;
    right -= in_x;
    top += in_y;
    bottom -= in_y;
  }
  // An upper limit on the steps: height 100 and step 6 give 100 / 12 + 1 = 9. After 8 steps the
  // top is 1 pixel short of its goal, and the ninth passes it.
  const int64_t count = std::max<int64_t>(h / (2 * step) + 1, 1);
  const uint32_t t0 = clk_get_milliseconds();
  for (int64_t t = 1; t <= count && temp; ++t) {
    const bool going = fx_wait_step(t0, p.duration, static_cast<int32_t>(count), static_cast<int32_t>(t)) != 0;
    const int64_t d = showing ? step : -step;
    if (!line) {
      left -= d;
      right += d;
    }
    top -= d;
    bottom += d;
    const bool passed = showing ? top < b.top || bottom > b.bottom || left < b.left || right > b.right : false;
    Rect r;
    // Snapping to b makes this the last frame, since its bottom then meets the break test below.
    if (!going || passed) {
      r = b;
      left = b.left, top = b.top, right = b.right, bottom = b.bottom;
    } else {
      r = {static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
           static_cast<int32_t>(bottom)};
    }
    DisplayMessageBlock block{};
    block.rect = r;
    // DM_ADD_ERASE is sent while the object has the larger of its two rectangles: the new one when
    // growing, the old one when shrinking.
    if (showing) {
      send_to(temp, DM_SET_BOUNDS, &block);
      send_to(temp, DM_ADD_ERASE, nullptr);
    } else {
      send_to(temp, DM_ADD_ERASE, nullptr);
      send_to(temp, DM_SET_BOUNDS, &block);
    }
    screen_update_window();
    if (g_exzoom_observer.step) g_exzoom_observer.step(r, g_exzoom_observer.data);
    if (is_empty(r) || r.bottom >= b.bottom) break;
  }

  // The temporary object goes before the graphics are released, because it draws from that handle.
  if (temp) send_to(temp, DM_ERASE, nullptr);
  if (graphics) record_release(key, 0);
  // After an erase the real object keeps its shown flag cleared.
  if (showing) {
    set_real_shown(icon, role, true);
    screen_update_window();
  }
  return 0;
}

void exzoom_set_rect_observer(const ExzoomRectObserver* observer) {
  g_exzoom_rect_observer = observer ? *observer : ExzoomRectObserver{};
}

int32_t exzoom_zoom_rect(int32_t x, int32_t y) {
  const WindowId window = sim_get_window();
  if (!window) return 0;
  Point point{x, y};
  screen_point_to_client(&point);
  // The outlines are drawn on the screen's device context, so the point and the client corners are
  // all converted to screen coordinates.
  const PPoint from = pwin_client_to_screen(window, PPoint{point.x, point.y});
  PRect client{0, 0, 0, 0};
  if (!pwin_get_client_rect(window, &client)) return 0;
  const PPoint top_left = pwin_client_to_screen(window, PPoint{client.left, client.top});
  const PPoint bottom_right = pwin_client_to_screen(window, PPoint{client.right, client.bottom});
  // Each edge's offset from the point, cut to 16 bits as the original
  // arithmetic kept it.
  auto edge = [](int32_t start, int32_t end, int64_t share) {
    // Multiplying in 64 bits before dividing keeps precision: from 100 to 780, share 10 gives 680
    // * 10 / 136 = 50, so the edge is at 150; share 136 gives 780 exactly.
    const int64_t offset = (static_cast<int64_t>(end) - start) * share / kExzoomRectWhole;
    return start + static_cast<int16_t>(offset);
  };
  Rect rects[EXZOOM_RECT_COUNT];
  for (int32_t i = 0; i < EXZOOM_RECT_COUNT; ++i) {
    // Shares run 0, 1, 3, 6, 10, so the first rectangle is the bare point and the gaps widen
    // towards the window's edges.
    const int64_t share = static_cast<int64_t>(i) * (i + 1) / 2;
    rects[i] = Rect{edge(from.x, top_left.x, share), edge(from.y, top_left.y, share),
                    edge(from.x, bottom_right.x, share), edge(from.y, bottom_right.y, share)};
  }
  const GdiId dc = pdc_get_screen();
  if (!dc) return 0;
  const GdiId old_pen = pdc_select_pen(dc, pgdi_stock(PgdiStock::kBlackPen));
  const GdiId old_brush = pdc_select_brush(dc, pgdi_stock(PgdiStock::kNullBrush));
  // Inverting the pixels lets a second drawing of the same outline restore what was beneath; the
  // null brush leaves the interior alone.
  const int32_t old_mix = pdc_set_mix(dc, PDC_R2_NOT);
  auto draw = [dc](const Rect& r) {
    pshape_rectangle(dc, r.left, r.top, r.right, r.bottom);
    if (g_exzoom_rect_observer.drawn) g_exzoom_rect_observer.drawn(r, clk_get_milliseconds(), g_exzoom_rect_observer.data);
  };
  // Step 6 draws rectangle 6 and removes rectangle 0, leaving six outlines visible.
  // EXZOOM_RECT_STEPS has to equal EXZOOM_RECT_COUNT plus the lag: fewer would leave outlines on
  // the screen, more would index past rects.
  for (int32_t i = 0; i < EXZOOM_RECT_STEPS; ++i) {
    const uint32_t start = clk_get_milliseconds();
    if (i < EXZOOM_RECT_COUNT) draw(rects[i]);
    if (i >= kExzoomRectLag) draw(rects[i - kExzoomRectLag]);
    // Unsigned subtraction stays right when the millisecond counter wraps. Drawing and observer
    // time count towards the step, and a step that overran does not sleep.
    const uint32_t spent = clk_get_milliseconds() - start;
    if (spent < EXZOOM_RECT_STEP_MS) clk_sleep(EXZOOM_RECT_STEP_MS - spent);
  }
  pdc_set_mix(dc, old_mix);
  pdc_select_brush(dc, old_brush);
  pdc_select_pen(dc, old_pen);
  pdc_delete(dc);
  return 0;
}

// The arguments are x and y by position. The result is 0 on every path, so a script cannot tell
// whether anything was drawn.
int32_t exzoom_zoom_rect_function(int32_t count, ScriptValue* first) {
  return exzoom_zoom_rect(sfarg_integer(count, first, 0), sfarg_integer(count, first, 1));
}

void exzoom_register_functions() {
  static constexpr SysFuncRow kRows[] = {
      sfunc_integer_row(31041, "LL", exzoom_zoom_rect_function),  // ZoomRect
  };
  ev_sfunc_register_own_family(kRows, static_cast<int32_t>(std::size(kRows)));
}
