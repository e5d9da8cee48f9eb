#include "flowline/image.h"

NodeId image_get_edited_icon() { return 0; }

int32_t image_close_display() { return 1; }

int32_t image_open_display(NodeId /*icon*/) { return 0; }
