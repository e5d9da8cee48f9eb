// The general system functions; see sfgen.h.
#include "engine/sfgen.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "core/noderec.h"
#include "engine/exkernel.h"
#include "engine/exkey.h"
#include "engine/exmenu.h"
#include "engine/exobj.h"
#include "engine/extask.h"
#include "engine/exwind.h"
#include "engine/hooks.h"
#include "engine/key.h"
#include "engine/smenu.h"
#include "graphics/dispobj.h"
#include "graphics/ssb.h"
#include "core/utils.h"
#include "model/node.h"
#include "platform/pinput.h"
#include "platform/pmsg.h"
#include "platform/pwin.h"
#include "script/evalrun.h"
#include "script/ev_sfunc.h"
#include "script/runstate.h"
#include "script/sfarg.h"

namespace {

// Indexes 0 to 6 of a world are never icons a piece can go to.
constexpr uint32_t kSfgenLastReserved = 6;
// PressKey reads the first 15 characters of its key name.
constexpr size_t kSfgenKeyNameChars = 15;

bool sfgen_is_icon(NodeId icon) { return (icon & 0xFFFF) > kSfgenLastReserved && node_is_valid(icon); }

// The named request's display message, given to each member of the
// presentation, bottom first, until one takes it.
struct SfgenRequest {
  uint32_t message;
  DisplayMessageBlock block;
};
int32_t sfgen_offer_one(DisplayObject* object, void* user) {
  auto* request = static_cast<SfgenRequest*>(user);
  return dispobj_send(object, request->message, &request->block);
}

// Offers a named request with the three texts; the accepting object's
// answer, with its result block (if any) in *result.
int32_t sfgen_offer(uint32_t message, const std::string& window, const std::string& property,
                    const std::string& value, MemHandle* result) {
  const NamedRequest named{window.c_str(), property.c_str(), value.c_str()};
  SfgenRequest request{message, {}};
  request.block.pointer = const_cast<NamedRequest*>(&named);
  request.block.request_message = static_cast<int16_t>(message);
  const int32_t taken = dispobj_find_by_callback(dispobj_presentation_list(), sfgen_offer_one, &request);
  const MemHandle answered = request.block.result;
  if (result) {
    *result = answered;
  } else if (answered) {
    pmem_free(answered);
  }
  return taken != 0 ? 1 : 0;
}

// The rectangle of the icon's display object of the role as left, top,
// right, bottom: 1 with it, 0 when the icon has none.
int32_t sfgen_icon_rect(NodeId icon, int16_t role, int32_t out[4]) {
  Rect rect{};
  if (!exobj_get_object_rect(icon, role, &rect)) return 0;
  out[0] = rect.left;
  out[1] = rect.top;
  out[2] = rect.right;
  out[3] = rect.bottom;
  return 1;
}

// A command posted as the kernel's deferred command.
void sfgen_post(uint32_t type, NodeId icon) {
  KernelCommand command{};
  command.type = type;
  command.icon = icon;
  exkernel_post_command(&command);
}

// The height that the running piece's menu bar adds above its display: 0
// when the bar is hidden or laid over the display.
int32_t sfgen_bar_height_added() {
  return smenu_is_bar_shown() && !exmenu_menu_bar_setting_overlay() ? smenu_bar_height() : 0;
}

}  // namespace

int32_t sfgen_go_to(int32_t count, ScriptValue* first) {
  const auto icon = static_cast<NodeId>(sfarg_integer(count, first, 0));
  if (!sfgen_is_icon(icon) || icon == runstate().current_icon()) return 0;
  sfgen_post(EXKERNEL_GO_TO_ICON, icon);
  eval_set_error(EVAL_STOP);
  return 0;
}

int32_t sfgen_restart(int32_t, ScriptValue*) {
  sfgen_post(EXKERNEL_RESTART, 0);
  eval_set_error(EVAL_STOP);
  return 0;
}

int32_t sfgen_press_key(int32_t count, ScriptValue* first) {
  const std::string name = sfarg_text(count, first, 0).substr(0, kSfgenKeyNameChars);
  const int32_t code = name.empty() ? 0 : key_parse_name(name.c_str());
  if (code != 0) exkey_press_key(code);
  return 0;
}

int32_t sfgen_wait_mouse_up(int32_t, ScriptValue*) {
  exwind_update_screen();
  while (utils_mouse_still_down()) {
    PMessage message{};
    if (pwin_peek(&message, 0, 0, 0, true)) {
      pwin_dispatch(message);
    } else {
      pinput_wait_turn();
    }
  }
  return 0;
}

