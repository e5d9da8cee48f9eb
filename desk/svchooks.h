// The hook table of the shell's services (the window registry and the
// window helpers, the authoring windows' shared handling, placement, the
// in-place edit wrapper, superclassing, the clipboard helpers and the
// floating windows' frames): the notices and questions they send one by one
// to the floors above them, the main window, the menus, the help and the
// open piece. Whole services above them are installed by their owners
// beside the module that uses them: the tool bar (desk/wnd.h, WndToolBar)
// and the windows the opener makes (desk/winda.h, WindaOpeners).
//
// The rule: the shell fills it at start-up (shell/hookfill_services.cpp);
// every entry starts with a harmless default written in desk/svchooks.cpp,
// so that the table is usable before start-up; tests put fakes in and put
// the real entries back with hookfill_services().
#pragma once

#include <cstdint>

#include "platform/pmsg.h"

using NodeId = uint32_t;

struct ShellServiceHooks {
  // The menus are brought up to date before they are next shown. Default:
  // does nothing.
  void (*nmenu_mark_for_update)();
  // The help's look at a window's message; 1 when it handled it (the
  // answer in result). Default: 0, not handled.
  int32_t (*help_window_hook)(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam, int32_t* result);
};

extern ShellServiceHooks shell_service_hooks;

// Puts every entry back to its default.
void shell_service_hooks_reset();
