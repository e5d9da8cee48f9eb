// The Movie icon at run time.
//
// Movies are not played yet: entering a Movie icon is reported to the
// trace ("movie icon I") and the kernel does not wait.
#pragma once

#include <cstdint>

using NodeId = uint32_t;

// The Movie icon's executor on the kernel's message 0.
void exmovie_enter(NodeId icon);
