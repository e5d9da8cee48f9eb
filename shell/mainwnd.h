// The main window's answers to other instances: whether a file named by a
// path is open in this instance. The main window registers the answer with
// the instance walk (pinstance) when it is made and removes it when it goes.
//
// Until worlds exist no piece, records file or library is ever open here, so
// every path that can be made into a spec answers "not open".
#pragma once

#include <cstdint>

#include "platform/pmsg.h"

// 1 when the file is open for writing here (the current piece, its records
// file or an open library), 0 when open read-only, 2 when not open; 0 also
// for a path that cannot be made into a spec.
int32_t main_file_open_query(const char* path);

// The main window, 0 while there is none. Until the program entry makes
// the main window, whoever makes a window to stand for it says so here.
WindowId main_get_window();
void main_set_window(WindowId window);
