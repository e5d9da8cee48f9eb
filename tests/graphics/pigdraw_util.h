// Shared helpers of the drawing, hit-testing and caching tests: a memory
// surface to draw on, small pictures given pixel by pixel, and lists
// written through the writer.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/pigapi.h"
#include "graphics/pigutl.h"
#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pdc.h"
#include "pigtest_util.h"

namespace pigdrawtest {

using pigtest::Bytes;

// A 32-bit surface of the size filled with one colour, and its dc.
struct PigSurface {
  GdiId bitmap = 0;
  GdiId dc = 0;
  GdiId old = 0;
  PigSurface(int32_t width, int32_t height, ColorRef fill, int32_t bits = 32) {
    bitmap = pbmp_create(width, height, bits);
    dc = pdc_create_memory(0);
    old = pdc_select_bitmap(dc, bitmap);
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) pblt_set_pixel(dc, x, y, fill);
    }
  }
  ~PigSurface() {
    pdc_select_bitmap(dc, old);
    pdc_delete(dc);
    pgdi_delete_object(bitmap);
  }
  PigSurface(const PigSurface&) = delete;
  PigSurface& operator=(const PigSurface&) = delete;
  ColorRef at(int32_t x, int32_t y) const { return pbmp_get_color(bitmap, x, y); }
};

// A bottom-up picture from rows given top first, one character a pixel:
// the digit or letter is the pixel value ('0'-'9', 'a'-'f'). Colour table
// of the given colours (none for more than 8 bits).
inline PackedDib picture(const std::vector<std::string>& rows, uint16_t bits, const std::vector<ColorRef>& colors) {
  const int32_t width = static_cast<int32_t>(rows.at(0).size());
  const int32_t height = static_cast<int32_t>(rows.size());
  PDibHeader h = pdibtest::header(width, height, bits, 0, static_cast<uint32_t>(colors.size()));
  const size_t stride = static_cast<size_t>(pdib_row_stride(width, bits));
  Bytes out(40 + 4 * colors.size() + stride * static_cast<size_t>(height), 0);
  pdib_write_header(h, out);
  for (size_t i = 0; i < colors.size(); ++i) dib_rgbquad_from_color(colors[i], out.data() + 40 + 4 * i);
  uint8_t* bitsp = out.data() + 40 + 4 * colors.size();
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = bitsp + stride * static_cast<size_t>(height - 1 - y);
    for (int32_t x = 0; x < width; ++x) {
      const char ch = rows[static_cast<size_t>(y)][static_cast<size_t>(x)];
      const uint32_t v = ch <= '9' ? static_cast<uint32_t>(ch - '0') : static_cast<uint32_t>(ch - 'a' + 10);
      if (bits == 1) {
        row[x / 8] |= static_cast<uint8_t>(v << (7 - x % 8));
      } else if (bits == 4) {
        row[x / 2] |= static_cast<uint8_t>(v << (x % 2 ? 0 : 4));
      } else {
        row[x] = static_cast<uint8_t>(v);
      }
    }
  }
  return pigtest::handle_of(out);
}

// A list of one bitmap (and the state set before it) written in the file.
inline Bytes bitmap_list(PackedDib image, PackedDib mask, const Rect& dest, int32_t mode, ColorRef fore = 0,
                         ColorRef back = 0xFFFFFF, int32_t file = 0) {
  pigtest::Writer w(file);
  pigapi_set_mode(w, mode);
  pigapi_set_fill_color(w, fore);
  pigapi_set_fill_back_color(w, back);
  PDibHeader h;
  {
    PmemLock lock(image);
    pdib_read_header({lock.data(), 40}, &h);
  }
  EXPECT_EQ(pigapi_write_bitmap(w, image, mask, Rect{0, 0, h.width, h.height > 0 ? h.height : -h.height}, dest), PIG_OK);
  return w.close();
}

