// Stored styled-text blocks: the conversion is refused and no reference is
// found until their layout is read here.
#include "editors/edpack.h"

ErrorCode edpack_swap_block(uint8_t*, int32_t, int32_t) { return ERR_OLD_FORMAT_UNCONVERTIBLE; }

int32_t edpack_walk_refs(int32_t, void*, uint8_t*, int32_t, EdpackRefFn, void*) { return 0; }
