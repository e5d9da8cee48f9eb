// Fills the graphics floor's hook table (graphics/hooks.h) with the
// functions of the floors above that answer it; small adapters stand here
// where the entry is shaped around what graphics needs.
#include <cstring>

#include "dialogs/dlg.h"
#include "interchange/import.h"
#include "interchange/oleobj.h"
#include "engine/debugger.h"
#include "engine/ex.h"
#include "engine/exanim.h"
#include "engine/exanswer.h"
#include "engine/exbutton.h"
#include "engine/exeval.h"
#include "engine/exkernel.h"
#include "engine/exmenu.h"
#include "engine/exobj.h"
#include "engine/exprswin.h"
#include "engine/extext.h"
#include "engine/kvppost.h"
#include "engine/exzoom.h"
#include "engine/task.h"
#include "flowline/image.h"
#include "flowline/objline.h"
#include "flowline/objrect.h"
#include "flowline/tbbits.h"
#include "flowline/tbdo.h"
#include "flowline/tbkvp.h"
#include "flowline/tbtext.h"
#include "graphics/hooks.h"
#include "media/exsound.h"
#include "media/zoxfx.h"
#include "model/node.h"
#include "desk/clp.h"
#include "shell/cmd.h"
#include "shell/hookfill.h"
#include "shell/mainwnd.h"
#include "shell/open.h"
#include "desk/winda.h"
#include "desk/wnd.h"
#include "desk/wndpt.h"

namespace {

// Loads the named importer and runs its ImportHand entry.
int32_t import_picture(const char* importer, MemHandle data, GdiId palette, MemHandle* list, int32_t* list_file) {
  *list = 0;
  *list_file = 0;
  int32_t count = 0;
  MemHandle importers = import_load_importers(importer, IMPORT_INTERFACE_VERSION, &count);
  if (!importers) return GRAPHICS_IMPORT_NO_MEMORY;
  const ImporterRecord record = *static_cast<const ImporterRecord*>(pmem_address(importers));
  import_free_importers(importers);
  if (count < 1 || !record.library || !record.import_hand) return GRAPHICS_IMPORT_NO_IMPORTER;
  ImportOutput out{};
  const ImportPalette shown{palette};
  if (record.import_hand(data, &out, &shown) != 0 || !out.list) {
    if (out.list) pmem_free(out.list);
    return GRAPHICS_IMPORT_FAILED;
  }
  *list = out.list;
  *list_file = out.file;
  return GRAPHICS_IMPORT_DONE;
}

void notify_icon_change(uint32_t kind, const uint8_t* bytes) {
  IconNotice notice{};
  std::memcpy(notice.bytes, bytes, sizeof notice.bytes);
  ex_notify_icon_change(kind, &notice);
}

// A timed task that calls a graphics routine with its data.
struct PlainTask {
  TimedTask header;
  GraphicsTaskRoutine routine;
  uint32_t data;
};

int32_t run_plain_task(TimedTask* task) {
  PlainTask plain{};
  std::memcpy(&plain, task, sizeof plain);
  return plain.routine(plain.data);
}

int32_t task_add_timed(GraphicsTaskRoutine routine, uint32_t data, uint32_t interval, uint16_t occasions) {
  PlainTask record{};
  record.header.size = sizeof record;
  task_set_routine(&record.header, run_plain_task);
  record.header.interval = interval;
  record.header.occasions = occasions;
  record.routine = routine;
  record.data = data;
  return task_add_task(&record.header);
}

int32_t exzoom_zoom_display(int32_t code, NodeId icon, int32_t show) {
  return exzoom_zoom(code, icon, EXZOOM_ROLE_DISPLAY, show ? EXZOOM_SHOW : EXZOOM_ERASE);
}

bool identity(const DisplayObject* object, NodeId* icon, int16_t* role, uint32_t* sequence) {
  ExObjectIdentity who{};
  if (!exobj_identity(object, &who)) return false;
  *icon = who.icon;
  *role = who.role;
  *sequence = who.sequence;
  return true;
}


// The editing window that a presentation object of that role opens for
// its icon.
int32_t wind_a_kind_for_object(int32_t type, int16_t role) {
  switch (role) {
    case 0: return wind_a_kind_for_type(type, 1);
    case 1: return WINDA_KIND_ICON_PROPERTIES;
    case 2: return WINDA_KIND_RESPONSE;
    case 4: return type == NODE_INTERACTION ? WINDA_KIND_RESPONSE : 0;
    case 5:
      return type == NODE_DECISION ? WINDA_KIND_DECISION : type == NODE_WAIT ? WINDA_KIND_WAIT : WINDA_KIND_ICON_OPTIONS;
    case 10: return WINDA_KIND_CALCULATION;
    default: return 0;
  }
}

int32_t hookfill_graphics_open_icon_window(int32_t kind, NodeId icon, int32_t /*position*/) {
  return wind_a_open(kind, static_cast<int32_t>(icon), nullptr) != 0 ? 1 : 0;
}

void wnd_register_presentation(WindowId window) { wnd_register(window, WND_KIND_PRESENTATION, 0); }

// The presentation window is kept in the work area without first being
// brought onto the screen.
void hookfill_graphics_keep_rect_in_work_area(PRect* rect) { wnd_keep_rect_in_work_area(rect, 0); }

// The window rectangle for a client size, the window's corner where the
// rectangle's is (a presentation place is the window's corner).
void hookfill_graphics_rect_for_client(uint32_t style, int32_t menu, const PRect& client, PRect* out) {
  wnd_rect_for_client(style, menu, client.left, client.top, client.right - client.left, client.bottom - client.top,
                      out);
}

}  // namespace

