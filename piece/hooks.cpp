// The defaults of the whole-piece operations' hook table: each answers as if
// no window, dialog or shell were there, and none of them fails.
#include "piece/hooks.h"

namespace {

void nothing() {}
int32_t zero() { return 0; }

int32_t get_file(FileDialogRequest*, const FmtArg*, int32_t) { return 0; }
int32_t get_typed_file_name(WindowId, char* buffer, int32_t size) {
  if (buffer && size > 0) buffer[0] = 0;
  return 0;
}
int32_t plain_dialog_hook(WindowId, uint32_t, uint32_t, int32_t) { return 0; }
bool check_new_name(int32_t, char*) { return true; }
int32_t open_attribute_window(int32_t, NodeId, int32_t) { return 0; }

void make_file_name(SpecRoot*, int32_t, char* out, int32_t size) {
  if (out && size > 0) out[0] = 0;
}
ErrorCode write_world_file(int32_t, SpecRoot*, int32_t, int32_t) { return 5; }
MemHandle clear_operation() { return 0; }
void update_recent_files(SpecRoot*) {}
int16_t window_kind(WindowId) { return 0; }
int32_t window_value(WindowId) { return 0; }

void icon_notice(NodeId) {}
NodeId insert_new_icon(NodeId, int32_t, int32_t, int32_t, NodeId) { return 0; }
bool confirm_branch_selection(int32_t) { return true; }
bool save_branch_state(NodeId) { return false; }
void restore_branch_state() {}
int32_t get_selection(int32_t, NodeId*, int32_t) { return 0; }
NodeId window_map_icon(WindowId) { return 0; }
bool set_icon_selected(NodeId, bool) { return false; }
bool is_icon_selected(NodeId) { return false; }
NodeId no_icon() { return 0; }
void get_title_selection(int16_t* start, int16_t* end) {
  if (start) *start = 0;
  if (end) *end = 0;
}
void set_title_selection(int16_t, int16_t) {}
int32_t open_icon(NodeId, int32_t, int32_t) { return 0; }
int32_t marker_icon(int32_t) { return 0; }
bool get_marker(int32_t, int32_t*, NodeId*, int32_t*) { return false; }
void place_marker(WindowId, int32_t, const PPoint*) {}
void note_deleted(const NodeId*, int32_t) {}
ErrorCode store_markers() { return 0; }
WindowId find_window(int16_t, int32_t) { return 0; }

void add_library_icon(int32_t, NodeId, int32_t) {}
void window_icon(WindowId, NodeId) {}
void window_notice(WindowId) {}
void begin_text_edit(WindowId, NodeId, int32_t) {}
int32_t window_library(WindowId) { return 0; }

bool no_toolbox() { return false; }
DisplayList* no_display_list() { return nullptr; }
int32_t select_object(uint8_t*, int32_t) { return 0; }
int32_t finish_text_edit(GdiId, int32_t) { return 0; }
void get_text_selection(int32_t* object, int32_t* start, int32_t* end) {
  if (object) *object = 0;
  if (start) *start = 0;
  if (end) *end = 0;
}
void select_text(int32_t, int32_t, int32_t) {}
MemHandle calc_window_text(NodeId) { return 0; }
bool open_calc_window(NodeId, const char*) { return false; }
bool select_calc_range(NodeId, int32_t, int32_t) { return false; }

constexpr PieceHooks kDefaults = {
    .stdfil_get_open_file = get_file,
    .stdfil_get_typed_file_name = get_typed_file_name,
    .stdfil_get_save_file = get_file,
    .stdfil_hook_proc = plain_dialog_hook,
    .dlgvars_check_new_name = check_new_name,
    .wind_a_open = open_attribute_window,
    .open_make_file_name = make_file_name,
    .close_write_world_file = write_world_file,
    .cmd_clear_operation = clear_operation,
    .nmenu_update_recent_files = update_recent_files,
    .wnd_get_kind = window_kind,
    .wnd_get_value = window_value,
    .wnd_find = find_window,
    .map2_invalidate_icon = icon_notice,
    .map2_create_icon_at = insert_new_icon,
    .map2_confirm_branch_selection = confirm_branch_selection,
    .maputil_save_branch_state = save_branch_state,
    .maputil_restore_branch_state = restore_branch_state,
    .maputil_get_selection = get_selection,
    .maputil_get_window_map_icon = window_map_icon,
    .maputil_set_selected = set_icon_selected,
    .maputil_is_icon_selected = is_icon_selected,
    .maputil_begin_title_edit = icon_notice,
    .maputil_title_edit_icon = no_icon,
    .maputil_get_title_selection = get_title_selection,
    .maputil_set_title_selection = set_title_selection,
    .maputil_show_icon_in_map = icon_notice,
    .maputil_open_icon = open_icon,
    .mark_get_marker_icon = marker_icon,
    .mark_get = get_marker,
    .mark_place_at_point = place_marker,
    .mark_note_delete = note_deleted,
    .mark_store = store_markers,
    .wind_a_save_windows = nothing,
    .clwnd_add_library_icon = add_library_icon,
    .clwnd_remove_icon = window_icon,
    .clwnd_redraw_icon = window_icon,
    .clwnd_refresh = window_notice,
    .clwnd_begin_text_edit = begin_text_edit,
    .clwnd_get_window_library = window_library,
    .clib_window_update_controls = window_notice,
    .image_suspend_editing = zero,
    .image_resume_editing = zero,
    .image_close_display = zero,
    .image_get_edited_icon = no_icon,
    .tbwind_is_toolbox_open = no_toolbox,
    .tbdo_display_list = no_display_list,
    .tbdo_clear_undo = nothing,
    .tbdo_undo = nothing,
    .tbdo_deselect_all = nothing,
    .tbdo_select_object = select_object,
    .tbtext_finish_text_edit = finish_text_edit,
    .tbtext_get_text_selection = get_text_selection,
    .tbtext_select_text = select_text,
    .dlgcalc_get_window_text = calc_window_text,
    .dlgcalc_open_window = open_calc_window,
    .dlgcalc_select_range = select_calc_range,
};

}  // namespace

PieceHooks piece_hooks = kDefaults;

void piece_hooks_reset() { piece_hooks = kDefaults; }
