// Printing: the printer device, the print job and the print options
// (prnta.cpp: options, dialogs 224 and 225, the default printer and its kept
// settings; prnta_dev.cpp: the job, the abort dialog, the scale, the nine
// printer fonts, the drawing helpers and Print Screen), and the printing of
// a piece or library (prnta_page.cpp: pages, headers, text lines, the
// cross-reference and the index; prnta_walk.cpp: the walk over the icons,
// design windows and icon options; prnta_show.cpp: displays and movies).
//
// One job at a time: all state is the module's. Measures are printer dots;
// prnta_scale_x/y turn screen pixels into dots.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/rect.h"
#include "platform/pgdi.h"
#include "platform/pmem.h"
#include "platform/pprint.h"

using NodeId = uint32_t;

// ---- options (kept while the program runs) --------------------------------
constexpr int32_t PRNTA_OPT_DISPLAY = 1;        // Display Text and Graphics
constexpr int32_t PRNTA_OPT_ICON_OPTIONS = 2;   // Icon Options
constexpr int32_t PRNTA_OPT_DESIGN = 4;         // Design Windows; a library: Ref'd icons only
constexpr int32_t PRNTA_OPT_INDEX = 8;          // Index
constexpr int32_t PRNTA_OPT_CROSS_REF = 0x10;   // cross-reference of user variables
constexpr int32_t PRNTA_OPT_FIRST_FRAME = 0x20; // First Movie Frame Only
constexpr int32_t PRNTA_OPT_SCREEN_IMAGE = 0x40;// Print as Screen Image
constexpr int32_t PRNTA_DISPLAY_CROP = 1;       // else Full Size
constexpr int32_t PRNTA_DISPLAY_THUMBNAILS = 2; // only with Crop
constexpr int32_t PRNTA_LAST_PAGE = 32767;
constexpr int32_t PRNTA_MAX_COPIES = 999;

struct PrntaOptions {
  int32_t bits;
  int32_t display_mode;
  bool selected_only;  // For Selected Icons Only
  NodeId scope;        // the selection scope's map (0: none)
  WindowId scope_window;
  int32_t first_page;
  int32_t last_page;
  int32_t copies;
};
PrntaOptions& prnta_options();
// Back to the options the program starts with.
void prnta_reset_options();
// Copies as read from field 101, clamped to 1..999.
int32_t prnta_clamp_copies(int64_t copies);
// Whether OK of dialog 224 is enabled.
bool prnta_ok_allowed(bool library, bool design, bool display, bool icon_options, bool cross_ref);

// The file being printed (a piece's root or a library's), set by
// prnta_print_file for the dialog and the job.
NodeId prnta_print_root();
// Sets it from any icon of the file: index 1 of a piece, 2 of a library.
void prnta_set_print_root(NodeId icon);
// The title shown for the printed file: the library's name, else the
// current file's title.
void prnta_file_title(char* buffer, int32_t size);
// The selection scope: the map of the front map window with a selection, or
// of a library window with a selection; 0 when none.
NodeId prnta_selection_scope(WindowId* window);

// Runs the Print options dialog (224) for the file of prnta_print_root; 1
// for OK.
int32_t prnta_show_options();
// The Print command: the options dialog, then the job. The dialog's result
// (0 when cancelled).
int32_t prnta_print_file(NodeId icon);

// ---- the default printer and its kept settings --------------------------
// device, driver and port of the default printer (80 characters each, any
// may be null): WIN.INI section "windows" key "device" ("device,driver,port",
// blanks after each comma skipped), else the platform's default
// destination. 0 when there is none.
int32_t prnta_get_default_printer(char* device, char* driver, char* port);
// 1 when a default printer exists and can transfer bitmaps; else alert 36
// with sub-message 1 or 6, and 0.
int32_t prnta_check_printer(char* device, char* driver, char* port);
// Page Setup (dialog 225, paper and orientation of the default printer);
// 1 when confirmed.
int32_t prnta_page_setup();
// WIN.INI changed: the kept settings go when the default printer changed.
void prnta_printer_settings_changed(const char* section);
void prnta_release_printer();
// The kept settings (null while none are kept).
const PprintSettings* prnta_kept_settings();

