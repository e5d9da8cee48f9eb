// Printing the flowline: the print options dialog (template 224).
//
// Printing comes with its own issue. Until then the dialog is not shown:
// asking for it counts the request (tests watch it) and answers that
// nothing was printed.
#pragma once

#include <cstdint>

// Shows the print options for the current piece; 1 when it printed.
int32_t prnta_show_options();
// How often the dialog was asked for since the last reset (tests).
int32_t prnta_options_requests();
void prnta_reset_requests();
