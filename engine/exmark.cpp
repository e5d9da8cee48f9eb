// Marks after match; see exmark.h.
#include "engine/exmark.h"

#include "engine/extrace.h"

void exmark_show(NodeId interaction) { extrace_event("show marks icon %08X", interaction); }

void exmark_erase(NodeId interaction) { extrace_event("erase marks icon %08X", interaction); }

void exmark_refresh(NodeId response, const Rect*) { extrace_event("refresh mark icon %08X", response); }
