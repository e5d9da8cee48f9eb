// Fills the engine's hook table (engine/hooks.h) with the shell functions
// that answer it.
#include "shell/hookfill.h"

#include "dialogs/dlg.h"
#include "dialogs/exhsdlg.h"
#include "engine/hooks.h"
#include "flowline/mark.h"
#include "flowline/maputil.h"
#include "flowline/tbar.h"
#include "flowline/tbwind.h"
#include "piece/fndpage.h"
#include "shell/about.h"
#include "shell/help.h"
#include "shell/mainwnd.h"
#include "shell/open.h"
#include "shell/winda.h"
#include "shell/wndpt.h"
#include "shell/wnd.h"

namespace {

// The engine asks for an icon's window without a position and only wants
// to know whether one came up.
int32_t hookfill_engine_open_icon_window(int32_t kind, uint32_t icon, int32_t /*position*/) {
  return wind_a_open(kind, static_cast<int32_t>(icon), nullptr) != 0 ? 1 : 0;
}

// The engine's icons are opened as they show: an Interaction by its display.
int32_t hookfill_engine_kind_for_type(int32_t type) { return wind_a_kind_for_type(type, 1); }

int32_t hookfill_engine_toolbox_active() { return tbwind_is_toolbox_active() ? 1 : 0; }

// The run-time menu bar's About command; the system menu's questions.
void hookfill_engine_about() { about_show(ABOUT_MODE_ABOUT); }
void hookfill_engine_allow_tool_bar(int32_t allowed) { tbar_allow_show(tbar_current(), allowed); }
int32_t hookfill_engine_presentation_hides_menu() { return wndpt_presentation_hides_menu() ? 1 : 0; }
int32_t hookfill_engine_caption_hidden() { return wndpt_is_main_caption_hidden() ? 1 : 0; }
void hookfill_engine_set_caption_hidden(int32_t hidden) { wndpt_set_main_caption_hidden(hidden != 0); }

}  // namespace

void hookfill_engine() {
  EngineHooks& h = engine_hooks;
  h.open_current_piece = open_current_piece;
  h.open_is_piece_open = open_is_piece_open;
  h.wnd_default_proc = wnd_default_proc;
  h.mark_get_marker_icon = mark_get_marker_icon;
  h.maputil_end_text_edits = maputil_end_text_edits;
  h.wind_a_open = hookfill_engine_open_icon_window;
  h.wind_a_kind_for_icon = hookfill_engine_kind_for_type;
  h.main_get_window = main_get_window;
  h.main_dead_key_pending = main_dead_key_pending;
  h.help_window_hook = help_window_hook;
  h.wnd_get_front_window = wnd_get_front_window;
  h.tbwind_is_toolbox_active = hookfill_engine_toolbox_active;
  h.page_search_begin = fndpage_begin;
  h.page_search_next = fndpage_next;
  h.page_search_progress = fndpage_progress;
  h.page_search_end = fndpage_end;
  h.page_search_text = fndpage_text;
  h.exhsdlg_open_find = exhsdlg_open_find;
  h.exhsdlg_open_recent = exhsdlg_open_recent;
  h.exhsdlg_refill_recent = exhsdlg_refill_recent;
  h.exhsdlg_close_all = exhsdlg_close_all;
  h.about_show = hookfill_engine_about;
  h.tbar_allow_show = hookfill_engine_allow_tool_bar;
  h.wndpt_presentation_hides_menu = hookfill_engine_presentation_hides_menu;
  h.wndpt_is_main_caption_hidden = hookfill_engine_caption_hidden;
  h.wndpt_set_main_caption_hidden = hookfill_engine_set_caption_hidden;
  h.dlg_is_blocking_dialog_open = dlg_is_blocking_dialog_open;
  exhsdlg_register();
}
