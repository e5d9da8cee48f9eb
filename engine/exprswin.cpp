// The presentation window's procedure and the engine's handling of its
// messages; see exprswin.h.
#include "engine/exprswin.h"

#include <cstdint>
#include <limits>

#include "core/rmfmt.h"
#include "engine/ex.h"
#include "engine/exkernel.h"
#include "engine/exkey.h"
#include "engine/exwind.h"
#include "engine/hooks.h"
#include "engine/key.h"
#include "graphics/dispobj.h"
#include "graphics/mainwin.h"
#include "graphics/screen.h"
#include "engine/exsim.h"
#include "graphics/sim.h"
#include "platform/pinvariant.h"
#include "platform/ppaint.h"
#include "platform/pwin.h"
#include "engine/kvppost.h"

namespace {

// The authoring side's defaults: as if no shell were there.
int32_t exprswin_not_taken(WindowId, uint32_t, uint32_t, int32_t, int32_t* result) {
  if (result) *result = 0;
  return 0;
}
WindowId exprswin_no_focus_window() { return 0; }
// The 1 matters: a 0 here would make the window procedure swallow every MSG_CLOSE and
// MSG_LBUTTONDOWN that reaches its title-edit step.
int32_t exprswin_edits_finished(int32_t*) { return 1; }
int32_t exprswin_no() { return 0; }
int32_t exprswin_toolbox_not_taken(WindowId, uint32_t, int32_t* result, uint32_t, int32_t) {
  if (result) *result = 0;
  return 0;
}
void exprswin_no_text_tool(int32_t) {}
// With this default the front-window test in ex_presentation_is_active holds by itself, so the
// active main window and an existing presentation decide.
WindowId exprswin_front_presentation() { return sim_get_window(); }
constexpr ExprswinAuthoring kExprswinNoAuthoring = {
    .default_proc = exprswin_not_taken,
    .help_window_hook = exprswin_not_taken,
    .tool_bar_focus_window = exprswin_no_focus_window,
    .end_text_edits = exprswin_edits_finished,
    .is_title_editing = exprswin_no,
    .toolbox_frozen_message = exprswin_toolbox_not_taken,
    .toolbox_hook = exprswin_toolbox_not_taken,
    .text_tool_focus_notice = exprswin_no_text_tool,
    .is_toolbox_active = exprswin_no,
    .dead_key_pending = exprswin_no,
    .front_window = exprswin_front_presentation,
};
// Starts as a copy of the defaults, so its entries can be called without a null test before
// anything is installed.
ExprswinAuthoring g_exprswin_authoring = kExprswinNoAuthoring;

// Set by the window's MSG_CREATE and cleared by the MSG_SHOWWINDOW that
// follows, which alone tells the modules that the window is shown.
bool g_exprswin_created = false;

// Offsets in the data of a forwarded mouse message.
constexpr uint32_t kExprswinMessageAt = 0;
constexpr uint32_t kExprswinWparamAt = 2;
constexpr uint32_t kExprswinPointAt = 4;
// The last field is two bytes wide, so the data end at 8 + 2 = 10, the size exprswin_replay_mouse
// demands before it reads.
constexpr uint32_t kExprswinSourceAt = 8;

bool exprswin_is_mouse(uint32_t message) { return message >= MSG_MOUSEFIRST && message <= MSG_MOUSELAST; }

// A forwarded mouse message: the window that forwards it hears that it was
// taken, and the message is replayed here at the point in client
// coordinates, which the data also get back.
void exprswin_replay_mouse(WindowId window, int32_t lparam) {
  const PWinCopyData* block = pwin_copy_data_block(lparam);
  // Kind, pointer and size are checked before any field is read; a longer block is accepted and
  // its extra bytes are ignored.
  if (!block || block->kind != EX_COPYDATA_MOUSE || !block->data || block->size < EX_COPYDATA_MOUSE_SIZE) return;
  uint8_t* data = block->data;
  const uint32_t message = rmfmt_get16(data + kExprswinMessageAt);
  const uint32_t wparam = rmfmt_get16(data + kExprswinWparamAt);
  const int32_t point = static_cast<int32_t>(rmfmt_get32(data + kExprswinPointAt));
  // The sender's id travels in 16 bits, so a window id above 65535 cannot be named here.
  const WindowId source = rmfmt_get16(data + kExprswinSourceAt);
  // A dead sender or a message outside the mouse range ends the replay before the notice goes out,
  // so the data stay unchanged.
  if (!pwin_is_window(source) || !exprswin_is_mouse(message)) return;
  pwin_send(source, EX_COPYDATA_MOUSE_TAKEN, 0, 0);
  const PPoint client = pwin_screen_to_client(window, {pmsg_point_x(point), pmsg_point_y(point)});
  const int32_t packed = pmsg_pack_point(client.x, client.y);
  rmfmt_put32(data + kExprswinPointAt, static_cast<uint32_t>(packed));
  // Sent to the window rather than handled here, so the replay passes the same hooks as a direct
  // mouse message; those expect client coordinates, hence the conversion above.
  pwin_send(window, message, wparam, packed);
}

// The repaint of an area the window system asks for: the area joins the
// screen's front update list, and the window is validated before the
// repaint, so that the paint message stops coming.
void exprswin_paint(WindowId window) {
  PPaint paint{};
  ppaint_begin(window, &paint);
  // The paint area arrives in client coordinates and has to be converted before it can join the
  // screen's update list.
  Rect area{paint.paint.left, paint.paint.top, paint.paint.right, paint.paint.bottom};
  screen_rect_from_client(&area);
  screen_invalidate_rect(area, DISPOBJ_FRONT_LAYER);
  ppaint_end(window, paint);
  screen_update_window();
}

// A key message for the running piece, taken only while it runs and its
// window is the active presentation.
void exprswin_key(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  if (exkernel_is_frozen() || window != sim_get_window() || !ex_presentation_is_active()) return;
  // System keys, such as those pressed with Alt, are folded into the plain messages before
  // translation; lparam goes through unchanged. A message that yields no event is dropped.
  if (message == MSG_SYSKEYDOWN) message = MSG_KEYDOWN;
  if (message == MSG_SYSKEYUP) message = MSG_KEYUP;
  KeyEvent event{};
  if (key_translate_key_message(message, wparam, lparam, &event)) exkey_queue_key(&event);
}

// The cover window draws nothing: its paints are validated, its frame and
// background are left as they are, and it is never hit.
int32_t exprswin_cover_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  switch (message) {
    case MSG_PAINT: {
      PPaint paint{};
      ppaint_begin(window, &paint);
      ppaint_end(window, paint);
      return 0;
    }
    // Passing these on would let the default procedure draw a background or frame over what should
    // keep showing through.
    case MSG_ERASEBKGND:
    case MSG_NCHITTEST:
    case MSG_NCPAINT:
      return 0;
    default:
      return pwin_default_proc(window, message, wparam, lparam);
  }
}

