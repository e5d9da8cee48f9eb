// The defaults of the expression language's hook table: each answers as if
// no engine, shell or editor were there, and none of them fails.
#include "script/hooks.h"

#include <algorithm>

#include "script/sfgraf.h"

namespace {

void pause_presentation() {}

ErrorCode hooks_file_name(SpecRoot*, char* buffer, int32_t size) {
  if (buffer && size > 0) buffer[0] = 0;
  return 2;
}
ErrorCode records_location(char* buffer, int32_t size) {
  if (buffer && size > 0) buffer[0] = 0;
  return 2;
}

int32_t parse_key_name(const char*) { return 0; }

void arm_checkpoint(int32_t, NodeId) {}
void reach_checkpoint(int32_t, int32_t, NodeId) {}
void set_timeout_target(NodeId) {}
NodeId timeout_target() { return 0; }
int32_t hooks_time_reached(double) { return 1; }
void hooks_begin_nested_wait() {}
int32_t hooks_end_nested_wait() { return 0; }
void hooks_idle_step(uint16_t) {}

int is_piece_open() { return 0; }
SpecRoot* piece_spec() { return nullptr; }
uint16_t piece_file_number() { return 0; }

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
void hooks_init_style(uint8_t* style) {
  if (style) std::fill(style, style + SFGRAF_STYLE_SIZE, uint8_t{0});
}

constexpr ScriptHooks kDefaults = {
    .cmd_pause_presentation = pause_presentation,
    .exfsp_spec_name_text = hooks_file_name,
    .exfsp_records_location = records_location,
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
    .experm_arm_checkpoint = arm_checkpoint,
    .experm_reach_checkpoint = reach_checkpoint,
    .experm_time_reached = hooks_time_reached,
    .exkernel_begin_nested_wait = hooks_begin_nested_wait,
    .exkernel_end_nested_wait = hooks_end_nested_wait,
    .ex_idle_step = hooks_idle_step,
    .extimeout_set_target = set_timeout_target,
    .extimeout_target = timeout_target,
    .open_is_piece_open = is_piece_open,
    .open_current_piece_spec = piece_spec,
    .open_current_piece_file_number = piece_file_number,
    .ex_notify_icon_change = notify_icon_change,
    .extrig_build_trigger_list = build_trigger_list,
    .dlg_compile_expression = compile_expression,
    .gfxutil_init_style = hooks_init_style,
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
