// The Cursors dialog (168): the cursors a piece can use (the standard ones
// and the file's custom cursors) with a preview and their uses; custom
// cursors are added from ".cur" files, replaced or deleted there, and the
// chosen cursor is returned. Cancel leaves the file's cursors as they were
// when the dialog opened, also where the file had no cursors then.
#pragma once

#include <cstdint>

#include "dialogs/dlg.h"
#include "graphics/curs.h"

constexpr int32_t DLGCURS_DIALOG = 168;
constexpr int32_t DLGCURS_MODE_CHOOSE = 0;   // the arrow is listed
constexpr int32_t DLGCURS_MODE_LIBRARY = 1;  // the arrow is not
constexpr int32_t DLGCURS_LIST = 3;
constexpr int32_t DLGCURS_ADD = 4;
constexpr int32_t DLGCURS_EDIT = 5;
constexpr int32_t DLGCURS_DELETE = 6;
constexpr int32_t DLGCURS_LINE_HEIGHT = 42;

// Runs the dialog modally for the file with the current cursor; true with
// the chosen cursor in *chosen when it ended with OK.
bool dlgcurs_choose_cursor(int32_t file, const CursorRef& current, int32_t mode, CursorRef* chosen);
// The dialog's handler (in the framework's table of handlers).
int32_t dlgcurs_handler(int32_t message, DialogMessage* block);
