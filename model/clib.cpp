// Library links of icons: until link tables exist, no world has one.
#include "model/clib.h"

int32_t clib_load_world_links(int32_t) { return 0; }

void clib_release_world(int32_t) {}
