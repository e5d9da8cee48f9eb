// Fills the expression language's hook table (script/hooks.h) with the
// engine, graphics, dialog and shell functions that answer it.
#include "shell/hookfill.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "dialogs/dlgexpr.h"
#include "editors/ed.h"
#include "editors/edrec.h"
#include "engine/dlgtrace.h"
#include "engine/ex.h"
#include "engine/exbrdata.h"
#include "engine/exbutton.h"
#include "engine/exdecis.h"
#include "engine/exclick.h"
#include "engine/exfsp.h"
#include "engine/exhist.h"
#include "engine/exhylk.h"
#include "engine/exkernel.h"
#include "engine/exkey.h"
#include "engine/exmotion.h"
#include "engine/exmenu.h"
#include "media/exmovie.h"
#include "media/videos_icon.h"
#include "engine/experm.h"
#include "engine/exscore.h"
#include "engine/exclock.h"
#include "engine/extextq.h"
#include "engine/extimeout.h"
#include "engine/extrig.h"
#include "engine/jmp.h"
#include "engine/exvar.h"
#include "engine/key.h"
#include "engine/matchtx.h"
#include "graphics/dispobj.h"
#include "graphics/gfxutil.h"
#include "graphics/sim.h"
#include "script/ev_sfunc.h"
#include "script/hooks.h"
#include "script/sfarg.h"
#include "script/sfgraf.h"
#include "shell/cmd.h"
#include "shell/open.h"

namespace {

static_assert(EMBED_RUN_MARKER == ED_RUN_EMBEDDED, "the embedded-expression marker is the editor's run kind");
static_assert(sizeof(GraphicStyle) == SFGRAF_STYLE_SIZE, "the drawing functions hold a stored GraphicStyle");
static_assert(offsetof(GraphicStyle, fill_on) == SFGRAF_FILL_ON_OFFSET, "the drawing functions switch the fill off");

SpecRoot* hookfill_script_piece_spec() { return open_current_piece()->spec; }
uint16_t current_piece_file_number() { return open_current_piece()->file_number; }

// The editor's runs in the plain form the expression language reads.
ScriptEditRun to_script_run(const EditRun& run) { return ScriptEditRun{run.first, run.end, run.value, run.kind}; }
EditRun to_editor_run(const ScriptEditRun& run) {
  EditRun out{};
  out.first = run.first;
  out.end = run.end;
  out.value = run.value;
  out.kind = run.kind;
  return out;
}

int32_t editor_text(MemHandle editor, std::string* text, int32_t limit) {
  if (text) text->clear();
  EdLock record(editor);
  if (!record) return 0;
  if (text) {
    EdTablesLock tables(record.get());
    const int32_t length = std::min<int32_t>(record->length, limit);
    if (record->text_address && length > 0)
      text->assign(reinterpret_cast<const char*>(record->text_address), static_cast<size_t>(length));
  }
  return record->length;
}
int32_t get_run(MemHandle editor, int32_t number, ScriptEditRun* out) {
  EditRun run{};
  if (!ed_get_run(editor, number, &run)) return 0;
  if (out) *out = to_script_run(run);
  return 1;
}
int32_t append_run(MemHandle editor, const ScriptEditRun& run) { return ed_append_run(editor, to_editor_run(run)); }
void set_run_value(MemHandle editor, int32_t number, const ScriptEditRun& run) {
  ed_set_run_value(editor, number, to_editor_run(run));
}
void set_run_end(MemHandle editor, int32_t number, int32_t end) {
  EdLock record(editor);
  if (!record) return;
  EdTablesLock tables(record.get());
  if (record->run_address && number >= 1 && number <= record->run_count)
    record->run_address[number - 1].end = static_cast<int16_t>(end);
}

// The icon's text, copied while it is locked.
void icon_text(NodeId icon, std::string* text) {
  const char* stored = exvar_lock_icon_text(icon);
  text->assign(stored ? stored : "");
  exvar_unlock_icon_text(icon, stored);
}

// The graphic objects' default style as the stored bytes that script/ holds.
void hookfill_script_init_style(uint8_t* style) {
  GraphicStyle defaults{};
  gfxutil_init_style(&defaults);
  if (style) std::memcpy(style, &defaults, sizeof defaults);
}

// The tick count of the last left press.
uint32_t hookfill_script_click_ticks() {
  uint32_t ticks = 0;
  exclick_get_click(nullptr, &ticks);
  return ticks;
}

// ShowMenuBar(on) and ShowTaskBar(on): the run-time menu bar's functions.
int32_t hookfill_script_show_menu_bar(int32_t count, ScriptValue* first) {
  return exmenu_show_menu_bar_function(sfarg_integer(count, first, 0));
}
int32_t hookfill_script_show_task_bar(int32_t count, ScriptValue* first) {
  return exmenu_show_task_bar_function(sfarg_integer(count, first, 0));
}

}  // namespace

