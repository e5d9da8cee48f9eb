// The graphics floor's hook table and its defaults; see hooks.h.
#include "graphics/hooks.h"

namespace {


uint32_t no_clp_display_list_format() { return 0; }
bool no_clp_open() { return false; }
void no_clp_close() {}
uint32_t no_clp_get_data(uint32_t) { return 0; }
uint32_t no_clp_find_format(const uint32_t*) { return 0; }
bool no_clp_set_display_list(MemHandle list, int32_t) {
  // The clipboard takes the block in every case.
  if (list) pmem_free(list);
  return false;
}
int32_t no_import_picture(const char*, MemHandle, GdiId, MemHandle* list, int32_t* list_file) {
  *list = 0;
  *list_file = 0;
  return GRAPHICS_IMPORT_NO_IMPORTER;
}

int32_t no_exsound_play(uint32_t, MemHandle, int32_t, int32_t, int32_t, int32_t) { return 0; }
void no_exsound_service_playback() {}

void no_ex_notify_icon_change(uint32_t, const uint8_t*) {}
bool no_exbutton_get_button_rect(uint32_t, int32_t, Rect*) { return false; }
void no_exbutton_set_button_rect(uint32_t, int32_t, const Rect&) {}
void no_exbutton_refresh_button(uint32_t) {}
double no_exeval_get_number(NodeId, uint16_t, double fallback) { return fallback; }
int32_t no_exzoom_zoom_display(int32_t code, NodeId, int32_t) { return code; }
void no_ex_alert_once(int32_t, const char*) {}
void no_extext_refresh_icon(NodeId) {}
void no_extext_refresh_library_users(MemHandle) {}
int32_t no_task_add_timed(GraphicsTaskRoutine, uint32_t, uint32_t, uint16_t) { return 0; }
void no_task_remove_task(int32_t) {}
int32_t no_task_run_all() { return 1; }
void no_debugger_request_refresh(int32_t) {}

int32_t no_presentation_window_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  return pwin_default_proc(window, message, wparam, lparam);
}
void no_ex_set_running(int32_t) {}
int32_t no_exkernel_is_frozen() { return 0; }
void no_exanswer_get_response_areas(int32_t* mode, int32_t* argument) {
  *mode = 0;
  *argument = 0;
}
void no_exanswer_show_response_areas(int32_t, int32_t) {}
void no_exmenu_presentation_resized() {}
bool no_exobj_identity(const DisplayObject*, NodeId*, int16_t*, uint32_t*) { return false; }
DisplayObject* no_exobj_find_object(NodeId, int16_t) { return nullptr; }
int32_t no_exobj_get_object_centre(NodeId, int16_t, Point*) { return 0; }
int32_t no_exobj_send_object_message(NodeId, int16_t, uint32_t, DisplayMessageBlock*) { return 0; }
void no_exanim_move_object_to(NodeId, int16_t, int32_t, int32_t, int32_t) {}

MemHandle no_cmd_clear_operation() { return 0; }
int32_t no_cmd_do_command(uint32_t) { return 0; }
int32_t no_wind_a_kind_for_object(int32_t, int16_t) { return 0; }
int32_t no_wind_a_open(int32_t, NodeId, int32_t) { return 0; }
void no_wnd_register_presentation(WindowId) {}
void no_wnd_unregister(WindowId) {}
WindowId no_wnd_find_kind(int16_t) { return 0; }
void no_wnd_destroy(WindowId) {}
void no_wnd_get_work_area(PRect* rect) {
  const PPoint screen = pwin_screen_size();
  *rect = PRect{0, 0, screen.x, screen.y};
}
void no_wnd_keep_rect_in_work_area(PRect*) {}
void no_wnd_rect_for_client(uint32_t, int32_t, const PRect& client, PRect* out) { *out = client; }
void no_wnd_set_small_icon(WindowId, int32_t) {}
bool no_wnd_is_main_maximized() { return false; }
void no_wnd_place_behind(WindowId, WindowId) {}
// The classic presentation size.
bool no_wndpt_get_presentation_rect(PRect* rect) {
  *rect = PRect{0, 0, 640, 480};
  return false;
}
bool no_wndpt_is_main_caption_hidden() { return false; }
void no_wndpt_set_main_caption_hidden(bool) {}
bool no_wndpt_is_presentation_full_screen() { return false; }
bool no_wndpt_presentation_hides_menu() { return false; }

NodeId no_image_get_edited_icon() { return 0; }
int32_t no_image_close_display() { return 1; }
int32_t no_image_open_display(NodeId) { return 0; }
void no_image_mark_modified() {}
DisplayList* no_tbdo_display_list() { return nullptr; }
void no_tbdo_relayout_text() {}
void no_tbdo_clear_undo() {}
void no_tbdo_deselect_all() {}
int32_t no_tbtext_commit_text_edit() { return 1; }
void no_tbkvp_request_toolbar_update() {}
void no_tbkvp_prepare_bitmap_object(ToolboxBitmapObject*) {}

int32_t common_object_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  return dispobj_plain_proc(object, message, block);
}
int32_t no_objrect_find_type(DisplayObjectProc) { return TBOBJ_NONE; }
bool no_objrect_polygon_points(DisplayObject*, std::vector<Point>*) { return false; }
int16_t no_objline_corner_code(int32_t, int32_t, int32_t, int32_t) { return 1; }
ErrorCode no_oleobj_convert_block(uint8_t*, int32_t, int32_t) { return 0; }
MemHandle no_oleobj_load_block(const uint8_t*, int32_t) { return 0; }
MemHandle no_oleobj_get_block(DisplayObject*) { return 0; }
void no_oleobj_draw(MemHandle, GdiId, const Rect&) {}
void no_oleobj_free(MemHandle) {}
void no_plugin_transitions(void (*)(const char*, const char*, void*), void*) {}
int32_t no_plugin_piece_folder(int32_t) { return 0; }
int32_t no_plugin_run(const char*, GdiId, GdiId, const Rect&, int32_t, int32_t) { return 0; }

