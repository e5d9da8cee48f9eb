// Fills the hook table of the whole-piece operations (piece/hooks.h) with
// the functions of the windows, dialogs and shell that answer it.
#include "shell/hookfill.h"

#include "dialogs/dlg.h"
#include "dialogs/dlgcalc.h"
#include "dialogs/dlgvars.h"
#include "dialogs/stdfil.h"
#include "flowline/clwnd.h"
#include "flowline/image.h"
#include "flowline/map2.h"
#include "flowline/maputil.h"
#include "flowline/maputil_mouse.h"
#include "flowline/mark.h"
#include "flowline/tbdo.h"
#include "flowline/tbtext.h"
#include "flowline/tbwind.h"
#include "piece/hooks.h"
#include "shell/close.h"
#include "shell/cmd.h"
#include "shell/nmenu.h"
#include "shell/open.h"
#include "desk/winda.h"
#include "desk/wnd.h"

namespace {

int32_t hookfill_piece_open_icon_window(int32_t kind, NodeId icon, int32_t /*position*/) {
  return wind_a_open(kind, static_cast<int32_t>(icon), nullptr) != 0 ? 1 : 0;
}

}  // namespace

void hookfill_piece() {
  PieceHooks& h = piece_hooks;
  h.stdfil_get_open_file = stdfil_get_open_file;
  h.stdfil_get_typed_file_name = stdfil_get_typed_file_name;
  h.stdfil_get_save_file = stdfil_get_save_file;
  h.stdfil_hook_proc = stdfil_hook_proc;
  h.dlgvars_check_new_name = dlgvars_check_new_name;
  h.wind_a_open = hookfill_piece_open_icon_window;
  h.wind_a_save_windows = wind_a_save_windows;
  h.open_make_file_name = open_make_file_name;
  h.close_write_world_file = close_write_world_file;
  h.cmd_clear_operation = cmd_clear_operation;
  h.nmenu_update_recent_files = nmenu_update_recent_files;
  h.wnd_get_kind = wnd_get_kind;
  h.wnd_get_value = wnd_get_value;
  h.wnd_find = wnd_find;
  h.map2_invalidate_icon = map2_invalidate_icon;
  h.map2_create_icon_at = [](NodeId parent, int32_t list, int32_t position, int32_t type, NodeId icon) {
    return map2_create_icon_at(Map2InsertPoint{parent, list, position}, type, icon);
  };
  h.map2_confirm_branch_selection = map2_confirm_branch_selection;
  h.maputil_save_branch_state = maputil_save_branch_state;
  h.maputil_restore_branch_state = maputil_restore_branch_state;
  h.maputil_get_selection = maputil_get_selection;
  h.maputil_get_window_map_icon = maputil_get_window_map_icon;
  h.maputil_set_selected = maputil_set_selected;
  h.maputil_is_icon_selected = maputil_is_icon_selected;
  h.maputil_begin_title_edit = maputil_begin_title_edit;
  h.maputil_title_edit_icon = maputil_title_edit_icon;
  h.maputil_get_title_selection = maputil_get_title_selection;
  h.maputil_set_title_selection = maputil_set_title_selection;
  h.maputil_show_icon_in_map = maputil_show_icon_in_map;
  h.maputil_open_icon = [](NodeId icon, int32_t, int32_t) { return maputil_open_icon(icon, 0, 0, 0); };
  h.mark_get_marker_icon = mark_get_marker_icon;
  h.mark_get = mark_get;
  h.mark_place_at_point = mark_place_at_point;
  h.mark_note_delete = mark_note_delete;
  h.mark_store = mark_store;
  h.clwnd_add_library_icon = clwnd_add_library_icon;
  h.clwnd_remove_icon = clwnd_remove_icon;
  h.clwnd_redraw_icon = clwnd_redraw_icon;
  h.clwnd_refresh = clwnd_refresh;
  h.clwnd_begin_text_edit = clwnd_begin_text_edit;
  h.clwnd_get_window_library = clwnd_get_window_library;
  h.clib_window_update_controls = clib_window_update_controls;
  h.image_suspend_editing = image_suspend_editing;
  h.image_resume_editing = image_resume_editing;
  h.image_close_display = image_close_display;
  h.image_get_edited_icon = image_get_edited_icon;
  h.tbwind_is_toolbox_open = tbwind_is_toolbox_open;
  h.tbdo_display_list = tbdo_display_list;
  h.tbdo_clear_undo = tbdo_clear_undo;
  h.tbdo_undo = tbdo_undo;
  h.tbdo_deselect_all = tbdo_deselect_all;
  h.tbdo_select_object = tbdo_select_object;
  h.tbtext_finish_text_edit = tbtext_finish_text_edit;
  h.tbtext_get_text_selection = tbtext_get_text_selection;
  h.tbtext_select_text = tbtext_select_text;
  h.dlgcalc_get_window_text = dlgcalc_get_window_text;
  h.dlgcalc_open_window = dlgcalc_open_window;
  h.dlgcalc_select_range = dlgcalc_select_range;
}
