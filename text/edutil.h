// Small accessors of the styled-text editor's record.
#pragma once

#include <cstdint>

#include "platform/pmem.h"

// The selection (either pointer may be null).
void edutil_get_selection(MemHandle editor, int32_t* start, int32_t* end);
int32_t edutil_get_draw_mode(MemHandle editor);
// The last character of the span holding the position (the next span's
// first - 1), or the length for the last span.
int32_t edutil_span_end(MemHandle editor, int32_t position);