constexpr GraphicsHooks kDefaults = {
    .clp_display_list_format = no_clp_display_list_format,
    .clp_open = no_clp_open,
    .clp_close = no_clp_close,
    .clp_get_data = no_clp_get_data,
    .clp_find_format = no_clp_find_format,
    .clp_set_display_list = no_clp_set_display_list,
    .import_picture = no_import_picture,
    .exsound_play = no_exsound_play,
    .exsound_service_playback = no_exsound_service_playback,
    .ex_notify_icon_change = no_ex_notify_icon_change,
    .exbutton_get_button_rect = no_exbutton_get_button_rect,
    .exbutton_set_button_rect = no_exbutton_set_button_rect,
    .exbutton_refresh_button = no_exbutton_refresh_button,
    .exeval_get_number = no_exeval_get_number,
    .exzoom_zoom_display = no_exzoom_zoom_display,
    .ex_alert_once = no_ex_alert_once,
    .extext_refresh_icon = no_extext_refresh_icon,
    .extext_refresh_library_users = no_extext_refresh_library_users,
    .task_add_timed = no_task_add_timed,
    .task_remove_task = no_task_remove_task,
    .task_run_all = no_task_run_all,
    .debugger_request_refresh = no_debugger_request_refresh,
    .ex_presentation_window_proc = no_presentation_window_proc,
    .ex_set_running = no_ex_set_running,
    .exkernel_is_frozen = no_exkernel_is_frozen,
    .exanswer_get_response_areas = no_exanswer_get_response_areas,
    .exanswer_show_response_areas = no_exanswer_show_response_areas,
    .exmenu_presentation_resized = no_exmenu_presentation_resized,
    .exobj_identity = no_exobj_identity,
    .exobj_find_object = no_exobj_find_object,
    .exobj_get_object_centre = no_exobj_get_object_centre,
    .exobj_send_object_message = no_exobj_send_object_message,
    .exanim_move_object_to = no_exanim_move_object_to,
    .cmd_clear_operation = no_cmd_clear_operation,
    .cmd_do_command = no_cmd_do_command,
    .wind_a_kind_for_object = no_wind_a_kind_for_object,
    .wind_a_open = no_wind_a_open,
    .wnd_register_presentation = no_wnd_register_presentation,
    .wnd_unregister = no_wnd_unregister,
    .wnd_find_kind = no_wnd_find_kind,
    .wnd_destroy = no_wnd_destroy,
    .wnd_get_work_area = no_wnd_get_work_area,
    .wnd_keep_rect_in_work_area = no_wnd_keep_rect_in_work_area,
    .wnd_rect_for_client = no_wnd_rect_for_client,
    .wnd_set_small_icon = no_wnd_set_small_icon,
    .wnd_is_main_maximized = no_wnd_is_main_maximized,
    .wnd_place_behind = no_wnd_place_behind,
    .wndpt_get_presentation_rect = no_wndpt_get_presentation_rect,
    .wndpt_is_main_caption_hidden = no_wndpt_is_main_caption_hidden,
    .wndpt_set_main_caption_hidden = no_wndpt_set_main_caption_hidden,
    .wndpt_is_presentation_full_screen = no_wndpt_is_presentation_full_screen,
    .wndpt_presentation_hides_menu = no_wndpt_presentation_hides_menu,
    .image_get_edited_icon = no_image_get_edited_icon,
    .image_close_display = no_image_close_display,
    .image_open_display = no_image_open_display,
    .image_mark_modified = no_image_mark_modified,
    .tbdo_display_list = no_tbdo_display_list,
    .tbdo_relayout_text = no_tbdo_relayout_text,
    .tbdo_clear_undo = no_tbdo_clear_undo,
    .tbdo_deselect_all = no_tbdo_deselect_all,
    .tbtext_commit_text_edit = no_tbtext_commit_text_edit,
    .tbkvp_request_toolbar_update = no_tbkvp_request_toolbar_update,
    .tbkvp_prepare_bitmap_object = no_tbkvp_prepare_bitmap_object,
    .objrect_rect_proc = common_object_proc,
    .objrect_oval_proc = common_object_proc,
    .objrect_round_rect_proc = common_object_proc,
    .objrect_arc_proc = common_object_proc,
    .objrect_polygon_proc = common_object_proc,
    .objline_object_proc = common_object_proc,
    .objline_ortho_proc = common_object_proc,
    .tbkvp_pie_object_proc = common_object_proc,
    .tbbits_object_proc = common_object_proc,
    .tbtext_text_object_proc = common_object_proc,
    .oleobj_object_proc = common_object_proc,
    .extext_text_proc = common_object_proc,
    .kvppost_object_proc = common_object_proc,
    .objrect_find_type = no_objrect_find_type,
    .objrect_polygon_points = no_objrect_polygon_points,
    .objline_corner_code = no_objline_corner_code,
    .oleobj_convert_block = no_oleobj_convert_block,
    .oleobj_load_block = no_oleobj_load_block,
    .oleobj_get_block = no_oleobj_get_block,
    .oleobj_draw = no_oleobj_draw,
    .oleobj_free = no_oleobj_free,
    .plugin_list_transitions = no_plugin_transitions,
    .plugin_piece_folder = no_plugin_piece_folder,
    .plugin_run_transition = no_plugin_run,
};

}  // namespace

constinit GraphicsHooks graphics_hooks = kDefaults;

void graphics_hooks_reset() { graphics_hooks = kDefaults; }
