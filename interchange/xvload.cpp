/*
 * Answers 0 to every request, without looking at either argument.
 */
#include "interchange/xvload.h"

int32_t xv_load_function(NodeId, const char*) { return 0; }
