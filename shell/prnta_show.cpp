// What the printed listing shows of an icon's content: its display, cropped
// (with or without a thumbnail of the presentation window) or at full size,
// and the frames of its movie; see prnta.h. A display or movie that cannot
// be loaded is skipped without a message.
#include <algorithm>
#include <cstdio>

#include "core/ndworld.h"
#include "core/record.h"
#include "graphics/dib.h"
#include "graphics/pigutl.h"
#include "media/fm2.h"
#include "model/clib.h"
#include "platform/pblt.h"
#include "platform/pbrush.h"
#include "platform/pdc.h"
#include "platform/prgn.h"
#include "shell/prnta.h"

namespace {

// The icon's graphics (a library link's from its library icon), checked.
struct PrntaDisplay {
  // Names the loaded record. After a successful load the record stays held until the caller passes
  // this key to record_release.
  RecordKey key;
  MemHandle list;
  int32_t file;
  Rect frame;
};

// Finds the record, loads and validates it, then settles the frame. On true the record stays
// loaded and the caller must release d->key; on false there is nothing to release, since both
// failures after the load release it here.
bool prnta_load_display(NodeId icon, PrntaDisplay* d) {
  const NodeId owner = clib_resolve_icon(icon);
  const uint16_t number = clib_get_graphics_record(icon);
  if (!owner || !number) return false;
  // The record number belongs to the owner's file, which for a library link need not be the icon's
  // own, so file and key both come from the owner.
  d->file = ndworld_node_world(owner);
  d->key = ndworld_key(d->file, number);
  d->list = record_load(d->key);
  if (!d->list) return false;
  if (pigutl_validate(d->list, d->file) != 0) {
    record_release(d->key, 0);
    return false;
  }
  d->frame = {};
  pigutl_get_frame_rect(d->list, d->file, &d->frame);
  // An empty or inverted frame falls back to the bounds of the graphics. If those are empty too
  // the load fails, so callers can count on a frame at least 1 wide and high before scaling.
  if (d->frame.right <= d->frame.left || d->frame.bottom <= d->frame.top) {
    pigutl_get_bounds(d->list, d->file, &d->frame);
  }
  if (d->frame.right <= d->frame.left || d->frame.bottom <= d->frame.top) {
    record_release(d->key, 0);
    return false;
  }
  return true;
}

// Room a pending heading needs, 0 when none is pending. It reads the flag at the moment of the
// call, so callers ask before prnta_print_heading, while the heading still has to be fitted on the
// page.
int32_t prnta_heading_allowance() {
  return prnta_page().heading_pending ? prnta_scale_y(PRNTA_ICON_HEIGHT) + prnta_scale_y(20) : 0;
}

// Scales the edges to page units, applies the factor, drops the fraction and then adds the offset.
// Edges are cut separately: with factor 0.25, scaled edges 10 and 21 become 2 and 5, a width of 3,
// although 11 * 0.25 alone would give 2.
PRect prnta_scaled(const Rect& r, double factor, int32_t x, int32_t y) {
  return {x + static_cast<int32_t>(prnta_scale_x(r.left) * factor), y + static_cast<int32_t>(prnta_scale_y(r.top) * factor),
          x + static_cast<int32_t>(prnta_scale_x(r.right) * factor),
          y + static_cast<int32_t>(prnta_scale_y(r.bottom) * factor)};
}

// The white framed box with the reduction at the rectangle's corner.
void prnta_draw_reduction(GdiId dc, const PRect& at, double reduction) {
  char text[16];
  // The cast drops the fraction, so a reduction of 0.579 is shown as 57%.
  std::snprintf(text, sizeof text, "%d%%", static_cast<int32_t>(reduction * 100));
  // The 8 and 4 added here are the margins used for the text below: 4 on the left and right, 2
  // above and below.
  const int32_t width = prnta_text_width(dc, PRNTA_FONT_OPTIONS, text) + 8;
  const int32_t height = prnta_font_height(PRNTA_FONT_OPTIONS) + 4;
  const PRect box{at.left, at.top, at.left + width, at.top + height};
  const GdiId white = pbrush_create_solid(pgdi_rgb(255, 255, 255));
  pblt_fill_rect(dc, box, white);
  pgdi_delete_object(white);
  prnta_draw_frame(dc, box, prnta_frame_width());
  prnta_draw_text(dc, PRNTA_FONT_OPTIONS, box.left + 4, box.top + 2 + prnta_font_ascent(PRNTA_FONT_OPTIONS), text);
}

}  // namespace

