// Windoids; see windoid.h.
#include "desk/windoid.h"

#include <algorithm>
#include <string>

#include "core/utils.h"
#include "graphics/fontstk.h"
#include "platform/pblt.h"
#include "platform/pbrush.h"
#include "platform/pdc.h"
#include "platform/pgdi.h"
#include "platform/pinput.h"
#include "platform/ppaint.h"
#include "platform/ppal.h"
#include "platform/pwin.h"
#include "desk/svchooks.h"

namespace {

// The stock font of the windoids' captions.
constexpr int32_t kWindoidCaptionFont = 1;
// The system colours of the old shell's frame, by their Windows numbers.
constexpr int32_t kWindoidActiveCaption = 2;
constexpr int32_t kWindoidInactiveCaption = 3;
constexpr int32_t kWindoidWindowFrame = 6;
constexpr int32_t kWindoidCaptionText = 9;
constexpr int32_t kWindoidActiveBorder = 10;
constexpr int32_t kWindoidInactiveBorder = 11;
constexpr int32_t kWindoidButtonFace = 15;
constexpr int32_t kWindoidButtonShadow = 16;
constexpr int32_t kWindoidButtonText = 18;
constexpr int32_t kWindoidButtonHighlight = 20;
// The bar in the middle of the close box.
constexpr int32_t kWindoidBarWidth = 7;
constexpr int32_t kWindoidBarHeight = 3;
// Borders of a windoid without a sizing frame: on the new shell the system
// border (1) plus 2 at the sides and plus 3 at the bottom; on the old shell
// one pixel.
constexpr int32_t kWindoidNewSideExtra = 2;
constexpr int32_t kWindoidNewBottomExtra = 3;
constexpr int32_t kWindoidOldBorder = 1;
// A title too wide for the caption ends with this.
constexpr const char* kWindoidEllipsis = "...";

int32_t g_windoid_caption = 0;  // 0: not measured yet

int32_t windoid_measure_caption() {
  if (utils_is_new_shell()) return pwin_get_nc_metrics().small_caption_height;
  return fontstk_height(kWindoidCaptionFont) + 1;
}

int32_t windoid_prop(WindowId window, const char* name, int32_t missing) {
  int32_t value = missing;
  return pwin_get_prop(window, name, &value) ? value : missing;
}

bool windoid_thick(WindowId window) { return (pwin_get_style(window) & PWIN_STYLE_THICKFRAME) != 0; }
int32_t windoid_frame() { return PWIN_FRAME_SIDE + pwin_get_nc_metrics().border_width; }

// The old shell's frame, in the window's own coordinates (0, 0 its top-left
// corner): the client area's insets and the caption bar.
struct WindoidFrame {
  PRect insets;   // left, top, right, bottom
  PRect caption;  // the caption bar
  PRect close;    // the close box at the caption's left
};

WindoidFrame windoid_frame_of(WindowId window) {
  PRect outer{};
  pwin_get_rect(window, &outer);
  const auto width = static_cast<int32_t>(std::clamp<int64_t>(int64_t{outer.right} - outer.left, 0, INT32_MAX));
  const int32_t c = windoid_get_caption_height();
  WindoidFrame f{};
  if (windoid_thick(window)) {
    const int32_t side = windoid_frame();
    f.insets = {side, side + c - 1, side, side};
  } else {
    f.insets = {windoid_get_side_border(), c, windoid_get_side_border(), windoid_get_bottom_border()};
  }
  // The caption lies between the sides, above the line under it.
  const int32_t top = windoid_thick(window) ? f.insets.left : kWindoidOldBorder;
  f.caption = {f.insets.left, top, std::max(width - f.insets.right, f.insets.left), std::max(f.insets.top - 1, top)};
  const int32_t box = f.caption.bottom - f.caption.top;
  f.close = {f.caption.left, f.caption.top, std::min(f.caption.left + box, f.caption.right), f.caption.bottom};
  return f;
}

bool windoid_inside(const PRect& r, int64_t x, int64_t y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

void windoid_fill(GdiId dc, const PRect& r, int32_t sys_color) {
  if (r.right <= r.left || r.bottom <= r.top) return;
  const GdiId brush = pbrush_create_solid(ppal_get_sys_color(sys_color));
  pblt_fill_rect(dc, r, brush);
  pgdi_delete_object(brush);
}

void windoid_draw_close_box(GdiId dc, const PRect& box, bool pressed) {
  windoid_fill(dc, box, kWindoidButtonFace);
  const int32_t light = pressed ? kWindoidButtonShadow : kWindoidButtonHighlight;
  const int32_t dark = pressed ? kWindoidButtonHighlight : kWindoidButtonShadow;
  windoid_fill(dc, {box.left, box.top, box.right, box.top + 1}, light);
  windoid_fill(dc, {box.left, box.top, box.left + 1, box.bottom}, light);
  windoid_fill(dc, {box.left, box.bottom - 1, box.right, box.bottom}, dark);
  windoid_fill(dc, {box.right - 1, box.top, box.right, box.bottom}, dark);
  const int32_t shift = pressed ? 1 : 0;
  const int32_t x = (box.left + box.right - kWindoidBarWidth) / 2 + shift;
  const int32_t y = (box.top + box.bottom - kWindoidBarHeight) / 2 + shift;
  windoid_fill(dc, {x, y, x + kWindoidBarWidth, y + kWindoidBarHeight}, kWindoidButtonText);
}

// The title, shortened from its end with the ellipsis when it is wider
// than the room.
std::string windoid_fitted_title(GdiId dc, std::string title, int32_t room) {
  auto width = [dc](const std::string& s) {
    return fontstk_text_width(dc, kWindoidCaptionFont, s.c_str(), static_cast<int32_t>(s.size()));
  };
  if (width(title) <= room) return title;
  while (!title.empty() && width(title + kWindoidEllipsis) > room) title.pop_back();
  return title + kWindoidEllipsis;
}

void windoid_paint_frame(WindowId window, bool pressed) {
  PRect outer{};
  if (!pwin_get_rect(window, &outer)) return;
  const WindoidFrame f = windoid_frame_of(window);
  const int32_t width = outer.right - outer.left;
  const int32_t height = outer.bottom - outer.top;
  const bool active = windoid_prop(window, "Active", 0) != 0;
  const GdiId dc = ppaint_get_window_dc(window);
  if (!dc) return;
  windoid_fill(dc, {0, 0, width, f.insets.top}, kWindoidWindowFrame);
  windoid_fill(dc, {0, height - f.insets.bottom, width, height}, kWindoidWindowFrame);
  windoid_fill(dc, {0, 0, f.insets.left, height}, kWindoidWindowFrame);
  windoid_fill(dc, {width - f.insets.right, 0, width, height}, kWindoidWindowFrame);
  if (windoid_thick(window)) {
    // The sizing frame inside its outer line, with marks where the
    // corners end.
    const int32_t side = f.insets.left;
    const int32_t border = active ? kWindoidActiveBorder : kWindoidInactiveBorder;
    windoid_fill(dc, {1, 1, width - 1, side - 1}, border);
    windoid_fill(dc, {1, height - side + 1, width - 1, height - 1}, border);
    windoid_fill(dc, {1, 1, side - 1, height - 1}, border);
    windoid_fill(dc, {width - side + 1, 1, width - 1, height - 1}, border);
    const int32_t corner = side + windoid_get_caption_height() - 2;
    for (int32_t at : {corner, width - corner}) {
      windoid_fill(dc, {at, 0, at + 1, side}, kWindoidWindowFrame);
      windoid_fill(dc, {at, height - side, at + 1, height}, kWindoidWindowFrame);
    }
    for (int32_t at : {corner, height - corner}) {
      windoid_fill(dc, {0, at, side, at + 1}, kWindoidWindowFrame);
      windoid_fill(dc, {width - side, at, width, at + 1}, kWindoidWindowFrame);
    }
  }
  windoid_fill(dc, f.caption, active ? kWindoidActiveCaption : kWindoidInactiveCaption);
  windoid_draw_close_box(dc, f.close, pressed);
  const PRect room{f.close.right + 1, f.caption.top, f.caption.right - 1, f.caption.bottom};
  const std::string title = windoid_fitted_title(dc, pwin_get_text(window), std::max(room.right - room.left, 0));
  const int32_t text_width = fontstk_text_width(dc, kWindoidCaptionFont, title.c_str(), static_cast<int32_t>(title.size()));
  pdc_set_bk_mode(dc, PDC_TRANSPARENT);
  pdc_set_text_color(dc, ppal_get_sys_color(kWindoidCaptionText));
  const int32_t x = (room.left + room.right - text_width) / 2;
  const int32_t y = (room.top + room.bottom - fontstk_height(kWindoidCaptionFont)) / 2;
  fontstk_text_out(dc, kWindoidCaptionFont, x, y, title.c_str(), static_cast<int32_t>(title.size()));
  ppaint_release_dc(window, dc);
}

// The close box pressed: the box follows the mouse until the button comes
// up or a cancel-mode message arrives; 1 when it came up over the box.
bool windoid_track_close_box(WindowId window, const PRect& box) {
  PRect outer{};
  pwin_get_screen_rect(window, &outer);
  auto over = [&] {
    const PPoint p = pinput_cursor_pos();
    return windoid_inside(box, int64_t{p.x} - outer.left, int64_t{p.y} - outer.top);
  };
  pwin_set_capture(window);
  bool pressed = true;
  windoid_paint_frame(window, pressed);
  bool cancelled = false;
  while (pinput_key_down(VK_LBUTTON)) {
    PMessage cancel{};
    if (pmsg_peek(&cancel, window, MSG_CANCELMODE, MSG_CANCELMODE, true)) {
      cancelled = true;
      break;
    }
    if (over() != pressed) {
      pressed = !pressed;
      windoid_paint_frame(window, pressed);
    }
    pinput_wait_turn();
  }
  const bool released_over = !cancelled && over();
  if (pwin_get_capture() == window) pwin_release_capture();
  if (pwin_is_window(window)) windoid_paint_frame(window, false);
  return released_over;
}

// The old shell's hit test of a screen point.
int32_t windoid_hit_test(WindowId window, int32_t lparam) {
  PRect outer{};
  if (!pwin_get_screen_rect(window, &outer)) return PWIN_HIT_CLIENT;
  const int64_t x = int64_t{pmsg_point_x(lparam)} - outer.left;
  const int64_t y = int64_t{pmsg_point_y(lparam)} - outer.top;
  const int64_t width = int64_t{outer.right} - outer.left;
  const int64_t height = int64_t{outer.bottom} - outer.top;
  if (x < 0 || y < 0 || x >= width || y >= height) return PWIN_HIT_CLIENT;
  const WindoidFrame f = windoid_frame_of(window);
  if (windoid_thick(window)) {
    const int64_t side = f.insets.left;
    const int64_t corner = side + windoid_get_caption_height() - 2;
    const bool left = x < side, right = x >= width - side, top = y < side, bottom = y >= height - side;
    if (top || bottom) {
      if (x < corner) return top ? PWIN_HIT_TOPLEFT : PWIN_HIT_BOTTOMLEFT;
      if (x >= width - corner) return top ? PWIN_HIT_TOPRIGHT : PWIN_HIT_BOTTOMRIGHT;
      return top ? PWIN_HIT_TOP : PWIN_HIT_BOTTOM;
    }
    if (left || right) {
      if (y < corner) return left ? PWIN_HIT_TOPLEFT : PWIN_HIT_TOPRIGHT;
      if (y >= height - corner) return left ? PWIN_HIT_BOTTOMLEFT : PWIN_HIT_BOTTOMRIGHT;
      return left ? PWIN_HIT_LEFT : PWIN_HIT_RIGHT;
    }
    return y < f.insets.top ? PWIN_HIT_CAPTION : PWIN_HIT_CLIENT;
  }
  if (x < f.insets.left || x >= width - f.insets.right || y >= height - f.insets.bottom) return PWIN_HIT_BORDER;
  return y < f.insets.top ? PWIN_HIT_CAPTION : PWIN_HIT_CLIENT;
}

// The old shell's client rectangle inside the window rectangle.
void windoid_calc_size(WindowId window, PRect* rect) {
  const WindoidFrame f = windoid_frame_of(window);
  rect->left = std::min<int64_t>(int64_t{rect->left} + f.insets.left, INT32_MAX);
  rect->top = std::min<int64_t>(int64_t{rect->top} + f.insets.top, INT32_MAX);
  rect->right = std::max<int64_t>(int64_t{rect->right} - f.insets.right, INT32_MIN);
  rect->bottom = std::max<int64_t>(int64_t{rect->bottom} - f.insets.bottom, INT32_MIN);
}

}  // namespace

int32_t windoid_nc_handler(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam, int32_t* result) {
  // "Active" goes with the frame; the rest of the windoid's marks go with
  // the window procedure's own handling of the message.
  if (message == MSG_NCDESTROY) {
    pwin_remove_prop(window, "Active");
    return 0;
  }
  if (message == MSG_NCACTIVATE) {
    pwin_set_prop(window, "Active", wparam ? 1 : 0);
    if (!utils_is_new_shell()) windoid_paint_frame(window, false);
    *result = 1;
    return 1;
  }
  // The new shell draws the thin caption itself.
  if (utils_is_new_shell()) return 0;
  switch (message) {
    case MSG_NCCALCSIZE:
      if (PRect* rect = pwin_rect_block(lparam)) windoid_calc_size(window, rect);
      *result = 0;
      return 1;
    case MSG_NCPAINT:
      windoid_paint_frame(window, false);
      *result = 0;
      return 1;
    case MSG_SETTEXT:
      *result = pwin_default_proc(window, message, wparam, lparam);
      windoid_paint_frame(window, false);
      return 1;
    case MSG_NCHITTEST:
      *result = windoid_hit_test(window, lparam);
      return 1;
    case MSG_NCLBUTTONDOWN: {
      if (static_cast<int32_t>(wparam) != PWIN_HIT_CAPTION) return 0;
      PRect outer{};
      pwin_get_screen_rect(window, &outer);
      const WindoidFrame f = windoid_frame_of(window);
      if (!windoid_inside(f.close, int64_t{pmsg_point_x(lparam)} - outer.left, int64_t{pmsg_point_y(lparam)} - outer.top)) {
        return 0;
      }
      if (windoid_track_close_box(window, f.close)) pwin_send(window, MSG_SYSCOMMAND, PWIN_SC_CLOSE, 0);
      *result = 0;
      return 1;
    }
    default:
      return 0;
  }
}

int32_t windoid_window_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  int32_t result = 0;
  if (shell_service_hooks.help_window_hook(window, message, wparam, lparam, &result)) return result;
  // The caption's state changes only through "Active", never through the
  // default handling.
  if (message == MSG_NCACTIVATE) {
    windoid_nc_handler(window, message, wparam, lparam, &result);
    return 1;
  }
  if (windoid_nc_handler(window, message, wparam, lparam, &result)) return result;
  switch (message) {
    case MSG_SHOWWINDOW:
      if (wparam) pwin_remove_prop(window, "Hidden");
      break;
    case MSG_ACTIVATEAPP:
      if (wparam) {
        const WindowId owner = pwin_get_owner(window);
        if (!(owner && pwin_is_minimized(owner)) && windoid_prop(window, "Hidden", 0) == 0) pwin_show(window, true);
      } else if (pwin_is_visible(window)) {
        pwin_show(window, false);
        if (const WindowId owner = pwin_get_owner(window)) pwin_send(owner, MSG_NCACTIVATE, 0, 0);
      }
      return 0;
    case MSG_NCCREATE:
      pwin_set_prop(window, "Windoid", 1);
      pwin_set_prop(window, "Active", 1);
      break;
    case MSG_NCDESTROY:
      pwin_remove_prop(window, "Windoid");
      pwin_remove_prop(window, "Hidden");
      pwin_remove_prop(window, "Height");
      break;
    default:
      break;
  }
  return pwin_default_proc(window, message, wparam, lparam);
}

