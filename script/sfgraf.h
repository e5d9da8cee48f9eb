// The drawing system functions' state and the functions that only change
// it: the one drawing style of a run, which the shapes that expressions
// draw take, and which the engine saves with the user's records and gives
// back on a resume (engine module 22).
//
// The style is the graphics floor's 48-byte stored GraphicStyle, held here
// as its bytes (the graphics floor stands above this one); its defaults come
// through script_hooks.gfxutil_init_style. At the start of a run it is the
// default style of graphic objects with the fill off.
//
// Colours are red + 256 x green + 65536 x blue, as RGB makes them. The
// functions that draw (Line, Box, Circle, the dragging ones and ZoomRect)
// need the presentation and stand in the engine (engine/exfcnpic.h,
// engine/exzoom.h); they take the style for a shape from
// sfgraf_shape_style and report its end point with sfgraf_set_last_point.
#pragma once

#include <cstdint>

#include "platform/pmem.h"
#include "script/eval.h"

// Bytes of a stored GraphicStyle, and the offsets of the fields the
// functions set (the graphics floor pins the same layout).
constexpr int32_t SFGRAF_STYLE_SIZE = 48;
constexpr int32_t SFGRAF_MODE_OFFSET = 0;         // u8 mode 0 ... 4
constexpr int32_t SFGRAF_ARROWS_OFFSET = 3;       // u8 arrowheads
constexpr int32_t SFGRAF_FILL_ON_OFFSET = 4;      // i16
constexpr int32_t SFGRAF_FILL_COLOR_OFFSET = 6;   // u32
constexpr int32_t SFGRAF_LINE_ON_OFFSET = 26;     // i16
constexpr int32_t SFGRAF_PEN_WIDTH_OFFSET = 28;   // i16
constexpr int32_t SFGRAF_PEN_HEIGHT_OFFSET = 30;  // i16
constexpr int32_t SFGRAF_LINE_COLOR_OFFSET = 32;  // u32

// Modes of the style.
constexpr uint8_t SFGRAF_MODE_INVERSE = 2;
constexpr uint8_t SFGRAF_MODE_OPAQUE = 4;
constexpr uint8_t SFGRAF_MODE_LAST = 4;

// Shape kinds of a drawing call.
constexpr int32_t SFGRAF_LINE = 0;
constexpr int32_t SFGRAF_BOX = 1;
constexpr int32_t SFGRAF_OVAL = 2;

// System variables that a drawn shape's end point goes to.
constexpr int16_t SFGRAF_LAST_X = 8297;
constexpr int16_t SFGRAF_LAST_Y = 8298;

// Clears the drawing state and sets the style to the defaults.
void sfgraf_reset_state();
// Clears the drawing state and takes the 48 bytes of style as the style.
void sfgraf_set_style(const uint8_t* style);
// Copies the current style's 48 bytes into buffer.
void sfgraf_get_style(uint8_t* buffer);

// The style a shape of that kind is drawn with for a pen size. A pen of 0
// or more becomes the run's pen width and height (the run's style changes)
// and the shape takes the run's style. A negative pen leaves the run's
// style alone and gives a one-off style: opaque; a box or oval filled with
// colour 0, without a frame; a line in colour 0, one pixel wide, unfilled.
void sfgraf_shape_style(int32_t pen, int32_t kind, uint8_t* style);
// LastX and LastY take the end point of the shape just made.
void sfgraf_set_last_point(int32_t x, int32_t y);

// The functions that set the style or compute a value (result 0 unless
// said otherwise).
int32_t sfgraf_set_mode(int32_t count, ScriptValue* first);
int32_t sfgraf_set_fill(int32_t count, ScriptValue* first);
int32_t sfgraf_set_frame(int32_t count, ScriptValue* first);
int32_t sfgraf_set_line(int32_t count, ScriptValue* first);
// RGB(r, g, b): the low bytes combined as r + 256 g + 65536 b.
int32_t sfgraf_rgb(int32_t count, ScriptValue* first);
// PostPict: defined on no platform here: the evaluation's error word 21,
// the empty text.
MemHandle sfgraf_post_pict(int32_t count, ScriptValue* first);
