// The defaults of the expression language's hook table: each answers as if
// no engine, shell or editor were there, and none of them fails.
#include "script/hooks.h"

#include <algorithm>

#include "script/sfgraf.h"

namespace {

const char* lock_value_text(const ScriptValue*) { return ""; }
void unlock_value_text(const ScriptValue*) {}
bool get_temporary(int16_t, ScriptValue* out) {
  eval_clear_value(out);
  return false;
}
int32_t set_temporary(int16_t, const ScriptValue*) { return 0; }
void delete_temporary(int16_t) {}
ErrorCode get_variable_value(NodeId, VarId, NodeId, ScriptValue* out) {
  eval_make_integer(0, out);
  return 160;
}
int32_t set_variable_value(NodeId, int16_t, NodeId, ScriptValue*) { return 160; }
ExvarBinding user_binding(NodeId) { return ExvarBinding{-1, 0}; }
ExvarUserValue* user_slot(int32_t, VarId) { return nullptr; }
ErrorCode read_user_slot(const ExvarUserValue*, int32_t, VarId, ScriptValue* out) {
  eval_make_integer(0, out);
  return 160;
}
int32_t assign_user_slot(ExvarUserValue*, const ScriptValue*) { return 160; }
int32_t give_user_slot(ExvarUserValue*, ScriptValue*) { return 160; }
int16_t find_temporary(const char*) { return 0; }
void get_icon_text(NodeId, std::string* text) { text->clear(); }
void set_icon_text(NodeId, const char*) {}

int32_t is_frozen() { return 0; }
NodeId no_icon() { return 0; }
void pause_presentation() {}
WindowId no_window() { return 0; }

ErrorCode hooks_file_name(SpecRoot*, char* buffer, int32_t size) {
  if (buffer && size > 0) buffer[0] = 0;
  return 2;
}
ErrorCode records_location(char* buffer, int32_t size) {
  if (buffer && size > 0) buffer[0] = 0;
  return 2;
}

int32_t parse_key_name(const char*) { return 0; }
const char* next_word(const char*, const char*, int32_t* length) {
  if (length) *length = 0;
  return nullptr;
}
int32_t count_words(const char*) { return 0; }
const char* match_wildcard(const char*, const char*, const char*, bool, bool, bool) { return nullptr; }

void arm_checkpoint(int32_t, NodeId) {}
void reach_checkpoint(int32_t, int32_t, NodeId) {}
void set_timeout_target(NodeId) {}
NodeId timeout_target() { return 0; }
NodeId last_branch(NodeId) { return 0; }
int32_t branch_variable_get(int16_t, NodeId, ScriptValue*) { return 0; }
int32_t branch_variable_set(int16_t, NodeId, const ScriptValue*) { return 0; }
int32_t hooks_time_reached(double) { return 1; }
void hooks_begin_nested_wait() {}
int32_t hooks_end_nested_wait() { return 0; }
void hooks_idle_step(uint16_t) {}
int32_t score_get(int16_t, ScriptValue*) { return 0; }
int32_t score_set(int16_t, const ScriptValue*) { return 0; }
int32_t key_variable(int16_t, ScriptValue*) { return 0; }
int32_t no_file_variable(int16_t, ScriptValue*) { return 0; }


void notify_icon_change(uint32_t, const IconNotice*) {}
ErrorCode build_trigger_list(NodeId, MemHandle, MemHandle* out, uint32_t* length) {
  if (out) *out = 0;
  if (length) *length = 0;
  return 0;
}
ErrorCode compile_expression(NodeId, const char*, MemHandle* block, int32_t* size, int32_t, int32_t* error_position,
                             int32_t* error_length, ScriptCompileErrorFn, void*) {
  if (block) *block = 0;
  if (size) *size = 0;
  if (error_position) *error_position = 0;
  if (error_length) *error_length = 0;
  return 8;
}
int32_t hooks_editor_text(MemHandle, std::string* text, int32_t) {
  if (text) text->clear();
  return 0;
}
int32_t run_count(MemHandle) { return 0; }
int32_t get_run(MemHandle, int32_t, ScriptEditRun*) { return 0; }
int32_t append_run(MemHandle, const ScriptEditRun&) { return 0; }
void delete_run(MemHandle, int32_t) {}
void set_run_value(MemHandle, int32_t, const ScriptEditRun&) {}
void set_run_end(MemHandle, int32_t, int32_t) {}
void replace_range(MemHandle, const char*, int32_t, int32_t) {}
void set_selection(MemHandle, GdiId, int32_t, int32_t) {}
uint32_t number_format_at(MemHandle, int32_t) { return 0; }
int32_t plain_proc(DisplayObject*, uint32_t, DisplayMessageBlock*) { return 0; }
void hooks_init_style(uint8_t* style) {
  if (style) std::fill(style, style + SFGRAF_STYLE_SIZE, uint8_t{0});
}
uint32_t click_ticks() { return 0; }

constexpr ScriptHooks kDefaults = {
    .exvar_lock_value_text = lock_value_text,
    .exvar_unlock_value_text = unlock_value_text,
    .exvar_get_temporary = get_temporary,
    .exvar_set_temporary = set_temporary,
    .exvar_delete_temporary = delete_temporary,
    .exvar_get_variable_value = get_variable_value,
    .exvar_set_variable_value = set_variable_value,
    .exvar_user_binding = user_binding,
    .exvar_user_slot = user_slot,
    .exvar_read_user_slot = read_user_slot,
    .exvar_peek_user_slot = read_user_slot,
    .exvar_assign_user_slot = assign_user_slot,
    .exvar_give_user_slot = give_user_slot,
    .exvar_find_temporary = find_temporary,
    .exvar_get_icon_text = get_icon_text,
    .exvar_set_icon_text = set_icon_text,
    .exkernel_is_frozen = is_frozen,
    .exkernel_current_icon = no_icon,
    .exkernel_current_interaction = no_icon,
    .exkernel_current_decision = no_icon,
    .exkernel_current_framework = no_icon,
    .cmd_pause_presentation = pause_presentation,
    .sim_get_window = no_window,
    .exfsp_spec_name_text = hooks_file_name,
    .exfsp_records_location = records_location,
    .exfsp_get_variable = no_file_variable,
    .screen_set_buffering = [](int32_t) { return 0; },
    .screen_get_buffering = []() { return 0; },
    .dispobj_set_flash_updates = [](int32_t) {},
    .cache_init = [](int32_t) { return 0; },
    .cache_get_bytes = []() -> int64_t { return 0; },
    .font_backdoor_query = [](const char*, int32_t, int32_t, std::string*, int32_t*) {
      return SCRIPT_FONT_ANSWER_NONE;
    },
    .exsound_stop_sound = [](int32_t) {},
    .exsound_service_playback = []() {},
    .preload_display = [](uint32_t, int32_t, int64_t*) { return 1; },
    .xmovie_is_external = [](NodeId) { return false; },
    .xmovie_preload = [](NodeId) { return 0; },
    .xmovie_unload = [](int32_t) { return 0; },
    .exole_find_ole_object = [](NodeId, int32_t*) { return 0; },
    .oleobj_request = [](int32_t, int32_t, int32_t, const char*, std::string* answer) {
      answer->clear();
      return 0;
    },
    .key_parse_name = parse_key_name,
    .matchtx_next_word = next_word,
    .matchtx_count_words = count_words,
    .matchtx_match_wildcard = match_wildcard,
    .experm_arm_checkpoint = arm_checkpoint,
    .experm_reach_checkpoint = reach_checkpoint,
    .experm_time_reached = hooks_time_reached,
    .exkernel_begin_nested_wait = hooks_begin_nested_wait,
    .exkernel_end_nested_wait = hooks_end_nested_wait,
    .ex_idle_step = hooks_idle_step,
    .extimeout_set_target = set_timeout_target,
    .extimeout_target = timeout_target,
    .exbrdata_get_last = last_branch,
    .exbrdata_get_variable = branch_variable_get,
    .exbrdata_set_variable = branch_variable_set,
    .exscore_get = score_get,
    .exscore_set = score_set,
    .ex_notify_icon_change = notify_icon_change,
    .extrig_build_trigger_list = build_trigger_list,
    .dlg_compile_expression = compile_expression,
    .ed_get_text = hooks_editor_text,
    .ed_get_run_count = run_count,
    .ed_get_run = get_run,
    .ed_append_run = append_run,
    .ed_delete_run = delete_run,
    .ed_set_run_value = set_run_value,
    .ed_set_run_end = set_run_end,
    .ed_replace_range = replace_range,
    .ed_set_selection = set_selection,
    .ed_get_number_format_at = number_format_at,
    .dispobj_plain_proc = plain_proc,
    .gfxutil_init_style = hooks_init_style,
    .exbutton_get_checked = [](NodeId) -> int32_t { return 0; },
    .exbutton_set_checked = [](NodeId, int32_t) {},
    .exclock_set_timeout_seconds = [](double) {},
    .exclock_timeout_seconds = []() { return 0.0; },
    .exclock_time_remaining = [](NodeId) { return 0; },
    .exclick_click_ticks = click_ticks,
    .exkey_get_variable = key_variable,
    .exmotion_get_variable = [](int16_t, NodeId, ScriptValue*) { return 0; },
    .exmovie_get_variable = [](int16_t, NodeId, ScriptValue*) { return 0; },
    .jmp_function_jump = [](const char*, const char*, const char*, int32_t) { return 0; },
    .jmp_function_resume = [](const char*) { return 0; },
    .jmp_function_resume_name = [](const char*, std::string* name) { name->clear(); },
    .dlgtrace_add_user_line = [](const char*) {},
    .exkernel_post_go_to = [](NodeId) {},
    .exkernel_post_restart = []() {},
    .ex_request_quit = [](int32_t, int32_t) {},
    .exkey_press_key = [](int32_t) {},
    .exkey_flush = []() {},
    .exwind_update_screen = []() {},
    .exmenu_bar_height_added = []() { return 0; },
    .extask_add = [](int32_t, NodeId, int32_t, uint32_t) { return 0; },
    .extask_remove = [](int32_t, NodeId, int32_t) {},
    .prnta_print_screen = [](int32_t) {},
    .ssb_set_old_style = [](int32_t) {},
    .exobj_offer_request =
        [](uint32_t, const NamedRequest*, MemHandle* result) {
          *result = 0;
          return 0;
        },
    .exobj_icon_rect = [](NodeId, int16_t, int32_t*) { return 0; },
};

}  // namespace

ScriptHooks script_hooks = kDefaults;

void script_hooks_reset() { script_hooks = kDefaults; }