void hookfill_script() {
  ScriptHooks& h = script_hooks;
  h.exvar_lock_value_text = exvar_lock_value_text;
  h.exvar_unlock_value_text = exvar_unlock_value_text;
  h.exvar_get_temporary = exvar_get_temporary;
  h.exvar_set_temporary = exvar_set_temporary;
  h.exvar_delete_temporary = exvar_delete_temporary;
  h.exvar_get_variable_value = exvar_get_variable_value;
  h.exvar_set_variable_value = exvar_set_variable_value;
  h.exvar_user_binding = exvar_user_binding;
  h.exvar_user_slot = exvar_user_slot;
  h.exvar_read_user_slot = exvar_read_user_slot;
  h.exvar_assign_user_slot = exvar_assign_user_slot;
  h.exvar_find_temporary = exvar_find_temporary;
  h.exvar_get_icon_text = icon_text;
  h.exvar_set_icon_text = exvar_set_icon_text;
  h.exkernel_is_frozen = exkernel_is_frozen;
  h.exkernel_current_icon = exkernel_current_icon;
  h.exkernel_current_interaction = exkernel_current_interaction;
  h.exkernel_current_decision = exkernel_current_decision;
  h.exkernel_current_framework = exkernel_current_framework;
  h.cmd_pause_presentation = cmd_pause_presentation;
  h.sim_get_window = sim_get_window;
  h.exfsp_spec_name_text = exfsp_spec_name_text;
  h.exfsp_records_location = exfsp_records_location;
  h.exfsp_get_variable = exfsp_get_variable;
  h.key_parse_name = key_parse_name;
  h.matchtx_next_word = matchtx_next_word;
  h.matchtx_count_words = matchtx_count_words;
  h.matchtx_match_wildcard = matchtx_match_wildcard;
  h.experm_arm_checkpoint = experm_arm_checkpoint;
  h.experm_reach_checkpoint = experm_reach_checkpoint;
  h.experm_time_reached = experm_time_reached;
  h.exkernel_begin_nested_wait = exkernel_begin_nested_wait;
  h.exkernel_end_nested_wait = exkernel_end_nested_wait;
  h.ex_idle_step = ex_idle_step;
  h.extimeout_set_target = extimeout_set_target;
  h.extimeout_target = extimeout_target;
  h.exbrdata_get_last = exbrdata_get_last;
  h.exbrdata_get_variable = exbrdata_get_variable;
  h.exbrdata_set_variable = exbrdata_set_variable;
  h.exscore_get = exscore_get;
  h.exscore_set = exscore_set;
  h.open_is_piece_open = open_is_piece_open;
  h.open_current_piece_spec = hookfill_script_piece_spec;
  h.open_current_piece_file_number = current_piece_file_number;
  h.ex_notify_icon_change = ex_notify_icon_change;
  h.extrig_build_trigger_list = extrig_build_trigger_list;
  h.dlg_compile_expression = dlg_compile_expression;
  h.ed_get_text = editor_text;
  h.ed_get_run_count = ed_get_run_count;
  h.ed_get_run = get_run;
  h.ed_append_run = append_run;
  h.ed_delete_run = ed_delete_run;
  h.ed_set_run_value = set_run_value;
  h.ed_set_run_end = set_run_end;
  h.ed_replace_range = ed_replace_range;
  h.ed_set_selection = ed_set_selection;
  h.ed_get_number_format_at = ed_get_number_format_at;
  h.dispobj_plain_proc = dispobj_plain_proc;
  h.gfxutil_init_style = hookfill_script_init_style;
  h.exbutton_get_checked = exbutton_get_checked;
  h.exbutton_set_checked = exbutton_set_checked;
  h.exclock_set_timeout_seconds = exclock_set_timeout_seconds;
  h.exclock_timeout_seconds = exclock_timeout_seconds;
  h.exclock_time_remaining = exclock_time_remaining;
  h.exclick_click_ticks = hookfill_script_click_ticks;
  h.exkey_get_variable = exkey_get_variable;
  h.exmotion_get_variable = exmotion_get_variable;
  h.exmovie_get_variable = exmovie_get_variable;
  h.jmp_function_jump = jmp_function_jump;
  h.jmp_function_resume = jmp_function_resume;
  h.jmp_function_resume_name = jmp_function_resume_name;
  h.dlgtrace_add_user_line = dlgtrace_add_user_line;
  // The Edit functions act on the running piece's text-entry field.
  constexpr FunctionId kTextCopy = 31101;
  ev_sfunc_replace_handler(kTextCopy, SysFuncHandler{.integer = extextq_text_copy});
  ev_sfunc_replace_handler(static_cast<FunctionId>(kTextCopy + 1), SysFuncHandler{.integer = extextq_text_cut});
  ev_sfunc_replace_handler(static_cast<FunctionId>(kTextCopy + 2), SysFuncHandler{.integer = extextq_text_paste});
  // The system functions that the run-time variables answer.
  ev_sfunc_replace_handler(EXVAR_FUNCTION_ARRAY_GET, SysFuncHandler{.value = exvar_array_get});
  ev_sfunc_replace_handler(EXVAR_FUNCTION_ARRAY_SET, SysFuncHandler{.value = exvar_array_set});
  ev_sfunc_replace_handler(EXVAR_FUNCTION_INITIALIZE, SysFuncHandler{.integer = exvar_initialize});
  // ReplaceSelection: the Decision icon's paths.
  constexpr FunctionId kReplaceSelection = 31080;
  ev_sfunc_replace_handler(kReplaceSelection, SysFuncHandler{.integer = exdecis_replace_selection_function});
  // The page history and the page search.
  constexpr FunctionId kPageHistoryId = 31140;
  ev_sfunc_replace_handler(kPageHistoryId, SysFuncHandler{.integer = exhist_page_history_id});
  ev_sfunc_replace_handler(static_cast<FunctionId>(kPageHistoryId + 1), SysFuncHandler{.text = exhist_page_history_title});
  ev_sfunc_replace_handler(static_cast<FunctionId>(kPageHistoryId + 2), SysFuncHandler{.integer = exhist_purge_page_history});
  ev_sfunc_replace_handler(static_cast<FunctionId>(kPageHistoryId + 3), SysFuncHandler{.integer = exhylk_page_found_id});
  ev_sfunc_replace_handler(static_cast<FunctionId>(kPageHistoryId + 4), SysFuncHandler{.text = exhylk_page_found_title});
  ev_sfunc_replace_handler(static_cast<FunctionId>(kPageHistoryId + 5), SysFuncHandler{.text = exhylk_text_containing});
  ev_sfunc_replace_handler(static_cast<FunctionId>(kPageHistoryId + 6), SysFuncHandler{.integer = exhylk_find_text});
  // The run-time menu bar.
  constexpr FunctionId kShowMenuBar = 31108;
  constexpr FunctionId kShowTaskBar = 31181;
  ev_sfunc_replace_handler(kShowMenuBar, SysFuncHandler{.integer = hookfill_script_show_menu_bar});
  ev_sfunc_replace_handler(kShowTaskBar, SysFuncHandler{.integer = hookfill_script_show_task_bar});
  // MediaPlay, MediaPause and MediaSeek: the Movie icon's media operations.
  constexpr FunctionId kMediaPlay = 31168;
  ev_sfunc_replace_handler(kMediaPlay, SysFuncHandler{.integer = exmovie_play_function});
  ev_sfunc_replace_handler(static_cast<FunctionId>(kMediaPlay + 1), SysFuncHandler{.integer = exmovie_pause_function});
  ev_sfunc_replace_handler(static_cast<FunctionId>(kMediaPlay + 2), SysFuncHandler{.integer = exmovie_seek_function});

  // The Video functions: the video player and overlay.
  ev_sfunc_replace_handler(31063, SysFuncHandler{.integer = videos_display_function});
  ev_sfunc_replace_handler(31064, SysFuncHandler{.integer = videos_sound_function});
  ev_sfunc_replace_handler(31065, SysFuncHandler{.integer = videos_speed_function});
  ev_sfunc_replace_handler(31087, SysFuncHandler{.integer = videos_text_function});
  ev_sfunc_replace_handler(31134, SysFuncHandler{.integer = videos_pause_function});
  ev_sfunc_replace_handler(31135, SysFuncHandler{.integer = videos_play_function});
  ev_sfunc_replace_handler(31136, SysFuncHandler{.integer = videos_step_function});
  ev_sfunc_replace_handler(31137, SysFuncHandler{.integer = videos_seek_function});
  ev_sfunc_replace_handler(31138, SysFuncHandler{.integer = videos_chroma_key_function});
  ev_sfunc_replace_handler(31139, SysFuncHandler{.text = videos_send_function});
}
