// The pictures of bitmap elements.
#include "graphics/pigdib.h"

#include <algorithm>
#include <cstring>

#include "core/record.h"
#include "graphics/dib.h"
#include "graphics/pigfmt.h"
#include "platform/pbmp.h"

namespace {

// Turns a bitmap element, with its picture inline or in a record, into a PigBitmap that can be
// copied, cropped or drawn. pigdib_inline and pigdib_stored locate the mask, header and bits by
// the element's offsets and check them before answering PIG_OK. The results are views that own
// nothing, so the element and the record must outlive them; PigStoredRecord holds the record for
// that time. For drawing, pigdib_info joins the header with colours from the draw state,
// pigdib_mask_info does the same for a mask with two given colours, and pigdib_stretch sends the
// result to the device.
int64_t pigdib_abs_height(const PDibHeader& h) { return h.height < 0 ? -int64_t{h.height} : int64_t{h.height}; }

// A span of [at, at + size) inside the bytes, or false.
bool slice(std::span<const uint8_t> bytes, int64_t at, int64_t size, std::span<const uint8_t>* out) {
  // Testing at against the size first keeps the subtraction from going negative, and comparing
  // with the remainder avoids overflow in at + size. Of 100 bytes, at 90 a size of 10 fits and 11
  // does not; *out is left alone on failure.
  if (at < 0 || size < 0 || at > static_cast<int64_t>(bytes.size()) ||
      size > static_cast<int64_t>(bytes.size()) - at) {
    return false;
  }
  *out = bytes.subspan(static_cast<size_t>(at), static_cast<size_t>(size));
  return true;
}

// Limits sides, pixel count, depth and coding, so that the size arithmetic and allocations that
// follow work on bounded values.
bool pigdib_header_ok(const PDibHeader& h) {
  if (h.size != PDIB_HEADER_SIZE || h.planes != 1) return false;
  // The height is compared in 64 bits, so even the lowest 32-bit value, which has no positive
  // 32-bit counterpart, is rejected properly.
  if (h.width <= 0 || h.width > PBMP_MAX_SIDE || h.height == 0 || pigdib_abs_height(h) > PBMP_MAX_SIDE) return false;
  if (int64_t{h.width} * pigdib_abs_height(h) > PBMP_MAX_PIXELS) return false;
  switch (h.bit_count) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return false;
  }
  // A palette may not exceed its depth, for example 16 colours at 4 bits; 0 is accepted and later
  // read as the full count.
  if (h.clr_used > 256 || (h.bit_count <= 8 && h.clr_used > (1u << h.bit_count))) return false;
  switch (h.compression) {
    case 0: return true;
    // Each coding belongs to one depth, and coded pictures must be bottom-up, that is, have a
    // positive height.
    case 1: return h.bit_count == 8 && h.height > 0;
    case 2: return h.bit_count == 4 && h.height > 0;
    case 3: case 4: return h.bit_count == 1 && h.height > 0;
    case 5: case 6: return h.bit_count == 24 && h.height > 0;
    default: return false;
  }
}

// Size in bytes of the uncoded rows.
uint64_t rows_size(const PDibHeader& h) {
  return pdib_row_stride(h.width, h.bit_count) * static_cast<uint64_t>(pigdib_abs_height(h));
}

// Colours in a bitmap's table are stored blue first, with a zero fourth byte: pure red becomes 0,
// 0, 255, 0.
void put_quad(std::vector<uint8_t>* out, ColorRef c) {
  out->push_back(static_cast<uint8_t>(pgdi_blue(c)));
  out->push_back(static_cast<uint8_t>(pgdi_green(c)));
  out->push_back(static_cast<uint8_t>(pgdi_red(c)));
  out->push_back(0);
}

}  // namespace

RecordKey pigdib_record_key(int32_t file, const uint8_t* element) {
  // Only the low 16 bits of the stored number enter the key, so 0x00010005 names record 5.
  return rmfmt_key(file, static_cast<uint16_t>(pigfmt_get32(element + PIGDIB_STORED_RECORD)));
}

