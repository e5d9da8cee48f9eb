// The Define Styles dialog's operations that other dialogs call on it: the
// colour, number-format and size pickers read from and hand back to the
// style it shows. While the dialog does not exist, Define Styles is never
// open: the getters answer 0 and the setters do nothing.
#pragma once

#include <cstdint>

#include "platform/pgdi.h"

constexpr int16_t DLGSTYLE_WINDOW_KIND = 170;

// The shown style's text colour (0x00BBGGRR); 0 when Define Styles is not open.
ColorRef dlgstyle_get_text_colour();
void dlgstyle_set_text_colour(ColorRef colour);
// The shown style's number-format word; 0 when Define Styles is not open.
uint32_t dlgstyle_get_number_format();
void dlgstyle_set_number_format(uint32_t format);
// A size chosen in the Font Size dialog for the shown style.
void dlgstyle_set_size(int32_t points);
