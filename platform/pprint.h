// The printer device: a printer device context is a memory device context
// whose bitmap is one page at the printer's resolution. Drawing goes there
// through the ordinary drawing layer; each finished page is handed to the
// destination's back end:
//   driver "CUPS": a CUPS destination (port and device name it); the pages
//     become one PDF document in memory that goes to CUPS ("lp -d DEST
//     FILE", no shell) when the document ends, so an aborted job leaves
//     nothing sent;
//   driver "PDF" or "PS": print to file, the port being the file's path
//     (Windows form); the file is written when the document ends. The port
//     PPRINT_FILE_PORT stands for a file the caller asks for at the job.
// The default destination is CUPS's default destination ("lpstat -d", its
// answer hostile: a name that is not plainly one is taken as none); when
// CUPS has none, the "PDF file" printer (driver "PDF", port
// PPRINT_FILE_PORT).
//
// Tests install a recording printer (pprint_set_recorder): it answers the
// default destination and its capabilities, keeps every job event and the
// operations the caller notes for each page, and lets the test inject the
// results of page ends, page starts and device creation. No CUPS server is
// needed.
//
// The printer answers no escape (pprint_query_escape): frames are drawn with
// pens and the scaling factor is 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pgdi.h"

// Results of pprint_end_page and pprint_start_page, with their Windows
// values; a positive value is success.
constexpr int32_t PPRINT_SP_ERROR = -1;
constexpr int32_t PPRINT_SP_APPABORT = -2;
constexpr int32_t PPRINT_SP_USERABORT = -3;
constexpr int32_t PPRINT_SP_OUTOFDISK = -4;
constexpr int32_t PPRINT_SP_OUTOFMEMORY = -5;

// Paper sizes and orientations of the device settings.
constexpr int32_t PPRINT_PAPER_LETTER = 1;
constexpr int32_t PPRINT_PAPER_LEGAL = 5;
constexpr int32_t PPRINT_PAPER_A4 = 9;
constexpr int32_t PPRINT_PORTRAIT = 1;
constexpr int32_t PPRINT_LANDSCAPE = 2;

// The device settings of a destination (what Page Setup changes): the
// destination's name, paper and orientation, and the resolution in dots
// per inch.
struct PprintSettings {
  char device[80];
  int32_t paper;
  int32_t orientation;
  int32_t dpi;
};

// What a printer device context or information context answers: the page
// size in dots (HORZRES, VERTRES), dots per inch (LOGPIXELSX/Y) and whether
// it can transfer bitmaps (RC_BITBLT).
struct PprintCaps {
  int32_t horzres;
  int32_t vertres;
  int32_t logpixelsx;
  int32_t logpixelsy;
  bool bitblt;
};

// The printer that prints to a PDF file named at each job.
constexpr const char* PPRINT_FILE_DEVICE = "PDF file";
constexpr const char* PPRINT_FILE_PORT = "FILE:";

// The default destination: its name, the driver ("CUPS") and the port (the
// name again), else the "PDF file" printer. False only when a recording
// printer says there is none.
bool pprint_default_destination(std::string* device, std::string* driver, std::string* port);
// The destination's own settings (its default paper, portrait, 300 dots per
// inch); false when the destination cannot be reached.
bool pprint_destination_settings(const char* driver, const char* device, const char* port, PprintSettings* out);
// The page metrics under the settings (settings' device empty: the
// destination's own). False when the destination cannot be reached: the
// information context of Windows.
bool pprint_query(const char* driver, const char* device, const char* port, const PprintSettings* settings,
                  PprintCaps* out);
// The page size in tenths of a millimetre of a paper (A4 for an unknown
// one), before the orientation.
void pprint_paper_size(int32_t paper, int32_t* width, int32_t* height);

// A printer device context for the destination with the settings (null:
// its own), holding a white page; 0 when it cannot be made.
GdiId pprint_create_dc(const char* driver, const char* device, const char* port, const PprintSettings* settings);
bool pprint_is_printer_dc(GdiId dc);
bool pprint_get_caps(GdiId dc, PprintCaps* out);
// Whether the escape is supported (QUERYESCSUPPORT): none is here.
bool pprint_query_escape(GdiId dc, int32_t escape);
// Asked while a page is sent: false stops the job (the page end answers
// PPRINT_SP_APPABORT).
using PprintAbortProc = bool (*)(GdiId dc);
void pprint_set_abort_proc(GdiId dc, PprintAbortProc proc);
// The document: 1 (a job number) or 0 on failure.
int32_t pprint_start_doc(GdiId dc, const char* name);
// A new white page; positive, or a PPRINT_SP_* result.
int32_t pprint_start_page(GdiId dc);
// Hands the page drawn to the back end; positive, or a PPRINT_SP_* result.
int32_t pprint_end_page(GdiId dc);
// Sends the document (positive), or a PPRINT_SP_* result when it could not
// be sent; the document is gone either way.
int32_t pprint_end_doc(GdiId dc);
// Drops the document: nothing of it is sent.
void pprint_abort_doc(GdiId dc);
// Deletes the device context (an open document is aborted first).
void pprint_delete_dc(GdiId dc);

// A note of what the caller drew on the current page ("text 20 40 Page 1"),
// kept by a recording printer and ignored otherwise.
void pprint_note(GdiId dc, const std::string& operation);
bool pprint_recording(GdiId dc);

// ---- the recording printer (tests and benchmarks) ---------------------------
struct PprintRecordedPage {
  std::vector<std::string> operations;
};
struct PprintRecorder {
  // What the recorder answers as the default destination and its metrics.
  bool has_destination = true;
  std::string device = "Recorder";
  bool bitblt = true;
  int32_t paper = PPRINT_PAPER_LETTER;
  int32_t orientation = PPRINT_PORTRAIT;
  int32_t dpi = 96;
  // Injected failures: pprint_create_dc answers 0; the n-th page end
  // (counted from 1 over the recorder's life) answers the result given.
  bool fail_create = false;
  std::vector<std::pair<int32_t, int32_t>> page_end_results;
  // With a path, the pages go on to a PDF file there as well (host path).
  std::string pdf_path;
  // What happened: "start_doc NAME", "start_page", "end_page", "end_doc",
  // "abort_doc", "delete_dc"; the pages sent, each with its operations.
  std::vector<std::string> events;
  std::vector<PprintRecordedPage> pages;
  int32_t page_ends = 0;
};
// Installs the recorder (null: the real destinations again).
void pprint_set_recorder(PprintRecorder* recorder);
PprintRecorder* pprint_get_recorder();