// Draws within clip, while destination says where the display lands and may reach beyond clip. The
// caller's clip region is put back at the end on both branches. The screen image branch stretches
// its bitmap over destination and does not use source.
void prnta_draw_display(GdiId dc, NodeId icon, MemHandle list, int32_t file, const PRect& clip,
                        const PRect& destination, const Rect& source) {
  const GdiId saved_clip = pdc_get_clip_region(dc);
  pdc_intersect_clip_rect(dc, clip.left, clip.top, clip.right, clip.bottom);
  if (prnta_options().bits & PRNTA_OPT_SCREEN_IMAGE) {
    // Through a screen bitmap of the display, white behind it, in 16
    // colours, stretched onto the destination.
    const GdiId bitmap = pigutl_render_bitmap(list, file, icon, PIGUTL_EXPR_VALUES, 0);
    if (bitmap) {
      if (const PackedDib dib = dib_from_bitmap(bitmap, 0, 4, 0)) {
        prnta_draw_block(dc, dib, &destination, nullptr);
        pmem_free(dib);
      }
      // The bitmap is deleted whether or not a DIB could be made from it; the DIB is a separate
      // block with its own release.
      pgdi_delete_object(bitmap);
    }
  } else {
    // Source and destination together set the drawing units, and prnta_end_screen_units must
    // follow before anything is drawn in page units again.
    prnta_screen_units(dc, destination, {source.left, source.top, source.right, source.bottom});
    pigutl_draw(list, file, dc, 0, icon, PIGUTL_EXPR_VALUES, nullptr);
    prnta_end_screen_units(dc);
    char note[96];
    std::snprintf(note, sizeof note, "display %d %d %d %d", destination.left, destination.top, destination.right,
                  destination.bottom);
    pprint_note(dc, note);
  }
  // The saved region has to be selected back before it is deleted.
  pdc_select_clip_region(dc, saved_clip);
  if (saved_clip) pgdi_delete_object(saved_clip);
}

// Fits the display's own frame into the page width, shrinking it if needed but not enlarging it.
// Space is requested and the heading printed before p.y is read, because both can move the
// position. When p.printing is false nothing is drawn, yet p.y still advances, so positions stay
// the same in both cases.
void prnta_print_display_cropped(NodeId icon) {
  PrntaDisplay d{};
  if (!prnta_load_display(icon, &d)) return;
  PrntaPage& p = prnta_page();
  const GdiId dc = prnta_dc();
  const PRect window = prnta_presentation_rect();
  const int32_t window_width = prnta_scale_x(window.right), window_height = prnta_scale_y(window.bottom);
  const bool thumbnails = (prnta_options().display_mode & PRNTA_DISPLAY_THUMBNAILS) != 0;
  const int32_t thumb_height = window_height / 4;
  const int32_t graphics_width = prnta_scale_x(d.frame.right - d.frame.left);
  const int32_t graphics_height = prnta_scale_y(d.frame.bottom - d.frame.top);
  // The graphics may take at most what a page leaves between its bands after the heading and the
  // gap of 20 below.
  int32_t height = std::min(graphics_height, p.height - prnta_scale_y(20) - 2 * p.band - prnta_heading_allowance());
  if (thumbnails) height = std::max(height, thumb_height);
  prnta_need_space(height + prnta_heading_allowance(), PRNTA_HEADER_CONTENT, p.path.c_str(), "Printing");
  prnta_print_heading();
  if (p.printing && height > 0) {
    const PRect area{20, p.y, p.width - 20, p.y + height};
    double reduction = 1.0;
    // Ratios above 1 mean too large, and the worse one decides. Graphics 2000 by 900 in an area
    // 1000 by 900 give wide 2.0 and tall 1.0, so the reduction is 0.5 and the destination 1000 by
    // 450. The max with 1 keeps a very narrow page from dividing by zero.
    const double wide = static_cast<double>(graphics_width) / std::max(1, area.right - area.left);
    const double tall = static_cast<double>(graphics_height) / std::max(1, area.bottom - area.top);
    if (wide > 1.0 || tall > 1.0) reduction = 1.0 / std::max(wide, tall);
    const PRect destination{area.left, area.top, area.left + static_cast<int32_t>(graphics_width * reduction),
                            area.top + static_cast<int32_t>(graphics_height * reduction)};
    prnta_draw_display(dc, icon, d.list, d.file, area, destination, d.frame);
    // Drawn after the display so that the box lies on top of it.
    if (reduction < 1.0) prnta_draw_reduction(dc, area, reduction);
    if (thumbnails) {
      // A quarter-size presentation window showing the display at its place.
      const PRect thumb{area.right - window_width / 4 - prnta_shadow_width(), area.top,
                        area.right - prnta_shadow_width(), area.top + thumb_height};
      const GdiId white = pbrush_create_solid(pgdi_rgb(255, 255, 255));
      pblt_fill_rect(dc, thumb, white);
      pgdi_delete_object(white);
      prnta_draw_display(dc, icon, d.list, d.file, thumb, prnta_scaled(d.frame, 0.25, thumb.left, thumb.top), d.frame);
      prnta_draw_shadow_box(dc, thumb);
    }
  }
  p.y += height + prnta_scale_y(20);
  record_release(d.key, 0);
}

