// Judging of input events; see exjudge.h.
#include "engine/exjudge.h"

void exjudge_set_saved_event(NodeId, const ResponseEvent*) {}
