// The engine's module broadcast for icon notices, and pausing and resuming
// the run; see ex.h.
#include "engine/ex.h"

#include "engine/exkernel.h"

void ex_notify_icon_change(uint32_t kind, const IconNotice* notice) {
  // No engine module exists yet to receive the notice.
  (void)kind;
  (void)notice;
}

void ex_set_running(int32_t run) {
  int32_t frozen = run ? 0 : 1;
  if (exkernel_is_frozen() == frozen) return;
  exkernel_set_frozen(frozen);
}
