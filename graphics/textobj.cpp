// Text objects: no icon holds laid-out text yet.
#include "graphics/textobj.h"

int32_t textobj_reformat_icons(MemHandle, int32_t, bool) { return 1; }
