// Masks. The key bitmap is a monochrome device bitmap one row taller than
// the picture: its top row stays white and is dropped when the bitmap is
// read back as a picture (dib_from_bitmap with DIB_DROP_LAST_ROW, the last
// row of a bottom-up picture being the top one); the picture occupies the
// rows below it with key-coloured pixels black and all others white.
#include "graphics/dibmsk.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pdc.h"
#include "platform/ppal.h"

namespace {


// Copies the block's whole contents so that callers can parse and edit them without holding the
// lock or changing the block itself. On a failed lock it answers false and leaves out as it was.
bool dibmsk_copy_block(PackedDib block, std::vector<uint8_t>* out) {
  size_t size = pmem_size(block);
  PmemLock lock(block);
  if (!lock) return false;
  out->assign(lock.data(), lock.data() + size);
  return true;
}

// Draws a colour device bitmap into the monochrome key bitmap below its top
// row: pixels of the source device context's background colour become white.
bool copy_to_mono(GdiId colour, GdiId mono, int32_t width, int32_t height, ColorRef background, uint32_t rop) {
  GdiId src = pdc_create_memory(0);
  GdiId dst = pdc_create_memory(0);
  bool ok = false;
  // A select that answers 0 counts as failure. Whatever was selected is put back before the
  // contexts are deleted, so both bitmaps are free again when the caller reads or deletes them.
  if (src && dst) {
    GdiId old_src = pdc_select_bitmap(src, colour);
    GdiId old_dst = pdc_select_bitmap(dst, mono);
    if (old_src && old_dst) {
      pdc_set_bk_color(src, background);
      // Starting at destination row 1 leaves row 0 of the key bitmap as the caller filled it.
      ok = pblt_bitblt(dst, 0, 1, width, height, src, 0, 0, rop);
    }
    if (old_src) pdc_select_bitmap(src, old_src);
    if (old_dst) pdc_select_bitmap(dst, old_dst);
  }
  if (src) pdc_delete(src);
  if (dst) pdc_delete(dst);
  return ok;
}

// The key bitmap of a picture; answers 0, 8 or ERR_FILE_DAMAGED.
ErrorCode make_key_bitmap(PackedDib picture, ColorRef key, GdiId* out) {
  *out = 0;
  std::vector<uint8_t> bytes;
  if (!dibmsk_copy_block(picture, &bytes)) return ERR_OUT_OF_MEMORY;
  DibParts parts;
  if (dib_split(bytes, &parts) != ERR_NONE) return ERR_FILE_DAMAGED;
  const PDibHeader& h = parts.header;
  // The program's own codes 3 to 6 are refused here, as only the standard RLE forms go on to the
  // device conversion. Bit-field masks on 16- and 32-bit pictures pass, because dib_is_coded does
  // not count them as coded.
  if (dib_is_coded(h) && h.compression != PDIB_RLE8 && h.compression != PDIB_RLE4) return ERR_FILE_DAMAGED;
  int32_t width = h.width;
  int32_t height = h.height < 0 ? -h.height : h.height;
  // The pixel comparisons below use plain three-byte colours, so flag bits in the key's high byte
  // would keep it from ever matching.
  key &= 0xFFFFFF;

  // A 24-bit picture first becomes a 1-bit one: 1 where the pixel is the key.
  if (h.bit_count == 24) {
    size_t in_stride = static_cast<size_t>(pdib_row_stride(width, 24));
    size_t out_stride = static_cast<size_t>(pdib_row_stride(width, 1));
    // Room for the header, two 4-byte table entries and the rows. The zero fill makes each pixel
    // "not the key" until the loop sets its bit.
    std::vector<uint8_t> one(PDIB_HEADER_SIZE + 8 + out_stride * static_cast<size_t>(height), 0);
    PDibHeader oh{};
    oh.size = PDIB_HEADER_SIZE;
    oh.width = width;
    // The sign of the height is kept, so rows can be copied in storage order whether the picture
    // is bottom-up or top-down.
    oh.height = h.height;
    oh.planes = 1;
    oh.bit_count = 1;
    oh.clr_used = 2;
    pdib_write_header(oh, one);
    // Entry 1 is the key, entry 0 any other colour.
    dib_rgbquad_from_color(key ^ 0xFFFFFF, one.data() + PDIB_HEADER_SIZE);
    // Entry 0 is the key with its bits inverted, so the two entries can never be equal: key
    // 0x0000FF gives 0xFFFF00. The table pass further down therefore blackens entry 1 alone.
    dib_rgbquad_from_color(key, one.data() + PDIB_HEADER_SIZE + 4);
    for (int32_t r = 0; r < height; ++r) {
      const uint8_t* src = parts.bits.data() + static_cast<size_t>(r) * in_stride;
      uint8_t* dst = one.data() + PDIB_HEADER_SIZE + 8 + static_cast<size_t>(r) * out_stride;
      for (int32_t x = 0; x < width; ++x) {
        const uint8_t* p = src + 3 * x;
        // Pixels are stored blue, green, red. The leftmost pixel takes the top bit of its byte: x
        // = 10 sets 0x20 in byte 1.
        if (pgdi_rgb(p[2], p[1], p[0]) == key) dst[x / 8] |= static_cast<uint8_t>(0x80 >> (x & 7));
      }
    }
    bytes.swap(one);
    // The spans in parts still point into the old buffer after the swap, so the new picture has to
    // be split again. h refers to parts.header and changes with it.
    if (dib_split(bytes, &parts) != ERR_NONE) return ERR_FILE_DAMAGED;
  }

  GdiId mono = pbmp_create(width, height + 1, 1);
  if (!mono) return ERR_OUT_OF_MEMORY;
  // All pixels start white (1). The copy below writes from row 1 down, so this fill is what keeps
  // the extra top row white.
  std::fill(pgdi_bitmap(mono)->pixels.begin(), pgdi_bitmap(mono)->pixels.end(), 1u);
  bool ok;
  if (dib_color_count(parts.header) > 0) {
    // For the conversion every key entry of the table is black, every
    // other one white (in a copy: the picture itself is left as it is).
    size_t count = std::min<size_t>(static_cast<size_t>(dib_color_count(parts.header)), parts.table.size() / 4);
    uint8_t* table = bytes.data() + parts.header.size;
    for (size_t i = 0; i < count; ++i) {
      uint8_t* e = table + 4 * i;
      // If several entries hold the key colour, all of them turn black, so pixels count as key by
      // colour and not by index.
      bool is_key = pgdi_rgb(e[2], e[1], e[0]) == key;
      dib_rgbquad_from_color(is_key ? 0x000000 : 0xFFFFFF, e);
    }
    GdiId colour = dib_to_bitmap(bytes, 0, 0, 0);
    if (!colour) {
      pgdi_delete_object(mono);
      return ERR_OUT_OF_MEMORY;
    }
    // In a colour-to-monochrome copy, pixels equal to the source background become 1 and others 0.
    // With white as the background, the whitened entries give 1 and the blackened key entries 0.
    ok = copy_to_mono(colour, mono, width, height, PGDI_PALETTE_RGB_FLAG | 0xFFFFFF, PBLT_SRCCOPY);
    pgdi_delete_object(colour);
  } else {
    // No colour table: copied inverted, so that key pixels become black.
    GdiId colour = dib_to_bitmap(bytes, 0, 0, 0);
    if (!colour) {
      pgdi_delete_object(mono);
      return ERR_OUT_OF_MEMORY;
    }
    // Here the key itself is the background, so key pixels would become 1. The inverting copy
    // turns them to 0 and the rest to 1, the same polarity as in the table branch.
    ok = copy_to_mono(colour, mono, width, height, key, PBLT_NOTSRCCOPY);
    pgdi_delete_object(colour);
  }
  if (!ok) {
    pgdi_delete_object(mono);
    return ERR_OUT_OF_MEMORY;
  }
  *out = mono;
  // The caller now owns the key bitmap and must delete it; on the failure paths it has already
  // been deleted and *out is 0.
  return ERR_NONE;
}

// A mask from an 8-bit picture: palette index 0 (black) gives 0, every other
// index 1; the table is black then white.
PackedDib mask_from_8bit(PackedDib picture) {
  std::vector<uint8_t> bytes;
  if (!dibmsk_copy_block(picture, &bytes)) return 0;
  DibParts parts;
  // The loop below reads one byte per pixel straight from the rows, so anything but an uncoded
  // 8-bit picture is refused.
  if (dib_split(bytes, &parts) != ERR_NONE || parts.header.bit_count != 8 || dib_is_coded(parts.header)) return 0;
  int32_t width = parts.header.width;
  int32_t height = parts.header.height < 0 ? -parts.header.height : parts.header.height;
  size_t in_stride = static_cast<size_t>(pdib_row_stride(width, 8));
  size_t out_stride = static_cast<size_t>(pdib_row_stride(width, 1));
  size_t image = out_stride * static_cast<size_t>(height);
  // The zeroed block already holds 0 for index 0 pixels and for the row padding, so the loop only
  // has to set bits.
  MemHandle mask = pmem_alloc(PDIB_HEADER_SIZE + 8 + image, PMEM_MOVABLE | PMEM_ZEROINIT);
  if (!mask) return 0;
  PmemLock lock(mask);
  PDibHeader h{};
  h.size = PDIB_HEADER_SIZE;
  h.width = width;
  h.height = parts.header.height;
  h.planes = 1;
  h.bit_count = 1;
  h.size_image = static_cast<uint32_t>(image);
  h.clr_used = 2;
  h.clr_important = 2;
  pdib_write_header(h, {lock.data(), PDIB_HEADER_SIZE});
  dib_rgbquad_from_color(0x000000, lock.data() + PDIB_HEADER_SIZE);
  dib_rgbquad_from_color(0xFFFFFF, lock.data() + PDIB_HEADER_SIZE + 4);
  for (int32_t r = 0; r < height; ++r) {
    const uint8_t* src = parts.bits.data() + static_cast<size_t>(r) * in_stride;
    uint8_t* dst = lock.data() + PDIB_HEADER_SIZE + 8 + static_cast<size_t>(r) * out_stride;
    for (int32_t x = 0; x < width; ++x) {
      if (src[x] != 0) dst[x / 8] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
  }
  return mask;
}

// The uncoded rows of a 1-bit mask in code 0, 3 or 4, in a picture of its
// own (code 0); false when the mask is damaged.
bool uncoded_mask(const DibParts& parts, std::vector<uint8_t>* out) {
  const PDibHeader& h = parts.header;
  // Top-down masks are refused, so code after a successful call may rely on a positive height, as
  // the source row arithmetic in dibmsk_shrink_mask does.
  if (h.bit_count != 1 || h.height <= 0) return false;
  size_t stride = static_cast<size_t>(pdib_row_stride(h.width, 1));
  size_t image = stride * static_cast<size_t>(h.height);
  out->assign(parts.info.begin(), parts.info.end());
  out->resize(parts.info.size() + image, 0);
  std::span<uint8_t> rows(out->data() + parts.info.size(), image);
  if (h.compression == PDIB_RGB) {
    std::copy(parts.bits.begin(), parts.bits.begin() + static_cast<ptrdiff_t>(image), rows.begin());
  } else if (h.compression == 3 || h.compression == 4) {
    // The rows were coded as (width + 3) / 4 four-bit or (width + 7) / 8
    // eight-bit pixels; the strides agree with the true rows.
    bool rle4 = h.compression == 3;
    // A mask 10 pixels wide has 3 four-bit units or 2 eight-bit units in a row. Either way the row
    // fills 4 bytes, the stride of the 1-bit row.
    int32_t units = rle4 ? (h.width + 3) / 4 : (h.width + 7) / 8;
    if (!pdib_rle_decode(parts.bits, rle4, units, h.height, rows, stride, nullptr, nullptr)) return false;
  } else {
    return false;
  }
  PDibHeader plain = h;
  plain.compression = PDIB_RGB;
  plain.size_image = static_cast<uint32_t>(image);
  // The copied header still names the old code and image size. It must be rewritten before the
  // result is split again, or the plain rows would be taken for a coded stream.
  pdib_write_header(plain, *out);
  return true;
}

// Answers a new block that the caller owns, or 0 when none can be allocated.
PackedDib block_from(const std::vector<uint8_t>& bytes) {
  MemHandle block = pmem_alloc(bytes.size(), PMEM_MOVABLE);
  if (!block) return 0;
  PmemLock lock(block);
  std::memcpy(lock.data(), bytes.data(), bytes.size());
  return block;
}

// Codes the rows as `unit_bits`-bit pixels of the same stride; 0 when they
// cannot be coded.
int32_t code_rows(const PDibHeader& h, std::span<const uint8_t> rows, int32_t unit_bits, std::vector<uint8_t>* out) {
  // A row's bits are rounded up to whole units: 5 pixels of 24 bits make 15 bytes or 30 nibbles,
  // and 10 pixels of 1 bit make 2 bytes or 3 nibbles. The 64-bit product keeps a wide picture from
  // overflowing.
  uint64_t units = (static_cast<uint64_t>(h.width) * h.bit_count + (unit_bits == 8 ? 7 : 3)) / (unit_bits == 8 ? 8 : 4);
  if (units == 0 || units > 65535) return 0;
  PDibHeader as{};
  as.size = PDIB_HEADER_SIZE;
  as.width = static_cast<int32_t>(units);
  as.height = h.height;
  as.planes = 1;
  as.bit_count = static_cast<uint16_t>(unit_bits);
  uint64_t image = pdib_row_stride(h.width, h.bit_count) * static_cast<uint64_t>(h.height);
  // The output may grow to twice the image plus two bytes a unit for RLE8, or one for RLE4, plus
  // 4. For 64 by 10 one-bit pixels the image is 80 bytes, and both forms get 160 + 16 + 4 = 180.
  uint64_t capacity = 2 * image + (unit_bits == 4 ? units : 2 * units) + 4;
  try {
    out->assign(static_cast<size_t>(capacity), 0);
  } catch (const std::bad_alloc&) {
    // -1 sets a failed allocation apart from 0, "cannot be coded"; dibmsk_compress then does not
    // try the second form.
    return -1;
  }
  // The encoder stores the coded length in the stand-alone header as, so the picture's own header
  // stays unchanged. The empty reference means no pixels are skipped.
  int32_t length = dib_encode_rle(as, rows, {}, *out);
  if (length > 0) out->resize(static_cast<size_t>(length));
  return length;
}

}  // namespace

// Key pixels become 0 and all others 1. The picture is only read, since the key bitmap is built
// from a copy, and the caller owns the mask.
ErrorCode dibmsk_make_mask(PackedDib picture, PackedDib* mask, ColorRef key) {
  *mask = 0;
  GdiId key_bitmap = 0;
  ErrorCode error = make_key_bitmap(picture, key, &key_bitmap);
  if (error != ERR_NONE) return error;
  PackedDib result = dib_from_bitmap(key_bitmap, DIB_DROP_LAST_ROW, 1, 0);
  pgdi_delete_object(key_bitmap);
  if (!result) return ERR_OUT_OF_MEMORY;
  *mask = result;
  return ERR_NONE;
}

// Only key-coloured areas connected to the picture's edge become 0; key-coloured areas enclosed by
// other colours become 1. This is done by painting key pixels in a marker colour, flooding them
// black from the four edges, and then treating black alone as 0.
ErrorCode dibmsk_make_matte_mask(PackedDib picture, PackedDib* mask, ColorRef key) {
  if (mask) *mask = 0;
  GdiId key_bitmap = 0;
  ErrorCode error = make_key_bitmap(picture, key, &key_bitmap);
  if (error != ERR_NONE) return error;
  PbmpInfo info;
  pbmp_get_info(key_bitmap, &info);
  int32_t width = info.width;
  int32_t height = info.height - 1;
  GdiId scratch = pbmp_create_compatible(0, width, height + 1);
  // Each handle is created only if the one before it exists, so testing key_dc alone is enough to
  // know that all three are there.
  GdiId dc = scratch ? pdc_create_memory(0) : 0;
  GdiId key_dc = dc ? pdc_create_memory(0) : 0;
  bool ok = false;
  bool filled = false;
  if (key_dc) {
    GdiId old = pdc_select_bitmap(dc, scratch);
    GdiId old_key = pdc_select_bitmap(key_dc, key_bitmap);
    // The marker is what the device makes of pure green.
    ColorRef marker = ppal_get_nearest_color(dc, 0x00FF00);
    pdc_set_text_color(dc, marker);
    pdc_set_bk_color(dc, 0xFFFFFF);
    // Copying monochrome to colour paints 0 pixels in the text colour and 1 pixels in the
    // background colour. Key pixels thus take the marker and the others, with the extra top row,
    // turn white.
    ok = pblt_bitblt(dc, 0, 0, width, height + 1, key_dc, 0, 0, PBLT_SRCCOPY);
    GdiId old_brush = pdc_select_brush(dc, pgdi_stock(PgdiStock::kBlackBrush));
    auto fill_from = [&](int32_t x, int32_t y) {
      // Pixels are tested against the marker first, so an area already flooded black from an
      // earlier edge pixel is not filled again.
      if (pblt_get_pixel(dc, x, y) == marker && pblt_flood_fill(dc, x, y, marker, PBLT_FLOOD_SURFACE)) filled = true;
    };
    // The picture's rows are 1 to height of the scratch bitmap.
    for (int32_t x = 0; ok && x < width; ++x) fill_from(x, 1);
    for (int32_t y = 1; ok && y <= height; ++y) fill_from(width - 1, y);
    for (int32_t x = 0; ok && x < width; ++x) fill_from(x, height);
    for (int32_t y = 1; ok && y <= height; ++y) fill_from(0, y);
    pdc_select_brush(dc, old_brush);
    pdc_select_bitmap(key_dc, old_key);
    pdc_select_bitmap(dc, old);
  }
  if (key_dc) pdc_delete(key_dc);
  if (dc) pdc_delete(dc);
  pgdi_delete_object(key_bitmap);
  if (!ok) {
    if (scratch) pgdi_delete_object(scratch);
    return ERR_OUT_OF_MEMORY;
  }
  // No key-coloured area touches the edge, so there is nothing to mask. This is a success with
  // *mask left at 0, which callers must tell apart from a failure.
  if (!filled) {
    pgdi_delete_object(scratch);
    return ERR_NONE;
  }
  PackedDib eight = dib_from_bitmap(scratch, DIB_DROP_LAST_ROW, 8, 0);
  pgdi_delete_object(scratch);
  if (!eight) return ERR_OUT_OF_MEMORY;
  // Unfilled marker pixels and white ones both have a non-zero index and become 1; the flooded
  // black ones become 0.
  PackedDib result = mask_from_8bit(eight);
  pmem_free(eight);
  if (!result) return ERR_OUT_OF_MEMORY;
  if (mask) {
    *mask = result;
  } else {
    pmem_free(result);
  }
  return ERR_NONE;
}

ErrorCode dibmsk_shrink_mask(PackedDib mask, const Rect& rect, PackedDib* out, ColorRef key, Rect* out_rect) {
  (void)key;  // masks are already black and white
  *out = 0;
  int32_t w = rect.right - rect.left;
  int32_t h = rect.bottom - rect.top;
  int32_t tw = w * 1 / 2;
  int32_t th = h * 1 / 2;
  // A result under 8 pixels on either side is not made; the mask is copied at its full size. Width
  // 15 would halve to 7 and is copied, while width 16 gives 8 and can be shrunk.
  if ((tw == w && th == h) || tw < 8 || th < 8) {
    std::vector<uint8_t> bytes;
    if (!dibmsk_copy_block(mask, &bytes)) return ERR_OUT_OF_MEMORY;
    DibParts parts;
    if (dib_split(bytes, &parts) != ERR_NONE) return ERR_FILE_DAMAGED;
    PackedDib copy = block_from(bytes);
    if (!copy) return ERR_OUT_OF_MEMORY;
    *out = dibmsk_compress(copy);
    *out_rect = {0, 0, w, h};
    return ERR_NONE;
  }
  std::vector<uint8_t> bytes;
  if (!dibmsk_copy_block(mask, &bytes)) return ERR_OUT_OF_MEMORY;
  DibParts parts;
  std::vector<uint8_t> plain;
  // The order matters: the first split describes the copied block, uncoded_mask expands it into
  // plain, and the second split points parts at plain, which the stretch below reads.
  if (dib_split(bytes, &parts) != ERR_NONE || !uncoded_mask(parts, &plain) || dib_split(plain, &parts) != ERR_NONE) {
    return ERR_FILE_DAMAGED;
  }
  GdiId bitmap = pbmp_create(tw, th + 1, 1);
  GdiId dc = bitmap ? pdc_create_memory(0) : 0;
  if (!dc) {
    if (bitmap) pgdi_delete_object(bitmap);
    return ERR_OUT_OF_MEMORY;
  }
  GdiId old = pdc_select_bitmap(dc, bitmap);
  // This mode combines merged pixels with OR, so a shrunk pixel is black only where all the source
  // pixels it stands for are black. White parts of the mask do not get lost.
  pdc_set_stretch_mode(dc, PDC_WHITEONBLACK);
  // The device counts a bottom-up picture's source rows from its bottom.
  int32_t sy = parts.header.height - rect.bottom;
  // With a height of 100 and a rectangle from 10 to 50, the source starts 100 - 50 = 50 rows from
  // the bottom. The destination starts at row 1, since row 0 is dropped when the bitmap is read
  // back.
  int32_t rows = pdib_stretch_bits(dc, 0, 1, tw, th, rect.left, sy, w, h, parts.info, parts.bits, PDIB_RGB_COLORS,
                                   PBLT_SRCCOPY);
  pdc_select_bitmap(dc, old);
  pdc_delete(dc);
  if (rows == PDIB_ERROR) {
    pgdi_delete_object(bitmap);
    return ERR_FILE_DAMAGED;
  }
  PackedDib small = dib_from_bitmap(bitmap, DIB_DROP_LAST_ROW, 1, 0);
  pgdi_delete_object(bitmap);
  if (!small) return ERR_OUT_OF_MEMORY;
  *out = dibmsk_compress(small);
  *out_rect = {0, 0, w / 2, h / 2};
  return ERR_NONE;
}

// Takes over the input block. The answer is either that same block, also when something fails, or
// a shorter replacement after the input was freed, so callers must go on with the returned handle
// only.
PackedDib dibmsk_compress(PackedDib picture) {
  std::vector<uint8_t> bytes;
  if (!dibmsk_copy_block(picture, &bytes)) return picture;
  DibParts parts;
  if (dib_split(bytes, &parts) != ERR_NONE) return picture;
  const PDibHeader& h = parts.header;
  if (h.bit_count != 1 && h.bit_count != 24) return dib_compress(picture);
  // Already coded pictures and top-down ones are handed back unchanged; code_rows relies on the
  // positive height.
  if (dib_is_coded(h) || h.height <= 0) return picture;
  std::vector<uint8_t> as8, as4;
  int32_t len8 = code_rows(h, parts.bits, 8, &as8);
  int32_t len4 = len8 < 0 ? 0 : code_rows(h, parts.bits, 4, &as4);
  uint32_t uncoded = static_cast<uint32_t>(parts.bits.size());
  // A form is a candidate only if it is strictly shorter than the uncoded bits, so coding never
  // makes the picture larger.
  bool use8 = len8 > 0 && static_cast<uint32_t>(len8) < uncoded;
  bool use4 = len4 > 0 && static_cast<uint32_t>(len4) < uncoded;
  if (use8 && use4 && len4 >= len8) use4 = false;  // the 8-bit form wins a tie
  // With lengths 40 (8-bit) and 38 (4-bit) the 4-bit form is kept; with 40 and 40 the line above
  // has already dropped it. At most one flag is left set.
  if (use4) use8 = false;
  if (!use8 && !use4) return picture;
  const std::vector<uint8_t>& coded = use8 ? as8 : as4;
  PDibHeader out = h;
  out.compression = h.bit_count == 1 ? (use8 ? 4u : 3u) : (use8 ? 6u : 5u);
  out.size_image = static_cast<uint32_t>(coded.size());
  std::vector<uint8_t> result(parts.info.begin(), parts.info.end());
  result.insert(result.end(), coded.begin(), coded.end());
  pdib_write_header(out, result);
  PackedDib block = block_from(result);
  // The input is freed only once the replacement exists, so running out of memory still leaves the
  // caller with a valid picture.
  if (!block) return picture;
  pmem_free(picture);
  return block;
}

// Turns each mask bit into a byte, 1 to 0xFF and 0 to 0x00. Rows stay in storage order; the sign
// of the height only affects how they are counted.
ErrorCode dibmsk_expand_mask(const PDibHeader& header, std::span<const uint8_t> bits, std::span<uint8_t> out) {
  if (header.width <= 0 || header.height == 0 || header.height == INT32_MIN) return ERR_FILE_DAMAGED;
  size_t width = static_cast<size_t>(header.width);
  size_t rows = static_cast<size_t>(header.height < 0 ? -static_cast<int64_t>(header.height) : header.height);
  size_t in_stride = static_cast<size_t>(pdib_row_stride(header.width, 1));
  size_t out_stride = (width + 3) / 4 * 4;
  // Both spans are checked for all rows up front, which is what lets the loops index without
  // further tests. A width of 10 needs 4 bytes a row in and 12 out.
  if (in_stride * rows > bits.size() || out_stride * rows > out.size()) return ERR_FILE_DAMAGED;
  for (size_t r = 0; r < rows; ++r) {
    const uint8_t* src = bits.data() + r * in_stride;
    uint8_t* dst = out.data() + r * out_stride;
    for (size_t x = 0; x < width; ++x) dst[x] = (src[x / 8] >> (7 - (x & 7))) & 1 ? 0xFF : 0x00;
    // The padding repeats the row's last pixel, so for width 10 bytes 10 and 11 equal byte 9. The
    // width check above guarantees that there is a last pixel.
    for (size_t x = width; x < out_stride; ++x) dst[x] = dst[width - 1];
  }
  return ERR_NONE;
}
