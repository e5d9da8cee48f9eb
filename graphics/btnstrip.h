// Image strips of button styles: drawing one frame of a style's graphic
// record, testing a point against it, and building the strip anew from the
// images of the states.
//
// A frame is used only when the whole of it lies inside the strip: a stored
// frame index or frame size that reaches outside the strip draws nothing and
// is never hit.
#pragma once

#include <cstdint>

#include "graphics/btnlay.h"

// Draws frame k of the style's strip (in file) with its top-left at the
// point, after realising the piece palette; through an off-screen bitmap
// when asked. Nothing when the style has no graphic record (a graphic word
// of 0 or negative as a signed 16-bit number) or the frame lies outside.
void button_draw_strip_frame(GdiId dc, int32_t file, const ButtonStyle* style, int32_t frame, Point at,
                             bool offscreen);
// Whether the point (relative to the frame's top-left) hits a drawn pixel
// of frame k of a masked strip; false outside the strip.
bool button_strip_hit(int32_t file, const ButtonStyle* style, int32_t frame, Point point);
// Whether frame k of the style's size lies inside the strip (false without
// a graphic record).
bool button_strip_has_frame(int32_t file, const ButtonStyle* style, int32_t frame);

// Clears the own-graphic bit of every state and the graphic word.
void button_clear_graphics(ButtonStyle* style);
// Sets BUTTON_IRREGULAR when the strip is masked, a label lies outside the
// graphic it goes with, two own graphics sit at different offsets, or a
// state without any graphic has its own label; clears it otherwise.
void button_compute_irregular(ButtonStyle* style);

// Options of button_build_strip.
constexpr uint8_t BUTTON_STRIP_OPAQUE = 0x01;  // no masks: every frame drawn opaque

// Rebuilds the strip of a style from the frames its states show and, when
// adding, the image (a display list of image_file) for state: frames are
// renumbered in state order, shared frames stay shared, and the added image
// replaces the state's frame when no other state shows it, else gets a
// frame of its own. Unless opaque, the strip is masked (white around a
// picture shows through) when any frame has white at its border. The new
// strip replaces the style's graphic record (made when missing) and its
// signature goes into info. A strip that cannot be read or made shows alert
// 117 and leaves the style without graphics: ERR_FILE_DAMAGED for an image
// that cannot be used, ERR_OUT_OF_MEMORY when memory runs out.
ErrorCode button_build_strip(ButtonStyle* style, ButtonInfo* info, int32_t file, bool progress, uint8_t options,
                             bool adding, MemHandle image, int32_t image_file, int32_t state);
