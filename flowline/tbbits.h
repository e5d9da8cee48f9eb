// Bitmap objects of the toolbox (ToolboxBitmapObject records): the drawing
// set-up that chooses the mask and the raster operation for the object's
// mode, and the object procedure.
//
// The procedure releases what the object owns (12: the image, the mask
// and the reduced hit mask), is hit (1) anywhere in its bounds grown by 3
// pixels on each side, and answers every other message as the common
// procedure does until the toolbox's editing and drawing are built; no
// cached device bitmap is made yet, so the image is always the source.
#pragma once

#include "flowline/objrect.h"

int32_t tbbits_object_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);
// Chooses the mask in use, the raster operation and the use-mask and
// draw-image flags from the object's mode, image and colours.
void tbbits_setup_drawing(ToolboxBitmapObject* object);
