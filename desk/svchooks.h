// The hook table of the shell's services (the window registry and the
// window helpers, the authoring windows' shared handling, placement, the
// in-place edit wrapper, superclassing, the clipboard helpers and the
// floating windows' frames): what they ask of or tell the floors above
// them, the main window, the menus, the help, the open piece, the tool bar,
// the display editor and the dialogs.
//
// The rule: the shell fills it at start-up (shell/hookfill_services.cpp);
// every entry starts with a harmless default written in desk/svchooks.cpp,
// so that the table is usable before start-up; tests put fakes in and put
// the real entries back with hookfill_services().
#pragma once

#include <cstdint>

#include "platform/pmsg.h"

using NodeId = uint32_t;
using TbarId = uint32_t;  // 0: no tool bar

struct ShellServiceHooks {
  // The menus are brought up to date before they are next shown. Default:
  // does nothing.
  void (*nmenu_mark_for_update)();
  // The help's look at a window's message; 1 when it handled it (the
  // answer in result). Default: 0, not handled.
  int32_t (*help_window_hook)(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam, int32_t* result);
  // The tool bar of the main window. Default: 0, no tool bar.
  TbarId (*tbar_current)();
  // Its window. Default: 0.
  WindowId (*tbar_get_window)(TbarId toolbar);
  // 1 while it is shown. Default: 0.
  int32_t (*tbar_is_shown)(TbarId toolbar);
  // Its height. Default: 0.
  int32_t (*tbar_get_height)(TbarId toolbar);
  // Its buttons follow what the front window can do. Default: does nothing.
  void (*tbar_refresh_buttons)(TbarId toolbar);
  // Allows or forbids showing it. Default: does nothing.
  void (*tbar_allow_show)(TbarId toolbar, int32_t allowed);
  // Opens the display editor on a display icon. Default: 0, nothing opened.
  int32_t (*image_open_display)(NodeId icon);
  // Opens the modeless dialog of a kind for an icon, at a position (null:
  // its own) behind a window. Default: 0, no dialog.
  WindowId (*dlg_open_modeless_at)(int32_t dialog_id, NodeId context, const PPoint* position, WindowId behind);
  // Opens the map window of a Map or Framework icon behind a window (0: in
  // front). Default: 0, no window.
  WindowId (*map2_open_window)(NodeId map, WindowId behind);
};

extern ShellServiceHooks shell_service_hooks;

// Puts every entry back to its default.
void shell_service_hooks_reset();
