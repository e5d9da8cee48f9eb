// The drawn-pictures object: what the drawing functions of the language
// put on the screen for an icon. It is an engine display object of kind 6,
// role 10 of its icon, whose kind data is a nested display list of the
// drawn graphics (a group: header, then the 16-byte list handle), sharing
// the presentation's coordinates.
//
// A press goes to the topmost drawn member under the pointer, and the moves
// and the release that follow go to that same member while it exists; the
// module remembers the id of the member that took the last press.
#pragma once

#include <cstdint>

#include "graphics/dispobj.h"

using NodeId = uint32_t;

// The icon's drawn-pictures object, made when it has none (kind 6, role 10,
// the pass mask, layer 0; erasable unless the icon prevents erasing), with
// the presentation's display list left locked (the caller unlocks it with
// dmlist_unlock); null, with the list not locked, when none can be made.
DisplayObject* exfcnpic_get_object(NodeId icon, uint16_t pass_mask);

// The nested list of drawn members (null for a record too short to hold
// one), to which the drawing functions append.
DisplayList* exfcnpic_members(DisplayObject* object);

int32_t exfcnpic_object_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);
