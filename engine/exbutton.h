// Push-button objects of the running piece: measuring and placing the
// buttons of push-button responses.
//
// Only the fitting of a new push button to its style and the placing of a
// response's button are here so far. Until buttons are measured (by their
// style's layout) fitting leaves the response's rectangle as it is, and
// since no button object is shown yet none is ever on screen.
#pragma once

#include <cstdint>

struct Rect;

// Sizes a push-button response's rectangle from its button style; role 1
// is the response's own button.
void exbutton_fit_to_style(uint32_t icon, int32_t role);
// True with the rectangle when the response's button object is on screen.
bool exbutton_get_button_rect(uint32_t icon, int32_t role, Rect* rect);
// Stores the rectangle as the response rectangle of the response's button.
void exbutton_set_button_rect(uint32_t icon, int32_t role, const Rect& rect);
// Re-creates the push-button object of a response when it is on screen.
void exbutton_refresh_button(uint32_t icon);
// The idle step's turn for buttons whose disabling waits: none is shown
// yet, so none waits.
void exbutton_apply_pending();
// Creates the button object of the icon and role unless it exists (role 4:
// the Continue button of a pause or a Wait). Buttons are not drawn yet:
// the call is reported to the trace ("button icon I role R").
void exbutton_create(uint32_t icon, int32_t role, int32_t active);
// The Continue button shown normal (1) or disabled (0); reported to the
// trace ("button icon I enabled E").
void exbutton_set_continue_enabled(uint32_t icon, int32_t enabled);
