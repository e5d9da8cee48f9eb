// Fills the hook table of the authoring windows (flowline/hooks.h) with the
// shell functions that answer it.
#include "shell/hookfill.h"

#include "flowline/hooks.h"
#include "shell/prnta.h"
#include "shell/wnd.h"

void hookfill_upper() {
  UpperHooks& h = upper_hooks;
  h.wnd_register = wnd_register;
  h.wnd_unregister = wnd_unregister;
  h.wnd_find_kind = wnd_find_kind;
  h.prnta_print_line = prnta_print_line;
  h.prnta_print_bold_line = prnta_print_bold_line;
}
