// The inactivity target; see extimeout.h.
#include "engine/extimeout.h"

namespace {

NodeId g_target = 0;

}  // namespace

void extimeout_set_target(NodeId icon) { g_target = icon; }

NodeId extimeout_target() { return g_target; }
