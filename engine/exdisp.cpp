// The Display icon at run time; see exdisp.h.
#include "engine/exdisp.h"

#include "engine/extrace.h"

int32_t exdisp_show_display(NodeId icon, int32_t flags) {
  extrace_event("display icon %08X flags %d", icon, flags);
  return 0;
}

void exdisp_show_at(NodeId, int32_t, const Point*) {}

int32_t exdisp_get_layer(NodeId, uint16_t) { return 0; }

bool exdisp_get_stored_position(NodeId, Point*) { return false; }

int32_t exdisp_object_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  return dispobj_plain_proc(object, message, block);
}
