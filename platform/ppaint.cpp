// Window painting: update regions, the paint cycle and scrolling.
#include "platform/ppaint.h"

#include <algorithm>
#include <map>
#include <string>

#include "platform/pblt.h"
#include "platform/pbrush.h"
#include "platform/pcaret.h"
#include "platform/pdc.h"
#include "platform/pmenu.h"
#include "platform/ppal.h"
#include "platform/prgn.h"
#include "platform/ptext.h"
#include "platform/pwin.h"
#include "platform/pwinback.h"

namespace {

// System colour elements the frame and the desktop are drawn in.
constexpr int32_t kColorDesktop = 1;
constexpr int32_t kColorActiveCaption = 2;
constexpr int32_t kColorInactiveCaption = 3;
constexpr int32_t kColorWindowFrame = 6;
constexpr int32_t kColorCaptionText = 9;
constexpr int32_t kColorInactiveCaptionText = 19;
constexpr int32_t kColorButtonFace = 15;
constexpr int32_t kColorButtonShadow = 16;
constexpr int32_t kColorGrayText = 17;
constexpr int32_t kColorButtonText = 18;
constexpr int32_t kTransparentBackground = 1;
constexpr int32_t kTitleMargin = 4;

// What a window still has to paint. An entry can outlive its work, with no rectangles and no frame
// flag left, so needs_paint looks at the contents and not at whether an entry exists.
struct Dirty {
  std::vector<PRect> update;  // client coordinates, disjoint
  // One flag for the whole region: a single part added with erase makes the next paint erase all
  // of it.
  bool erase = false;
  bool frame = false;
};

std::map<WindowId, Dirty> g_dirty;

int32_t ppaint_clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The sums are made in 64 bits and held at the int32 limits, so a rectangle moved far out cannot
// wrap round to the other side.
PRect offset(const PRect& r, int64_t dx, int64_t dy) {
  return {ppaint_clamp32(r.left + dx), ppaint_clamp32(r.top + dy), ppaint_clamp32(r.right + dx), ppaint_clamp32(r.bottom + dy)};
}

std::vector<PRect> offset_all(const std::vector<PRect>& rects, int64_t dx, int64_t dy) {
  std::vector<PRect> out;
  for (const PRect& r : rects) {
    PRect moved = offset(r, dx, dy);
    // Holding at the limits can press a rectangle flat; such a one covers nothing and is dropped.
    if (!prgn_rect_empty(moved)) out.push_back(moved);
  }
  return out;
}

PRect client_area(WindowId window) {
  PRect client{};
  pwin_get_client_rect(window, &client);
  return client;
}

// The box also covers the gaps between the rectangles: {0,0,10,10} and {20,5,30,15} give
// {0,0,30,15}. An empty list gives an empty rectangle at the origin.
PRect bounds_of(const std::vector<PRect>& rects) {
  if (rects.empty()) return {0, 0, 0, 0};
  PRect box = rects.front();
  for (const PRect& r : rects) {
    box = {std::min(box.left, r.left), std::min(box.top, r.top), std::max(box.right, r.right),
           std::max(box.bottom, r.bottom)};
  }
  return box;
}

// Every new piece of update region passes through here, is cut to the client area and is merged
// into the window's entry. Nothing is sent or drawn; the region waits for ppaint_begin to take it.
void add_update(WindowId window, const std::vector<PRect>& client_rects, bool erase) {
  if (!pwin_is_window(window)) return;
  std::vector<PRect> inside = prgn_intersect_lists(client_rects, {client_area(window)});
  if (inside.empty()) return;
  Dirty& d = g_dirty[window];
  for (const PRect& r : inside) prgn_add_rect(d.update, r);
  // A later call without erase must not cancel an erase already asked for.
  d.erase = d.erase || erase;
  // A transparent child is painted over what the window paints under it,
  // so it is painted again wherever the window is (after it: parents come
  // first).
  const PPoint origin = pwin_client_to_screen(window, {0, 0});
  for (WindowId child : pwin_children(window)) {
    if (!pwin_is_transparent(child) || !pwin_is_visible(child)) continue;
    const PPoint at = pwin_client_to_screen(child, {0, 0});
    // The shift goes from the parent's client coordinates to the child's: with origins at
    // (100,100) and (130,120), {40,30,60,50} becomes {10,10,30,30}. The nested call cuts this to
    // the child's client area and goes on to its own transparent children.
    add_update(child, offset_all(inside, int64_t{origin.x} - at.x, int64_t{origin.y} - at.y), erase);
  }
}

void remove_update(WindowId window, const std::vector<PRect>& client_rects) {
  auto it = g_dirty.find(window);
  if (it == g_dirty.end()) return;
  it->second.update = prgn_subtract_lists(it->second.update, client_rects);
  // With no region left there is nothing to erase. The frame flag stays, since validating concerns
  // the client area only.
  if (it->second.update.empty()) it->second.erase = false;
}

// A window that is not showing keeps its entry and becomes due once it shows.
bool needs_paint(WindowId window) {
  auto it = g_dirty.find(window);
  return it != g_dirty.end() && (!it->second.update.empty() || it->second.frame) && pwin_is_showing(window);
}

// Depth first, each window before its children, so a child's drawing comes after that of the
// window beneath it.
WindowId first_to_paint(WindowId window) {
  if (needs_paint(window)) return window;
  for (WindowId child : pwin_children(window)) {
    if (WindowId found = first_to_paint(child)) return found;
  }
  return 0;
}

bool has_frame(WindowId window) {
  PRect in = pwin_window_insets(window);
  return in.left || in.top || in.right || in.bottom;
}

void fill(GdiId dc, const PRect& r, ColorRef color) {
  if (prgn_rect_empty(r)) return;
  GdiId brush = pbrush_create_solid(color);
  pblt_fill_rect(dc, r, brush);
  pgdi_delete_object(brush);
}

// Moves raw pixels of the screen surface: every source rectangle is read
// before any is written, so overlapping moves come out right.
void move_pixels(const std::vector<PRect>& dest, int32_t dx, int32_t dy) {
  PgdiBitmap* screen = pgdi_bitmap(pgdi_screen_bitmap());
  if (!screen) return;
  PRect surface = {0, 0, screen->width, screen->height};
  std::vector<std::pair<PRect, std::vector<uint32_t>>> blocks;
  for (const PRect& d : dest) {
    PRect to{};
    if (!prgn_intersect(d, surface, &to)) continue;
    // The source lies one shift back from the destination: with dy -10, {0,0,50,20} is read from
    // {0,10,50,30}.
    PRect from = offset(to, -static_cast<int64_t>(dx), -static_cast<int64_t>(dy));
    PRect check{};
    // Only the destination was cut to the surface. A block whose source reaches past it is skipped
    // whole, as its reads would leave the pixel buffer.
    if (!prgn_intersect(from, surface, &check) || check.left != from.left || check.top != from.top ||
        check.right != from.right || check.bottom != from.bottom) {
      continue;
    }
    std::vector<uint32_t> pixels;
    for (int32_t y = from.top; y < from.bottom; ++y) {
      const uint32_t* row = screen->pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(screen->width);
      pixels.insert(pixels.end(), row + from.left, row + from.right);
    }
    blocks.emplace_back(to, std::move(pixels));
  }
  for (const auto& [to, pixels] : blocks) {
    size_t width = static_cast<size_t>(to.right - to.left);
    for (int32_t y = to.top; y < to.bottom; ++y) {
      uint32_t* row = screen->pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(screen->width);
      // A block holds its rows packed without gaps, so row y begins (y - to.top) * width pixels
      // in, while a screen row begins at y times the screen's width.
      std::copy_n(pixels.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(y - to.top) * width), width,
                  row + to.left);
    }
  }
}

}  // namespace

