// The toolbox's request to update its palettes. Until the palettes exist
// there is nothing to update: the requests are only counted.
#include "flowline/tbwind.h"

namespace {
int32_t g_tbwind_palette_requests = 0;
}  // namespace

void tbwind_request_palette_update() { ++g_tbwind_palette_requests; }

int32_t tbwind_palette_update_requests() { return g_tbwind_palette_requests; }
