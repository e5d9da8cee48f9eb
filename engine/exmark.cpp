// Marks after match; see exmark.h.
#include "engine/exmark.h"

#include "engine/extrace.h"

void exmark_erase(NodeId interaction) { extrace_event("erase marks icon %08X", interaction); }
