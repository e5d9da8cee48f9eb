// Pictures as PackedDib blocks: one movable block holding the 40-byte
// bitmap information header, the colour table and the bits. Header
// arithmetic, conversion to and from device bitmaps, palettes made from a
// picture, drawing, and the run-length coding of 4- and 8-bit pictures
// (decoding, the covered rectangle, and the delta encoder that skips pixels
// equal to a reference picture).
//
// Compression codes: 0 uncoded, 1 RLE8, 2 RLE4, and the program's own codes
// for masks and true-colour pictures: 3 a 1-bit picture whose rows were
// coded with RLE4 (on 16- and 32-bit pictures 3 keeps the standard's
// meaning, bit-field masks), 4 a 1-bit picture coded with RLE8, 5 a 24-bit
// picture coded with RLE4, 6 a 24-bit picture coded with RLE8.
//
// Invariants: a picture is untrusted; dib_split checks its header size,
// colour table and image size against the block before anything reads it,
// and the decoders and the covered rectangle check every run-length code
// against the stream and the picture's rows, refusing a damaged picture with
// ERR_FILE_DAMAGED. The encoders never write past their output span.
#pragma once

#include <cstdint>
#include <span>

#include "core/errcode.h"
#include "graphics/rect.h"
#include "platform/pdib.h"
#include "platform/pgdi.h"
#include "platform/pmem.h"

using PackedDib = MemHandle;

// Request bit of dib_from_bitmap: drop the bitmap's extra row.
constexpr uint32_t DIB_DROP_LAST_ROW = 0x8000;

// The parts of a picture, checked against its bytes.
struct DibParts {
  PDibHeader header;
  std::span<const uint8_t> info;   // header and colour table
  std::span<const uint8_t> table;  // colour table (or bit-field masks)
  std::span<const uint8_t> bits;   // the image: uncoded rows or the coded stream
};
// Answers 0, or ERR_FILE_DAMAGED when the header, table or image does not
// fit the bytes.
ErrorCode dib_split(std::span<const uint8_t> picture, DibParts* parts);
// Whether the header's rows are run-length coded (any code but 0, and but
// 3 on 16- and 32-bit pictures).
bool dib_is_coded(const PDibHeader& header);

int32_t dib_color_count(const PDibHeader& header);
int32_t dib_color_table_size(const PDibHeader& header);
// The header's image size, or computed: stride x |height|, and half as much
// again for a coded picture (any code but 0 and 3). Saturates at INT32_MAX.
int32_t dib_image_size(const PDibHeader& header);
void dib_rgbquad_from_color(ColorRef color, uint8_t out[4]);
// The tuned code paths give the same results as the portable ones; only the
// portable ones are built.
int dib_use_tuned_code();

PackedDib dib_from_bitmap(GdiId bitmap, uint32_t request, int32_t bits, GdiId palette);
GdiId dib_to_bitmap(std::span<const uint8_t> picture, int32_t x, int32_t y, GdiId palette);
// A logical palette block: u16 0x300, u16 count, count entries red, green,
// blue, 0. The count is cut to the entries the table holds.
MemHandle dib_make_logpalette(std::span<const uint8_t> table, int32_t count);
// A palette object from such a block; 0 when the block is damaged.
GdiId dib_create_palette(MemHandle logpalette);
GdiId dib_palette_from_dib(std::span<const uint8_t> picture);
// For each colour-table entry (as many as out holds) the index of the
// nearest colour of the palette.
ErrorCode dib_map_colors(std::span<const uint8_t> picture, std::span<uint8_t> out, GdiId palette);

// Draws the source rectangle of the picture onto the destination rectangle.
// As at the device, the source rectangle's top of a bottom-up picture counts
// rows from the picture's bottom. 1 when drawn (or when the destination is
// not visible), 0 on failure.
int dib_draw(GdiId dc, PackedDib dib, const Rect& source, const Rect& dest, uint32_t rop);
int dib_stretch_bits(GdiId dc, std::span<const uint8_t> info, std::span<const uint8_t> bits, const Rect& source,
                     const Rect& dest, uint32_t rop);

// Decoding into uncoded rows of the picture's stride. dib_decode: code 0
// copies, 1 and 2 decode, other codes do nothing. *end (when given)
// receives the offset after the end code.
ErrorCode dib_decode(std::span<const uint8_t> coded, std::span<uint8_t> out, const PDibHeader& header);
ErrorCode dib_decode_rle8(std::span<const uint8_t> coded, std::span<uint8_t> out, const PDibHeader& header,
                          size_t* end);
ErrorCode dib_decode_rle4(std::span<const uint8_t> coded, std::span<uint8_t> out, const PDibHeader& header,
                          size_t* end);
// The rectangle (left, top, right, bottom; rows from the top) that the
// picture paints; 1 when the header was acceptable and the stream sound,
// else 0 with the all-zero rectangle.
int dib_covered_rect(const PDibHeader& header, std::span<const uint8_t> coded, int16_t rect[4]);

// The delta encoder: codes the uncoded rows (RLE8 for 8 bits, RLE4 for 4),
// passing over pixels equal to the reference rows when given (empty: no
// reference). Answers the coded length, also stored as the header's image
// size, or 0 when the header is not acceptable, the rows do not fit their
// spans or the code would not fit the output span.
int32_t dib_encode_rle(PDibHeader& header, std::span<const uint8_t> bits, std::span<const uint8_t> reference,
                       std::span<uint8_t> out);
// The same, answering 0 as soon as the length reaches the capacity less 4
// bytes (less 6 before a literal block, less 3 for each literal unit).
int32_t dib_encode_rle_bounded(PDibHeader& header, std::span<const uint8_t> bits,
                               std::span<const uint8_t> reference, std::span<uint8_t> out, int32_t capacity);
// An uncoded 4- or 8-bit picture coded with RLE4 or RLE8 when that is
// shorter (the input is freed); else the input itself.
PackedDib dib_compress(PackedDib dib);
