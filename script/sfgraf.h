// The drawing system functions' state: the one drawing style of a run,
// which the shapes that expressions draw take, and which the engine saves
// with the user's records and gives back on a resume.
//
// The style is the graphics floor's 48-byte stored GraphicStyle, held here
// as its bytes (the graphics floor stands above this one); its defaults come
// through script_hooks.gfxutil_init_style. At the start of a run it is the
// default style of graphic objects with the fill off.
//
// Only the style is here so far: the shapes, the dragging state and
// ZoomRect come with the drawing functions.
#pragma once

#include <cstdint>

// Bytes of a stored GraphicStyle.
constexpr int32_t SFGRAF_STYLE_SIZE = 48;
// Offset of the style's signed 16-bit fill flag.
constexpr int32_t SFGRAF_FILL_ON_OFFSET = 4;

// Clears the drawing state and sets the style to the defaults.
void sfgraf_reset_state();
// Clears the drawing state and takes the 48 bytes of style as the style.
void sfgraf_set_style(const uint8_t* style);
// Copies the current style's 48 bytes into buffer.
void sfgraf_get_style(uint8_t* buffer);
