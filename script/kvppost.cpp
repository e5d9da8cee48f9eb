#include "script/hooks.h"
#include "script/kvppost.h"

int32_t kvppost_object_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  return script_hooks.dispobj_plain_proc(object, message, block);
}