int32_t sfgen_flush_keys(int32_t, ScriptValue*) {
  PMessage message{};
  while (pmsg_peek(&message, 0, MSG_KEYFIRST, MSG_KEYLAST, true)) {
  }
  exkey_flush();
  return 0;
}

int32_t sfgen_move_window(int32_t count, ScriptValue* first) {
  const WindowId window = runstate().presentation_window();
  if (!window) return 0;
  const int32_t top = sfarg_integer(count, first, 0);
  const int32_t left = sfarg_integer(count, first, 1);
  const PRect insets = pwin_window_insets(window);
  PPoint corner{static_cast<int32_t>(std::clamp<int64_t>(int64_t{left} - insets.left, INT32_MIN, INT32_MAX)),
                static_cast<int32_t>(std::clamp<int64_t>(int64_t{top} - insets.top, INT32_MIN, INT32_MAX))};
  // The window's own rectangle is in its parent's client coordinates.
  if (const WindowId parent = pwin_get_parent(window)) corner = pwin_screen_to_client(parent, corner);
  pwin_move(window, corner.x, corner.y);
  return 0;
}

int32_t sfgen_resize_window(int32_t count, ScriptValue* first) {
  const WindowId window = runstate().presentation_window();
  PRect rect{};
  if (!window || !pwin_get_rect(window, &rect)) return 0;
  const PRect insets = pwin_window_insets(window);
  const int64_t width = int64_t{sfarg_integer(count, first, 0)} + insets.left + insets.right;
  const int64_t height =
      int64_t{sfarg_integer(count, first, 1)} + sfgen_bar_height_added() + insets.top + insets.bottom;
  pwin_set_pos(window, rect.left, rect.top, static_cast<int32_t>(std::clamp<int64_t>(width, 0, INT32_MAX)),
               static_cast<int32_t>(std::clamp<int64_t>(height, 0, INT32_MAX)));
  return 0;
}

int32_t sfgen_show_title_bar(int32_t, ScriptValue*) { return 0; }

int32_t sfgen_beep(int32_t, ScriptValue*) {
  utils_beep();  // stops the playing sound first
  return 0;
}

int32_t sfgen_save_records(int32_t count, ScriptValue* first) {
  // One task at a time: a periodic save (parameter 1) or a single one (0).
  extask_remove(SFGEN_SAVE_RECORDS_TASK, 0, 0);
  extask_remove(SFGEN_SAVE_RECORDS_TASK, 0, 1);
  const int32_t minutes = sfarg_integer(count, first, 0);
  if (minutes > 0) {
    const uint64_t interval = uint64_t{static_cast<uint32_t>(minutes)} * SFGEN_MINUTE_MS;
    extask_add(SFGEN_SAVE_RECORDS_TASK, 0, 1,
                            static_cast<uint32_t>(std::min<uint64_t>(interval, UINT32_MAX)));
  } else {
    extask_add(SFGEN_SAVE_RECORDS_TASK, 0, 0, 0);
  }
  return 0;
}

int32_t sfgen_print_screen(int32_t, ScriptValue*) {
  if (runstate().is_frozen()) return 0;
  exwind_update_screen();
  engine_hooks.prnta_print_screen(0);
  return 0;
}

int32_t sfgen_old_style_scroll_bars(int32_t, ScriptValue*) {
  ssb_set_old_style_default(1);
  return 1;
}

MemHandle sfgen_application(int32_t, ScriptValue*) { return sfarg_new_text(SFGEN_APPLICATION); }

MemHandle sfgen_get_property(int32_t count, ScriptValue* first) {
  MemHandle result = 0;
  sfgen_offer(SFGEN_REQUEST_GET, sfarg_text(count, first, 0), sfarg_text(count, first, 1), std::string(), &result);
  return result;
}

int32_t sfgen_set_property(int32_t count, ScriptValue* first) {
  sfgen_offer(SFGEN_REQUEST_SET, sfarg_text(count, first, 0), sfarg_text(count, first, 1),
              sfarg_text(count, first, 2), nullptr);
  return 0;
}

int32_t sfgen_close_window(int32_t count, ScriptValue* first) {
  sfgen_offer(SFGEN_REQUEST_CLOSE, sfarg_text(count, first, 0), std::string(), std::string(), nullptr);
  return 0;
}

