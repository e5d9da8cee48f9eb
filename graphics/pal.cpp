// Palette queries over the device layer.
#include "graphics/pal.h"

#include <vector>

#include "platform/pdc.h"
#include "platform/ppal.h"

// Answers each palette question from the device layer at the time of the call and keeps no state.
// Screen queries take a screen device context, read its capabilities and delete it at once. The
// nearest-colour search builds a palette of its own, lets the device layer match against it and
// deletes it before returning.
int32_t pal_get_color_depth() {
  GdiId dc = pdc_get_screen();
  PdcCaps caps = pdc_get_caps(dc);
  pdc_delete(dc);
  return caps.planes * caps.bits_per_pixel;
}

int32_t pal_get_entry_count(GdiId palette) { return ppal_entry_count(palette); }

PaletteCopy palette_copy(GdiId palette) {
  int32_t count = ppal_entry_count(palette);
  // The layout's count field has 16 bits, so 65535 entries is the most a copy can describe.
  if (count <= 0 || count > 0xFFFF) return 0;
  std::vector<PgdiPaletteEntry> entries(static_cast<size_t>(count));
  ppal_get_entries(palette, 0, count, entries.data());
  MemHandle block = pmem_alloc(4 + 4 * static_cast<size_t>(count), PMEM_MOVABLE);
  if (!block) return 0;
  PmemLock lock(block);
  uint8_t* p = lock.data();
  p[0] = PAL_VERSION & 0xFF;
  p[1] = PAL_VERSION >> 8;
  // Low byte first: 256 entries give the bytes 0x00 and 0x01.
  p[2] = static_cast<uint8_t>(count);
  p[3] = static_cast<uint8_t>(count >> 8);
  for (size_t i = 0; i < entries.size(); ++i) {
    p[4 + 4 * i] = entries[i].red;
    p[5 + 4 * i] = entries[i].green;
    p[6 + 4 * i] = entries[i].blue;
    p[7 + 4 * i] = entries[i].flags;
  }
  return block;
}

ColorRef pal_get_entry_color(GdiId palette, int32_t index) {
  PgdiPaletteEntry e{};
  if (ppal_get_entries(palette, index, 1, &e) != 1) return 0;
  return pgdi_rgb(e.red, e.green, e.blue);
}

int32_t pal_nearest_system_index(ColorRef color) {
  std::vector<PgdiPaletteEntry> entries;
  GdiId dc = pdc_get_screen();
  PdcCaps caps = pdc_get_caps(dc);
  pdc_delete(dc);
  if (caps.palette_device) {
    entries.resize(static_cast<size_t>(caps.palette_size));
    // After a short read the remaining entries would still be black and could win the match.
    if (ppal_get_system_entries(0, caps.palette_size, entries.data()) != caps.palette_size) return -1;
  } else if (caps.bits_per_pixel * caps.planes == 4) {
    for (ColorRef c : PGDI_FIXED_COLORS) {
      entries.push_back({static_cast<uint8_t>(pgdi_red(c)), static_cast<uint8_t>(pgdi_green(c)),
                         static_cast<uint8_t>(pgdi_blue(c)), 0});
    }
  } else {
    return -1;
  }
  GdiId palette = ppal_create(entries);
  if (!palette) return -1;
  int32_t index = ppal_nearest_index(palette, color);
  pgdi_delete_object(palette);
  return index;
}