// Prints the presentation window at full size, centred, with the display at its place in it and
// cut at the window's edges. Nothing is reduced: what does not fit the page is clipped.
void prnta_print_display_full(NodeId icon) {
  PrntaPage& p = prnta_page();
  if (!p.heading_pending) prnta_print_text("", PRNTA_FONT_OPTIONS, 0, nullptr);
  prnta_print_text("Display:", PRNTA_FONT_OPTIONS, 0, nullptr);
  PrntaDisplay d{};
  if (!prnta_load_display(icon, &d)) return;
  const PRect window = prnta_presentation_rect();
  const int32_t between = p.height - 2 * p.band;
  const int32_t width = std::min(prnta_scale_x(window.right), p.width - 20);
  int32_t height = std::min(prnta_scale_y(window.bottom), between);
  const int32_t allowance = prnta_scale_y(20) + 46;
  // Makes room for the heading. With between 1000, a window height of 990 and an allowance of 86,
  // the sum 1076 is too much, so height becomes 904 and window and heading together take 990.
  if (p.heading_pending && height + allowance > between) height -= allowance;
  if (height <= 0 || height + (p.heading_pending ? allowance : 0) > between) {
    record_release(d.key, 0);
    return;
  }
  prnta_need_space(height + (p.heading_pending ? allowance : 0), PRNTA_HEADER_CONTENT, p.path.c_str(), "Printing");
  prnta_print_heading();
  if (p.printing) {
    const GdiId dc = prnta_dc();
    // Width is at most p.width - 20, so at least 10 units remain on either side.
    const int32_t x = (p.width - width) / 2;
    const PRect area{x, p.y, x + width, p.y + height};
    prnta_draw_frame(dc, area, prnta_frame_width());
    prnta_draw_display(dc, icon, d.list, d.file, area, prnta_scaled(d.frame, 1.0, x, p.y), d.frame);
  }
  p.y += height + prnta_scale_y(20);
  record_release(d.key, 0);
}

// Lays the frames out in rows from left to right, each with its number beneath. Once
// fm2_print_prepare has succeeded, every way out must release the player, including the early
// return and a cancelled loop.
void prnta_print_movie(NodeId icon) {
  Fm2Player player{};
  if (fm2_print_prepare(icon, &player) != 0) return;
  PrntaPage& p = prnta_page();
  const GdiId dc = prnta_dc();
  const int32_t frame_width = prnta_scale_x(player.movie.header.width);
  const int32_t frame_height = prnta_scale_y(player.movie.header.height);
  const int32_t label = prnta_font_height(PRNTA_FONT_OPTIONS);
  if (frame_width < 1 || frame_height < 1 || frame_height + prnta_heading_allowance() > p.height - 2 * p.band) {
    fm2_print_release(&player);
    return;
  }
  const int32_t count = (prnta_options().bits & PRNTA_OPT_FIRST_FRAME) ? 1 : player.movie.header.frame_count;
  prnta_need_space(frame_height + label + prnta_heading_allowance(), PRNTA_HEADER_CONTENT, p.path.c_str(), "Printing");
  prnta_print_heading();
  int32_t x = 20;
  for (int32_t n = 0; n < count && !prnta_is_cancelled(); ++n) {
    // The x > 20 test lets a frame wider than the page stay first in its row instead of wrapping
    // again. With p.width 1000, frames 300 wide and a gap of 40, frames start at 20 and 360; the
    // next would end at 1000, past 980, and opens a new row.
    if (x > 20 && x + frame_width > p.width - 20) {
      x = 20;
      p.y += frame_height + label + prnta_scale_y(20);
      prnta_need_space(frame_height + label, PRNTA_HEADER_CONTENT, p.path.c_str(), "Printing");
    }
    // A frame too wide for the page gets a narrower rectangle, and its number is centred on that
    // narrowed width.
    const int32_t right = std::min(x + frame_width, p.width - 21);
    if (p.printing) {
      const int32_t rect[4] = {x, p.y, right, p.y + frame_height};
      fm2_print_frame(&player, dc, n, rect);
      char note[96];
      std::snprintf(note, sizeof note, "frame-image %d %d %d %d", rect[0], rect[1], rect[2], rect[3]);
      pprint_note(dc, note);
      char number[16];
      std::snprintf(number, sizeof number, "%d", n + 1);
      const int32_t text_x = x + (right - x) / 2 - prnta_text_width(dc, PRNTA_FONT_OPTIONS, number) / 2;
      prnta_draw_text(dc, PRNTA_FONT_OPTIONS, text_x, p.y + frame_height + prnta_font_ascent(PRNTA_FONT_OPTIONS),
                      number);
    }
    // Runs without printing too, so that rows break at the same frames.
    x += frame_width + prnta_scale_x(20);
  }
  fm2_print_release(&player);
  // The loop moves p.y only when a row breaks, so the last row is added here.
  p.y += frame_height + label;
}
