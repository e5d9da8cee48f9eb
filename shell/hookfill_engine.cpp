// Fills the engine's hook table (engine/hooks.h) with the shell functions
// that answer it.
#include "shell/hookfill.h"

#include "engine/hooks.h"
#include "flowline/mark.h"
#include "shell/help.h"
#include "shell/mainwnd.h"
#include "shell/open.h"
#include "shell/winda.h"
#include "shell/wnd.h"

void hookfill_engine() {
  EngineHooks& h = engine_hooks;
  h.open_current_piece = open_current_piece;
  h.open_is_piece_open = open_is_piece_open;
  h.wnd_default_proc = wnd_default_proc;
  h.mark_get_marker_icon = mark_get_marker_icon;
  h.wind_a_open = wind_a_open;
  h.wind_a_kind_for_icon = wind_a_kind_for_icon;
  h.main_get_window = main_get_window;
  h.main_dead_key_pending = main_dead_key_pending;
  h.help_window_hook = help_window_hook;
}
