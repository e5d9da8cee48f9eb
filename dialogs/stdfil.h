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

// The open-file dialog: 1 when a file was chosen and the request's name
// record made from its name; 0 when cancelled or the name is not a file
// name.
int32_t stdfil_get_open_file(StdfilRequest* request);
// The file name typed in the dialog (empty when none).
void stdfil_get_typed_file_name(WindowId dialog, char* buffer, int32_t size);
struct StdfilSaveRequest {
  int32_t kind;          // 6 save piece as, 23 save and compact piece, 7 / 24 the same for a library
  int32_t file_type;     // 8 piece, 9 library
  int32_t flags;         // 1 piece, 3 library
  const char* name;      // offered name, or null
  SpecRoot** chosen;     // gets a new spec of the chosen file (the caller frees it)
};

constexpr int32_t STDFIL_SAVE_PIECE = 6;
constexpr int32_t STDFIL_SAVE_COMPACT_PIECE = 23;
constexpr int32_t STDFIL_SAVE_LIBRARY = 7;
constexpr int32_t STDFIL_SAVE_COMPACT_LIBRARY = 24;

// 0 when cancelled; else 1 with the chosen file's name record and its path in name
// (261 bytes).
int32_t stdfil_get_save_file(StdfilSaveRequest* request, char* name);
// The name the next dialog holds when answered (a full path); null clears.
void stdfil_type_name(const char* path);