// Point (0,0) of this context is the client corner, and drawing is clipped to what shows of the
// client area. Hand it back through ppaint_release_dc, which presents the drawing and deletes the
// context.
GdiId ppaint_get_dc(WindowId window) {
  if (!pwin_is_window(window)) return 0;
  return pdc_create_for_window(pwin_client_to_screen(window, {0, 0}), pwin_visible_rects(window, true));
}

// Here (0,0) is the window's outer corner, so the frame can be reached; ppaint_draw_frame relies
// on this.
GdiId ppaint_get_window_dc(WindowId window) {
  PRect rect{};
  if (!pwin_get_screen_rect(window, &rect)) return 0;
  return pdc_create_for_window({rect.left, rect.top}, pwin_visible_rects(window, false));
}

// What was drawn through the context outside a paint shows on the host
// too: its whole visible area, since the drawing itself is not tracked.
void ppaint_release_dc(WindowId, GdiId dc) {
  ppaint_show_dc(dc);
  pdc_delete(dc);
}

void ppaint_show_dc(GdiId dc) {
  if (const PgdiDc* d = pgdi_dc(dc)) pwinback_current().present(bounds_of(d->system_clip));
}

// A null rectangle means the whole client area. The region variant below differs: an unknown
// region id does nothing.
void ppaint_invalidate_rect(WindowId window, const PRect* rect, bool erase) {
  if (!pwin_is_window(window)) return;
  add_update(window, {rect ? *rect : client_area(window)}, erase);
}

