// Brushes. A pattern is copied into the brush when it is made, so the
// bitmap it came from may be deleted at once.
#include "platform/pbrush.h"

#include "platform/ppal.h"

// Makes solid and 8 x 8 pattern brushes and registers them in the object table. A pattern holds
// raw bits when mono_pattern is set, otherwise finished colours.
GdiId pbrush_create_solid(ColorRef color) {
  auto brush = std::make_unique<PgdiBrush>();
  brush->style = PgdiBrushStyle::kSolid;
  brush->color = color;
  return pgdi_add_brush(std::move(brush));
}

// Changes the brush in place, so its id stays valid; the whole record is reset first, which drops
// an earlier pattern.
bool pbrush_set_solid(GdiId id, ColorRef color) {
  PgdiBrush* brush = pgdi_brush(id);
  if (!brush) return false;
  *brush = PgdiBrush{};
  brush->style = PgdiBrushStyle::kSolid;
  brush->color = color;
  return true;
}

GdiId pbrush_create_pattern_bytes(const uint8_t rows[8]) {
  if (!rows) return 0;
  auto brush = std::make_unique<PgdiBrush>();
  brush->style = PgdiBrushStyle::kPattern;
  brush->mono_pattern = true;
  for (size_t y = 0; y < 8; ++y) {
    // The highest bit is the leftmost pixel: 0x81 sets x = 0 and x = 7.
    for (size_t x = 0; x < 8; ++x) brush->pattern[y * 8 + x] = (rows[y] >> (7 - x)) & 1;
  }
  return pgdi_add_brush(std::move(brush));
}

GdiId pbrush_create_pattern(GdiId bitmap) {
  const PgdiBitmap* b = pgdi_bitmap(bitmap);
  // Smaller bitmaps, discarded ones included, would be read past their edge.
  if (!b || b->width < 8 || b->height < 8) return 0;
  auto brush = std::make_unique<PgdiBrush>();
  brush->style = PgdiBrushStyle::kPattern;
  // A monochrome bitmap with its own colour table is kept as colours.
  brush->mono_pattern = b->bits == 1 && b->color_table.empty();
  for (size_t y = 0; y < 8; ++y) {
    for (size_t x = 0; x < 8; ++x) {
      uint32_t pixel = b->pixels[y * static_cast<size_t>(b->width) + x];
      brush->pattern[y * 8 + x] = brush->mono_pattern ? pixel : ppal_pixel_to_color(*b, pixel);
    }
  }
  return pgdi_add_brush(std::move(brush));
}
