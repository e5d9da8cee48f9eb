// The bitmap cache. Invariant: its byte total is the sum of what it holds,
// which is nothing yet.
#include "graphics/cache.h"

int32_t cache_get_bytes() { return 0; }

int32_t cache_trim(int32_t) { return 0; }
