// The start-up phases; see init.h.
#include "shell/init.h"

#include <cstring>

#include "core/fs.h"
#include "core/fspglue.h"
#include "core/ini.h"
#include "core/intl.h"
#include "core/mem32.h"
#include "core/ndworld.h"
#include "core/record.h"
#include "dialogs/dlg.h"
#include "engine/clk.h"
#include "engine/debugger.h"
#include "engine/ex.h"
#include "engine/exfsp.h"
#include "engine/mnsys.h"
#include "engine/task.h"
#include "flowline/clwnd.h"
#include "flowline/map2.h"
#include "flowline/palette.h"
#include "flowline/tbattrib.h"
#include "flowline/tbar.h"
#include "graphics/button.h"
#include "graphics/cache.h"
#include "graphics/color.h"
#include "graphics/curs.h"
#include "graphics/fontstk.h"
#include "engine/fx.h"
#include "graphics/pigutl.h"
#include "graphics/sim.h"
#include "graphics/txtstyle.h"
#include "model/clib.h"
#include "model/cllibs.h"
#include "model/sigmorph.h"
#include "media/exsound.h"
#include "media/fm2.h"
#include "media/videos.h"
#include "media/zox.h"
#include "media/zoxutil.h"
#include "flowline/cb1.h"
#include "flowline/models.h"
#include "platform/pctl.h"
#include "script/ev_sfunc.h"
#include "script/sysvar.h"
#include "script/ucode.h"
#include "desk/bmpbut.h"
#include "desk/clp.h"
#include "shell/dlgpack.h"
#include "shell/help.h"
#include "shell/mainwnd.h"
#include "shell/nmenu.h"
#include "shell/therm.h"
#include "desk/wlist.h"
#include "desk/wnd.h"

