#include "flowline/image.h"

namespace {
NodeId g_edited = 0;
}  // namespace

NodeId image_get_edited_icon() { return g_edited; }

void image_set_edited_icon(NodeId icon) { g_edited = icon; }

int32_t image_close_display() { return 1; }

int32_t image_open_display(NodeId /*icon*/) { return 0; }
