// The Find/Change dialog's answers to the menus.
//
// The dialog and its search are not built yet: no search is ever under
// way, so none can be continued unless a test says so.
#pragma once

#include <cstdint>

#include "platform/pmsg.h"

// A piece is open and the flowline in view (the map of the map or library
// window in front, else the current piece's root) holds an icon.
int32_t dlgfind_can_find();
// A previous search can be continued.
int32_t dlgfind_can_find_again();
void dlgfind_set_can_find_again(int32_t flag);

// Find Again: the last search goes on from the window given. Until the
// search is built nothing is searched: the window is kept for tests (0
// before any).
void dlgfind_find_again(WindowId from);
WindowId dlgfind_last_find_again();
