// Pictures of several windows put side by side into one sheet, for golden
// images of a family of dialogs.
#pragma once

#include <algorithm>
#include <vector>

#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pdc.h"
#include "platform/pgdi.h"

namespace sheettest {

// The pictures side by side from the left on white, as a new 32-bit
// bitmap; the pictures are deleted.
inline GdiId side_by_side(const std::vector<GdiId>& pictures) {
  int32_t width = 0, height = 0;
  for (GdiId picture : pictures) {
    const PgdiBitmap* bitmap = pgdi_bitmap(picture);
    width += bitmap->width;
    height = std::max(height, bitmap->height);
  }
  const GdiId sheet = pbmp_create(width, height, 32);
  const GdiId to = pdc_create_memory(0);
  const GdiId from = pdc_create_memory(0);
  const GdiId old_to = pdc_select_bitmap(to, sheet);
  pblt_patblt(to, 0, 0, width, height, PBLT_WHITENESS);
  int32_t x = 0;
  for (GdiId picture : pictures) {
    const PgdiBitmap* bitmap = pgdi_bitmap(picture);
    const GdiId old_from = pdc_select_bitmap(from, picture);
    pblt_bitblt(to, x, 0, bitmap->width, bitmap->height, from, 0, 0, PBLT_SRCCOPY);
    pdc_select_bitmap(from, old_from);
    x += bitmap->width;
    pgdi_delete_object(picture);
  }
  pdc_select_bitmap(to, old_to);
  pdc_delete(to);
  pdc_delete(from);
  return sheet;
}

}  // namespace sheettest
