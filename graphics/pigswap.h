// Byte-order conversion of display lists written on the other platform:
// big-endian fields, rectangles stored top, left, bottom, right and points
// y, x. One walk turns every opcode and length around, converts each
// element's fields and the picture headers of its bitmaps (inline, and in
// the records of stored bitmaps), and rebuilds colour-index maps for the
// piece palette. The platform tag and the header's reserved word stay.
//
// Invariant: the conversion is all or nothing. It works on a copy of the
// list and copies of the bitmap records and writes them back only after the
// whole walk succeeded, so any failure leaves the list and every record as
// they were and a retry never converts anything twice.
#pragma once

#include <cstdint>

#include "platform/pmem.h"

// PIG_OK; PIG_NO_STREAM when the list cannot be opened; PIG_NOT_A_LIST for
// a damaged list or bitmap record; PIG_BAD_COLORS for a colour table or map
// of more than 256 entries or more entries than its element holds;
// PIG_RECORD_FAILED when a bitmap record cannot be loaded or written back;
// the text or OLE converter's error for an element it refuses.
int32_t pigswap_convert(MemHandle list, int32_t file, int32_t swap);
// Adds the display lists' converter to the byte-order conversion
// (core/swap): a list that does not convert is damaged (5000).
void pigswap_add_swap_converter();
