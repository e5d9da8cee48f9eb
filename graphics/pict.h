// Metafile pictures: the clipboard's metafile-picture form, a 16-byte
// movable block {i32 mapping mode, i32 width, i32 height, picture}.
//
// This platform records no metafiles. A picture made from a display list
// (pigutl_make_metafile) has mapping mode 1 and a device bitmap as its
// picture, which belongs to the block; a recorded picture (platform/ppict)
// is one block that holds its own commands and owns nothing else.
#pragma once

#include "platform/pmem.h"

// Frees a metafile-picture block and the picture it owns. The picture is
// deleted only when the block is of the bitmap form and names a bitmap, so
// a damaged block never deletes some other object.
void pict_free_metafile(MemHandle picture);
