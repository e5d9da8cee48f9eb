// Drawing display lists.
#include "graphics/pigdraw.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/record.h"
#include "graphics/gfxutil.h"
#include "platform/pblt.h"
#include "platform/pdc.h"

namespace {

// Black and white carry the mask arithmetic: a black pixel leaves the screen alone in an OR pass
// and a white one does so in an AND pass, so the two-colour tables of the masks need exactly these
// values.
constexpr ColorRef kPigdrawWhite = 0xFFFFFF;
constexpr ColorRef kPigdrawBlack = 0x000000;
// Destination XNOR source: drawing the same picture twice restores the screen.
constexpr uint32_t kPigdrawInverseRop = 0x00990066;
// Shape flag that closes polygons.
constexpr uint8_t kCloseFlag = 0x08;

// Shared by all walks rather than kept per context. Each shape call hands it to the primitives,
// and pigdraw_silhouette swaps in white for the length of its walk and then puts the previous
// value back.
ColorRef g_erase_color = kPigdrawWhite;
// While no hook is set, with_recovery gives up after the first refused call.
PigRecoveryHook g_recovery = nullptr;

// Answers a reference into the walk's live state, not a copy, so a handler works with what the
// state elements before it have set. Code that needs another style, such as the silhouette
// handlers, changes a copy.
PigDrawState& state_of(PigDrawContext* c) { return *c->walk.stream.pending; }

// Zero from the clip callback drops the element. Only pigdraw_bitmap uses the visible part to cut
// its work; shapes take just the yes or no and are then drawn whole.
bool offer(PigDrawContext* c, const Rect& rect, Rect* visible) {
  PigClipCallback clip = c->clip ? c->clip : pigdraw_default_clip;
  return clip(&rect, c->context, visible) != 0;
}

Rect pigdraw_stored_rect(const uint8_t* p) {
  Rect r;
  pigfmt_get_rect(p, &r);
  return r;
}

// x comes first and y two bytes later, so a point takes four bytes, the step used by the polygon
// loop.
Point stored_point(const uint8_t* p) { return Point{pigfmt_get16(p), pigfmt_get16(p + 2)}; }

// The source part that shows the visible part of the destination, on one
// axis, when the sizes divide one another; the destination becomes what
// that source part covers, so pixels land where a whole draw puts them.
void cut_axis(int32_t* src_lo, int32_t* src_hi, int32_t* dst_lo, int32_t* dst_hi, int32_t vis_lo, int32_t vis_hi) {
  // The sizes are taken in 64 bits because the difference of two 32-bit edges, and the products
  // below, can exceed 32 bits.
  const int64_t sl = int64_t{*src_hi} - *src_lo;
  const int64_t dl = int64_t{*dst_hi} - *dst_lo;
  // Without a whole-number ratio a cut would round differently from the whole draw and shift
  // pixels, so this axis stays uncut. Source 10 to dest 30 is cut; 10 to 25 is not.
  if (sl <= 0 || dl <= 0 || (dl % sl != 0 && sl % dl != 0)) return;
  const int64_t off0 = int64_t{vis_lo} - *dst_lo;
  const int64_t off1 = int64_t{vis_hi} - *dst_lo;
  // The start rounds down and the end rounds up, so partly visible source pixels are kept. Source
  // 0..10 on dest 100..130 with 104..111 visible: a = 4*10/30 = 1 and b = (110+29)/30 = 4, which
  // gives source 1..4 and dest 103..112, slightly wider than what was asked for.
  const int64_t a = off0 * sl / dl;
  const int64_t b = (off1 * sl + dl - 1) / dl;
  const int64_t lo = *src_lo;
  const int64_t dlo = *dst_lo;
  *src_lo = static_cast<int32_t>(lo + a);
  *src_hi = static_cast<int32_t>(lo + b);
  *dst_lo = static_cast<int32_t>(dlo + a * dl / sl);
  *dst_hi = static_cast<int32_t>(dlo + b * dl / sl);
}

// A device call, retried once after the memory-recovery hook freed memory.
template <typename Call>
int32_t with_recovery(GdiId dc, const Rect& dest, Call call) {
  // The call may run twice, so it must be repeatable: a refused first try is expected to have left
  // the screen as it was, since the raster operations are not all harmless when applied again.
  if (call()) return PIG_OK;
  if (!g_recovery || !g_recovery()) return PIG_NO_MEMORY;
  // A destination with no visible part counts as drawn, so the walk goes on instead of ending with
  // a memory error over something nobody would see.
  if (!pdc_rect_visible(dc, {dest.left, dest.top, dest.right, dest.bottom})) return PIG_OK;
  return call() ? PIG_OK : PIG_NO_MEMORY;
}

// Inline pictures lie in the element itself, while stored ones need their record loaded. A record
// that cannot be loaded ends the walk with PIG_RECORD_FAILED, but one that loads and does not fit
// its element is just skipped.
int32_t pigdraw_on_bitmap(PigStream* s) {
  PigDrawContext* c = pigdraw_context(s);
  PigBitmap bitmap;
  const uint16_t opcode = static_cast<uint16_t>(pigfmt_get16(s->element));
  if (opcode == pigop::kInlineBitmap) {
    // A bitmap that fails its checks draws nothing; the walk goes on.
    return pigdib_inline(s->element, s->element_length, &bitmap) == PIG_OK ? pigdraw_bitmap(c, bitmap) : PIG_OK;
  }
  // The picture's spans point into the locked record, so the holder has to live until
  // pigdraw_bitmap has returned.
  PigStoredRecord record(s->file, s->element, s->element_length);
  if (!record.loaded()) return PIG_RECORD_FAILED;
  return record.bitmap() ? pigdraw_bitmap(c, *record.bitmap()) : PIG_OK;
}

int32_t pigdraw_on_shape(PigStream* s) {
  PigDrawContext* c = pigdraw_context(s);
  // A polygon whose count runs past its element draws nothing.
  if (pigfmt_get16(s->element) == pigop::kPolygon && pigfmt_check_element(pigop::kPolygon, s->element, s->element_length)) {
    return PIG_OK;
  }
  pigdraw_shape(c, s->element, static_cast<uint16_t>(pigfmt_get16(s->element)), state_of(c).style);
  return PIG_OK;
}

// The kind is the 16-bit value at offset 6. The callback's answer becomes the walk's result, so a
// non-zero one stops the drawing; without a callback the element is passed over.
int32_t pigdraw_on_data(PigStream* s) {
  PigDrawContext* c = pigdraw_context(s);
  if (!c->data) return PIG_OK;
  return c->data(s->element, static_cast<uint16_t>(pigfmt_get16(s->element + 6)), c->context,
                 c->clip ? c->clip : pigdraw_default_clip);
}

// The state callbacks go in first and the drawing handlers are laid over them. Both are needed:
// without the state callbacks, shapes and bitmaps would be drawn with a style that no element had
// updated.
PigCallbackTable pigdraw_build_table() {
  PigCallbackTable t;
  pigexec_install_state_callbacks(&t);
  t.entries[pigop::kData] = pigdraw_on_data;
  t.entries[pigop::kStoredBitmap] = t.entries[pigop::kInlineBitmap] = pigdraw_on_bitmap;
  for (uint16_t op : {pigop::kRect, pigop::kLine, pigop::kOval, pigop::kRoundRect, pigop::kPie, pigop::kArc,
                      pigop::kPolygon}) {
    t.entries[op] = pigdraw_on_shape;
  }
  return t;
}

// Silhouettes: every shape in Inverse, filled and outlined black on white
// with solid patterns.
GraphicStyle silhouette_style(const GraphicStyle& in) {
  GraphicStyle s = in;
  s.mode = GFXUTIL_MODE_INVERSE;
  s.fill_on = 1;
  s.fill_color = kPigdrawBlack;
  s.fill_back_color = kPigdrawWhite;
  s.line_on = 1;
  s.line_color = kPigdrawBlack;
  s.line_back_color = kPigdrawWhite;
  // Both patterns are eight bytes, and all zero bits make them solid. Left as they were, a
  // patterned fill would invert only some of the shape's pixels.
  std::memset(s.fill_pattern, 0, 8);
  std::memset(s.line_pattern, 0, 8);
  return s;
}

// Same path as pigdraw_on_shape, but with the style replaced on the way, so the list's own
// colours, patterns and mode have no effect while its pen width, arrows and shape flags still do.
int32_t on_silhouette_shape(PigStream* s) {
  PigDrawContext* c = pigdraw_context(s);
  if (pigfmt_get16(s->element) == pigop::kPolygon && pigfmt_check_element(pigop::kPolygon, s->element, s->element_length)) {
    return PIG_OK;
  }
  pigdraw_shape(c, s->element, static_cast<uint16_t>(pigfmt_get16(s->element)), silhouette_style(state_of(c).style));
  return PIG_OK;
}

int32_t on_silhouette_box(PigStream* s) {
  PigDrawContext* c = pigdraw_context(s);
  // The rect takes bytes 6 to 13, so an element under 14 bytes cannot hold it and is skipped.
  if (s->element_length < 14) return PIG_OK;
  GraphicStyle style = silhouette_style(state_of(c).style);
  // An OLE box keeps its own outline setting, whereas a text box is outlined whatever its style
  // says.
  if (pigfmt_get16(s->element) == pigop::kOle) style.line_on = state_of(c).style.line_on;
  const Rect r = pigdraw_stored_rect(s->element + 6);
  gfxutil_draw_rect(c->dc, style, r.left, r.top, r.right, r.bottom, g_erase_color);
  return PIG_OK;
}

// XOR with the picture: white pixels invert the screen and black ones leave it, so callers must
// colour what belongs to the silhouette white. The stretch mode is put back because the context
// belongs to the caller.
void invert_through(GdiId dc, std::span<const uint8_t> info, std::span<const uint8_t> bits, const PigBitmap& b) {
  const int32_t old = pdc_set_stretch_mode(dc, PDC_BLACKONWHITE);
  pigdib_stretch(dc, info, bits, b.source, b.dest, PDIB_RGB_COLORS, PBLT_SRCINVERT);
  pdc_set_stretch_mode(dc, old);
}

// Picks what stands for the bitmap's outline: its mask when it has one, the whole dest for images
// above 8 bits, otherwise the image itself with a table of black and white. An image that cannot
// be decoded draws nothing.
void silhouette_bitmap(PigDrawContext* c, const PigBitmap& b) {
  std::vector<uint8_t> info, bits;
  if (!b.mask.empty()) {
    if (pigdib_mask_info(b.mask, kPigdrawBlack, kPigdrawWhite, &info, &bits)) invert_through(c->dc, info, bits, b);
    return;
  }
  if (b.header.bit_count > 8) {
    // No entries to tell apart: the whole picture is inverted.
    pblt_patblt(c->dc, b.dest.left, b.dest.top, b.dest.right - b.dest.left, b.dest.bottom - b.dest.top,
                PBLT_DSTINVERT);
    return;
  }
  // The image as its own mask: entry 0 black, every other entry white.
  PDibHeader h = b.header;
  // Zero colours-used means the full table for the depth: a 4-bit image then gets 1 << 4 = 16
  // entries, which take 64 bytes after the header. The count is written back so that header and
  // table agree.
  const uint32_t count = h.clr_used ? h.clr_used : 1u << h.bit_count;
  h.clr_used = count;
  // Decoding goes by the original header, because h is about to be changed to describe uncoded
  // rows; a size of 0 is allowed for those.
  if (!pigdib_decode(b.header, b.bits, &bits)) return;
  h.compression = 0;
  h.size_image = 0;
  info.assign(PDIB_HEADER_SIZE, 0);
  pdib_write_header(h, info);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t v = i == 0 ? 0 : 0xFF;
    info.insert(info.end(), {v, v, v, 0});
  }
  invert_through(c->dc, info, bits, b);
}

