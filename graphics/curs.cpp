// Cursors: no cursor handles are made yet.
#include "graphics/curs.h"

void curs_load_file_cursors(int32_t) {}
