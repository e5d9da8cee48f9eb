// The Rich Text writer: the selection of an editor as RTF text, with a
// font table, a colour table, the user styles of the style file as a
// stylesheet, page settings from the editor's display rectangle, then the
// text span by span with only the formatting that changes. The reader
// (text/rtf.h) reads the same vocabulary back.
//
// Output lines break with CR LF once they pass 80 characters, between
// pieces and never inside a control word; a paragraph end is "\par " CR LF.
#pragma once

#include <cstdint>

#include "platform/pmem.h"

constexpr int32_t RTFEXP_LINE_LIMIT = 80;

// A new block of the RTF text of the selection, followed by a NUL, and
// the text's size (without the NUL); 0 when the selection is empty or
// memory runs out. The selection
// and the active state of the editor are as they were afterwards.
MemHandle rtfexp_write_selection(MemHandle editor, int32_t* out_size);
