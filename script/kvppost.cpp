// External code's window messages and display objects; see kvppost.h.
#include "script/hooks.h"
#include "script/kvppost.h"

int32_t kvppost_object_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  return script_hooks.dispobj_plain_proc(object, message, block);
}

int32_t kvppost_window_message(WindowId, uint32_t, uint32_t, int32_t, int32_t* result) {
  if (result) *result = 0;
  return 0;
}
