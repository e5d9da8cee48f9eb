#include "flowline/tbkvp.h"

#include "flowline/tbbits.h"

void tbkvp_request_toolbar_update() {}

int32_t tbkvp_pie_object_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  if (message == DM_DRAW) return objrect_rect_proc(object, message, block);
  return objrect_shape_message(object, message, block, OBJRECT_HIT_PIE);
}

void tbkvp_prepare_bitmap_object(ToolboxBitmapObject* object) { tbbits_setup_drawing(object); }
