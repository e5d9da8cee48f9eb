// Map windows: no map window exists yet.
#include "flowline/map2.h"

void map2_redraw_interaction(NodeId) {}
