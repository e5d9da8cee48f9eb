// Converting an older file: the front end. A piece, library or model of an
// older format is not opened in place: the author names a converted copy
// in the save-file dialog (template 1005), which refuses the old file
// itself and warns when the destination's volume is short of room; the new
// world file is created there and the converter fills it. A file that is
// not of version 2 comes back with 5009 and goes to the version-3.0 job
// (interchange/qz3) with the same request.
//
// Invariant: a conversion that fails or is cancelled after the destination
// was created leaves no file under the chosen name; the old file is only
// ever read.
#pragma once

#include <cstdint>

#include "core/errcode.h"
#include "core/record.h"

class SpecRoot;
using NodeId = uint32_t;

// File types of a conversion request and the modes they give.
constexpr int32_t XV_TYPE_PIECE = 5;
constexpr int32_t XV_TYPE_LIBRARY = 6;
constexpr int32_t XV_TYPE_MODEL = 8;
constexpr int32_t XV_MODE_PIECE = 0;
constexpr int32_t XV_MODE_LIBRARY = 1;
constexpr int32_t XV_MODE_MODEL = 2;

// Progress texts: string 1312 + index.
constexpr int32_t XV_TEXT_TITLE = 0;
constexpr int32_t XV_TEXT_STRUCTURE = 4;
constexpr int32_t XV_TEXT_ICON = 5;
constexpr int32_t XV_TEXT_LIBRARIES = 9;
constexpr int32_t XV_TEXT_CONNECTIONS = 11;
constexpr int32_t XV_TEXT_COPYING = 13;

struct XvRequest {
  SpecRoot* spec = nullptr;         // the old file (the caller's)
  SpecRoot* destination = nullptr;  // the converted file once chosen (the caller frees it)
  int32_t world = 0;                // the world the new file opens in
  int32_t file_type = XV_TYPE_PIECE;
  int32_t result = 0;
};

// The mode of a file type: 0 piece, 1 library (6), 2 model (8).
int32_t xv_mode_of(int32_t file_type);

// Converts a version-2 file: 0 with the new world open and saved; 5009
// when the file is not of version 2 (nothing shown; the caller runs
// qz3_convert_file); -1 after an opening error that was reported; 100
// cancelled; or an error code. *failed is 1 for a result other than 0,
// -1 and the cancels.
ErrorCode xv_convert_file(XvRequest* request, const char* name, int32_t file_type, int32_t* failed);

// The destination dialog alone, repeated until a name is accepted: the old
// file itself is refused with alert 15 message 5; an existing destination
// is deleted, and when that worked (or there was none) a volume with less
// than a quarter of the old file's size free beyond that size asks with
// alert 49 (Cancel asks again). 0 with the chosen file's spec (the caller
// frees it), or 100 cancelled.
ErrorCode xv_ask_destination(SpecRoot* old, const char* proposed, int32_t mode, SpecRoot** chosen);
// The destination dialog, repeated until a name is accepted, then the new
// world file created in request->world: 0 with request->destination set,
// 100 cancelled (request->world becomes 0), or the creation's error.
ErrorCode xv_choose_destination(XvRequest* request, const char* proposed, int32_t mode);
// Deletes the destination of a conversion that failed or was cancelled,
// closing its world first, and forgets it.
void xv_discard_destination(XvRequest* request);

// The name check over a names field group (variables when variables is
// 1, user functions when 0): a name that is no single identifier, is a
// keyword, or names a system variable (function) is renamed "_" + name
// (40 characters kept, spaces made "_", "_" put in front again while
// another entry has the name). The first rename of a conversion asks with
// alert 99. 0, 8 out of memory, or 100 cancelled. *renamed counts.
ErrorCode xv_check_names(RecordKey names, int32_t variables, int32_t* renamed = nullptr);
// After a conversion: each user function whose library declares it keeps
// no copy of what the declaration supplies: its resource name, its type
// letters, and its description when it equals the declaration's. 0 or a
// store error.
ErrorCode xv_reconcile_functions(int32_t world);
// Alert 52 when the converted file lies on a removable drive.
void xv_warn_removable(SpecRoot* spec);
// A new conversion: the next rename shows alert 99 again.
void xv_reset_names_alert();

// The progress dialog with string 1312 + index as its title or status.
void xv_progress_open(int32_t text_index, int32_t low, int32_t high);
void xv_progress_status(int32_t text_index);

// Asks the Load Function feature to declare an unknown user function of a
// recompiled expression in the icon's file: 1 when it did.
int32_t xv_load_function(NodeId icon, const char* function_name);
