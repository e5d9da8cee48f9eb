// The Display icon at run time: its graphics shown as an engine display
// object.
//
// Displays are not shown yet: the call is reported to the trace ("display
// icon I flags F") and gives no sequence number.
#pragma once

#include <cstdint>

using NodeId = uint32_t;

// Flags: 1 keep the icon's sequence number, 2 replace an existing object
// (with a transition), 4 change an existing object's layer in place. The
// display sequence number given to the object, 0 when none.
int32_t exdisp_show_display(NodeId icon, int32_t flags);
