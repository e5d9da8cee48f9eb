// Fills the engine's hook table (engine/hooks.h) with the shell functions
// that answer it.
#include "shell/hookfill.h"

#include "core/fspglue.h"
#include "dialogs/dlgtrwin.h"
#include "dialogs/dlg.h"
#include "dialogs/exhsdlg.h"
#include "dialogs/videos_ctl.h"
#include "engine/exmenu.h"
#include "engine/exprswin.h"
#include "engine/exsim.h"
#include "engine/hooks.h"
#include "engine/jmp.h"
#include "flowline/mark.h"
#include "flowline/maputil.h"
#include "flowline/maputil_preview.h"
#include "flowline/tbar.h"
#include "flowline/tbwind.h"
#include "graphics/sim.h"
#include "media/xmovie.h"
#include "model/node.h"
#include "piece/fndpage.h"
#include "dialogs/stdfil.h"
#include "piece/hooks.h"
#include "shell/close.h"
#include "shell/cmd.h"
#include "shell/about.h"
#include "shell/help.h"
#include "shell/mainwnd.h"
#include "interchange/oleobj.h"
#include "shell/open.h"
#include "shell/prnta.h"
#include "desk/winda.h"
#include "desk/wndpt.h"
#include "desk/wnd.h"
#include "desk/wndpt.h"

