// Packaging: the Package command (112) and its framework dialogs, 148
// ("Package") for the current piece and 182 and 183 ("Package Library")
// for one library.
//
// Dialog 148 edits the piece's root icon: item 3 is the runtime choice
// (NODE_ATTR_PACKAGE_TARGET of the root: 0 without a runtime, 1 for Windows
// 3.1, 2 for Windows 95 and NT; its entries come from the hidden item 1003); items 8
// ("Resolve Broken Links At Runtime"), 10 ("Package All Libraries
// Internally") and 11 ("Use Default Names When Packaging") are kept by the
// dialog and handed to the writer. On OK the piece is saved and written as
// a packaged file beside the piece by the compaction writer in its
// packaging mode: without a runtime "<name>.kpr"; for choices 1 and 2 (kept
// as given) the executable package "<name>", the runtime program "kvrun"
// found beside this program followed by the packaged store (piece/pkgexe.h).
// Without a runtime program nothing is written and an alert says so.
//
// Dialogs 182 and 183 edit library packaging settings: the library entry
// and flags, bit 0 packaged inside the piece (182 only), bit 1 referenced
// icons only, bit 3 use the default name. Unless item 10 packages every
// library inside, OK in dialog 148 runs dialog 182 for each open library
// the piece links to, before anything is saved: bit 0 starts from the
// library's table entry (CLLIBS_PACKAGE, which the choice then sets, so
// the writer pulls the library's icons in), bit 3 from item 11, bit 1 as
// last chosen for that library. A library of its own package is written
// as "<library>.kpr" beside the piece's package with bit 3, else to the
// file named in the "Package Library As" file dialog; with bit 1 it keeps
// only the library icons that open files link to. Cancel in any of these
// questions packages nothing.
#pragma once

#include <cstdint>
#include <string>

#include "core/nodeattr.h"
#include "dialogs/dlg.h"

constexpr int32_t DLGPACK_PIECE_DIALOG = 148;
constexpr int32_t DLGPACK_LIBRARY_DIALOG = 182;
constexpr int32_t DLGPACK_LIBRARY_SEPARATE_DIALOG = 183;
constexpr int16_t DLGPACK_INTERNAL = 0x0001;
constexpr int16_t DLGPACK_REFERENCED_ONLY = 0x0002;
constexpr int16_t DLGPACK_DEFAULT_NAME = 0x0008;

// The settings of dialog 148 as the writer gets them.
struct DlgpackPieceSettings {
  int32_t runtime;          // 0, 1 or 2
  bool resolve_at_runtime;  // item 8
  bool all_libraries;       // item 10
  bool default_names;       // item 11
};

// The dialog data of 182 and 183.
struct DlgpackLibrarySettings {
  uint16_t library;
  uint16_t flags;
};

// The Package command for a file: only the current piece (file 1) is
// packaged; for another file nothing happens.
void dlgpack_package(int32_t file);
int32_t dlgpack_piece_handler(int32_t message, DialogMessage* block);
int32_t dlgpack_library_handler(int32_t message, DialogMessage* block);
// The word with the bits set (flag nonzero) or cleared.
uint16_t dlgpack_set_bits(int32_t flag, uint16_t word, uint16_t bits);
// Runs dialog 182 or 183 for the settings; on OK (1) they are updated.
// The dialog's result.
int32_t dlgpack_run_library(int32_t dialog_id, DlgpackLibrarySettings* settings);
// Installs the three handlers.
void dlgpack_register();

// The settings the last packaging was written with, and its error (tests).
const DlgpackPieceSettings& dlgpack_last_settings();
int32_t dlgpack_last_error();
// Where the runtime program is looked for: beside this program, or, for
// tests, a finder that names it ("" none); null restores the first.
using DlgpackRuntimeFinder = std::string (*)();
void dlgpack_set_runtime_finder(DlgpackRuntimeFinder finder);
