// Push-button objects of the running piece: measuring and placing the
// buttons of push-button responses.
//
// Only the fitting of a new push button to its style is here so far. Until
// buttons are measured (by their style's layout) it leaves the response's
// rectangle as it is.
#pragma once

#include <cstdint>

// Sizes a push-button response's rectangle from its button style; role 1
// is the response's own button.
void exbutton_fit_to_style(uint32_t icon, int32_t role);
