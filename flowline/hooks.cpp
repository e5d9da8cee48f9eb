// The defaults of the authoring windows' hook table: each does what no
// shell would, nothing, and none of them fails.
#include "flowline/hooks.h"

namespace {

void register_window(WindowId, int16_t, int32_t) {}
void unregister_window(WindowId) {}
WindowId find_kind(int16_t) { return 0; }

constexpr UpperHooks kDefaults = {
    .wnd_register = register_window,
    .wnd_unregister = unregister_window,
    .wnd_find_kind = find_kind,
};

}  // namespace

UpperHooks upper_hooks = kDefaults;

void upper_hooks_reset() { upper_hooks = kDefaults; }