void hookfill_graphics() {
  GraphicsHooks& h = graphics_hooks;
  h.clp_display_list_format = clp_display_list_format;
  h.clp_open = clp_open;
  h.clp_close = clp_close;
  h.clp_get_data = clp_get_data;
  h.clp_find_format = clp_find_format;
  h.clp_set_display_list = clp_set_display_list;
  h.import_picture = import_picture;
  h.exsound_play = exsound_play;
  h.exsound_service_playback = exsound_service_playback;
  h.ex_notify_icon_change = notify_icon_change;
  h.exbutton_get_button_rect = exbutton_get_button_rect;
  h.exbutton_set_button_rect = exbutton_set_button_rect;
  h.exbutton_refresh_button = exbutton_refresh_button;
  h.exeval_get_number = exeval_get_number;
  h.exzoom_zoom_display = exzoom_zoom_display;
  h.ex_alert_once = ex_alert_once;
  h.extext_refresh_icon = extext_refresh_icon;
  h.extext_refresh_library_users = extext_refresh_library_users;
  h.task_add_timed = task_add_timed;
  h.task_remove_task = task_remove_task;
  h.task_run_all = task_run_all;
  h.debugger_request_refresh = debugger_request_refresh;
  h.ex_presentation_window_proc = ex_presentation_window_proc;
  h.ex_set_running = ex_set_running;
  h.exkernel_is_frozen = exkernel_is_frozen;
  h.exanswer_get_response_areas = exanswer_get_response_areas;
  h.exanswer_show_response_areas = exanswer_show_response_areas;
  h.exmenu_presentation_resized = exmenu_presentation_resized;
  h.exobj_identity = identity;
  h.exobj_find_object = exobj_find_object;
  h.exobj_get_object_centre = exobj_get_object_centre;
  h.exobj_send_object_message = exobj_send_object_message;
  h.exanim_move_object_to = exanim_move_object_to;
  h.cmd_clear_operation = cmd_clear_operation;
  h.cmd_do_command = cmd_do_command;
  h.wind_a_kind_for_object = wind_a_kind_for_object;
  h.wind_a_open = hookfill_graphics_open_icon_window;
  h.wnd_register_presentation = wnd_register_presentation;
  h.wnd_unregister = wnd_unregister;
  h.wnd_find_kind = wnd_find_kind;
  h.wnd_destroy = wnd_destroy;
  h.wnd_get_work_area = wnd_get_work_area;
  h.wnd_keep_rect_in_work_area = hookfill_graphics_keep_rect_in_work_area;
  h.wnd_rect_for_client = hookfill_graphics_rect_for_client;
  h.wnd_set_small_icon = wnd_set_small_icon;
  h.wnd_is_main_maximized = wnd_is_main_maximized;
  h.wnd_place_behind = wnd_place_behind;
  h.wndpt_get_presentation_rect = wndpt_get_presentation_rect;
  h.wndpt_is_main_caption_hidden = wndpt_is_main_caption_hidden;
  h.wndpt_set_main_caption_hidden = wndpt_set_main_caption_hidden;
  h.wndpt_is_presentation_full_screen = wndpt_is_presentation_full_screen;
  h.wndpt_presentation_hides_menu = wndpt_presentation_hides_menu;
  h.image_get_edited_icon = image_get_edited_icon;
  h.image_close_display = image_close_display;
  h.image_open_display = image_open_display;
  h.image_mark_modified = image_mark_modified;
  h.tbdo_display_list = tbdo_display_list;
  h.tbdo_relayout_text = tbdo_relayout_text;
  h.tbdo_clear_undo = tbdo_clear_undo;
  h.tbdo_deselect_all = tbdo_deselect_all;
  h.tbtext_commit_text_edit = tbtext_commit_text_edit;
  h.tbkvp_request_toolbar_update = tbkvp_request_toolbar_update;
  h.tbkvp_prepare_bitmap_object = tbkvp_prepare_bitmap_object;
  h.objrect_rect_proc = objrect_rect_proc;
  h.objrect_oval_proc = objrect_oval_proc;
  h.objrect_round_rect_proc = objrect_round_rect_proc;
  h.objrect_arc_proc = objrect_arc_proc;
  h.objrect_polygon_proc = objrect_polygon_proc;
  h.objline_object_proc = objline_object_proc;
  h.objline_ortho_proc = objline_ortho_proc;
  h.tbkvp_pie_object_proc = tbkvp_pie_object_proc;
  h.tbbits_object_proc = tbbits_object_proc;
  h.tbtext_text_object_proc = tbtext_text_object_proc;
  h.oleobj_object_proc = oleobj_object_proc;
  h.extext_text_proc = extext_text_proc;
  h.kvppost_object_proc = kvppost_object_proc;
  h.objrect_find_type = objrect_find_type;
  h.objrect_polygon_points = objrect_polygon_points;
  h.objline_corner_code = objline_corner_code;
  h.oleobj_convert_block = oleobj_convert_block;
  h.oleobj_load_block = oleobj_load_block;
  h.oleobj_get_block = oleobj_get_block;
  h.oleobj_draw = oleobj_draw;
  h.oleobj_free = oleobj_free;
  h.plugin_list_transitions = zoxfx_list_transitions;
  h.plugin_piece_folder = zoxfx_piece_folder;
  h.plugin_run_transition = zoxfx_run_transition;
}