namespace {

// The engine asks for an icon's window without a position and only wants
// to know whether one came up.
int32_t hookfill_engine_open_icon_window(int32_t kind, uint32_t icon, int32_t /*position*/) {
  return wind_a_open(kind, static_cast<int32_t>(icon), nullptr) != 0 ? 1 : 0;
}

// The editing window that a presentation object of that role opens for
// its icon.
int32_t hookfill_engine_kind_for_object(int32_t type, int16_t role) {
  switch (role) {
    case 0: return wind_a_kind_for_type(type, 1);
    case 1: return WINDA_KIND_ICON_PROPERTIES;
    case 2: return WINDA_KIND_RESPONSE;
    case 4: return type == NODE_INTERACTION ? WINDA_KIND_RESPONSE : 0;
    case 5:
      return type == NODE_DECISION ? WINDA_KIND_DECISION : type == NODE_WAIT ? WINDA_KIND_WAIT : WINDA_KIND_ICON_OPTIONS;
    case 10: return WINDA_KIND_CALCULATION;
    default: return 0;
  }
}

// The engine's icons are opened as they show: an Interaction by its display.
int32_t hookfill_engine_kind_for_type(int32_t type) { return wind_a_kind_for_type(type, 1); }

int32_t hookfill_engine_toolbox_active() { return tbwind_is_toolbox_active() ? 1 : 0; }

// A jump asks to save the current piece (reason: running another file,
// with Cancel) before it leaves it.
int32_t hookfill_engine_jmp_ask_save(const char* target_name) {
  PieceRecord* piece = open_current_piece();
  if (!piece || !open_is_piece_open()) return 1;
  return close_ask_save_changes(piece->file_number, piece->spec, CLOSE_REASON_RUN_FILE, target_name, 1, 0);
}

// A jump closes the current piece without asking again and opens the
// target, marked as setting up a run; the presentation window, gone with
// the closed piece, is made again and placed by the new piece's settings.
int32_t hookfill_engine_jmp_switch_piece(SpecRoot* target, SpecRoot* records, int32_t flags) {
  SpecRoot* target_copy = fspglue_copy_spec(target);
  SpecRoot* records_copy = records ? fspglue_copy_spec(records) : nullptr;
  cmd_set_starting_run(1);
  if (open_is_piece_open()) close_piece_now();
  const ErrorCode error = target_copy ? open_open_file(target_copy, records_copy, flags) : ERR_OUT_OF_MEMORY;
  if (error == 0) {
    sim_show_window(0);
    if (const WindowId window = sim_get_window()) wndpt_place_presentation(window);
  }
  cmd_set_starting_run(0);
  if (target_copy) fspglue_free_spec(target_copy);
  if (records_copy) fspglue_free_spec(records_copy);
  return error;
}

// A jump holds the tool bar back while it runs.
void hookfill_engine_hold_toolbar(int32_t hold) { tbar_hold_toolbar(tbar_current(), hold); }

// The open dialog for a file that is not found, titled after it; filtered by
// the text, else by filter string 6764 + index.
int32_t hookfill_engine_choose_file(const char* title, const char* filter, int32_t filter_index, SpecRoot* spec) {
  SpecRoot* chosen = nullptr;
  FileDialogRequest request{};
  request.title_text = title;
  request.filter_index = filter ? 0 : filter_index;
  request.filter_text = filter;
  request.result = &chosen;
  if (stdfil_get_open_file(&request, nullptr, 0) != 1 || !chosen) return 0;
  fspglue_assign_spec(spec, chosen);
  fspglue_free_spec(chosen);
  return 1;
}

// A jump's target that is not found is asked of the learner.
int32_t hookfill_engine_jmp_choose_file(const char* title, SpecRoot* spec) {
  return hookfill_engine_choose_file(title, nullptr, 7, spec);
}
constexpr JmpShell kHookfillJmpShell = {
    .ask_save = hookfill_engine_jmp_ask_save,
    .switch_piece = hookfill_engine_jmp_switch_piece,
    .choose_file = hookfill_engine_jmp_choose_file,
    .hold_tool_bar = hookfill_engine_hold_toolbar,
};

// A missing external movie is asked of the author, filtered by the
// drivers' formats.
int32_t hookfill_engine_xmovie_choose_file(const char* title, const char* filter, SpecRoot* spec) {
  return hookfill_engine_choose_file(title, filter, 0, spec);
}
// A movie's file is searched for as the piece's files are (shell/open).
constexpr XmovieFiles kHookfillMovieFiles = {.search = open_search_file, .choose = hookfill_engine_xmovie_choose_file};
// The run-time menu bar's About command (shell/about), the tool bar
// (flowline/tbar); the system menu's questions of the presentation's place
// (desk/wndpt) and of the dialogs (dialogs/dlg).
void hookfill_engine_about() { about_show(ABOUT_MODE_ABOUT); }
void hookfill_engine_allow_tool_bar(int32_t allowed) { tbar_allow_show(tbar_current(), allowed); }
int32_t hookfill_engine_presentation_hides_menu() { return wndpt_presentation_hides_menu() ? 1 : 0; }
int32_t hookfill_engine_caption_hidden() { return wndpt_is_main_caption_hidden() ? 1 : 0; }
void hookfill_engine_set_caption_hidden(int32_t hidden) { wndpt_set_main_caption_hidden(hidden != 0); }
constexpr ExmenuShell kHookfillMenuShell = {
    .show_about = hookfill_engine_about,
    .allow_tool_bar = hookfill_engine_allow_tool_bar,
    .presentation_hides_menu = hookfill_engine_presentation_hides_menu,
    .is_main_caption_hidden = hookfill_engine_caption_hidden,
    .set_main_caption_hidden = hookfill_engine_set_caption_hidden,
    .is_blocking_dialog_open = dlg_is_blocking_dialog_open,
};

// What the presentation window's procedure asks of the authoring side: the
// shared handling of authoring windows (desk/wnd), the help mode
// (shell/help), the maps' title edits (flowline/maputil), the toolbox
// (flowline/tbwind), the main window's dead keys (shell/mainwnd). The tool
// bar's focus field and the toolbox's looks at the presentation come with
// the display editor: their defaults stay.
void hookfill_engine_authoring() {
  ExprswinAuthoring a = exprswin_default_authoring();
  a.default_proc = wnd_default_proc;
  a.help_window_hook = help_window_hook;
  a.end_text_edits = maputil_end_text_edits;
  a.is_title_editing = [] { return maputil_is_title_editing() ? 1 : 0; };
  a.is_toolbox_active = hookfill_engine_toolbox_active;
  a.toolbox_hook = tbwind_presentation_hook;
  a.dead_key_pending = main_dead_key_pending;
  a.front_window = wnd_get_front_window;
  exprswin_set_authoring(&a);
}

}  // namespace

void hookfill_engine() {
  sim_set_object_editor(exsim_open_editor_for_object);
  EngineHooks& h = engine_hooks;
  h.mark_get_marker_icon = mark_get_marker_icon;
  h.wind_a_open = hookfill_engine_open_icon_window;
  h.wind_a_kind_for_icon = hookfill_engine_kind_for_type;
  h.help_show_id = help_show_id;
  h.cmd_do_command = cmd_do_command;
  h.maputil_stop_sound_preview = maputil_stop_sound_preview;
  h.wind_a_kind_for_object = hookfill_engine_kind_for_object;
  h.cmd_clear_operation = cmd_clear_operation;
  hookfill_engine_authoring();
  exmenu_set_shell(&kHookfillMenuShell);
  jmp_set_shell(&kHookfillJmpShell);
  xmovie_set_files(&kHookfillMovieFiles);
  fndpage_install();
  h.prnta_print_screen = prnta_print_screen;
  h.oleobj_request = oleobj_perform_request;
  exhsdlg_register();
  videos_controller_install();
  dlgtrwin_register();
}
