#include "script/kvppost.h"

int32_t kvppost_object_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  return dispobj_plain_proc(object, message, block);
}
