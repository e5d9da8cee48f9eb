// Display-list utilities: no list is read yet, so none refers to records.
#include "graphics/pigutl.h"

int32_t pigutl_delete_records(MemHandle, int32_t) { return 0; }
