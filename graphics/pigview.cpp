// Fitting a display list into a view.
#include "graphics/pigview.h"

#include <algorithm>

#include "core/message.h"
#include "graphics/color.h"
#include "graphics/pigutl.h"
#include "resources/alertids.h"

namespace {

// a * b / c rounded half away from zero, in 64 bits; c is never 0 here.
int32_t mul_div(int64_t a, int64_t b, int64_t c) {
  // Callers pass a positive c, which the rounding below relies on. The sign comes off p first, so
  // adding c / 2 rounds halves away from zero: 200 * 100 / 300 gives 20150 / 300 = 67.
  const int64_t p = a * b;
  const int64_t q = (p < 0 ? -p : p) + c / 2;
  const int64_t r = q / c;
  return static_cast<int32_t>((p < 0) ? -r : r);
}

// Widened before subtracting, so a rect spanning the i32 range does not overflow.
int64_t pigview_width_of(const Rect& r) { return int64_t{r.right} - r.left; }
int64_t pigview_height_of(const Rect& r) { return int64_t{r.bottom} - r.top; }

}  // namespace

// Fills view step by step. A 0 return leaves frame and view set with scale still 0; pigview_show
// reads frame after such a failure.
int32_t pigview_setup(PigView* view, MemHandle list, int32_t file, const Rect& view_rect) {
  *view = PigView{};
  view->view = view_rect;
  Rect frame{0, 0, -1, -1};  // stays so when the list cannot be read
  pigutl_get_frame_rect(list, file, &frame);
  view->frame = frame;
  const int64_t w = pigview_width_of(frame), h = pigview_height_of(frame);
  const int64_t vw = pigview_width_of(view_rect), vh = pigview_height_of(view_rect);
  if (w <= 0 || h <= 0 || vw <= 0 || vh <= 0) return 0;
  double scale = 100.0;
  // The tighter side decides, in whole percent. A 400x300 frame in a 200x200 view gives min(50,
  // 67) = 50, placed 200x150 with margins 0 and 25.
  if (w > vw || h > vh) scale = std::min(mul_div(vw, 100, w), mul_div(vh, 100, h));
  if (scale <= 0) return 0;  // too small a view to show anything
  const int32_t s = static_cast<int32_t>(scale);
  const int32_t pw = mul_div(w, s, 100), ph = mul_div(h, s, 100);
  // A scale rounded up can make the placed rect larger than the view: 3000 into 2000 gives 67
  // percent and 2010. The margin is then held at 0 instead of going negative.
  view->margin_x = static_cast<int32_t>(std::max<int64_t>((vw - pw) / 2, 0));
  view->margin_y = static_cast<int32_t>(std::max<int64_t>((vh - ph) / 2, 0));
  const int32_t left = view_rect.left + view->margin_x, top = view_rect.top + view->margin_y;
  view->placed = {left, top, left + pw, top + ph};
  view->first_placed = view->placed;
  view->scale = scale;
  return 1;
}

int32_t pigview_map_back(const PigView* view, const Rect& rect, Rect* out) {
  if (view->scale <= 0) return 0;
  const Rect& first = view->first_placed;
  // Answers the frame exactly, since rounding is not reversible: a frame 3 wide at 50 percent is
  // placed 2 wide, which the arithmetic below would map back to 4.
  if (rect.left == first.left && rect.top == first.top && rect.right == first.right && rect.bottom == first.bottom) {
    *out = view->frame;
    return 1;
  }
  const double factor = 100.0 / view->scale;
  auto back = [&](int32_t v, int32_t view_edge, int32_t margin, int32_t frame_edge) {
    // The product is truncated toward zero before the frame's edge is added.
    return static_cast<int32_t>(static_cast<double>(int64_t{v} - view_edge - margin) * factor) + frame_edge;
  };
  *out = {back(rect.left, view->view.left, view->margin_x, view->frame.left),
          back(rect.top, view->view.top, view->margin_y, view->frame.top),
          back(rect.right, view->view.left, view->margin_x, view->frame.left),
          back(rect.bottom, view->view.top, view->margin_y, view->frame.top)};
  return 1;
}

double pigview_show(GdiId dc, const Rect& view_rect, MemHandle list, int32_t file, NodeId icon, int32_t* error_shown) {
  PigView view{};
  if (!pigview_setup(&view, list, file, view_rect)) {
    // Only the inverted frame counts as unreadable; one with equal edges fails setup without an
    // alert.
    const bool unreadable = view.frame.right < view.frame.left;
    if (unreadable && error_shown && *error_shown) {
      *error_shown = 0;
      message_alert(ALERT_MOVIE_NOT_READ, PIGVIEW_NO_MEMORY_MESSAGE);
    }
    return 0;
  }
  color_realize_palette(dc);
  // Same size as the frame but starting at 0,0, to match the origin passed to pigutl_draw.
  const Rect logical{0, 0, view.frame.right - view.frame.left, view.frame.bottom - view.frame.top};
  pigutl_set_mapping(dc, view.placed, logical);
  const Point origin{0, 0};
  pigutl_draw(list, file, dc, 0, icon, PIGUTL_EXPR_VALUES, &origin);
  pigutl_reset_mapping(dc);
  return view.scale;
}