int32_t on_silhouette_bitmap(PigStream* s) {
  PigDrawContext* c = pigdraw_context(s);
  PigBitmap bitmap;
  if (pigfmt_get16(s->element) == pigop::kInlineBitmap) {
    if (pigdib_inline(s->element, s->element_length, &bitmap) == PIG_OK) silhouette_bitmap(c, bitmap);
    return PIG_OK;
  }
  PigStoredRecord record(s->file, s->element, s->element_length);
  if (!record.loaded()) return PIG_RECORD_FAILED;
  if (record.bitmap()) silhouette_bitmap(c, *record.bitmap());
  return PIG_OK;
}

// Starts from the drawing table so that the state callbacks stay in place, then replaces each
// drawing handler. Data elements get no handler and so leave no silhouette.
PigCallbackTable build_silhouette_table() {
  PigCallbackTable t = pigdraw_build_table();
  t.entries[pigop::kData] = nullptr;
  for (uint16_t op : {pigop::kRect, pigop::kLine, pigop::kOval, pigop::kRoundRect, pigop::kPie, pigop::kArc,
                      pigop::kPolygon}) {
    t.entries[op] = on_silhouette_shape;
  }
  t.entries[pigop::kText] = t.entries[pigop::kOle] = on_silhouette_box;
  t.entries[pigop::kStoredBitmap] = t.entries[pigop::kInlineBitmap] = on_silhouette_bitmap;
  return t;
}

