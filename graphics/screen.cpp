// Screen buffering of the presentation window; see screen.h.
#include "graphics/screen.h"

#include <algorithm>

#include "graphics/dispobj.h"
#include "platform/pclock.h"

namespace {

struct Layer {
  GdiId dc = 0;
  RectList list = 0;
};

struct Screen {
  Rect area{0, 0, 0, 0};
  Point scroll{0, 0};
  Layer back;
  Layer middle;
  Layer front;
};
Screen g_screen;

Rect clip_to_area(const Rect& r) {
  const Rect& a = g_screen.area;
  Rect out{std::max(r.left, a.left), std::max(r.top, a.top), std::min(r.right, a.right), std::min(r.bottom, a.bottom)};
  return rect_is_empty(out) ? Rect{0, 0, 0, 0} : out;
}

}  // namespace

void screen_get_scroll_origin(int32_t* x, int32_t* y) {
  *x = g_screen.scroll.x;
  *y = g_screen.scroll.y;
}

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

void screen_invalidate_rect(const Rect& rect, int32_t layer) {
  if (layer != DISPOBJ_BACK_LAYER && layer != DISPOBJ_MIDDLE_LAYER && layer != DISPOBJ_FRONT_LAYER) return;
  g_screen.area = dispobj_get_presentation_area();
  Rect r = clip_to_area(rect);
  if (layer == DISPOBJ_BACK_LAYER) g_screen.back.list = rlist_add_rect(g_screen.back.list, r);
  if (layer <= DISPOBJ_MIDDLE_LAYER) g_screen.middle.list = rlist_add_rect(g_screen.middle.list, r);
  g_screen.front.list = rlist_add_rect(g_screen.front.list, r);
  dispobj_set_update_pending();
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
