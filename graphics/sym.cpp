// Resource bitmaps: the pictures of resources/ made into device bitmaps.
#include "graphics/sym.h"

#include <cstring>

#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pdc.h"
#include "platform/pres.h"

namespace {

// Builds device bitmaps from pictures stored as rows of characters, and blits them to a dc. A draw
// picks a resource number for the dc's depth, makes a fresh bitmap from it, selects that into a
// temporary memory dc for the blit, then deletes both. Nothing is kept between calls, so each draw
// pays for the build again.
const ResPicture* picture_of(int32_t number) {
  // Resource numbers are 16 bits wide: without this check the cast would wrap, and 65541 would
  // find picture 5.
  if (number <= 0 || number > 0xFFFF) return nullptr;
  return pres_find_picture(RES_TYPE_BITMAP, static_cast<uint16_t>(number));
}

// The first row sets the width for the whole picture; a shorter row later on ends at its
// terminator and leaves its remaining pixels unset.
int32_t picture_width(const ResPicture& p) { return p.rows.size() ? static_cast<int32_t>(std::strlen(*p.rows.begin())) : 0; }

GdiId sym_make_bitmap(GdiId dc, int32_t number, bool mono) {
  const ResPicture* p = picture_of(number);
  if (!p) return 0;
  int32_t width = picture_width(*p);
  int32_t height = static_cast<int32_t>(p->rows.size());
  if (width <= 0 || height <= 0) return 0;
  if (mono) {
    GdiId bitmap = pbmp_create(width, height, 1);
    if (!bitmap) return 0;
    int32_t y = 0;
    for (const char* row : p->rows) {
      for (int32_t x = 0; x < width && row[x]; ++x) {
        // Black becomes bit 0 and every other colour bit 1, so a blit to a colour dc paints them
        // in its text and background colours.
        pbmp_set_raw(bitmap, x, y, pres_picture_color(row[x]) == 0 ? 0u : 1u);
      }
      ++y;
    }
    return bitmap;
  }
  GdiId bitmap = dc ? pbmp_create_compatible(dc, width, height) : pbmp_create(width, height, 32);
  if (!bitmap) return 0;
  GdiId memory = pdc_create_memory(dc);
  GdiId old = pdc_select_bitmap(memory, bitmap);
  int32_t y = 0;
  for (const char* row : p->rows) {
    for (int32_t x = 0; x < width && row[x]; ++x) pblt_set_pixel(memory, x, y, pres_picture_color(row[x]));
    ++y;
  }
  // The bitmap must leave this memory dc before it is returned, since with_source selects it into
  // another.
  pdc_select_bitmap(memory, old);
  pdc_delete(memory);
  return bitmap;
}

// Draws with a bitmap selected into a memory dc beside the target.
template <typename Draw>
void with_source(GdiId dc, GdiId bitmap, Draw draw) {
  GdiId memory = pdc_create_memory(dc);
  GdiId old = pdc_select_bitmap(memory, bitmap);
  draw(memory);
  pdc_select_bitmap(memory, old);
  pdc_delete(memory);
}

}  // namespace

uint32_t sym_rop(int32_t raster) {
  switch (raster) {
    case 0: return PBLT_SRCAND;
    case 1: return PBLT_MERGEPAINT;
    case 2: return 0x00990066;  // NOT (source XOR destination)
    default: return PBLT_SRCCOPY;
  }
}

int32_t sym_variant(GdiId dc, int32_t number) {
  // A memory dc draws in the format of the bitmap it holds.
  const PgdiBitmap* surface = dc ? pdc_surface(dc) : nullptr;
  int32_t bits = surface ? surface->bits : (dc ? pdc_get_caps(dc).bits_per_pixel : 32);
  // Number 51 on a 24-bit surface tries 2051, 1051, then 51; on a 4-bit one it starts at 1051, on
  // a 1-bit one at 51.
  if (bits >= 8 && picture_of(number + 2000)) return number + 2000;
  if (bits > 3 && picture_of(number + 1000)) return number + 1000;
  return picture_of(number) ? number : 0;
}

GdiId sym_load_bitmap(GdiId dc, int32_t number) {
  int32_t variant = sym_variant(dc, number);
  // Only the base number is made one-bit; the deeper variants keep their own colours.
  return variant ? sym_make_bitmap(dc, variant, variant == number) : 0;
}

GdiId sym_load_bitmap_as_ddb(int32_t number, int32_t, int32_t, GdiId) {
  for (int32_t variant : {number + 2000, number + 1000, number}) {
    if (picture_of(variant)) return sym_make_bitmap(0, variant, variant == number);
  }
  return 0;
}

GdiId sym_load_picture(int32_t number) { return sym_make_bitmap(0, number, false); }

