// The engine's run-time menu module; see exmenu.h.
#include "engine/exmenu.h"

#include "engine/extrace.h"

namespace {
int32_t g_size_notices = 0;
}  // namespace

int32_t exmenu_module_proc(int32_t message) {
  if (message == EXMENU_SIZE_CHANGED) ++g_size_notices;
  return 0;
}

int32_t exmenu_size_notices() { return g_size_notices; }

void exmenu_remove_interaction_menu(uint32_t interaction) {
  extrace_event("menu removed icon %08X", interaction);
}
