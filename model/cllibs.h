// The program-wide library file table: every library that an open file
// links to, numbered by its place in the table.
//
// Only the question the icon tree asks is here so far: which library
// window shows the library whose open file is a given world. Until library
// windows exist there is none.
#pragma once

#include <cstdint>

#include "platform/pmsg.h"

// The library window of the library whose open file is world w; 0 when none.
WindowId cllibs_get_library_by_world(int32_t world);