void sym_get_bitmap_size(GdiId dc, int32_t number, int32_t* width, int32_t* height) {
  const ResPicture* p = picture_of(sym_variant(dc, number));
  if (width) *width = p ? picture_width(*p) : 0;
  if (height) *height = p ? static_cast<int32_t>(p->rows.size()) : 0;
}

void sym_draw_bitmap(GdiId dc, int32_t number, int32_t x, int32_t y, int32_t raster) {
  GdiId bitmap = sym_load_bitmap(dc, number);
  if (!bitmap) return;
  int32_t width = 0, height = 0;
  // Asked with the same dc and number as the load, so the size belongs to the variant that was
  // loaded.
  sym_get_bitmap_size(dc, number, &width, &height);
  with_source(dc, bitmap, [&](GdiId source) { pblt_bitblt(dc, x, y, width, height, source, 0, 0, sym_rop(raster)); });
  pgdi_delete_object(bitmap);
}

void sym_stretch_bitmap(GdiId dc, int32_t number, const Rect& d, const Rect& s, int32_t raster) {
  GdiId bitmap = sym_load_bitmap(dc, number);
  if (!bitmap) return;
  with_source(dc, bitmap, [&](GdiId source) {
    pblt_stretchblt(dc, d.left, d.top, d.right - d.left, d.bottom - d.top, source, s.left, s.top, s.right - s.left,
                    s.bottom - s.top, sym_rop(raster));
  });
  pgdi_delete_object(bitmap);
}

void sym_draw_bitmap_masked(GdiId dc, int32_t number, int32_t x, int32_t y, int32_t raster) {
  // The raster code counts only when there is no mask; with one, the three fixed blits below
  // decide the result.
  GdiId mask = picture_of(number + SYM_MASK_OFFSET) ? sym_make_bitmap(dc, number + SYM_MASK_OFFSET, true) : 0;
  if (!mask) {
    sym_draw_bitmap(dc, number, x, y, raster);
    return;
  }
  GdiId bitmap = sym_load_bitmap(dc, number);
  if (bitmap) {
    int32_t width = 0, height = 0;
    sym_get_bitmap_size(dc, number, &width, &height);
    // Picture XOR, mask AND, picture XOR: the picture where the mask is
    // black, the destination untouched where it is white.
    ColorRef text = pdc_set_text_color(dc, 0x000000);
    // Black and white make the one-bit mask expand to all-zero and all-one pixels, as the AND
    // needs.
    ColorRef back = pdc_set_bk_color(dc, 0xFFFFFF);
    // For destination D and picture P, the first pass leaves D^P. The mask turns that to 0 where
    // black and keeps it where white, so the last XOR gives P or D^P^P = D.
    with_source(dc, bitmap, [&](GdiId s) { pblt_bitblt(dc, x, y, width, height, s, 0, 0, PBLT_SRCINVERT); });
    with_source(dc, mask, [&](GdiId s) { pblt_bitblt(dc, x, y, width, height, s, 0, 0, PBLT_SRCAND); });
    with_source(dc, bitmap, [&](GdiId s) { pblt_bitblt(dc, x, y, width, height, s, 0, 0, PBLT_SRCINVERT); });
    pdc_set_text_color(dc, text);
    pdc_set_bk_color(dc, back);
    pgdi_delete_object(bitmap);
  }
  // Reached even when the picture failed to load, so the mask is freed either way.
  pgdi_delete_object(mask);
}

// Unlike the unstretched version, this passes the raster code on to the picture's blit after the
// mask pass. With code 0, the picture is ANDed onto the whitened area and appears there unchanged.
void sym_stretch_bitmap_masked(GdiId dc, int32_t number, const Rect& d, const Rect& s, int32_t raster) {
  GdiId mask = picture_of(number + SYM_MASK_OFFSET) ? sym_make_bitmap(dc, number + SYM_MASK_OFFSET, true) : 0;
  if (mask) {
    // The mask inverted and ORed: the picture's area turns white first.
    with_source(dc, mask, [&](GdiId source) {
      pblt_stretchblt(dc, d.left, d.top, d.right - d.left, d.bottom - d.top, source, s.left, s.top, s.right - s.left,
                      s.bottom - s.top, PBLT_MERGEPAINT);
    });
    pgdi_delete_object(mask);
  }
  sym_stretch_bitmap(dc, number, d, s, raster);
}

void sym_draw(GdiId dc, int32_t symbol, ColorRef color, int32_t x, int32_t y) {
  int32_t width = 0, height = 0;
  sym_get_bitmap_size(dc, symbol, &width, &height);
  if (width <= 0 || height <= 0) return;
  const ColorRef text = pdc_set_text_color(dc, color);
  const ColorRef back = pdc_set_bk_color(dc, 0xFFFFFF);
  // Halves round down: a 15-pixel-wide symbol centred on x = 100 starts at 93.
  sym_draw_bitmap(dc, symbol, x - width / 2, y - height / 2, 3);
  pdc_set_text_color(dc, text);
  pdc_set_bk_color(dc, back);
}
