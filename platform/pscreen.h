// The screen's metrics in one query: width and height in pixels (the
// window system's screen size) and bits per pixel (the virtual screen's
// depth).
//
// Both are configured where they are kept, each with its own set-up and
// test hook: pwin_set_screen_size and pgdi_set_screen_depth. Nothing is
// cached here, so the answer always follows them.
#pragma once

#include <cstdint>

struct PscreenMetrics {
  int32_t width;
  int32_t height;
  int32_t depth;  // bits per pixel
};

PscreenMetrics pscreen_get_metrics();
