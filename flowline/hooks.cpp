// The defaults of the authoring windows' hook table: each does what no
// shell would, nothing, and none of them fails.
#include "flowline/hooks.h"

namespace {

void print_nothing(const char*, int32_t) {}

int32_t close_nothing() { return 0; }

void run_nothing(int32_t, WindowId) {}

void rename_nothing(NodeId, const char*) {}

void record_nothing(WindowId, NodeId, NodeId, NodeId) {}

int32_t create_nothing(SpecRoot*, int32_t, int32_t) { return 5; }

void init_nothing(int32_t) {}

constexpr UpperHooks kDefaults = {
    .prnta_print_line = print_nothing,
    .prnta_print_bold_line = print_nothing,
    .close_close_piece = close_nothing,
    .cmd_run_window_operation = run_nothing,
    .cmd_rename_icon = rename_nothing,
    .cmd_set_note = rename_nothing,
    .cmd_record_new_icon = record_nothing,
    .open_create_world_file = create_nothing,
    .open_init_new_world = init_nothing,
};

}  // namespace

UpperHooks upper_hooks = kDefaults;

void upper_hooks_reset() { upper_hooks = kDefaults; }
