// Screen buffering of the presentation window; see screen.h.
#include "graphics/screen.h"

#include <algorithm>

#include "core/message.h"
#include "core/oserr.h"
#include "graphics/color.h"
#include "graphics/dispobj.h"
#include "graphics/dispupd.h"
#include "graphics/hooks.h"
#include "platform/pbmp.h"
#include "platform/pclock.h"
#include "platform/pdc.h"
#include "platform/ppaint.h"
#include "platform/prgn.h"
#include "platform/pwin.h"
#include "graphics/tbedit.h"
#include "resources/alertids.h"

namespace {

struct Layer {
  GdiId dc = 0;
  RectList list = 0;
  GdiId bitmap = 0;
  GdiId previous = 0;
  bool off = false;     // switched off by the buffering mode
  bool failed = false;  // could not be made; not tried again until the mode is set
};

struct Screen {
  WindowId window = 0;
  Rect area{0, 0, 0, 0};
  Point scroll{0, 0};
  Layer back;
  Layer middle;
  Layer front;
  // Where the middle buffer may not hold the back buffer's pixels: passes
  // that found no member in the middle layer left the middle buffer alone
  // and showed the back buffer directly. Elsewhere the two agree but for the
  // middle layer's own members. Kept as a bounding rectangle, outside the
  // rectangle pool, which each repaint empties.
  Rect middle_stale{0, 0, 0, 0};
  bool in_repaint = false;
  bool alert53_shown = false;
};
Screen g_screen;

// Scrolling moves what shows by at most this much; a larger jump repaints.
constexpr int32_t kScrollClip = 10000;

// The error text of alert 55 for a buffer that cannot be made.
constexpr ErrorCode kOutOfMemory = 8;

int32_t area_width() { return g_screen.area.right - g_screen.area.left; }
int32_t area_height() { return g_screen.area.bottom - g_screen.area.top; }

Rect screen_clip_to_area(const Rect& r) {
  const Rect& a = g_screen.area;
  Rect out{std::max(r.left, a.left), std::max(r.top, a.top), std::min(r.right, a.right), std::min(r.bottom, a.bottom)};
  return rect_is_empty(out) ? Rect{0, 0, 0, 0} : out;
}

void delete_bitmap(Layer* layer) {
  if (layer->bitmap) pgdi_delete_object(layer->bitmap);
  layer->bitmap = 0;
}

bool bitmap_fits(GdiId bitmap) {
  PbmpInfo info{};
  return pbmp_get_info(bitmap, &info) && info.width == area_width() && info.height == area_height() &&
         !pbmp_is_discarded(bitmap);
}

// Gives the buffer a memory dc holding its bitmap, making the bitmap when
// there is none (see screen.h for what a failure does).
void prepare(Layer* layer, GdiId window_dc, bool discardable) {
  if (layer->bitmap && !bitmap_fits(layer->bitmap)) delete_bitmap(layer);
  if (layer->bitmap) {
    layer->dc = pdc_create_memory(window_dc);
    if (layer->dc) layer->previous = pdc_select_bitmap(layer->dc, layer->bitmap);
    if (layer->dc && !layer->previous) {
      pdc_delete(layer->dc);
      layer->dc = 0;
      delete_bitmap(layer);
    }
  }
  if (!layer->dc && !layer->off && !layer->failed && area_width() > 0 && area_height() > 0) {
    layer->dc = pdc_create_memory(window_dc);
    if (layer->dc) {
      layer->bitmap = discardable ? pbmp_create_discardable(window_dc, area_width(), area_height())
                                  : pbmp_create_compatible(window_dc, area_width(), area_height());
      layer->previous = layer->bitmap ? pdc_select_bitmap(layer->dc, layer->bitmap) : 0;
      if (!layer->previous) {
        pdc_delete(layer->dc);
        layer->dc = 0;
        delete_bitmap(layer);
        graphics_hooks.ex_alert_once(ALERT_SYSTEM_PROBLEM, oserr_get_text(kOutOfMemory));
      } else {
        layer->list = rlist_add_rect(layer->list, g_screen.area);
      }
    }
  }
  if (layer->dc) pdc_set_window_org(layer->dc, g_screen.scroll.x, g_screen.scroll.y);
  layer->failed = layer->failed || !layer->bitmap;
}

void release(Layer* layer) {
  if (!layer->dc) return;
  if (layer->previous) pdc_select_bitmap(layer->dc, layer->previous);
  pdc_delete(layer->dc);
  layer->dc = 0;
  layer->previous = 0;
}

void prepare_buffers(GdiId window_dc) {
  prepare(&g_screen.back, window_dc, false);
  prepare(&g_screen.middle, window_dc, true);
  if (g_screen.back.dc && !g_screen.middle.dc) {
    // The back buffer takes the middle's place: the layers above it need it
    // more.
    Layer& b = g_screen.back;
    Layer& m = g_screen.middle;
    m.dc = b.dc;
    m.bitmap = b.bitmap;
    m.previous = b.previous;
    m.list = rlist_add_rect(m.list, g_screen.area);
    m.failed = false;
    b.dc = 0;
    b.bitmap = 0;
    b.previous = 0;
    b.list = 0;
  }
}

void clear_member_lists(DisplayList* list) {
  if (!dmlist_lock(list)) return;
  for (uint8_t* m = dmlist_first(list); m; m = dmlist_next(m)) {
    DisplayObject* o = dispobj_of(m);
    o->redraw_list = 0;
    o->erase_list = 0;
    o->reserved_list = 0;
  }
  dmlist_unlock(list);
}

// Empties the rectangle pool and every list head that pointed into it.
void free_pool() {
  rlist_free_pool();
  g_screen.back.list = 0;
  g_screen.middle.list = 0;
  g_screen.front.list = 0;
  dispobj_forget_pool_lists();
  clear_member_lists(dispobj_presentation_list());
  if (DisplayList* toolbox = tbedit().display_list()) clear_member_lists(toolbox);
}

void purge_lists() {
  DisplayList* toolbox = tbedit().display_list();
  if (toolbox && toolbox->block && toolbox->used > DMLIST_EMPTY_USED) dispobj_purge_erased(toolbox, 1);
  dispobj_purge_erased(dispobj_presentation_list(), 1);
}

bool has_members(DisplayList* list, uint16_t layer) {
  if (!dmlist_lock(list)) return false;
  bool found = false;
  for (uint8_t* m = dmlist_first(list); m && !found; m = dmlist_next(m)) found = (dispobj_of(m)->flags & layer) != 0;
  dmlist_unlock(list);
  return found;
}

// The middle pass when the middle layer has no member: the middle buffer
// would only receive a copy of the back buffer, so the copy is left out and
// the area is remembered as stale instead. Answers the update list the pass
// would have carried up.
RectList skip_middle_pass(RectList carried) {
  RectList update = rlist_coalesce(rlist_join(g_screen.middle.list, carried));
  Rect bounds;
  if (rlist_get_bounds(update, &bounds)) rect_union(&g_screen.middle_stale, bounds);
  if (dispobj_get_flash_updates()) screen_flash_update(DISPOBJ_MIDDLE_LAYER, update);
  return update;
}

void repaint(GdiId window_dc) {
  g_screen.front.dc = window_dc;  // the flash of every pass shows on the screen
  // Areas an update list could not take are lost from the lists: this
  // repaint redraws everything instead.
  if (rlist_take_lost_area()) {
    free_pool();
    screen_invalidate_rect(g_screen.area, DISPOBJ_BACK_LAYER);
  }
  PRect client_pending;
  if (ppaint_get_update_rect(g_screen.window, &client_pending)) {
    Rect pending{client_pending.left, client_pending.top, client_pending.right, client_pending.bottom};
    screen_rect_from_client(&pending);
    g_screen.front.list = rlist_add_rect(g_screen.front.list, screen_clip_to_area(pending));
    ppaint_validate_rect(g_screen.window, nullptr);
  }
  DisplayList* list = dispobj_presentation_list();
  prepare_buffers(window_dc);
  Layer& back = g_screen.back;
  Layer& middle = g_screen.middle;
  Layer& front = g_screen.front;
  RectList carried = 0;
  if (back.dc) carried = dispobj_update_list(list, DISPOBJ_BACK_LAYER, back.list, 0, back.dc);
  GdiId below_front = middle.dc;
  if (middle.dc && back.dc && !has_members(list, DISPOBJ_MIDDLE_LAYER)) {
    carried = skip_middle_pass(carried);
    below_front = back.dc;
  } else if (middle.dc) {
    middle.list = rlist_add_rect(middle.list, g_screen.middle_stale);
    g_screen.middle_stale = {0, 0, 0, 0};
    middle.list = rlist_join(middle.list, carried);
    uint16_t mask = back.dc ? DISPOBJ_MIDDLE_LAYER : DISPOBJ_MIDDLE_LAYER | DISPOBJ_BACK_LAYER;
    carried = dispobj_update_list(list, mask, middle.list, back.dc, middle.dc);
  }
  front.list = rlist_join(front.list, carried);
  uint16_t mask = middle.dc ? DISPOBJ_FRONT_LAYER : DISPOBJ_ALL_LAYERS;
  dispobj_update_list(list, mask, front.list, below_front, window_dc);
  front.dc = 0;
  release(&back);
  release(&middle);
  free_pool();
  if (dispobj_take_draw_failure() && !g_screen.alert53_shown) {
    g_screen.alert53_shown = true;
    message_alert(ALERT_GRAPHIC_NO_MEMORY);
  }
  if (!rlist_lost_area()) dispobj_clear_update_pending();
  // After the pass is done: a destroyed object's library may add objects,
  // whose drawing is then still to come.
  purge_lists();
}

}  // namespace

