// The presentation's text display objects.
//
// The presentation text procedure wraps the text object procedure for the
// texts the engine shows; it does not add its own handling yet, so every
// message goes on to the text object procedure.
#pragma once

#include "core/ndworld.h"
#include "graphics/dispobj.h"
#include "platform/pmem.h"

int32_t extext_text_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);

// Erases the icon's display, clears the pending transition and shows it
// again in its place, when the presentation shows it.
void extext_refresh_icon(NodeId icon);
// Refreshes every shown display whose icon is linked to a library icon
// of the LongKeySet.
void extext_refresh_library_users(MemHandle library_icons);
