// Links of Navigate icons and hot text: where to go and how.
//
// Only the description of a link is here so far; it titles an untitled
// Navigate icon. Until link records are read it describes nothing.
#pragma once

#include <cstdint>

#include "core/ndworld.h"

// Writes the description of the icon's link into the buffer (always
// terminated).
void hyperlk_describe_link(NodeId icon, char* buffer, int32_t size);

// The target stored on a Navigate icon (an icon of the same world), 0 when
// there is none or the stored number is not positive.
NodeId hyperlk_get_target(NodeId icon);