PigStoredRecord::PigStoredRecord(int32_t file, const uint8_t* element, int32_t length)
    : key_(pigdib_record_key(file, element)), block_(record_load(key_)) {
  if (!block_) return;
  data_ = static_cast<uint8_t*>(pmem_lock(block_));
  size_ = record_get_size(key_);
  // The record's size must also fit the memory block, since the span built from it is what every
  // later offset is checked against. Only when the element and picture pass as well does the
  // object count as loaded.
  ok_ = data_ && size_ > 0 && static_cast<size_t>(size_) <= pmem_size(block_) &&
        pigdib_stored(element, length, {data_, static_cast<size_t>(size_)}, &bitmap_) == PIG_OK;
}

PigStoredRecord::~PigStoredRecord() {
  // Without a block nothing was locked or loaded, so there is nothing to undo. Otherwise the lock
  // is dropped before the record is released, and views taken from bitmap() end here.
  if (!block_) return;
  if (data_) pmem_unlock(block_);
  record_release(key_, 0);
}

bool pigdib_image_ok(const PDibHeader& header, std::span<const uint8_t> bits) {
  if (!pigdib_header_ok(header)) return false;
  if (header.compression == 0) return rows_size(header) <= bits.size();
  std::vector<uint8_t> rows;
  // A coded picture has no size that can be computed from its header, so it is decoded in full and
  // the rows thrown away. This costs as much as a real decode.
  return pigdib_decode(header, bits, &rows);
}

bool pigdib_mask_ok(std::span<const uint8_t> picture) {
  DibParts parts;
  if (dib_split(picture, &parts) != ERR_NONE) return false;
  const PDibHeader& h = parts.header;
  // Masks must be one bit deep; pictures of other depths are refused even when well formed.
  if (h.bit_count != 1 || h.size != PDIB_HEADER_SIZE) return false;
  return pigdib_image_ok(h, parts.bits);
}

