// Bitmaps and their PNG form. libpng is reached only from here.
#include "platform/pbmp.h"

#include <png.h>

#include <cstdio>
#include <new>

#include "platform/pdc.h"
#include "platform/ppal.h"

namespace {

// Creates pixel surfaces in the shared object table, takes back the pixels of discardable ones,
// reads and writes single pixels, and converts surfaces to and from PNG. New bitmaps all come from
// pbmp_create, which applies the size limits and the refusal flags; the compatible, discardable
// and PNG paths call it and then adjust the result through its id. Pixels lie row by row, one
// 32-bit value each whatever the depth, and become colours through ppal_pixel_to_color only when
// read.
bool acceptable(int32_t width, int32_t height, int32_t bits) {
  if (bits != 1 && bits != 4 && bits != 8 && bits != 32) return false;
  if (width <= 0 || height <= 0 || width > PBMP_MAX_SIDE || height > PBMP_MAX_SIDE) return false;
  // Both sides can be in range and the area still too large: 32767 x 2048 is 67,106,816 and passes
  // the limit of 67,108,864, while 32767 x 2049 is 67,139,583 and fails.
  return static_cast<int64_t>(width) * height <= PBMP_MAX_PIXELS;
}

// libpng hands over its output in pieces; the io pointer is the vector given to png_set_write_fn.
void write_to_vector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// With a null flush function libpng would fall back on its own, which takes the io pointer for a
// FILE.
void flush_nothing(png_structp) {}

}  // namespace

namespace {

uint32_t g_refusal = 0;
bool g_making_discardable = false;
std::vector<GdiId> g_discardable;  // may name deleted bitmaps; checked on use

}  // namespace

