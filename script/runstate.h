// The engine's run as the language sees it: which icons are running, the
// last match below an icon, and what an evaluation must not outlive (a
// pause or resume, a new presentation window). The engine's kernel owns
// the run and installs this service whole at start-up
// (exkernel_install_run_state); until then, and after
// runstate_install(nullptr), there is no run: no icons, not frozen, no
// window.
#pragma once

#include <cstdint>

#include "platform/pmsg.h"

using NodeId = uint32_t;

struct RunStateService {
  // The icon the engine is running. Default: 0, none.
  NodeId (*current_icon)();
  // The interaction, decision and framework icons the engine is in.
  // Default: 0, none.
  NodeId (*current_interaction)();
  NodeId (*current_decision)();
  NodeId (*current_framework)();
  // The last icon matched below a decision or interaction. Default: 0.
  NodeId (*last_matched)(NodeId icon);
  // Whether the run is frozen (a count that changes when it freezes or
  // thaws). Default: 0, not frozen.
  int32_t (*is_frozen)();
  // The presentation window. Default: 0, none.
  WindowId (*presentation_window)();
};

// Puts the run's service in place, every operation at once (copied); null
// puts the defaults back.
void runstate_install(const RunStateService* service);

namespace runstate_detail {
extern RunStateService installed;
}
// The service in place.
inline const RunStateService& runstate() { return runstate_detail::installed; }
