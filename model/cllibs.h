// The program-wide library file table: every library that an open file
// links to, numbered by its place in the table.
//
// Only the questions the icon tree and titles ask are here so far: which
// library (and which library window) belongs to a given world, and a
// library's display name. Until the table exists no world belongs to a
// library.
#pragma once

#include <cstdint>

#include "platform/pmsg.h"

// The library window of the library whose open file is world w; 0 when none.
WindowId cllibs_get_library_by_world(int32_t world);
// The number of the library whose open file is world w; 0 when none.
int32_t cllibs_find_library_by_world(int32_t world);
// The display name of library n (truncated, always terminated); the empty
// text for a number not in use.
void cllibs_get_library_name(int32_t n, char* buffer, int32_t size);
