// The engine's module broadcast for icon notices, and pausing and resuming
// the run; see ex.h.
#include "engine/ex.h"

#include <cstring>
#include <set>

#include "engine/exkernel.h"
#include "core/message.h"
#include "engine/exvar.h"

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

void ex_set_running(int32_t run) {
  int32_t frozen = run ? 0 : 1;
  if (exkernel_is_frozen() == frozen) return;
  exkernel_set_frozen(frozen);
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
