// The engine's run-time menu module: the menu bar a running piece shows.
//
// The menu bar itself comes with the run-time menus; until then the module
// counts the notices that the presentation size changed and keeps the menu
// bar's setting.
#pragma once

#include <cstdint>

// Module message: the presentation window changed size.
constexpr int32_t EXMENU_SIZE_CHANGED = 13;

// The module's message procedure; answers 0.
int32_t exmenu_module_proc(int32_t message);
// How many size-changed notices the module has had.
int32_t exmenu_size_notices();
// The menu bar's setting: shown or not, and over the display (overlay) or
// above it. With remember_only the setting is only stored (the window
// placement tells it so when it places the presentation); until the menu
// bar exists the setting is all there is.
void exmenu_show_menu_bar(int32_t show, int32_t overlay, int32_t remember_only);
// The stored setting.
int32_t exmenu_menu_bar_setting_shown();
int32_t exmenu_menu_bar_setting_overlay();
// Removes an interaction's menu from the menu bar; until the menu bar
// exists the call is reported to the trace ("menu removed icon I").
void exmenu_remove_interaction_menu(uint32_t interaction);
// Adds an interaction's menu of pull-down menu responses ("menu added icon
// I"); updates the one on the menu bar, 0 when it has none ("menu updated
// icon I"); enables or disables a response's item ("menu item icon I
// enabled E"). Until the menu bar exists these are reported to the trace
// and no menu is ever on the bar.
void exmenu_add_interaction_menu(uint32_t interaction);
int32_t exmenu_update_interaction_menu(uint32_t interaction);
void exmenu_set_item_enabled(uint32_t response, int32_t enabled);
// A key of the learner offered to the menu bar's key equivalents: 1 when a
// command took it (none does while there is no menu bar).
int32_t exmenu_key_command(int32_t code);
// The run-time menu's Quit command: quit option 0.
void exmenu_quit_command();
