// Engine module 13, the run-time menus: the menu bar a running piece shows
// (smenu). It holds the default File menu (0x7530, with Quit 0x7531), one
// menu per Interaction icon with pull-down menu responses, titled with the
// interaction's title and holding one item per such response, and, for a
// piece without a title bar that covers the screen, the system item.
//
// Saved state (10 bytes, little-endian): u16 the menus record's number, u32
// the Menu Bar setting, u32 the Task Bar setting. The menus record is a
// KeySet of the ids of the bar's menus (u16 count, then the u16 ids); a
// restored id that names no interaction of the piece is skipped.
#pragma once

#include <cstdint>

#include "core/nodeattr.h"
#include "engine/exmod.h"
#include "engine/smenu.h"

constexpr int32_t EXMENU_STATE_LENGTH = 10;

// What the run-time menu bar and the system menu (exmenu, smenu, mnsys) ask
// of the shell: one service installed whole at start-up by the shell
// (shell/hookfill_engine.cpp, which names the owner of each entry).
struct ExmenuShell {
  // The about box. Default: nothing.
  void (*show_about)();
  // Whether the authoring tool bar may show now. Default: nothing.
  void (*allow_tool_bar)(int32_t allowed);
  // Whether a full-screen presentation reaches up into the main window's
  // caption and menu bar. Default: 0.
  int32_t (*presentation_hides_menu)();
  // Whether the maximised main window has its caption moved off the
  // screen (default: 0), and moving it off (1) or back (0), which switches
  // the author menus off or on over the presentation (default: nothing).
  int32_t (*is_main_caption_hidden)();
  void (*set_main_caption_hidden)(int32_t hidden);
  // Whether a blocking dialog is open. Default: 0.
  int32_t (*is_blocking_dialog_open)();
};
// Installs a copy of the service; null puts back the defaults. Every entry
// of an installed one is set.
void exmenu_set_shell(const ExmenuShell* shell);
const ExmenuShell& exmenu_shell();

int32_t exmenu_module_proc(EngineMessage* message);
// The presentation window changed size (the window side tells it); counted.
void exmenu_presentation_resized();
int32_t exmenu_size_notices();
// The menu bar's setting: shown or not, and over the display (overlay) or
// above it. With remember_only the setting is only stored; otherwise the
// bar is shown or hidden too.
void exmenu_show_menu_bar(int32_t show, int32_t overlay, int32_t remember_only);
int32_t exmenu_menu_bar_setting_shown();
int32_t exmenu_menu_bar_setting_overlay();
// Adds the interaction's menu unless the bar has one for it.
void exmenu_add_interaction_menu(uint32_t interaction);
// Removes its menu (and the triggers of its pull-down responses' active-if
// properties).
void exmenu_remove_interaction_menu(uint32_t interaction);
// Rebuilds its items: every pull-down response with all, else only the
// perpetual ones. 0 when the bar has no menu for it.
int32_t exmenu_rebuild_interaction_menu(uint32_t interaction, int32_t all);
// Greys (enabled 0) or enables the response's item.
void exmenu_enable_response_item(uint32_t response, int32_t enabled);
// A key of the learner: the result of the command of the enabled item with
// that accelerator, 0 when none has it.
int32_t exmenu_key_command(int32_t key);
// The Quit item: quit option 0.
void exmenu_quit_command();
// A chosen item: see the module's notes. Always 1.
int32_t exmenu_command(uint32_t id);
// Walks the bar's menus: id and item.
void exmenu_for_each_menu(SmenuItemWalk walk, void* data);
// The system functions ShowMenuBar and ShowTaskBar; both answer 0.
int32_t exmenu_show_menu_bar_function(int32_t on);
int32_t exmenu_show_task_bar_function(int32_t on);
// At program shutdown.
void exmenu_free_menus();

// Registers the system functions this module answers in the function
// table (start-up, before any expression runs).
void exmenu_register_functions();
