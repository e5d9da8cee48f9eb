// Device contexts: selection, colours, modes, coordinate mapping and clip
// regions. The drawing itself is in pblt and pdib.
#include "platform/pdc.h"

#include <algorithm>

#include "platform/prgn.h"

namespace {

// Mapped coordinates are held at the i32 limits instead of wrapping round.
int32_t saturate(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// value x numerator / denominator, truncated toward zero. The product of a
// 33-bit difference and a 32-bit extent can pass 64 bits, so it is taken in
// 128.
int64_t pdc_scale(int64_t value, int32_t numerator, int32_t denominator) {
  // A zero extent leaves the value unscaled instead of dividing by zero.
  if (denominator == 0) return value;
  __extension__ using Wide = __int128;
  constexpr int64_t kFar = int64_t{1} << 62;  // past any i32, with room for an origin
  // Multiplying before dividing keeps the fraction until the end: 7 * 3 / 2 gives 10, where 7 / 2
  // * 3 would give 9. The quotient is then held within kFar, so that the callers can add an origin
  // in 64 bits without overflow.
  Wide q = static_cast<Wide>(value) * numerator / denominator;
  if (q > kFar) return kFar;
  if (q < -kFar) return -kFar;
  return static_cast<int64_t>(q);
}

bool uses_extents(const PgdiDc& dc) {
  return dc.map_mode == PDC_MM_ISOTROPIC || dc.map_mode == PDC_MM_ANISOTROPIC;
}

// The answer is in surface coordinates, because viewport_org already contains a window's
// device_origin. With window origin 10, window extent 100, viewport extent 200 and viewport origin
// 5, logical x 60 becomes 50 * 200 / 100 + 5 = 105.
PPoint pdc_to_device(const PgdiDc& dc, PPoint p) {
  int64_t x = static_cast<int64_t>(p.x) - dc.window_org.x;
  int64_t y = static_cast<int64_t>(p.y) - dc.window_org.y;
  if (uses_extents(dc)) {
    return {saturate(pdc_scale(x, dc.viewport_ext.x, dc.window_ext.x) + dc.viewport_org.x),
            saturate(pdc_scale(y, dc.viewport_ext.y, dc.window_ext.y) + dc.viewport_org.y)};
  }
  return {saturate(x + dc.viewport_org.x), saturate(y + dc.viewport_org.y)};
}

// The inverse of pdc_to_device, with the extents exchanged. Truncation means that a round trip can
// lose a little: with window extent 2, viewport extent 1 and both origins 0, logical 3 maps to
// device 1 and back to 2.
PPoint to_logical(const PgdiDc& dc, PPoint p) {
  int64_t x = static_cast<int64_t>(p.x) - dc.viewport_org.x;
  int64_t y = static_cast<int64_t>(p.y) - dc.viewport_org.y;
  if (uses_extents(dc)) {
    return {saturate(pdc_scale(x, dc.window_ext.x, dc.viewport_ext.x) + dc.window_org.x),
            saturate(pdc_scale(y, dc.window_ext.y, dc.viewport_ext.y) + dc.window_org.y)};
  }
  return {saturate(x + dc.window_org.x), saturate(y + dc.window_org.y)};
}

// A rectangle moved by the offset, its edges held at the i32 limits.
PRect offset_rect(const PRect& r, PPoint by) {
  return {saturate(static_cast<int64_t>(r.left) + by.x), saturate(static_cast<int64_t>(r.top) + by.y),
          saturate(static_cast<int64_t>(r.right) + by.x), saturate(static_cast<int64_t>(r.bottom) + by.y)};
}

}  // namespace

GdiId pdc_create_memory(GdiId compatible) {
  // The handle is only checked for existence; nothing is copied from that device context, so its
  // colours, modes and selections do not carry over.
  if (compatible && !pgdi_dc(compatible)) return 0;
  auto dc = std::make_unique<PgdiDc>();
  dc->brush = pgdi_stock(PgdiStock::kWhiteBrush);
  dc->pen = pgdi_stock(PgdiStock::kBlackPen);
  // A stock bitmap is not marked through selected_in, so many memory device contexts can hold this
  // one at the same time.
  dc->bitmap = pgdi_stock(PgdiStock::kDefaultBitmap);
  return pgdi_add_dc(std::move(dc));
}

GdiId pdc_get_screen() {
  auto dc = std::make_unique<PgdiDc>();
  // This flag makes pdc_surface answer the screen bitmap, so the bitmap field is left unset and
  // pdc_select_bitmap refuses the context.
  dc->is_screen = true;
  dc->brush = pgdi_stock(PgdiStock::kWhiteBrush);
  dc->pen = pgdi_stock(PgdiStock::kBlackPen);
  return pgdi_add_dc(std::move(dc));
}

GdiId pdc_create_for_window(PPoint origin, const std::vector<PRect>& visible) {
  auto dc = std::make_unique<PgdiDc>();
  dc->is_screen = true;
  dc->brush = pgdi_stock(PgdiStock::kWhiteBrush);
  dc->pen = pgdi_stock(PgdiStock::kBlackPen);
  // The origin is stored twice: viewport_org moves logical points to the window's place on the
  // surface, while device_origin remembers the shift so that the viewport and clip functions can
  // add it or take it off again.
  dc->device_origin = origin;
  dc->viewport_org = origin;
  // A flag apart from the list lets an empty list mean that nothing of the window shows, and not
  // that drawing is unclipped.
  dc->has_system_clip = true;
  dc->system_clip = visible;
  return pgdi_add_dc(std::move(dc));
}

bool pdc_delete(GdiId dc) {
  PgdiDc* d = pgdi_dc(dc);
  if (!d) return false;
  // The bitmap is released before the device context goes, since d must not be used after the
  // removal. Without this the bitmap would stay marked with a dead handle and no other context
  // could select it.
  if (PgdiBitmap* b = pgdi_bitmap(d->bitmap); b && b->selected_in == dc) b->selected_in = 0;
  pgdi_remove_dc(dc);
  return true;
}

PgdiBitmap* pdc_surface(GdiId dc) {
  PgdiDc* d = pgdi_dc(dc);
  if (!d) return nullptr;
  if (d->is_screen) return pgdi_bitmap(pgdi_screen_bitmap());
  return pgdi_bitmap(d->bitmap);
}

GdiId pdc_select_bitmap(GdiId dc, GdiId bitmap) {
  PgdiDc* d = pgdi_dc(dc);
  PgdiBitmap* b = pgdi_bitmap(bitmap);
  if (!d || !b || d->is_screen || b->discarded) return 0;
  bool stock = pgdi_is_stock(bitmap);
  // Selecting a bitmap again into the context that already holds it is allowed, and stock bitmaps
  // are exempt from the rule of one holder.
  if (!stock && b->selected_in != 0 && b->selected_in != dc) return 0;
  GdiId previous = d->bitmap;
  // The old bitmap is released before the new one is marked. When both are the same bitmap, the
  // reverse order would clear the mark just set.
  if (PgdiBitmap* old = pgdi_bitmap(previous); old && old->selected_in == dc) old->selected_in = 0;
  d->bitmap = bitmap;
  if (!stock) b->selected_in = dc;
  return previous;
}

GdiId pdc_select_brush(GdiId dc, GdiId brush) {
  PgdiDc* d = pgdi_dc(dc);
  // Brushes and pens are only checked for existence. Unlike bitmaps they are not marked here, so
  // one may be selected into several device contexts.
  if (!d || !pgdi_brush(brush)) return 0;
  GdiId previous = d->brush;
  d->brush = brush;
  return previous;
}

GdiId pdc_select_pen(GdiId dc, GdiId pen) {
  PgdiDc* d = pgdi_dc(dc);
  if (!d || !pgdi_pen(pen)) return 0;
  GdiId previous = d->pen;
  d->pen = pen;
  return previous;
}

GdiId pdc_get_bitmap(GdiId dc) {
  PgdiDc* d = pgdi_dc(dc);
  if (!d) return 0;
  return d->is_screen ? pgdi_screen_bitmap() : d->bitmap;
}

GdiId pdc_get_brush(GdiId dc) {
  PgdiDc* d = pgdi_dc(dc);
  return d ? d->brush : 0;
}

GdiId pdc_get_pen(GdiId dc) {
  PgdiDc* d = pgdi_dc(dc);
  return d ? d->pen : 0;
}

GdiId pdc_get_palette(GdiId dc) {
  PgdiDc* d = pgdi_dc(dc);
  if (!d) return 0;
  // A palette field of 0 means that none was selected, and the stock palette stands in for it.
  return d->palette ? d->palette : pgdi_stock(PgdiStock::kDefaultPalette);
}

ColorRef pdc_set_text_color(GdiId dc, ColorRef color) {
  PgdiDc* d = pgdi_dc(dc);
  // Zero could not signal failure here, because it is a real colour, black.
  if (!d) return PGDI_INVALID_COLOR;
  ColorRef previous = d->text_color;
  d->text_color = color;
  return previous;
}

ColorRef pdc_set_bk_color(GdiId dc, ColorRef color) {
  PgdiDc* d = pgdi_dc(dc);
  if (!d) return PGDI_INVALID_COLOR;
  ColorRef previous = d->bk_color;
  d->bk_color = color;
  return previous;
}

ColorRef pdc_get_text_color(GdiId dc) {
  PgdiDc* d = pgdi_dc(dc);
  return d ? d->text_color : PGDI_INVALID_COLOR;
}

ColorRef pdc_get_bk_color(GdiId dc) {
  PgdiDc* d = pgdi_dc(dc);
  return d ? d->bk_color : PGDI_INVALID_COLOR;
}

int32_t pdc_set_bk_mode(GdiId dc, int32_t mode) {
  PgdiDc* d = pgdi_dc(dc);
  // The accepted modes start at 1, which leaves 0 free to report an unknown device context or
  // mode.
  if (!d || (mode != PDC_TRANSPARENT && mode != PDC_OPAQUE)) return 0;
  int32_t previous = d->bk_mode;
  d->bk_mode = mode;
  return previous;
}

int32_t pdc_set_stretch_mode(GdiId dc, int32_t mode) {
  PgdiDc* d = pgdi_dc(dc);
  // The range test relies on the four stretch modes being consecutive, from 1 to 4; pdc_set_mix
  // does the same with 1 to 16.
  if (!d || mode < PDC_BLACKONWHITE || mode > PDC_HALFTONE) return 0;
  int32_t previous = d->stretch_mode;
  d->stretch_mode = mode;
  return previous;
}

int32_t pdc_get_stretch_mode(GdiId dc) {
  PgdiDc* d = pgdi_dc(dc);
  return d ? d->stretch_mode : 0;
}

PPoint pdc_set_brush_org(GdiId dc, int32_t x, int32_t y) {
  PgdiDc* d = pgdi_dc(dc);
  if (!d) return {0, 0};
  PPoint previous = d->brush_org;
  d->brush_org = {x, y};
  return previous;
}

int32_t pdc_set_mix(GdiId dc, int32_t mix) {
  PgdiDc* d = pgdi_dc(dc);
  if (!d || mix < PDC_R2_BLACK || mix > PDC_R2_WHITE) return 0;
  int32_t previous = d->mix;
  d->mix = mix;
  return previous;
}

int32_t pdc_get_mix(GdiId dc) {
  PgdiDc* d = pgdi_dc(dc);
  return d ? d->mix : 0;
}

int32_t pdc_set_poly_fill_mode(GdiId dc, int32_t mode) {
  PgdiDc* d = pgdi_dc(dc);
  if (!d || (mode != PDC_ALTERNATE && mode != PDC_WINDING)) return 0;
  int32_t previous = d->poly_fill_mode;
  d->poly_fill_mode = mode;
  return previous;
}

int32_t pdc_get_poly_fill_mode(GdiId dc) {
  PgdiDc* d = pgdi_dc(dc);
  return d ? d->poly_fill_mode : 0;
}

int32_t pdc_set_map_mode(GdiId dc, int32_t mode) {
  PgdiDc* d = pgdi_dc(dc);
  if (!d || (mode != PDC_MM_TEXT && mode != PDC_MM_ISOTROPIC && mode != PDC_MM_ANISOTROPIC)) return 0;
  int32_t previous = d->map_mode;
  d->map_mode = mode;
  // Going back to text mode forgets the extents, so a later switch to a scaled mode starts at 1 to
  // 1. Switching between the isotropic and anisotropic modes keeps them.
  if (mode == PDC_MM_TEXT) {
    d->window_ext = {1, 1};
    d->viewport_ext = {1, 1};
  }
  return previous;
}

int32_t pdc_get_map_mode(GdiId dc) {
  PgdiDc* d = pgdi_dc(dc);
  return d ? d->map_mode : 0;
}

// Writes a setter and a getter for one point field. With extent true the setter changes nothing
// outside the scaled modes, or when either value is 0, since each extent serves as a divisor in
// one mapping direction. A refused call answers the current value, just as a successful one does,
// so the caller has to read the field back to tell them apart.
#define PDC_POINT_ACCESSORS(field, set_name, get_name, extent)          \
  PPoint set_name(GdiId dc, int32_t x, int32_t y) {                     \
    PgdiDc* d = pgdi_dc(dc);                                            \
    if (!d) return {0, 0};                                              \
    PPoint previous = d->field;                                         \
    if (extent && (!uses_extents(*d) || x == 0 || y == 0)) return previous; \
    d->field = {x, y};                                                  \
    return previous;                                                    \
  }                                                                     \
  PPoint get_name(GdiId dc) {                                           \
    PgdiDc* d = pgdi_dc(dc);                                            \
    return d ? d->field : PPoint{0, 0};                                 \
  }

// These fields are stored exactly as given. The viewport origin is written out separately below
// because it has to be shifted by device_origin.
PDC_POINT_ACCESSORS(window_org, pdc_set_window_org, pdc_get_window_org, false)
PDC_POINT_ACCESSORS(window_ext, pdc_set_window_ext, pdc_get_window_ext, true)
PDC_POINT_ACCESSORS(viewport_ext, pdc_set_viewport_ext, pdc_get_viewport_ext, true)
#undef PDC_POINT_ACCESSORS

PPoint pdc_set_viewport_org(GdiId dc, int32_t x, int32_t y) {
  PgdiDc* d = pgdi_dc(dc);
  if (!d) return {0, 0};
  // Read through the getter, which takes the device origin off again. For a window at (100, 50),
  // setting (10, 0) stores (110, 50), and the next call answers (10, 0) as the previous origin.
  PPoint previous = pdc_get_viewport_org(dc);
  d->viewport_org = {saturate(static_cast<int64_t>(x) + d->device_origin.x),
                     saturate(static_cast<int64_t>(y) + d->device_origin.y)};
  return previous;
}

PPoint pdc_get_viewport_org(GdiId dc) {
  PgdiDc* d = pgdi_dc(dc);
  if (!d) return {0, 0};
  return {saturate(static_cast<int64_t>(d->viewport_org.x) - d->device_origin.x),
          saturate(static_cast<int64_t>(d->viewport_org.y) - d->device_origin.y)};
}

PPoint pdc_offset_window_org(GdiId dc, int32_t dx, int32_t dy) {
  PgdiDc* d = pgdi_dc(dc);
  if (!d) return {0, 0};
  PPoint previous = d->window_org;
  // The sum is taken in 64 bits and held at the i32 limits, so repeated offsets stop at the edge
  // instead of wrapping.
  d->window_org = {saturate(static_cast<int64_t>(previous.x) + dx), saturate(static_cast<int64_t>(previous.y) + dy)};
  return previous;
}

void pdc_lp_to_dp(GdiId dc, PPoint* points, int32_t count) {
  PgdiDc* d = pgdi_dc(dc);
  if (!d || !points) return;
  // The points are replaced in place, and a count of zero or less changes nothing.
  for (int32_t i = 0; i < count; ++i) points[i] = pdc_to_device(*d, points[i]);
}

void pdc_dp_to_lp(GdiId dc, PPoint* points, int32_t count) {
  PgdiDc* d = pgdi_dc(dc);
  if (!d || !points) return;
  for (int32_t i = 0; i < count; ++i) points[i] = to_logical(*d, points[i]);
}

PRect pdc_rect_to_device(const PgdiDc& dc, const PRect& logical) {
  // Two opposite corners are enough, as the mapping only scales and moves. They are sorted
  // afterwards because extents of opposite sign mirror the axis: at scale -1, edges 10 and 20
  // become -10 and -20, and the result runs from -20 to -10.
  PPoint a = pdc_to_device(dc, {logical.left, logical.top});
  PPoint b = pdc_to_device(dc, {logical.right, logical.bottom});
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

namespace {

// Selects a clip of rectangles in the regions' form.
int32_t pdc_set_clip(PgdiDc* d, const std::vector<PRect>& rects) {
  // Set even if no rectangle survives: an empty clip with this flag blocks all drawing, while a
  // cleared flag means no clip at all.
  d->has_clip = true;
  d->clip.clear();
  for (const PRect& rect : rects) {
    // Callers count from the window's corner, but the clip is stored in surface coordinates like
    // the system clip it is cut with below.
    PRect moved = offset_rect(rect, d->device_origin);
    if (!prgn_rect_empty(moved)) d->clip.push_back(moved);
  }
  if (d->has_system_clip) d->clip = prgn_intersect_lists(d->clip, d->system_clip);
  return prgn_kind_of(d->clip);
}

}  // namespace

int32_t pdc_select_clip_region(GdiId dc, GdiId region) {
  PgdiDc* d = pgdi_dc(dc);
  if (!d) return PRGN_ERROR;
  if (region == 0) {
    d->has_clip = false;
    d->clip.clear();
    // Without a selected clip, the window's visible part still limits drawing, so its kind is the
    // answer.
    return d->has_system_clip ? prgn_kind_of(d->system_clip) : PRGN_SIMPLE;
  }
  const PgdiRegion* r = pgdi_region(region);
  if (!r) return PRGN_ERROR;
  return pdc_set_clip(d, r->rects);
}

int32_t pdc_select_clip_rects(GdiId dc, std::span<const PRect> rects) {
  PgdiDc* d = pgdi_dc(dc);
  if (!d) return PRGN_ERROR;
  // The list may overlap, so it is merged first; pdc_set_clip expects rectangles already in the
  // form that regions hold.
  return pdc_set_clip(d, prgn_union_of(rects));
}

GdiId pdc_get_clip_region(GdiId dc) {
  PgdiDc* d = pgdi_dc(dc);
  if (!d || !d->has_clip) return 0;
  std::vector<PRect> rects;
  // Takes off the device origin that pdc_set_clip added, so that selecting the new region again
  // puts the clip back in the same place.
  for (const PRect& rect : d->clip) rects.push_back(offset_rect(rect, {-d->device_origin.x, -d->device_origin.y}));
  return prgn_create_from_rects(rects);
}

int32_t pdc_intersect_clip_rect(GdiId dc, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  PgdiDc* d = pgdi_dc(dc);
  PgdiBitmap* surface = pdc_surface(dc);
  if (!d || !surface) return PRGN_ERROR;
  // Unlike the select functions, this one takes logical coordinates, so the rectangle goes through
  // the mapping, which already includes the device origin.
  PRect device = pdc_rect_to_device(*d, {left, top, right, bottom});
  // With no clip selected the cut starts from the whole surface. The system clip need not be
  // applied here, because pdc_visible_rects applies it whenever drawing asks.
  std::vector<PRect> current =
      d->has_clip ? d->clip : std::vector<PRect>{PRect{0, 0, surface->width, surface->height}};
  d->clip = prgn_intersect_lists(current, {device});
  d->has_clip = true;
  return prgn_kind_of(d->clip);
}

std::vector<PRect> pdc_visible_rects(const PgdiDc& dc, const PgdiBitmap& surface) {
  PRect bounds{0, 0, surface.width, surface.height};
  // A system clip is excluded because it can split the one rectangle into several.
  if (dc.has_clip && dc.clip.size() == 1 && !dc.has_system_clip) {
    // The common clip of one rectangle: its part on the surface is the
    // whole answer.
    PRect part;
    // No overlap gives an empty list, not a list with an empty rectangle, so callers can loop over
    // the result without a test.
    if (!prgn_intersect(dc.clip[0], bounds, &part)) return {};
    return {part};
  }
  std::vector<PRect> visible = dc.has_clip ? prgn_intersect_lists(dc.clip, {bounds}) : std::vector<PRect>{bounds};
  if (dc.has_system_clip) visible = prgn_intersect_lists(visible, dc.system_clip);
  return visible;
}

int32_t pdc_get_clip_box(GdiId dc, PRect* box) {
  PgdiDc* d = pgdi_dc(dc);
  PgdiBitmap* surface = pdc_surface(dc);
  if (!d || !surface) return PRGN_ERROR;
  std::vector<PRect> rects = pdc_visible_rects(*d, *surface);
  PRect b{0, 0, 0, 0};
  for (size_t i = 0; i < rects.size(); ++i) {
    const PRect& x = rects[i];
    // The first rectangle replaces the zero box; joining it instead would stretch every box to (0,
    // 0). Rectangles (10, 10, 20, 20) and (30, 5, 40, 15) give (10, 5, 40, 20).
    b = i == 0 ? x
               : PRect{std::min(b.left, x.left), std::min(b.top, x.top), std::max(b.right, x.right),
                       std::max(b.bottom, x.bottom)};
  }
  if (box) {
    // The corners are sorted after mapping, since a mirrored axis exchanges them. When nothing is
    // visible, the device box (0, 0, 0, 0) is mapped, so the answer is empty but not necessarily
    // at logical zero.
    PPoint a = to_logical(*d, {b.left, b.top});
    PPoint c = to_logical(*d, {b.right, b.bottom});
    *box = {std::min(a.x, c.x), std::min(a.y, c.y), std::max(a.x, c.x), std::max(a.y, c.y)};
  }
  return prgn_kind_of(rects);
}

bool pdc_rect_visible(GdiId dc, const PRect& logical) {
  PgdiDc* d = pgdi_dc(dc);
  PgdiBitmap* surface = pdc_surface(dc);
  if (!d || !surface) return false;
  PRect device = pdc_rect_to_device(*d, logical);
  for (const PRect& r : pdc_visible_rects(*d, *surface)) {
    // One overlap settles the question, and the overlap itself is not needed, so no result
    // rectangle is passed.
    if (prgn_intersect(r, device, nullptr)) return true;
  }
  return false;
}

PdcCaps pdc_get_caps(GdiId dc) {
  PdcCaps caps{};
  PgdiDc* d = pgdi_dc(dc);
  PgdiBitmap* surface = pdc_surface(dc);
  // An unknown device context answers a structure of zeros.
  if (!d || !surface) return caps;
  caps.width = surface->width;
  caps.height = surface->height;
  caps.planes = 1;
  // A memory device context reports the screen's format, the device it is
  // compatible with, whatever bitmap is selected.
  int32_t depth = pgdi_screen_depth();
  caps.bits_per_pixel = depth;
  caps.palette_device = depth == 8;
  caps.palette_size = depth == 8 ? 256 : 0;
  caps.reserved_colors = depth == 8 ? 20 : 0;
  // On a palette screen this is the 20 reserved colours and not the palette size of 256; depths
  // other than 8, 4 and 1 answer -1.
  caps.num_colors = depth == 8 ? 20 : (depth == 4 ? 16 : (depth == 1 ? 2 : -1));
  return caps;
}
