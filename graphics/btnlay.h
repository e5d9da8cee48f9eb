// Button layout: where the graphic, the label and the label's text of one
// button state go inside a destination rectangle, the settings of a state
// as drawing sees them, the union of all states (measuring), and the frames
// of an image strip.
//
// An image strip holds its frames stacked from the top, each one frame
// wide: frame k occupies rows k x height to (k + 1) x height, moved down one
// row when k > 0, so a strip of n frames is n x (height + 1) - 1 rows high.
//
// Labels are measured in the label's text style of the file (a style index
// the file does not hold falls back to the file's default button-label
// style), or without a file in the system stock font. The text box is as
// high as ascent - leading - descent (never below 0) and the text is drawn
// with its baseline on the box's bottom edge.
#pragma once

#include <cstdint>

#include "graphics/button.h"
#include "graphics/rect.h"
#include "platform/pgdi.h"

// Draw options.
constexpr uint8_t BUTTON_OPT_RUNTIME = 0x01;     // the resolved source states (as seen at run time)
constexpr uint8_t BUTTON_OPT_SIZE = 0x02;        // size the button, centred in the destination
constexpr uint8_t BUTTON_OPT_LABEL_ONLY = 0x04;  // no graphic
constexpr uint8_t BUTTON_OPT_OFFSCREEN = 0x08;   // image strip through an off-screen bitmap
constexpr uint8_t BUTTON_OPT_DEFAULT = 0x10;     // default ring of standard push buttons
constexpr uint8_t BUTTON_OPT_CALLBACKS = 0x20;   // image strip through the caller's drawing path
constexpr uint8_t BUTTON_OPT_STORED = 0x40;      // sized, graphic at its stored offset only

// The settings of one state as drawing uses them.
struct ButtonStateView {
  int32_t frame;
  bool has_label;
  bool has_graphic;
  int32_t label_style;  // as stored; 0 means the file's default button-label style
  Rect label_rect;      // as stored, relative to the button's origin
  int32_t align;
  Point offset;         // of the graphic
  int32_t sound_state;  // the state whose sound plays
};

// The state's settings: with BUTTON_OPT_RUNTIME those of the states it
// takes its graphic, label and sound from, else its own. Out-of-range
// states read as state 0.
ButtonStateView button_state_view(const ButtonStyle* style, int32_t state, uint8_t options);

// The negated minimum of the graphic offsets of states with their own
// graphic and of the label rectangles' top-left of states with their own
// label; (0, 0) when none has either.
Point button_normalisation(const ButtonStyle* style);

struct ButtonTextSize {
  int32_t width;
  int32_t height;
  int32_t blank_width;
  int32_t blank_height;
};
// The label's measures in its text style (file 0: the stock system font).
ButtonTextSize button_measure_text(GdiId dc, int32_t file, int32_t label_style, const char* text);
// The text style a label is drawn in: the stored index when the file's
// table holds it, else the file's default button-label style; 0 for file 0.
int32_t button_label_text_style(int32_t file, int32_t label_style);

struct ButtonLayout {
  Rect graphic;
  Rect label;
  Rect text;
};
// Lays out one state. label_rect is the stored label rectangle (relative to
// the button's origin); the results are in destination coordinates.
void button_layout(GdiId dc, uint8_t style_flags, uint8_t options, bool mac_button, const Rect& destination,
                   int32_t frame_width, int32_t frame_height, bool has_label, bool has_graphic, int32_t file,
                   int32_t label_style, const char* text, Point offset, Point normalisation, int32_t align,
                   const Rect& label_rect, ButtonLayout* out);

// Frame k of the strip of a style of this frame size.
void button_frame_rect(const ButtonStyle* style, int32_t frame, Rect* out);
// The frame of the state (resolved with BUTTON_OPT_RUNTIME in options) in
// the strip, and the style's normalisation offset; false when the style
// does not exist.
bool button_label_bounds(ButtonStyleId id, int32_t state, uint8_t options, Rect* out, Point* normalisation);

// The union of the graphic and label of every state laid out in the
// destination (sized, or as given with keep_destination), centred on the
// destination's centre; empty when the style does not exist or no state
// has a label or a graphic.
Rect button_measure(ButtonStyleId id, const char* text, const Rect& destination, bool keep_destination);

// The file a style id draws in: its file part, or the current piece (1)
// for 0.
int32_t button_draw_file(ButtonStyleId id);