void ppaint_invalidate_region(WindowId window, GdiId region, bool erase) {
  const PgdiRegion* r = pgdi_region(region);
  if (r) add_update(window, r->rects, erase);
}

void ppaint_validate_rect(WindowId window, const PRect* rect) {
  if (!rect) {
    remove_update(window, {client_area(window)});
    return;
  }
  remove_update(window, {*rect});
}

void ppaint_validate_region(WindowId window, GdiId region) {
  if (const PgdiRegion* r = pgdi_region(region)) remove_update(window, r->rects);
}

// Tells of the client region only: a window that is due just for its frame answers false, with an
// empty rectangle.
bool ppaint_get_update_rect(WindowId window, PRect* rect) {
  std::vector<PRect> rects = ppaint_update_rects(window);
  if (rect) *rect = bounds_of(rects);
  return !rects.empty();
}

std::vector<PRect> ppaint_update_rects(WindowId window) {
  auto it = g_dirty.find(window);
  return it == g_dirty.end() ? std::vector<PRect>() : it->second.update;
}

// Draws the frame first, then takes the update region, then has the background erased. The context
// returned goes to ppaint_end through the PPaint; 0 means the window does not exist, or was
// destroyed while its frame was drawn.
GdiId ppaint_begin(WindowId window, PPaint* paint) {
  if (!pwin_is_window(window)) return 0;
  pcaret_begin_drawing(window);
  Dirty& d = g_dirty[window];
  if (d.frame) {
    // Cleared before the send, so that a ppaint_begin reached from the handler does not send
    // MSG_NCPAINT again.
    d.frame = false;
    pwin_send(window, MSG_NCPAINT, 1, 0);
    // The handler can run any code: it may destroy the window or remove its entry, which would
    // leave d dangling. So d is not used from here on and the entry is looked up afresh.
    if (!pwin_is_window(window)) return 0;
  }
  // The region is taken out before erasing and drawing, so whatever is invalidated meanwhile makes
  // a new entry and gets a paint of its own instead of being lost.
  Dirty taken = std::move(g_dirty[window]);
  g_dirty.erase(window);
  PPoint origin = pwin_client_to_screen(window, {0, 0});
  // The update region is in client coordinates and the visible rectangles are in screen
  // coordinates, so the region is shifted before the two are cut together. A paint due only for
  // the frame ends up with an empty clip.
  std::vector<PRect> area =
      prgn_intersect_lists(pwin_visible_rects(window, true), offset_all(taken.update, origin.x, origin.y));
  GdiId dc = pdc_create_for_window(origin, area);
  bool erase_left = false;
  // An answer of 0 means the handler did not erase, and the painter learns of it through the
  // PPaint.
  if (taken.erase) erase_left = pwin_send(window, MSG_ERASEBKGND, dc, 0) == 0;
  // These bounds are not cut to what is visible, so the paint rectangle can be larger than the
  // area the context lets through.
  if (paint) *paint = {dc, bounds_of(taken.update), erase_left};
  return dc;
}

