// Window-origin wrappers over the device layer.
#include "graphics/gfx.h"

#include "platform/pdc.h"

namespace {

// Forwards window-origin calls to the device layer and turns each PPoint answer, the origin before
// the call, into the Point that callers use.
Point to_point(PPoint p) { return {p.x, p.y}; }

}  // namespace

Point gfx_set_window_origin(GdiId dc, int32_t x, int32_t y) { return to_point(pdc_set_window_org(dc, x, y)); }

Point gfx_get_window_origin(GdiId dc) { return to_point(pdc_get_window_org(dc)); }

Point gfx_offset_window_origin(GdiId dc, int32_t dx, int32_t dy) {
  return to_point(pdc_offset_window_org(dc, dx, dy));
}
