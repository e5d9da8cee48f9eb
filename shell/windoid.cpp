// Showing and hiding windoids.
#include "shell/windoid.h"

#include "graphics/fontstk.h"
#include "platform/pwin.h"

namespace {

// The stock font of the windoids' captions.
constexpr int32_t kWindoidCaptionFont = 1;

int32_t g_windoid_caption = 0;             // 0: not measured yet
[[maybe_unused]] int32_t g_windoid_caption_change = 0;  // from the previous measure

int32_t windoid_measure_caption() { return fontstk_height(kWindoidCaptionFont) + 1; }

}  // namespace

bool windoid_is_windoid(WindowId window) {
  int32_t value = 0;
  // A failed lookup and a value other than 1 both answer false.
  return pwin_get_prop(window, "Windoid", &value) && value == 1;
}

void windoid_show(WindowId window, int flag) {
  if (flag == 0) {
    pwin_set_prop(window, "Hidden", 1);
    pwin_show(window, false);
  } else {
    pwin_remove_prop(window, "Hidden");
    pwin_show(window, true);
  }
}

void windoid_show_all(int flag) {
  for (WindowId window : pwin_top_level_windows()) {
    // Calling pwin_show directly keeps the "Hidden" marks; windoid_show would set or remove them.
    if (windoid_is_windoid(window)) pwin_show(window, flag != 0);
  }
}

int32_t windoid_get_caption_height() {
  // Zero doubles as the "not measured" mark, so the font is asked once and later calls return the
  // stored height.
  if (g_windoid_caption == 0) g_windoid_caption = windoid_measure_caption();
  return g_windoid_caption;
}

void windoid_refresh_caption_height() {
  const int32_t measured = windoid_measure_caption();
  // The difference is taken before the old height is overwritten: going from 12 to 15 keeps 3,
  // while a first measure keeps 0.
  g_windoid_caption_change = g_windoid_caption == 0 ? 0 : measured - g_windoid_caption;
  g_windoid_caption = measured;
}