int32_t sfgen_overlapping(int32_t count, ScriptValue* first) {
  int32_t rects[2][4] = {};
  for (int32_t i = 0; i < 2; ++i) {
    const auto icon = static_cast<NodeId>(sfarg_integer(count, first, i));
    int32_t* r = rects[i];
    if (!sfgen_icon_rect(icon, SFGEN_ROLE_DISPLAY, r)) return 0;
    int32_t pictures[4] = {};
    if (sfgen_icon_rect(icon, SFGEN_ROLE_PICTURES, pictures)) {
      r[0] = std::min(r[0], pictures[0]);
      r[1] = std::min(r[1], pictures[1]);
      r[2] = std::max(r[2], pictures[2]);
      r[3] = std::max(r[3], pictures[3]);
    }
  }
  // Rectangles are left, top, right, bottom with the right and bottom edges
  // outside; an empty one meets nothing.
  const int32_t* a = rects[0];
  const int32_t* b = rects[1];
  if (a[0] >= a[2] || a[1] >= a[3] || b[0] >= b[2] || b[1] >= b[3]) return 0;
  return std::max(a[0], b[0]) < std::min(a[2], b[2]) && std::max(a[1], b[1]) < std::min(a[3], b[3]) ? 1 : 0;
}


int32_t sfgen_nothing(int32_t, ScriptValue*) { return 0; }

MemHandle sfgen_no_text(int32_t, ScriptValue*) { return 0; }

ScriptValue* sfgen_zero(ScriptValue* result, int32_t, ScriptValue*) {
  eval_make_integer(0, result);
  return result;
}

void sfgen_register_functions() {
  static constexpr SysFuncRow kRows[] = {
      sfunc_integer_row(31017, "", sfgen_wait_mouse_up),  // WaitMouseUp
      sfunc_integer_row(31051, "", sfgen_beep),  // Beep
      sfunc_integer_row(31055, "S", sfgen_press_key),  // PressKey
      sfunc_integer_row(31056, "", sfgen_restart),  // Restart
      sfunc_text_row(31071, "", sfgen_application),  // Application
      sfunc_integer_row(31075, "LL", sfgen_overlapping),  // Overlapping
      sfunc_integer_row(31079, "", sfgen_print_screen),  // PrintScreen
      sfunc_integer_row(31090, "L", sfgen_go_to),  // GoTo
      sfunc_integer_row(31091, "LL", sfgen_move_window),  // MoveWindow
      sfunc_integer_row(31092, "LL", sfgen_resize_window),  // ResizeWindow
      sfunc_integer_row(31098, "l", sfgen_save_records),  // SaveRecords
      sfunc_integer_row(31111, "L", sfgen_show_title_bar),  // ShowTitleBar
      sfunc_integer_row(31112, "", sfgen_flush_keys),  // FlushKeys
      sfunc_integer_row(31122, "SSS", sfgen_set_property),  // SetProperty
      sfunc_text_row(31123, "SS", sfgen_get_property),  // GetProperty
      sfunc_integer_row(31124, "S", sfgen_close_window),  // CloseWindow
      sfunc_text_row(31130, "N", sfgen_no_text),  // DisableCmdSpace
      sfunc_integer_row(31182, "Ss", sfgen_nothing),  // GoToNetPage
      sfunc_text_row(31183, "S", sfgen_no_text),  // NetDownload
      sfunc_any_row(31184, "a.", sfgen_zero),  // BlazeFuncOne
      sfunc_any_row(31185, "a.", sfgen_zero),  // BlazeFuncTwo
      sfunc_any_row(31186, "a.", sfgen_zero),  // BlazeFuncThree
      sfunc_any_row(31187, "a.", sfgen_zero),  // BlazeFuncFour
      sfunc_any_row(31188, "a.", sfgen_zero),  // BlazeFuncFive
      sfunc_any_row(31189, "a.", sfgen_zero),  // BlazeFuncSix
      sfunc_any_row(31190, "a.", sfgen_zero),  // BlazeFuncSeven
      sfunc_any_row(31191, "a.", sfgen_zero),  // BlazeFuncEight
      sfunc_any_row(31192, "a.", sfgen_zero),  // BlazeFuncNine
      sfunc_any_row(31193, "a.", sfgen_zero),  // BlazeFuncTen
      sfunc_integer_row(31194, "", sfgen_old_style_scroll_bars),  // OldStyleScrollBars
  };
  ev_sfunc_register_own_family(kRows, static_cast<int32_t>(std::size(kRows)));
}
