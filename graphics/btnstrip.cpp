// Button image strips: drawing and hit testing one frame.
#include "graphics/btnstrip.h"

#include "core/ndworld.h"
#include "core/record.h"
#include "graphics/color.h"
#include "graphics/pigdraw.h"
#include "graphics/pigfmt.h"
#include "graphics/pighit.h"
#include "graphics/pigutl.h"
#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pdc.h"
#include "platform/ppal.h"

namespace {

// The graphic record of a strip style, loaded for as long as it lives.
class StripRecord {
 public:
  // Any failure leaves the list handle at 0, which frame_in_list reports as false, so callers need
  // only that one check. A record that loads but does not validate is released at once, before its
  // frame is read.
  StripRecord(int32_t file, const ButtonStyle* style) {
    if (!(style->flags & BUTTON_GRAPHIC) || static_cast<int16_t>(style->graphic) <= 0) return;
    if (!ndworld_is_open(file)) return;
    key_ = ndworld_key(file, style->graphic);
    list_ = record_load(key_);
    if (!list_) return;
    if (pigutl_validate(list_, file) != 0) {
      release();
      return;
    }
    pigutl_get_frame_rect(list_, file, &frame_);
  }
  // Releases the record on every way out of the callers. Copying is disabled because two copies
  // would release the same record twice.
  ~StripRecord() { release(); }
  StripRecord(const StripRecord&) = delete;
  StripRecord& operator=(const StripRecord&) = delete;

  MemHandle list() const { return list_; }
  // Frame k of the style in the list's coordinates; false when any part of
  // it lies outside the strip.
  bool frame_in_list(const ButtonStyle* style, int32_t frame, Rect* out) const {
    if (!list_ || frame < 0 || style->width <= 0 || style->height <= 0) return false;
    Rect f;
    button_frame_rect(style, frame, &f);
    const int64_t strip_width = int64_t{frame_.right} - frame_.left;
    const int64_t strip_height = int64_t{frame_.bottom} - frame_.top;
    // For a strip 41 rows high and a frame height of 20, frame 1 ends at row 41 and fits, while a
    // higher frame is refused. The sizes are taken in 64 bits so extreme list frames cannot
    // overflow the subtraction.
    if (f.right > strip_width || f.bottom > strip_height) return false;
    *out = Rect{frame_.left + f.left, frame_.top + f.top, frame_.left + f.right, frame_.top + f.bottom};
    return true;
  }

 private:
  void release() {
    // Clearing the handle makes a second call harmless, as happens when the constructor has
    // already released an invalid record.
    if (list_) record_release(key_, 0);
    list_ = 0;
  }
  RecordKey key_ = 0;
  MemHandle list_ = 0;
  Rect frame_{};
};

// Lets through only the part of each element inside the frame.
int32_t clip_to_frame(const Rect* rect, void* context, Rect* out) {
  const Rect& keep = *static_cast<const Rect*>(context);
  *out = Rect{std::max(rect->left, keep.left), std::max(rect->top, keep.top), std::min(rect->right, keep.right),
              std::min(rect->bottom, keep.bottom)};
  // Elements that only touch the frame's edge have an empty intersection and give 0.
  return out->left < out->right && out->top < out->bottom;
}

void draw_list(GdiId dc, MemHandle list, int32_t file, const Rect& keep, Point at) {
  // The list's frame top-left lands on origin; the frame's own top-left on at.
  Rect list_frame{};
  pigutl_get_frame_rect(list, file, &list_frame);
  // Moves the whole strip so that the wanted frame lands on the target. If the frame starts 21
  // rows below the list's top and belongs at row 100, the list's top goes to row 79, and the clip
  // keeps the neighbouring frames from being drawn.
  const Point origin{at.x - (keep.left - list_frame.left), at.y - (keep.top - list_frame.top)};
  Rect clip = keep;
  PigDrawRequest request{};
  request.dc = dc;
  request.list = list;
  request.file = file;
  request.origin = &origin;
  request.clip = clip_to_frame;
  request.context = &clip;
  pigdraw_draw(&request);
}

}  // namespace

// Only the check matters here; the rectangle is discarded.
bool button_strip_has_frame(int32_t file, const ButtonStyle* style, int32_t frame) {
  StripRecord strip(file, style);
  Rect keep;
  return strip.frame_in_list(style, frame, &keep);
}

void button_draw_strip_frame(GdiId dc, int32_t file, const ButtonStyle* style, int32_t frame, Point at,
                             bool offscreen) {
  StripRecord strip(file, style);
  Rect keep;
  if (!strip.frame_in_list(style, frame, &keep)) return;
  const GdiId palette = color_get_palette();
  // The palette is selected and realized before any drawing or off-screen copy, and the previous
  // one is selected again at the end.
  const GdiId old_palette = palette ? ppal_select(dc, palette, false) : 0;
  if (palette) ppal_realize(dc);
  const int32_t w = keep.right - keep.left;
  const int32_t h = keep.bottom - keep.top;
  bool drawn = false;
  if (offscreen) {
    const GdiId bitmap = pbmp_create_compatible(dc, w, h);
    if (bitmap) {
      const GdiId memory = pdc_create_memory(dc);
      const GdiId old = pdc_select_bitmap(memory, bitmap);
      if (palette) ppal_select(memory, palette, false);
      // The destination is copied in first, so pixels the graphic does not cover keep their
      // background when the bitmap is copied back.
      pblt_bitblt(memory, 0, 0, w, h, dc, at.x, at.y, PBLT_SRCCOPY);
      draw_list(memory, strip.list(), file, keep, Point{0, 0});
      pblt_bitblt(dc, at.x, at.y, w, h, memory, 0, 0, PBLT_SRCCOPY);
      // The bitmap has to leave the memory context before it can be deleted.
      pdc_select_bitmap(memory, old);
      pdc_delete(memory);
      pgdi_delete_object(bitmap);
      drawn = true;
    }
  }
  // Also the fallback when the off-screen bitmap could not be created, so the frame is still
  // drawn, directly on the target.
  if (!drawn) draw_list(dc, strip.list(), file, keep, at);
  if (old_palette) ppal_select(dc, old_palette, false);
}

bool button_strip_hit(int32_t file, const ButtonStyle* style, int32_t frame, Point point) {
  StripRecord strip(file, style);
  Rect keep;
  if (!strip.frame_in_list(style, frame, &keep)) return false;
  // Without this test a point beyond the frame could hit the picture of a neighbouring frame in
  // the same strip.
  if (point.x < 0 || point.y < 0 || point.x >= keep.right - keep.left || point.y >= keep.bottom - keep.top) {
    return false;
  }
  const int32_t x = keep.left + point.x;
  const int32_t y = keep.top + point.y;
  // The point is now in the list's coordinates, and the rectangle reaches one pixel from it in
  // each direction. Any result other than PIG_HIT counts as a miss.
  return pighit_test(strip.list(), file, x, y, Rect{x - 1, y - 1, x + 1, y + 1}, 0) == PIG_HIT;
}
