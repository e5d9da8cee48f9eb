// Navigation between pages; see exhylk.h.
#include "engine/exhylk.h"

#include "engine/extrace.h"

void exhylk_page_entered(NodeId page, int32_t mode) { extrace_event("page entered icon %08X mode %d", page, mode); }
