// Fills the expression language's hook table (script/hooks.h) with the
// engine, graphics, dialog and shell functions that answer it.
#include "shell/hookfill.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "dialogs/dlgexpr.h"
#include "text/edembed.h"
#include "interchange/oleobj.h"
#include "engine/dlgtrace.h"
#include "engine/ex.h"
#include "engine/exbrdata.h"
#include "engine/exbutton.h"
#include "engine/exdecis.h"
#include "engine/exfcnpic.h"
#include "engine/exiconfn.h"
#include "engine/exclick.h"
#include "engine/exfsp.h"
#include "engine/exhist.h"
#include "engine/exhylk.h"
#include "engine/exkernel.h"
#include "engine/exkey.h"
#include "engine/exmotion.h"
#include "engine/exole.h"
#include "engine/exmenu.h"
#include "engine/exobj.h"
#include "engine/extask.h"
#include "engine/exwind.h"
#include "engine/smenu.h"
#include "media/exmovie.h"
#include "media/xmovie.h"
#include "media/videos_icon.h"
#include "engine/experm.h"
#include "engine/exscore.h"
#include "engine/exclock.h"
#include "engine/extextq.h"
#include "engine/extimeout.h"
#include "engine/extrig.h"
#include "engine/exzoom.h"
#include "engine/jmp.h"
#include "engine/exvar.h"
#include "engine/key.h"
#include "core/rmlru.h"
#include "graphics/cache.h"
#include "graphics/dispobj.h"
#include "graphics/dispupd.h"
#include "graphics/pigcache.h"
#include "graphics/screen.h"
#include "graphics/txtfname.h"
#include "graphics/txtfont.h"
#include "media/exsound.h"
#include "media/xmovie.h"
#include "platform/pres.h"
#include "script/sfback.h"
#include "graphics/gfxutil.h"
#include "graphics/sim.h"
#include "script/ev_sfunc.h"
#include "script/hooks.h"
#include "script/sfgraf.h"
#include "graphics/ssb.h"
#include "shell/prnta.h"
#include "shell/cmd.h"
#include "shell/open.h"

namespace {

static_assert(sizeof(GraphicStyle) == SFGRAF_STYLE_SIZE, "the drawing functions hold a stored GraphicStyle");
static_assert(offsetof(GraphicStyle, fill_on) == SFGRAF_FILL_ON_OFFSET, "the drawing functions switch the fill off");

SpecRoot* hookfill_script_piece_spec() { return open_current_piece()->spec; }
uint16_t current_piece_file_number() { return open_current_piece()->file_number; }

// The graphic objects' default style as the stored bytes that script/ holds.
void hookfill_script_init_style(uint8_t* style) {
  GraphicStyle defaults{};
  gfxutil_init_style(&defaults);
  if (style) std::memcpy(style, &defaults, sizeof defaults);
}

// BackDoor's question about a font of the font tables.
int32_t hookfill_script_font_query(const char* name, int32_t points, int32_t query, std::string* text,
                                   int32_t* number) {
  const int32_t face = txtfname_find_name(TXTFNAME_MAPPED, name);
  const int32_t font = face > 0 ? txtfont_find(face, points) : 0;
  FontSpec* spec = font > 0 ? txtfont_lock_spec(font) : nullptr;
  if (!spec) return SCRIPT_FONT_ANSWER_NONE;
  int32_t answer = SCRIPT_FONT_ANSWER_TEXT;
  switch (query) {
    case 0: {
      const char* kind = pres_find_string(spec->outline ? SFBACK_OUTLINE_STRING : SFBACK_BITMAP_STRING);
      *text = kind ? kind : "";
      break;
    }
    case 1: *text = spec->measured ? "win" : "mac"; break;
    case 2:
      *number = spec->height;
      answer = SCRIPT_FONT_ANSWER_NUMBER;
      break;
    case 100:
    case 101:
      font_use_other_metrics(spec, query == 101);
      text->clear();
      break;
    default: answer = SCRIPT_FONT_ANSWER_NONE; break;
  }
  txtfont_unlock();
  return answer;
}

// Preload of a display: its list record and pictures within the allowance.
int32_t hookfill_script_preload_display(uint32_t record, int32_t full, int64_t* allowance) {
  const int64_t before = rmlru_total_bytes();
  int32_t budget = static_cast<int32_t>(std::clamp<int64_t>(*allowance, 0, INT32_MAX));
  const int32_t start = budget;
  PigStoredRequest request{};
  request.key = record;
  request.context = &budget;
  request.flags = static_cast<int16_t>(PIGCACHE_BUDGET | (full ? PIGCACHE_STORE : 0));
  const int32_t result = pigcache_draw(&request);
  *allowance -= start - budget;
  const int64_t grown = rmlru_total_bytes() - before;
  if (grown > 0) *allowance -= grown;
  return result != PIG_BUDGET_EXHAUSTED && *allowance >= 0 ? 1 : 0;
}

// GoTo and Restart: the kernel's deferred commands.
void hookfill_script_post_go_to(NodeId icon) {
  KernelCommand command{};
  command.type = EXKERNEL_GO_TO_ICON;
  command.icon = icon;
  exkernel_post_command(&command);
}
void hookfill_script_post_restart() {
  KernelCommand command{};
  command.type = EXKERNEL_RESTART;
  exkernel_post_command(&command);
}

// ResizeWindow: the height the menu bar takes above the display.
int32_t hookfill_script_bar_height_added() {
  return smenu_is_bar_shown() && !exmenu_menu_bar_setting_overlay() ? smenu_bar_height() : 0;
}

// The named requests: each member, bottom first, gets the request until
// one takes it.
struct HookfillScriptRequest {
  uint32_t message;
  DisplayMessageBlock block;
};
int32_t hookfill_script_offer_one(DisplayObject* object, void* user) {
  auto* request = static_cast<HookfillScriptRequest*>(user);
  return dispobj_send(object, request->message, &request->block);
}
int32_t hookfill_script_offer_request(uint32_t message, const NamedRequest* named, MemHandle* result) {
  HookfillScriptRequest request{message, {}};
  request.block.pointer = const_cast<NamedRequest*>(named);
  request.block.request_message = static_cast<int16_t>(message);
  const int32_t taken = dispobj_find_by_callback(dispobj_presentation_list(), hookfill_script_offer_one, &request);
  *result = request.block.result;
  return taken != 0 ? 1 : 0;
}

// Overlapping: an icon's display object's rectangle.
int32_t hookfill_script_icon_rect(NodeId icon, int16_t role, int32_t out[4]) {
  Rect rect{};
  if (!exobj_get_object_rect(icon, role, &rect)) return 0;
  out[0] = rect.left;
  out[1] = rect.top;
  out[2] = rect.right;
  out[3] = rect.bottom;
  return 1;
}

}  // namespace

