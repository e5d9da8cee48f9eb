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
  if (buffer && size > 0) buffer[0] = 0;
}
int32_t no_navigate_link(int32_t, int32_t) { return 0; }
void empty_file_title(char* buffer, int32_t size) {
  if (buffer && size > 0) buffer[0] = 0;
}
WindowId no_window(int16_t, int32_t) { return 0; }
void no_broadcast(int32_t, const void*) {}
MemHandle no_text(NodeId, MemHandle) { return 0; }
ErrorCode no_compile(NodeId, const char*, MemHandle* block, int32_t* block_size, int32_t, char, char, int32_t*,
                     int32_t*) {
  if (block) *block = 0;
  if (block_size) *block_size = 0;
  return ERR_INVALID_ARGUMENT;
}
ErrorCode no_triggers(NodeId, MemHandle, MemHandle* out, uint32_t* length) {
  if (out) *out = 0;
  if (length) *length = 0;
  return 0;
}
int32_t no_ids(MemHandle, ModelIdCallback, void*) { return 1; }
int32_t no_ids_in_bytes(uint8_t*, size_t, ModelIdCallback, void*, int32_t*) { return 1; }
MemHandle no_pooled(int32_t) { return 0; }
int32_t pool_full(MemHandle) { return 0; }
void no_pool_free(int32_t) {}
int32_t no_editor(MemHandle) { return 0; }
int32_t no_run(MemHandle, int32_t, ModelTextRun*) { return 0; }
int32_t no_append(MemHandle, const ModelTextRun&) { return 0; }
void no_delete(MemHandle, int32_t) {}
int32_t no_selection(MemHandle, int16_t*, int16_t*) { return 0; }
int32_t no_references(uint8_t*, int32_t, ModelRenumberFn, void*) { return 0; }
const uint8_t* no_characters(const uint8_t*, int32_t, int32_t*) { return nullptr; }
int32_t no_text_elements(MemHandle, int32_t, ModelTextElementFn, void*) { return MODEL_PIG_OK; }
int32_t no_records(MemHandle, int32_t) { return 0; }
ErrorCode no_create_world(SpecRoot*, int32_t, int32_t*) { return ERR_CANCELLED; }
ErrorCode no_open_world(FileSpecList*, int32_t, int32_t, const char*, int32_t*, SpecRoot**) { return ERR_CANCELLED; }
int32_t close_without_asking(int32_t, SpecRoot*, int32_t, const char*) { return 1; }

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
    .ev_scana_block_to_text = no_text,
    .ev_scan_compile = no_compile,
    .extrig_build_trigger_list = no_triggers,
    .eval_walk_ids = no_ids,
    .eval_relocate_bytes = no_ids_in_bytes,
    .embed_pool_get = no_pooled,
    .embed_pool_add = pool_full,
    .embed_pool_free = no_pool_free,
    .ed_get_style_file = no_editor,
    .ed_get_run_count = no_editor,
    .ed_get_run = no_run,
    .ed_append_run = no_append,
    .ed_delete_run = no_delete,
    .ed_get_selection = no_selection,
    .edpack_renumber = no_references,
    .edpack_get_text = no_characters,
    .pig_walk_text_elements = no_text_elements,
    .pigutl_delete_records = no_records,
    .open_create_world = no_create_world,
    .open_open_library_world = no_open_world,
    .close_ask_save_changes = close_without_asking,
};

}  // namespace

ModelHooks model_hooks = kDefaults;

void model_hooks_reset() { model_hooks = kDefaults; }
