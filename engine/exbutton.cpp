// Push-button objects: nothing is measured yet, so a rectangle stays as it is.
#include "engine/exbutton.h"

void exbutton_fit_to_style(uint32_t, int32_t) {}
