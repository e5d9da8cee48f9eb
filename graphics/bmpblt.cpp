// Bitmap blits through a temporary memory device context, which is always
// deleted again; the target's palette selection is restored on return.
#include "graphics/bmpblt.h"

#include "graphics/color.h"
#include "platform/pblt.h"
#include "platform/pdc.h"
#include "platform/ppal.h"

// Copies part of a bitmap to a device context by selecting it into a short-lived memory dc and
// blitting from there. If that dc or the selection fails, it returns 0 before the target is
// touched. The presentation variant goes the same way with the current palette.
int bmpblt_blit(GdiId dc, GdiId bitmap, const Rect& source, int32_t x, int32_t y, uint32_t rop, GdiId palette) {
  GdiId memory = pdc_create_memory(dc);
  if (!memory) return 0;
  GdiId previous_bitmap = pdc_select_bitmap(memory, bitmap);
  if (!previous_bitmap) {
    pdc_delete(memory);
    return 0;
  }
  GdiId previous_palette = 0;
  if (palette) {
    previous_palette = ppal_select(dc, palette, color_get_background_mode() != 0);
    ppal_realize(dc);
  }
  bool ok = pblt_bitblt(dc, x, y, source.right - source.left, source.bottom - source.top, memory, source.left,
                        source.top, rop);
  if (previous_palette) ppal_select(dc, previous_palette, false);
  // The bitmap is selected out before the dc is deleted, leaving it free for the caller.
  pdc_select_bitmap(memory, previous_bitmap);
  pdc_delete(memory);
  return ok ? 1 : 0;
}

int bmpblt_blit_presentation(GdiId dc, GdiId bitmap, const Rect& source, int32_t x, int32_t y, uint32_t rop) {
  return bmpblt_blit(dc, bitmap, source, x, y, rop, color_get_palette());
}
