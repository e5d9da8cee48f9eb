// Buttons under the mouse: whether a point hits a drawn button, the state
// a button takes as the mouse moves and presses, and the sound of a state.
#pragma once

#include <cstdint>

#include "graphics/btnlay.h"

// Tracking flags.
constexpr uint8_t BUTTON_TRACK_MOVED = 0x01;    // the mouse moved
constexpr uint8_t BUTTON_TRACK_DOWN = 0x02;     // the mouse button went down (neither: it went up)
constexpr uint8_t BUTTON_TRACK_CHECKED = 0x04;  // the button is checked
constexpr uint8_t BUTTON_TRACK_INSIDE = 0x08;   // set by the step: the point lies in the rectangle
constexpr uint8_t BUTTON_TRACK_SOUNDS = 0x10;   // play the new state's sound

// Whether the point hits the button of the style drawn (sized) in rect in
// the state. A style that cannot be loaded counts as hit inside the
// rectangle.
bool button_hit_test(ButtonStyleId id, int32_t state, const Rect& rect, Point point);
// One step of tracking: the new state from the flags and whether the point
// lies in rect (which sets or clears BUTTON_TRACK_INSIDE), stored in *state
// with its sound played when asked; true when the state changed.
bool button_track(ButtonStyleId id, int32_t* state, uint8_t* flags, Point point, const Rect& rect);
// Plays the sound of the state the given state takes its sound from, when
// the style has one.
void button_play_state_sound(ButtonStyleId id, int32_t state);
