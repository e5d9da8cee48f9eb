// Stored styled-text blocks (the packed form of a text object).
//
// So far only the block's header and its characters are read here: the
// byte-order conversion refuses blocks of the other platform, the walk over
// a block's references finds none, and unpacking makes an edit record that
// holds the display rectangle and the plain characters (no styles, runs or
// embedded expressions), which ed_draw shows in the default font.
#pragma once

#include <cstdint>

#include "core/errcode.h"
#include "editors/ed.h"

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

// The characters of a version-9 block (section 5) and their count; null
// when the header's section sizes do not fit the block's size bytes.
const uint8_t* edpack_get_plain_text(const uint8_t* block, int32_t size, int32_t* length);
// A new edit record from a stored block, for the world whose text styles it
// uses (not read yet); 0 when the block cannot be read or memory runs out.
MemHandle edpack_unpack_new(const uint8_t* block, int32_t size, int32_t world);
