// Palettes, the system palette and colour matching (see ppal.h for the
// rules). The system palette exists whatever the screen depth, so that its
// state is simple to reason about; only the 8-bit screen shows it.
#include "platform/ppal.h"

#include <algorithm>

#include "platform/pdc.h"

namespace {

// Keeps one shared table of 256 system colours and uses it to turn colours into pixel values and
// back. A palette is selected into a device context, then ppal_realize writes its colours into
// free system entries and stores in the palette a map from its own entries to those. The map
// carries the generation at which it was made, and mapped_index uses it only while that equals the
// current one, falling back to a nearest match. Code that changes a system colour or the set of
// reserved entries must therefore raise the generation.
struct SystemPalette {
  std::array<PgdiPaletteEntry, 256> entries{};
  uint32_t use = PPAL_SYSPAL_STATIC;
  uint32_t generation = 1;
  std::array<ColorRef, 21> sys_colors = PGDI_DEFAULT_SYS_COLORS;
};

// Writes only entries 0 to 9 and 246 to 255, from the two halves of the colour table; the entries
// between keep what they hold.
void put_static_colors(SystemPalette& p) {
  for (size_t i = 0; i < 10; ++i) {
    ColorRef lo = PGDI_STATIC_COLORS[i];
    ColorRef hi = PGDI_STATIC_COLORS[10 + i];
    p.entries[i] = {static_cast<uint8_t>(pgdi_red(lo)), static_cast<uint8_t>(pgdi_green(lo)),
                    static_cast<uint8_t>(pgdi_blue(lo)), 0};
    p.entries[246 + i] = {static_cast<uint8_t>(pgdi_red(hi)), static_cast<uint8_t>(pgdi_green(hi)),
                          static_cast<uint8_t>(pgdi_blue(hi)), 0};
  }
}

// Built on the first call with the static colours already in place. The reference is to the one
// shared state, so callers change it directly.
SystemPalette& sys() {
  static SystemPalette s = [] {
    SystemPalette p;
    put_static_colors(p);
    return p;
  }();
  return s;
}

ColorRef entry_color(const PgdiPaletteEntry& e) { return pgdi_rgb(e.red, e.green, e.blue); }

// The differences are signed, as either colour may be the larger. The greatest result is 3 * 255 *
// 255 = 195075, so a search starting from UINT32_MAX accepts the first candidate it looks at.
uint32_t distance(ColorRef a, ColorRef b) {
  int32_t dr = static_cast<int32_t>(pgdi_red(a)) - static_cast<int32_t>(pgdi_red(b));
  int32_t dg = static_cast<int32_t>(pgdi_green(a)) - static_cast<int32_t>(pgdi_green(b));
  int32_t db = static_cast<int32_t>(pgdi_blue(a)) - static_cast<int32_t>(pgdi_blue(b));
  return static_cast<uint32_t>(dr * dr + dg * dg + db * db);
}

// Depends on the current use: the static use leaves entries 10 to 245 (236 of them) free for
// palettes, the other leaves 1 to 254 (254 of them).
bool is_reserved(int32_t index) {
  if (sys().use == PPAL_SYSPAL_NOSTATIC) return index == 0 || index == 255;
  return index < 10 || index >= 246;
}

// Nearest system entry: over the reserved entries only, or over all.
uint8_t nearest_system(ColorRef color, bool reserved_only) {
  uint32_t best = UINT32_MAX;
  int32_t best_index = 0;
  for (int32_t i = 0; i < 256; ++i) {
    if (reserved_only && !is_reserved(i)) continue;
    uint32_t d = distance(entry_color(sys().entries[static_cast<size_t>(i)]), color & 0xFFFFFF);
    if (d < best) {
      best = d;
      best_index = i;
      if (d == 0) break;
    }
  }
  return static_cast<uint8_t>(best_index);
}

// Falls back to the default palette when the context's handle gives none. The result can still be
// null, so callers test it.
const PgdiPalette* dc_palette(const PgdiDc& dc) {
  const PgdiPalette* p = pgdi_palette(dc.palette);
  return p ? p : pgdi_palette(pgdi_stock(PgdiStock::kDefaultPalette));
}

// Answers -1 only for a palette without entries. The mask drops the flag byte, so a
// palette-relative colour is compared by its red, green and blue alone.
int32_t nearest_entry(const PgdiPalette& palette, ColorRef color) {
  uint32_t best = UINT32_MAX;
  int32_t best_index = -1;
  for (size_t i = 0; i < palette.entries.size(); ++i) {
    uint32_t d = distance(entry_color(palette.entries[i]), color & 0xFFFFFF);
    if (d < best) {
      best = d;
      best_index = static_cast<int32_t>(i);
      if (d == 0) break;
    }
  }
  return best_index;
}

// The palette must have at least one entry, since an index past the end is turned into 0 and then
// read.
uint8_t mapped_index(const PgdiPalette& palette, uint32_t entry) {
  if (entry >= palette.entries.size()) entry = 0;
  if (palette.mapping_generation == sys().generation && entry < palette.mapping.size()) {
    return palette.mapping[entry];
  }
  const PgdiPaletteEntry& e = palette.entries[entry];
  if (e.flags & PGDI_PC_EXPLICIT) return e.red;  // the entry names a system index
  return nearest_system(entry_color(e), false);
}

// The colour that a colour reference stands for on a device without palette.
ColorRef resolve_rgb(const PgdiDc& dc, ColorRef color) {
  // A top byte of 1 marks a palette index in the low 16 bits: 0x01000005 gives the colour of entry
  // 5, or of entry 0 when the palette has five entries or fewer.
  if ((color >> 24) == 0x01) {
    const PgdiPalette* p = dc_palette(dc);
    uint32_t index = color & 0xFFFF;
    if (!p || p->entries.empty()) return 0;
    if (index >= p->entries.size()) index = 0;
    return entry_color(p->entries[index]);
  }
  return color & 0xFFFFFF;
}

// Puts red in bits 16 to 23 and blue in the lowest byte: red 0x12, green 0x34, blue 0x56 become
// 0x123456.
uint32_t color_to_32(ColorRef c) { return (pgdi_red(c) << 16) | (pgdi_green(c) << 8) | pgdi_blue(c); }

}  // namespace