bool pigdib_decode(const PDibHeader& h, std::span<const uint8_t> bits, std::vector<uint8_t>* rows) {
  // Checked again here because callers may pass any header, and the allocation below depends on
  // its limits.
  if (!pigdib_header_ok(h)) return false;
  const uint64_t size = rows_size(h);
  const size_t stride = static_cast<size_t>(pdib_row_stride(h.width, h.bit_count));
  try {
    // Starting from zeros means that row padding and pixels the coded data does not write are 0.
    rows->assign(static_cast<size_t>(size), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  const int32_t height = static_cast<int32_t>(pigdib_abs_height(h));
  const int64_t row_bits = int64_t{h.width} * h.bit_count;
  switch (h.compression) {
    case 0:
      if (size > bits.size()) return false;
      std::copy_n(bits.begin(), static_cast<size_t>(size), rows->begin());
      return true;
    case 1:
    case 2:
      return pdib_rle_decode(bits, h.compression == 2, h.width, height, *rows, stride, nullptr, nullptr);
    default: {
      // The program's codes run the row bytes (4, 6) or nibbles (3, 5)
      // through the standard coding.
      const bool rle4 = h.compression == 3 || h.compression == 5;
      // The decoder is told the row length in code units instead of pixels. A 1-bit row 10 pixels
      // wide has 10 bits, which is 3 nibbles or 2 bytes; a 24-bit row of that width has 240 bits,
      // which is 60 nibbles or 30 bytes.
      const int64_t units = rle4 ? (row_bits + 3) / 4 : (row_bits + 7) / 8;
      return pdib_rle_decode(bits, rle4, static_cast<int32_t>(units), height, *rows, stride, nullptr, nullptr);
    }
  }
}

int32_t pigdib_inline(const uint8_t* e, int32_t length, PigBitmap* out) {
  *out = PigBitmap{};
  // A negative length becomes an empty span here instead of a huge unsigned size.
  const std::span<const uint8_t> element(e, static_cast<size_t>(std::max(length, 0)));
  if (length < 58) return PIG_NOT_A_LIST;
  pigfmt_get_rect(e + PIGDIB_INLINE_SOURCE, &out->source);
  pigfmt_get_rect(e + PIGDIB_INLINE_DEST, &out->dest);
  const int64_t mask_size = pigfmt_get32(e + PIGDIB_INLINE_MASK_SIZE);
  const int64_t mask_at = pigfmt_get32(e + PIGDIB_INLINE_MASK_AT);
  if (mask_at != 0 && mask_size != 0) {
    // The mask offset counts from byte 34 and the image offset below from byte 38. Data may not
    // overlap the 58-byte fixed part, so the smallest valid offsets are 24 and 20, both giving
    // byte 58.
    const int64_t at = 34 + mask_at;
    if (at < 58 || !slice(element, at, mask_size, &out->mask) || !pigdib_mask_ok(out->mask)) return PIG_NOT_A_LIST;
  }
  const int64_t image_at = 38 + int64_t{pigfmt_get32(e + PIGDIB_INLINE_IMAGE_AT)};
  if (image_at < 58 || !slice(element, image_at, PDIB_HEADER_SIZE, &out->header_bytes)) return PIG_NOT_A_LIST;
  pdib_read_header(out->header_bytes, &out->header);
  // The bits start right after the header, with no colour table between, and run to the end of the
  // element; pigdib_image_ok decides whether that is enough.
  out->bits = element.subspan(static_cast<size_t>(image_at) + PDIB_HEADER_SIZE);
  return pigdib_image_ok(out->header, out->bits) ? PIG_OK : PIG_NOT_A_LIST;
}

int32_t pigdib_stored(const uint8_t* e, int32_t length, std::span<const uint8_t> record, PigBitmap* out) {
  *out = PigBitmap{};
  const std::span<const uint8_t> element(e, static_cast<size_t>(std::max(length, 0)));
  if (length < 74) return PIG_NOT_A_LIST;
  pigfmt_get_rect(e + PIGDIB_STORED_SOURCE, &out->source);
  pigfmt_get_rect(e + PIGDIB_STORED_DEST, &out->dest);
  pigfmt_get_rect(e + PIGDIB_STORED_HIT_RECT, &out->hit_rect);
  const int64_t mask_size = pigfmt_get32(e + PIGDIB_STORED_MASK_SIZE);
  const int64_t mask_at = pigfmt_get32(e + PIGDIB_STORED_MASK_AT);
  // Record offsets count from the record's first byte, where 0 is a valid place, so -1 marks a
  // missing mask here, unlike the inline form.
  if (mask_at != -1 && mask_size != 0) {
    if (!slice(record, mask_at, mask_size, &out->mask) || !pigdib_mask_ok(out->mask)) return PIG_NOT_A_LIST;
  }
  const int64_t hit_at = pigfmt_get32(e + PIGDIB_STORED_HIT_AT);
  if (hit_at != 0) {
    // The hit mask sits in the element itself, counted from byte 54: offset 20 gives byte 74, the
    // first after the fixed part. It runs to the element's end, and an offset beyond that makes
    // the size negative, which slice refuses.
    const int64_t at = 54 + hit_at;
    if (at < 74 || !slice(element, at, length - at, &out->hit_mask) || !pigdib_mask_ok(out->hit_mask)) {
      return PIG_NOT_A_LIST;
    }
  }
  const int64_t image_at = pigfmt_get32(e + PIGDIB_STORED_IMAGE_AT);
  if (!slice(record, image_at, PDIB_HEADER_SIZE, &out->header_bytes)) return PIG_NOT_A_LIST;
  pdib_read_header(out->header_bytes, &out->header);
  out->bits = record.subspan(static_cast<size_t>(image_at) + PDIB_HEADER_SIZE);
  return pigdib_image_ok(out->header, out->bits) ? PIG_OK : PIG_NOT_A_LIST;
}

bool pigdib_info(const PigBitmap& bitmap, const PigDrawState& state, bool one_bit_colors, ColorRef color0,
                 ColorRef color1, std::vector<uint8_t>* info, uint32_t* usage) {
  PDibHeader h = bitmap.header;
  *usage = PDIB_RGB_COLORS;
  // Room for the header is reserved first and the colours are appended behind it; the header is
  // written last, once its colour count is settled.
  info->assign(PDIB_HEADER_SIZE, 0);
  if (h.bit_count > 8) {
    h.clr_used = 0;
  } else {
    // A count of 0 stands for the full palette of the depth, so 4 bits give 16; the explicit
    // number goes into the header.
    const uint32_t count = h.clr_used ? h.clr_used : 1u << h.bit_count;
    h.clr_used = count;
    if (h.bit_count == 1 && one_bit_colors) {
      put_quad(info, color0);
      put_quad(info, color1);
    } else {
      if (!state.color_table) return false;
      PmemLock lock(state.color_table);
      if (!lock) return false;
      const size_t room = (pmem_size(state.color_table) - 40) / (state.palette_indexes ? 2 : 4);
      if (count > room) return false;
      const size_t bytes = count * (state.palette_indexes ? 2u : 4u);
      info->insert(info->end(), lock.data() + 40, lock.data() + 40 + bytes);
      // The table then holds two-byte palette indexes instead of four-byte colours, and the caller
      // must pass this usage on with the info.
      if (state.palette_indexes) *usage = PDIB_PAL_COLORS;
    }
  }
  pdib_write_header(h, *info);
  return true;
}

bool pigdib_mask_info(std::span<const uint8_t> mask, ColorRef color0, ColorRef color1, std::vector<uint8_t>* info,
                      std::vector<uint8_t>* bits) {
  DibParts parts;
  if (dib_split(mask, &parts) != ERR_NONE || !pigdib_decode(parts.header, parts.bits, bits)) return false;
  PDibHeader h = parts.header;
  // The rows in *bits are now uncoded, so the header must say so, whatever coding the mask had.
  // The mask's own two colours are replaced by the caller's.
  h.compression = 0;
  h.size_image = 0;
  h.clr_used = 2;
  info->assign(PDIB_HEADER_SIZE, 0);
  pdib_write_header(h, *info);
  put_quad(info, color0);
  put_quad(info, color1);
  return true;
}

int32_t pigdib_stretch(GdiId dc, std::span<const uint8_t> info, std::span<const uint8_t> bits, const Rect& source,
                       const Rect& dest, uint32_t usage, uint32_t rop) {
  PDibHeader h;
  if (!pdib_read_header(info, &h)) return 0;
  const int64_t height = pigdib_abs_height(h);
  // The source is clipped to the image; a bottom-up picture's rows are
  // counted from its bottom at the device.
  const int64_t left = std::max<int64_t>(source.left, 0);
  const int64_t top = std::max<int64_t>(source.top, 0);
  const int64_t right = std::min<int64_t>(source.right, h.width);
  const int64_t bottom = std::min<int64_t>(source.bottom, height);
  // Nothing of the image is left to draw, which counts as success.
  if (left >= right || top >= bottom) return 1;
  // With a height of 100, source rows 10 to 30 of a bottom-up picture start at 100 - 30 = 70 from
  // its bottom.
  const int64_t sy = h.height < 0 ? top : height - bottom;
  // The destination's extents are computed in 64 bits and clamped, because the difference of two
  // 32-bit edges can overflow.
  const int32_t rows = pdib_stretch_bits(
      dc, dest.left, dest.top, static_cast<int32_t>(std::clamp<int64_t>(int64_t{dest.right} - dest.left, INT32_MIN, INT32_MAX)),
      static_cast<int32_t>(std::clamp<int64_t>(int64_t{dest.bottom} - dest.top, INT32_MIN, INT32_MAX)),
      static_cast<int32_t>(left), static_cast<int32_t>(sy), static_cast<int32_t>(right - left),
      static_cast<int32_t>(bottom - top), info, bits, usage, rop);
  return rows == PDIB_ERROR ? 0 : 1;
}
