// Drawing buttons: one state of a style (standard controls drawn by the
// program, built-in symbols, image strips), its label, the mapped states of
// a dialog control and a scaled preview.
//
// Standard controls are drawn in six button colours: the system colours of
// the window, window frame, button face, highlight, shadow and button text,
// or white, black, light grey, white, dark grey and black when the screen is
// a palette device without static colours or the current piece asks for
// fixed colours. Every drawing call leaves the device context's pen, brush,
// font, text colour, background mode and text alignment as it found them.
#pragma once

#include <cstdint>

#include "graphics/btnlay.h"

struct ButtonColors {
  ColorRef window;
  ColorRef frame;
  ColorRef face;
  ColorRef highlight;
  ColorRef shadow;
  ColorRef text;
};
ButtonColors button_colors();

struct ButtonDrawResult {
  bool has_label;
  bool has_graphic;
  Rect graphic;
  Rect label;
  bool has_sound;
};

// Draws one state of a locked style of the file. Nothing is drawn (and the
// result says so) when the state has neither label nor graphic.
void button_draw_state(GdiId dc, int32_t file, const ButtonStyle* style, uint8_t options, const char* text,
                       int32_t state, const Rect& destination, ButtonDrawResult* out);
// Locks the style (file part 0: the current piece) and draws the state.
void button_draw(GdiId dc, ButtonStyleId id, const char* text, uint8_t options, int32_t state,
                 const Rect& destination, ButtonDrawResult* out);
// A dialog control's button: the state mapped by enabled and checked, the
// label in the system font in black.
void button_draw_control(GdiId dc, ButtonStyleId id, const char* text, int32_t state, const Rect& destination,
                         bool enabled, bool checked, uint8_t options);
// The state a dialog control shows.
int32_t button_control_state(int32_t state, bool enabled, bool checked);
// Draws the button scaled down to fit the destination; the scale in percent
// (100 when it fits), 0 when the style does not exist.
int32_t button_draw_preview(GdiId dc, ButtonStyleId id, const char* text, int32_t state, const Rect& destination,
                            bool runtime_view);