void screen_set_window(WindowId window) {
  g_screen.window = window;
  screen_update_area(window);
}

void screen_update_area(WindowId window) {
  PRect client{0, 0, 0, 0};
  if (!pwin_get_client_rect(window, &client)) return;
  g_screen.area = {0, 0, client.right - client.left, client.bottom - client.top};
  dispobj_set_presentation_area(g_screen.area);
}

void screen_forget_window() {
  release(&g_screen.back);
  release(&g_screen.middle);
  delete_bitmap(&g_screen.back);
  delete_bitmap(&g_screen.middle);
  // Areas still waiting belonged to the window that is gone; the next
  // window repaints whatever it is asked for, and its pool may be new.
  g_screen.back.list = 0;
  g_screen.middle.list = 0;
  g_screen.front.list = 0;
  g_screen.middle_stale = {0, 0, 0, 0};
  g_screen.window = 0;
}

void screen_get_scroll_origin(int32_t* x, int32_t* y) {
  *x = g_screen.scroll.x;
  *y = g_screen.scroll.y;
}

void screen_set_scroll_origin(int32_t x, int32_t y) {
  int64_t dx = static_cast<int64_t>(g_screen.scroll.x) - x;
  int64_t dy = static_cast<int64_t>(g_screen.scroll.y) - y;
  if (g_screen.window && (dx || dy)) {
    PRect clip{-kScrollClip, -kScrollClip, kScrollClip, kScrollClip};
    auto held = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -kScrollClip, kScrollClip)); };
    ppaint_scroll(g_screen.window, held(dx), held(dy), nullptr, &clip);
  }
  g_screen.scroll = {x, y};
}