// Removes the window's queued messages in [first, last].
void exprswin_drop(WindowId window, uint32_t first, uint32_t last) {
  // Each round removes one message and discards it. The limit ends the loop even if messages keep
  // arriving, so input beyond PWIN_PUMP_LIMIT messages stays queued.
  PMessage message{};
  for (int32_t n = 0; n < PWIN_PUMP_LIMIT && pwin_peek(&message, window, first, last, true); ++n) {
  }
}

}  // namespace

void exprswin_set_authoring(const ExprswinAuthoring* authoring) {
  // The entries are called without null tests, so a service with even one gap must not be
  // installed.
  PINVARIANT(!authoring || (authoring->default_proc && authoring->help_window_hook && authoring->tool_bar_focus_window &&
                            authoring->end_text_edits && authoring->is_title_editing &&
                            authoring->toolbox_frozen_message && authoring->toolbox_hook && authoring->text_tool_focus_notice &&
                            authoring->is_toolbox_active && authoring->dead_key_pending && authoring->front_window),
             "the authoring side is installed whole");
  g_exprswin_authoring = authoring ? *authoring : kExprswinNoAuthoring;
}
// The reference is to the live service: a caller that holds it sees later installs too, and must
// copy it to keep the present entries.
const ExprswinAuthoring& exprswin_authoring() { return g_exprswin_authoring; }
const ExprswinAuthoring& exprswin_default_authoring() { return kExprswinNoAuthoring; }

