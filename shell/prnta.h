// Printing the flowline: the print options dialog (template 224) and the
// text lines that property dialogs print their settings with.
//
// Printing comes with its own issue. Until then the dialog is not shown:
// asking for it counts the request (tests watch it) and answers that
// nothing was printed. The text lines go to a listing kept in memory, in the
// order they were printed, each with its indent and its printer font (the
// regular or the bold Options font); the listing is read back line by line
// and emptied by the caller.
#pragma once

#include <cstdint>

// Shows the print options for the current piece; 1 when it printed.
int32_t prnta_show_options();
// How often the dialog was asked for since the last reset (tests).
int32_t prnta_options_requests();
void prnta_reset_requests();

// The printer fonts the text lines use (indices of the job's nine fonts):
// the Options font, 9 points, regular and bold.
constexpr int32_t PRNTA_FONT_OPTIONS = 5;
constexpr int32_t PRNTA_FONT_OPTIONS_BOLD = 6;

// One text line at the current position, indent dots right of the left
// margin, in the regular Options font; a null text is an empty line.
void prnta_print_line(const char* text, int32_t indent);
// The same in the bold Options font: the headings of a dialog's lines.
void prnta_print_bold_line(const char* text, int32_t indent);

// A line of the listing: its text (valid until the listing is emptied), its
// indent and its font (PRNTA_FONT_OPTIONS or PRNTA_FONT_OPTIONS_BOLD).
struct PrntaLine {
  const char* text;
  int32_t indent;
  int32_t font;
};
// The number of lines printed since the listing was last emptied.
int32_t prnta_listing_count();
// Line index (from 0) of the listing; false, with line untouched, when there
// is no such line.
bool prnta_listing_line(int32_t index, PrntaLine* line);
void prnta_listing_clear();

using NodeId = uint32_t;

// ---- The dispatcher's print commands ----------------------------------------
// Print (the flowline from the map icon), Page Setup and Print Screen. Until
// printing exists, Print asks for the print options (prnta_show_options)
// and the other two are only counted.
int32_t prnta_print_icon(NodeId icon);
NodeId prnta_last_printed_icon();
void prnta_page_setup();
void prnta_print_screen();
int32_t prnta_page_setup_requests();
int32_t prnta_print_screen_requests();