// Draws one picture pass; the device's answer.
bool stretch_pass(GdiId dc, int32_t stretch_mode, std::span<const uint8_t> info, std::span<const uint8_t> bits,
                  const Rect& source, const Rect& dest, uint32_t usage, uint32_t rop) {
  const int32_t old = pdc_set_stretch_mode(dc, stretch_mode);
  const int32_t drawn = pigdib_stretch(dc, info, bits, source, dest, usage, rop);
  pdc_set_stretch_mode(dc, old);
  return drawn != 0;
}

}  // namespace

int32_t pigdraw_default_clip(const Rect* rect, void*, Rect* out) {
  *out = *rect;
  return 1;
}

ColorRef pigdraw_get_erase_color() { return g_erase_color; }

ColorRef pigdraw_set_erase_color(ColorRef color) {
  ColorRef previous = g_erase_color;
  g_erase_color = color;
  return previous;
}

void pigdraw_set_recovery_hook(PigRecoveryHook hook) { g_recovery = hook; }

// The sum is formed in 64 bits and then held at the limits: an origin of 2147483640 moved by 100
// ends at 2147483647 instead of wrapping to a negative value.
void pigdraw_offset_origin(GdiId dc, int64_t dx, int64_t dy) {
  const PPoint at = pdc_get_window_org(dc);
  pdc_set_window_org(dc, static_cast<int32_t>(std::clamp<int64_t>(at.x + dx, INT32_MIN, INT32_MAX)),
                     static_cast<int32_t>(std::clamp<int64_t>(at.y + dy, INT32_MIN, INT32_MAX)));
}

