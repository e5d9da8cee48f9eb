// Text styles: no file keeps a style table yet.
#include "graphics/txtstyle.h"

ErrorCode txtstyle_create_table(int32_t) { return 0; }

ErrorCode txtstyle_load_table(int32_t) { return 0; }

ErrorCode txtstyle_save_table(int32_t) { return 0; }

void txtstyle_free_table(int32_t) {}
