// The defaults of the authoring windows' hook table: each does what no
// shell would, nothing, and none of them fails.
#include "flowline/hooks.h"

namespace {

void register_window(WindowId, int16_t, int32_t) {}
void unregister_window(WindowId) {}
WindowId find_kind(int16_t) { return 0; }
void print_nothing(const char*, int32_t) {}

constexpr UpperHooks kDefaults = {
    .wnd_register = register_window,
    .wnd_unregister = unregister_window,
    .wnd_find_kind = find_kind,
    .prnta_print_line = print_nothing,
    .prnta_print_bold_line = print_nothing,
};

}  // namespace

UpperHooks upper_hooks = kDefaults;

void upper_hooks_reset() { upper_hooks = kDefaults; }