GdiId ppal_create(std::span<const PgdiPaletteEntry> entries) {
  if (entries.empty() || entries.size() > static_cast<size_t>(PPAL_MAX_ENTRIES)) return 0;
  auto palette = std::make_unique<PgdiPalette>();
  palette->entries.assign(entries.begin(), entries.end());
  return pgdi_add_palette(std::move(palette));
}

int32_t ppal_entry_count(GdiId palette) {
  const PgdiPalette* p = pgdi_palette(palette);
  return p ? static_cast<int32_t>(p->entries.size()) : 0;
}

int32_t ppal_get_entries(GdiId palette, int32_t start, int32_t count, PgdiPaletteEntry* out) {
  const PgdiPalette* p = pgdi_palette(palette);
  if (!p || start < 0 || count <= 0 || !out) return 0;
  int32_t size = static_cast<int32_t>(p->entries.size());
  if (start >= size) return 0;
  // Subtracting from the size avoids the overflow that start + count could give. With 16 entries,
  // start 12 and count 10, four are copied.
  int32_t n = std::min(count, size - start);
  std::copy_n(p->entries.begin() + start, n, out);
  return n;
}

int32_t ppal_set_entries(GdiId palette, int32_t start, int32_t count, const PgdiPaletteEntry* in) {
  PgdiPalette* p = pgdi_palette(palette);
  if (!p || start < 0 || count <= 0 || !in) return 0;
  int32_t size = static_cast<int32_t>(p->entries.size());
  if (start >= size) return 0;
  int32_t n = std::min(count, size - start);
  std::copy_n(in, n, p->entries.begin() + start);
  // The stored map was made for the old colours. Generation 0 never matches the system palette's,
  // which starts at 1, so lookups use nearest matching until the palette is realised again.
  p->mapping_generation = 0;
  return n;
}

int32_t ppal_nearest_index(GdiId palette, ColorRef color) {
  const PgdiPalette* p = pgdi_palette(palette);
  if (!p) return -1;
  return nearest_entry(*p, color);
}

GdiId ppal_select(GdiId dc, GdiId palette, bool background) {
  PgdiDc* d = pgdi_dc(dc);
  if (!d || !pgdi_palette(palette)) return 0;
  // A context with no palette set reports the default one, which keeps 0 as the sign of failure.
  GdiId previous = d->palette ? d->palette : pgdi_stock(PgdiStock::kDefaultPalette);
  d->palette = palette;
  d->palette_background = background;
  return previous;
}