GdiId pbmp_create(int32_t width, int32_t height, int32_t bits) {
  if (!acceptable(width, height, bits)) return 0;
  // The flag chooses which refusal bit counts: with g_refusal at 2, plain bitmaps are still made
  // and discardable ones fail.
  if (g_refusal & (g_making_discardable ? PBMP_REFUSE_DISCARDABLE : PBMP_REFUSE_PLAIN)) return 0;
  auto bitmap = std::make_unique<PgdiBitmap>();
  bitmap->width = width;
  bitmap->height = height;
  bitmap->bits = static_cast<uint16_t>(bits);
  try {
    bitmap->pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return pgdi_add_bitmap(std::move(bitmap));
}

// No device context, or one of the screen, gives the screen depth; any other gives the depth and
// colour table of its selected bitmap. An unknown id gives 0.
GdiId pbmp_create_compatible(GdiId dc, int32_t width, int32_t height) {
  const PgdiDc* d = dc ? pgdi_dc(dc) : nullptr;
  if (dc && !d) return 0;
  if (!d || d->is_screen) return pbmp_create(width, height, pgdi_screen_depth());
  const PgdiBitmap* selected = pgdi_bitmap(d->bitmap);
  if (!selected) return 0;
  GdiId id = pbmp_create(width, height, selected->bits);
  if (id && !selected->color_table.empty()) pgdi_bitmap(id)->color_table = selected->color_table;
  return id;
}

GdiId pbmp_create_discardable(GdiId dc, int32_t width, int32_t height) {
  g_making_discardable = true;
  GdiId id = pbmp_create_compatible(dc, width, height);
  // Cleared before the result is looked at, so that a failed call cannot leave later plain bitmaps
  // judged by the discardable bit.
  g_making_discardable = false;
  if (!id) return 0;
  pgdi_bitmap(id)->discardable = true;
  // Drops the ids of deleted bitmaps, which keeps the list from growing without end.
  std::erase_if(g_discardable, [](GdiId b) { return !pgdi_bitmap(b); });
  g_discardable.push_back(id);
  return id;
}

bool pbmp_is_discarded(GdiId bitmap) {
  const PgdiBitmap* b = pgdi_bitmap(bitmap);
  return b && b->discarded;
}

int32_t pbmp_discard_unused() {
  int32_t count = 0;
  for (GdiId id : g_discardable) {
    PgdiBitmap* b = pgdi_bitmap(id);
    // The mark is tested again because pbmp_set_discardable may have cleared it since the id was
    // listed.
    if (!b || !b->discardable || b->discarded || b->selected_in != 0) continue;
    b->width = 0;
    b->height = 0;
    // Swapping with an empty vector gives the memory back, which clear() need not do. Width and
    // height go to 0 with it, so the array still holds width x height values.
    std::vector<uint32_t>().swap(b->pixels);
    b->discarded = true;
    ++count;
  }
  return count;
}

void pbmp_set_refusal(uint32_t flags) { g_refusal = flags; }

bool pbmp_set_color_table(GdiId bitmap, std::span<const ColorRef> colors) {
  PgdiBitmap* b = pgdi_bitmap(bitmap);
  // A 4-bit bitmap takes up to 16 colours; a shorter table is accepted. The depth test comes first
  // and keeps 32 out of the shift.
  if (!b || b->bits > 8 || colors.size() > (size_t{1} << b->bits)) return false;
  b->color_table.clear();
  for (ColorRef c : colors) b->color_table.push_back(c & 0xFFFFFF);
  return true;
}

bool pbmp_set_discardable(GdiId bitmap, bool discardable) {
  PgdiBitmap* b = pgdi_bitmap(bitmap);
  if (!b || pgdi_is_stock(bitmap)) return false;
  b->discardable = discardable;
  return true;
}

bool pbmp_discard(GdiId bitmap) {
  PgdiBitmap* b = pgdi_bitmap(bitmap);
  if (!b || !b->discardable || b->discarded || b->selected_in != 0) return false;
  b->width = 0;
  b->height = 0;
  std::vector<uint32_t>().swap(b->pixels);
  b->discarded = true;
  return true;
}

bool pbmp_get_info(GdiId bitmap, PbmpInfo* info) {
  const PgdiBitmap* b = pgdi_bitmap(bitmap);
  if (!b || !info) return false;
  *info = {b->width, b->height, 1, b->bits};
  return true;
}

uint32_t pbmp_get_raw(GdiId bitmap, int32_t x, int32_t y) {
  const PgdiBitmap* b = pgdi_bitmap(bitmap);
  // A discarded bitmap is 0 x 0, so every position fails here and its empty array is not touched.
  if (!b || x < 0 || y < 0 || x >= b->width || y >= b->height) return 0;
  return b->pixels[static_cast<size_t>(y) * static_cast<size_t>(b->width) + static_cast<size_t>(x)];
}

void pbmp_set_raw(GdiId bitmap, int32_t x, int32_t y, uint32_t value) {
  PgdiBitmap* b = pgdi_bitmap(bitmap);
  if (!b || x < 0 || y < 0 || x >= b->width || y >= b->height) return;
  // At 4 bits the mask is 15, so 0x1F is stored as 0xF. Depth 32 has its own mask because shifting
  // a 32-bit value by 32 is undefined.
  uint32_t mask = b->bits == 32 ? 0xFFFFFF : (1u << b->bits) - 1;
  b->pixels[static_cast<size_t>(y) * static_cast<size_t>(b->width) + static_cast<size_t>(x)] = value & mask;
}

ColorRef pbmp_get_color(GdiId bitmap, int32_t x, int32_t y) {
  const PgdiBitmap* b = pgdi_bitmap(bitmap);
  if (!b || x < 0 || y < 0 || x >= b->width || y >= b->height) return PGDI_INVALID_COLOR;
  return ppal_pixel_to_color(*b, b->pixels[static_cast<size_t>(y) * static_cast<size_t>(b->width) +
                                           static_cast<size_t>(x)]);
}

bool pbmp_encode_png(GdiId bitmap, std::vector<uint8_t>* out) {
  const PgdiBitmap* b = pgdi_bitmap(bitmap);
  if (!b || !out) return false;
  out->clear();
  std::vector<uint8_t> row(static_cast<size_t>(b->width) * 3);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // libpng reports errors by a long jump; nothing with a destructor is made
  // between here and the end of the encoding.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    out->clear();
    return false;
  }
  png_set_write_fn(png, out, write_to_vector, flush_nothing);
  // libpng refuses a zero width or height, so a discarded bitmap ends in the error branch above.
  png_set_IHDR(png, info, static_cast<png_uint_32>(b->width), static_cast<png_uint_32>(b->height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int32_t y = 0; y < b->height; ++y) {
    const uint32_t* src = b->pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(b->width);
    for (int32_t x = 0; x < b->width; ++x) {
      ColorRef c = ppal_pixel_to_color(*b, src[x]);
      row[static_cast<size_t>(x) * 3] = static_cast<uint8_t>(pgdi_red(c));
      row[static_cast<size_t>(x) * 3 + 1] = static_cast<uint8_t>(pgdi_green(c));
      row[static_cast<size_t>(x) * 3 + 2] = static_cast<uint8_t>(pgdi_blue(c));
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

GdiId pbmp_decode_png(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return 0;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return 0;
  // The size is judged from the header, before memory for the pixels is asked for.
  if (image.width > static_cast<png_uint_32>(PBMP_MAX_SIDE) || image.height > static_cast<png_uint_32>(PBMP_MAX_SIDE) ||
      !acceptable(static_cast<int32_t>(image.width), static_cast<int32_t>(image.height), 32)) {
    png_image_free(&image);
    return 0;
  }
  image.format = PNG_FORMAT_RGB;
  // A file that states no gamma holds its stored values whatever its depth:
  // without this libpng takes 16-bit samples as linear light and brightens
  // them on the way to 8 bits.
  image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
  std::vector<uint8_t> rgb;
  try {
    rgb.resize(PNG_IMAGE_SIZE(image));
  } catch (const std::bad_alloc&) {
    png_image_free(&image);
    return 0;
  }
  // The output format has no alpha, so libpng blends transparent pixels onto this background.
  png_color black{0, 0, 0};
  if (!png_image_finish_read(&image, &black, rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return 0;
  }
  GdiId id = pbmp_create(static_cast<int32_t>(image.width), static_cast<int32_t>(image.height), 32);
  PgdiBitmap* b = pgdi_bitmap(id);
  if (!b) return 0;
  for (size_t i = 0; i < b->pixels.size(); ++i) {
    // Bytes 0x12, 0x34, 0x56 become 0x123456, with red on top.
    b->pixels[i] = (uint32_t{rgb[i * 3]} << 16) | (uint32_t{rgb[i * 3 + 1]} << 8) | rgb[i * 3 + 2];
  }
  return id;
}

bool pbmp_save_png(GdiId bitmap, const std::string& host_path) {
  std::vector<uint8_t> bytes;
  if (!pbmp_encode_png(bitmap, &bytes)) return false;
  FILE* f = std::fopen(host_path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose stands first so that the file is closed even after a short write. Buffered data may
  // fail to reach the disk only at this point, so its result counts too.
  ok = std::fclose(f) == 0 && ok;
  return ok;
}
