// The engine's module broadcast for icon notices, and pausing and resuming
// the run; see ex.h.
#include "engine/ex.h"

#include <cstring>

#include "engine/exkernel.h"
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
