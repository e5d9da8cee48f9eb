// Button styles: no button data to upgrade yet.
#include "graphics/button.h"

ErrorCode button_run_upgrades(int32_t) { return 0; }