// ---- the job ---------------------------------------------------------------
// The job on the default printer; for the "PDF file" printer the file is
// asked for first with the Save dialog. 0 when there is no job (cancelled
// by the author: prnta_is_cancelled).
GdiId prnta_begin_job();
// Ends the page and starts the next; the page result (positive on success).
int32_t prnta_new_page(GdiId dc);
void prnta_end_job(GdiId dc, int32_t pages_printed);
void prnta_set_device_scale(GdiId dc, int32_t screen);
int32_t prnta_make_fonts(GdiId dc, int32_t screen_image);
GdiId prnta_printer_font(int32_t index);
void prnta_delete_fonts();
bool prnta_is_cancelled();
void prnta_set_cancelled(bool cancelled);
GdiId prnta_dc();
// The scale: n screen pixels in printer dots, truncated.
int32_t prnta_scale_x(int32_t n);
int32_t prnta_scale_y(int32_t n);
double prnta_scale_factor_x();
double prnta_scale_factor_y();
int32_t prnta_frame_width();
int32_t prnta_shadow_width();
int32_t prnta_shadow_height();
// The presentation window's rectangle at the origin, less the menu bar
// when the piece shows one that does not overlay it.
PRect prnta_presentation_rect();
// Parses a "PrinterFonts" value into face (31 characters at most) and
// points (kept when the value gives none from 1 to 48).
void prnta_parse_font_override(const char* value, char* face, int32_t face_size, int32_t* points);

// The abort dialog (223): made hidden; shown with the main window disabled
// when drawing begins; its texts; closed.
bool prnta_open_abort_dialog();
void prnta_show_abort_dialog();
void prnta_set_abort_text(const char* status, const char* line);
void prnta_close_abort_dialog();
WindowId prnta_abort_dialog();

// Drawing on the printer.
void prnta_draw_frame(GdiId dc, const PRect& rect, int32_t width);
void prnta_draw_shadow_box(GdiId dc, const PRect& rect);
void prnta_draw_rule(GdiId dc, int32_t x1, int32_t y, int32_t x2);
void prnta_draw_block(GdiId dc, MemHandle dib, const PRect* destination, const PRect* source);
// Text at (x, y) (baseline alignment is set for the job) in the font given.
void prnta_draw_text(GdiId dc, int32_t font, int32_t x, int32_t y, const char* text);
int32_t prnta_text_width(GdiId dc, int32_t font, const char* text);
int32_t prnta_font_height(int32_t font);
int32_t prnta_font_ascent(int32_t font);

// Print Screen: the whole screen (screen set, or a presentation that covers
// it) or the front authoring window.
void prnta_print_screen(int32_t screen);

// ---- the printed listing (prnta_page.cpp) ----------------------------------
// The printer fonts: 0-2 margin (regular, bold, italic), 3-4 contents
// (regular, italic), 5-6 options (regular, bold), 7-8 map (regular, italic).
constexpr int32_t PRNTA_FONT_MARGIN = 0;
constexpr int32_t PRNTA_FONT_MARGIN_BOLD = 1;
constexpr int32_t PRNTA_FONT_MARGIN_ITALIC = 2;
constexpr int32_t PRNTA_FONT_CONTENTS = 3;
constexpr int32_t PRNTA_FONT_CONTENTS_ITALIC = 4;
constexpr int32_t PRNTA_FONT_OPTIONS = 5;
constexpr int32_t PRNTA_FONT_OPTIONS_BOLD = 6;
constexpr int32_t PRNTA_FONT_MAP = 7;
constexpr int32_t PRNTA_FONT_MAP_ITALIC = 8;
constexpr int32_t PRNTA_FONT_COUNT = 9;

