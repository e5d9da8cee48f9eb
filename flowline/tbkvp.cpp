#include "flowline/tbkvp.h"

#include "flowline/tbbits.h"

void tbkvp_request_toolbar_update() {}

namespace {
int32_t g_tbkvp_notice = 0;
}  // namespace

void tbkvp_notify(int32_t notice) { g_tbkvp_notice = notice; }

int32_t tbkvp_last_notice() { return g_tbkvp_notice; }

int32_t tbkvp_pie_object_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  if (message == DM_DRAW) return objrect_rect_proc(object, message, block);
  return objrect_shape_message(object, message, block, OBJRECT_HIT_PIE);
}

void tbkvp_prepare_bitmap_object(ToolboxBitmapObject* object) { tbbits_setup_drawing(object); }
