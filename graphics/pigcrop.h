// Cropping a display list: a copy within the same file that keeps only the
// objects meeting a crop rectangle and cuts bitmaps down to it.
#pragma once

#include <cstdint>

#include "graphics/rect.h"
#include "platform/pmem.h"

// The new list, framed by the crop rect, or 0 when the walk failed (its
// records are then deleted).
MemHandle pigcrop_crop(MemHandle list, int32_t file, const Rect& crop);