// The message is offered in a fixed order: help mode, toolbox hook, shared authoring handling,
// sim, the toolbox again while frozen, then the engine, and last the platform default. The first
// to claim it ends the walk. The result is cleared before each offer, so a value left by one that
// declined cannot leak into the next answer.
int32_t ex_presentation_window_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  int32_t result = 0;
  if (g_exprswin_authoring.help_window_hook(window, message, wparam, lparam, &result)) return result;
  if (message == MSG_LBUTTONDOWN || message == MSG_NCLBUTTONDOWN) {
    const WindowId focus = g_exprswin_authoring.tool_bar_focus_window();
    if (focus && pwin_get_focus() != focus) pwin_set_focus(focus);
  }
  if (message == MSG_CLOSE || message == MSG_LBUTTONDOWN) {
    // A press that ends a title edit only ends it.
    const bool editing = g_exprswin_authoring.is_title_editing() != 0;
    // Refused text stops the message, so the window does not close over an open edit. The editing
    // state is read before this call because the call may end the edit. A close goes on once the
    // edit is finished; a press does not.
    if (!g_exprswin_authoring.end_text_edits(nullptr)) return 0;
    if (message == MSG_LBUTTONDOWN && editing) return 0;
  }
  // The help hook above sees the client point; everything below gets the converted one.
  // ex_window_message relies on this and does not convert again.
  if (exprswin_is_mouse(message)) {
    Point p{pmsg_point_x(lparam), pmsg_point_y(lparam)};
    screen_point_from_client(&p);
    lparam = pmsg_pack_point(p.x, p.y);
  }
  result = 0;
  if (g_exprswin_authoring.toolbox_hook(window, message, &result, wparam, lparam)) return result;
  result = 0;
  if (g_exprswin_authoring.default_proc(window, message, wparam, lparam, &result)) {
    // The engine still gets system keys that the shared handling claimed, but its answer is
    // ignored and the first one stands.
    if (message == MSG_SYSKEYDOWN || message == MSG_SYSKEYUP) {
      int32_t ignored = 0;
      ex_window_message(window, message, wparam, lparam, &ignored);
    }
    return result;
  }
  result = 0;
  if (exsim_handle_message(window, message, wparam, lparam, &result)) return result;
  result = 0;
  if (exkernel_is_frozen() && g_exprswin_authoring.toolbox_frozen_message(window, message, &result, wparam, lparam)) {
    return result;
  }
  // The modules hear of the loss before the screen forgets the window. The message then goes on to
  // the default procedure, as ex_window_message does not claim it.
  if (message == MSG_DESTROY) {
    ex_send_lifecycle(EX_LIFE_WINDOW_GONE);
    screen_forget_window();
  }
  result = 0;
  if (ex_window_message(window, message, wparam, lparam, &result)) return result;
  return pwin_default_proc(window, message, wparam, lparam);
}

