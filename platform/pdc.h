// Device contexts: the drawing state over a surface (the screen or a memory
// bitmap): selected bitmap, brush, pen and palette, text and background
// colours, stretch mode, binary mix, polygon fill mode, current position,
// mapping of logical to device coordinates and the clip region.
//
// Invariants: a memory device context always has a bitmap selected (the
// stock 1 x 1 monochrome one at first), and a bitmap is selected into at most
// one device context. Screen device contexts draw on the virtual screen's
// surface. Coordinates given to drawing calls are logical; the clip region is
// kept in device coordinates.
#pragma once

#include <cstdint>
#include <span>

#include "platform/pgdi.h"

// Mapping modes, with their Windows values.
constexpr int32_t PDC_MM_TEXT = 1;
constexpr int32_t PDC_MM_ISOTROPIC = 7;
constexpr int32_t PDC_MM_ANISOTROPIC = 8;

// Stretch modes, with their Windows values.
constexpr int32_t PDC_BLACKONWHITE = 1;  // shrinking keeps black: AND of the pixels
constexpr int32_t PDC_WHITEONBLACK = 2;  // shrinking keeps white: OR of the pixels
constexpr int32_t PDC_COLORONCOLOR = 3;  // shrinking drops pixels
constexpr int32_t PDC_HALFTONE = 4;      // shrinking averages colours

// Background modes.
constexpr int32_t PDC_TRANSPARENT = 1;
constexpr int32_t PDC_OPAQUE = 2;

// Binary mixes of pens and brushes with the pixels below, with their Windows
// values: code - 1 is the truth table, bit (P << 1 | D) giving the result for
// pen (or brush) bit P and destination bit D.
constexpr int32_t PDC_R2_BLACK = 1;        // 0
constexpr int32_t PDC_R2_NOTMERGEPEN = 2;  // ~(P | D)
constexpr int32_t PDC_R2_MASKNOTPEN = 3;   // ~P & D
constexpr int32_t PDC_R2_NOTCOPYPEN = 4;   // ~P
constexpr int32_t PDC_R2_MASKPENNOT = 5;   // P & ~D
constexpr int32_t PDC_R2_NOT = 6;          // ~D
constexpr int32_t PDC_R2_XORPEN = 7;       // P ^ D
constexpr int32_t PDC_R2_NOTMASKPEN = 8;   // ~(P & D)
constexpr int32_t PDC_R2_MASKPEN = 9;      // P & D
constexpr int32_t PDC_R2_NOTXORPEN = 10;   // ~(P ^ D)
constexpr int32_t PDC_R2_NOP = 11;         // D
constexpr int32_t PDC_R2_MERGENOTPEN = 12; // ~P | D
constexpr int32_t PDC_R2_COPYPEN = 13;     // P
constexpr int32_t PDC_R2_MERGEPENNOT = 14; // P | ~D
constexpr int32_t PDC_R2_MERGEPEN = 15;    // P | D
constexpr int32_t PDC_R2_WHITE = 16;       // all ones

// Polygon fill modes, with their Windows values.
constexpr int32_t PDC_ALTERNATE = 1;  // inside where a ray crosses the outline an odd number of times
constexpr int32_t PDC_WINDING = 2;    // inside where the outline winds round a non-zero number of times

// A new memory device context compatible with the device context (0: the
// screen), with the stock 1 x 1 monochrome bitmap selected. Every new device
// context starts with the white stock brush, the black stock pen and the
// copy mix.
GdiId pdc_create_memory(GdiId compatible);
// A new device context over the whole screen surface.
GdiId pdc_get_screen();
// A new device context over the screen surface for a window (pwin makes
// these): device (0, 0) lies at origin on the surface, and drawing touches
// only the visible rectangles (surface coordinates, disjoint).
GdiId pdc_create_for_window(PPoint origin, const std::vector<PRect>& visible);
// Deletes a device context; what was selected into it is free again.
bool pdc_delete(GdiId dc);
// The surface the device context draws on.
PgdiBitmap* pdc_surface(GdiId dc);

