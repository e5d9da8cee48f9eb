// Map windows: the windows that show and edit a flowline.
//
// Only the redraw a title change asks for is here so far. Map windows do
// not exist yet, so there is nothing to redraw.
#pragma once

#include <cstdint>

using NodeId = uint32_t;

// Redraws the map that shows a text-entry response's Interaction after the
// response's match flag changed.
void map2_redraw_interaction(NodeId icon);
