// Rich Text pasted from the clipboard into an editor.
#pragma once

#include <cstdint>

#include "platform/pmem.h"

// Reads size bytes of RTF into the editor at its selection, page breaks
// ignored, up to the editor's room; alert 40 when memory runs out. 1 when
// the data was RTF and was read (in part, when memory ran out), else 0.
int32_t rtfimp_paste(MemHandle editor, const uint8_t* data, int32_t size);