namespace {

constexpr int32_t kInitBitmapCacheEntries = 40;

// Called before each step while set, including a step that is about to be failed on purpose; null
// means nobody listens.
InitStepObserver g_init_observer = nullptr;
void* g_init_observer_data = nullptr;
// Holds the caller's pointer, not a copy of the text, and is compared with the step names by
// content.
const char* g_init_failing = nullptr;
// Leaves the undecided state only in init_load_quicktime and returns to it only in
// init_reset_quicktime.
int32_t g_init_quicktime = INIT_QUICKTIME_UNDECIDED;

// The owners report success in different ways, some with a nonzero value and some with 0 as in "no
// error". Each step turns its owner's answer into a bool, and this makes it the 1 or 0 that
// init_run_phase expects.
int32_t ok(bool success) { return success ? 1 : 0; }

// Steps whose owners are not built yet: there is nothing to set up, and
// nothing fails.
int32_t init_nothing_yet(int32_t) { return 1; }

// The owner's answer goes through unchanged; since the step is required, a 0 from videos_init ends
// phase two.
int32_t init_video(int32_t) { return videos_init(); }

// Chooses the depth of movie mattes; always goes on.
int32_t init_movie_mattes(int32_t) { return fm2_test_rle_support(); }

int32_t init_toolbox_attributes(int32_t) {
  tbattrib_init_defaults();
  return 1;
}

int32_t init_debugger(int32_t) {
  debugger_init();
  return 1;
}
int32_t init_menus(int32_t) { return nmenu_build_menus(); }
// A system menu without its copy or glyph leaves only those out.
int32_t init_system_menu(int32_t) {
  mnsys_init();
  return 1;
}
// After the menus: the File menu takes the recent files.
int32_t init_recent_files(int32_t) {
  nmenu_update_recent_files(nullptr);
  return 1;
}

// Phase one.
int32_t init_budget(int32_t) {
  // The measured amount is handed straight on as the budget. The step answers 1 whatever was
  // measured, so it cannot end the phase by itself.
  mem32_set_budget(mem32_measure_memory());
  return 1;
}
int32_t init_separators(int32_t) {
  intl_load();
  return 1;
}
int32_t init_spec_manager(int32_t) { return ok(fspglue_init_manager() != 0); }
int32_t init_file_table(int32_t) { return ok(fs_init_table() != 0); }

// Phase two.
int32_t init_registry(int32_t) { return wnd_init(); }
int32_t init_task_list(int32_t) {
  task_init();
  return 1;
}
int32_t init_settings(int32_t) {
  // Without the settings file every setting reads as its default.
  ini_open();
  return 1;
}
int32_t init_system_variables(int32_t) {
  // The start folder is captured before the table is built, and only the table decides whether the
  // step succeeded.
  exfsp_capture_start_folder();
  return ok(sysvar_build_table());
}
int32_t init_system_functions(int32_t) { return ok(ev_sfunc_build_table()); }
int32_t init_worlds(int32_t) { return ok(ndworld_alloc_table() != 0); }
// txtstyle_init answers 0 for success, hence the comparison. The font, cursor and button steps
// below turn their answers round in the same way; dropping "== 0" would make a good start look
// like a failure.
int32_t init_text_styles(int32_t) { return ok(txtstyle_init() == 0); }
int32_t init_stemmer(int32_t) { return ok(sigmorph_load_tables() != 0); }

// Phase three.
int32_t init_palette(int32_t) { return ok(color_capture_system_palette() != 0); }
int32_t init_stock_fonts(int32_t) { return ok(fontstk_init() == 0); }
// The only step that reads its argument: show comes from init_user_interface through
// init_run_phase. The other steps take it just to fit the common signature.
int32_t init_main_window(int32_t show) { return main_register_and_create(show); }
int32_t init_display_list_format(int32_t) { return ok(clp_display_list_format() != 0); }
int32_t init_engine_modules(int32_t) {
  ex_startup_modules();
  return 1;
}
int32_t init_bitmap_cache(int32_t) { return cache_init(kInitBitmapCacheEntries); }
int32_t init_bitmap_button(int32_t) { return bmpbut_register_class(); }
int32_t init_presentation_class(int32_t) { return ok(sim_register_class() != 0); }
int32_t init_map_class(int32_t) { return ok(map2_register_class()); }
int32_t init_library_class(int32_t) { return ok(clwnd_register_class()); }
int32_t init_icon_palette(int32_t) { return ok(palette_create()); }
int32_t init_cursors(int32_t) { return ok(curs_init() == 0); }
int32_t init_buttons(int32_t) { return ok(button_init() == 0); }
int32_t init_display_lists(int32_t) {
  pigutl_init();
  return 1;
}
// The cache's answer is passed on, but the table marks this step optional, so a 0 does not stop
// the start-up.
int32_t init_record_cache(int32_t) { return record_init_cache(); }
int32_t init_clock(int32_t) {
  clk_init();
  return 1;
}
int32_t init_library_links(int32_t) {
  clib_init();
  return 1;
}
int32_t init_library_files(int32_t) {
  cllibs_init();
  return 1;
}
int32_t init_toolbar(int32_t) {
  // The id is received only because the call wants a place for it; init_show_toolbar asks
  // tbar_current() instead. The main window must exist by now, so in the table this step has to
  // stay after main_register_and_create.
  TbarId toolbar = 0;
  return tbar_create_toolbar(main_get_window(), &toolbar);
}
int32_t init_show_toolbar(int32_t) {
  // Relies on the step before it in the table. That one is required, so a toolbar that could not
  // be created ends the phase before this runs.
  tbar_show_toolbar(tbar_current(), 1);
  return 1;
}
int32_t init_models(int32_t) { return ok(models_init()); }
int32_t init_dialog_classes(int32_t) {
  // The controls and the dialog pack are registered first without looking at an answer; only
  // dlg_register_classes decides the result.
  pctl_register_classes();
  dlgpack_register();
  return dlg_register_classes();
}
int32_t init_icon_format(int32_t) {
  cb1_init();
  return 1;
}
int32_t init_thermometer(int32_t) { return therm_register_class(); }
int32_t init_sound(int32_t) { return exsound_init(); }
int32_t init_help(int32_t) { return help_init(); }
int32_t init_list_windows(int32_t) { return wlist_register_class(); }
int32_t init_user_code(int32_t) {
  ucode_unload_all();
  return 1;
}
// zox_start answers 0 for success, as zoxutil_symbols_create does in the next step. Both steps are
// optional, so the program starts without them if they fail.
int32_t init_plugin_host(int32_t) { return zox_start() == 0 ? 1 : 0; }
int32_t init_plugin_symbols(int32_t) { return zoxutil_symbols_create() == 0 ? 1 : 0; }
int32_t init_transitions(int32_t) {
  fx_init_plugins();
  return 1;
}

// The names are what the observer hears and what init_fail_step matches, so they are an interface
// of their own: "fsp_init_manager" runs init_spec_manager. Renaming a string can leave a test
// watching for a step that is never announced.
constexpr InitStep kInitCore[] = {
    {"mem32_init_budget", init_budget, true},
    {"intl_read_separators", init_separators, true},
    {"fsp_init_manager", init_spec_manager, true},
    {"fs_init_file_table", init_file_table, true},
};

// A step that runs init_nothing_yet still counts as a step: it is announced, and
// init_fail_step("rtfparse_load_keywords") makes phase two answer 0, because the entry is
// required.
constexpr InitStep kInitTables[] = {
    {"wnd_init", init_registry, true},
    {"task_init", init_task_list, true},
    {"ini_open_settings_file", init_settings, true},
    {"video_clear_driver_slots", init_video, true},
    {"sysvar_init_table", init_system_variables, true},
    {"ev_sfunc_init_table", init_system_functions, true},
    {"ndworld_alloc_table", init_worlds, true},
    {"txtstyle_alloc_tables", init_text_styles, true},
    {"sigmorph_load_tables", init_stemmer, true},
    {"rtfparse_load_keywords", init_nothing_yet, true},
};

// The order carries dependencies: the menus come before the recent files, the main window before
// the toolbar, and the toolbar's creation before its showing. The last field decides whether a
// failure ends the phase, so a step that later ones rely on should be required.
constexpr InitStep kInitUserInterface[] = {
    {"color_init_palette", init_palette, true},
    {"font_init_stock", init_stock_fonts, true},
    {"main_register_and_create", init_main_window, true},
    {"tbclp_register_format", init_display_list_format, true},
    {"nmenu_build_menus", init_menus, true},
    {"sysmenu_add_author_menus", init_system_menu, true},
    {"recent_files_read", init_recent_files, false},
    {"ex_startup_modules", init_engine_modules, false},
    {"cache_init", init_bitmap_cache, true},
    {"bmpbut_register_class", init_bitmap_button, true},
    {"sim_register_class", init_presentation_class, true},
    {"sound_init_state", init_sound, true},
    {"curs_init", init_cursors, true},
    {"button_init", init_buttons, true},
    {"pigutl_init", init_display_lists, false},
    {"record_init_cache", init_record_cache, false},
    {"fm2_test_rle_support", init_movie_mattes, true},
    {"clk_init", init_clock, false},
    {"clib_alloc_tables", init_library_links, true},
    {"cllibs_init_table", init_library_files, true},
    {"tbar_create_toolbar", init_toolbar, true},
    {"tbar_show_toolbar", init_show_toolbar, false},
    {"palette_create", init_icon_palette, true},
    {"models_get_list", init_models, true},
    {"map2_register_class", init_map_class, true},
    {"dlg_register_classes", init_dialog_classes, true},
    {"debugger_init", init_debugger, true},
    {"cb1_register_format", init_icon_format, true},
    {"tbattrib_init", init_toolbox_attributes, false},
    {"tbtools_init", init_nothing_yet, false},
    {"listwnd_register_class", init_list_windows, true},
    {"therm_register_class", init_thermometer, false},
    {"clwnd_register_class", init_library_class, true},
    {"help_init", init_help, false},
    {"ucode_reset", init_user_code, false},
    {"plugin_host_init", init_plugin_host, false},
    {"postmodlet_symbols_create", init_plugin_symbols, false},
    {"fx_init_plugin_transitions", init_transitions, false},
};

// Runs the steps of one table in order and stops at the first required one that answers 0. Steps
// already done are not undone here, so a caller that gets 0 is left with a partly started program.
int32_t init_run_phase(const InitStep* steps, int32_t count, int32_t show) {
  for (int32_t n = 0; n < count; ++n) {
    const InitStep& step = steps[n];
    if (g_init_observer) g_init_observer(step.name, g_init_observer_data);
    const bool failing = g_init_failing && std::strcmp(g_init_failing, step.name) == 0;
    // A step failed on purpose is not run at all. With "cache_init" named, the result is 0, the
    // step is required and the phase answers 0 before bmpbut_register_class; with "help_init"
    // named, the result is also 0, but the loop goes on.
    const int32_t result = failing ? 0 : step.run(show);
    if (!result && step.required) return 0;
  }
  return 1;
}

}  // namespace

