// Fitting a display list into a view: the list's frame is scaled down (never
// up) to fit the view, centred in it, drawn there, and rects of the view
// are mapped back to the frame's coordinates.
//
// Invariant: a frame or a view with an empty side has no scale (0): it is
// drawn nowhere and maps nothing back, so no step divides by zero.
#pragma once

#include <cstdint>

#include "core/ndworld.h"
#include "graphics/rect.h"
#include "platform/pgdi.h"
#include "platform/pmem.h"

// Alert shown when a view cannot be set up, and its sub-message.
constexpr int32_t PIGVIEW_NO_MEMORY_MESSAGE = 6;

struct PigView {
  Rect frame;        // the list's frame rect F
  Rect view;         // V
  Rect placed;       // where F is drawn in V
  Rect first_placed;  // placed as set up
  double scale;      // percent; 0 when nothing can be shown
  int32_t margin_x;  // placed's offset inside V
  int32_t margin_y;
};

// 1 with the view set up; 0 when the list has no readable frame, or the
// frame or the view has an empty side (scale 0).
int32_t pigview_setup(PigView* view, MemHandle list, int32_t file, const Rect& view_rect);
// The rect of the view mapped to the frame's coordinates: F itself while
// rect is the placed rect as set up. 0 (out unchanged) without a scale.
int32_t pigview_map_back(const PigView* view, const Rect& rect, Rect* out);
// Sets up the view, realizes the current palette and draws the list mapped
// onto the placed rect. The scale, or 0. When the list cannot be read and
// *error_shown is still set, the flag is cleared and the memory alert shown.
double pigview_show(GdiId dc, const Rect& view_rect, MemHandle list, int32_t file, NodeId icon, int32_t* error_shown);
