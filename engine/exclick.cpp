// Mouse clicks and drags; see exclick.h.
#include "engine/exclick.h"

int32_t exclick_is_idle() { return 1; }