void ppaint_end(WindowId window, const PPaint& paint) {
  PgdiDc* d = pgdi_dc(paint.dc);
  // Presented before the context is deleted, because the area comes from its clip.
  if (d) pwinback_current().present(bounds_of(d->system_clip));
  pdc_delete(paint.dc);
  pcaret_end_drawing(window);
}

// Sends MSG_PAINT straight to the windows instead of waiting for the queue to run dry. Each window
// is asked once per call, so a handler that leaves its region unpainted does not cause an endless
// loop here.
void ppaint_update_window(WindowId window) {
  if (!pwin_is_window(window)) return;
  if (needs_paint(window)) pwin_send(window, MSG_PAINT, 0, 0);
  for (WindowId child : pwin_children(window)) ppaint_update_window(child);
}

void ppaint_scroll(WindowId window, int32_t dx, int32_t dy, const PRect* scroll, const PRect* clip) {
  if (!pwin_is_window(window)) return;
  PRect area = client_area(window);
  // A scroll or clip rectangle that misses the client area leaves nothing to move, so the update
  // region and the children stay as they are too.
  if (scroll && !prgn_intersect(area, *scroll, &area)) return;
  if (clip && !prgn_intersect(area, *clip, &area)) return;
  PPoint origin = pwin_client_to_screen(window, {0, 0});
  // What shows of the area, in client coordinates, and the part of it whose
  // pixels come from another shown part.
  std::vector<PRect> shown = prgn_intersect_lists(offset_all(pwin_visible_rects(window, true), -int64_t{origin.x},
                                                             -int64_t{origin.y}),
                                                  {area});
  // A pixel can be copied only if both its old and its new place show. For a fully shown area
  // {0,0,100,100} and dy -10, the shifted list is {0,-10,100,90} and moved is {0,0,100,90}.
  std::vector<PRect> moved = prgn_intersect_lists(offset_all(shown, dx, dy), shown);
  pcaret_begin_drawing(window);
  move_pixels(offset_all(moved, origin.x, origin.y), dx, dy);
  pcaret_end_drawing(window);
  // The update region inside the area moves with the pixels.
  auto it = g_dirty.find(window);
  if (it != g_dirty.end()) {
    // Pixels that were out of date are still so at their new place: {0,50,100,60} waiting for
    // paint becomes {0,40,100,50} with dy -10. What leaves the area is dropped, and what lay
    // outside it stays put.
    std::vector<PRect> inside = prgn_intersect_lists(it->second.update, {area});
    std::vector<PRect> rest = prgn_subtract_lists(it->second.update, {area});
    std::vector<PRect> shifted = prgn_intersect_lists(offset_all(inside, dx, dy), {area});
    for (const PRect& r : shifted) prgn_add_rect(rest, r);
    it->second.update = rest;
  }
  // Whatever did not receive shown pixels must be painted: in the example above the strip
  // {0,90,100,100}, and also places whose source was covered by another window.
  add_update(window, prgn_subtract_lists({area}, moved), true);
  // Children move along only when no scroll rectangle was given; a clip rectangle alone does not
  // hold them back.
  if (!scroll) {
    for (WindowId child : pwin_children(window)) {
      PRect r{};
      pwin_get_rect(child, &r);
      pwin_move(child, ppaint_clamp32(int64_t{r.left} + dx), ppaint_clamp32(int64_t{r.top} + dy));
    }
  }
  pwinback_current().present(offset(area, origin.x, origin.y));
}

void ppaint_invalidate_tree(WindowId window) {
  if (!pwin_is_window(window)) return;
  add_update(window, {client_area(window)}, true);
  // This also makes the entry when the client area is empty and add_update left none, so the frame
  // still gets drawn. Windows without a frame are spared the MSG_NCPAINT.
  if (has_frame(window)) g_dirty[window].frame = true;
  for (WindowId child : pwin_children(window)) ppaint_invalidate_tree(child);
}

