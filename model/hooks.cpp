// The defaults of the model floor's hook table: each answers as if no floor
// above were there.
#include "model/hooks.h"

namespace {

int32_t no_copy(NodeId, NodeId) { return 0; }
void no_icon_notice(NodeId) {}
int32_t no_button_copy(uint32_t, uint32_t) { return 0; }
void no_fit(uint32_t, int32_t) {}
void no_engine_notice(uint32_t, const uint8_t*) {}
void empty_title(uint32_t, char* buffer, int32_t size) {
  // A first byte of 0 is a whole empty text; a size of 0 has no room even for that.
  if (buffer && size > 0) buffer[0] = 0;
}
int32_t no_navigate_link(int32_t, int32_t) { return 0; }
void empty_file_title(char* buffer, int32_t size) {
  if (buffer && size > 0) buffer[0] = 0;
}
WindowId no_window(int16_t, int32_t) { return 0; }
void no_broadcast(int32_t, const void*) {}
// Clears both outputs, so that a caller checking only the error code finds no list rather than
// whatever its variables held.
ErrorCode no_triggers(NodeId, MemHandle, MemHandle* out, uint32_t* length) {
  if (out) *out = 0;
  if (length) *length = 0;
  return 0;
}
int32_t no_text_elements(MemHandle, int32_t, ModelTextElementFn, void*) { return MODEL_PIG_OK; }
int32_t no_records(MemHandle, int32_t) { return 0; }

// A member left out here would be a null pointer, and callers such as hyperlk_get_text_link use
// their hook without testing it, so a new hook needs its entry here too.
constexpr ModelHooks kDefaults = {
    .curs_copy_icon_cursor = no_copy,
    .curs_release_icon_cursor = no_icon_notice,
    .button_copy_icon_button = no_button_copy,
    .exbutton_fit_to_style = no_fit,
    .ex_notify_icon_change = no_engine_notice,
    .txtstyle_nav_title = empty_title,
    .txtstyle_get_navigate_link = no_navigate_link,
    .open_get_file_title = empty_file_title,
    .wnd_find = no_window,
    .dlg_broadcast = no_broadcast,
    .map2_invalidate_band = no_icon_notice,
    .extrig_build_trigger_list = no_triggers,
    .pig_walk_text_elements = no_text_elements,
    .pigutl_delete_records = no_records,
};

}  // namespace

// The source is a constant, so the table is filled before constructors of static objects run.
ModelHooks model_hooks = kDefaults;

void model_hooks_reset() { model_hooks = kDefaults; }