const PigCallbackTable* pigdraw_table() {
  static const PigCallbackTable table = pigdraw_build_table();
  return &table;
}

// Only the low 24 bits are compared, so a flag in the top byte does not matter: 0x02FFFFFF still
// counts as white and gives black.
ColorRef pigdraw_own_mask_color(ColorRef color) { return (color & 0xFFFFFF) == kPigdrawWhite ? kPigdrawBlack : kPigdrawWhite; }

PigBitmapPasses pigdraw_bitmap_passes(bool one_bit, int32_t mode, bool has_mask, ColorRef color0, ColorRef color1) {
  const PigBitmapPasses plain{PIGDRAW_NO_MASK, 0, PBLT_SRCCOPY};
  // The first pass whitens the screen where the mask is set, and the AND pass then puts the
  // image's colours there. Outside the mask the screen survives only where the image itself is
  // white.
  const PigBitmapPasses masked{PIGDRAW_ELEMENT_MASK, PBLT_SRCPAINT, PBLT_SRCAND};
  switch (mode) {
    case GFXUTIL_MODE_MATTED:
      return has_mask ? masked : plain;
    case GFXUTIL_MODE_TRANSPARENT:
      if (!one_bit) return has_mask ? masked : plain;
      // White is the see-through colour. With color0 white and color1 red, the own mask whitens
      // just the 1 bits; the AND then turns those red and leaves the screen under the 0 bits. With
      // neither colour white nothing is see-through, and a plain copy does.
      if ((color0 & 0xFFFFFF) == kPigdrawWhite || (color1 & 0xFFFFFF) == kPigdrawWhite) {
        return {PIGDRAW_OWN_MASK, PBLT_SRCPAINT, PBLT_SRCAND};
      }
      return plain;
    case GFXUTIL_MODE_INVERSE:
      return {PIGDRAW_NO_MASK, 0, kPigdrawInverseRop};
    case GFXUTIL_MODE_ERASE:
      // For one-bit images the mask pass alone whitens the non-white pixels, so no image pass
      // follows. Deeper images OR in their inverse instead, which whitens under black and leaves
      // the screen under white.
      return one_bit ? PigBitmapPasses{PIGDRAW_OWN_MASK, PBLT_SRCPAINT, 0}
                     : PigBitmapPasses{PIGDRAW_NO_MASK, 0, PBLT_MERGEPAINT};
    default:
      return plain;
  }
}

