// Edit records of styled text: what the display-list drawing needs of them.
//
// So far an edit record holds only the display rectangle and the plain
// characters of the text it was unpacked from. Laying out breaks the
// characters into lines at line ends and between words to the rectangle's
// width; drawing shows the lines in the default font, in black, from the
// rectangle's top-left, leaving out lines below the rectangle. Styles,
// runs, embedded expressions and the editing operations come with the text
// editor.
#pragma once

#include <cstdint>
#include <span>

#include "graphics/rect.h"
#include "platform/pgdi.h"
#include "platform/pmem.h"

using EditRecord = MemHandle;

// A record for the display rectangle holding a copy of the characters; 0
// when memory runs out.
EditRecord ed_create_plain(const Rect& display, std::span<const uint8_t> text);
void ed_destroy(EditRecord record);
// Breaks the lines on the device context (0: the screen's); the text height.
int32_t ed_relayout(EditRecord record, GdiId dc);
// Draws the laid-out text.
void ed_draw(EditRecord record, GdiId dc);
