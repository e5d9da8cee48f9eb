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
