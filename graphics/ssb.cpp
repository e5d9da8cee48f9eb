// The self-drawn scroll bar.
//
// Geometry (A arrow height, T thumb height; every piece lies 1 pixel in
// from the bar's left and right edges and inside its top and bottom lines):
//   old-style  A 9, T 7; shaft top + 1 .. bottom - 19; arrow box
//              bottom - 20 .. bottom - 1 (upper half up, lower half down,
//              its middle row between them); travel height - 29
//   standard   A 15, T 6 on the new shell, 16 on the old; shaft top + 15 ..
//              bottom - 15; arrows top + 1 .. top + 16 and bottom - 16 ..
//              bottom - 1; travel height - 37 (T 6) or - 47 (T 16)
// The thumb's top is the shaft's top plus travel x position / maximum.
#include "graphics/ssb.h"

#include <algorithm>
#include <cstdlib>

#include "core/utils.h"
#include "graphics/screen.h"
#include "graphics/sim.h"
#include "graphics/sym.h"
#include "platform/pblt.h"
#include "platform/pbrush.h"
#include "platform/pclock.h"
#include "platform/pdc.h"
#include "platform/pinput.h"
#include "platform/ppaint.h"
#include "platform/ppal.h"
#include "platform/pwin.h"

namespace {

constexpr int32_t kSysScrollBar = 0;   // system colour of the shaft
constexpr int32_t kSsbSysWindowFrame = 6;

constexpr int32_t kPictureWidth = 14;
// Old-style pieces in bitmap 1: the box (two arrows and the row between).
constexpr int32_t kOldBoxHeight = 19;
constexpr int32_t kOldLowerArrowInBox = 10;
constexpr int32_t kOldUpPressedY = 20;
constexpr int32_t kOldDownPressedY = 30;
constexpr int32_t kOldThumbFaceY = 41;
// Standard pieces in bitmaps 6 and 7.
constexpr int32_t kStdDownY = 15;
constexpr int32_t kStdUpPressedY = 31;
constexpr int32_t kStdDownPressedY = 46;
constexpr int32_t kStdThumbFaceY = 62;

// The old-style arrow speed: the pointer's distance from the box's middle,
// at most this many pixels (the height of a half).
constexpr int32_t kMaxSpeed = 9;

bool g_old_style_default = false;

int32_t ssb_clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

struct Geometry {
  int64_t left, right, top, bottom;  // the bar
  int64_t inner_left, inner_right;   // 1 in from the edges
  int32_t arrow;
  int32_t thumb;
  int64_t shaft_top, shaft_bottom;
  int64_t travel;  // 0 for a bar too short for its arrows
  int64_t box_top;  // old-style: the arrow box
  int64_t up_top, down_top;  // standard: the arrows
  int64_t thumb_top;
  int32_t bitmap;
};

bool is_old(const SsbRecord& r) { return r.style == SSB_STYLE_OLD; }

int64_t thumb_offset(const SsbRecord& r, int64_t travel) {
  if (travel <= 0 || r.maximum <= 0) return 0;
  return travel * r.position / r.maximum;
}

Geometry geometry_of(const SsbRecord& r) {
  Geometry g{};
  g.left = r.left;
  g.top = r.top;
  g.right = int64_t{r.left} + r.width;
  g.bottom = int64_t{r.top} + r.height;
  g.inner_left = g.left + 1;
  g.inner_right = g.right - 1;
  if (is_old(r)) {
    g.arrow = 9;
    g.thumb = 7;
    g.shaft_top = g.top + 1;
    g.shaft_bottom = g.bottom - 19;
    g.box_top = g.bottom - 1 - kOldBoxHeight;
    g.bitmap = SSB_BITMAP_OLD_STYLE;
  } else {
    bool new_shell = utils_is_new_shell() != 0;
    g.arrow = 15;
    g.thumb = new_shell ? 6 : 16;
    g.shaft_top = g.top + 15;
    g.shaft_bottom = g.bottom - 15;
    g.up_top = g.top + 1;
    g.down_top = g.bottom - 1 - g.arrow;
    g.bitmap = new_shell ? SSB_BITMAP_NEW_SHELL : SSB_BITMAP_OLD_SHELL;
  }
  // The shaft less the thumb and the lines at its ends.
  g.travel = std::max<int64_t>(int64_t{r.height} - (is_old(r) ? 29 : 2 * g.arrow + g.thumb + 1), 0);
  g.thumb_top = g.shaft_top + thumb_offset(r, g.travel);
  return g;
}

// position = (offset x maximum + travel - 1) / travel, in range.
int32_t position_from_offset(const SsbRecord& r, int64_t offset, int64_t travel) {
  int64_t p = (offset * r.maximum + travel - 1) / travel;
  return static_cast<int32_t>(std::clamp<int64_t>(p, 0, r.maximum));
}

bool inside(int64_t x, int64_t y, int64_t left, int64_t top, int64_t right, int64_t bottom) {
  return x >= left && x < right && y >= top && y < bottom;
}

bool on_shaft(const Geometry& g, int32_t x, int32_t y) {
  return inside(x, y, g.inner_left, g.shaft_top, g.inner_right, g.shaft_bottom);
}

bool on_thumb(const Geometry& g, int32_t x, int32_t y) {
  return inside(x, y, g.inner_left, g.thumb_top, g.inner_right, g.thumb_top + g.thumb);
}

// The standard arrow at the point (the old-style box answers by halves).
int32_t standard_arrow_at(const Geometry& g, int32_t x, int32_t y) {
  if (inside(x, y, g.inner_left, g.up_top, g.inner_right, g.up_top + g.arrow)) return SSB_PART_UP;
  if (inside(x, y, g.inner_left, g.down_top, g.inner_right, g.down_top + g.arrow)) return SSB_PART_DOWN;
  return SSB_PART_NONE;
}

bool on_arrows(const SsbRecord& r, const Geometry& g, int32_t x, int32_t y) {
  if (is_old(r)) return inside(x, y, g.inner_left, g.box_top, g.inner_right, g.box_top + kOldBoxHeight);
  return standard_arrow_at(g, x, y) != SSB_PART_NONE;
}

// ---- drawing ----

struct Colors {
  ColorRef frame;  // outline, thumb outline, the line above the box
  ColorRef shaft;
};

Colors screen_colors() { return {ppal_get_sys_color(kSsbSysWindowFrame), ppal_get_sys_color(kSysScrollBar)}; }

constexpr Colors kPrintColors = {0x000000, 0x808080};

// Fills the part of the rectangle inside the clip rectangle.
void ssb_fill(GdiId dc, int64_t left, int64_t top, int64_t right, int64_t bottom, const PRect& clip, ColorRef color) {
  PRect r{ssb_clamp32(std::max<int64_t>(left, clip.left)), ssb_clamp32(std::max<int64_t>(top, clip.top)),
          ssb_clamp32(std::min<int64_t>(right, clip.right)), ssb_clamp32(std::min<int64_t>(bottom, clip.bottom))};
  if (r.left >= r.right || r.top >= r.bottom) return;
  GdiId brush = pbrush_create_solid(color);
  pblt_fill_rect(dc, r, brush);
  pgdi_delete_object(brush);
}

void frame(GdiId dc, int64_t left, int64_t top, int64_t right, int64_t bottom, const PRect& clip, ColorRef color) {
  if (left >= right || top >= bottom) return;
  ssb_fill(dc, left, top, right, top + 1, clip, color);
  ssb_fill(dc, left, bottom - 1, right, bottom, clip, color);
  ssb_fill(dc, left, top, left + 1, bottom, clip, color);
  ssb_fill(dc, right - 1, top, right, bottom, clip, color);
}

PRect bar_rect(const Geometry& g) {
  return {ssb_clamp32(g.left), ssb_clamp32(g.top), ssb_clamp32(g.right), ssb_clamp32(g.bottom)};
}

// Inside the bar's outline: where the pieces may draw.
PRect inner_rect(const Geometry& g) {
  return {ssb_clamp32(g.inner_left), ssb_clamp32(g.top + 1), ssb_clamp32(g.inner_right), ssb_clamp32(g.bottom - 1)};
}

// A piece of the bar's bitmap, rows source_y.. (height rows, 14 wide, or
// source_x.. width wide), stretched across the columns left..right at
// rows top.. and cut to the bar's inside (rows are never stretched, so a
// cut row is a cut source row).
void piece(GdiId dc, const Geometry& g, int32_t source_x, int32_t source_y, int32_t width, int32_t height,
           int64_t left, int64_t right, int64_t top) {
  PRect in = inner_rect(g);
  int64_t first = std::max<int64_t>(top, in.top);
  int64_t last = std::min<int64_t>(top + height, in.bottom);
  if (first >= last || left >= right) return;
  Rect destination{ssb_clamp32(left), ssb_clamp32(first), ssb_clamp32(right), ssb_clamp32(last)};
  int32_t skipped = static_cast<int32_t>(first - top);
  Rect source{source_x, source_y + skipped, source_x + width, source_y + skipped + static_cast<int32_t>(last - first)};
  // A monochrome variant draws black as the text colour, white as the
  // background colour.
  ColorRef text = pdc_set_text_color(dc, 0x000000);
  ColorRef back = pdc_set_bk_color(dc, 0xFFFFFF);
  sym_stretch_bitmap(dc, g.bitmap, destination, source, 3);
  pdc_set_text_color(dc, text);
  pdc_set_bk_color(dc, back);
}

void draw_thumb(GdiId dc, const Geometry& g, const Colors& colors) {
  PRect in = inner_rect(g);
  int64_t bottom = std::min<int64_t>(g.thumb_top + g.thumb, g.bottom);  // cut at the bar's bottom
  frame(dc, g.inner_left, g.thumb_top, g.inner_right, bottom, in, colors.frame);
  int32_t face_y = g.bitmap == SSB_BITMAP_OLD_STYLE ? kOldThumbFaceY : kStdThumbFaceY;
  piece(dc, g, 1, face_y, kPictureWidth - 2, g.thumb - 2, g.inner_left + 1, g.inner_right - 1, g.thumb_top + 1);
}

// The arrows, the one of the part drawn pressed when pressed is set.
void draw_arrows(GdiId dc, const SsbRecord& r, const Geometry& g, const Colors& colors, bool pressed) {
  int32_t part = pressed ? r.part : SSB_PART_NONE;
  if (is_old(r)) {
    ssb_fill(dc, g.inner_left, g.box_top - 1, g.inner_right, g.box_top, inner_rect(g), colors.frame);
    piece(dc, g, 0, 0, kPictureWidth, kOldBoxHeight, g.inner_left, g.inner_right, g.box_top);
    if (part == SSB_PART_UP) {
      piece(dc, g, 0, kOldUpPressedY, kPictureWidth, g.arrow, g.inner_left, g.inner_right, g.box_top);
    }
    if (part == SSB_PART_DOWN) {
      piece(dc, g, 0, kOldDownPressedY, kPictureWidth, g.arrow, g.inner_left, g.inner_right,
            g.box_top + kOldLowerArrowInBox);
    }
    return;
  }
  piece(dc, g, 0, part == SSB_PART_UP ? kStdUpPressedY : 0, kPictureWidth, g.arrow, g.inner_left, g.inner_right,
        g.up_top);
  piece(dc, g, 0, part == SSB_PART_DOWN ? kStdDownPressedY : kStdDownY, kPictureWidth, g.arrow, g.inner_left,
        g.inner_right, g.down_top);
}

void draw_whole(const SsbRecord& r, GdiId dc, const Colors& colors) {
  Geometry g = geometry_of(r);
  PRect all = bar_rect(g);
  ssb_fill(dc, g.left, g.top, g.right, g.bottom, all, 0xFFFFFF);
  frame(dc, g.left, g.top, g.right, g.bottom, all, colors.frame);
  if (r.shown) {
    ssb_fill(dc, g.inner_left, g.shaft_top, g.inner_right, g.shaft_bottom, inner_rect(g), colors.shaft);
    draw_thumb(dc, g, colors);
  }
  draw_arrows(dc, r, g, colors, r.tracking == SSB_TRACK_ARROWS);
}

GdiId take_dc(const SsbRecord& r) {
  return r.source.get_dc ? r.source.get_dc(r.source.source) : ssb_get_owner_dc(r.owner);
}

void give_back_dc(const SsbRecord& r, GdiId dc) {
  if (r.source.get_dc) {
    if (r.source.release_dc) r.source.release_dc(r.source.source, dc);
    return;
  }
  ssb_release_owner_dc(r.owner, dc);
}

void redraw_arrows(const SsbRecord& r) {
  if (!r.shown) return;
  GdiId dc = take_dc(r);
  if (!dc) return;
  draw_arrows(dc, r, geometry_of(r), screen_colors(), r.tracking == SSB_TRACK_ARROWS);
  give_back_dc(r, dc);
}

// Moves the thumb on the screen from where the old position put it: the
// thumb's pixels are copied and the strip it uncovers filled.
void move_thumb(const SsbRecord& r, int32_t old_position) {
  Geometry now = geometry_of(r);
  SsbRecord before = r;
  before.position = old_position;
  Geometry was = geometry_of(before);
  if (now.thumb_top == was.thumb_top) return;
  GdiId dc = take_dc(r);
  if (!dc) return;
  // Both thumbs lie inside the shaft: a bar with travel has room for them.
  PRect in = inner_rect(now);
  pblt_bitblt(dc, in.left, ssb_clamp32(now.thumb_top), ssb_clamp32(int64_t{in.right} - in.left), now.thumb, dc, in.left,
              ssb_clamp32(was.thumb_top), PBLT_SRCCOPY);
  ColorRef shaft = screen_colors().shaft;
  if (now.thumb_top > was.thumb_top) {
    ssb_fill(dc, in.left, was.thumb_top, in.right, std::min(now.thumb_top, was.thumb_top + now.thumb), in, shaft);
  } else {
    ssb_fill(dc, in.left, std::max(now.thumb_top + now.thumb, was.thumb_top), in.right, was.thumb_top + now.thumb, in,
         shaft);
  }
  give_back_dc(r, dc);
}

// Sets the position (held in range); with redraw the thumb moves on the
// screen. The callback hears of it either way.
void set_position(SsbRecord* r, int64_t position, int32_t redraw) {
  int32_t old_position = r->position;
  r->position = static_cast<int32_t>(std::clamp<int64_t>(position, 0, r->maximum));
  if (redraw && r->shown && r->position != old_position) move_thumb(*r, old_position);
  if (r->callback) r->callback(r->callback_data, r->position, redraw);
}

// Moves the position by a signed amount, telling only of a real change.
void move_by(SsbRecord* r, int64_t delta) {
  int64_t target = std::clamp<int64_t>(int64_t{r->position} + delta, 0, r->maximum);
  if (target != r->position) set_position(r, target, 1);
}

// ---- mouse loops ----

PPoint pointer_of(const SsbRecord& r) {
  PPoint p = pwin_screen_to_client(r.owner, pinput_cursor_pos());
  if (r.owner != 0 && r.owner == sim_get_window()) {
    int32_t sx = 0, sy = 0;
    screen_get_scroll_origin(&sx, &sy);
    p = {ssb_clamp32(int64_t{p.x} + sx), ssb_clamp32(int64_t{p.y} + sy)};
  }
  return p;
}

// Whether this turn acts: the first at once, then every turn past the
// repeat delay.
bool due(SsbRecord* r) {
  uint32_t now = pclock_tick_ms();
  if (r->next_repeat == 0) {
    r->next_repeat = now + SSB_REPEAT_DELAY_MS;
    if (r->next_repeat == 0) r->next_repeat = 1;  // 0 means "not started"
    return true;
  }
  return static_cast<int32_t>(now - r->next_repeat) > 0;
}

template <typename Turn>
void track(SsbRecord* r, Turn turn) {
  while (ssb_button_still_down()) {
    turn(pointer_of(*r));
    pinput_wait_turn();
  }
}

int64_t old_style_step(const SsbRecord& r, int32_t speed) {
  if (speed <= 0) return 0;
  if (speed <= 2) return r.small_step;
  return r.small_step + int64_t{r.big_step - r.small_step} * (speed - 2) / (kMaxSpeed - 2);
}

void old_style_arrow_loop(SsbRecord* r) {
  track(r, [r](PPoint p) {
    Geometry g = geometry_of(*r);
    int64_t d = int64_t{p.y} - (g.box_top + kOldBoxHeight / 2);
    int32_t part = d < 0 ? SSB_PART_UP : d > 0 ? SSB_PART_DOWN : SSB_PART_NONE;
    r->speed = static_cast<int32_t>(std::min<int64_t>(std::abs(d), kMaxSpeed));
    if (part != r->part) {
      r->part = part;
      redraw_arrows(*r);
    }
    if (!due(r) || part == SSB_PART_NONE) return;
    int64_t step = old_style_step(*r, r->speed);
    move_by(r, part == SSB_PART_DOWN ? step : -step);
  });
  // Settle on an item boundary: onward after a move down, back otherwise.
  bool down = r->part == SSB_PART_DOWN;
  r->part = SSB_PART_NONE;
  redraw_arrows(*r);
  int64_t unit = r->unit;
  int64_t target = down ? (r->position + unit - 1) / unit * unit : r->position / unit * unit;
  target = std::min<int64_t>(target, r->maximum);
  if (target < 1) target = 0;
  r->speed = std::max(r->speed, 1);
  int64_t step = std::max<int64_t>(old_style_step(*r, r->speed), 1);
  while (r->position != target) {
    int32_t before = r->position;
    set_position(r, r->position + std::clamp<int64_t>(target - r->position, -step, step), 1);
    if (r->position == before) break;  // a callback put it back: nothing more to walk
  }
}

void standard_arrow_loop(SsbRecord* r) {
  track(r, [r](PPoint p) {
    int32_t part = standard_arrow_at(geometry_of(*r), p.x, p.y);
    if (part != r->part) {
      r->part = part;
      redraw_arrows(*r);
    }
    if (!due(r) || part == SSB_PART_NONE) return;
    // Half the difference of the two steps, as the text fields have always
    // scrolled (12 pixels for their steps of 5 and 30).
    int64_t step = (int64_t{r->big_step} - r->small_step) / 2;
    move_by(r, part == SSB_PART_DOWN ? step : -step);
  });
  r->part = SSB_PART_NONE;
  redraw_arrows(*r);
}

void page_loop(SsbRecord* r) {
  track(r, [r](PPoint p) {
    if (!due(r)) return;
    Geometry g = geometry_of(*r);
    int64_t page = int64_t{r->unit} * r->page;
    if (r->part == SSB_PART_DOWN && p.y >= g.thumb_top + g.thumb) move_by(r, page);
    if (r->part == SSB_PART_UP && p.y < g.thumb_top) move_by(r, -page);
  });
}

void thumb_loop(SsbRecord* r) {
  if (geometry_of(*r).travel <= 0) {
    track(r, [](PPoint) {});  // no travel: the thumb does not follow
    return;
  }
  track(r, [r](PPoint p) {
    if (!due(r)) return;
    Geometry g = geometry_of(*r);
    int64_t offset = int64_t{p.y} - r->top - r->grab_offset - (is_old(*r) ? 1 : g.arrow);
    offset = std::clamp<int64_t>(offset, 0, g.travel);
    int32_t position = position_from_offset(*r, offset, g.travel);
    if (position != r->position) set_position(r, position, 1);
  });
  // Snap to the nearest whole item.
  int64_t unit = r->unit;
  int64_t snapped = std::min(unit * ((unit / 2 + r->position) / unit), unit * (r->maximum / unit));
  if (snapped != r->position) set_position(r, snapped, 1);
}

}  // namespace

