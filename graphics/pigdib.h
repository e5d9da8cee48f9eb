// The pictures of a display list's bitmap elements: where the image, its
// mask and the inline hit mask of an element lie (in the element for an
// inline bitmap, 101; in the bitmap's record for a stored one, 96), the
// checks that make them safe to hand to the device, the rows of a coded
// picture, and the colour table an image is drawn with.
//
// Invariant: a PigBitmap answered PIG_OK has every span inside the element
// or record it came from; the image's header is acceptable (width and
// height within the device's limits, a depth of 1, 4, 8, 16, 24 or 32 bits,
// a compression its depth allows, colours-used at most 256 and at most 2 to
// the depth) and its bits hold what the header claims; a mask or hit mask
// is a whole one-bit picture. Nothing is read outside the given bytes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/rmfmt.h"
#include "graphics/pigstrm.h"
#include "graphics/rect.h"
#include "platform/pdib.h"
#include "platform/pmem.h"

struct PigBitmap {
  Rect source;  // within the image, rows counted from the top
  Rect dest;
  PDibHeader header;                    // the image's
  std::span<const uint8_t> header_bytes;  // its 40 bytes
  std::span<const uint8_t> bits;        // the image's bits (no colour table of its own)
  std::span<const uint8_t> mask;        // a one-bit picture, or empty
  std::span<const uint8_t> hit_mask;    // stored bitmaps: the inline hit mask, or empty
  Rect hit_rect;                        // the part of the image the hit mask covers
};

// Element field offsets.
constexpr int32_t PIGDIB_STORED_MASK_SIZE = 6;
constexpr int32_t PIGDIB_STORED_RECORD = 10;
constexpr int32_t PIGDIB_STORED_SOURCE = 14;
constexpr int32_t PIGDIB_STORED_DEST = 22;
constexpr int32_t PIGDIB_STORED_HIT_RECT = 30;
constexpr int32_t PIGDIB_STORED_MASK_AT = 42;
constexpr int32_t PIGDIB_STORED_IMAGE_AT = 46;
constexpr int32_t PIGDIB_STORED_HIT_AT = 50;
constexpr int32_t PIGDIB_INLINE_MASK_SIZE = 6;
constexpr int32_t PIGDIB_INLINE_SOURCE = 10;
constexpr int32_t PIGDIB_INLINE_DEST = 18;
constexpr int32_t PIGDIB_INLINE_MASK_AT = 30;
constexpr int32_t PIGDIB_INLINE_IMAGE_AT = 34;

// The record key of a stored bitmap element of the file.
RecordKey pigdib_record_key(int32_t file, const uint8_t* element);

// The parts of an inline bitmap element of length bytes. PIG_OK, or
// PIG_NOT_A_LIST when an offset, size or header does not fit.
int32_t pigdib_inline(const uint8_t* element, int32_t length, PigBitmap* out);
// The parts of a stored bitmap element and its record.
int32_t pigdib_stored(const uint8_t* element, int32_t length, std::span<const uint8_t> record, PigBitmap* out);

// The record of a stored bitmap element, loaded and locked for the life of
// the holder, with the element's parts when they fit it.
class PigStoredRecord {
 public:
  PigStoredRecord(int32_t file, const uint8_t* element, int32_t length);
  ~PigStoredRecord();
  PigStoredRecord(const PigStoredRecord&) = delete;
  PigStoredRecord& operator=(const PigStoredRecord&) = delete;
  bool loaded() const { return block_ != 0; }
  // The parts, or null when the record is missing or they do not fit.
  const PigBitmap* bitmap() const { return ok_ ? &bitmap_ : nullptr; }
  RecordKey key() const { return key_; }
  int32_t size() const { return size_; }

 private:
  RecordKey key_;
  MemHandle block_;
  uint8_t* data_ = nullptr;
  int32_t size_ = 0;
  bool ok_ = false;
  PigBitmap bitmap_{};
};

// Whether the image header is acceptable and bits hold what it claims.
bool pigdib_image_ok(const PDibHeader& header, std::span<const uint8_t> bits);
// Whether the span is a whole, acceptable one-bit picture.
bool pigdib_mask_ok(std::span<const uint8_t> picture);

// Uncoded rows (bottom-up for a coded picture) of an acceptable picture of
// any compression the lists use: 0, RLE8, RLE4, and the program's codes 3
// and 4 (one bit) and 5 and 6 (24 bits). false when a run-length code does
// not fit the picture or memory runs out.
bool pigdib_decode(const PDibHeader& header, std::span<const uint8_t> bits, std::vector<uint8_t>* rows);

// A picture (header and colour table) for drawing an image with colours
// from the walk's colour table (palette indexes when the state says so) or,
// for a one-bit image, from the two given colours. The header keeps its
// compression; the table has the image's colour count. false when a
// colour-table image finds no table.
bool pigdib_info(const PigBitmap& bitmap, const PigDrawState& state, bool one_bit_colors, ColorRef color0,
                 ColorRef color1, std::vector<uint8_t>* info, uint32_t* usage);
// The picture of a mask (header and two colours) with the given colours,
// and its uncoded bits.
bool pigdib_mask_info(std::span<const uint8_t> mask, ColorRef color0, ColorRef color1, std::vector<uint8_t>* info,
                      std::vector<uint8_t>* bits);
// Draws the picture's source rect (rows counted from the top) onto dest,
// as the device draws pictures. 1 when drawn, 0 when the device refused.
int32_t pigdib_stretch(GdiId dc, std::span<const uint8_t> info, std::span<const uint8_t> bits, const Rect& source,
                       const Rect& dest, uint32_t usage, uint32_t rop);
