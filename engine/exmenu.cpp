// The engine's run-time menu module; see exmenu.h.
#include "engine/exmenu.h"

#include "engine/ex.h"
#include "engine/extrace.h"

namespace {
int32_t g_size_notices = 0;
int32_t g_exmenu_bar_shown = 0;
int32_t g_exmenu_bar_overlay = 0;
}  // namespace

int32_t exmenu_module_proc(int32_t message) {
  if (message == EXMENU_SIZE_CHANGED) ++g_size_notices;
  return 0;
}

int32_t exmenu_size_notices() { return g_size_notices; }

void exmenu_remove_interaction_menu(uint32_t interaction) {
  extrace_event("menu removed icon %08X", interaction);
}

void exmenu_add_interaction_menu(uint32_t interaction) { extrace_event("menu added icon %08X", interaction); }

int32_t exmenu_update_interaction_menu(uint32_t interaction) {
  extrace_event("menu updated icon %08X", interaction);
  return 0;
}

void exmenu_set_item_enabled(uint32_t response, int32_t enabled) {
  extrace_event("menu item icon %08X enabled %d", response, enabled);
}

int32_t exmenu_key_command(int32_t) { return 0; }

void exmenu_quit_command() { ex_request_quit(0, 0); }

void exmenu_show_menu_bar(int32_t show, int32_t overlay, int32_t /*remember_only*/) {
  // No bar window exists to show or hide yet: every call only stores.
  g_exmenu_bar_shown = show ? 1 : 0;
  g_exmenu_bar_overlay = overlay ? 1 : 0;
}

int32_t exmenu_menu_bar_setting_shown() { return g_exmenu_bar_shown; }
int32_t exmenu_menu_bar_setting_overlay() { return g_exmenu_bar_overlay; }
