// The defaults of the authoring windows' hook table: each does what no
// shell would, nothing, and none of them fails.
#include "flowline/hooks.h"

namespace {

void print_nothing(const char*, int32_t) {}

int32_t close_nothing() { return 0; }

void run_nothing(const UpperEditRequest&) {}

void notify_nothing(uint32_t) {}

void note_nothing(const char*) {}


constexpr UpperHooks kDefaults = {
    .prnta_print_line = print_nothing,
    .prnta_print_bold_line = print_nothing,
    .close_close_piece = close_nothing,
    .cmd_run_operation = run_nothing,
    .cmd_notify_dialogs = notify_nothing,
    .menu_add_recent_font = note_nothing,
};

}  // namespace

UpperHooks upper_hooks = kDefaults;

void upper_hooks_reset() { upper_hooks = kDefaults; }
