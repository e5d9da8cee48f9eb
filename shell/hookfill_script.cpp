// Fills the expression language's hook table (script/hooks.h) with the
// engine, graphics, dialog and shell functions that answer it.
#include "shell/hookfill.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "dialogs/dlgexpr.h"
#include "text/ed.h"
#include "text/edrec.h"
#include "interchange/oleobj.h"
#include "engine/dlgtrace.h"
#include "engine/ex.h"
#include "engine/exbrdata.h"
#include "engine/exbutton.h"
#include "engine/exdecis.h"
#include "engine/exfcnpic.h"
#include "engine/exiconfn.h"
#include "engine/exclick.h"
#include "engine/exfsp.h"
#include "engine/exhist.h"
#include "engine/exhylk.h"
#include "engine/exkernel.h"
#include "engine/exkey.h"
#include "engine/exmotion.h"
#include "engine/exole.h"
#include "engine/exmenu.h"
#include "engine/exobj.h"
#include "engine/extask.h"
#include "engine/exwind.h"
#include "engine/smenu.h"
#include "media/exmovie.h"
#include "media/xmovie.h"
#include "media/videos_icon.h"
#include "engine/experm.h"
#include "engine/exscore.h"
#include "engine/exclock.h"
#include "engine/extextq.h"
#include "engine/extimeout.h"
#include "engine/extrig.h"
#include "engine/exzoom.h"
#include "engine/jmp.h"
#include "engine/exvar.h"
#include "engine/key.h"
#include "engine/matchtx.h"
#include "core/rmlru.h"
#include "graphics/cache.h"
#include "graphics/dispobj.h"
#include "graphics/dispupd.h"
#include "graphics/pigcache.h"
#include "graphics/screen.h"
#include "graphics/txtfname.h"
#include "graphics/txtfont.h"
#include "media/exsound.h"
#include "media/xmovie.h"
#include "platform/pres.h"
#include "script/sfback.h"
#include "graphics/gfxutil.h"
#include "graphics/sim.h"
#include "script/ev_sfunc.h"
#include "script/hooks.h"
#include "script/sfarg.h"
#include "script/sfgraf.h"
#include "graphics/ssb.h"
#include "shell/prnta.h"
#include "shell/cmd.h"
#include "shell/open.h"

