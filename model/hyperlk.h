// Links of Navigate icons and hot text: where to go and how.
//
// Only the description of a link and the target of a Navigate icon are here
// so far. The target is kept as the low half of the target's id in
// type-area bytes 0-1 of the Navigate icon (attribute 0x4000002): a target
// always lies in the Navigate icon's own world. Until link records are read
// the description is empty.
#pragma once

#include <cstdint>

#include "core/ndworld.h"

// Writes the description of the icon's link into the buffer (always
// terminated).
void hyperlk_describe_link(NodeId icon, char* buffer, int32_t size);
// The target stored on a Navigate icon (same world); 0 when there is none,
// the stored number is not positive, or the icon is no Navigate icon.
NodeId hyperlk_get_target(NodeId icon);
// Stores the target's node number on a Navigate icon; 0 removes the link.
// Nothing for other icons.
void hyperlk_set_target(NodeId icon, NodeId target);