bool windoid_is_windoid(WindowId window) { return windoid_prop(window, "Windoid", 0) == 1; }

void windoid_show(WindowId window, int flag) {
  if (flag == 0) {
    pwin_set_prop(window, "Hidden", 1);
    pwin_show(window, false);
    return;
  }
  pwin_remove_prop(window, "Hidden");
  if (utils_is_new_shell()) {
    // Laid out for another caption height: the window grows or shrinks by
    // the difference, so that its client area keeps its size.
    const int32_t now = windoid_get_caption_height();
    const int32_t laid_out = windoid_prop(window, "Height", now);
    PRect rect{};
    if (laid_out != now && pwin_get_rect(window, &rect)) {
      const int64_t height = int64_t{rect.bottom} - rect.top + now - laid_out;
      pwin_set_pos(window, rect.left, rect.top, rect.right - rect.left,
                   static_cast<int32_t>(std::clamp<int64_t>(height, 0, INT32_MAX)));
    }
    pwin_set_prop(window, "Height", now);
  }
  pwin_show(window, true);
}

void windoid_show_all(int flag) {
  for (WindowId window : pwin_top_level_windows()) {
    if (windoid_is_windoid(window)) pwin_show(window, flag != 0);
  }
}

int32_t windoid_keep_main_active(WindowId /*window*/, uint32_t wparam, int32_t lparam, int32_t* result) {
  if (wparam != 0 || !windoid_is_windoid(static_cast<WindowId>(lparam))) return 0;
  *result = 1;
  return 1;
}

int32_t windoid_get_caption_height() {
  if (g_windoid_caption == 0) g_windoid_caption = windoid_measure_caption();
  return g_windoid_caption;
}

// Each windoid keeps the height it was laid out for ("Height"), so the
// difference is taken per windoid when it is shown again.
void windoid_refresh_caption_height() { g_windoid_caption = windoid_measure_caption(); }

int32_t windoid_get_side_border() {
  return utils_is_new_shell() ? PWIN_FRAME_BORDER + kWindoidNewSideExtra : kWindoidOldBorder;
}

int32_t windoid_get_bottom_border() {
  return utils_is_new_shell() ? PWIN_FRAME_BORDER + kWindoidNewBottomExtra : kWindoidOldBorder;
}
