// Help without a viewer; see help.h.
#include "shell/help.h"

int32_t help_init() { return 1; }

int32_t help_filter_message(const PMessage&) { return 0; }

int32_t help_window_hook(WindowId, uint32_t, uint32_t, int32_t, int32_t*) { return 0; }

void help_close() {}

void help_remove_hook() {}