void hookfill_script() {
  ScriptHooks& h = script_hooks;
  h.cmd_pause_presentation = cmd_pause_presentation;
  h.exfsp_spec_name_text = exfsp_spec_name_text;
  h.exfsp_records_location = exfsp_records_location;
  h.key_parse_name = key_parse_name;
  h.experm_arm_checkpoint = experm_arm_checkpoint;
  h.experm_reach_checkpoint = experm_reach_checkpoint;
  h.experm_time_reached = experm_time_reached;
  h.exkernel_begin_nested_wait = exkernel_begin_nested_wait;
  h.exkernel_end_nested_wait = exkernel_end_nested_wait;
  h.ex_idle_step = ex_idle_step;
  h.extimeout_set_target = extimeout_set_target;
  h.extimeout_target = extimeout_target;
  h.open_is_piece_open = open_is_piece_open;
  h.open_current_piece_spec = hookfill_script_piece_spec;
  h.open_current_piece_file_number = current_piece_file_number;
  h.ex_notify_icon_change = ex_notify_icon_change;
  h.extrig_build_trigger_list = extrig_build_trigger_list;
  h.dlg_compile_expression = dlg_compile_expression;
  h.gfxutil_init_style = hookfill_script_init_style;
  h.jmp_function_jump = jmp_function_jump;
  h.jmp_function_resume = jmp_function_resume;
  h.jmp_function_resume_name = jmp_function_resume_name;
  h.dlgtrace_add_user_line = dlgtrace_add_user_line;
  // BackDoor, Preload and Unload, the OLE functions.
  h.screen_set_buffering = screen_set_buffering;
  h.screen_get_buffering = screen_get_buffering;
  h.dispobj_set_flash_updates = dispobj_set_flash_updates;
  h.cache_init = cache_init;
  h.cache_get_bytes = []() -> int64_t { return cache_get_bytes(); };
  h.font_backdoor_query = hookfill_script_font_query;
  h.exsound_stop_sound = [](int32_t force) { exsound_stop_sound(force); };
  h.exsound_service_playback = exsound_service_playback;
  h.preload_display = hookfill_script_preload_display;
  h.xmovie_is_external = xmovie_is_external;
  h.xmovie_preload = xmovie_preload;
  h.xmovie_unload = [](int32_t icon) { return xmovie_unload(static_cast<NodeId>(icon)); };
  h.exole_find_ole_object = exole_find_ole_object;
  h.oleobj_request = oleobj_perform_request;
  // The general functions.
  h.exkernel_post_go_to = hookfill_script_post_go_to;
  h.exkernel_post_restart = hookfill_script_post_restart;
  h.ex_request_quit = ex_request_quit;
  h.exkey_press_key = exkey_press_key;
  h.exkey_flush = exkey_flush;
  h.exwind_update_screen = exwind_update_screen;
  h.exmenu_bar_height_added = hookfill_script_bar_height_added;
  h.extask_add = extask_add;
  h.extask_remove = extask_remove;
  h.prnta_print_screen = prnta_print_screen;
  h.ssb_set_old_style = ssb_set_old_style_default;
  h.exobj_offer_request = hookfill_script_offer_request;
  h.exobj_icon_rect = hookfill_script_icon_rect;
  // The services installed whole by their owners.
  exvar_install_store();
  exkernel_install_run_state();
  edembed_install();
  // The value providers of system variables, in the order they are asked.
  exscore_register_variables();
  exkey_register_variables();
  exfsp_register_variables();
  exbrdata_register_variables();
  exmotion_register_variables();
  exmovie_register_variables();
  exclock_register_variables();
  exclick_register_variables();
  exbutton_register_variables();
  // The families of system functions that stand above the language.
  extextq_register_functions();
  exvar_register_functions();
  exdecis_register_functions();
  exhist_register_functions();
  exhylk_register_functions();
  exmenu_register_functions();
  exzoom_register_functions();
  exfcnpic_register_functions();
  exiconfn_register_functions();
  exmovie_register_functions();
  xmovie_register_functions();
  videos_icon_register_functions();
}
