// The defaults of the core floor's hook table: each answers as if no floor
// above were there.
#include "core/hooks.h"

namespace {

int32_t no_node_type(NodeId) { return 0; }
ErrorCode sound_subtree(NodeId) { return 0; }
int32_t no_room(int32_t, int32_t) { return 0; }
NodeId no_node(int32_t, int32_t, const char*, uint32_t) { return 0; }
void no_world_notice(int32_t) {}
int16_t no_attr(NodeId, uint32_t) { return 0; }
void ignore_attr(NodeId, uint32_t, int16_t) {}
int32_t no_links(int32_t) { return 0; }
ErrorCode no_table(int32_t) { return 0; }
void no_button_notice(int32_t, bool) {}
void no_file_notice(uint32_t) {}
ErrorCode no_file_table(uint32_t) { return 0; }
ErrorCode refuse_bytes(uint8_t*, uint32_t) { return ERR_FILE_DAMAGED; }
void leave_points(void*, int32_t) {}
ErrorCode refuse_styled_text(uint8_t*, int32_t, int32_t) { return ERR_FILE_DAMAGED; }
ErrorCode refuse_field(uint16_t, uint8_t*, uint32_t) { return ERR_FILE_DAMAGED; }
int32_t refuse_display_list(MemHandle, int32_t, int32_t) { return 1; }
int32_t no_cache_bytes() { return 0; }
int32_t no_cache_trim(int32_t) { return 0; }
void no_cache_key(int32_t) {}
int no_piece() { return 0; }
SpecRoot* no_piece_spec() { return nullptr; }
uint16_t no_records_world(SpecRoot**) { return 0; }
int32_t give_up_disk(MemHandle) { return CORE_CHANGE_DISK_GIVE_UP; }
int32_t not_in_use(const char*, int32_t, int32_t) { return 0; }
int32_t no_dialog(int32_t, WindowId, PWinDialogProc, int32_t) { return -1; }
int32_t no_dialog_hook(WindowId, uint32_t, uint32_t, int32_t) { return 0; }
int32_t no_window_value(WindowId) { return 0; }
void no_move(WindowId, int32_t, int32_t) {}
void no_windoids(int) {}
int no_3d_look() { return 0; }
int32_t no_sound(int) { return 0; }

constexpr CoreHooks kDefaults = {
    .node_get_type = no_node_type,
    .node_check_subtree = sound_subtree,
    .node_grow = no_room,
    .node_create = no_node,
    .node_rebuild_title_hash = no_world_notice,
    .node_release_title_hash = no_world_notice,
    .node_settle_title_offsets = no_world_notice,
    .node_get_attr = no_attr,
    .node_set_attr = ignore_attr,
    .clib_load_world_links = no_links,
    .clib_save_world_links = no_table,
    .clib_release_world = no_world_notice,
    .txtstyle_create_table = no_table,
    .txtstyle_load_table = no_table,
    .txtstyle_save_table = no_table,
    .txtstyle_free_table = no_world_notice,
    .curs_load_file_cursors = no_world_notice,
    .curs_free_file_cursors = no_world_notice,
    .button_after_open = no_button_notice,
    .convert_upgrade_file = no_table,
    .var_build_hash = no_file_notice,
    .var_drop_hash = no_file_notice,
    .var_save_hash = no_file_table,
    .extrig_swap_trigger_list = refuse_bytes,
    .curve_swap_points = leave_points,
    .edpack_swap = refuse_styled_text,
    .txtstyle_swap_record = refuse_bytes,
    .button_swap_table_field = refuse_field,
    .button_swap_info_field = refuse_field,
    .pigswap_convert = refuse_display_list,
    .cache_get_bytes = no_cache_bytes,
    .cache_trim = no_cache_trim,
    .cache_remove_key = no_cache_key,
    .cache_flush = no_cache_bytes,
    .open_is_piece_open = no_piece,
    .current_piece_spec = no_piece_spec,
    .exrec_records_world = no_records_world,
    .ask_change_disk = give_up_disk,
    .file_in_use_elsewhere = not_in_use,
    .dlg_run_plain_modal = no_dialog,
    .dlg_plain_dialog_hook = no_dialog_hook,
    .wnd_get_value = no_window_value,
    .wnd_move = no_move,
    .windoid_show_all = no_windoids,
    .qzpctl3d_is_active = no_3d_look,
    .exsound_stop_sound = no_sound,
};

}  // namespace

CoreHooks core_hooks = kDefaults;

void core_hooks_reset() { core_hooks = kDefaults; }
