// The ordered shutdown; see quit.h.
#include "shell/quit.h"

#include "dialogs/dlgfind.h"
#include "core/fs.h"
#include "core/fspglue.h"
#include "core/ini.h"
#include "core/ndworld.h"
#include "core/rmhnd.h"
#include "engine/clk.h"
#include "engine/jmpstk.h"
#include "engine/exmenu.h"
#include "engine/mnsys.h"
#include "engine/task.h"
#include "graphics/button.h"
#include "graphics/cache.h"
#include "graphics/color.h"
#include "graphics/curs.h"
#include "graphics/dispupd.h"
#include "graphics/fontstk.h"
#include "engine/fx.h"
#include "graphics/pigutl.h"
#include "graphics/txtstyle.h"
#include "flowline/map2.h"
#include "flowline/palette.h"
#include "media/exsound.h"
#include "media/xmovie.h"
#include "media/videos.h"
#include "media/zox.h"
#include "model/clib.h"
#include "model/cllibs.h"
#include "model/sigmorph.h"
#include "platform/pwin.h"
#include "shell/help.h"
#include "shell/init.h"
#include "shell/mainwnd.h"
#include "shell/prnta.h"
#include "shell/qzpctl3d.h"

namespace {

// Shuts the program's parts down by running a fixed table of steps from top to bottom, telling an
// optional observer the name of each step before it runs. One flag keeps the sequence from running
// twice and is set as soon as the first step has returned. The steps return nothing, so a failure
// inside one is not seen by the loop. Ending the program in the normal way starts with a close
// message posted to the main window.
bool g_shutdown_done = false;
QuitStepObserver g_quit_observer = nullptr;
void* g_quit_observer_data = nullptr;

// Steps whose owners are not built yet: they hold nothing to release.
void quit_nothing_yet() {}

void quit_plugin_host() { zox_stop(); }
// Playing sound is stopped before the sound system beneath it is shut down.
void quit_sound() {
  exsound_stop_sound(1);
  exsound_shutdown();
}
void quit_library_links() {
  clib_free();
  cllibs_free();
}

// The order here is the order of release. Files are closed well before fspglue_free_manager, which
// comes last, so a step added at the end would run with that manager already gone.
constexpr QuitStep kQuitSteps[] = {
    {"dlgfind_free_state", dlgfind_free_state},
    {"help_remove_hook", help_remove_hook},
    {"init_unload_quicktime", init_unload_quicktime},
    {"ini_close_settings_file", ini_close},
    {"exmenu_free_menus", exmenu_free_menus},
    {"font_free_stock", fontstk_shutdown},
    {"sound_free_state", quit_sound},
    {"video_close_drivers", videos_close_all},
    {"curs_free", curs_shutdown},
    {"button_free", button_shutdown},
    {"task_free", task_free},
    {"jump_free_stack", jmpstk_free},
    {"rmhnd_close_all", rmhnd_close_all},
    {"sysmenu_free_copy", mnsys_free},
    {"color_free_palette", color_delete_palette},
    {"cache_free", cache_free},
    {"printer_free", prnta_release_printer},
    {"dispobj_free_brush", dispobj_free_background_brush},
    {"pigutl_free", pigutl_shutdown},
    {"movie_free_drivers", xmovie_shutdown},
    {"clk_free", clk_free},
    {"mace_free_tables", quit_nothing_yet},
    {"dlg_free_font", quit_nothing_yet},
    {"map2_free_drawing_tools", map2_free_drawing_tools},
    {"quit_close_files_and_3d", quit_close_files_and_3d},
    {"sigmorph_free_tables", sigmorph_free_tables},
    {"rtfparse_free_keywords", quit_nothing_yet},
    {"txtstyle_free_tables", txtstyle_shutdown},
    {"clib_free_tables", quit_library_links},
    {"ndworld_free_table", ndworld_free_table},
    {"palette_free", palette_free},
    {"fx_free_transitions", fx_free_plugins},
    {"plugin_host_shutdown", quit_plugin_host},
    {"fsp_free_manager", fspglue_free_manager},
};

}  // namespace

// The table is static and must not be freed; count may be null when the caller does not need the
// number.
const QuitStep* quit_steps(int32_t* count) {
  if (count) *count = static_cast<int32_t>(std::size(kQuitSteps));
  return kQuitSteps;
}

// During the first step the flag is still false, so neither that step nor the observer may call
// this function again. If a later step does not return, the steps after it are not run by another
// call.
void quit_shutdown() {
  if (g_shutdown_done) return;
  bool first = true;
  for (const QuitStep& step : kQuitSteps) {
    if (g_quit_observer) g_quit_observer(step.name, g_quit_observer_data);
    step.run();
    // Set after the first step: a step that ends in an internal error
    // returns to the recovery point, which must not start over.
    if (first) g_shutdown_done = true;
    first = false;
  }
}

// True from the end of the first step on, so it can be true while later steps are still running.
bool quit_shutdown_done() { return g_shutdown_done; }

// Clears the flag alone; an observer that was set stays in place.
void quit_reset() { g_shutdown_done = false; }

// The data pointer is kept and handed back as it is, so it must stay valid while the observer is
// set.
void quit_set_step_observer(QuitStepObserver observer, void* data) {
  g_quit_observer = observer;
  g_quit_observer_data = data;
}

// Does nothing when there is no main window. The message is posted, so the call returns before the
// window has dealt with it.
void quit_post_close() {
  if (WindowId main = main_get_window()) pwin_post(main, MSG_CLOSE, 0, 0);
}

void quit_close_files_and_3d() {
  fs_free_table();
  // A library that loaded but is not in use is freed as well.
  qzpctl3d_unload();
}
