// Screen metrics; see pscreen.h.
#include "platform/pscreen.h"

#include "platform/pgdi.h"
#include "platform/pwin.h"

// Combines pwin's screen size with pgdi's colour depth, asking both on every call.
PscreenMetrics pscreen_get_metrics() {
  PPoint size = pwin_screen_size();
  return PscreenMetrics{size.x, size.y, pgdi_screen_depth()};
}
