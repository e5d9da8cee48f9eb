// Showing and hiding windoids.
#include "shell/windoid.h"

#include "platform/pwin.h"

bool windoid_is_windoid(WindowId window) {
  int32_t value = 0;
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
    if (windoid_is_windoid(window)) pwin_show(window, flag != 0);
  }
}
