// Embedded OLE objects as stored in display lists.
//
// Only the byte-order conversion's entry is here so far: a stored object
// block is not read yet, so one of the other platform cannot be converted.
#pragma once

#include <cstdint>

#include "core/errcode.h"

// Converts a stored OLE object block of size bytes to this platform's byte
// order in place when swap is set. Until the block's layout is read here it
// converts nothing and answers ERR_OLD_FORMAT_UNCONVERTIBLE.
ErrorCode oleobj_convert_block(uint8_t* block, int32_t size, int32_t swap);
