// The response areas of the current interaction, shown to the author while
// a run is paused.
//
// Drawing the areas comes with the interaction module; until then the
// module keeps only the mode and argument it was last given, so that what
// is saved around a dialog is restored after it.
#pragma once

#include <cstdint>

// Shows (mode not 0) or hides (mode 0) the response areas.
void exanswer_show_response_areas(int32_t mode, int32_t argument);
// The current mode and argument.
void exanswer_get_response_areas(int32_t* mode, int32_t* argument);
// Disarms and drops every perpetual response whose interaction lies within
// the icon being left. The perpetual set comes with the response handlers;
// until then the call is reported to the trace ("responses leave icon I").
void exanswer_leave_scope(uint32_t icon);