// The colours of a row of the surface, as text ("w" white, "k" black, "g"
// grey 808080, "G" grey 7F7F7F, "r" red, "b" blue, "?" other).
inline std::string row_of(const PigSurface& s, int32_t y, int32_t from, int32_t to) {
  std::string out;
  for (int32_t x = from; x < to; ++x) {
    switch (s.at(x, y)) {
      case 0xFFFFFF: out += 'w'; break;
      case 0x000000: out += 'k'; break;
      case 0x808080: out += 'g'; break;
      case 0x7F7F7F: out += 'G'; break;
      case 0x0000FF: out += 'r'; break;
      case 0xFF0000: out += 'b'; break;
      default: out += '?'; break;
    }
  }
  return out;
}

// A version-9 styled-text block of the display rect holding the characters
// in one span of style 2 (no lines, runs or styles).
inline Bytes text_block(const Rect& r, const std::string& text) {
  Bytes b(86, 0);
  pigfmt_put32(b.data(), 9);
  for (int32_t at : {4, 12}) {
    pigfmt_put16(b.data() + at, r.left);
    pigfmt_put16(b.data() + at + 2, r.top);
    pigfmt_put16(b.data() + at + 4, r.right);
    pigfmt_put16(b.data() + at + 6, r.bottom);
  }
  pigfmt_put16(b.data() + 22, 0x7000);  // single line spacing
  pigfmt_put16(b.data() + 24, 1);       // transparent
  pigfmt_put32(b.data() + 26, 10);      // one span
  pigfmt_put32(b.data() + 42, 0xFFFFFF);
  pigfmt_put16(b.data() + 48, 1);       // plain frame
  pigfmt_put16(b.data() + 76, 8);
  pigfmt_put16(b.data() + 80, 2);
  pigfmt_put32(b.data() + 38, static_cast<int32_t>(text.size()));
  const size_t at = b.size();
  b.resize(at + text.size());
  if (!text.empty()) std::memcpy(b.data() + at, text.data(), text.size());
  if (b.size() % 2) b.push_back(0);
  return b;
}