int32_t ppal_realize(GdiId dc) {
  PgdiDc* d = pgdi_dc(dc);
  if (!d) return 0;
  PgdiPalette* p = pgdi_palette(d->palette ? d->palette : pgdi_stock(PgdiStock::kDefaultPalette));
  if (!p || pgdi_screen_depth() != 8) return 0;
  SystemPalette& s = sys();
  size_t n = p->entries.size();
  // Filled apart from the palette's own map, because mapped_index may still be reading that one in
  // the background case.
  std::vector<uint8_t> mapping(n, 0);
  if (d->palette_background) {
    // A background palette takes the system palette as it is.
    for (size_t i = 0; i < n; ++i) mapping[i] = mapped_index(*p, static_cast<uint32_t>(i));
    p->mapping = std::move(mapping);
    p->mapping_generation = s.generation;
    return 0;
  }
  // Marks the entries given out in this pass. Other unreserved entries hold leftovers that a later
  // entry of this palette may overwrite, so they can't be shared.
  std::array<bool, 256> placed{};
  int32_t next_free = 0;
  int32_t changed = 0;
  bool any_change = false;
  for (size_t i = 0; i < n; ++i) {
    const PgdiPaletteEntry& e = p->entries[i];
    ColorRef c = entry_color(e);
    // The red byte is itself the system index, so the entry takes no free slot and never counts as
    // a change.
    if (e.flags & PGDI_PC_EXPLICIT) {
      mapping[i] = e.red;
      continue;
    }
    // Entries with either flag skip the search for an equal colour and get a slot of their own
    // while one is free.
    bool collapse = (e.flags & (PGDI_PC_NOCOLLAPSE | PGDI_PC_RESERVED)) == 0;
    int32_t found = -1;
    if (collapse) {
      for (int32_t k = 0; k < 256 && found < 0; ++k) {
        if ((is_reserved(k) || placed[static_cast<size_t>(k)]) && entry_color(s.entries[static_cast<size_t>(k)]) == c) {
          found = k;
        }
      }
    }
    if (found < 0) {
      while (next_free < 256 && is_reserved(next_free)) ++next_free;
      if (next_free < 256) {
        found = next_free++;
        PgdiPaletteEntry& slot = s.entries[static_cast<size_t>(found)];
        // A slot that already holds the colour is taken without counting. Realising an unchanged
        // palette twice running hands out the same slots, so the second call answers 0 and leaves
        // the generation alone.
        if (entry_color(slot) != c) {
          ++changed;
          any_change = true;
        }
        slot = {e.red, e.green, e.blue, 0};
        placed[static_cast<size_t>(found)] = true;
      } else {
        // No slot is left, for example for the last 20 of 256 distinct, non-static, unflagged
        // colours under the static use. Such an entry shares the nearest reserved or placed
        // colour; reserved entries always exist, so one is found.
        uint32_t best = UINT32_MAX;
        for (int32_t k = 0; k < 256; ++k) {
          if (!is_reserved(k) && !placed[static_cast<size_t>(k)]) continue;
          uint32_t dd = distance(entry_color(s.entries[static_cast<size_t>(k)]), c);
          if (dd < best) {
            best = dd;
            found = k;
          }
        }
      }
    }
    mapping[i] = static_cast<uint8_t>(found);
  }
  // Raised before the palette is stamped below, so this palette's map is current while those of
  // earlier ones become outdated.
  if (any_change) ++s.generation;
  p->mapping = std::move(mapping);
  p->mapping_generation = s.generation;
  return changed;
}

bool ppal_unrealize(GdiId palette) {
  PgdiPalette* p = pgdi_palette(palette);
  if (!p) return false;
  // Only the palette's side is dropped; the system entries keep the colours it placed.
  p->mapping.clear();
  p->mapping_generation = 0;
  return true;
}

uint32_t ppal_get_system_use() { return sys().use; }

uint32_t ppal_set_system_use(uint32_t use) {
  if (pgdi_screen_depth() != 8) return 0;
  if (use != PPAL_SYSPAL_STATIC && use != PPAL_SYSPAL_NOSTATIC) return 0;
  SystemPalette& s = sys();
  uint32_t previous = s.use;
  if (use == previous) return previous;
  s.use = use;
  if (use == PPAL_SYSPAL_STATIC) put_static_colors(s);  // the static colours come back
  // Needed in both directions: the set of free entries changes even when no colour is rewritten,
  // as when the static use is left.
  ++s.generation;
  return previous;
}

int32_t ppal_get_system_entries(int32_t start, int32_t count, PgdiPaletteEntry* out) {
  if (pgdi_screen_depth() != 8 || start < 0 || start >= 256 || count <= 0 || !out) return 0;
  int32_t n = std::min(count, 256 - start);
  std::copy_n(sys().entries.begin() + start, n, out);
  return n;
}