constexpr int32_t PRNTA_PATH_MAX = 410;
constexpr int32_t PRNTA_INDEX_MAX = 6553;
constexpr int32_t PRNTA_HEADER_CONTENT = 1;
constexpr int32_t PRNTA_HEADER_TITLED = 0;

struct PrntaIndexEntry {
  int16_t kind;  // 0 icon, 1 variable
  int16_t page;
  int16_t depth;
  int32_t id;
};

// The page state of the job.
struct PrntaPage {
  int32_t width, height;  // HORZRES, VERTRES
  int32_t quarter_inch;
  int32_t band;
  int32_t y;
  int32_t counter;  // compared with the page range
  int32_t number;   // printed
  bool printing;
  bool any_printed;  // a page was counted as printed
  bool index_pages;  // every page printed (the index)
  std::string path;
  bool heading_pending;
  NodeId heading_icon;
  std::vector<PrntaIndexEntry> index;
  std::string date;
  std::string program_line;
  std::string file_title;
};
PrntaPage& prnta_page();
// Page metrics from the printer (after the fonts are made).
void prnta_compute_page_metrics(GdiId dc);
// Resets the counters for a copy.
void prnta_reset_copy();
// Ensures room for a block of the height; else lays out a new page.
void prnta_need_space(int32_t height, int32_t header_kind, const char* header_text, const char* status_text);
// Appends a title to the path; cuts it back.
void prnta_push_path(const char* title);
void prnta_cut_path(size_t length, bool added);
// Drawing made for the screen (maps, displays) on the page: the logical
// rectangle's screen pixels cover the device rectangle's dots, fonts scale
// with them, and text is placed by its top as on a screen's device context;
// the end gives the page back its dots and baseline-placed text.
void prnta_screen_units(GdiId dc, const PRect& device, const PRect& logical);
void prnta_end_screen_units(GdiId dc);
// Maps map-window pixels onto the printer from (x, y): 100 of them cover
// 100 scaled pixels (prnta_end_screen_units ends it).
void prnta_map_units(GdiId dc, int32_t x, int32_t y);
// The pending heading of the icon.
void prnta_print_heading();
void prnta_print_text(const char* text, int32_t font, int32_t indent, const char* header_text);
// Adds an index entry (false when full or out of memory).
bool prnta_add_index_entry(int16_t kind, int32_t id, int16_t depth);
void prnta_print_variables();
void prnta_print_index();
// The icon picture height (glyph area) in screen pixels.
constexpr int32_t PRNTA_ICON_HEIGHT = 46;

// Text lines of the property dialogs: one line in the Options font (regular
// or bold), indent dots right of the left margin; a null text is empty.
void prnta_print_line(const char* text, int32_t indent);
void prnta_print_bold_line(const char* text, int32_t indent);

// ---- the walk (prnta_walk.cpp) ------------------------------------------
// The job of the options set: every copy of the file, its cross-reference
// and index, within the page range.
void prnta_run_job();
void prnta_print_subtree(NodeId map);
bool prnta_is_included(NodeId icon);
void prnta_print_design_window(NodeId map);
void prnta_print_icon_options(NodeId icon);
// The icon's display (prnta_show.cpp), cropped into the page's width with
// the reduction noted (and a thumbnail of the presentation window), or at
// its place in the presentation window; the frames of its movie.
void prnta_print_display_cropped(NodeId icon);
void prnta_print_display_full(NodeId icon);
void prnta_print_movie(NodeId icon);
// Draws a display's graphics (source: the list's rectangle) onto the
// destination, clipped: directly, or through a screen bitmap in 16 colours
// when printing as screen image.
void prnta_draw_display(GdiId dc, NodeId icon, MemHandle list, int32_t file, const PRect& clip,
                        const PRect& destination, const Rect& source);
