// External movies.
#include "media/xmovie.h"

ErrorCode xmovie_swap_settings(NodeId, const uint8_t*, uint32_t) { return ERR_OLD_FORMAT_UNCONVERTIBLE; }

bool xmovie_is_external(NodeId) { return false; }
int32_t xmovie_preload(NodeId) { return 0; }
int32_t xmovie_unload(int32_t) { return 0; }
