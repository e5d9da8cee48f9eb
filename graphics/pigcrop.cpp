// Cropping. Objects are kept whole when they meet the crop rect; bitmaps
// are cut to the part of their destination inside it, taken as drawn at
// their own size. A cut bitmap loses its mask; a stored one gets a new
// record (and, in modes 0 to 3, a hit mask made from the cut image).
#include "graphics/pigcrop.h"

#include <algorithm>
#include <vector>

#include "core/record.h"
#include "graphics/dib.h"
#include "graphics/pigapi.h"
#include "graphics/pigcopy.h"
#include "graphics/pigdib.h"
#include "graphics/pigutl.h"

namespace {

struct Crop {
  PigCopy copy;
  Rect crop;
  PigCallbackTable copy_table;  // the copy callbacks the crop falls back on
};

const Rect& crop_of(PigStream* s) { return reinterpret_cast<Crop*>(s)->crop; }

Rect pigcrop_rect_at(const uint8_t* p) {
  Rect r;
  pigfmt_get_rect(p, &r);
  return r;
}

bool meets(const Rect& a, const Rect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool pigcrop_inside(const Rect& r, const uint8_t* point) {
  const int32_t x = pigfmt_get16(point), y = pigfmt_get16(point + 2);
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

int32_t copy_element(PigStream* s) {
  return reinterpret_cast<Crop*>(s)->copy_table.entries[static_cast<uint16_t>(pigfmt_get16(s->element))](s);
}

int32_t on_rect_object(PigStream* s) {
  const uint16_t op = static_cast<uint16_t>(pigfmt_get16(s->element));
  const int32_t at = op == pigop::kPolygon || op == pigop::kText || op == pigop::kOle ? 6 : 2;
  if (s->element_length < at + 8) return PIG_NOT_A_LIST;
  return meets(pigcrop_rect_at(s->element + at), crop_of(s)) ? copy_element(s) : PIG_OK;
}

int32_t pigcrop_on_line(PigStream* s) {
  return pigcrop_inside(crop_of(s), s->element + 2) || pigcrop_inside(crop_of(s), s->element + 6) ? copy_element(s) : PIG_OK;
}

int32_t on_radials(PigStream* s) {
  return pigcrop_inside(crop_of(s), s->element + 10) || pigcrop_inside(crop_of(s), s->element + 14) ? copy_element(s) : PIG_OK;
}

// The colour table goes into the source's state and is shared with the
// writer's, so that cut images can be rebuilt with it.
int32_t pigcrop_on_color_table(PigStream* s) {
  PigCallbackTable state;
  pigexec_install_state_callbacks(&state);
  if (int32_t r = state.entries[pigop::kColorTable](s)) return r;
  pigcopy_of(s)->target_pending.color_table = s->pending->color_table;
  return copy_element(s);
}

// The pixel value at x of an uncoded row.
uint32_t get_pixel(const uint8_t* row, int32_t x, int32_t bits) {
  switch (bits) {
    case 1: return (row[x / 8] >> (7 - x % 8)) & 1;
    case 4: return (row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF;
    default: return row[x];
  }
}

void put_pixel(uint8_t* row, int32_t x, int32_t bits, uint32_t v) {
  switch (bits) {
    case 1: row[x / 8] = static_cast<uint8_t>(row[x / 8] | (v << (7 - x % 8))); break;
    case 4: row[x / 2] = static_cast<uint8_t>(row[x / 2] | (v << (x % 2 ? 0 : 4))); break;
    default: row[x] = static_cast<uint8_t>(v); break;
  }
}

// Writes the part of the bitmap inside the crop rect.
int32_t cut(PigStream* s, const PigBitmap& b, bool stored) {
  const Rect& crop = crop_of(s);
  if (!meets(b.dest, crop)) return PIG_OK;
  PigStream* t = &pigcopy_of(s)->target;
  const PDibHeader& h = b.header;
  if (h.bit_count != 1 && h.bit_count != 4 && h.bit_count != 8 && h.bit_count != 24) {
    // No cut is defined for this depth: the bitmap is copied whole.
    return stored ? pigapi_write_stored_parts(t, b.mask, h, b.bits, b.source, b.dest, b.hit_mask, b.hit_rect)
                  : pigapi_write_inline_parts(t, b.mask, h, b.bits, b.source, b.dest);
  }
  const Rect visible{std::max(b.dest.left, crop.left), std::max(b.dest.top, crop.top),
                     std::min(b.dest.right, crop.right), std::min(b.dest.bottom, crop.bottom)};
  const int32_t height = h.height < 0 ? -h.height : h.height;
  const int64_t left = std::clamp<int64_t>(int64_t{visible.left} - b.dest.left, 0, h.width);
  const int64_t top = std::clamp<int64_t>(int64_t{visible.top} - b.dest.top, 0, height);
  const int64_t right = std::clamp<int64_t>(int64_t{visible.right} - b.dest.left, left, h.width);
  const int64_t bottom = std::clamp<int64_t>(int64_t{visible.bottom} - b.dest.top, top, height);
  const int32_t width = static_cast<int32_t>(right - left);
  const int32_t rows = static_cast<int32_t>(bottom - top);
  if (width <= 0 || rows <= 0) return PIG_OK;
  std::vector<uint8_t> plain;
  if (!pigdib_decode(h, b.bits, &plain)) return PIG_NOT_A_LIST;
  const size_t in_stride = static_cast<size_t>(pdib_row_stride(h.width, h.bit_count));
  const size_t out_stride = static_cast<size_t>(pdib_row_stride(width, h.bit_count));
  std::vector<uint8_t> out(out_stride * static_cast<size_t>(rows), 0);
  for (int32_t y = 0; y < rows; ++y) {
    // Rows are stored from the bottom: row y of the cut (from its top) is
    // picture row top + y.
    const int64_t from_top = top + y;
    const size_t in_row = static_cast<size_t>(h.height < 0 ? from_top : height - 1 - from_top);
    const uint8_t* src = plain.data() + in_stride * in_row;
    uint8_t* dst = out.data() + out_stride * static_cast<size_t>(rows - 1 - y);
    if (h.bit_count == 24 || h.bit_count == 8) {
      const size_t bytes = h.bit_count / 8;
      std::copy_n(src + static_cast<size_t>(left) * bytes, static_cast<size_t>(width) * bytes, dst);
    } else {
      for (int32_t x = 0; x < width; ++x) put_pixel(dst, x, h.bit_count, get_pixel(src, static_cast<int32_t>(left) + x, h.bit_count));
    }
  }
  PDibHeader cut_header = h;
  cut_header.width = width;
  cut_header.height = rows;
  cut_header.compression = 0;
  cut_header.size_image = static_cast<uint32_t>(out.size());
  std::vector<uint8_t> coded;
  if (h.compression == PDIB_RLE8 || h.compression == PDIB_RLE4) {
    // Coded again when that is shorter than the uncoded cut.
    PDibHeader coded_header = cut_header;
    coded_header.compression = h.compression;
    coded.assign(out.size() * 2 + 64, 0);
    const int32_t length = dib_encode_rle(coded_header, out, {}, coded);
    if (length > 0 && static_cast<size_t>(length) < out.size()) {
      coded.resize(static_cast<size_t>(length));
      out.swap(coded);
      cut_header = coded_header;
      cut_header.size_image = static_cast<uint32_t>(length);
    }
  }
  return pigapi_write_cropped_bitmap(t, cut_header, out, 0, Rect{0, 0, width, rows}, visible);
}

int32_t pigcrop_on_inline_bitmap(PigStream* s) {
  PigBitmap b;
  if (int32_t r = pigdib_inline(s->element, s->element_length, &b)) return r;
  return cut(s, b, false);
}

int32_t pigcrop_on_stored_bitmap(PigStream* s) {
  Rect dest = pigcrop_rect_at(s->element + PIGDIB_STORED_DEST);
  if (!meets(dest, crop_of(s))) return PIG_OK;
  PigStoredRecord record(s->file, s->element, s->element_length);
  return record.bitmap() ? cut(s, *record.bitmap(), true) : PIG_RECORD_FAILED;
}

}  // namespace

MemHandle pigcrop_crop(MemHandle list, int32_t file, const Rect& crop) {
  Crop c{};
  c.crop = crop;
  if (pigcopy_begin(&c.copy, list, file, file) != PIG_OK) return 0;
  c.copy_table = c.copy.table;
  PigCallback* t = c.copy.table.entries;
  for (uint16_t op : {pigop::kRect, pigop::kOval, pigop::kRoundRect, pigop::kPolygon, pigop::kText, pigop::kOle}) {
    t[op] = on_rect_object;
  }
  t[pigop::kLine] = pigcrop_on_line;
  t[pigop::kPie] = t[pigop::kArc] = on_radials;
  t[pigop::kColorTable] = pigcrop_on_color_table;
  t[pigop::kInlineBitmap] = pigcrop_on_inline_bitmap;
  t[pigop::kStoredBitmap] = pigcrop_on_stored_bitmap;
  const int32_t result = pigcopy_run(&c.copy);
  MemHandle cropped = pigcopy_end(&c.copy, nullptr);
  if (result != PIG_OK) {
    if (cropped) {
      pigutl_delete_records(cropped, file);
      pmem_free(cropped);
    }
    return 0;
  }
  if (cropped) pigutl_set_frame_rect(cropped, file, crop);
  return cropped;
}
