// The graphics floor's hook table: the notices and questions that graphics
// (with the styled-text core of the editors and the self-drawn scroll bar
// and list) sends up to the floors above it: the progress dialog, the
// plain dialogs, the open piece, the main window, and the engine's notices
// of changed icons, button styles and texts.
//
// What is not a notice reaches up through services and tables that their
// owners install whole at start-up: the object kinds of saved groups
// (graphics/groupobj), the OLE elements (graphics/pigole), sound
// (graphics/sndsvc), the toolbox's edited display (graphics/tbedit), the
// presentation window's placement and engine side (graphics/sim).
//
// The rule: the floors above fill it at start-up (shell/hookfill_graphics);
// every entry starts with a harmless default ("no shell" answers, notices
// that do nothing), so the table is usable before start-up; tests put
// fakes in and put the real entries back with hookfill_graphics().
#pragma once

#include <cstdint>

#include "core/ndworld.h"
#include "platform/pmem.h"
#include "platform/pwin.h"

struct GraphicsHooks {

  // --- The engine.
  // Tells the engine's modules of an authoring change: the notice kind and
  // its 16 bytes. Default: does nothing.
  void (*ex_notify_icon_change)(uint32_t kind, const uint8_t* notice);
  // An icon's own push button changed style: when its button object of
  // that role is on screen, its response rectangle grows (negative) or
  // shrinks by that many pixels on each side and the object is made again.
  // Default: does nothing.
  void (*exbutton_inset_button)(uint32_t icon, int32_t role, int32_t by);
  // The engine's one alert of a kind per run. Default: does nothing.
  void (*ex_alert_once)(int32_t alert, const char* text);
  // Shows an icon's text objects again. Default: does nothing.
  void (*extext_refresh_icon)(NodeId icon);
  // Shows again the icons that use the library icons of the set. Default: does nothing.
  void (*extext_refresh_library_users)(MemHandle library_icons);
  // Asks the Trace window to refresh. Default: does nothing.
  void (*debugger_request_refresh)(int32_t flag);

  // --- The piece and the shell.
};

extern GraphicsHooks graphics_hooks;

// Every entry back to its default.
void graphics_hooks_reset();
