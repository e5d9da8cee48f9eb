// The main window and presentation state the presentation-window tests
// start from and leave behind.
#pragma once

#include "graphics/dispobj.h"
#include "graphics/rlist.h"
#include "graphics/sim.h"
#include "platform/pwin.h"
#include "shell/mainwnd.h"

namespace simtest {

// A shown 1000 x 740 main window, made the program's main window, and an
// empty presentation area.
inline WindowId open_main_window(const char* class_name) {
  PWinCreate create{};
  create.class_name = class_name;
  create.text = "main";
  create.rect = {0, 0, 1000, 740};
  create.style = PWIN_STYLE_CAPTION | PWIN_STYLE_SYSMENU;
  create.visible = true;
  WindowId main = pwin_create(create);
  main_set_window(main);
  dispobj_set_presentation_area({0, 0, 0, 0});
  return main;
}

// Destroys the presentation window and the main window and frees the
// presentation's display list and rectangle pool.
inline void close_main_window(WindowId main) {
  sim_destroy_window(0, 0);
  pwin_destroy(main);
  main_set_window(0);
  dispobj_reset_presentation();
  rlist_free_pool();
  dispobj_forget_pool_lists();
}

}  // namespace simtest
