// Cursors: no cursor handles are made yet.
#include "graphics/curs.h"

void curs_load_file_cursors(int32_t) {}

int32_t curs_copy_to_file(int32_t cursor, int32_t, int32_t) { return cursor; }
