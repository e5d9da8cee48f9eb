// The Movie icon at run time; see exmovie.h.
#include "media/exmovie.h"

#include "engine/extrace.h"

void exmovie_enter(NodeId icon) { exmovie_show_movie(icon); }

int32_t exmovie_show_movie(NodeId icon) {
  extrace_event("movie shown %08X", icon);
  return EXMOVIE_NO_DATA;
}