int32_t pigdraw_bitmap(PigDrawContext* c, const PigBitmap& bitmap) {
  const PigDrawState& state = state_of(c);
  const PDibHeader& h = bitmap.header;
  const bool one_bit = h.bit_count == 1;
  // Images of 4 or 8 bits take their colours from the walk's table. Without one the result stops
  // the walk.
  if (!one_bit && h.bit_count <= 8 && !state.color_table) return PIG_NO_MEMORY;
  Rect source = bitmap.source;
  Rect dest = bitmap.dest;
  // An empty source or destination draws nothing (and divides nothing).
  if (source.bottom <= source.top || dest.bottom <= dest.top || source.right <= source.left ||
      dest.right <= dest.left) {
    return PIG_OK;
  }
  Rect visible;
  if (!offer(c, dest, &visible)) return PIG_OK;
  // An untouched rect skips the cut, so an unclipped bitmap goes to the device with its exact
  // edges.
  if (std::memcmp(&visible, &dest, sizeof dest) != 0) {
    // A callback may answer a rect that reaches past the bitmap or is inside out. Each far edge is
    // held against the near edge already clamped, which keeps the bounds of std::clamp in order.
    visible.left = std::clamp(visible.left, dest.left, dest.right);
    visible.right = std::clamp(visible.right, visible.left, dest.right);
    visible.top = std::clamp(visible.top, dest.top, dest.bottom);
    visible.bottom = std::clamp(visible.bottom, visible.top, dest.bottom);
    if (visible.left >= visible.right || visible.top >= visible.bottom) return PIG_OK;
    cut_axis(&source.left, &source.right, &dest.left, &dest.right, visible.left, visible.right);
    cut_axis(&source.top, &source.bottom, &dest.top, &dest.bottom, visible.top, visible.bottom);
  }
  const ColorRef color0 = state.style.fill_back_color;
  const ColorRef color1 = state.style.fill_color;
  const PigBitmapPasses passes = pigdraw_bitmap_passes(one_bit, state.style.mode, !bitmap.mask.empty(), color0, color1);

  // The image's bits: pictures of the program's own codes are decoded first.
  std::vector<uint8_t> decoded;
  std::span<const uint8_t> bits = bitmap.bits;
  // Only the header of this copy changes. Bits may point into the decoded buffer, which therefore
  // has to outlive both passes. Run-length codes 1 and 2 are left for the device to decode.
  PigBitmap plain = bitmap;
  if (h.compression >= 3) {
    if (!pigdib_decode(h, bitmap.bits, &decoded)) return PIG_OK;
    plain.header.compression = 0;
    plain.header.size_image = 0;
    bits = decoded;
  }

  if (passes.mask != PIGDRAW_NO_MASK) {
    std::vector<uint8_t> info, mask_bits;
    std::span<const uint8_t> mbits;
    bool ok;
    if (passes.mask == PIGDRAW_ELEMENT_MASK) {
      ok = pigdib_mask_info(bitmap.mask, kPigdrawBlack, kPigdrawWhite, &info, &mask_bits);
      mbits = mask_bits;
    } else {
      uint32_t usage = 0;
      ok = pigdib_info(plain, state, true, pigdraw_own_mask_color(color0), pigdraw_own_mask_color(color1), &info,
                       &usage);
      mbits = bits;
    }
    if (ok) {
      int32_t result = with_recovery(c->dc, dest, [&] {
        // When a picture shrinks, WHITEONBLACK keeps white pixels and so the mask's marks; the
        // image pass of a one-bit picture uses the opposite mode to keep its dark ones.
        return stretch_pass(c->dc, PDC_WHITEONBLACK, info, mbits, source, dest, PDIB_RGB_COLORS, passes.mask_rop);
      });
      // A refused mask pass ends here, before the image pass could AND its colours onto a screen
      // that was not whitened.
      if (result) return result;
    }
  }
  if (passes.image_rop == 0) return PIG_OK;
  std::vector<uint8_t> info;
  uint32_t usage = 0;
  if (!pigdib_info(plain, state, one_bit, color0, color1, &info, &usage)) return PIG_NO_MEMORY;
  const int32_t stretch = one_bit ? PDC_BLACKONWHITE : PDC_COLORONCOLOR;
  return with_recovery(c->dc, dest,
                       [&] { return stretch_pass(c->dc, stretch, info, bits, source, dest, usage, passes.image_rop); });
}

