// Outlines and pixels. The null brush is selected only for the one figure,
// so the caller's brush is in place again afterwards.
#include "graphics/gfxdrw.h"

#include "platform/pblt.h"
#include "platform/pdc.h"
#include "platform/pshape.h"

namespace {

template <class Figure>
void without_fill(GdiId dc, Figure figure) {
  GdiId previous = pdc_select_brush(dc, pgdi_stock(PgdiStock::kNullBrush));
  if (!previous) return;
  figure();
  pdc_select_brush(dc, previous);
}

}  // namespace

void gfxdrw_frame_rect(GdiId dc, const Rect& rect) {
  without_fill(dc, [&] { pshape_rectangle(dc, rect.left, rect.top, rect.right, rect.bottom); });
}

void gfxdrw_frame_ellipse(GdiId dc, const Rect& rect) {
  without_fill(dc, [&] { pshape_ellipse(dc, rect.left, rect.top, rect.right, rect.bottom); });
}

void gfxdrw_frame_round_rect(GdiId dc, const Rect& rect, int32_t corner_width, int32_t corner_height) {
  without_fill(dc, [&] {
    pshape_round_rect(dc, rect.left, rect.top, rect.right, rect.bottom, corner_width, corner_height);
  });
}

ColorRef gfxdrw_set_pixel(GdiId dc, int32_t x, int32_t y, ColorRef color) { return pblt_set_pixel(dc, x, y, color); }
