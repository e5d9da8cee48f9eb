#include "flowline/image.h"

namespace {
NodeId g_edited = 0;
}  // namespace

NodeId image_get_edited_icon() { return g_edited; }

void image_set_edited_icon(NodeId icon) { g_edited = icon; }

int32_t image_close_display() { return 1; }

int32_t image_open_display(NodeId /*icon*/) { return 0; }

namespace {
bool g_modified = false;
}  // namespace

void image_mark_modified() { g_modified = true; }

int32_t image_is_modified() { return g_modified ? 1 : 0; }

void image_clear_modified() { g_modified = false; }
