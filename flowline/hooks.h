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

struct UpperHooks {
  // Prints a line of a dialog's description in the regular (heading: bold)
  // Options font at indent dots. Default: does nothing.
  void (*prnta_print_line)(const char* text, int32_t indent);
  void (*prnta_print_bold_line)(const char* text, int32_t indent);
  // Closes the current piece as File > Close does (the top map window's
  // close box); 0 when the author cancelled. Default: 0, nothing closed.
  int32_t (*close_close_piece)();
};

extern UpperHooks upper_hooks;

// Puts every entry back to its default.
void upper_hooks_reset();
