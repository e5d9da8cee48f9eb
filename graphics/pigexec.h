// The display-list interpreter: one walk over a list's elements in order,
// calling for each opcode the callback of the caller's 256-entry table, and
// the state callbacks that keep the pending drawing state up to date.
//
// Lists come from files, so the walk trusts no length: before an element is
// handed to a callback (or stepped over) its fixed part and its length lie
// inside both the header's byte size and the block, the length covers the
// fixed part and the step moves forward; otherwise the walk stops with
// PIG_NOT_A_LIST. A callback's non-zero result stops the walk with the
// stream's index and offset still at that element.
#pragma once

#include <cstdint>

#include "graphics/pigstrm.h"

// A callback receives the stream; a caller that needs more context puts
// the stream first in a larger record. 0 continues the walk.
using PigCallback = int32_t (*)(PigStream* stream);

struct PigCallbackTable {
  PigCallback entries[256];
};

// Walks the read stream from its offset up to its element count. Opcodes
// above largest are stepped over by their length without a callback.
int32_t pigexec_execute(PigStream* stream, const PigCallbackTable* table, int32_t largest);
// The same walk checking each element up to largest as a list element
// (pigfmt_check_element) before its callback: one that fails stops the
// walk with PIG_NOT_A_LIST, its callback not called.
int32_t pigexec_execute_checked(PigStream* stream, const PigCallbackTable* table, int32_t largest);
// The same walk turning each opcode (and each length word) from the other
// platform's byte order in place before reading it, when swap is set.
int32_t pigexec_execute_swapped(PigStream* stream, const PigCallbackTable* table, int32_t largest, int32_t swap);

void pigexec_clear_callbacks(PigCallbackTable* table);
// Clears the table, then sets the callbacks of the state elements.
void pigexec_install_state_callbacks(PigCallbackTable* table);
