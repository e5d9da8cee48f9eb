// The toolbox's clipboard: Cut, Copy, Paste and Paste Special of the
// objects of the edited display (or of the edited text's characters).
//
// Objects go to the clipboard as a graphics display list under the
// private format "PIM" (its bounds and frame the union of the objects'
// true bounds); a bitmap, a packed bitmap, a metafile picture and a
// palette are announced and made from a kept copy when another program
// asks. Pasting takes, in order, "PIM", text (a new text object), a packed
// bitmap or a bitmap (through the importer "qz3dib32.imp"); a metafile is
// never taken, since its importer does not exist here.
//
// The paste position (presentation coordinates, or unset: -1, -1) is where
// the next paste is centred: unset, a "PIM" paste lands where its frame
// says, so a copy pasted once lands over its original; each paste moves it
// 16 right and down; a pointer press sets it and opening a display unsets
// it.
#pragma once

#include <cstdint>

#include "graphics/rect.h"
#include "platform/pmem.h"

// Registers "PIM"; whether that worked.
int32_t tbclp_register_format();
// Copies the edited text's selection, or the selected shown objects
// (reset: the paste position becomes unset first). 1 when a copy was made.
int32_t tbclp_copy(int32_t reset);
// Pastes into the edited text or as new objects; special changes nothing
// in the choice of format.
void tbclp_paste(int32_t special);
// Cut: a copy with reset, then Clear when the copy was made.
void tbclp_cut();
// Inserts a graphics display list as new objects centred on the paste
// position: 0, or the conversion's error (the object list as it was).
int32_t tbclp_paste_display_list(MemHandle list, int32_t size);
// Renders every delayed format (before the data's owner goes away).
void tbclp_render_all();
// Frees the copy of the data kept for delayed rendering.
void tbclp_free_render_copy();
// The paste position, set first (to the centre of the presentation) when
// unset.
Point tbclp_get_paste_position();
void tbclp_set_paste_position(int32_t x, int32_t y);
void tbclp_unset_paste_position();
