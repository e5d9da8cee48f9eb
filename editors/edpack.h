// Stored styled-text blocks (the packed form of a text object).
//
// Only the byte-order conversion's entry is here so far: the layout of a
// styled-text block is not read yet, so a block of the other platform
// cannot be converted, and a caller must not keep it as if it had been.
#pragma once

#include <cstdint>

#include "core/errcode.h"

// Converts a stored styled-text block of size bytes to this platform's byte
// order in place when swap is set. Until the block's layout is read here it
// converts nothing and answers ERR_OLD_FORMAT_UNCONVERTIBLE.
ErrorCode edpack_swap_block(uint8_t* block, int32_t size, int32_t swap);
