// The engine's module broadcast for icon notices, and pausing and resuming
// the run; see ex.h.
#include "engine/ex.h"

#include <cstring>
#include <set>

#include "engine/exkernel.h"
#include "core/message.h"
#include "engine/exvar.h"
#include "engine/hooks.h"
#include "graphics/screen.h"
#include "graphics/sim.h"
#include "platform/pwin.h"

void ex_notify_icon_change(uint32_t kind, const IconNotice* notice) {
  // Of the engine's modules only the variable store exists: a deleted
  // variable of the current piece loses its run-time value, so that an id
  // used again for a new variable starts from that variable's own value.
  if (kind == EX_NOTICE_VARIABLE_DELETED && notice) {
    VarId id;
    std::memcpy(&id, notice->bytes + EX_NOTICE_VARIABLE_OFFSET, sizeof id);
    exvar_forget_values(1, id);
  }
}

void ex_send_lifecycle(int32_t message) {
  switch (message) {
    case EX_LIFE_FREEZE:
    case EX_LIFE_UNFREEZE:
    case EX_LIFE_WINDOW_GONE:
      sim_forget_move();
      break;
    default:
      break;
  }
}

void ex_set_running(int32_t run) {
  int32_t frozen = run ? 0 : 1;
  if (exkernel_is_frozen() == frozen) return;
  exkernel_set_frozen(frozen);
  ex_send_lifecycle(frozen ? EX_LIFE_FREEZE : EX_LIFE_UNFREEZE);
}

namespace {
// Alerts shown once: their numbers.
std::set<int32_t> g_alerts_shown;
constexpr int32_t kQuitButton = 1;
}  // namespace

void ex_alert_once(int32_t alert, const char* text) {
  if (!g_alerts_shown.insert(alert).second) return;
  if (message_alert(alert, text) == kQuitButton) ex_set_running(0);
}

void ex_reset_alerts_once() { g_alerts_shown.clear(); }

int32_t ex_presentation_window_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  if (message >= MSG_MOUSEFIRST && message <= MSG_MOUSELAST) {
    Point p{pmsg_point_x(lparam), pmsg_point_y(lparam)};
    screen_point_from_client(&p);
    lparam = pmsg_pack_point(p.x, p.y);
  }
  int32_t result = 0;
  if (engine_hooks.wnd_default_proc(window, message, wparam, lparam, &result)) return result;
  if (sim_handle_message(window, message, wparam, lparam, &result)) return result;
  switch (message) {
    case MSG_PAINT:
      screen_update_window();
      return 0;
    case MSG_ERASEBKGND:
      return 1;  // the repaint paints every pixel it is asked for
    case MSG_SIZE:
      screen_update_area(window);
      break;
    case MSG_DESTROY:
      ex_send_lifecycle(EX_LIFE_WINDOW_GONE);
      screen_forget_window();
      break;
    default:
      break;
  }
  return pwin_default_proc(window, message, wparam, lparam);
}