// Takes screen coordinates. Windows are only marked and paint later, while the part that no window
// covers is filled with the desktop colour at once.
void ppaint_expose(const std::vector<PRect>& area) {
  if (area.empty()) return;
  std::vector<PRect> left = area;
  std::vector<WindowId> order;
  for (WindowId top : pwin_top_level_z_order()) {
    // A stack in place of recursion lists every window below this one, each before its children.
    std::vector<WindowId> stack = {top};
    while (!stack.empty()) {
      WindowId w = stack.back();
      stack.pop_back();
      order.push_back(w);
      for (WindowId child : pwin_children(w)) stack.push_back(child);
    }
  }
  for (WindowId w : order) {
    if (!pwin_is_showing(w)) continue;
    std::vector<PRect> whole = prgn_intersect_lists(pwin_visible_rects(w, false), area);
    if (whole.empty()) continue;
    // Taken off for the whole window, frame included, so the desktop fill does not run over a
    // frame still waiting to be drawn.
    left = prgn_subtract_lists(left, whole);
    PPoint origin = pwin_client_to_screen(w, {0, 0});
    std::vector<PRect> client = prgn_intersect_lists(pwin_visible_rects(w, true), area);
    add_update(w, offset_all(client, -int64_t{origin.x}, -int64_t{origin.y}), true);
    // The frame is marked only when some of the exposed part lies outside the visible client area;
    // uncovering just the inside of a window leaves its frame alone.
    if (has_frame(w) && !prgn_subtract_lists(whole, client).empty()) g_dirty[w].frame = true;
  }
  if (left.empty()) return;
  // With its origin at (0,0) the context takes screen coordinates, and its clip is the uncovered
  // list, so filling the bounding box colours only the uncovered pieces.
  GdiId dc = pdc_create_for_window({0, 0}, left);
  fill(dc, bounds_of(left), ppal_get_sys_color(kColorDesktop));
  pdc_delete(dc);
  pwinback_current().present(bounds_of(left));
}

// An entry left behind for a window that is gone would keep ppaint_next_to_paint walking the
// window tree on each call.
void ppaint_forget(WindowId window) { g_dirty.erase(window); }

// Removes nothing: the same window is answered until its region is painted or validated. A filter
// names that window alone, not its children.
WindowId ppaint_next_to_paint(WindowId filter) {
  if (filter != 0) return needs_paint(filter) ? filter : 0;
  // Every read of the queue asks: with nothing to repaint anywhere the
  // answer comes without a walk of the window tree.
  bool any = false;
  for (const auto& [window, dirty] : g_dirty) {
    if (!dirty.update.empty() || dirty.frame) {
      any = true;
      break;
    }
  }
  if (!any) return 0;
  for (WindowId top : pwin_top_level_z_order()) {
    if (WindowId found = first_to_paint(top)) return found;
  }
  return 0;
}

bool ppaint_fill_client(WindowId window, GdiId dc, GdiId brush) {
  if (!pgdi_dc(dc) || !pgdi_brush(brush)) return false;
  return pblt_fill_rect(dc, client_area(window), brush);
}