namespace {

static_assert(EMBED_RUN_MARKER == ED_RUN_EMBEDDED, "the embedded-expression marker is the editor's run kind");
static_assert(sizeof(GraphicStyle) == SFGRAF_STYLE_SIZE, "the drawing functions hold a stored GraphicStyle");
static_assert(offsetof(GraphicStyle, fill_on) == SFGRAF_FILL_ON_OFFSET, "the drawing functions switch the fill off");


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

// BackDoor's question about a font of the font tables.
int32_t hookfill_script_font_query(const char* name, int32_t points, int32_t query, std::string* text,
                                   int32_t* number) {
  const int32_t face = txtfname_find_name(TXTFNAME_MAPPED, name);
  const int32_t font = face > 0 ? txtfont_find(face, points) : 0;
  FontSpec* spec = font > 0 ? txtfont_lock_spec(font) : nullptr;
  if (!spec) return SCRIPT_FONT_ANSWER_NONE;
  int32_t answer = SCRIPT_FONT_ANSWER_TEXT;
  switch (query) {
    case 0: {
      const char* kind = pres_find_string(spec->outline ? SFBACK_OUTLINE_STRING : SFBACK_BITMAP_STRING);
      *text = kind ? kind : "";
      break;
    }
    case 1: *text = spec->measured ? "win" : "mac"; break;
    case 2:
      *number = spec->height;
      answer = SCRIPT_FONT_ANSWER_NUMBER;
      break;
    case 100:
    case 101:
      font_use_other_metrics(spec, query == 101);
      text->clear();
      break;
    default: answer = SCRIPT_FONT_ANSWER_NONE; break;
  }
  txtfont_unlock();
  return answer;
}

// Preload of a display: its list record and pictures within the allowance.
int32_t hookfill_script_preload_display(uint32_t record, int32_t full, int64_t* allowance) {
  const int64_t before = rmlru_total_bytes();
  int32_t budget = static_cast<int32_t>(std::clamp<int64_t>(*allowance, 0, INT32_MAX));
  const int32_t start = budget;
  PigStoredRequest request{};
  request.key = record;
  request.context = &budget;
  request.flags = static_cast<int16_t>(PIGCACHE_BUDGET | (full ? PIGCACHE_STORE : 0));
  const int32_t result = pigcache_draw(&request);
  *allowance -= start - budget;
  const int64_t grown = rmlru_total_bytes() - before;
  if (grown > 0) *allowance -= grown;
  return result != PIG_BUDGET_EXHAUSTED && *allowance >= 0 ? 1 : 0;
}

// GoTo and Restart: the kernel's deferred commands.
void hookfill_script_post_go_to(NodeId icon) {
  KernelCommand command{};
  command.type = EXKERNEL_GO_TO_ICON;
  command.icon = icon;
  exkernel_post_command(&command);
}
void hookfill_script_post_restart() {
  KernelCommand command{};
  command.type = EXKERNEL_RESTART;
  exkernel_post_command(&command);
}

// ResizeWindow: the height the menu bar takes above the display.
int32_t hookfill_script_bar_height_added() {
  return smenu_is_bar_shown() && !exmenu_menu_bar_setting_overlay() ? smenu_bar_height() : 0;
}

// The named requests: each member, bottom first, gets the request until
// one takes it.
struct HookfillScriptRequest {
  uint32_t message;
  DisplayMessageBlock block;
};
int32_t hookfill_script_offer_one(DisplayObject* object, void* user) {
  auto* request = static_cast<HookfillScriptRequest*>(user);
  return dispobj_send(object, request->message, &request->block);
}
int32_t hookfill_script_offer_request(uint32_t message, const NamedRequest* named, MemHandle* result) {
  HookfillScriptRequest request{message, {}};
  request.block.pointer = const_cast<NamedRequest*>(named);
  request.block.request_message = static_cast<int16_t>(message);
  const int32_t taken = dispobj_find_by_callback(dispobj_presentation_list(), hookfill_script_offer_one, &request);
  *result = request.block.result;
  return taken != 0 ? 1 : 0;
}

// Overlapping: an icon's display object's rectangle.
int32_t hookfill_script_icon_rect(NodeId icon, int16_t role, int32_t out[4]) {
  Rect rect{};
  if (!exobj_get_object_rect(icon, role, &rect)) return 0;
  out[0] = rect.left;
  out[1] = rect.top;
  out[2] = rect.right;
  out[3] = rect.bottom;
  return 1;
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
  h.exvar_peek_user_slot = exvar_peek_user_slot;
  h.exvar_assign_user_slot = exvar_assign_user_slot;
  h.exvar_give_user_slot = exvar_give_user_slot;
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
  // BackDoor, Preload and Unload, the OLE functions.
  h.screen_set_buffering = screen_set_buffering;
  h.screen_get_buffering = screen_get_buffering;
  h.dispobj_set_flash_updates = dispobj_set_flash_updates;
  h.cache_init = cache_init;
  h.cache_get_bytes = []() -> int64_t { return cache_get_bytes(); };
  h.font_backdoor_query = hookfill_script_font_query;
  h.exsound_stop_sound = [](int32_t force) { exsound_stop_sound(force); };
  h.exsound_service_playback = exsound_service_playback;
  h.preload_display = hookfill_script_preload_display;
  h.xmovie_is_external = xmovie_is_external;
  h.xmovie_preload = xmovie_preload;
  h.xmovie_unload = [](int32_t icon) { return xmovie_unload(static_cast<NodeId>(icon)); };
  h.exole_find_ole_object = exole_find_ole_object;
  h.oleobj_request = oleobj_perform_request;
  // The general functions.
  h.exkernel_post_go_to = hookfill_script_post_go_to;
  h.exkernel_post_restart = hookfill_script_post_restart;
  h.ex_request_quit = ex_request_quit;
  h.exkey_press_key = exkey_press_key;
  h.exkey_flush = exkey_flush;
  h.exwind_update_screen = exwind_update_screen;
  h.exmenu_bar_height_added = hookfill_script_bar_height_added;
  h.extask_add = extask_add;
  h.extask_remove = extask_remove;
  h.prnta_print_screen = prnta_print_screen;
  h.ssb_set_old_style = ssb_set_old_style_default;
  h.exobj_offer_request = hookfill_script_offer_request;
  h.exobj_icon_rect = hookfill_script_icon_rect;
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
  // The drawing functions that draw into the presentation.
  constexpr FunctionId kZoomRect = 31041;
  constexpr FunctionId kLine = 31053;
  constexpr FunctionId kBox = 31066;
  constexpr FunctionId kDrawLine = 31081;
  ev_sfunc_replace_handler(kZoomRect, SysFuncHandler{.integer = exzoom_zoom_rect_function});
  ev_sfunc_replace_handler(kLine, SysFuncHandler{.integer = exfcnpic_line_function});
  ev_sfunc_replace_handler(kBox, SysFuncHandler{.integer = exfcnpic_box_function});
  ev_sfunc_replace_handler(static_cast<FunctionId>(kBox + 1), SysFuncHandler{.integer = exfcnpic_circle_function});
  ev_sfunc_replace_handler(kDrawLine, SysFuncHandler{.integer = exfcnpic_draw_line_function});
  ev_sfunc_replace_handler(static_cast<FunctionId>(kDrawLine + 1), SysFuncHandler{.integer = exfcnpic_draw_box_function});
  ev_sfunc_replace_handler(static_cast<FunctionId>(kDrawLine + 2), SysFuncHandler{.integer = exfcnpic_draw_circle_function});
  // The icon functions that read the icon log and show, erase and re-layer.
  constexpr FunctionId kDisplayIcon = 31110;
  constexpr FunctionId kEraseAll = 31113;
  constexpr FunctionId kIconLogTitle = 31115;
  constexpr FunctionId kEraseIcon = 31116;
  constexpr FunctionId kLayerDisplay = 31119;
  constexpr FunctionId kDisplayIconNoErase = 31127;
  constexpr FunctionId kIconLogId = 31133;
  ev_sfunc_replace_handler(kDisplayIcon, SysFuncHandler{.integer = exiconfn_display_icon});
  ev_sfunc_replace_handler(kEraseAll, SysFuncHandler{.integer = exiconfn_erase_all});
  ev_sfunc_replace_handler(kIconLogTitle, SysFuncHandler{.text = exiconfn_icon_log_title});
  ev_sfunc_replace_handler(kEraseIcon, SysFuncHandler{.integer = exiconfn_erase_icon});
  ev_sfunc_replace_handler(kLayerDisplay, SysFuncHandler{.integer = exiconfn_layer_display});
  ev_sfunc_replace_handler(kDisplayIconNoErase, SysFuncHandler{.integer = exiconfn_display_icon_no_erase});
  ev_sfunc_replace_handler(kIconLogId, SysFuncHandler{.integer = exiconfn_icon_log_id});
  // MediaPlay, MediaPause and MediaSeek: the Movie icon's media operations.
  constexpr FunctionId kMediaPlay = 31168;
  ev_sfunc_replace_handler(kMediaPlay, SysFuncHandler{.integer = exmovie_play_function});
  ev_sfunc_replace_handler(static_cast<FunctionId>(kMediaPlay + 1), SysFuncHandler{.integer = exmovie_pause_function});
  ev_sfunc_replace_handler(static_cast<FunctionId>(kMediaPlay + 2), SysFuncHandler{.integer = exmovie_seek_function});
  // GetMovieInstance: the driver's instance value of an external movie.
  constexpr FunctionId kGetMovieInstance = 31179;
  ev_sfunc_replace_handler(kGetMovieInstance, SysFuncHandler{.integer = xmovie_get_instance_function});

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
