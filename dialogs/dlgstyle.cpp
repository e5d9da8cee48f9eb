// The Define Styles dialog's operations, answering "not open".
#include "dialogs/dlgstyle.h"

ColorRef dlgstyle_get_text_colour() { return 0; }
void dlgstyle_set_text_colour(ColorRef) {}
uint32_t dlgstyle_get_number_format() { return 0; }
void dlgstyle_set_number_format(uint32_t) {}
void dlgstyle_set_size(int32_t) {}
