// Stored OLE object blocks: the conversion is refused until their layout is
// read here.
#include "editors/oleobj.h"

#include "graphics/dispobj.h"

ErrorCode oleobj_convert_block(uint8_t*, int32_t, int32_t) { return ERR_OLD_FORMAT_UNCONVERTIBLE; }

int32_t oleobj_object_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  return dispobj_plain_proc(object, message, block);
}