uint32_t ppal_system_generation() { return sys().generation; }

ColorRef ppal_get_sys_color(int32_t element) {
  if (element < 0 || element > 20) return 0;
  return sys().sys_colors[static_cast<size_t>(element)];
}

void ppal_set_sys_colors(int32_t count, const int32_t* elements, const ColorRef* colors) {
  if (!elements || !colors) return;
  for (int32_t i = 0; i < count; ++i) {
    // Unknown elements are skipped and the rest still applied. The generation stays, since these
    // colours are not system palette entries.
    if (elements[i] >= 0 && elements[i] <= 20) {
      sys().sys_colors[static_cast<size_t>(elements[i])] = colors[i] & 0xFFFFFF;
    }
  }
}

void ppal_reset_system() {
  // Saved because a fresh state starts again at 1, which would make a map stamped 1 look current.
  // From generation 7, the reset ends at 8.
  uint32_t generation = sys().generation;
  sys() = SystemPalette{};
  put_static_colors(sys());
  // Realisations made before stay out of date.
  sys().generation = generation + 1;
}

int32_t ppal_nearest_of(std::span<const ColorRef> colors, ColorRef color) {
  uint32_t best = UINT32_MAX;
  int32_t best_index = -1;
  for (size_t i = 0; i < colors.size(); ++i) {
    uint32_t d = distance(colors[i], color & 0xFFFFFF);
    if (d < best) {
      best = d;
      best_index = static_cast<int32_t>(i);
      if (d == 0) break;
    }
  }
  return best_index;
}

uint8_t ppal_mapped_index(const PgdiDc& dc, uint32_t entry) {
  const PgdiPalette* p = dc_palette(dc);
  if (!p || p->entries.empty()) return 0;
  return mapped_index(*p, entry);
}

uint32_t ppal_color_to_pixel(const PgdiDc& dc, const PgdiBitmap& surface, ColorRef color, bool picture_data) {
  uint32_t flag = color >> 24;
  if (surface.bits == 32) return color_to_32(resolve_rgb(dc, color));
  // An 8-bit surface with its own colour table is not the palette device and is matched against
  // that table further down.
  if (surface.bits == 8 && surface.color_table.empty()) {
    // The palette device.
    const PgdiPalette* p = dc_palette(dc);
    if (flag == 0x01) return ppal_mapped_index(dc, color & 0xFFFF);
    if ((flag == 0x02 || picture_data) && p && !p->entries.empty()) {
      // Two steps: the nearest entry of the context's palette, then the system entry that one maps
      // to.
      return mapped_index(*p, static_cast<uint32_t>(nearest_entry(*p, color)));
    }
    // Plain colours use reserved entries only, so realising another palette does not alter the
    // pixels they get.
    return nearest_system(color, true);
  }
  ColorRef rgb = resolve_rgb(dc, color);
  if (!surface.color_table.empty()) {
    int32_t i = ppal_nearest_of(surface.color_table, rgb);
    return i < 0 ? 0 : static_cast<uint32_t>(i);
  }
  if (surface.bits == 4) return static_cast<uint32_t>(ppal_nearest_of(PGDI_FIXED_COLORS, rgb));
  static const std::array<ColorRef, 2> kMono = {0x000000, 0xFFFFFF};
  return static_cast<uint32_t>(ppal_nearest_of(kMono, rgb));
}

ColorRef ppal_pixel_to_color(const PgdiBitmap& surface, uint32_t pixel) {
  if (surface.bits == 32) return pgdi_rgb(pixel >> 16, pixel >> 8, pixel);
  if (!surface.color_table.empty()) {
    // A pixel value beyond the table reads as black.
    return pixel < surface.color_table.size() ? surface.color_table[pixel] : 0;
  }
  if (surface.bits == 8) return entry_color(sys().entries[pixel & 0xFF]);
  if (surface.bits == 4) return PGDI_FIXED_COLORS[pixel & 0x0F];
  return (pixel & 1) ? 0xFFFFFF : 0x000000;
}

ColorRef ppal_get_nearest_color(GdiId dc, ColorRef color) {
  const PgdiDc* d = pgdi_dc(dc);
  const PgdiBitmap* surface = pdc_surface(dc);
  if (!d || !surface) return PGDI_INVALID_COLOR;
  // Goes to a pixel and back, so the answer is a colour the surface can show. With picture_data
  // false, a plain colour on the palette screen gives a reserved colour.
  return ppal_pixel_to_color(*surface, ppal_color_to_pixel(*d, *surface, color, false));
}
