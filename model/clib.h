// Library links of icons: each open file's table of links from its icons to
// icons of libraries (header slots 5 and 6), resolved when libraries open.
//
// Only the world lifecycle calls are here so far: a world asks its links to
// be prepared when it opens and released when it closes. Until the link
// table exists no world has links, so both do nothing.
#pragma once

#include <cstdint>

// 1 when the world's link table and name pool were loaded (none yet: 0).
int32_t clib_load_world_links(int32_t world);
// Gives back the world's uses of libraries and releases its table records.
void clib_release_world(int32_t world);
