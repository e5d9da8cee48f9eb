#include "engine/extext.h"

#include "graphics/textobj.h"

int32_t extext_object_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  return textobj_proc(object, message, block);
}

void extext_refresh_icon(NodeId) {}
