#include "flowline/objrect.h"

int32_t objrect_rect_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  return dispobj_plain_proc(object, message, block);
}

int32_t objrect_oval_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  return dispobj_plain_proc(object, message, block);
}
