// Movies of version-2 icons rendered into internal frame movies.
//
// The old movie header is field 28 of the icon's old record, laid out like
// the current 46-byte movie record: u16 kind, i32 frame count, u16 scale,
// two u16, u16 columns, u16 rows (little-endian). Kind 4096 is a cell
// movie: its frames are cells of the icon's old display, stacked from the
// bottom (cell k at top (rows + 1) x (count - k - 1) x scale, scale x rows
// high, scale x columns wide); a scale of 4 or more is taken as 1. Kind
// 4097 is a bitmap-frame movie: the u16 at 8 names its old frame list
// (media/fm's old frame list). Kind 4098 is already internal. A movie
// without field 28 is an external one: field 33 (16 bytes) and the path of
// field 18.
#pragma once

#include <cstdint>
#include <span>

#include "core/errcode.h"
#include "core/ndworld.h"

constexpr uint16_t QZ2MOV_CELLS = 4096;
constexpr uint16_t QZ2MOV_FRAMES = 4097;
constexpr uint16_t QZ2MOV_INTERNAL = 4098;
// Cells and frames are at most this many pixels a side, movies at most this
// many frames.
constexpr int32_t QZ2MOV_MAX_SIDE = 2048;
constexpr int32_t QZ2MOV_MAX_FRAMES = 4096;

// Renders the cell movie whose old header is given into the new icon's
// internal movie. 0, 8 out of memory or a failed frame, 5000 a damaged
// header or display.
ErrorCode qz2_movie_from_cells(std::span<const uint8_t> header, int32_t old, NodeId icon);
// The same for a bitmap-frame movie, its frame list in the old file.
ErrorCode qz2_movie_from_frames(uint16_t frame_list, int32_t old, NodeId icon);
// Converts the movie of the old Movie icon (any kind, or an external one):
// 0, 8 or 5000.
ErrorCode qz2mov_convert(int32_t old, NodeId icon);
