// Utilities of graphics display lists: the header's rectangles, validation
// of a list read from a file, and the records that stored bitmaps use.
#pragma once

#include <cstdint>

#include "graphics/rect.h"
#include "platform/pdib.h"
#include "platform/pmem.h"

// The header's bounds and frame rect widened to 32 bits; a list that cannot
// be locked or has no header leaves *out unchanged.
void pigutl_get_bounds(MemHandle list, int32_t file, Rect* out);
void pigutl_get_frame_rect(MemHandle list, int32_t file, Rect* out);
// Writes the frame rect, cut to 16 bits (an empty one as zeros).
void pigutl_set_frame_rect(MemHandle list, int32_t file, const Rect& rect);
// 0 for a valid list, 11 otherwise: the header rule, then every element
// inside the list and every count and offset inside its element. A null
// handle is invalid.
int32_t pigutl_validate(MemHandle list, int32_t file);
// Deletes the record of every stored bitmap of the list in the file (those
// whose record number is not 0, and never one of the world's own records).
// Nothing for a null list, file 0 or an invalid list. Answers 0, or the
// walk's result.
int32_t pigutl_delete_records(MemHandle list, int32_t file);

// The bytes a bitmap's elements take (colour table, map, mode and fill
// colours, the element, a mask in modes 0 and 1, header and bits), which
// decides between an inline and a stored bitmap.
int64_t pigutl_estimate_bitmap_size(const PDibHeader& header, int32_t mode);
