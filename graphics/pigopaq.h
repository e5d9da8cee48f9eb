// Whether a display list hides everything behind its frame: the presentation
// then need not draw what lies under it.
#pragma once

#include <cstdint>

#include "platform/pmem.h"

// 1 when some element covers exactly the header's frame rect opaquely: an
// inline or stored bitmap without a mask drawn in Opaque mode, a filled
// rectangle in Opaque mode, or a filled rectangle in Transparent mode with
// the solid fill pattern. Else 0 (also for a list that cannot be read).
int32_t pigopaq_covers_frame(MemHandle list, int32_t file);
