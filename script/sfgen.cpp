// The general system functions; see sfgen.h.
#include "script/sfgen.h"

#include <algorithm>
#include <string>

#include "core/noderec.h"
#include "core/utils.h"
#include "model/node.h"
#include "platform/pinput.h"
#include "platform/pmsg.h"
#include "platform/pwin.h"
#include "script/evalrun.h"
#include "script/hooks.h"
#include "script/runstate.h"
#include "script/sfarg.h"

namespace {

// Indexes 0 to 6 of a world are never icons a piece can go to.
constexpr uint32_t kSfgenLastReserved = 6;
// PressKey reads the first 15 characters of its key name.
constexpr size_t kSfgenKeyNameChars = 15;

// The low 16 bits are the index within the world: 0x10006 is refused as reserved, while 0x10007
// goes on to the validity test.
bool sfgen_is_icon(NodeId icon) { return (icon & 0xFFFF) > kSfgenLastReserved && node_is_valid(icon); }

// Offers a named request with the three texts; the accepting object's
// answer, with its result block (if any) in *result.
int32_t sfgen_offer(uint32_t message, const std::string& window, const std::string& property,
                    const std::string& value, MemHandle* result) {
  // The request only borrows the strings' characters, so the three texts must stay alive until the
  // offer returns.
  const NamedRequest request{window.c_str(), property.c_str(), value.c_str()};
  MemHandle answered = 0;
  const int32_t answer = script_hooks.exobj_offer_request(message, &request, &answered);
  if (result) {
    *result = answered;
  } else if (answered) {
    // A caller that passes no result pointer cannot free the block, so it is released here.
    pmem_free(answered);
  }
  return answer;
}

}  // namespace

int32_t sfgen_go_to(int32_t count, ScriptValue* first) {
  const auto icon = static_cast<NodeId>(sfarg_integer(count, first, 0));
  // An invalid target or the icon already running is ignored, and the calling expression carries
  // on.
  if (!sfgen_is_icon(icon) || icon == runstate().current_icon()) return 0;
  script_hooks.exkernel_post_go_to(icon);
  // The jump is only posted, so evaluation is stopped here to keep the rest of the expression from
  // running first.
  eval_set_error(EVAL_STOP);
  return 0;
}

int32_t sfgen_restart(int32_t, ScriptValue*) {
  // Posted and then stopped in the same way as sfgen_go_to, but without any condition.
  script_hooks.exkernel_post_restart();
  eval_set_error(EVAL_STOP);
  return 0;
}

int32_t sfgen_press_key(int32_t count, ScriptValue* first) {
  const std::string name = sfarg_text(count, first, 0).substr(0, kSfgenKeyNameChars);
  // An empty name skips the parser, and a name that parses to 0 presses nothing.
  const int32_t code = name.empty() ? 0 : script_hooks.key_parse_name(name.c_str());
  if (code != 0) script_hooks.exkey_press_key(code);
  return 0;
}

int32_t sfgen_wait_mouse_up(int32_t, ScriptValue*) {
  script_hooks.exwind_update_screen();
  // Messages are taken and dispatched while the button is held, so windows still respond and other
  // handlers can run before this returns. With an empty queue the loop waits its turn instead of
  // spinning.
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
  // The body is empty because the peek itself removes a message; the loop ends once no key message
  // is left.
  while (pmsg_peek(&message, 0, MSG_KEYFIRST, MSG_KEYLAST, true)) {
  }
  script_hooks.exkey_flush();
  return 0;
}

