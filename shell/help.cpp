// Help without a viewer; see help.h.
#include "shell/help.h"

int32_t help_init() { return 1; }

int32_t help_filter_message(const PMessage&) { return 0; }

int32_t help_window_hook(WindowId, uint32_t, uint32_t, int32_t, int32_t*) { return 0; }

void help_close() {}

void help_remove_hook() {}

namespace {
int32_t g_help_contents = 0;
int32_t g_help_pointer = 0;
}  // namespace

void help_show_contents() { ++g_help_contents; }

void help_begin_pointer_mode() { ++g_help_pointer; }

int32_t help_contents_requests() { return g_help_contents; }

int32_t help_pointer_requests() { return g_help_pointer; }
