// The standard file dialogs: choosing a file to open.
//
// The dialog runs through the dialog layer; the file name the person types
// or picks is the text of its file-name edit (control STDFIL_NAME_EDIT),
// which the modal answers supply. Buttons a template adds beside OK and
// Cancel (such as an Info... button) go to the request's hook with the
// dialog, so that it can look at the typed name while the dialog stays
// open.
#pragma once

#include <cstdint>

#include "platform/pwin.h"

class SpecRoot;

constexpr int32_t STDFIL_NAME_EDIT = 1152;

// Called for a button of the template other than OK and Cancel.
using StdfilHook = void (*)(WindowId dialog, int32_t control, void* data);

struct StdfilRequest {
  int32_t dialog;       // the dialog template
  StdfilHook hook;      // may be null
  void* hook_data;
  SpecRoot* spec;       // out: the chosen file, owned by the caller (fspglue_free_spec)
};

// The open-file dialog: 1 when a file was chosen and request->spec made
// from its name; 0 when cancelled or the name makes no spec.
int32_t stdfil_get_open_file(StdfilRequest* request);
// The file name typed in the dialog (empty when none).
void stdfil_get_typed_file_name(WindowId dialog, char* buffer, int32_t size);
