// The time-out's target as the script's TimeOutGoTo sets it: the icon the
// run goes to when the learner has been inactive for TimeOutLimit seconds.
// The time-out itself is kept with the countdown clocks (exclock.h); these
// two serve the script's hook table.
#pragma once

#include <cstdint>

using NodeId = uint32_t;

// TimeOutGoTo: see exclock_set_timeout_target; 0 clears the target.
void extimeout_set_target(NodeId icon);
NodeId extimeout_target();
