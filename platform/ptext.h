// Text measurement for the user interface's dialogs.
//
// Dialogs use the standard dialog font, whose dialog base units are 6 by 13
// pixels: a dialog unit is a quarter of the horizontal base unit across and
// an eighth of the vertical one down. Until fonts are installed, text widths
// are estimated from the font's average character width, so that layouts
// built on them are reproducible on every machine.
#pragma once

#include <cstdint>

struct PTextBaseUnits {
  int32_t x;  // average character width of the dialog font, in pixels
  int32_t y;  // character height of the dialog font, in pixels
};

PTextBaseUnits ptext_dialog_base_units();
// Width in pixels of the first length characters of text drawn in the
// dialog font (length < 0: up to the terminating zero).
int32_t ptext_measure_dialog_text(const char* text, int32_t length);