// The result pointer must not be null. A return of 0 sends the message on to the default
// procedure, even where a case below has acted on it.
int32_t ex_window_message(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam, int32_t* result) {
  *result = 0;
  if (message >= MSG_EXTERNAL_FIRST && message <= MSG_EXTERNAL_LAST) {
    return kvppost_window_message(window, message, wparam, lparam, result) ? 1 : 0;
  }
  if (exprswin_is_mouse(message)) {
    if (exkernel_is_frozen()) return 0;
    exwind_mouse_message(window, message, pmsg_point_x(lparam), pmsg_point_y(lparam));
    // The handler may have destroyed the window. Answering 1 then keeps the caller from passing a
    // dead window to the default procedure.
    return pwin_is_window(window) ? 0 : 1;
  }
  switch (message) {
    case MSG_SETFOCUS:
    case MSG_KILLFOCUS:
      g_exprswin_authoring.text_tool_focus_notice(message == MSG_SETFOCUS ? 1 : 0);
      return 0;
    case MSG_CREATE:
      g_exprswin_created = true;
      return 0;
    case MSG_MOVE:
      ex_notify_window_moved();
      return 0;
    case MSG_SIZE:
      screen_update_area(window);
      return 0;
    case MSG_PAINT:
      exprswin_paint(window);
      return 0;
    case MSG_ERASEBKGND:
      *result = 1;  // the repaint paints every pixel it is asked for
      // Claimed, so that the default procedure does not erase the background first.
      return 1;
    case MSG_SHOWWINDOW:
      // Only the first MSG_SHOWWINDOW after a creation is reported; later ones find the flag
      // cleared.
      if (g_exprswin_created) {
        ex_send_lifecycle(static_cast<int32_t>(EX_MSG_WINDOW_SHOWN));
        g_exprswin_created = false;
      }
      return 0;
    case MSG_COPYDATA:
      exprswin_replay_mouse(window, lparam);
      return 0;
    case MSG_KEYDOWN:
    case MSG_SYSKEYDOWN:
      // Only key-down messages are held back by a pending dead key; releases and characters go on
      // to exprswin_key.
      if (g_exprswin_authoring.dead_key_pending()) return 0;
      [[fallthrough]];
    case MSG_KEYUP:
    case MSG_CHAR:
    case MSG_SYSKEYUP:
      exprswin_key(window, message, wparam, lparam);
      return pwin_is_window(window) ? 0 : 1;
    case EX_WM_ACTIVE_CHANGED:
      // A change during a freeze is not reported and not remembered here.
      if (!exkernel_is_frozen()) {
        ex_send_lifecycle(static_cast<int32_t>(wparam != 0 ? EX_MSG_ACTIVATED : EX_MSG_DEACTIVATED));
      }
      return 0;
    default:
      return 0;  // MSG_ENDSESSION and MSG_SYSCOMMAND among them
  }
}

// The tests against 0 are needed: without them, no presentation and no front window would compare
// equal and count as active.
bool ex_presentation_is_active() {
  const WindowId main = mainwin_get();
  const WindowId presentation = sim_get_window();
  return main != 0 && pwin_get_active() == main && presentation != 0 &&
         g_exprswin_authoring.front_window() == presentation;
}

// The flags combine: 1 + 2 = 3 clears the mouse messages, then the keys.
void ex_flush_input(int32_t what) {
  const WindowId window = sim_get_window();
  if (!window) return;
  if (what & EX_FLUSH_MOUSE) exprswin_drop(window, MSG_MOUSEFIRST, MSG_MOUSELAST);
  if (what & EX_FLUSH_KEYS) exprswin_drop(window, MSG_KEYFIRST, MSG_KEYLAST);
}

WindowId ex_create_cover_window(WindowId window) {
  PRect rect{};
  if (!pwin_get_screen_rect(window, &rect)) return 0;
  // The class is registered when the first cover is made, and later covers reuse it.
  if (!pwin_class_exists(EX_COVER_CLASS)) {
    pwin_register_class({EX_COVER_CLASS, exprswin_cover_proc, 0, PWIN_CURSOR_ARROW, 0, 0});
  }
  constexpr int32_t kMost = std::numeric_limits<int32_t>::max();
  PWinCreate create{};
  // A window at left 10, top 20, right 110, bottom 70 gets a cover reaching to 111 and 71. An edge
  // already at the largest int32_t stays put, since adding 1 would overflow.
  create.class_name = EX_COVER_CLASS;
  create.text = "";
  create.rect = {rect.left, rect.top, rect.right < kMost ? rect.right + 1 : rect.right,
                 rect.bottom < kMost ? rect.bottom + 1 : rect.bottom};
  create.style = PWIN_STYLE_POPUP;
  create.visible = false;
  const WindowId cover = pwin_create(create);
  if (cover) pwin_show(cover, true);
  // The id is not kept here, so removing the cover is up to the caller.
  return cover;
}