MemHandle ssb_create(WindowId owner, int32_t left, int32_t top, int32_t width, int32_t height,
                     SsbCallback callback, void* callback_data, const SsbDrawingSource* source, int32_t style) {
  MemHandle bar = pmem_alloc(sizeof(SsbRecord), PMEM_MOVABLE | PMEM_ZEROINIT);
  if (!bar) return 0;
  SsbLock r(bar);
  r->left = left;
  r->top = top;
  r->width = width;
  r->height = std::max(height, 1);
  r->small_step = 1;
  r->big_step = 1;
  r->unit = 1;
  r->owner = owner;
  r->callback = callback;
  r->callback_data = callback_data;
  r->own = bar;
  r->shown = 1;
  if (source) r->source = *source;
  r->style = style == SSB_STYLE_OLD ? SSB_STYLE_OLD : SSB_STYLE_STANDARD;
  return bar;
}

void ssb_free(MemHandle bar) {
  if (pmem_size(bar) >= sizeof(SsbRecord)) pmem_free(bar);
}

void ssb_set_range(MemHandle bar, int32_t count, int32_t unit, int32_t page, int32_t small_step, int32_t big_step) {
  SsbLock r(bar);
  if (!r) return;
  r->unit = std::max(unit, 1);
  r->last_item = ssb_clamp32(int64_t{count} - 1);
  r->page = page;
  r->small_step = std::max(small_step, 1);
  r->big_step = std::max(big_step, r->small_step);
  // No items (or one) leave nothing to scroll.
  r->maximum = ssb_clamp32(std::max<int64_t>(int64_t{r->unit} * r->last_item, 0));
  set_position(r.get(), r->position, 0);
}

