// Embedded OLE objects as stored in display lists.
//
// Only the byte-order conversion's entry is here so far: a stored object
// block is not read yet, so one of the other platform cannot be converted.
#pragma once

#include <cstdint>

#include "core/errcode.h"

// Converts a stored OLE object block of size bytes to this platform's byte
// order in place when swap is set. Until the block's layout is read here it
// converts nothing and answers ERR_OLD_FORMAT_UNCONVERTIBLE.
ErrorCode oleobj_convert_block(uint8_t* block, int32_t size, int32_t swap);

struct DisplayObject;
struct DisplayMessageBlock;
// The display object of an embedded OLE object. Until OLE objects are
// shown, it answers every display message as the common object procedure
// does.
int32_t oleobj_object_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);
