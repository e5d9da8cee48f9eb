// The save question: nothing is asked or saved until the save commands exist.
#include "shell/close.h"

int32_t close_ask_save_changes(int32_t, SpecRoot*, int32_t, const char*) { return 1; }
