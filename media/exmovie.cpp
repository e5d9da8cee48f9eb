// The Movie icon at run time; see exmovie.h.
#include "media/exmovie.h"

#include "engine/extrace.h"

void exmovie_enter(NodeId icon) { extrace_event("movie icon %08X", icon); }

void exmovie_show_movie(NodeId icon) { extrace_event("movie shown %08X", icon); }