void pigdraw_shape(PigDrawContext* c, const uint8_t* e, uint16_t opcode, const GraphicStyle& style) {
  Rect visible;
  const GdiId dc = c->dc;
  switch (opcode) {
    case pigop::kRect:
    case pigop::kOval:
    case pigop::kRoundRect: {
      const Rect r = pigdraw_stored_rect(e + 2);
      if (!offer(c, r, &visible)) return;
      if (opcode == pigop::kRect) {
        gfxutil_draw_rect(dc, style, r.left, r.top, r.right, r.bottom, g_erase_color);
      } else if (opcode == pigop::kOval) {
        gfxutil_draw_ellipse(dc, style, r.left, r.top, r.right, r.bottom, g_erase_color);
      } else {
        gfxutil_draw_round_rect(dc, style, r.left, r.top, r.right, r.bottom, pigfmt_get16(e + 10),
                                pigfmt_get16(e + 12), g_erase_color);
      }
      return;
    }
    case pigop::kLine: {
      const Point a = stored_point(e + 2);
      const Point b = stored_point(e + 6);
      Rect bounds;
      // The bounds allow for pen width and arrow heads. With the bare end points, a line whose
      // body reaches into the clip area could be dropped.
      gfxutil_line_bounds(&bounds, a.x, a.y, b.x, b.y, style.pen_width, style.arrows);
      if (offer(c, bounds, &visible)) gfxutil_draw_line(dc, style, a.x, a.y, b.x, b.y, g_erase_color);
      return;
    }
    case pigop::kPie:
    case pigop::kArc: {
      const Rect r = pigdraw_stored_rect(e + 2);
      if (!offer(c, r, &visible)) return;
      if (opcode == pigop::kPie) {
        gfxutil_draw_pie(dc, style, r, stored_point(e + 10), stored_point(e + 14), g_erase_color);
      } else {
        gfxutil_draw_arc(dc, style, r, stored_point(e + 10), stored_point(e + 14), g_erase_color);
      }
      return;
    }
    case pigop::kPolygon: {
      const Rect bounds = pigdraw_stored_rect(e + 6);
      const int32_t count = pigfmt_get16(e + 14);
      if (count <= 0 || !offer(c, bounds, &visible)) return;
      std::vector<Point> points;
      // One spare place for the closing point, so adding it does not move the array.
      points.reserve(static_cast<size_t>(count) + 1);
      // Points start at byte 16, so three of them need 28 bytes. The handlers check the count
      // against the element's length before calling; another caller has to do the same.
      for (int32_t i = 0; i < count; ++i) points.push_back(stored_point(e + 16 + 4 * i));
      const bool differ = points.front().x != points.back().x || points.front().y != points.back().y;
      // Three points (0,0), (10,0), (10,10) with the flag set go out as four, ending at (0,0). A
      // list that already ends where it began gets no doubled point.
      if ((style.shape_flags & kCloseFlag) && differ) points.push_back(points.front());
      gfxutil_draw_polygon(dc, style, points.data(), static_cast<int32_t>(points.size()), g_erase_color);
      return;
    }
    default:
      return;
  }
}

