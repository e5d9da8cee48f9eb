// The toolbox's grid; see tbgrid.h.
#include "flowline/tbgrid.h"

#include "flowline/tbwind.h"
#include "graphics/dispobj.h"
#include "graphics/dispupd.h"
#include "graphics/screen.h"
#include "platform/pblt.h"

namespace {
int32_t g_tbgrid_shown = 0;
int32_t g_tbgrid_snap = 0;

// Adding half a step before dividing rounds to the nearest multiple of 16, halves upwards: 7 gives
// 0, 8 gives 16 and 24 gives 32. The truncating division makes the range around zero wider on the
// negative side: everything from -23 to 7 lands on 0.
int32_t tbgrid_snap_value(int32_t v) { return (v + TBGRID_SNAP / 2) / TBGRID_SNAP * TBGRID_SNAP; }

// One arm: three pixels from the centre c along a direction, at distances
// 2 to 4; skipped when none of them lies within the bounds.
void tbgrid_arm(GdiId dc, int32_t cx, int32_t cy, int32_t dx, int32_t dy, const Rect& in, uint32_t color) {
  const int32_t near_x = cx + 2 * dx;
  const int32_t near_y = cy + 2 * dy;
  const int32_t far_x = cx + 4 * dx;
  const int32_t far_y = cy + 4 * dy;
  // Near and far are sorted because dx or dy may be -1, and 1 is added because the right and
  // bottom edges are exclusive: with cx 32 and dx -1 the pixels 30, 29 and 28 give left 28 and
  // right 31.
  const Rect arm{near_x < far_x ? near_x : far_x, near_y < far_y ? near_y : far_y,
                 (near_x > far_x ? near_x : far_x) + 1, (near_y > far_y ? near_y : far_y) + 1};
  if (arm.right <= in.left || arm.left >= in.right || arm.bottom <= in.top || arm.top >= in.bottom) return;
  for (int32_t d = 2; d <= 4; ++d) pblt_set_pixel(dc, cx + d * dx, cy + d * dy, color);
}
}  // namespace

void tbgrid_set_show_grid(int32_t flag) {
  g_tbgrid_shown = flag ? 1 : 0;
  if (tbwind_is_toolbox_open()) screen_invalidate_rect(dispobj_get_presentation_area(), 4);
}

int32_t tbgrid_is_grid_shown() { return g_tbgrid_shown; }

void tbgrid_set_snap(int32_t flag) { g_tbgrid_snap = flag ? 1 : 0; }

int32_t tbgrid_get_snap() { return g_tbgrid_snap; }

void tbgrid_snap_point(Point* point) {
  if (!g_tbgrid_snap || !point) return;
  point->x = tbgrid_snap_value(point->x);
  point->y = tbgrid_snap_value(point->y);
}

uint32_t tbgrid_color_on(uint32_t background) {
  const uint32_t r = background & 0xFF;
  const uint32_t g = (background >> 8) & 0xFF;
  const uint32_t b = (background >> 16) & 0xFF;
  // Black and white have equal bytes too but do not count as grey: 0x808080 gets black crosses,
  // 0xFFFFFF and 0x000000 get 0x888888.
  const bool grey = r == g && g == b && r != 0 && r != 0xFF;
  return grey ? 0x000000 : 0x888888;
}

void tbgrid_draw(RectList update, GdiId dc) {
  Rect in{};
  if (!g_tbgrid_shown || !dc || !update || !rlist_get_bounds(update, &in)) return;
  const uint32_t color = tbgrid_color_on(dispobj_get_background());
  const Rect area = dispobj_get_presentation_area();
  const int32_t width = area.right - area.left;
  const int32_t height = area.bottom - area.top;
  // The far edges are included, because the left and upper arms of a cross centred there still
  // fall inside the area.
  for (int32_t y = 0; y <= height; y += TBGRID_SPACING) {
    for (int32_t x = 0; x <= width; x += TBGRID_SPACING) {
      // From -1 the arms towards the page cover 1, 2 and 3 instead of 2, 3 and 4.
      const int32_t cx = x ? x : -1;
      const int32_t cy = y ? y : -1;
      tbgrid_arm(dc, cx, cy, 1, 0, in, color);
      tbgrid_arm(dc, cx, cy, -1, 0, in, color);
      tbgrid_arm(dc, cx, cy, 0, 1, in, color);
      tbgrid_arm(dc, cx, cy, 0, -1, in, color);
      if (x && y && x >= in.left && x < in.right && y >= in.top && y < in.bottom) pblt_set_pixel(dc, x, y, color);
    }
  }
}
