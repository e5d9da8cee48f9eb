// The standard file dialogs.
//
// Opening: the dialog runs through the dialog layer; the file name the
// person types or picks is the text of its file-name edit (control
// STDFIL_NAME_EDIT), which the modal answers supply. Buttons a template adds
// beside OK and Cancel (such as an Info... button) go to the request's hook
// with the dialog, so that it can look at the typed name while the dialog
// stays open.
//
// Saving: asked as a question through the modal layer; its answer 1 (OK)
// takes the file name the dialog holds, any other answer cancels. Until the
// dialog is drawn, the name it holds is the one offered, or the one a test
// typed in (stdfil_type_name).
#pragma once

#include <cstdint>

#include "piece/hooks.h"  // StdfilRequest, StdfilSaveRequest, STDFIL_SAVE_...
#include "platform/pwin.h"

class SpecRoot;

constexpr int32_t STDFIL_NAME_EDIT = 1152;

// The request records StdfilRequest and StdfilSaveRequest are in
// piece/hooks.h.

// The open-file dialog: 1 when a file was chosen and the request's name
// record made from its name; 0 when cancelled or the name is not a file
// name.
int32_t stdfil_get_open_file(StdfilRequest* request);
// The file name typed in the dialog (empty when none).
void stdfil_get_typed_file_name(WindowId dialog, char* buffer, int32_t size);
// 0 when cancelled; else 1 with the chosen file's name record and its path in name
// (261 bytes).
int32_t stdfil_get_save_file(StdfilSaveRequest* request, char* name);
// The name the next dialog holds when answered (a full path); null clears.
void stdfil_type_name(const char* path);
