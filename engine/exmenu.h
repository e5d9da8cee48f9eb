// The engine's run-time menu module: the menu bar a running piece shows.
//
// The menu bar itself comes with the run-time menus; until then the module
// only counts the notices that the presentation size changed, which is all
// it is sent so far.
#pragma once

#include <cstdint>

// Module message: the presentation window changed size.
constexpr int32_t EXMENU_SIZE_CHANGED = 13;

// The module's message procedure; answers 0.
int32_t exmenu_module_proc(int32_t message);
// How many size-changed notices the module has had.
int32_t exmenu_size_notices();
// Removes an interaction's menu from the menu bar; until the menu bar
// exists the call is reported to the trace ("menu removed icon I").
void exmenu_remove_interaction_menu(uint32_t interaction);
