// The defaults of the engine's hook table: each answers as if no shell were
// there, and none of them fails.
#include "engine/hooks.h"

namespace {

// The record of no piece, handed out by the default; a caller that writes
// into it changes only this stand-in, which the reset clears again.


int32_t engine_hooks_no_marker(int32_t) { return 0; }
int32_t engine_hooks_no_window(int32_t, uint32_t, int32_t) { return 0; }
int32_t engine_hooks_no_kind(int32_t) { return 0; }
void engine_hooks_no_help_context(int32_t) {}
void engine_hooks_no_link_editing(uint32_t, int32_t, int32_t, int32_t) {}
int32_t engine_hooks_no_answer() { return 0; }
void engine_hooks_no_preview() {}

constexpr EngineHooks kDefaults = {
    .mark_get_marker_icon = engine_hooks_no_marker,
    .wind_a_open = engine_hooks_no_window,
    .wind_a_kind_for_icon = engine_hooks_no_kind,
    .help_show_id = engine_hooks_no_help_context,
    .edit_hot_text_link = engine_hooks_no_link_editing,
    .cmd_do_command = [](uint32_t) { return 0; },
    .dlgvideo_is_open = engine_hooks_no_answer,
    .maputil_stop_sound_preview = engine_hooks_no_preview,
    .wind_a_kind_for_object = [](int32_t, int16_t) { return 0; },
    .cmd_clear_operation = []() -> MemHandle { return 0; },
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
  engine_hooks = kDefaults;
}
