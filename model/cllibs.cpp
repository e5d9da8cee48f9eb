// The library file table: no library is in use and no library window
// exists yet.
#include "model/cllibs.h"

WindowId cllibs_get_library_by_world(int32_t) { return 0; }

int32_t cllibs_find_library_by_world(int32_t) { return 0; }

void cllibs_get_library_name(int32_t, char* buffer, int32_t size) {
  if (buffer && size > 0) buffer[0] = 0;
}
