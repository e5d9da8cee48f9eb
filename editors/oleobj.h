// Embedded OLE objects as stored in display lists.
//
// No object server exists on this platform: a stored object block is not
// read, so no object loads. Loading answers none, and drawing and freeing
// an object that did not load do nothing; an OLE element of a display
// therefore shows nothing while the rest of the display is drawn. The
// byte-order conversion refuses blocks of the other platform.
#pragma once

#include <cstdint>

#include "core/errcode.h"
#include "graphics/rect.h"
#include "platform/pgdi.h"
#include "platform/pmem.h"

// A loaded object, named by its block (0: none).
using OleObject = MemHandle;

// Converts a stored OLE object block of size bytes to this platform's byte
// order in place when swap is set. Until the block's layout is read here it
// converts nothing and answers ERR_OLD_FORMAT_UNCONVERTIBLE.
ErrorCode oleobj_convert_block(uint8_t* block, int32_t size, int32_t swap);
// Loads an object's data, rectangle and presentation from a stored block;
// none when it cannot be loaded (always, so far).
OleObject oleobj_load_block(const uint8_t* block, int32_t size);
// Draws a loaded object into the rectangle.
void oleobj_draw(OleObject object, GdiId dc, const Rect& rect);
void oleobj_free(OleObject object);

struct DisplayObject;
struct DisplayMessageBlock;
// The display object of an embedded OLE object. Until OLE objects are
// shown, it answers every display message as the common object procedure
// does.
int32_t oleobj_object_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);
