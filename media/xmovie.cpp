// External movies.
#include "media/xmovie.h"

ErrorCode xmovie_swap_settings(NodeId, const uint8_t*, uint32_t) { return ERR_OLD_FORMAT_UNCONVERTIBLE; }