// The display of the display goldens, holding every kind of element but an
// OLE object: written in file 1 so that its large picture is stored.
inline pigtest::Bytes golden_display() {
  pigtest::Writer w(1);
  const uint8_t hatch[8] = {0x77, 0xBB, 0xDD, 0xEE, 0x77, 0xBB, 0xDD, 0xEE};
  pigapi_set_mode(w, GFXUTIL_MODE_OPAQUE);
  pigapi_set_fill_color(w, 0x00A0FF);
  pigapi_set_line_color(w, 0x800000);
  pigapi_set_pen_size(w, 2, 2);
  pigapi_write_rect(w, Rect{4, 4, 44, 34});
  pigapi_set_mode(w, GFXUTIL_MODE_TRANSPARENT);
  pigapi_set_fill_pattern(w, hatch);
  pigapi_write_oval(w, Rect{50, 4, 94, 34});
  pigapi_set_mode(w, GFXUTIL_MODE_MATTED);
  pigapi_set_fill_pattern(w, GFXUTIL_PATTERN_SOLID);
  pigapi_set_fill_color(w, 0x40C040);
  pigapi_write_round_rect(w, Rect{100, 4, 144, 34}, 12, 10);
  pigapi_begin_group(w);
  pigapi_set_mode(w, GFXUTIL_MODE_INVERSE);
  pigapi_write_pie(w, Rect{150, 4, 190, 44}, 150, 4, 190, 20);
  pigapi_end_group(w);
  pigapi_set_mode(w, GFXUTIL_MODE_OPAQUE);
  pigapi_fill_off(w);
  pigapi_write_arc(w, Rect{196, 4, 236, 44}, 236, 24, 196, 4);
  pigapi_set_pen_size(w, 3, 3);
  pigapi_set_arrowheads(w, GFXUTIL_ARROW_END);
  pigapi_write_line(w, 6, 50, 60, 70);
  pigapi_no_arrowheads(w);
  pigapi_fill_on(w);
  pigapi_set_shape_flags(w, 0x08);
  pigapi_set_pen_size(w, 1, 1);
  const Point star[5] = {{90, 45}, {104, 78}, {70, 56}, {110, 56}, {76, 78}};
  pigapi_write_polygon(w, Rect{70, 45, 111, 79}, 5, star);
  const uint8_t data[3] = {1, 2, 3};
  pigapi_write_data(w, 3, 9, data);
  pigapi_set_mode(w, GFXUTIL_MODE_ERASE);
  pigapi_write_rect(w, Rect{20, 20, 30, 30});
  // Text.
  const Rect text_rect{120, 46, 236, 82};
  pigtest::Bytes block = text_block(text_rect, "Golden text, wrapped");
  MemHandle text = pigtest::handle_of(block);
  pigapi_write_text(w, text_rect, text, static_cast<int32_t>(block.size()));
  pmem_free(text);
  // Bitmaps: one-bit in two modes, 8-bit with a mask, and a stored picture.
  pigtest::List mono(picture({"11110000", "11000011", "10100101", "00011000"}, 1, {0, 0xFFFFFF}));
  pigapi_set_fill_color(w, 0x0000C0);
  pigapi_set_fill_back_color(w, 0xFFFFFF);
  pigapi_set_mode(w, GFXUTIL_MODE_TRANSPARENT);
  pigapi_write_bitmap(w, mono, 0, Rect{0, 0, 8, 4}, Rect{4, 90, 36, 106});
  pigapi_set_mode(w, GFXUTIL_MODE_INVERSE);
  pigapi_write_bitmap(w, mono, 0, Rect{0, 0, 8, 4}, Rect{40, 90, 56, 98});
  pigtest::List colour(picture({"0123", "1230", "2301", "3012"}, 8, {0xFFFFFF, 0x0000FF, 0x00FF00, 0xFF0000}));
  pigtest::List mask(picture({"0110", "1111", "1111", "0110"}, 1, {0, 0xFFFFFF}));
  pigapi_set_mode(w, GFXUTIL_MODE_MATTED);
  pigapi_write_bitmap(w, colour, mask, Rect{0, 0, 4, 4}, Rect{60, 90, 84, 114});
  std::vector<std::string> rows;
  for (int y = 0; y < 72; ++y) {
    std::string row;
    for (int x = 0; x < 72; ++x) row += static_cast<char>('0' + ((x / 6) ^ (y / 6)) % 4);
    rows.push_back(row);
  }
  pigtest::List large(picture(rows, 8, {0xFFFFFF, 0x808000, 0x008080, 0x000000}));
  pigapi_set_mode(w, GFXUTIL_MODE_OPAQUE);
  EXPECT_EQ(pigapi_write_bitmap(w, large, 0, Rect{0, 0, 72, 72}, Rect{100, 84, 172, 156}), PIG_OK);
  return w.close();
}

constexpr int32_t kGoldenWidth = 240;
constexpr int32_t kGoldenHeight = 160;

// A new bitmap of the goldens' size holding a list drawn over a striped
// background, its origin at (4, 4), with the values of the expressions of
// icon 9 of world 1; 0 when the drawing fails.
inline GdiId draw_golden_display(MemHandle list, int32_t file) {
  GdiId bitmap = pbmp_create_compatible(0, kGoldenWidth, kGoldenHeight);
  GdiId dc = pdc_create_memory(0);
  GdiId old = pdc_select_bitmap(dc, bitmap);
  static const ColorRef stripes[3] = {0xFFFFFF, 0x80FFFF, 0xFFFF80};
  for (int32_t y = 0; y < kGoldenHeight; ++y) {
    for (int32_t x = 0; x < kGoldenWidth; ++x) pblt_set_pixel(dc, x, y, stripes[((x + y / 2) / 5) % 3]);
  }
  const Point at{4, 4};
  const int32_t drawn = pigutl_draw(list, file, dc, 0, ndworld_node(1, 9), PIGUTL_EXPR_VALUES, &at);
  pdc_select_bitmap(dc, old);
  pdc_delete(dc);
  if (drawn == PIG_OK) return bitmap;
  pgdi_delete_object(bitmap);
  return 0;
}

}  // namespace pigdrawtest
