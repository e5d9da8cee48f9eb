// The defaults of the engine's hook table: each answers as if no shell were
// there, and none of them fails.
#include "engine/hooks.h"

#include "graphics/sim.h"

namespace {

// The record of no piece, handed out by the default; a caller that writes
// into it changes only this stand-in, which the reset clears again.
PieceRecord g_no_piece{};

PieceRecord* no_piece() { return &g_no_piece; }
int is_piece_open() { return 0; }
int32_t default_proc(WindowId, uint32_t, uint32_t, int32_t, int32_t* result) {
  if (result) *result = 0;
  return 0;
}

int32_t engine_hooks_no_marker(int32_t) { return 0; }
int32_t engine_hooks_no_window(int32_t, uint32_t, int32_t) { return 0; }
int32_t engine_hooks_no_kind(int32_t) { return 0; }
void engine_hooks_no_help_context(int32_t) {}
int32_t engine_hooks_no_help(WindowId, uint32_t, uint32_t, int32_t, int32_t* result) {
  if (result) *result = 0;
  return 0;
}
WindowId engine_hooks_no_focus_window() { return 0; }
int32_t engine_hooks_edits_finished(int32_t*) { return 1; }
int32_t engine_hooks_not_editing() { return 0; }
int32_t engine_hooks_no_toolbox(WindowId, uint32_t, int32_t* result, uint32_t, int32_t) {
  if (result) *result = 0;
  return 0;
}
void engine_hooks_no_text_tool(int32_t) {}
int32_t engine_hooks_no_dead_key() { return 0; }
WindowId engine_hooks_no_main_window() { return 0; }
WindowId engine_hooks_front_presentation() { return sim_get_window(); }
void engine_hooks_no_link_editing(uint32_t, int32_t, int32_t, int32_t) {}
int32_t engine_hooks_no_active_toolbox() { return 0; }

void* engine_hooks_no_search(const PageSearchSettings*) { return nullptr; }
int32_t engine_hooks_search_done(void*, PageSearchMatch*) { return PAGE_SEARCH_DONE; }
void engine_hooks_no_progress(void*, int32_t* searched, int32_t* total) {
  if (searched) *searched = 0;
  if (total) *total = 0;
}
void engine_hooks_no_search_end(void*) {}
int32_t engine_hooks_no_search_text(uint32_t, int32_t, char* buffer, int32_t size) {
  if (buffer && size > 0) buffer[0] = '\0';
  return -1;
}
void engine_hooks_no_find_window(const NavigationLink*) {}
void engine_hooks_no_recent_window(uint32_t) {}
void engine_hooks_no_windows() {}
int32_t engine_hooks_jmp_go_on(const char*) { return 1; }
int32_t engine_hooks_jmp_no_shell(SpecRoot*, SpecRoot*, int32_t) { return 1223; }
int32_t engine_hooks_jmp_no_choice(const char*, SpecRoot*) { return 0; }
void engine_hooks_no_tool_bar(int32_t) {}
int32_t engine_hooks_no_answer() { return 0; }

constexpr EngineHooks kDefaults = {
    .open_current_piece = no_piece,
    .open_is_piece_open = is_piece_open,
    .wnd_default_proc = default_proc,
    .mark_get_marker_icon = engine_hooks_no_marker,
    .wind_a_open = engine_hooks_no_window,
    .wind_a_kind_for_icon = engine_hooks_no_kind,
    .help_window_hook = engine_hooks_no_help,
    .help_show_id = engine_hooks_no_help_context,
    .tbar_focus_window = engine_hooks_no_focus_window,
    .maputil_end_text_edits = engine_hooks_edits_finished,
    .maputil_is_title_editing = engine_hooks_not_editing,
    .tbwind_frozen_message = engine_hooks_no_toolbox,
    .tbtext_focus_notice = engine_hooks_no_text_tool,
    .main_dead_key_pending = engine_hooks_no_dead_key,
    .main_get_window = engine_hooks_no_main_window,
    .wnd_get_front_window = engine_hooks_front_presentation,
    .edit_hot_text_link = engine_hooks_no_link_editing,
    .tbwind_is_toolbox_active = engine_hooks_no_active_toolbox,
    .page_search_begin = engine_hooks_no_search,
    .page_search_next = engine_hooks_search_done,
    .page_search_progress = engine_hooks_no_progress,
    .page_search_end = engine_hooks_no_search_end,
    .page_search_text = engine_hooks_no_search_text,
    .exhsdlg_open_find = engine_hooks_no_find_window,
    .exhsdlg_open_recent = engine_hooks_no_recent_window,
    .exhsdlg_refill_recent = engine_hooks_no_windows,
    .exhsdlg_close_all = engine_hooks_no_windows,
    .jmp_ask_save = engine_hooks_jmp_go_on,
    .jmp_switch_piece = engine_hooks_jmp_no_shell,
    .jmp_choose_file = engine_hooks_jmp_no_choice,
    .cmd_do_command = [](uint32_t) { return 0; },
    .tbkvp_hold_toolbar = [](int32_t) {},
    .videos_show_controller = [](uint32_t) {},
    .videos_close_controller = engine_hooks_no_windows,
    .dlgvideo_is_open = engine_hooks_no_answer,
    .about_show = engine_hooks_no_windows,
    .tbar_allow_show = engine_hooks_no_tool_bar,
    .wndpt_presentation_hides_menu = engine_hooks_no_answer,
    .wndpt_is_main_caption_hidden = engine_hooks_no_answer,
    .wndpt_set_main_caption_hidden = engine_hooks_no_tool_bar,
    .dlg_is_blocking_dialog_open = engine_hooks_no_answer,
    .open_search_file = [](SpecRoot*, SpecRoot**) { return 2; },
    .xmovie_choose_file = [](const char*, const char*, SpecRoot*) { return 0; },
    .maputil_stop_sound_preview = engine_hooks_no_windows,
    .prnta_print_screen = [](int32_t) {},
    .oleobj_request =
        [](int32_t, int32_t, int32_t, const char*, std::string* answer) {
          answer->clear();
          return 0;
        },
};

}  // namespace

EngineHooks engine_hooks = kDefaults;

void engine_hooks_reset() {
  g_no_piece = PieceRecord{};
  engine_hooks = kDefaults;
}
