// Compiling the text of an edit field, and cutting a compiled block's token
// copy off for writing (packaged pieces carry no source) and putting it
// back.
//
// Invariant: stripping changes only the block's total-size and
// token-offset words, so restoring with the words it returned gives back
// the block byte for byte.
#pragma once

#include <cstdint>

#include "core/errcode.h"
#include "platform/pmem.h"
#include "platform/pmsg.h"

using NodeId = uint32_t;

// Compiles the text as an expression of the icon with the settings'
// separators. *length gives the text's length on entry and the block's
// size on success. *error_shown tells whether the error was shown to the
// author in the edit window; with no window (0) nothing is shown and the
// error's position and length come back. edit_record and offset locate
// the expression inside the window's edit text.
ErrorCode ev_scn_compile_edit_text(NodeId icon, void* edit_record, int32_t offset, WindowId window, const char* text,
                                   MemHandle* block, int32_t* length, int32_t* error_shown, int32_t* error_position,
                                   int32_t* error_length);

// Cuts the token copy off: the total size becomes the token offset and the
// token offset 0; returns the old token offset (0 when there was no copy
// or the block is too small to be a compiled block).
int32_t ev_scn_strip_token_copy(MemHandle block);
// Puts the two words back.
void ev_scn_restore_token_copy(MemHandle block, int32_t total_size, int32_t token_offset);
