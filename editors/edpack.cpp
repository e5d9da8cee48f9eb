// Stored styled-text blocks: the conversion is refused until their layout
// is read here.
#include "editors/edpack.h"

ErrorCode edpack_swap_block(uint8_t*, int32_t, int32_t) { return ERR_OLD_FORMAT_UNCONVERTIBLE; }