int32_t ssb_scroll_to_item(MemHandle bar, int32_t item, int32_t redraw) {
  SsbLock r(bar);
  if (!r) return 0;
  int32_t old_item = r->position / r->unit;
  set_position(r.get(), int64_t{item} * r->unit, redraw ? 1 : 0);
  return old_item;
}

int32_t ssb_get_item(MemHandle bar, int32_t* remainder) {
  SsbLock r(bar);
  if (remainder) *remainder = r ? r->position % r->unit : 0;
  return r ? r->position / r->unit : 0;
}

void ssb_set_bounds(MemHandle bar, int32_t left, int32_t top, int32_t width, int32_t height) {
  SsbLock r(bar);
  if (!r) return;
  r->left = left;
  r->top = top;
  r->width = width;
  r->height = std::max(height, 1);
}

void ssb_draw(MemHandle bar, GdiId dc) {
  SsbLock r(bar);
  if (r) draw_whole(*r.get(), dc, screen_colors());
}

void ssb_print(MemHandle bar, GdiId dc) {
  SsbLock r(bar);
  if (r) draw_whole(*r.get(), dc, kPrintColors);
}

int32_t ssb_click(MemHandle bar, int32_t x, int32_t y) {
  SsbLock lock(bar);
  if (!lock) return 0;
  SsbRecord* r = lock.get();
  Geometry g = geometry_of(*r);
  if (!inside(x, y, g.left, g.top, g.right, g.bottom)) return 0;
  if (r->tracking != SSB_TRACK_NONE) return 1;
  r->next_repeat = 0;
  r->part = SSB_PART_NONE;
  if (on_arrows(*r, g, x, y)) {
    r->tracking = SSB_TRACK_ARROWS;
    if (is_old(*r)) {
      old_style_arrow_loop(r);
    } else {
      standard_arrow_loop(r);
    }
  } else if (!on_shaft(g, x, y)) {
    return 1;  // the bar's frame
  } else if (on_thumb(g, x, y)) {
    r->tracking = SSB_TRACK_THUMB;
    r->grab_offset = ssb_clamp32(int64_t{y} - g.thumb_top);
    thumb_loop(r);
  } else {
    r->tracking = SSB_TRACK_PAGE;
    int64_t edge = g.top + thumb_offset(*r, g.travel) + (is_old(*r) ? 0 : 15);
    r->part = y > edge ? SSB_PART_DOWN : SSB_PART_UP;
    page_loop(r);
  }
  r->tracking = SSB_TRACK_NONE;
  if (r->callback) r->callback(r->callback_data, r->position, 1);
  return 1;
}