GdiId screen_get_dc(WindowId window) {
  GdiId dc = ppaint_get_dc(window);
  if (!dc) return 0;
  pdc_set_window_org(dc, g_screen.scroll.x, g_screen.scroll.y);
  color_realize_palette(dc);
  return dc;
}

void screen_release_dc(WindowId window, GdiId dc) { ppaint_release_dc(window, dc); }

void screen_point_from_client(Point* point) {
  point->x += g_screen.scroll.x;
  point->y += g_screen.scroll.y;
}

void screen_point_to_client(Point* point) {
  point->x -= g_screen.scroll.x;
  point->y -= g_screen.scroll.y;
}

void screen_rect_from_client(Rect* rect) {
  rect->left += g_screen.scroll.x;
  rect->top += g_screen.scroll.y;
  rect->right += g_screen.scroll.x;
  rect->bottom += g_screen.scroll.y;
}

void screen_select_clip_region(GdiId dc, GdiId region) {
  PPoint origin = pdc_get_window_org(dc);
  GdiId moved = prgn_create_rect(0, 0, 0, 0);
  prgn_combine(moved, region, 0, PRGN_COPY);
  prgn_offset(moved, -origin.x, -origin.y);
  pdc_select_clip_region(dc, moved);
  pgdi_delete_object(moved);
}

