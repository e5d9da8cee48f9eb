// The time-out's target; see extimeout.h.
#include "engine/extimeout.h"

#include "engine/exclock.h"

void extimeout_set_target(NodeId icon) { exclock_set_timeout_target(icon); }

NodeId extimeout_target() { return exclock_timeout_target(); }