Rect ssb_get_rect(MemHandle bar) {
  SsbLock r(bar);
  if (!r) return {0, 0, 0, 0};
  return {r->left, r->top, ssb_clamp32(int64_t{r->left} + r->width), ssb_clamp32(int64_t{r->top} + r->height)};
}

void ssb_set_shown(MemHandle bar, int32_t shown) {
  SsbLock r(bar);
  if (r) r->shown = shown ? 1 : 0;
}

void ssb_set_owner(MemHandle bar, WindowId owner) {
  SsbLock r(bar);
  if (r) r->owner = owner;
}

void ssb_set_old_style_default(int32_t on) { g_old_style_default = on != 0; }

int32_t ssb_get_old_style_default() { return g_old_style_default ? 1 : 0; }

int32_t ssb_button_still_down() { return pinput_key_down(VK_LBUTTON) && !pinput_press_waiting() ? 1 : 0; }

GdiId ssb_get_owner_dc(WindowId owner) {
  if (owner != 0 && owner == sim_get_window()) return screen_get_dc(owner);
  return ppaint_get_dc(owner);
}

void ssb_release_owner_dc(WindowId owner, GdiId dc) {
  if (!dc) return;
  if (owner != 0 && owner == sim_get_window()) {
    screen_release_dc(owner, dc);
    return;
  }
  ppaint_release_dc(owner, dc);
}
