// The library file table: no library window exists yet.
#include "model/cllibs.h"

WindowId cllibs_get_library_by_world(int32_t) { return 0; }
