// Mouse clicks and drags; see exclick.h.
#include "engine/exclick.h"

#include "engine/extrace.h"

int32_t exclick_is_idle() { return 1; }

void exclick_mouse_down(int32_t x, int32_t y, int32_t double_click) {
  extrace_event("click down %d %d double %d", x, y, double_click);
}

void exclick_mouse_move(int32_t x, int32_t y) { extrace_event("click move %d %d", x, y); }

void exclick_mouse_up(int32_t x, int32_t y) { extrace_event("click up %d %d", x, y); }

void exclick_other_button(uint32_t message, int32_t x, int32_t y) {
  extrace_event("click other %u %d %d", message, x, y);
}