int32_t sfgen_move_window(int32_t count, ScriptValue* first) {
  const WindowId window = runstate().presentation_window();
  if (!window) return 0;
  const int32_t top = sfarg_integer(count, first, 0);
  const int32_t left = sfarg_integer(count, first, 1);
  const PRect insets = pwin_window_insets(window);
  // Top comes first in the arguments but x comes first in the point. Subtracting the insets puts
  // the area inside them at the requested place: left 100 with an inset of 8 moves the window to
  // 92. The 64-bit difference is clamped so that extreme arguments do not overflow.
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
  // The size asked for is that of the inner area, so insets are added on both sides: 640 with
  // insets of 8 and 8 makes a window 656 wide. The height also takes in the menu bar. Negative
  // totals become 0.
  const int64_t width = int64_t{sfarg_integer(count, first, 0)} + insets.left + insets.right;
  const int64_t height =
      int64_t{sfarg_integer(count, first, 1)} + script_hooks.exmenu_bar_height_added() + insets.top + insets.bottom;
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
  script_hooks.extask_remove(SFGEN_SAVE_RECORDS_TASK, 0, 0);
  script_hooks.extask_remove(SFGEN_SAVE_RECORDS_TASK, 0, 1);
  // A missing, zero or negative count asks for a single save instead of a periodic one.
  const int32_t minutes = sfarg_integer(count, first, 0);
  if (minutes > 0) {
    // Multiplied in 64 bits, so a very large number of minutes is capped at UINT32_MAX below
    // instead of wrapping to a short interval.
    const uint64_t interval = uint64_t{static_cast<uint32_t>(minutes)} * SFGEN_MINUTE_MS;
    script_hooks.extask_add(SFGEN_SAVE_RECORDS_TASK, 0, 1,
                            static_cast<uint32_t>(std::min<uint64_t>(interval, UINT32_MAX)));
  } else {
    script_hooks.extask_add(SFGEN_SAVE_RECORDS_TASK, 0, 0, 0);
  }
  return 0;
}

int32_t sfgen_print_screen(int32_t, ScriptValue*) {
  if (runstate().is_frozen()) return 0;
  // Pending drawing is brought to the screen before it is printed.
  script_hooks.exwind_update_screen();
  script_hooks.prnta_print_screen(0);
  return 0;
}

int32_t sfgen_old_style_scroll_bars(int32_t, ScriptValue*) {
  script_hooks.ssb_set_old_style(1);
  return 1;
}

MemHandle sfgen_application(int32_t, ScriptValue*) { return sfarg_new_text(SFGEN_APPLICATION); }

MemHandle sfgen_get_property(int32_t count, ScriptValue* first) {
  MemHandle result = 0;
  // The block, if any, passes to the caller; 0 reads as the empty text. The offer's own answer is
  // not used.
  sfgen_offer(SFGEN_REQUEST_GET, sfarg_text(count, first, 0), sfarg_text(count, first, 1), std::string(), &result);
  return result;
}

int32_t sfgen_set_property(int32_t count, ScriptValue* first) {
  // The null result pointer makes sfgen_offer free any block that comes back.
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
    // An icon without a display rectangle overlaps nothing, so the answer is 0 at once.
    if (!script_hooks.exobj_icon_rect(icon, SFGEN_ROLE_DISPLAY, r)) return 0;
    int32_t pictures[4] = {};
    if (script_hooks.exobj_icon_rect(icon, SFGEN_ROLE_PICTURES, pictures)) {
      // Grows the display rectangle to cover the pictures as well: 10,10,50,50 with 40,0,80,30
      // becomes 10,0,80,50. Space that neither one fills therefore counts as part of the icon.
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
  // The shared area must have width and height. The strict comparison means touching edges do not
  // count: a right edge at 50 and a left edge at 50 compare 50 < 50 and give 0.
  return std::max(a[0], b[0]) < std::min(a[2], b[2]) && std::max(a[1], b[1]) < std::min(a[3], b[3]) ? 1 : 0;
}


int32_t sfgen_nothing(int32_t, ScriptValue*) { return 0; }

// A handle of 0 stands for the empty text, as it does in sfarg_new_text.
MemHandle sfgen_no_text(int32_t, ScriptValue*) { return 0; }

ScriptValue* sfgen_zero(ScriptValue* result, int32_t, ScriptValue*) {
  eval_make_integer(0, result);
  return result;
}
