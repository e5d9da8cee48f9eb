// The run's service and its defaults; see runstate.h.
#include "script/runstate.h"

namespace {

NodeId runstate_no_icon() { return 0; }
NodeId runstate_no_match(NodeId) { return 0; }
int32_t runstate_not_frozen() { return 0; }
WindowId runstate_no_window() { return 0; }

// One function serves the four icon slots, which share a signature and a default. No slot is null,
// so calls through runstate() need no check before a service is installed.
constexpr RunStateService kRunstateDefaults = {
    runstate_no_icon,  runstate_no_icon,    runstate_no_icon,   runstate_no_icon,
    runstate_no_match, runstate_not_frozen, runstate_no_window,
};

}  // namespace

namespace runstate_detail {
RunStateService installed = kRunstateDefaults;
}

void runstate_install(const RunStateService* service) { runstate_detail::installed = service ? *service : kRunstateDefaults; }
