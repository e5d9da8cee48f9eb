// The Movie icon at run time.
//
// Movies are not played yet: entering a Movie icon is reported to the
// trace ("movie icon I") and the kernel does not wait.
#pragma once

#include <cstdint>

using NodeId = uint32_t;

// The Movie icon's executor on the kernel's message 0.
void exmovie_enter(NodeId icon);
// Shows a Movie icon's movie again (its display was remade after a library
// edit); reported to the trace ("movie shown I") until movies play.
void exmovie_show_movie(NodeId icon);