// Opens the walk, places the list, runs it and undoes the placement. The walk is closed and its
// colour table freed whatever the result, so a new early return after the opening must do both.
int32_t pigdraw_draw(const PigDrawRequest* request) {
  if (!request) return PIG_NO_STREAM;
  PigDrawContext c{};
  if (pigfind_open_walk(&c.walk, request->list, request->file) != PIG_OK) return PIG_NO_STREAM;
  c.dc = request->dc;
  c.context = request->context;
  c.clip = request->clip;
  c.further[0] = request->further[0];
  c.further[1] = request->further[1];
  c.data = request->data;
  // The shared table is copied, so the slots set below hold for this walk only.
  c.walk.table = *pigdraw_table();
  c.walk.table.entries[pigop::kText] = request->picture ? nullptr : request->text;
  c.walk.table.entries[pigop::kOle] = request->ole;
  if (request->picture) c.walk.table.entries[pigop::kPaletteMap] = nullptr;

  const PPoint saved = pdc_get_window_org(c.dc);
  Rect frame{}, bounds{};
  {
    PmemLock lock(request->list);
    pigfmt_get_rect(lock.data() + PIGHDR_FRAME, &frame);
    pigfmt_get_rect(lock.data() + PIGHDR_BOUNDS, &bounds);
  }
  const Point origin = request->origin ? *request->origin : Point{bounds.left, bounds.top};
  pdc_set_window_org(c.dc, 0, 0);
  // A point x appears at x minus the window origin. With frame.left 10 and origin.x 50 the window
  // origin becomes -40, and the frame's left edge appears at 50. The context's earlier origin is
  // cleared first and plays no part.
  pigdraw_offset_origin(c.dc, int64_t{frame.left} - origin.x, int64_t{frame.top} - origin.y);
  const int32_t result = pigfind_run_walk(&c.walk);
  pigfind_close_walk(&c.walk);
  // The colour table that the last state element left behind is still owned by this walk, so it is
  // freed here.
  if (c.walk.pending.color_table) pmem_free(c.walk.pending.color_table);
  if (!request->picture) pdc_set_window_org(c.dc, saved.x, saved.y);
  return result;
}

// Unlike pigdraw_draw, the move is relative to the window origin the context already has, and a
// positive x shifts the shapes right. Running it twice with the same arguments inverts the same
// pixels back.
int32_t pigdraw_silhouette(GdiId dc, MemHandle list, int32_t file, int32_t x, int32_t y) {
  static const PigCallbackTable table = build_silhouette_table();
  PigDrawContext c{};
  if (pigfind_open_walk(&c.walk, list, file) != PIG_OK) return PIG_NO_STREAM;
  c.dc = dc;
  c.walk.table = table;
  // Taken only after the list has opened, so the early return above needs no restoring.
  const ColorRef erase = pigdraw_set_erase_color(kPigdrawWhite);
  const PPoint saved = pdc_get_window_org(dc);
  pigdraw_offset_origin(dc, -int64_t{x}, -int64_t{y});
  const int32_t result = pigfind_run_walk(&c.walk);
  pigfind_close_walk(&c.walk);
  if (c.walk.pending.color_table) pmem_free(c.walk.pending.color_table);
  pdc_set_window_org(dc, saved.x, saved.y);
  pigdraw_set_erase_color(erase);
  return result;
}
