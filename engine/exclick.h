// Mouse clicks and drags on the presentation: the tracking state of a
// press that is being followed (an object dragged by the learner or the
// author, a button held down).
//
// Presses are not followed yet, so no drag is ever in progress.
#pragma once

#include <cstdint>

// 1 when no press is being followed (tracking state 0).
int32_t exclick_is_idle();