void screen_invalidate_rect(const Rect& rect, int32_t layer) {
  if (layer != DISPOBJ_BACK_LAYER && layer != DISPOBJ_MIDDLE_LAYER && layer != DISPOBJ_FRONT_LAYER) return;
  Rect r = screen_clip_to_area(rect);
  if (layer == DISPOBJ_BACK_LAYER) g_screen.back.list = rlist_add_rect(g_screen.back.list, r);
  if (layer <= DISPOBJ_MIDDLE_LAYER) g_screen.middle.list = rlist_add_rect(g_screen.middle.list, r);
  g_screen.front.list = rlist_add_rect(g_screen.front.list, r);
  dispobj_set_update_pending();
}

void screen_update_window() {
  if (!g_screen.window) {
    dispobj_purge_erased(dispobj_presentation_list(), 1);
    return;
  }
  if (g_screen.in_repaint) return;
  GdiId dc = screen_get_dc(g_screen.window);
  if (!dc) return;
  g_screen.in_repaint = true;
  repaint(dc);
  g_screen.in_repaint = false;
  screen_release_dc(g_screen.window, dc);
}

int32_t screen_set_buffering(int32_t mode) {
  if (mode >= SCREEN_NO_BUFFERS && mode <= SCREEN_BOTH_BUFFERS) {
    g_screen.back.off = mode != SCREEN_BOTH_BUFFERS;
    g_screen.middle.off = mode == SCREEN_NO_BUFFERS;
    g_screen.back.failed = false;
    g_screen.middle.failed = false;
    if (g_screen.back.off) delete_bitmap(&g_screen.back);
    if (g_screen.middle.off) delete_bitmap(&g_screen.middle);
    if (g_screen.window && !g_screen.in_repaint) {
      if (GdiId dc = screen_get_dc(g_screen.window)) {
        prepare_buffers(dc);
        release(&g_screen.back);
        release(&g_screen.middle);
        screen_release_dc(g_screen.window, dc);
      }
    }
  }
  return screen_get_buffering();
}

int32_t screen_get_buffering() {
  return 1 + (g_screen.back.bitmap ? 1 : 0) + (g_screen.middle.bitmap ? 1 : 0);
}

void screen_flash_update(int32_t mask, RectList list) {
  GdiId dc = g_screen.front.dc;
  if (!dc) return;
  ColorRef color = (mask & DISPOBJ_BACK_LAYER) ? pgdi_rgb(255, 0, 0)
                   : (mask & DISPOBJ_MIDDLE_LAYER) ? pgdi_rgb(0, 255, 0)
                                                   : pgdi_rgb(0, 0, 255);
  rlist_fill_color(list, dc, color);
  pclock_sleep(SCREEN_FLASH_MS);
}

RectList screen_layer_list(int32_t layer) {
  switch (layer) {
    case DISPOBJ_BACK_LAYER: return g_screen.back.list;
    case DISPOBJ_MIDDLE_LAYER: return g_screen.middle.list;
    case DISPOBJ_FRONT_LAYER: return g_screen.front.list;
    default: return 0;
  }
}

bool screen_alert53_shown() { return g_screen.alert53_shown; }
void screen_clear_alert53_shown() { g_screen.alert53_shown = false; }
