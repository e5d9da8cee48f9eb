// Push-button objects of the running piece: measuring and placing the
// buttons of push-button responses, the Continue button of a pause, and
// the outlines of response areas.
//
// Buttons are not drawn yet. Until they are measured (by their style's
// layout) fitting leaves the response's rectangle as it is, and since no
// button object is shown none is ever on screen. The calls that would
// create or change a button object are reported to the trace instead (I
// hexadecimal, 8 digits):
//   "button icon I role R"          (exbutton_create)
//   "button icon I enabled E"       (exbutton_set_enabled,
//                                    exbutton_set_continue_enabled)
//   "button icon I armed A"         (exbutton_set_armed)
//   "outline icon I"                (exbutton_create_outline)
//   "place area icon I measured M"  (exbutton_place_area)
#pragma once

#include <cstdint>

using NodeId = uint32_t;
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
// Creates the button object of the icon and role unless it exists (role 1:
// a response's button; role 4: the Continue button of a pause or a Wait).
void exbutton_create(uint32_t icon, int32_t role, int32_t active);
// The Continue button shown normal (1) or disabled (0).
void exbutton_set_continue_enabled(uint32_t icon, int32_t enabled);
// The area outline of a click-area or target-area response, shown while
// the run is paused for editing.
void exbutton_create_outline(NodeId response);
// The response's button follows its active-if: enabled (1) or not (0).
void exbutton_set_enabled(NodeId response, int32_t enabled);
// Holds (0) or re-arms (1) the response's button.
void exbutton_set_armed(NodeId response, int32_t armed);
// Gives the response a fresh area, measured by its button style when
// measured is set.
void exbutton_place_area(NodeId response, int32_t measured);

// The press action of the button of (icon, role): a response's button
// (role 1) matches its response, a continue button (role 4) lets its icon
// go on.
void exbutton_press(NodeId icon, int32_t role);
// The button shown pressed for 150 ms, then released and pressed. Until
// buttons are drawn it is only pressed.
void exbutton_flash(NodeId icon, int32_t role);
// The default button that Enter presses: 1 with its icon and role, 0 when
// there is none (none yet while buttons are not made).
int32_t exbutton_default(NodeId* icon, int32_t* role);
void exbutton_forget_default();
// 1 when the button exists, is shown and is enabled.
int32_t exbutton_is_enabled(NodeId icon, int32_t role);
