// The engine's module broadcast for icon notices; see ex.h.
#include "engine/ex.h"

void ex_notify_icon_change(uint32_t kind, const IconNotice* notice) {
  // No engine module exists yet to receive the notice.
  (void)kind;
  (void)notice;
}
