// The zoom transition: instead of copying pixels, a display object's
// graphics are drawn scaled into a rectangle that grows out of a point
// (code 1) or a horizontal line (code 2) when the object is shown, and
// shrinks back into it when the object is erased.
//
// While zooming, the real object is hidden and a temporary object (middle
// layer) draws the icon's graphics display list scaled into its own bounds;
// the temporary object is erased at the end, and after showing the real
// object is shown again. Each step waits on the transition pacing, so
// Escape ends the zoom at the object's full bounds.
#pragma once

#include <cstdint>

#include "graphics/rect.h"
#include "model/node.h"
#include "script/eval.h"

constexpr int32_t EXZOOM_FROM_POINT = 1;
constexpr int32_t EXZOOM_FROM_LINE = 2;
constexpr int16_t EXZOOM_ROLE_DISPLAY = 0;  // the icon's display object
constexpr int32_t EXZOOM_SHOW = 1;
constexpr int32_t EXZOOM_ERASE = 0;

// Zooms the icon's display object of that role when the code is a zoom and
// the role is the display object's: answers 0 once the zoom has run (or
// found nothing shown to zoom); any other code or role is answered
// untouched, with nothing done.
int32_t exzoom_zoom(int32_t code, NodeId icon, int16_t role, int32_t direction);

// Seeing inside a zoom: the temporary object's rectangle after each step.
struct ExzoomObserver {
  void (*step)(const Rect& rect, void* data);
  void* data;
};
void exzoom_set_observer(const ExzoomObserver* observer);

// ZoomRect(x, y): a rectangle zooms from the presentation point out to the
// presentation window's client edges, drawn inverted on the whole screen
// and taken off again, in 23 steps of 16 ms on the program clock. Step i
// (0 ... 22) draws rectangle i while i <= 16 (its edges f / 136 of the way
// from the point to the client edges, f = i (i + 1) / 2, so rectangle 16
// is the client area) and, from i = 6, draws rectangle i - 6 again, which
// removes it. Nothing happens without a presentation window. Answers 0.
int32_t exzoom_zoom_rect(int32_t x, int32_t y);
// The system function ZoomRect.
int32_t exzoom_zoom_rect_function(int32_t count, ScriptValue* first);
constexpr int32_t EXZOOM_RECT_STEPS = 23;
constexpr int32_t EXZOOM_RECT_COUNT = 17;
constexpr uint32_t EXZOOM_RECT_STEP_MS = 16;

// Seeing inside ZoomRect: every rectangle drawn (screen coordinates), with
// the program clock at the time.
struct ExzoomRectObserver {
  void (*drawn)(const Rect& rect, uint32_t ms, void* data);
  void* data;
};
void exzoom_set_rect_observer(const ExzoomRectObserver* observer);

// Registers the system functions this module answers in the function
// table (start-up, before any expression runs).
void exzoom_register_functions();
