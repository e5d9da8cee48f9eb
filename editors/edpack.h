// Stored styled-text blocks (the packed form of a text object).
//
// Only the byte-order conversion's entry and the walk over a block's
// references are here so far: the layout of a styled-text block is not
// read yet, so a block of the other platform cannot be converted, and a
// caller must not keep it as if it had been; and no reference inside one
// is found.
#pragma once

#include <cstdint>

#include "core/errcode.h"

// Converts a stored styled-text block of size bytes to this platform's byte
// order in place when swap is set. Until the block's layout is read here it
// converts nothing and answers ERR_OLD_FORMAT_UNCONVERTIBLE.
ErrorCode edpack_swap_block(uint8_t* block, int32_t size, int32_t swap);

// Offered one reference held by styled text: its kind (1 icon, 2 variable,
// 3 function, 4 text style) and the target id, which the callback may
// change or set to 0. Answering 0 stops the walk.
using EdpackRefFn = int32_t (*)(int32_t kind, uint16_t* value, void* data);
// Walks the references of a stored styled-text block of size bytes (links
// to icons, embedded variables and functions, styles), offering each to
// fn; returns 1 when a value changed. flags and the edit record are for
// the editor's own callers (0 and null from stored data). Until the
// block's layout is read here it finds no reference and answers 0.
int32_t edpack_walk_refs(int32_t flags, void* edit_record, uint8_t* block, int32_t size, EdpackRefFn fn, void* data);