// Selection answers the previous object, 0 on failure. A bitmap can be
// selected only into a memory device context and only when no other device
// context holds it.
GdiId pdc_select_bitmap(GdiId dc, GdiId bitmap);
GdiId pdc_select_brush(GdiId dc, GdiId brush);
GdiId pdc_select_pen(GdiId dc, GdiId pen);
GdiId pdc_get_bitmap(GdiId dc);
GdiId pdc_get_brush(GdiId dc);
GdiId pdc_get_pen(GdiId dc);
GdiId pdc_get_palette(GdiId dc);

ColorRef pdc_set_text_color(GdiId dc, ColorRef color);  // previous, or invalid
ColorRef pdc_set_bk_color(GdiId dc, ColorRef color);
ColorRef pdc_get_text_color(GdiId dc);
ColorRef pdc_get_bk_color(GdiId dc);
int32_t pdc_set_bk_mode(GdiId dc, int32_t mode);        // previous, 0 on failure
int32_t pdc_set_stretch_mode(GdiId dc, int32_t mode);   // previous, 0 on failure
int32_t pdc_get_stretch_mode(GdiId dc);
PPoint pdc_set_brush_org(GdiId dc, int32_t x, int32_t y);  // previous
int32_t pdc_set_mix(GdiId dc, int32_t mix);                // previous, 0 on failure
int32_t pdc_get_mix(GdiId dc);                             // 0 for an unknown dc
int32_t pdc_set_poly_fill_mode(GdiId dc, int32_t mode);    // previous, 0 on failure
int32_t pdc_get_poly_fill_mode(GdiId dc);

// Coordinates: device = (logical - window origin) * viewport extent /
// window extent + viewport origin; the extents count only in the isotropic
// and anisotropic modes.
int32_t pdc_set_map_mode(GdiId dc, int32_t mode);  // previous, 0 on failure
int32_t pdc_get_map_mode(GdiId dc);
PPoint pdc_set_window_org(GdiId dc, int32_t x, int32_t y);  // previous
PPoint pdc_get_window_org(GdiId dc);
PPoint pdc_offset_window_org(GdiId dc, int32_t dx, int32_t dy);  // previous
PPoint pdc_set_window_ext(GdiId dc, int32_t x, int32_t y);
PPoint pdc_get_window_ext(GdiId dc);
PPoint pdc_set_viewport_org(GdiId dc, int32_t x, int32_t y);
PPoint pdc_get_viewport_org(GdiId dc);
PPoint pdc_set_viewport_ext(GdiId dc, int32_t x, int32_t y);
PPoint pdc_get_viewport_ext(GdiId dc);
// Device coordinates here are those of the surface, which for a window's
// device context are screen coordinates (the drawing modules work in them).
void pdc_lp_to_dp(GdiId dc, PPoint* points, int32_t count);
void pdc_dp_to_lp(GdiId dc, PPoint* points, int32_t count);
// A logical rectangle in device coordinates, normalised.
PRect pdc_rect_to_device(const PgdiDc& dc, const PRect& logical);

// Clip region (device coordinates). Selecting copies the region; 0 removes
// the clipping. A window's device context never draws outside the part of
// the window that shows, whatever region is selected. Answers the kind of the new clip region (PRGN_*).
int32_t pdc_select_clip_region(GdiId dc, GdiId region);
// The same for the union of a list of rectangles, with no region made.
int32_t pdc_select_clip_rects(GdiId dc, std::span<const PRect> rects);
int32_t pdc_intersect_clip_rect(GdiId dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
// A new region holding the selected clip region (device coordinates), so
// that it can be selected again later; 0 when none is selected.
GdiId pdc_get_clip_region(GdiId dc);
// The bounding box of what can be drawn, in logical coordinates.
int32_t pdc_get_clip_box(GdiId dc, PRect* box);
// Whether any part of the logical rectangle can be drawn.
bool pdc_rect_visible(GdiId dc, const PRect& logical);
// The device rectangles that drawing may touch: the clip region cut to the
// surface, or the whole surface.
std::vector<PRect> pdc_visible_rects(const PgdiDc& dc, const PgdiBitmap& surface);

struct PdcCaps {
  int32_t width;
  int32_t height;
  int32_t bits_per_pixel;
  int32_t planes;
  bool palette_device;
  int32_t palette_size;     // 0 without palette
  int32_t reserved_colors;  // static colours of the palette device
  int32_t num_colors;
};
PdcCaps pdc_get_caps(GdiId dc);
