// Stored styled-text blocks (the packed form of a text object).
//
// So far only the block's header and its characters are read here: the
// byte-order conversion refuses blocks of the other platform, and
// unpacking makes an edit record that holds the display rectangle and the
// plain characters (no styles, runs or embedded expressions), which
// ed_draw shows in the default font.
#pragma once

#include <cstdint>

#include "core/errcode.h"
#include "editors/ed.h"

// Converts a stored styled-text block of size bytes to this platform's byte
// order in place when swap is set. Until the block's layout is read here it
// converts nothing and answers ERR_OLD_FORMAT_UNCONVERTIBLE.
ErrorCode edpack_swap_block(uint8_t* block, int32_t size, int32_t swap);

// The characters of a version-9 block (section 5) and their count; null
// when the header's section sizes do not fit the block's size bytes.
const uint8_t* edpack_get_plain_text(const uint8_t* block, int32_t size, int32_t* length);
// A new edit record from a stored block, for the world whose text styles it
// uses (not read yet); 0 when the block cannot be read or memory runs out.
EditRecord edpack_unpack_new(const uint8_t* block, int32_t size, int32_t world);
