// The hook table of the authoring windows (flowline/, dialogs/ and the
// editors' windows in editors/): what they ask of or tell the shell above
// them. Calls that the floors below already hand up (the progress dialog
// and the window kinds in piece/hooks.h) go through those tables; the
// shell's services on the floor below (the window list, placement, the
// edit wrapper, the clipboard) are called directly.
//
// The rule: the shell fills it at start-up (shell/hookfill_upper.cpp);
// every entry starts with a harmless default written in flowline/hooks.cpp,
// so that the table is usable before start-up; tests put fakes in and put
// the real entries back with hookfill_upper().
#pragma once

#include <cstdint>

#include "platform/pmsg.h"

using NodeId = uint32_t;
class SpecRoot;

struct UpperHooks {
  // Prints a line of a dialog's description in the regular (heading: bold)
  // Options font at indent dots. Default: does nothing.
  void (*prnta_print_line)(const char* text, int32_t indent);
  void (*prnta_print_bold_line)(const char* text, int32_t indent);
  // Closes the current piece as File > Close does (the top map window's
  // close box); 0 when the author cancelled. Default: 0, nothing closed.
  int32_t (*close_close_piece)();
  // Runs edit operation kind (4 clear, 10 group, 11 ungroup, 7 select all)
  // on the selection of the window, kept for Undo. Default: does nothing.
  void (*cmd_run_window_operation)(int32_t kind, WindowId window);
  // Edit operation 6: the icon takes the title, kept for Undo. Default:
  // does nothing.
  void (*cmd_rename_icon)(NodeId icon, const char* title);
  // Edit operation 26: the icon takes the note text, kept for Undo.
  // Default: does nothing.
  void (*cmd_set_note)(NodeId icon, const char* text);
  // Keeps edit operation 12 (a new icon in the window, linked into parent,
  // shown by map) for Undo. Default: does nothing.
  void (*cmd_record_new_icon)(WindowId window, NodeId icon, NodeId map, NodeId parent);
  // Creates the world file of a converted copy (mode 0 piece, 1 library,
  // 2 model) and opens it in the world slot, empty. Default: 5, nothing made.
  int32_t (*open_create_world_file)(SpecRoot* spec, int32_t world, int32_t mode);
  // Gives a new piece or model world its default settings. Default: nothing.
  void (*open_init_new_world)(int32_t world);
};

extern UpperHooks upper_hooks;

// Puts every entry back to its default.
void upper_hooks_reset();
