// Drawing of the styled-text editor: the laid-out lines segment by segment
// in the record's drawing mode, the opaque background, the highlight
// ranges (runs of kind ED_RUN_HIGHLIGHT), the inverted selection, and the
// clip that drawing works in (the display rectangle extended down by a
// scrolling field's bottom space).
//
// Drawing modes: transparent (text over what is there), inverse (the text
// inverts what lies under it), erase (the text in the piece's background
// colour) and opaque (the clip filled with the record's background colour
// first, then the text). Functions taking an EditRecord want its tables
// locked and its device context set.
#pragma once

#include <cstdint>

#include "text/edrec.h"
#include "graphics/rect.h"
#include "platform/pgdi.h"

// Draws the text clipped to the display (and to clip when given): the
// background in opaque mode, the highlight ranges, the lines, and the
// selection of an active editor inverted. The layout must be up to date.
void ed_draw(MemHandle editor, GdiId dc, const Rect* clip);
// Inverts the highlight of the range start..end (a selection).
void ed_invert_range(MemHandle editor, GdiId dc, int32_t start, int32_t end);

// Draws count characters (a final carriage return left out) with the
// baseline at y in the drawing mode, in the font and text colour already
// selected for the style span; answers x + their width. A mode above 4
// draws nothing and still advances.
int32_t ed_draw_segment(EditRecord* record, int32_t x, int32_t baseline, const uint8_t* chars, int32_t count,
                        int32_t span);
// Fills the rectangle with the colour (RGB).
void ed_fill_background(EditRecord* record, const Rect& rect, uint32_t colour);
// Saves the device context's clip and clips it to the display rectangle
// extended down by the bottom space; restore puts the saved clip back.
// Saves nest.
void ed_save_clip(EditRecord* record);
void ed_restore_clip(EditRecord* record);
// Fills the background of the characters start..end with the colour: one
// rectangle on one line, else three (the rest of the first line, the lines
// between and the start of the last) reaching the paragraphs' edges.
void edcalc_fill_range(EditRecord* record, int32_t start, int32_t end, uint32_t colour);
