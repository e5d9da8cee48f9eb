// Masks of pictures: 1-bit pictures of the picture's size whose colour table
// is black (entry 0, transparent) then white (entry 1, opaque), made from the
// pixels of a key colour (every caller passes white); matte masks, where only
// key-coloured areas that touch the border become transparent; half-size
// masks; the compression of masks and true-colour pictures into the
// program's codes 3 to 6; and the expansion of a mask to one byte a pixel.
//
// Invariant: every operation leaves its input unchanged (the compressors
// free it only when they return a new block) and frees what it made on
// every failure.
#pragma once

#include <cstdint>
#include <span>

#include "core/errcode.h"
#include "graphics/dib.h"
#include "graphics/rect.h"

// 0, 8 when memory runs out, ERR_FILE_DAMAGED for a damaged picture.
ErrorCode dibmsk_make_mask(PackedDib picture, PackedDib* mask, ColorRef key);
// As dibmsk_make_mask; when no key-coloured area touches the border there is
// no mask (0 with *mask = 0). mask may be null.
ErrorCode dibmsk_make_matte_mask(PackedDib picture, PackedDib* mask, ColorRef key);
// The rectangle of the mask at half its size (integer halves), compressed;
// a mask whose half would be under 8 pixels on a side stays at full size.
// *out_rect is (0, 0, width, height) of the result.
ErrorCode dibmsk_shrink_mask(PackedDib mask, const Rect& rect, PackedDib* out, ColorRef key, Rect* out_rect);
// A 1- or 24-bit picture in code 3, 4, 5 or 6 when that is shorter (the
// input is freed); other depths through dib_compress.
PackedDib dibmsk_compress(PackedDib picture);
// One byte a pixel, 0xFF for a 1 bit and 0x00 for a 0 bit; each output row
// is padded to 4 bytes with copies of its last byte. ERR_FILE_DAMAGED when
// the bits or the output are too short for the header.
ErrorCode dibmsk_expand_mask(const PDibHeader& header, std::span<const uint8_t> bits, std::span<uint8_t> out);
