// Text objects of displays: the styled text an icon shows, laid out in
// lines. Only the reformatting that text styles ask for is here so far:
// until text objects exist no icon holds laid-out text, so there is nothing
// to reformat and every request succeeds.
#pragma once

#include <cstdint>

#include "platform/pmem.h"

// Reformats the text of the icons of the key set for the reasons (1 font
// metrics, 2 other); 1 when all were done, 0 when stopped or failed.
int32_t textobj_reformat_icons(MemHandle icons, int32_t reasons, bool show_progress);
