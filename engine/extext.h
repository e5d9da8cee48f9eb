// The presentation's text display objects.
//
// The presentation text procedure wraps the text object procedure for the
// texts the engine shows (and under the text-entry field):
// - 38 attaches the editor to the presentation window, 39 detaches it;
//   both then go on to the text object procedure;
// - 105 save: packs the whole text and hands the block to the block's save
//   callback (result 8 in the block's code when memory runs out);
// - 106 load: takes the block the callback answers and builds the editor
//   from it for the style file in the block's value (0: the current
//   piece's); result 8 when there is no block or it cannot be read.
// Every other message goes on to the text object procedure.
#pragma once

#include "core/ndworld.h"
#include "graphics/dispobj.h"
#include "platform/pmem.h"

int32_t extext_text_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);
// Registers the procedure as the presentation-text kind of saved groups
// (graphics/groupobj); called once at start-up.
void extext_register_kind();

// Erases the icon's display, clears the pending transition and shows it
// again in its place, when the presentation shows it.
void extext_refresh_icon(NodeId icon);
// Refreshes every shown display whose icon is linked to a library icon
// of the LongKeySet.
void extext_refresh_library_users(MemHandle library_icons);