const InitStep* init_steps(int32_t phase, int32_t* count) {
  const InitStep* steps = nullptr;
  int32_t n = 0;
  switch (phase) {
    case 1: steps = kInitCore; n = static_cast<int32_t>(std::size(kInitCore)); break;
    case 2: steps = kInitTables; n = static_cast<int32_t>(std::size(kInitTables)); break;
    case 3: steps = kInitUserInterface; n = static_cast<int32_t>(std::size(kInitUserInterface)); break;
    default: break;
  }
  // A caller that wants only the table may pass null for count. For an unknown phase the count is
  // set to 0, so a loop over the result does nothing.
  if (count) *count = n;
  return steps;
}

// Passes 0 for show, as no step of this phase reads it; the same holds for init_tables.
int32_t init_core() { return init_run_phase(kInitCore, static_cast<int32_t>(std::size(kInitCore)), 0); }

int32_t init_tables() { return init_run_phase(kInitTables, static_cast<int32_t>(std::size(kInitTables)), 0); }

int32_t init_user_interface(int32_t show) {
  return init_run_phase(kInitUserInterface, static_cast<int32_t>(std::size(kInitUserInterface)), show);
}

// Observer and data are replaced together, and data is handed back untouched at each call. The
// setting holds for all later phases until it is replaced.
void init_set_step_observer(InitStepObserver observer, void* data) {
  g_init_observer = observer;
  g_init_observer_data = data;
}

// The text must stay valid while phases run, since only the pointer is kept. A name that matches
// no step has no effect, and a match stays in force until another name or null is given.
void init_fail_step(const char* name) { g_init_failing = name; }

void init_load_quicktime() {
  // A decision already made is kept, so repeated calls are harmless until init_reset_quicktime.
  if (g_init_quicktime != INIT_QUICKTIME_UNDECIDED) return;
  // QuickTime for Windows does not exist on this host: whatever the
  // settings say ("Options", "QuickTime"), it cannot be loaded.
  g_init_quicktime = INIT_QUICKTIME_NOT_USED;
}

void init_unload_quicktime() {
  // The undecided state is left alone, so a later init_load_quicktime can still decide.
  if (g_init_quicktime == INIT_QUICKTIME_LOADED) g_init_quicktime = INIT_QUICKTIME_NOT_USED;
}

int32_t init_quicktime_state() { return g_init_quicktime; }

void init_reset_quicktime() { g_init_quicktime = INIT_QUICKTIME_UNDECIDED; }
