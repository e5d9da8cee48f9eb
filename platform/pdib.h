// Device-independent bitmaps at the device: drawing a stored picture on a
// device context, reading a device bitmap back as a stored picture, and the
// standard run-length coding of 8- and 4-bit pictures.
//
// A picture is described by the 40-byte information header (little-endian,
// the standard layout), then its colour table (4-byte blue, green, red, 0
// entries, or 2-byte palette indexes with PDIB_PAL_COLORS, or three 32-bit
// masks for bit fields), and its bits: rows padded to 4 bytes, stored bottom
// row first when the height is positive and top row first when negative, or
// a run-length stream.
//
// Everything in a picture is untrusted: the header's sizes, counts and the
// run-length codes are checked against the bytes given, and a picture that
// does not fit is refused (PDIB_ERROR) without reading or writing outside
// the spans.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/pgdi.h"

struct PDibHeader {
  uint32_t size;
  int32_t width;
  int32_t height;
  uint16_t planes;
  uint16_t bit_count;
  uint32_t compression;
  uint32_t size_image;
  int32_t x_pels_per_meter;
  int32_t y_pels_per_meter;
  uint32_t clr_used;
  uint32_t clr_important;
};
constexpr size_t PDIB_HEADER_SIZE = 40;

// Compression codes of the standard.
constexpr uint32_t PDIB_RGB = 0;
constexpr uint32_t PDIB_RLE8 = 1;
constexpr uint32_t PDIB_RLE4 = 2;
constexpr uint32_t PDIB_BITFIELDS = 3;

// Colour table usage.
constexpr uint32_t PDIB_RGB_COLORS = 0;
constexpr uint32_t PDIB_PAL_COLORS = 1;

constexpr int32_t PDIB_ERROR = -1;

// Reads the header's fields from the first 40 bytes; false when fewer.
bool pdib_read_header(std::span<const uint8_t> bytes, PDibHeader* header);
// Writes the 40 bytes; false when the span is shorter.
bool pdib_write_header(const PDibHeader& header, std::span<uint8_t> bytes);
// Bytes of one uncoded row: (width x bits + 31) / 32 x 4, computed in 64 bits.
uint64_t pdib_row_stride(int64_t width, uint32_t bits);

// Draws the picture's source rectangle stretched onto the logical
// destination rectangle with the raster operation. info holds the header and
// colour table, bits the image. As at the device of the standard, the source
// rectangle's y of a bottom-up picture counts rows from the bottom. Answers
// the number of picture rows drawn from (0 when the source rectangle lies
// outside the picture), or PDIB_ERROR for a picture that is refused.
int32_t pdib_stretch_bits(GdiId dc, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sx, int32_t sy,
                          int32_t swidth, int32_t sheight, std::span<const uint8_t> info,
                          std::span<const uint8_t> bits, uint32_t usage, uint32_t rop);

// Reads rows of a device bitmap as a picture in the format that info's
// header asks for (1, 4, 8, 16, 24 or 32 bits; RLE8 for 8 and RLE4 for 4
// bits may be asked), through the device context's palette. Row 0 of a
// bottom-up picture is the bitmap's bottom row; start and lines choose the
// rows. Fills in the header's image size and the colour table; with empty
// bits nothing more, else the bits too. Answers the number of rows, 0 on
// failure (unknown objects, a header or span that does not fit).
int32_t pdib_get_bits(GdiId dc, GdiId bitmap, uint32_t start, uint32_t lines, std::span<uint8_t> bits,
                      std::span<uint8_t> info, uint32_t usage);

// Decodes an RLE8 (rle4 false) or RLE4 stream into rows of `stride` bytes
// for a picture `width` pixels wide and `rows` rows high, in stored order.
// Pixels passed over by end-of-line and move codes are not written; when
// `written` is given it must hold width x rows bytes and gets 1 for each
// pixel written. Pixels of a run or literal block past the row's width are
// dropped (writers that code rows over their padded width are common).
// *end receives the offset after the end code. Answers false when a code
// would go past the picture's rows or past the stream, or the end code is
// missing (what was written before stays).
bool pdib_rle_decode(std::span<const uint8_t> coded, bool rle4, int32_t width, int32_t rows,
                          std::span<uint8_t> out, size_t stride, uint8_t* written, size_t* end);

// The pixels of a bitmap as the uncoded rows of a picture of the given
// header, as a memory section with its own colours holds them: a 1-, 4- or
// 8-bit bitmap of the header's depth gives its raw colour indexes, a 32-bit
// bitmap its colours at 16 (5-5-5), 24 or 32 bits. The header's width must
// be the bitmap's and its rows at most the bitmap's; rows are stored bottom
// first for a positive height. Answers the number of rows, 0 when the
// bitmap, the header (compression 0) or the span does not fit.
int32_t pdib_get_section_bits(GdiId bitmap, const PDibHeader& header, std::span<uint8_t> bits);
