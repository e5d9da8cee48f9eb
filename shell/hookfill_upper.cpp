// Fills the hook table of the authoring windows (flowline/hooks.h) with the
// shell functions that answer it.
#include "shell/hookfill.h"

#include "flowline/hooks.h"
#include "shell/close.h"
#include "shell/prnta.h"

void hookfill_upper() {
  UpperHooks& h = upper_hooks;
  h.prnta_print_line = prnta_print_line;
  h.prnta_print_bold_line = prnta_print_bold_line;
  h.close_close_piece = [] { return close_current_piece(0); };
}