namespace {

// The window's text in its caption: the system font, a few pixels in from
// the left, centred in height, cut at the caption's end.
void ppaint_draw_title(GdiId dc, WindowId window, const PRect& caption, bool active) {
  const std::string title = pwin_get_text(window);
  // The text needs room beyond both margins, so a caption of 8 pixels or less stays blank.
  if (title.empty() || caption.right - caption.left <= 2 * kTitleMargin) return;
  int32_t text_width = 0;
  int32_t text_height = 0;
  if (!ptext_get_extent(dc, title.c_str(), static_cast<int32_t>(title.size()), &text_width, &text_height)) return;
  pdc_intersect_clip_rect(dc, caption.left + kTitleMargin, caption.top, caption.right - kTitleMargin, caption.bottom);
  pdc_set_bk_mode(dc, kTransparentBackground);
  pdc_set_text_color(dc, ppal_get_sys_color(active ? kColorCaptionText : kColorInactiveCaptionText));
  // For a caption from 4 to 22 and text 13 high, the top is 4 + 5 / 2 = 6. Text taller than the
  // caption starts above it and is cut by the clip.
  const int32_t top = caption.top + (caption.bottom - caption.top - text_height) / 2;
  ptext_out(dc, caption.left + kTitleMargin, top, title.c_str(), static_cast<int32_t>(title.size()));
}

// The close box: a button face with a shadow and a cross, greyed when
// its command is disabled.
void ppaint_draw_close_box(GdiId dc, const PRect& box, bool enabled) {
  fill(dc, box, ppal_get_sys_color(kColorButtonShadow));
  // One pixel short at the right and bottom, which leaves the colour beneath as the shadow line.
  const PRect face{box.left, box.top, box.right - 1, box.bottom - 1};
  fill(dc, face, ppal_get_sys_color(kColorButtonFace));
  const ColorRef ink = ppal_get_sys_color(enabled ? kColorButtonText : kColorGrayText);
  const int32_t size = std::min(face.right - face.left, face.bottom - face.top);
  // A quarter stays free on each side. For a face of 12 by 12, i runs from 3 to 8: row 3 gets
  // columns 3-4 and 7-8, and in row 5 both strokes meet at columns 5-6.
  const int32_t margin = size / 4;
  for (int32_t i = margin; i < size - margin; ++i) {
    fill(dc, {face.left + i, face.top + i, face.left + i + 2, face.top + i + 1}, ink);
    fill(dc, {face.left + size - 2 - i, face.top + i, face.left + size - i, face.top + i + 1}, ink);
  }
}

}  // namespace

void ppaint_draw_frame(WindowId window) {
  PRect rect{};
  if (!pwin_get_screen_rect(window, &rect) || !has_frame(window)) return;
  // The frame of the style; the menu bar, when there is one, lies under
  // it down to the window's own top inset.
  PRect in = pwin_frame_insets(pwin_get_style(window), pwin_get_parent(window) == 0);
  // Equal to in.top when there is no menu bar; the space between the two is the bar's.
  const int32_t bar_bottom = pwin_window_insets(window).top;
  int32_t width = ppaint_clamp32(int64_t{rect.right} - rect.left);
  int32_t height = ppaint_clamp32(int64_t{rect.bottom} - rect.top);
  GdiId dc = ppaint_get_window_dc(window);
  ColorRef frame = ppal_get_sys_color(kColorWindowFrame);
  fill(dc, {0, 0, width, bar_bottom}, frame);
  fill(dc, {0, height - in.bottom, width, height}, frame);
  // The side strips run only between the top and bottom strips, so the four together go once round
  // the client area.
  fill(dc, {0, bar_bottom, in.left, height - in.bottom}, frame);
  fill(dc, {width - in.right, bar_bottom, width, height - in.bottom}, frame);
  int32_t side = std::min(in.left, in.right);
  // A top inset thicker than the bottom one is taken to hold a caption. With insets of 4, 4 and 4,
  // a top of 23 and a width of 200, the caption is {4,4,196,23}.
  const bool captioned = in.top > in.bottom;
  const bool active = pwin_caption_active(window);
  PRect caption{side, side, width - side, in.top};
  if (captioned) fill(dc, caption, ppal_get_sys_color(active ? kColorActiveCaption : kColorInactiveCaption));
  if (bar_bottom > in.top) pmenu_draw_bar(dc, pwin_get_menu(window), {in.left, in.top, width - in.right, bar_bottom});
  if (PRect box{}; captioned && pwin_close_box_rect(window, &box)) {
    ppaint_draw_close_box(dc, box, pwin_close_box_enabled(window));
    // The title must end where the close box begins; the maximum keeps the width from going
    // negative in a very narrow window.
    caption.right = std::max(caption.left, box.left);
  }
  // Last: the title cuts the drawing context down to the caption.
  if (captioned) ppaint_draw_title(dc, window, caption, active);
  pwinback_current().present(rect);
  pdc_delete(dc);
}
